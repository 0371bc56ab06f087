/*
 * Checks the SystemIr family of records and the queries that walk a hierarchy of systems. The
 * record tests cover defaults, which operations may throw, field-by-field equality, and deep
 * copies that still share immutable expression nodes. They also check that maps stay one pointer
 * wide and that leftover storage never changes equality or JSON, and that a system can be assigned
 * from its own subtree. The query tests build small trees by hand and check that the list queries,
 * all_resources and collect_blocks visit systems depth first, parents before children and
 * subsystems in key order, with later visits overriding earlier ones. Very deep and very wide
 * trees are then copied, compared and walked on the helper-run stacks, and the last test checks
 * the shared generator against the path rules.
 */
#include "ir/system_ir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ir/block_interface.hpp"
#include "ir/system_ir_record.hpp"
#include "model/path.hpp"
#include "testing/record_equality.hpp"
#include "testing/small_stack.hpp"
#include "testing/system_ir_generator.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

using test::binary;
using test::expect_each_field_compared;
using test::full_block;
using test::full_jacobian;
using test::full_resource_ir;
using test::full_system;
using test::port_decl;
using test::scalar_literal;
using test::signal_ref;
using test::system_port;

// A default SystemIr carries only the schema string. A default BlockIr has an empty JSON object as
// config rather than null and no Jacobian request. A default ResourceIr is an Interpolator with
// null data and every optional unset.
TEST(SystemIrRecords, NewRecordsHaveTheBuildersDefaults) {
  const SystemIr system;
  EXPECT_EQ(system.schema, "kestavo.system-ir");
  EXPECT_EQ(system.name, "");
  EXPECT_TRUE(system.blocks.empty());
  EXPECT_TRUE(system.subsystems.empty());
  EXPECT_TRUE(system.connections.empty());
  EXPECT_TRUE(system.system_inputs.empty());
  EXPECT_TRUE(system.system_outputs.empty());
  EXPECT_TRUE(system.resources.empty());

  const BlockIr block;
  ASSERT_TRUE(block.config.is_object());
  EXPECT_TRUE(block.config.as_object().empty());
  // Iterating over pointers lets one check cover each of the five port maps, and the loop below
  // does the same for the five expression maps.
  for (const PortDeclMap* m : {&block.inputs, &block.states, &block.discrete_states, &block.params, &block.outputs})
    EXPECT_TRUE(m->empty());
  for (const ExprNodeMap* m :
       {&block.output_exprs, &block.dynamics, &block.next_step, &block.constraints, &block.effects})
    EXPECT_TRUE(m->empty());
  EXPECT_TRUE(block.effect_output_paths.empty());
  EXPECT_FALSE(block.jacobian.has_value());

  const ResourceIr resource;
  EXPECT_EQ(resource.kind, ResourceKind::Interpolator);
  EXPECT_TRUE(resource.data.is_null());
  EXPECT_TRUE(resource.input_dims.empty());
  // Each optional converts to bool, so the OR is false only when all six are empty; a failure does
  // not say which one was set.
  EXPECT_FALSE(resource.output_dim || resource.value_shape || resource.grid_shape || resource.method ||
               resource.n_out || resource.output_shape);

  const JacobianRequestIr request;
  EXPECT_EQ(request.output_manifold, Manifold::Euclidean);
  EXPECT_EQ(request.wrt_manifold, Manifold::Euclidean);
  EXPECT_FALSE(request.output_representation || request.wrt_representation);
}

// Running out of memory surfaces as std::bad_alloc for the caller to turn
// into its out-of-memory error; only teardown and moves promise not to throw.
static_assert(!std::is_nothrow_copy_constructible_v<SystemIr>);
static_assert(!std::is_nothrow_copy_assignable_v<SystemIr>);
static_assert(std::is_nothrow_move_constructible_v<SystemIr>);
static_assert(std::is_nothrow_move_assignable_v<SystemIr>);
static_assert(std::is_nothrow_destructible_v<SystemIr>);
// Neither building a block interface nor collecting signals is noexcept, so an allocation failure
// inside them also propagates to the caller.
static_assert(!noexcept(BlockInterface::from_block_ir(std::declval<const BlockIr&>())));
static_assert(!noexcept(collect_signals(std::declval<const SystemIr&>(), std::declval<IrSignalIndex&>())));

// Each entry names one field and gives a lambda that changes only that field of the base record,
// so a comparison that skipped a field shows up under that field's name.
TEST(SystemIrRecords, EqualityComparesEveryField) {
  expect_each_field_compared<ConnectionIr>({"a", "b"}, {
                                                           {"src", [](auto& c) { c.src = "x"; }},
                                                           {"dst", [](auto& c) { c.dst = "x"; }},
                                                       });
  // Setting a manifold to Euclidean or resetting a representation only alters the record if
  // full_jacobian() holds non-Euclidean manifolds and set representations, and these entries rely
  // on that.
  expect_each_field_compared<JacobianRequestIr>(
      full_jacobian(), {
                           {"name", [](auto& j) { j.name += "!"; }},
                           {"scope_path", [](auto& j) { j.scope_path += "!"; }},
                           {"block_path", [](auto& j) { j.block_path += "!"; }},
                           {"result_path", [](auto& j) { j.result_path += "!"; }},
                           {"output_path", [](auto& j) { j.output_path += "!"; }},
                           {"wrt_path", [](auto& j) { j.wrt_path += "!"; }},
                           {"output_dim", [](auto& j) { j.output_dim = Dimension::vector(3); }},
                           {"wrt_dim", [](auto& j) { j.wrt_dim = Dimension::vector(3); }},
                           {"output_manifold", [](auto& j) { j.output_manifold = Manifold::Euclidean; }},
                           {"wrt_manifold", [](auto& j) { j.wrt_manifold = Manifold::Euclidean; }},
                           {"output_representation", [](auto& j) { j.output_representation.reset(); }},
                           {"wrt_representation", [](auto& j) { j.wrt_representation.reset(); }},
                       });
  expect_each_field_compared<ResourceIr>(full_resource_ir(),
                                         {
                                             {"path", [](auto& r) { r.path += "!"; }},
                                             {"name", [](auto& r) { r.name += "!"; }},
                                             // A value no enumerator names: the kind has one.
                                             {"kind", [](auto& r) { r.kind = static_cast<ResourceKind>(1); }},
                                             {"data", [](auto& r) { r.data = JsonValue(); }},
                                             {"input_dims", [](auto& r) { r.input_dims.pop_back(); }},
                                             {"output_dim", [](auto& r) { r.output_dim.reset(); }},
                                             {"value_shape", [](auto& r) { r.value_shape.reset(); }},
                                             {"grid_shape", [](auto& r) { r.grid_shape.reset(); }},
                                             {"method", [](auto& r) { r.method.reset(); }},
                                             {"n_out", [](auto& r) { r.n_out = 14; }},
                                             {"output_shape", [](auto& r) { r.output_shape.reset(); }},
                                         });
  // Map entries are changed inside their first element rather than by adding or removing keys, so
  // equality has to compare map values and nested port fields, not only keys and sizes. The
  // jacobian entry dereferences the optional, so full_block() must have one.
  expect_each_field_compared<BlockIr>(
      full_block(), {
                        {"name", [](auto& b) { b.name += "!"; }},
                        {"type_id", [](auto& b) { b.type_id += "!"; }},
                        {"config", [](auto& b) { b.config = JsonValue(); }},
                        {"inputs", [](auto& b) { b.inputs.begin()->second.port.set_unit("s"); }},
                        {"states", [](auto& b) { b.states.begin()->second.manifold.reset(); }},
                        {"discrete_states", [](auto& b) { b.discrete_states.clear(); }},
                        {"params", [](auto& b) { b.params.begin()->second.default_value.reset(); }},
                        {"outputs", [](auto& b) { b.outputs.begin()->second.port.dtype = DType::Float; }},
                        {"output_exprs", [](auto& b) { b.output_exprs.begin()->second = scalar_literal(1.5); }},
                        {"dynamics", [](auto& b) { b.dynamics.begin()->second = scalar_literal(1.5); }},
                        {"next_step", [](auto& b) { b.next_step.begin()->second = scalar_literal(9.5); }},
                        {"constraints", [](auto& b) { b.constraints.begin()->second = scalar_literal(9.5); }},
                        {"effects", [](auto& b) { b.effects.clear(); }},
                        {"effect_output_paths", [](auto& b) { b.effect_output_paths.begin()->second += "!"; }},
                        {"jacobian", [](auto& b) { b.jacobian->wrt_path += "!"; }},
                    });
  // Setting the schema to the default string is a change only because full_system() holds a
  // different one. The three subsystem entries change content, key and count separately, so each
  // is caught on its own.
  expect_each_field_compared<SystemIr>(
      full_system(),
      {
          {"schema", [](auto& s) { s.schema = "kestavo.system-ir"; }},
          {"name", [](auto& s) { s.name += "!"; }},
          {"blocks", [](auto& s) { s.blocks.begin()->second.jacobian.reset(); }},
          {"subsystems content", [](auto& s) { s.subsystems.begin()->second.connections[0].dst += "!"; }},
          {"subsystems key",
           [](auto& s) {
             // Moving the value out before erasing keeps it alive; re-inserting it under "other"
             // leaves the content identical, so only map equality on keys can tell the records
             // apart.
             SystemIr moved = std::move(s.subsystems.begin()->second);
             s.subsystems.erase(s.subsystems.begin());
             s.subsystems.emplace("other", std::move(moved));
           }},
          {"subsystems count", [](auto& s) { s.subsystems.emplace("more", SystemIr{}); }},
          {"connections", [](auto& s) { s.connections.push_back({"a", "b"}); }},
          {"system_inputs", [](auto& s) { s.system_inputs[0].port.set_unit("V"); }},
          {"system_outputs", [](auto& s) { s.system_outputs[0].port.dim = Dimension::scalar(); }},
          {"resources", [](auto& s) { s.resources.begin()->second.method = "linear"; }},
      });
}

// A copy equals its source and shares expression nodes that were not touched. Beyond that it is
// independent in both directions, nested subsystems included.
TEST(SystemIrRecords, CopiesAreDeepAndShareExpressionNodes) {
  SystemIr root;
  root.name = "model";
  root.subsystems.emplace("sub", full_system());
  // Snapshot taken before any edits, so root can later be shown unchanged by edits made through
  // copy.
  const SystemIr original = root;

  SystemIr copy = root;
  ASSERT_EQ(copy, root);
  // Unchanged expressions are the same shared, immutable nodes.
  const auto& block = root.subsystems.at("sub").blocks.at("Root.sub.plant");
  const auto& copied_block = copy.subsystems.at("sub").blocks.at("Root.sub.plant");
  // The identities match, so copying a map of expressions shares the nodes instead of cloning
  // them.
  EXPECT_EQ(copied_block.output_exprs.at("y").identity(), block.output_exprs.at("y").identity());

  // Changes on either side stay there, at every level.
  auto& sub = copy.subsystems.at("sub");
  sub.blocks.at("Root.sub.plant").inputs.at("u").port.set_description("changed");
  // Assigning a new expression rebinds only the copy's map entry; the shared node that root still
  // points to stays as it was.
  sub.blocks.at("Root.sub.plant").output_exprs.at("y") = scalar_literal(7.5);
  sub.resources.at("Root.sub.table").data = JsonValue("changed");
  sub.subsystems.at("inner").connections.clear();
  EXPECT_EQ(root, original);
  // The reverse direction: clearing root's list leaves the copy's single input in place.
  root.subsystems.at("sub").system_inputs.clear();
  EXPECT_EQ(copy.subsystems.at("sub").system_inputs.size(), 1u);

  // Assignment replaces whatever the target held.
  SystemIr target = full_system();
  target = original;
  EXPECT_EQ(target, original);
  const SystemIr& same = target;
  // Assigning through a const reference to the target itself must not clear the target before
  // reading from it.
  target = same;  // self-assignment keeps the value
  EXPECT_EQ(target, original);
}

// A block's and a system's maps are one pointer each; equal records compare
// equal and write the same whatever storage their empty maps hold.
TEST(SystemIrRecords, EmptyMapsAreOnePointerWhateverTheyHeld) {
  // Each map type is a single pointer, so an empty map costs one pointer inside BlockIr and
  // SystemIr.
  static_assert(sizeof(PortDeclMap) == sizeof(void*));
  static_assert(sizeof(ExprNodeMap) == sizeof(void*));
  static_assert(sizeof(BlockIrMap) == sizeof(void*));
  static_assert(sizeof(SystemIrMap) == sizeof(void*));
  static_assert(sizeof(ResourceIrMap) == sizeof(void*));
  BlockIr made;
  // Reserving, switching to node storage, or inserting and then erasing each leave storage behind
  // with no entries; equality has to treat all of these as the plain empty map.
  made.discrete_states.reserve(2);
  made.inputs.keep_nodes();
  made.effects.emplace("e", ExprNode());
  made.effects.erase("e");
  EXPECT_EQ(made, BlockIr());
  SystemIr system;
  system.subsystems.keep_nodes();
  system.blocks.reserve(1);
  EXPECT_EQ(system, SystemIr());
  // write_json() returns a result whose value() is compared here, so leftover storage must not
  // change the written text either.
  EXPECT_EQ(system.write_json().value(), SystemIr().write_json().value());
}

// Copy, comparison and teardown of hierarchies of every shape, their
// subsystem maps flat or in nodes: a copy equals its source and holds flat
// maps, and every system is torn down once (the sanitizers tell).
TEST(SystemIrRecords, HierarchiesOfEveryShapeCopyAndTearDown) {
  // depth is how many levels of subsystems lie below the root, fanout is how many children each
  // non-leaf gets, and nodes says whether those subsystem maps switch to node storage before
  // filling.
  struct Shape {
    const char* what;
    int depth;
    int fanout;
    bool nodes;
  };
  // Bushy, with depth 5 and fanout 4, makes 1 + 4 + 16 + 64 + 256 + 1024 = 1365 systems. The
  // chains are 301 systems deep, and the wide shapes have 301 systems in all.
  const std::vector<Shape> shapes = {
      {"chain", 300, 1, false}, {"chain in nodes", 300, 1, true}, {"wide", 1, 300, false},
      {"wide in nodes", 1, 300, true}, {"bushy", 5, 4, false},  {"bushy in nodes", 5, 4, true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    auto root = std::make_unique<SystemIr>();
    // An explicit stack builds the tree, so the build itself needs no recursion; count starts at 1
    // for the root and grows by each system's new children.
    std::size_t count = 1;
    std::vector<std::pair<SystemIr*, int>> frontier{{root.get(), 0}};
    while (!frontier.empty()) {
      auto [system, depth] = frontier.back();
      frontier.pop_back();
      // One connection per system lets the size of all_connections() stand for the number of
      // systems once the source is gone.
      system->connections.push_back({"c" + std::to_string(count), "d"});
      system->blocks.emplace("b", full_block());
      if (depth == shape.depth) continue;
      if (shape.nodes) system->subsystems.keep_nodes();
      // Names in descending order: each insert goes in front.
      for (int i = shape.fanout; i > 0; --i) system->subsystems.emplace("s" + std::to_string(1000 + i), SystemIr{});
      // Children are pushed only after all of them are inserted, because inserting into a flat map
      // can move its entries and invalidate pointers taken earlier.
      for (auto& [name, child] : system->subsystems) frontier.emplace_back(&child, depth + 1);
      count += system->subsystems.size();
    }
    auto copy = std::make_unique<SystemIr>(*root);
    EXPECT_TRUE(*copy == *root);
    std::size_t copied = 0;
    bool flat = true;
    for_each_system_depth_first(*copy, [&](const SystemIr& s) {
      ++copied;
      // The copy must hold flat subsystem maps even where the source kept nodes, so copying does
      // not carry node storage over.
      flat = flat && !s.subsystems.keeps_nodes();
    });
    EXPECT_EQ(copied, count);
    EXPECT_TRUE(flat);
    // Destroying the source first shows that the copy owns its whole tree; the sanitizers would
    // report any use of freed memory after this point.
    root.reset();
    EXPECT_EQ(copy->all_connections().size(), count);
    copy.reset();
  }
}

// The right-hand side lives inside the target itself, so assignment has to take its value before
// releasing the target's old contents.
TEST(SystemIrRecords, AssignmentFromOwnSubtree) {
  SystemIr root;
  root.subsystems.emplace("sub", full_system());
  const SystemIr sub = root.subsystems.at("sub");

  SystemIr by_copy = root;
  by_copy = by_copy.subsystems.at("sub");
  EXPECT_EQ(by_copy, sub);

  SystemIr by_move = root;
  // This moves from a subsystem the target owns: the moved value must be detached before the rest
  // of the old tree is torn down.
  by_move = std::move(by_move.subsystems.at("sub"));
  EXPECT_EQ(by_move, sub);
  // One level further down: the moved system lives two levels inside.
  SystemIr deeper = root;
  deeper = std::move(deeper.subsystems.at("sub").subsystems.at("inner"));
  EXPECT_EQ(deeper, sub.subsystems.at("inner"));
}

// Root: connections c1, c2; subsystem "Z" (c3, with subsystem "b": c4);
// subsystem "a" (c5). "Z" sorts before "a" by bytes.
SystemIr ordered_tree() {
  SystemIr root;
  root.connections = {{"c1", "d1"}, {"c2", "d2"}};
  root.system_inputs = {system_port("Root::i1"), system_port("Root::i2")};
  root.system_outputs = {system_port("Root::o1")};
  SystemIr b;
  b.name = "b";
  b.connections = {{"c4", "d4"}};
  b.system_inputs = {system_port("Root.Z.b::i4")};
  b.system_outputs = {system_port("Root.Z.b::o4"), system_port("Root.Z.b::o4b")};
  SystemIr z;
  z.name = "Z";
  z.connections = {{"c3", "d3"}};
  z.system_inputs = {system_port("Root.Z::i3")};
  z.subsystems.emplace("b", std::move(b));
  SystemIr a;
  a.name = "a";
  a.connections = {{"c5", "d5"}};
  a.system_inputs = {system_port("Root.a::i5")};
  a.system_outputs = {system_port("Root.a::o5")};
  // "a" goes in before "Z", but the queries visit "Z" first, so their order comes from the byte
  // order of the keys, not from insertion.
  root.subsystems.emplace("a", std::move(a));
  root.subsystems.emplace("Z", std::move(z));
  return root;
}

// Turns a list of references into one string per item, so an order can be compared against a plain
// vector.
template <class T, class F>
std::vector<std::string> texts(const std::vector<std::reference_wrapper<const T>>& items, F field) {
  std::vector<std::string> out;
  for (const T& item : items) out.push_back(field(item));
  return out;
}

// On a system with no entries, each query returns an empty result and collect_blocks adds nothing.
TEST(SystemIrQueries, EmptyDescriptionGivesEmptyResults) {
  const SystemIr empty;
  EXPECT_TRUE(empty.all_resources().empty());
  EXPECT_TRUE(empty.all_connections().empty());
  EXPECT_TRUE(empty.all_system_inputs().empty());
  EXPECT_TRUE(empty.all_system_outputs().empty());
  BlockIrMap out;
  collect_blocks(empty, out);
  EXPECT_TRUE(out.empty());
}

// A system's own entries come before its subsystems, and subsystems come in key order: root, Z,
// Z.b, a, as the sources c1 to c5 show.
TEST(SystemIrQueries, ListsFollowTheDepthFirstOrderAndReferIntoTheDescription) {
  const SystemIr root = ordered_tree();
  const SystemIr before = root;

  const auto connections = root.all_connections();
  EXPECT_EQ(texts(connections, [](const ConnectionIr& c) { return c.src; }),
            (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5"}));
  // Comparing addresses shows the results are references into root, not copies, so they are only
  // usable while root is alive and unchanged.
  EXPECT_EQ(&connections[0].get(), &root.connections[0]);
  EXPECT_EQ(&connections[3].get(), &root.subsystems.at("Z").subsystems.at("b").connections[0]);

  const auto inputs = root.all_system_inputs();
  EXPECT_EQ(texts(inputs, [](const PortIr& p) { return p.port.path; }),
            (std::vector<std::string>{"Root::i1", "Root::i2", "Root.Z::i3", "Root.Z.b::i4", "Root.a::i5"}));
  EXPECT_EQ(&inputs[4].get(), &root.subsystems.at("a").system_inputs[0]);

  const auto outputs = root.all_system_outputs();
  EXPECT_EQ(texts(outputs, [](const PortIr& p) { return p.port.path; }),
            (std::vector<std::string>{"Root::o1", "Root.Z.b::o4", "Root.Z.b::o4b", "Root.a::o5"}));

  // Running the queries must leave the description as it was.
  EXPECT_EQ(root, before);
}

// A resource with only path and name set; name records which system holds it.
ResourceIr resource_named(std::string path, std::string name) {
  ResourceIr r;
  r.path = std::move(path);
  r.name = std::move(name);
  return r;
}

// all_resources() merges every system's map into one under the same keys, visiting root, Z, Z.b,
// a. An entry met later replaces one met earlier, whatever its depth.
TEST(SystemIrQueries, ResourcesOfLaterVisitedSystemsReplaceEarlierOnes) {
  SystemIr root = ordered_tree();
  auto& z = root.subsystems.at("Z");
  auto& b = z.subsystems.at("b");
  auto& a = root.subsystems.at("a");
  // "shared": in every system; "a" is visited last.
  root.resources.emplace("shared", resource_named("shared", "root"));
  z.resources.emplace("shared", resource_named("shared", "Z"));
  b.resources.emplace("shared", resource_named("shared", "Z.b"));
  a.resources.emplace("shared", resource_named("shared", "a"));
  // "deep": the subsystem's resource replaces its ancestor's.
  root.resources.emplace("deep", resource_named("deep", "root"));
  b.resources.emplace("deep", resource_named("deep", "Z.b"));
  // "mid": a sibling visited earlier loses to nothing; its descendant has none.
  z.resources.emplace("mid", resource_named("mid", "Z"));
  root.resources.emplace("top", full_resource_ir());

  // Four keys survive: "shared" goes to "a" (visited last), "deep" goes to Z.b (visited after
  // root), "mid" stays with Z, and "top" keeps every field of the full record.
  const ResourceIrMap all = root.all_resources();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all.at("shared").name, "a");
  EXPECT_EQ(all.at("deep").name, "Z.b");
  EXPECT_EQ(all.at("mid").name, "Z");
  EXPECT_EQ(all.at("top"), full_resource_ir());
}

// A block with only name and type_id set; below, type_id tags which copy of "dup" won.
BlockIr block_named(std::string name, std::string type_id = "T") {
  BlockIr b;
  b.name = std::move(name);
  b.type_id = std::move(type_id);
  return b;
}

// collect_blocks adds into the caller's map. It keeps keys exactly as given, even ones that are
// not paths, leaves unrelated entries alone, and lets each later-visited block replace the entry
// under its key.
TEST(SystemIrQueries, CollectBlocksKeepsKeysAndTheLastVisitedBlock) {
  SystemIr root;
  root.blocks.emplace("Root.x", block_named("x"));
  root.blocks.emplace("dup", block_named("dup", "root"));
  root.blocks.emplace("not a path", block_named("odd"));
  SystemIr b;
  b.blocks.emplace("Root.a.b.z", full_block());
  b.blocks.emplace("dup", block_named("dup", "a.b"));
  SystemIr a;
  a.blocks.emplace("Root.a.y", block_named("y"));
  a.subsystems.emplace("b", std::move(b));
  root.subsystems.emplace("a", std::move(a));

  BlockIrMap out;
  // Entries already in the map: the walk should overwrite "dup" and leave "kept" untouched.
  out.emplace("dup", block_named("dup", "caller"));
  out.emplace("kept", block_named("kept"));
  collect_blocks(root, out);
  std::vector<std::string> keys;
  for (const auto& [key, block] : out) keys.push_back(key);
  // The expected order puts the "Root..." keys first, because uppercase "R" sorts before lowercase
  // letters by byte.
  EXPECT_EQ(keys, (std::vector<std::string>{"Root.a.b.z", "Root.a.y", "Root.x", "dup", "kept", "not a path"}));
  // The "dup" in a.b comes last in the walk (root, a, a.b), so it wins over both root's copy and
  // the caller's.
  EXPECT_EQ(out.at("dup").type_id, "a.b");
  EXPECT_EQ(out.at("kept").name, "kept");
  EXPECT_EQ(out.at("not a path").name, "odd");
  EXPECT_EQ(out.at("Root.a.b.z"), full_block());

  BlockIrMap again;
  collect_blocks(root, again);
  // Adding "kept" afterwards gives the same map, which shows the caller's own "dup" left no trace.
  again.emplace("kept", block_named("kept"));
  EXPECT_EQ(again, out);
}

// A chain of subsystems nested `depth` levels deep, each level with one
// block, connection, system input and output, and the resource "shared".
SystemIr nested_chain(int depth) {
  // level always points at the deepest system built so far; each pass fills it and then descends
  // into its only subsystem "s".
  SystemIr root;
  SystemIr* level = &root;
  for (int i = 0;; ++i) {
    const std::string tag = std::to_string(i);
    BlockIr block = block_named("b" + tag);
    block.inputs.emplace("u", port_decl("b" + tag + "::u", SignalKind::Input));
    block.output_exprs.emplace("y", binary("add", signal_ref("b" + tag + "::u", SignalKind::Input), scalar_literal(1)));
    level->blocks.emplace("b" + tag, std::move(block));
    level->connections.push_back({"c" + tag, "d" + tag});
    level->system_inputs.push_back(system_port("i" + tag));
    level->system_outputs.push_back(system_port("o" + tag));
    ResourceIr shared = resource_named("shared", tag);
    level->resources.emplace("shared", std::move(shared));
    // The break comes after filling, so levels 0 through depth are built, which is depth + 1
    // systems.
    if (i == depth) break;
    // emplace returns an iterator to the new child; the pointer stays valid because this map never
    // gets another entry.
    level = &level->subsystems.emplace("s", SystemIr{}).first->second;
  }
  return root;
}

// Copying, comparing, the list queries, collect_blocks and signal_index all run inside
// run_on_iterative_stack on a chain of kPastRecursionDepth + 1 levels.
TEST(SystemIrQueries, DeepNestingNeedsNoNativeRecursion) {
  test::run_on_iterative_stack([] {
    constexpr int kDepth = static_cast<int>(test::kPastRecursionDepth);
    SystemIr root = nested_chain(kDepth);

    SystemIr copy = root;
    EXPECT_TRUE(copy == root);

    const auto connections = copy.all_connections();
    ASSERT_EQ(connections.size(), kDepth + 1u);
    EXPECT_EQ(connections.front().get().src, "c0");
    // Level i contributes connection ci, and the walk goes down the chain in order, so entry 1234
    // is c1234.
    EXPECT_EQ(connections[1234].get().src, "c1234");
    EXPECT_EQ(connections.back().get().src, "c" + std::to_string(kDepth));
    EXPECT_EQ(copy.all_system_inputs().size(), kDepth + 1u);
    EXPECT_EQ(copy.all_system_outputs().back().get().port.path, "o" + std::to_string(kDepth));
    // Every level holds "shared" and the deepest one is visited last, so its tag, kDepth, wins.
    EXPECT_EQ(copy.all_resources().at("shared").name, std::to_string(kDepth));
    BlockIrMap blocks;
    collect_blocks(copy, blocks);
    EXPECT_EQ(blocks.size(), kDepth + 1u);

    const IrSignalIndex index = copy.signal_index();
    // The count grows by three per level, and nothing is duplicated because every path carries its
    // level number.
    EXPECT_EQ(index.signals.size(), 3u * (kDepth + 1));
    EXPECT_TRUE(index.duplicates.empty());

    // A change at the bottom shows in the comparison.
    SystemIr* bottom = &copy;
    while (!bottom->subsystems.empty()) bottom = &bottom->subsystems.begin()->second;
    bottom->name = "changed";
    EXPECT_FALSE(copy == root);

    SystemIr assigned;
    assigned = root;
    EXPECT_TRUE(assigned == root);
    // Moving from the target's own child leaves a chain one level shorter: its top is level 1, and
    // it has kDepth connections.
    assigned = std::move(assigned.subsystems.at("s"));
    EXPECT_EQ(assigned.connections.front().src, "c1");
    EXPECT_EQ(assigned.all_connections().size(), static_cast<std::size_t>(kDepth));
  });
}

// Reference order for the walks: a plain recursive preorder (fine at this
// small depth).
void preorder_sources(const SystemIr& s, std::vector<std::string>& out) {
  // A system's own connections come first, then its subsystems in map order; this is the reference
  // order the queries are checked against.
  for (const auto& c : s.connections) out.push_back(c.src);
  for (const auto& [key, sub] : s.subsystems) preorder_sources(sub, out);
}

// Every node has subsystems "a", "b" and "c" down to depth 7, so the same
// local names recur on every level and in every branch.
TEST(SystemIrQueries, WideTreeWalksInDepthFirstOrder) {
  // Depth 7 with three children each gives 1 + 3 + ... + 3^7 = (3^8 - 1) / 2 = 3280 systems, the
  // size asserted below.
  SystemIr root;
  std::vector<std::pair<SystemIr*, int>> frontier{{&root, 0}};
  int serial = 0;
  while (!frontier.empty()) {
    auto [system, depth] = frontier.back();
    frontier.pop_back();
    // serial numbers systems in stack order, so the sources are unique but not in preorder; the
    // expected order therefore comes from preorder_sources.
    system->connections.push_back({"c" + std::to_string(serial++), "d"});
    if (depth == 7) continue;
    // Pointers into a map are taken once it is complete: a flat map moves
    // its entries as it grows.
    for (const char* name : {"a", "b", "c"}) system->subsystems.emplace(name, SystemIr{}).first->second.name = name;
    for (auto& [name, child] : system->subsystems) frontier.emplace_back(&child, depth + 1);
  }
  std::vector<std::string> expected;
  preorder_sources(root, expected);
  ASSERT_EQ(expected.size(), 3280u);

  test::run_on_modest_stack([&] {
    SystemIr copy = root;
    EXPECT_TRUE(copy == root);
    EXPECT_EQ(texts(copy.all_connections(), [](const ConnectionIr& c) { return c.src; }), expected);
    SystemIr other = copy;
    // A change three levels down in one branch must make the two systems unequal.
    other.subsystems.at("c").subsystems.at("a").subsystems.at("b").connections[0].dst = "changed";
    EXPECT_FALSE(other == copy);
    // Move-assigning from the child "b" leaves a tree equal to root's own "b".
    other = std::move(other.subsystems.at("b"));
    EXPECT_TRUE(other == root.subsystems.at("b"));
  });
}

// The generator shared with the benchmarks keeps the builder's key and path
// rules and builds expressions that infer.
TEST(SystemIrGenerator, FollowsTheKeyRules) {
  // 11 blocks over 3 subsystems with 2 resources each; the checks below read these counts back.
  const SystemIr root = test::generate_system_ir({.blocks = 11, .subsystems = 3, .resources_per_subsystem = 2});
  ASSERT_EQ(root.subsystems.size(), 3u);
  BlockIrMap blocks;
  collect_blocks(root, blocks);
  EXPECT_EQ(blocks.size(), 11u);
  EXPECT_EQ(root.all_resources().size(), 6u);
  // Root: u to each subsystem, s0's output to y; per subsystem one more
  // connection than blocks.
  EXPECT_EQ(root.all_connections().size(), 3u + 1u + 11u + 3u);
  for (const auto& [local, sub] : root.subsystems) {
    // Each subsystem's path is built from "Root" and its key, and every port path and block key
    // below it must be built from that path the same way.
    const std::string path = make_block_path("Root", local);
    EXPECT_EQ(sub.name, local);
    for (const PortIr& p : sub.system_inputs) EXPECT_EQ(p.port.path, make_port_path(path, p.port.name));
    for (const auto& [key, block] : sub.blocks) {
      EXPECT_EQ(key, make_block_path(path, block.name));
      for (const PortDeclMap* m : {&block.inputs, &block.states, &block.params, &block.outputs})
        for (const auto& [name, decl] : *m) {
          EXPECT_EQ(name, decl.port.name);
          EXPECT_EQ(decl.port.path, make_port_path(key, name));
        }
      for (const ExprNodeMap* m : {&block.output_exprs, &block.dynamics})
        for (const auto& [k, expr] : *m) {
          // A null metadata_error means the expression's metadata was inferred; the block key and
          // expression key go into the failure message.
          EXPECT_EQ(expr.metadata_error(), nullptr) << key << " " << k;
          ASSERT_TRUE(expr.metadata_value().has_value());
          EXPECT_EQ(expr.metadata_value()->dim, Dimension::vector(3));
        }
    }
  }
  const IrSignalIndex index = root.signal_index();
  EXPECT_TRUE(index.duplicates.empty());
  EXPECT_EQ(index.signals.size(), 2u + 3u * 2u + 6u * 4u + 5u * 3u);
}

}  // namespace
}  // namespace kestavo

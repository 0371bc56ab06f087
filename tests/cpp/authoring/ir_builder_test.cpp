/*
 * Exercises IrBuilder's scope machine, a stack of system, subsystem and block frames in which
 * every begin or end call is checked against the innermost frame. test::in_state puts a fresh
 * builder into a named state, and a table of call lambdas drives every pair of state and call.
 * Each pair is checked for its result, the frame and path left afterwards, and, on refusal, an
 * unchanged stack and block map. Other tests cover name validation and per-scope uniqueness, the
 * handles returned by end_block and end_subsystem, and the parent IR saved while a subsystem is
 * open. They also cover the failed flag, synthetic block numbering and insertion, and large scopes
 * and deep nesting.
 */
#include "authoring/ir_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/path.hpp"
#include "testing/builder_states.hpp"
#include "testing/expr_test_support.hpp"

namespace kestavo {
namespace {

// The text after the "Builder error: " prefix for every rejected declaration name.
constexpr const char* kBadName = "declaration names must be non-empty and cannot contain '.' or '::'.";

std::string message_of(const KestavoError& e) { return e.message(); }

// Every builder error tested here carries this prefix before its own text.
std::string builder_message(std::string_view text) { return "Builder error: " + std::string(text); }

using test::in_state;

// The outcome of one call: "ok" or the error's message.
using Call = std::function<std::string(IrBuilder&)>;

// Reduces a Result to "ok" or its error message, so every call's outcome compares as one string.
template <class T>
std::string outcome(Result<T> r) {
  return r.ok() ? "ok" : message_of(r.error());
}

// end_system reports through its out flag whether a system frame was closed; the table ignores the
// flag.
std::string end_system(IrBuilder& b) {
  bool closed = false;
  return outcome(b.end_system(closed));
}

// Built once on first use. Each lambda uses fixed names ("again", "nested", "plant" of type "T")
// so the expected paths in the cells, such as "Root.nested" or "Root.plant", are predictable.
const std::vector<std::pair<std::string, Call>>& calls() {
  static const std::vector<std::pair<std::string, Call>> table = {
      {"begin_system", [](IrBuilder& b) { return outcome(b.begin_system("again")); }},
      {"begin_subsystem", [](IrBuilder& b) { return outcome(b.begin_subsystem("nested")); }},
      {"begin_block", [](IrBuilder& b) { return outcome(b.begin_block("plant", "T")); }},
      {"end_block", [](IrBuilder& b) { return outcome(b.end_block()); }},
      {"end_subsystem", [](IrBuilder& b) { return outcome(b.end_subsystem()); }},
      {"end_system", end_system},
  };
  return table;
}

// One row of the transition table: the starting state, the call, and what must hold afterwards.
struct Cell {
  std::string state;
  std::string call;
  std::string result;      // "ok" or the whole message
  std::string after_kind;  // innermost frame afterwards, "none" for an empty stack
  std::string after_path;
};

// scope_kind fails only with no active scope, which is shown as "none".
std::string kind_text(const IrBuilder& b) {
  auto k = b.scope_kind();
  return k.ok() ? std::string(name_of(*k)) : "none";
}

// An empty path stands for no active scope, matching kind "none".
std::string path_text(const IrBuilder& b) {
  auto p = b.scope_path();
  return p.ok() ? std::string(*p) : "";
}

TEST(IrBuilderScopeMachine, EveryCellOfTheTransitionTable) {
  const std::string sys_refused = builder_message("begin_system: already inside a scope.");
  const std::string sub_refused = builder_message("begin_subsystem: must be inside a system or subsystem scope.");
  const std::string blk_refused = builder_message("begin_block: blocks must be inside a system or subsystem scope.");
  const std::string endb_refused = builder_message("end_block: not in a block scope.");
  const std::string ends_refused = builder_message("end_subsystem: not in a subsystem scope.");
  const std::string endy_refused = builder_message("end_system: not in a system scope.");
  // in_state leaves the system frame at Root, the subsystem at Root.sub and the block at
  // Root.sub.blk, which is why the refused rows keep those paths.
  const std::vector<Cell> cells = {
      {"none", "begin_system", "ok", "system", "Root"},
      {"none", "begin_subsystem", sub_refused, "none", ""},
      {"none", "begin_block", blk_refused, "none", ""},
      {"none", "end_block", endb_refused, "none", ""},
      {"none", "end_subsystem", ends_refused, "none", ""},
      {"none", "end_system", endy_refused, "none", ""},
      {"system", "begin_system", sys_refused, "system", "Root"},
      {"system", "begin_subsystem", "ok", "subsystem", "Root.nested"},
      {"system", "begin_block", "ok", "block", "Root.plant"},
      {"system", "end_block", endb_refused, "system", "Root"},
      {"system", "end_subsystem", ends_refused, "system", "Root"},
      {"system", "end_system", "ok", "none", ""},
      {"subsystem", "begin_system", sys_refused, "subsystem", "Root.sub"},
      {"subsystem", "begin_subsystem", "ok", "subsystem", "Root.sub.nested"},
      {"subsystem", "begin_block", "ok", "block", "Root.sub.plant"},
      {"subsystem", "end_block", endb_refused, "subsystem", "Root.sub"},
      {"subsystem", "end_subsystem", "ok", "system", "Root"},
      {"subsystem", "end_system", endy_refused, "subsystem", "Root.sub"},
      {"block", "begin_system", sys_refused, "block", "Root.sub.blk"},
      {"block", "begin_subsystem", sub_refused, "block", "Root.sub.blk"},
      {"block", "begin_block", blk_refused, "block", "Root.sub.blk"},
      {"block", "end_block", "ok", "subsystem", "Root.sub"},
      {"block", "end_subsystem", ends_refused, "block", "Root.sub.blk"},
      {"block", "end_system", endy_refused, "block", "Root.sub.blk"},
  };
  // Four states times six calls: every cell of the table is listed exactly once.
  ASSERT_EQ(cells.size(), 24u);
  for (const Cell& cell : cells) {
    SCOPED_TRACE(cell.state + " / " + cell.call);
    IrBuilder b = in_state(cell.state);
    const std::size_t depth = b.scope_stack().size();
    const std::size_t blocks = b.ir().blocks.size();
    // Linear lookup of the call by name in the small table; a misspelled call name stops at the
    // assertion.
    const Call* call = nullptr;
    for (const auto& [name, fn] : calls()) {
      if (name == cell.call) call = &fn;
    }
    ASSERT_NE(call, nullptr);
    EXPECT_EQ((*call)(b), cell.result);
    EXPECT_EQ(kind_text(b), cell.after_kind);
    EXPECT_EQ(path_text(b), cell.after_path);
    // A refused call must leave the stack depth and the block map exactly as they were.
    if (cell.result != "ok") {
      EXPECT_EQ(b.scope_stack().size(), depth);
      EXPECT_EQ(b.ir().blocks.size(), blocks);
    }
    // Each open subsystem frame holds one saved parent IR, so after any cell the saved count
    // equals the number of subsystem frames on the stack.
    EXPECT_EQ(b.saved_ir_count(),
              static_cast<std::size_t>(std::count_if(b.scope_stack().begin(), b.scope_stack().end(),
                                                     [](const ScopeFrame& f) { return f.kind == ScopeKind::Subsystem; })));
  }
}

// A bad name is reported the same way in every state, even where the call would also be refused
// for its scope.
TEST(IrBuilderScopeMachine, TheNameIsCheckedBeforeTheScope) {
  for (std::string_view state : {"none", "system", "subsystem", "block"}) {
    // Empty, containing '.', or containing '::'; a single ':' is allowed, as NameRules shows.
    for (std::string_view bad : {"", "a.b", "a::b", ".", "::"}) {
      SCOPED_TRACE(std::string(state) + " '" + std::string(bad) + "'");
      IrBuilder b = in_state(state);
      EXPECT_EQ(outcome(b.begin_system(bad)), builder_message(kBadName));
      EXPECT_EQ(outcome(b.begin_subsystem(bad)), builder_message(kBadName));
      EXPECT_EQ(outcome(b.begin_block(bad, "T")), builder_message(kBadName));
    }
  }
  // A used name with a wrong scope: the scope is checked before the name's use.
  IrBuilder b = in_state("block");
  EXPECT_EQ(outcome(b.begin_block("blk", "T")),
            builder_message("begin_block: blocks must be inside a system or subsystem scope."));
}

TEST(IrBuilderScopeMachine, NameRules) {
  IrBuilder b = in_state("system");
  // A lone ':' passes the name check and appears unchanged in the path.
  EXPECT_EQ(*b.begin_block("a:b", ""), "Root.a:b");
  ASSERT_TRUE(b.end_block().ok());
  // The type id is not checked by the name rules, so dots and '::' are kept as given.
  EXPECT_EQ(*b.begin_block("c", "x.y::z"), "Root.c");
  EXPECT_EQ(b.ir().blocks.at("Root.c").type_id, "x.y::z");
  ASSERT_TRUE(b.end_block().ok());
  ASSERT_TRUE(validate_declaration_name("a:b").ok());
  // Called directly, the validator returns the same prefixed message as the begin calls.
  EXPECT_EQ(message_of(validate_declaration_name("").error()), builder_message(kBadName));
}

TEST(IrBuilderScopeMachine, ANameIsUsedOncePerScopeByBlocksAndSubsystems) {
  const std::string used = builder_message("declaration name 'x' is already used in this parent scope.");
  {
    IrBuilder b = in_state("system");
    ASSERT_TRUE(b.begin_block("x", "T").ok());
    ASSERT_TRUE(b.end_block().ok());
    // Blocks and subsystems share one set of names per parent scope, so a closed block named x
    // still blocks a subsystem named x.
    EXPECT_EQ(outcome(b.begin_subsystem("x")), used);
    EXPECT_EQ(outcome(b.begin_block("x", "U")), used);
    // The same name one scope down is another scope.
    ASSERT_EQ(*b.begin_subsystem("s"), "Root.s");
    // Inside s the builder works on the subsystem's own IR, so Root.s.x is the only x that
    // blocks_named counts.
    EXPECT_EQ(*b.begin_block("x", "T"), "Root.s.x");
    EXPECT_EQ(b.blocks_named("x"), 1u);
  }
  {
    IrBuilder b = in_state("system");
    ASSERT_TRUE(b.begin_subsystem("x").ok());
    ASSERT_TRUE(b.end_subsystem().ok());
    // A closed subsystem's name likewise stays taken for blocks.
    EXPECT_EQ(outcome(b.begin_block("x", "T")), used);
    EXPECT_EQ(outcome(b.begin_subsystem("x")), used);
  }
}

TEST(IrBuilderScopeMachine, ANewBuilder) {
  IrBuilder b;
  // A new builder carries the system-ir schema, an empty name, no blocks and no scope.
  EXPECT_EQ(b.ir().schema, "kestavo.system-ir");
  EXPECT_EQ(b.ir().name, "");
  EXPECT_TRUE(b.ir().blocks.empty());
  EXPECT_EQ(message_of(b.scope_kind().error()), builder_message("No active scope."));
  EXPECT_EQ(message_of(b.scope_path().error()), builder_message("No active scope."));
  // repr shows the IR name, the block count of the current IR and the innermost scope kind.
  EXPECT_EQ(b.repr(), "PyIrBuilder(name='', blocks=0, scope=none)");
  EXPECT_EQ(b.synthetic_counter(), 0u);
  EXPECT_FALSE(b.failed());
}

TEST(IrBuilderScopeMachine, BlocksAreKeyedByFullPathInTheirOwnDescription) {
  IrBuilder b = in_state("system");
  EXPECT_EQ(*b.begin_subsystem("engine"), "Root.engine");
  // begin_subsystem swaps in a fresh IR named after the subsystem, and blocks declared inside go
  // into it.
  EXPECT_EQ(b.ir().name, "engine");
  EXPECT_EQ(*b.begin_block("plant", "Plant"), "Root.engine.plant");
  EXPECT_EQ(b.repr(), "PyIrBuilder(name='engine', blocks=1, scope=block)");
  const BlockIr& block = b.ir().blocks.at("Root.engine.plant");
  EXPECT_EQ(block.name, "plant");
  EXPECT_EQ(block.type_id, "Plant");
  // A new block starts with an empty JSON object as config and no Jacobian.
  EXPECT_EQ(block.config, JsonValue(JsonValue::Object{}));
  EXPECT_FALSE(block.jacobian.has_value());
  ASSERT_TRUE(b.end_block().ok());
  EXPECT_EQ(b.ir().blocks.size(), 1u);
  ASSERT_TRUE(b.end_subsystem().ok());
  // end_subsystem restores the parent IR, named "top" while its path is Root; the block lives only
  // in the subsystem IR stored under subsystems["engine"].
  EXPECT_EQ(b.ir().name, "top");
  EXPECT_TRUE(b.ir().blocks.empty());
  const SystemIr& engine = b.ir().subsystems.at("engine");
  EXPECT_EQ(engine.name, "engine");
  EXPECT_EQ(engine.schema, "kestavo.system-ir");
  EXPECT_EQ(engine.blocks.count("Root.engine.plant"), 1u);
}

TEST(IrBuilderScopeMachine, EndBlockHandsOverTheSignalsOfTheBlock) {
  IrBuilder b = in_state("system");
  ASSERT_TRUE(b.begin_block("p", "T").ok());
  SignalRecord y{.port = {.name = "y",
                          .path = "Root.p::y",
                          .dim = Dimension::vector(2),
                          .dtype = DType::Bool,
                          .texts = PortTexts{.description = "the y",
                          .unit = "m"}},
                 .kind = SignalKind::Output,
                 .default_value = JsonValue(3),
                 .manifold = Manifold::SO3};
  // Writes a signal straight into the open block's table, as a port declaration would.
  b.block_signals_mut().emplace("y", y);
  // end_block moves the block's signal table into the returned handle and clears it for the next
  // block.
  PyBlockHandle handle = *b.end_block();
  EXPECT_EQ(handle.path, "Root.p");
  ASSERT_EQ(handle.signals.size(), 1u);
  EXPECT_EQ(handle.signals.at("y"), y);
  EXPECT_TRUE(b.block_signals().empty());
  EXPECT_EQ(outcome(b.end_block()), builder_message("end_block: not in a block scope."));
  // A new block starts with an empty table.
  ASSERT_TRUE(b.begin_block("q", "T").ok());
  EXPECT_TRUE(b.block_signals().empty());
}

// Builds a PortIr whose stored path, expr_id and signal_kind differ from what the subsystem export
// produces, so the test can show those fields are replaced rather than copied.
PortIr port(std::string name, std::string stored_path, Dimension dim, DType dtype, std::string unit,
            std::string description, std::optional<JsonValue> default_value, std::optional<Manifold> manifold) {
  PortIr p;
  p.port.name = std::move(name);
  p.port.path = std::move(stored_path);
  p.port.dim = dim;
  p.port.dtype = dtype;
  p.port.set_unit(std::move(unit));
  p.port.set_description(std::move(description));
  p.expr_id = "ignored";
  p.signal_kind = SignalKind::Param;
  p.default_value = std::move(default_value);
  p.manifold = manifold;
  return p;
}

// end_subsystem turns the subsystem's ports into records keyed by name, outputs first and then
// inputs. An input with an output's name overwrites it: y ends up as the scalar SystemInput with
// default "d", while z stays the output. Paths are rebuilt as Root.eng::name whatever path was
// stored.
TEST(IrBuilderScopeMachine, EndSubsystemExportsOutputsThenInputsShadowingThem) {
  IrBuilder b = in_state("system");
  ASSERT_TRUE(b.begin_subsystem("eng").ok());
  b.ir_mut().system_outputs.push_back(
      port("y", "elsewhere::y", Dimension::vector(3), DType::Bool, "V", "out y", JsonValue(1), Manifold::SO3));
  b.ir_mut().system_outputs.push_back(
      port("z", "x", Dimension::matrix(2, 3), DType::Float, "A", "out z", std::nullopt, std::nullopt));
  b.ir_mut().system_inputs.push_back(
      port("y", "other", Dimension::scalar(), DType::Float, "s", "in y", JsonValue("d"), Manifold::Euclidean));
  PySubsystemHandle h = *b.end_subsystem();
  EXPECT_EQ(h.path, "Root.eng");
  EXPECT_EQ(h.name, "eng");
  ASSERT_EQ(h.ports.size(), 2u);
  const SignalRecord expected_y{
      .port = {.name = "y", .path = "Root.eng::y", .dim = Dimension::scalar(), .texts = PortTexts{.description = "in y", .unit = "s"}},
      .kind = SignalKind::SystemInput,
      .default_value = JsonValue("d"),
      .manifold = Manifold::Euclidean};
  const SignalRecord expected_z{
      .port = {.name = "z", .path = "Root.eng::z", .dim = Dimension::matrix(2, 3), .texts = PortTexts{.description = "out z", .unit = "A"}},
      .kind = SignalKind::SystemOutput};
  // The expected y has no trace of the output y: neither its Vector(3) dimension nor its SO3
  // manifold.
  EXPECT_EQ(h.ports.at("y"), expected_y);
  EXPECT_EQ(h.ports.at("z"), expected_z);
  // The shadowing happens only in the handle; the subsystem's IR still lists both outputs.
  EXPECT_EQ(b.ir().subsystems.at("eng").system_outputs.size(), 2u);
}

TEST(IrBuilderScopeMachine, ASubsystemFrameWithoutItsParentClosesWithTheInternalError) {
  IrBuilder b = in_state("subsystem");
  // Empties the saved parent IRs, so the open subsystem frame has no parent to restore.
  b.drop_saved_irs_for_test();
  EXPECT_EQ(outcome(b.end_subsystem()), builder_message("end_subsystem: internal error \xE2\x80\x94 no saved parent IR."));
  // Even on this error the subsystem frame is popped, leaving the system frame on top.
  EXPECT_EQ(kind_text(b), "system");
}

TEST(IrBuilderScopeMachine, TheFailedFlow) {
  IrBuilder b = in_state("system");
  b.mark_failed();
  ASSERT_TRUE(b.begin_block("p", "T").ok());  // declarations still work
  ASSERT_TRUE(b.end_block().ok());
  bool closed = false;
  // With the failed flag set, end_system still closes the frame (closed becomes true, the stack
  // empties) but reports the failed-builder message.
  EXPECT_EQ(message_of(b.end_system(closed).error()), builder_message(kFailedBuilderMessage));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(b.scope_stack().empty());
  EXPECT_EQ(message_of(b.end_system(closed).error()), builder_message("end_system: not in a system scope."));
  // With no system frame left, nothing is closed and the ordinary scope error comes back instead.
  EXPECT_FALSE(closed);
  EXPECT_TRUE(b.failed());
  // finalize refuses as well while the flag is set.
  EXPECT_EQ(message_of(b.finalize().error()), builder_message(kFailedBuilderMessage));
  // Reopening keeps the flag.
  ASSERT_TRUE(b.begin_system("again").ok());
  EXPECT_TRUE(b.failed());
}

TEST(IrBuilderScopeMachine, FinalizeChecksTheFlagBeforeTheScope) {
  IrBuilder open = in_state("block");
  // With the stack open and no failure, finalize reports the open scope.
  EXPECT_EQ(message_of(open.finalize().error()), builder_message("Cannot finalize: scope stack is not empty."));
  open.mark_failed();
  // Once the flag is set, it is reported ahead of the still-open scope.
  EXPECT_EQ(message_of(open.finalize().error()), builder_message(kFailedBuilderMessage));
  IrBuilder fresh;
  // A builder that never opened a scope finalizes to an empty, unnamed IR.
  SystemIr ir = *fresh.finalize();
  EXPECT_EQ(ir.name, "");
  EXPECT_TRUE(ir.blocks.empty());
}

TEST(IrBuilderScopeMachine, ReopeningKeepsBlocksAndGrowsUnderTheNewName) {
  IrBuilder b = in_state("system");
  ASSERT_TRUE(b.begin_block("p", "T").ok());
  ASSERT_TRUE(b.end_block().ok());
  bool closed = false;
  ASSERT_TRUE(b.end_system(closed).ok());
  SystemIr first = *b.finalize();
  // begin_system after finalize reuses the same IR: it is renamed, keeps block p, and p stays
  // taken.
  ASSERT_TRUE(b.begin_system("second").ok());
  EXPECT_EQ(b.ir().name, "second");
  EXPECT_EQ(b.ir().blocks.size(), 1u);
  EXPECT_EQ(outcome(b.begin_block("p", "T")),
            builder_message("declaration name 'p' is already used in this parent scope."));
  ASSERT_TRUE(b.begin_block("q", "T").ok());
  EXPECT_EQ(b.ir().blocks.size(), 2u);
  // The IR returned by the earlier finalize does not grow with the builder's later blocks.
  EXPECT_EQ(first.blocks.size(), 1u);
  EXPECT_EQ(first.name, "top");
}

TEST(IrBuilderScopeMachine, CurrentBlockMut) {
  IrBuilder b = in_state("system");
  EXPECT_EQ(message_of(b.current_block_mut().error()), builder_message("Not in a block scope."));
  ASSERT_TRUE(b.begin_block("p", "T").ok());
  // The pointer refers into the IR's block map, found through the block scope's path.
  BlockIr* block = *b.current_block_mut();
  EXPECT_EQ(block, &b.ir_mut().blocks.at("Root.p"));
  b.ir_mut().blocks.clear();
  // With the map cleared, the lookup by the scope path fails and names the missing key.
  EXPECT_EQ(message_of(b.current_block_mut().error()), builder_message("Block 'Root.p' not found in IR."));
}

TEST(IrBuilderScopeMachine, SyntheticNumbersStartAtOneAndNeverWrap) {
  IrBuilder b;
  // The counter starts at 0, and each call returns one more than the last number and stores it.
  EXPECT_EQ(*b.next_synthetic_number(), 1u);
  EXPECT_EQ(*b.next_synthetic_number(), 2u);
  // From max - 1 the next number is max, and the call after that fails instead of wrapping to 0.
  b.set_synthetic_counter_for_test(std::numeric_limits<std::uint64_t>::max() - 1);
  EXPECT_EQ(*b.next_synthetic_number(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(message_of(b.next_synthetic_number().error()),
            builder_message("synthetic block numbers are exhausted."));
  // The failing call leaves the counter at max.
  EXPECT_EQ(b.synthetic_counter(), std::numeric_limits<std::uint64_t>::max());
}

TEST(IrBuilderScopeMachine, InsertedBlocksKeepTheNameIndexExact) {
  IrBuilder b = in_state("system");
  BlockIr synth;
  synth.name = "_expr_connect_1";
  synth.type_id = "Expr";
  // insert_block stores the block under the given key, appends its connections and counts its bare
  // name in the name index.
  b.insert_block("Root._expr_connect_1", synth, {ConnectionIr{"Root.a::y", "Root._expr_connect_1::in0"}});
  EXPECT_EQ(b.blocks_named("_expr_connect_1"), 1u);
  EXPECT_EQ(outcome(b.begin_block("_expr_connect_1", "T")),
            builder_message("declaration name '_expr_connect_1' is already used in this parent scope."));
  ASSERT_EQ(b.ir().connections.size(), 1u);
  EXPECT_EQ(b.ir().connections[0].dst, "Root._expr_connect_1::in0");
  // A replacement under the same key drops the old name and counts the new.
  BlockIr renamed = synth;
  renamed.name = "other";
  // Replacing the entry under the same key removes the old name from the index and counts the new
  // one; the block map still holds one entry while the connections accumulate.
  b.insert_block("Root._expr_connect_1", renamed, {ConnectionIr{"s", "d"}});
  EXPECT_EQ(b.blocks_named("_expr_connect_1"), 0u);
  EXPECT_EQ(b.blocks_named("other"), 1u);
  EXPECT_EQ(b.ir().blocks.size(), 1u);
  EXPECT_EQ(b.ir().blocks.at("Root._expr_connect_1").name, "other");
  EXPECT_EQ(b.ir().connections.size(), 2u);
  // The name is free again after the rename, so begin_block succeeds and writes to the same key
  // Root._expr_connect_1.
  ASSERT_EQ(*b.begin_block("_expr_connect_1", "T"), "Root._expr_connect_1");
  ASSERT_TRUE(b.end_block().ok());
  // begin_block replaced the entry under its key: one block, its own name.
  EXPECT_EQ(b.blocks_named("other"), 0u);
  EXPECT_EQ(b.blocks_named("_expr_connect_1"), 1u);
  // Two blocks of one bare name under different keys count twice.
  BlockIr twin = synth;
  // Same bare name under a second key: the index counts each key separately.
  b.insert_block("Root.twin", twin);
  EXPECT_EQ(b.blocks_named("_expr_connect_1"), 2u);
  // Renaming the twin drops one count, leaving the block under Root._expr_connect_1.
  b.insert_block("Root.twin", renamed);
  EXPECT_EQ(b.blocks_named("_expr_connect_1"), 1u);
}

TEST(IrBuilderScopeMachine, RegisterSyntheticBlock) {
  IrBuilder b = in_state("system");
  ASSERT_TRUE(b.begin_block("p", "T").ok());
  PortDecl y;
  y.port.name = "y";
  y.port.path = "Root.p::y";
  y.port.dim = Dimension::vector(3);
  y.kind = SignalKind::Output;
  (*b.current_block_mut())->outputs.emplace("y", y);
  ASSERT_TRUE(b.end_block().ok());
  b.ir_mut().connections.push_back(ConnectionIr{"first", "kept"});
  // The first number drawn by this builder is 1, giving the name _expr_connect_1.
  const std::uint64_t number = *b.next_synthetic_number();
  const std::string name = "_expr_connect_" + std::to_string(number);
  ExprNode::Expr add;
  add.op = "add";
  add.args = {test::signal(Dimension::vector(3), DType::Float, "Root.p::y", SignalKind::Output),
              test::literal(JsonValue(1.5))};
  add.shape = Dimension::vector(3);
  add.dtype = DType::Float;
  const ExprNode expr(std::move(add));
  // Lowers add(Root.p::y, 1.5) into a synthetic block under Root, resolving the signal through the
  // IR's signal index.
  auto lowered = auto_expr_block(name, "Root", expr, b.ir().signal_index());
  ASSERT_TRUE(lowered.ok()) << lowered.error().message();
  const SyntheticExprBlock& synthetic = *lowered;
  const auto [expected_block, expected_connections] = synth_to_block_ir(synthetic);

  // register_synthetic_block stores the lowered block under Root plus its name and returns that
  // path, appending its connection after the existing one.
  EXPECT_EQ(b.register_synthetic_block(synthetic), "Root._expr_connect_1");
  EXPECT_EQ(b.ir().blocks.at("Root._expr_connect_1"), expected_block);
  EXPECT_EQ(expected_block.name, "_expr_connect_1");
  EXPECT_EQ(expected_block.type_id, "Expr");
  ASSERT_EQ(b.ir().connections.size(), 2u);
  EXPECT_EQ(b.ir().connections[0], (ConnectionIr{"first", "kept"}));
  ASSERT_EQ(expected_connections.size(), 1u);
  EXPECT_EQ(b.ir().connections[1], expected_connections[0]);
  EXPECT_EQ(b.ir().connections[1].src, "Root.p::y");
  // Neither the scope, the counter nor the block signals moved; the name
  // index knows the new block.
  EXPECT_EQ(kind_text(b), "system");
  // The counter is still 1, so registering draws no synthetic number of its own.
  EXPECT_EQ(b.synthetic_counter(), 1u);
  EXPECT_EQ(outcome(b.begin_block("_expr_connect_1", "T")),
            builder_message("declaration name '_expr_connect_1' is already used in this parent scope."));
  // Registering again under the same path replaces the block.
  EXPECT_EQ(b.register_synthetic_block(synthetic), "Root._expr_connect_1");
  // The second registration replaces the block, so there are still two blocks (p and the synthetic
  // one) and one name count. Its connection is appended again, giving three.
  EXPECT_EQ(b.ir().blocks.size(), 2u);
  EXPECT_EQ(b.blocks_named("_expr_connect_1"), 1u);
  EXPECT_EQ(b.ir().connections.size(), 3u);
}

TEST(IrBuilderScopeMachine, TheIndexIsPerDescription) {
  IrBuilder b = in_state("system");
  ASSERT_TRUE(b.begin_block("p", "T").ok());
  ASSERT_TRUE(b.end_block().ok());
  ASSERT_TRUE(b.begin_subsystem("s").ok());
  // Inside subsystem s the index covers only the subsystem's IR, so the parent's p is not counted.
  EXPECT_EQ(b.blocks_named("p"), 0u);
  ASSERT_TRUE(b.begin_block("p", "T").ok());
  ASSERT_TRUE(b.end_block().ok());
  ASSERT_TRUE(b.end_subsystem().ok());
  // After closing, the parent's p is counted, and s is a subsystem rather than a block, so it
  // counts 0.
  EXPECT_EQ(b.blocks_named("p"), 1u);
  EXPECT_EQ(b.blocks_named("s"), 0u);
}

TEST(IrBuilderScopeMachine, ManyBlocksInOneScope) {
  IrBuilder b = in_state("system");
  // Twenty thousand declarations in one scope; the duplicate check must still find any earlier
  // name.
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "b" + std::to_string(i);
    ASSERT_TRUE(b.begin_block(name, "T").ok());
    ASSERT_TRUE(b.end_block().ok());
  }
  EXPECT_EQ(b.ir().blocks.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(outcome(b.begin_block("b777", "T")),
            builder_message("declaration name 'b777' is already used in this parent scope."));
}

TEST(IrBuilderScopeMachine, DeepNestingOpensAndClosesEveryLevel) {
  IrBuilder b = in_state("system");
  constexpr int kDepth = 5000;
  std::string path = "Root";
  for (int i = 0; i < kDepth; ++i) {
    // make_block_path appends the name to the path, so each level adds ".s" to the last.
    path = make_block_path(path, "s");
    ASSERT_EQ(*b.begin_subsystem("s"), path);
  }
  // Each nested subsystem saved one parent IR.
  EXPECT_EQ(b.saved_ir_count(), static_cast<std::size_t>(kDepth));
  for (int i = 0; i < kDepth; ++i) ASSERT_TRUE(b.end_subsystem().ok());
  bool closed = false;
  ASSERT_TRUE(b.end_system(closed).ok());
  // Each level is stored inside the one above, so the top IR holds only the outermost subsystem.
  EXPECT_EQ(b.ir().subsystems.size(), 1u);
}

}  // namespace
}  // namespace kestavo

namespace kestavo {
namespace {

// A closed subsystem takes no more connections: its list keeps exactly its
// entries, in their order.
TEST(IrBuilderSubsystems, AClosedSubsystemKeepsExactlyItsConnections) {
  for (const std::size_t n : {0U, 1U, 3U, 5U}) {
    IrBuilder b;
    ASSERT_TRUE(b.begin_system("top").ok());
    ASSERT_TRUE(b.begin_subsystem("s").ok());
    std::vector<ConnectionIr> want;
    for (std::size_t i = 0; i < n; ++i) {
      want.push_back(ConnectionIr{"Root.s.a" + std::to_string(i) + "::y", "Root.s.b" + std::to_string(i) + "::u"});
      // Connections appended while s is open go into the subsystem's IR.
      b.append_connection(want.back());
    }
    ASSERT_TRUE(b.end_subsystem().ok());
    const std::vector<ConnectionIr>& got = b.ir().subsystems.at("s").connections;
    EXPECT_EQ(got, want) << n;
    // On close the list is trimmed so its capacity equals its length, 0 included.
    EXPECT_EQ(got.capacity(), n) << n;
  }
}

}  // namespace
}  // namespace kestavo

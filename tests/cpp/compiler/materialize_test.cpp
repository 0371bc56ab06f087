/*
 * Checks materialize_topology and materialize_system, which turn a nested SystemIr description
 * into a Topology of systems, blocks, ports and connections, plus the path-keyed tables in
 * MaterializedMaps. Small helpers run the materializer and flatten the resulting topology into
 * ordered rows of port, system and block paths, so a whole outcome can be compared in one
 * assertion. The tests fix the identifier order (subsystems depth first in byte order, block ports
 * by kind then key, a system's outputs after its subsystems' ports) and the contents of the
 * metadata, interface and default maps. They also fix the SO3 storage check, the exact refusal
 * messages, and materialization of nesting too deep for a recursive walk.
 */
#include "compiler/materialize.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testing/hierarchical_model.hpp"
#include "testing/small_stack.hpp"
#include "testing/system_ir_support.hpp"
#include "testing/topology_test_util.hpp"

namespace kestavo {
namespace {

using test::hierarchical_model;
using test::model_decl;
using test::error_message;
using test::must;

// Builds identifiers with version 1. Indices are one-based, as the expectations show: the root
// system is S(1) and the first port is P(1).
PortId P(std::uint32_t i) { return PortId{i, 1}; }
BlockId B(std::uint32_t i) { return BlockId{i, 1}; }
SystemId S(std::uint32_t i) { return SystemId{i, 1}; }

// Holds the topology and maps that one materialization fills, so a test can inspect both,
// including a partly filled topology after a refusal.
struct Materialized {
  Topology topology;
  MaterializedMaps maps;
};

// Writes into out even when the result is a failure; the SO3 test relies on this to count the
// ports added before the refusal.
Result<void> materialize_into(const SystemIr& root, Materialized& out) {
  return materialize_topology(root, out.topology, out.maps);
}

// must stops the test on a refused description, so this helper suits only models expected to
// materialize.
Materialized materialized(const SystemIr& root) {
  Materialized m;
  must(materialize_into(root, m));
  return m;
}

// A fresh Materialized is discarded after the run; only the result's message is kept, and the SO3
// test shows that message is "ok" for success.
std::string error_of(const SystemIr& root) {
  Materialized m;
  return error_message(materialize_into(root, m));
}

// (path, name, kind tag, owner path) of every port, in slot order.
struct PortRow {
  // The full port path: the owning system or block path, two colons, then the port name, as
  // get_port_path returns it.
  std::string path;
  Dimension dim;
  DType dtype;
  PortKind kind;

  // Defaulted equality compares all four fields, so a whole vector of rows can be checked with one
  // EXPECT_EQ.
  friend bool operator==(const PortRow&, const PortRow&) = default;
};

// Rows follow the iteration order of t.ports(), which the expectations treat as increasing slot
// index. A port without a path fails the test through must.
std::vector<PortRow> port_rows(const Topology& t) {
  std::vector<PortRow> rows;
  for (auto [id, data] : t.ports()) rows.push_back({must(t.get_port_path(id)), data.dim, data.dtype, data.kind});
  return rows;
}

// get_system_path is used directly here, while the port and block path lookups are unwrapped with
// must.
std::vector<std::string> system_paths(const Topology& t) {
  std::vector<std::string> out;
  for (auto [id, data] : t.systems()) out.push_back(t.get_system_path(id));
  return out;
}

// Uses sorted_block_ids rather than blocks(), so the row order is whatever that accessor sorts by.
std::vector<std::string> block_paths(const Topology& t) {
  std::vector<std::string> out;
  for (BlockId id : t.sorted_block_ids()) out.push_back(must(t.get_block_path(id)));
  return out;
}

// ---------------------------------------------------------------------------
// The hierarchical model: every identifier and the six maps.

TEST(Materialize, HierarchicalModelIdentifiers) {
  const Materialized m = materialized(hierarchical_model());
  const Topology& t = m.topology;
  // aux precedes sub because subsystems are visited in byte order of their keys, and inner follows
  // sub because the walk is depth first, which makes S(3) Root.sub and S(4) Root.sub.inner.
  EXPECT_EQ(system_paths(t), (std::vector<std::string>{"Root", "Root.aux", "Root.sub", "Root.sub.inner"}));
  EXPECT_EQ(t.system(S(3))->parent, S(1));
  EXPECT_EQ(t.system(S(4))->parent, S(3));
  EXPECT_EQ(block_paths(t),
            (std::vector<std::string>{"Root.ctl", "Root.plant", "Root.sub.gain", "Root.sub.inner.z"}));
  const Dimension s = Dimension::scalar(), v2 = Dimension::vector(2);
  const DType f = DType::Float;
  // The 23 rows trace the slot order: root inputs, the root's blocks in key order (each block's
  // ports as input, output, state, discrete state, param), each subsystem in turn, then the root's
  // outputs. System ports keep declaration order: w precedes U and y2 precedes y1, although byte
  // order would reverse both.
  const std::vector<PortRow> expected{
      {"Root::w", v2, f, PortKind::system_input()},
      {"Root::U", s, f, PortKind::system_input()},
      {"Root.ctl::e", v2, f, PortKind::input()},
      {"Root.ctl::c", s, f, PortKind::output(OutputSource::Input)},
      {"Root.plant::a", v2, f, PortKind::input()},
      {"Root.plant::b", s, f, PortKind::input()},
      {"Root.plant::y", v2, f, PortKind::output(OutputSource::State)},
      {"Root.plant::r", v2, f, PortKind::state(Manifold::Euclidean)},
      {"Root.plant::x", Dimension::vector(4), f, PortKind::state(Manifold::SO3)},
      {"Root.plant::n", s, DType::Bool, PortKind::discrete_state()},
      {"Root.plant::k", s, f, PortKind::param()},
      {"Root.plant::m", Dimension::matrix(2, 2), f, PortKind::param()},
      {"Root.sub::s_in", s, f, PortKind::system_input()},
      {"Root.sub.gain::u", s, f, PortKind::input()},
      {"Root.sub.gain::v", s, f, PortKind::input()},
      {"Root.sub.gain::y", s, f, PortKind::output(OutputSource::Input)},
      {"Root.sub.gain::g", Dimension::vector(3), f, PortKind::param()},
      {"Root.sub.inner.z::o", s, f, PortKind::output(OutputSource::State)},
      {"Root.sub.inner.z::q", s, f, PortKind::state(Manifold::Euclidean)},
      {"Root.sub.inner::io", s, f, PortKind::system_output()},
      {"Root.sub::s_out", s, f, PortKind::system_output()},
      {"Root::y2", v2, f, PortKind::system_output()},
      {"Root::y1", s, f, PortKind::system_output()},
  };
  EXPECT_EQ(port_rows(t), expected);
  // Owners: the block lists and the system maps.
  const BlockData& plant = *t.block(B(2));
  // plant is B(2) because ctl sorts before it. Its lists hold slots 5 to 12 in the per-kind order
  // above; r and x share the states list whatever their manifold.
  EXPECT_EQ(plant.inputs, (std::vector<PortId>{P(5), P(6)}));
  EXPECT_EQ(plant.outputs, (std::vector<PortId>{P(7)}));
  EXPECT_EQ(plant.states, (std::vector<PortId>{P(8), P(9)}));
  EXPECT_EQ(plant.discrete_states, (std::vector<PortId>{P(10)}));
  EXPECT_EQ(plant.params, (std::vector<PortId>{P(11), P(12)}));
  EXPECT_EQ(t.block(B(3))->parent, S(3));
  EXPECT_EQ(t.block(B(4))->parent, S(4));
  // Each exposed name maps to its slot. U holds P(2) and w holds P(1) because slots follow
  // declaration order, not name order.
  EXPECT_EQ(t.system_inputs(S(1)), (NameMap<PortId>{{"U", P(2)}, {"w", P(1)}}));
  EXPECT_EQ(t.system_outputs(S(1)), (NameMap<PortId>{{"y1", P(23)}, {"y2", P(22)}}));
  EXPECT_EQ(t.system_outputs(S(4)), (NameMap<PortId>{{"io", P(20)}}));
}

TEST(Materialize, HierarchicalModelConnections) {
  const Materialized m = materialized(hierarchical_model());
  std::vector<std::pair<PortId, PortId>> links;
  // for_each hands pairs as (target, source). The expectation pins the visit order to ascending
  // target ID, and it includes links declared inside subsystems, resolved across the whole
  // hierarchy.
  m.topology.connections().for_each([&](PortId target, PortId source) { links.emplace_back(target, source); });
  const std::vector<std::pair<PortId, PortId>> expected{
      {P(3), P(7)},    // plant.y -> ctl.e
      {P(5), P(1)},    // w -> plant.a
      {P(6), P(4)},    // ctl.c -> plant.b
      {P(13), P(2)},   // U -> sub.s_in
      {P(14), P(13)},  // s_in -> gain.u
      {P(15), P(20)},  // inner.io -> gain.v
      {P(20), P(18)},  // z.o -> inner.io
      {P(21), P(16)},  // gain.y -> s_out
      {P(22), P(7)},   // plant.y -> y2
      {P(23), P(21)},  // s_out -> y1
  };
  EXPECT_EQ(links, expected);
}

TEST(Materialize, HierarchicalModelSignalToPortAndMetadata) {
  const SystemIr root = hierarchical_model();
  const Materialized m = materialized(root);
  const Topology& t = m.topology;
  // Every port under its path, and nothing else.
  PortPathMap expected;
  // signal_to_port must hold exactly one entry per port, keyed by the topology's own path for it,
  // so the expected map is rebuilt from the topology.
  for (auto [id, data] : t.ports()) expected.emplace(must(t.get_port_path(id)), id);
  EXPECT_EQ(m.maps.signal_to_port, expected);
  // Equal size plus every path being present means port_metadata has exactly the keys of
  // signal_to_port.
  ASSERT_EQ(m.maps.port_metadata.size(), expected.size());
  for (const auto& [path, id] : expected) EXPECT_TRUE(m.maps.port_metadata.contains(path)) << path;

  // System ports: their declared records, whole.
  EXPECT_EQ(m.maps.port_metadata.at("Root::w"), root.system_inputs[0]);
  EXPECT_EQ(m.maps.port_metadata.at("Root::U"), root.system_inputs[1]);
  EXPECT_EQ(m.maps.port_metadata.at("Root::y2"), root.system_outputs[0]);
  EXPECT_EQ(m.maps.port_metadata.at("Root::y1"), root.system_outputs[1]);
  EXPECT_EQ(m.maps.port_metadata.at("Root.sub::s_in"), root.subsystems.at("sub").system_inputs[0]);
  EXPECT_EQ(m.maps.port_metadata.at("Root.sub.inner::io"),
            root.subsystems.at("sub").subsystems.at("inner").system_outputs[0]);

  // Block ports: built field by field, by kind.
  auto record = [](const char* path, const char* name, Dimension dim, DType dtype, SignalKind kind,
                   Manifold manifold, std::optional<JsonValue> def) {
    // The texts follow the pattern "about <path>" and "unit of <path>", so these records match
    // only if hierarchical_model declares its block ports that way.
    return PortIr{.port = {.name = name,
                           .path = path,
                           .dim = dim,
                           .dtype = dtype,
                           .texts = PortTexts{.description = std::string("about ") + path,
                           .unit = std::string("unit of ") + path}},
                  .signal_kind = kind,
                  .default_value = std::move(def),
                  .manifold = manifold};
  };
  const Manifold eu = Manifold::Euclidean;
  // Every record carries a manifold, Euclidean unless declared SO3, even for inputs, outputs and
  // parameters.
  const std::vector<std::pair<std::string, PortIr>> rows{
      // Inputs and outputs carry no default, even when declared with one.
      {"Root.plant::a", record("Root.plant::a", "a", Dimension::vector(2), DType::Float, SignalKind::Input, eu, {})},
      {"Root.plant::y", record("Root.plant::y", "y", Dimension::vector(2), DType::Float, SignalKind::Output, eu, {})},
      {"Root.plant::x",
       record("Root.plant::x", "x", Dimension::vector(4), DType::Float, SignalKind::State, Manifold::SO3, {})},
      {"Root.plant::r", record("Root.plant::r", "r", Dimension::vector(2), DType::Float, SignalKind::State, eu,
                               JsonValue(JsonValue::Array{1, 2}))},
      {"Root.plant::n",
       record("Root.plant::n", "n", Dimension::scalar(), DType::Bool, SignalKind::DState, eu, JsonValue(true))},
      {"Root.plant::k",
       record("Root.plant::k", "k", Dimension::scalar(), DType::Float, SignalKind::Param, eu, JsonValue(0.5))},
      {"Root.plant::m", record("Root.plant::m", "m", Dimension::matrix(2, 2), DType::Float, SignalKind::Param, eu, {})},
      {"Root.sub.gain::g",
       record("Root.sub.gain::g", "g", Dimension::vector(3), DType::Float, SignalKind::Param, eu, JsonValue("g0"))},
      {"Root.sub.inner.z::q",
       record("Root.sub.inner.z::q", "q", Dimension::scalar(), DType::Float, SignalKind::State, eu, JsonValue(0.25))},
  };
  // at() throws on a missing path, so each listed port must also be present in port_metadata.
  for (const auto& [path, port] : rows) EXPECT_EQ(m.maps.port_metadata.at(path), port) << path;
}

TEST(Materialize, HierarchicalModelInterfacesAndDefaults) {
  const SystemIr root = hierarchical_model();
  const Materialized m = materialized(root);
  // block_interfaces is keyed by each block's map key, and each value equals from_block_ir of that
  // block; nested blocks are reached through their subsystems.
  EXPECT_EQ(m.maps.block_interfaces,
            (BlockInterfaceMap{
                {"Root.ctl", BlockInterface::from_block_ir(root.blocks.at("Root.ctl"))},
                {"Root.plant", BlockInterface::from_block_ir(root.blocks.at("Root.plant"))},
                {"Root.sub.gain", BlockInterface::from_block_ir(root.subsystems.at("sub").blocks.at("Root.sub.gain"))},
                {"Root.sub.inner.z", BlockInterface::from_block_ir(
                                         root.subsystems.at("sub").subsystems.at("inner").blocks.at("Root.sub.inner.z"))},
            }));
  // The stored output source separates a state-driven output (plant.y) from an input-driven one
  // (gain.y).
  EXPECT_EQ(m.maps.block_interfaces.at("Root.plant").owned().outputs.at("y").source, OutputSource::State);
  EXPECT_EQ(m.maps.block_interfaces.at("Root.sub.gain").owned().outputs.at("y").source, OutputSource::Input);
  // Parameters and states without a default have no entry.
  EXPECT_EQ(m.maps.param_defaults,
            (DefaultValueMap{{"Root.plant::k", JsonValue(0.5)}, {"Root.sub.gain::g", JsonValue("g0")}}));
  // Defaults are split by kind: r and q are continuous states and n is the only discrete state. x
  // is a state with no default, so it is absent.
  EXPECT_EQ(m.maps.state_defaults, (DefaultValueMap{{"Root.plant::r", JsonValue(JsonValue::Array{1, 2})},
                                                    {"Root.sub.inner.z::q", JsonValue(0.25)}}));
  EXPECT_EQ(m.maps.discrete_state_defaults, (DefaultValueMap{{"Root.plant::n", JsonValue(true)}}));
}

// ---------------------------------------------------------------------------
// Order rules.

SystemIr flat_model() {
  SystemIr root = hierarchical_model();
  root.subsystems.clear();
  // Erasing the range [3, 5) relies on hierarchical_model declaring the two subsystem links at
  // indices 3 and 4; links at other positions would survive and name ports that no longer exist.
  root.connections.erase(root.connections.begin() + 3, root.connections.begin() + 5);  // U -> s_in, s_out -> y1
  return root;
}

TEST(Materialize, EmptySubsystemLeavesRootIdentifiersUnchanged) {
  const SystemIr flat = flat_model();
  SystemIr with_empty = flat;
  // An empty subsystem adds one system but no ports, blocks or connections, so every map and port
  // slot must match the flat model.
  with_empty.subsystems.emplace("empty", SystemIr{});
  const Materialized a = materialized(flat);
  const Materialized b = materialized(with_empty);
  EXPECT_EQ(a.maps, b.maps);
  EXPECT_EQ(port_rows(a.topology), port_rows(b.topology));
  EXPECT_EQ(block_paths(a.topology), block_paths(b.topology));
  EXPECT_EQ(a.topology.connections(), b.topology.connections());
  EXPECT_EQ(system_paths(a.topology), (std::vector<std::string>{"Root"}));
  EXPECT_EQ(system_paths(b.topology), (std::vector<std::string>{"Root", "Root.empty"}));
  // w and U take slots 1 and 2, ctl's two ports take 3 and 4, and plant's eight ports take 5 to
  // 12, so y2 gets 13 and y1 gets 14.
  EXPECT_EQ(a.maps.signal_to_port.at("Root::y2"), P(13));  // after the root's blocks
  EXPECT_EQ(a.maps.signal_to_port.at("Root::y1"), P(14));
}

TEST(Materialize, BlockNameIsTheKeyAfterItsLastDot) {
  SystemIr root;
  // Keys need not start with the system path. The block name is whatever follows the last dot, or
  // the whole key when there is none.
  root.blocks.emplace("Root.plant", BlockIr{});
  root.blocks.emplace("solo", BlockIr{});
  root.blocks.emplace("a.b.c", BlockIr{});
  const Materialized m = materialized(root);
  std::vector<std::string> names;
  for (BlockId id : m.topology.sorted_block_ids()) names.push_back(m.topology.block(id)->name);
  EXPECT_EQ(names, (std::vector<std::string>{"plant", "c", "solo"}));  // keys Root.plant < a.b.c < solo
  // Topology paths are the parent path plus the name, so the key a.b.c becomes Root.c.
  EXPECT_EQ(block_paths(m.topology), (std::vector<std::string>{"Root.plant", "Root.c", "Root.solo"}));
  // Interfaces stand under the key, not the topology path.
  EXPECT_TRUE(m.maps.block_interfaces.contains("solo"));
  EXPECT_TRUE(m.maps.block_interfaces.contains("a.b.c"));
}

TEST(Materialize, BlockPortsByKindThenKey) {
  const std::string p = "Root.blk";
  BlockIr b;
  // Decls are added out of order (inputs b then a; params before states; outputs last) and the
  // parameter is named A. The result shows the kind order input, output, state, discrete state,
  // param, with byte order of keys inside each kind.
  for (const char* name : {"b", "a"}) test::add_decl(b.inputs, model_decl(p, name, SignalKind::Input, {}));
  test::add_decl(b.params, model_decl(p, "A", SignalKind::Param, {}));
  test::add_decl(b.discrete_states, model_decl(p, "d", SignalKind::DState, {}));
  test::add_decl(b.states, model_decl(p, "x", SignalKind::State, {}));
  test::add_decl(b.outputs, model_decl(p, "y", SignalKind::Output, {}));
  SystemIr root;
  root.blocks.emplace(p, std::move(b));
  const Materialized m = materialized(root);
  std::vector<std::string> paths;
  for (const PortRow& row : port_rows(m.topology)) paths.push_back(row.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Root.blk::a", "Root.blk::b", "Root.blk::y", "Root.blk::x",
                                             "Root.blk::d", "Root.blk::A"}));
}

TEST(Materialize, SubsystemsDepthFirstInByteOrder) {
  // Keys "b", "B", "a" with a child "z" under "a": Root, B, a, a.z, b.
  SystemIr root;
  // Each subsystem gets one output, so its slot shows when that system was visited. 'B' (0x42)
  // sorts before 'a' (0x61) in byte order.
  for (const char* key : {"b", "B", "a"}) {
    SystemIr sub;
    sub.system_outputs.push_back(test::system_port(std::string("Root.") + key + "::o"));
    root.subsystems.emplace(key, std::move(sub));
  }
  SystemIr z;
  z.system_inputs.push_back(test::system_port("Root.a.z::i"));
  root.subsystems.at("a").subsystems.emplace("z", std::move(z));
  const Materialized m = materialized(root);
  EXPECT_EQ(system_paths(m.topology), (std::vector<std::string>{"Root", "Root.B", "Root.a", "Root.a.z", "Root.b"}));
  // A system's outputs come after its subsystems' ports.
  std::vector<std::string> paths;
  for (const PortRow& row : port_rows(m.topology)) paths.push_back(row.path);
  // z's input falls between B's output and a's output, because a's subtree is finished before a's
  // own outputs are placed.
  EXPECT_EQ(paths, (std::vector<std::string>{"Root.B::o", "Root.a.z::i", "Root.a::o", "Root.b::o"}));
}

TEST(Materialize, SortedNamesCompareUnsignedBytes) {
  BlockIrMap blocks;
  // The keys cover case ('B' before 'a'), a prefix ('Root.a' before 'Root.a.b'), '.' sorting below
  // 'b' ('Root.a.b' before 'Root.ab'), and a key whose first byte is above 0x7F, which ends last
  // only under unsigned comparison.
  for (const char* key : {"Root.\xc3\xa9", "Root.b", "Root.B", "Root.a", "Root.a.b", "Root.ab"}) blocks.emplace(key, BlockIr{});
  EXPECT_EQ(sorted_names(blocks), (std::vector<std::string_view>{"Root.B", "Root.a", "Root.a.b", "Root.ab", "Root.b",
                                                                 "Root.\xc3\xa9"}));
  // An empty map yields an empty list.
  EXPECT_TRUE(sorted_names(BlockIrMap{}).empty());
}

TEST(Materialize, StateDefaultsStandUnderTheDeclaredPath) {
  // A hand-written description: declared paths that differ from the
  // composed ones key the state defaults; the ports keep composed paths.
  BlockIr b;
  // The declared owner path "Elsewhere" differs from the block key Root.b, so the declared path
  // and the path the topology uses diverge.
  PortDecl x = model_decl("Elsewhere", "x", SignalKind::State, {});
  x.default_value = JsonValue(1);
  test::add_decl(b.states, std::move(x));
  PortDecl d = model_decl("Elsewhere", "d", SignalKind::DState, {});
  d.default_value = JsonValue(2);
  test::add_decl(b.discrete_states, std::move(d));
  SystemIr root;
  root.blocks.emplace("Root.b", std::move(b));
  const Materialized m = materialized(root);
  // Default maps use the declaration's own path, while signal_to_port and port_metadata use the
  // path from the block key.
  EXPECT_EQ(m.maps.state_defaults, (DefaultValueMap{{"Elsewhere::x", JsonValue(1)}}));
  EXPECT_EQ(m.maps.discrete_state_defaults, (DefaultValueMap{{"Elsewhere::d", JsonValue(2)}}));
  EXPECT_TRUE(m.maps.signal_to_port.contains("Root.b::x"));
  // The metadata record still carries the default even though it is stored under a different path.
  EXPECT_EQ(m.maps.port_metadata.at("Root.b::x").owned().default_value, JsonValue(1));
}

TEST(Materialize, MaterializeSystemConnectsNothing) {
  const SystemIr root = hierarchical_model();
  Topology t;
  MaterializedMaps maps;
  // materialize_system fills one system under the given parent and makes no connections, so only
  // ports and maps result.
  must(materialize_system(root, t, t.root(), maps));
  EXPECT_TRUE(t.connections().empty());
  // This is the same 23 ports the full materialization produces.
  EXPECT_EQ(t.ports().size(), 23u);
  // materialize_system leaves state_defaults empty but fills both parameter defaults, k and g, so
  // state defaults come only from materialize_topology.
  EXPECT_TRUE(maps.state_defaults.empty());
  EXPECT_EQ(maps.param_defaults.size(), 2u);
}

// Into a topology that already holds ports, every key comes after them, as
// the ports come in the same order.
TEST(Materialize, MaterializeSystemKeysPortsAfterThoseHeld) {
  const SystemIr root = hierarchical_model();
  Topology fresh;
  MaterializedMaps fresh_maps;
  // A reference run into a fresh topology supplies the IDs to compare against.
  must(materialize_system(root, fresh, fresh.root(), fresh_maps));
  Topology t;
  // Three root inputs take slots 1 to 3 before the subsystem held is added, so every port of the
  // second run lands after them.
  for (const char* name : {"p", "q", "r"}) must(t.add_input_to_system(t.root(), name, Dimension(), DType::Float));
  const SystemId held = must(t.add_subsystem(t.root(), "held"));
  MaterializedMaps maps;
  must(materialize_system(root, t, held, maps));
  ASSERT_EQ(t.ports().size(), fresh.ports().size() + 3);
  ASSERT_EQ(maps.signal_to_port.size(), fresh_maps.signal_to_port.size());
  for (const auto [path, id] : fresh_maps.signal_to_port) {
    const auto found = maps.signal_to_port.find(path);
    ASSERT_NE(found, maps.signal_to_port.end()) << path;
    const PortId port = found->second;
    // Each port shifts by exactly three slots and keeps its version; for example, Root::w moves
    // from P(1) to PortId{4, 1}.
    EXPECT_EQ(port, (PortId{id.idx + 3, id.version})) << path;
    EXPECT_EQ(t.port(port)->name, fresh.port(id)->name) << path;
    EXPECT_EQ(t.port(port)->kind, fresh.port(id)->kind) << path;
  }
  // The path-keyed maps are identical, and the keys are not prefixed by held, so only the IDs
  // depend on what the topology already holds.
  EXPECT_TRUE(maps.port_metadata == fresh_maps.port_metadata);
  EXPECT_TRUE(maps.param_defaults == fresh_maps.param_defaults);
}

// ---------------------------------------------------------------------------
// SO3 storage.

struct So3Case {
  Manifold manifold;
  Dimension dim;
  const char* error;  // "ok" when accepted
};

TEST(Materialize, So3StatesNeedQuaternionOrMatrixStorage) {
  // The prefix is fixed, and each refused case appends the rendered dimension, for example
  // "Vector(3).".
  const std::string prefix =
      "Invalid manifold: SO3 states must use dim=(4,) unit-quaternion or dim=(3, 3) rotation-matrix storage, got ";
  // Only SO3 states are checked. Euclidean states of the refused shapes pass, and SO3 accepts
  // exactly vector(4) and matrix(3, 3) among these cases.
  const std::vector<So3Case> cases{
      {Manifold::SO3, Dimension::vector(4), "ok"},
      {Manifold::SO3, Dimension::matrix(3, 3), "ok"},
      {Manifold::SO3, Dimension::vector(3), "Vector(3)."},
      {Manifold::SO3, Dimension::scalar(), "Scalar."},
      {Manifold::SO3, Dimension::matrix(4, 4), "Matrix(4, 4)."},
      {Manifold::Euclidean, Dimension::vector(3), "ok"},
      {Manifold::Euclidean, Dimension::matrix(4, 4), "ok"},
  };
  for (const So3Case& c : cases) {
    BlockIr b;
    // The input comes before the state and a parameter after it, so the port count after a refusal
    // shows whether the state was added and whether processing went on.
    test::add_decl(b.inputs, model_decl("Root.b", "a", SignalKind::Input, {}));
    PortDecl q = model_decl("Root.b", "q", SignalKind::State, c.dim);
    q.manifold = c.manifold;
    test::add_decl(b.states, std::move(q));
    test::add_decl(b.params, model_decl("Root.b", "z", SignalKind::Param, {}));
    SystemIr root;
    root.blocks.emplace("Root.b", std::move(b));
    Materialized m;
    const Result<void> r = materialize_into(root, m);
    // error_message yields "ok" for a success, so accepted and refused cases share one comparison.
    const std::string expected = std::string(c.error) == "ok" ? "ok" : prefix + c.error;
    EXPECT_EQ(error_message(r), expected) << c.dim.to_string();
    if (!r.ok()) {
      EXPECT_EQ(r.error().code(), "kestavo::types::invalid_manifold");
      // Refused before the port was added: only the input stands.
      EXPECT_EQ(m.topology.ports().size(), 1u);
    }
  }
}

// ---------------------------------------------------------------------------
// Refusals.

struct ErrorCase {
  const char* name;
  SystemIr root;
  const char* message;
};

// Takes pointers to BlockIr's port-map members, so a case can name the target map inline next to
// each decl.
BlockIr block_with(std::initializer_list<std::pair<PortDeclMap BlockIr::*, PortDecl>> decls) {
  BlockIr b;
  for (const auto& [map, decl] : decls) test::add_decl(b.*map, decl);
  return b;
}

std::vector<ErrorCase> error_cases() {
  std::vector<ErrorCase> cases;
  {
    SystemIr root;
    root.system_inputs.push_back(test::system_port("Root::u"));
    root.system_inputs.push_back(test::system_port("Root::u2"));
    // Renaming the second record to "u" keeps the paths distinct, so the name clash fails. The
    // port has no ID yet, hence PortId(null).
    root.system_inputs.back().port.name = "u";
    cases.push_back({"two inputs of one name", std::move(root),
                     "Port 'u' (ID: PortId(null)) cannot be exposed for system 'Root' (ID: SystemId(1v1)): An input "
                     "port with the same name already exists in the system."});
  }
  {
    SystemIr root;
    root.subsystems.emplace("s", SystemIr{});
    root.subsystems.at("s").system_outputs.push_back(test::system_port("Root.s::y"));
    // Both outputs share a path as well as a name, yet the reported refusal is the name clash, so
    // that check comes first.
    root.subsystems.at("s").system_outputs.push_back(test::system_port("Root.s::y"));
    cases.push_back({"two outputs of one name", std::move(root),
                     "Port 'y' (ID: PortId(null)) cannot be exposed for system 'Root.s' (ID: SystemId(2v1)): An "
                     "output port with the same name already exists in the system."});
  }
  {
    SystemIr root;
    // Both keys end in "p" after the last dot, so both become block p under Root even though their
    // prefixes differ.
    root.blocks.emplace("Root.p", BlockIr{});
    root.blocks.emplace("Other.p", BlockIr{});
    cases.push_back({"two blocks of one name", std::move(root),
                     "Block 'p' already exists in system 'Root' (ID: SystemId(1v1))"});
  }
  {
    // Names out of order, then one met before.
    SystemIr root;
    for (const char* name : {"v", "a", "w"}) root.system_inputs.push_back(test::system_port(std::string("Root::") + name));
    // After renaming, the inputs are v, a, v; the clash with the first v is still reported
    // although a lies between them.
    root.system_inputs.back().port.name = "v";
    cases.push_back({"a repeated input after names out of order", std::move(root),
                     "Port 'v' (ID: PortId(null)) cannot be exposed for system 'Root' (ID: SystemId(1v1)): An input "
                     "port with the same name already exists in the system."});
  }
  {
    SystemIr root;
    // Root.a.y and Root.c.y both name block y, with Root.b between them in key order.
    for (const char* key : {"Root.a.y", "Root.b", "Root.c.y"}) root.blocks.emplace(key, BlockIr{});
    cases.push_back({"a repeated block name after names out of order", std::move(root),
                     "Block 'y' already exists in system 'Root' (ID: SystemId(1v1))"});
  }
  {
    SystemIr root;
    // One block declares x both as an input and as an output.
    root.blocks.emplace("Root.p", block_with({{&BlockIr::inputs, model_decl("Root.p", "x", SignalKind::Input, {})},
                                              {&BlockIr::outputs, model_decl("Root.p", "x", SignalKind::Output, {})}}));
    cases.push_back({"one key in two port maps", std::move(root),
                     "Port 'x' already exists on block 'Root.p' (ID: BlockId(1v1))"});
  }
  {
    // A system input declared under the path of a block port.
    SystemIr root;
    root.system_inputs.push_back(test::system_port("Root.p::u"));
    // Naming the system input v avoids a name clash, leaving only the shared path Root.p::u to
    // refuse.
    root.system_inputs.back().port.name = "v";
    root.blocks.emplace("Root.p", block_with({{&BlockIr::inputs, model_decl("Root.p", "u", SignalKind::Input, {})}}));
    cases.push_back({"duplicate port path", std::move(root), "Builder error: Duplicate port path: Root.p::u"});
  }
  {
    // Two subsystems' ports declared under one path.
    SystemIr root;
    root.subsystems.emplace("a", SystemIr{});
    root.subsystems.emplace("b", SystemIr{});
    // Declared paths need not match the subsystem keys a and b; both subsystems claim Root.x::i.
    root.subsystems.at("a").system_inputs.push_back(test::system_port("Root.x::i"));
    root.subsystems.at("b").system_inputs.push_back(test::system_port("Root.x::i"));
    cases.push_back({"duplicate system port path", std::move(root), "Builder error: Duplicate port path: Root.x::i"});
  }
  for (bool with_subsystem : {false, true}) {
    // A connection naming a declared path that is not the composed one.
    SystemIr root;
    root.system_inputs.push_back(test::system_port("Root::w"));
    // The block key is the bare "plant", while the declaration and the connection use Root.plant.
    // The same refusal is expected with and without an empty subsystem.
    root.blocks.emplace("plant", block_with({{&BlockIr::inputs, model_decl("Root.plant", "u", SignalKind::Input, {})}}));
    if (with_subsystem) root.subsystems.emplace("s", SystemIr{});
    root.connections.push_back({"Root::w", "Root.plant::u"});
    cases.push_back({with_subsystem ? "unknown endpoint with subsystems" : "unknown endpoint, flat", std::move(root),
                     "Builder error: Connection references unknown port: Root::w -> Root.plant::u"});
  }
  {
    SystemIr root;
    root.system_inputs.push_back(test::system_port("Root::w"));
    root.system_inputs.push_back(test::system_port("Root::v"));
    root.blocks.emplace("Root.p", block_with({{&BlockIr::inputs, model_decl("Root.p", "u", SignalKind::Input, {})}}));
    root.connections.push_back({"Root::w", "Root.p::u"});
    // Both connections drive Root.p::u. The first is accepted and the second refused; the IDs show
    // w=1, v=2, u=3.
    root.connections.push_back({"Root::v", "Root.p::u"});
    cases.push_back({"second driver", std::move(root),
                     "Connection error: Port 'Root::v' (ID: PortId(2v1)) cannot connect to port 'Root.p::u' (ID: "
                     "PortId(3v1)): Target port is already connected."});
  }
  {
    // The root's own connections come first; the first failure is reported.
    SystemIr root;
    root.subsystems.emplace("s", SystemIr{});
    root.subsystems.at("s").connections.push_back({"Root.s::a", "Root.s::b"});
    root.connections.push_back({"Root::c", "Root::d"});
    // Both connections name undeclared ports, and only the root's pair appears in the message.
    cases.push_back({"first failing connection", std::move(root),
                     "Builder error: Connection references unknown port: Root::c -> Root::d"});
  }
  return cases;
}

TEST(Materialize, Refusals) {
  // The case name is printed on a mismatch, so a failing entry can be told apart within the shared
  // loop.
  for (const ErrorCase& c : error_cases()) EXPECT_EQ(error_of(c.root), c.message) << c.name;
}

// ---------------------------------------------------------------------------
// Depth.

TEST(Materialize, DeepNestingWithoutRecursion) {
  // The depth constant and run_on_iterative_stack come from test support. The nest is built by
  // wrapping the bottom system kDepth times under key "s".
  constexpr std::size_t kDepth = test::kPastRecursionDepth;
  test::run_on_iterative_stack([] {
    SystemIr bottom;
    BlockIr b;
    PortDecl x = model_decl("Deep.b", "x", SignalKind::State, {});
    x.default_value = JsonValue(3);
    test::add_decl(b.states, std::move(x));
    test::add_decl(b.params, model_decl("Deep.b", "k", SignalKind::Param, {}));
    bottom.blocks.emplace("Deep.b", std::move(b));
    bottom.system_inputs.push_back(test::system_port("Deep::i"));
    bottom.system_outputs.push_back(test::system_port("Deep::o"));
    // This is the only connection in the model, from the bottom system's input to its output.
    bottom.connections.push_back({"Deep::i", "Deep::o"});
    SystemIr root = std::move(bottom);
    // Each pass wraps the tree under a fresh parent, leaving the bottom kDepth levels down with
    // kDepth + 1 systems in all.
    for (std::size_t i = 0; i < kDepth; ++i) {
      SystemIr parent;
      parent.subsystems.emplace("s", std::move(root));
      root = std::move(parent);
    }
    Topology t;
    MaterializedMaps maps;
    const Result<void> r = materialize_topology(root, t, maps);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(t.systems().size(), kDepth + 1);
    EXPECT_EQ(t.blocks().size(), 1u);
    // Depth-first numbering makes the bottom system the last one, S(kDepth + 1), and it owns the
    // only block.
    EXPECT_EQ(t.block(B(1))->parent, S(kDepth + 1));
    // The keys follow the block key Deep.b and the declared system paths, not the chain of "s"
    // subsystems. Slots run i, x, k, then o, because outputs come after the block's ports.
    EXPECT_EQ(maps.signal_to_port, (PortPathMap{{"Deep.b::k", P(3)}, {"Deep.b::x", P(2)}, {"Deep::i", P(1)},
                                                {"Deep::o", P(4)}}));
    EXPECT_EQ(t.connections().size(), 1u);
    EXPECT_EQ(maps.state_defaults, (DefaultValueMap{{"Deep.b::x", JsonValue(3)}}));
  });
}

}  // namespace
}  // namespace kestavo

/*
 * Checks how a Topology is built and queried: a new topology, the identifiers and data each add
 * records, separate name spaces, and one name table shared by many systems. It also covers refused
 * adds, path queries of unknown identifiers, block order, and room reserved ahead. Systems, blocks
 * and ports each have their own counter starting at 1, with the root taking system 1, so the
 * expected identifiers follow from the order of adds in each test. Refusals are checked in full,
 * in both the debug form and the message, and by confirming that nothing changed, the next
 * identifiers included.
 */
#include "topology/topology.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "testing/topology_test_util.hpp"

namespace kestavo {
namespace {

using test::error_debug;
using test::error_message;
using test::must;

TEST(Topology, NewHoldsOnlyTheRoot) {
  Topology t;
  EXPECT_EQ(t.root(), (SystemId{1, 1}));
  ASSERT_NE(t.system(t.root()), nullptr);
  EXPECT_EQ(t.system(t.root())->name, "Root");
  EXPECT_FALSE(t.system(t.root())->parent.has_value());
  EXPECT_EQ(t.systems().size(), 1u);
  EXPECT_TRUE(t.blocks().empty());
  EXPECT_TRUE(t.ports().empty());
  EXPECT_TRUE(t.connections().empty());
  // The root's path is its bare name, the start of every path below it.
  EXPECT_EQ(t.get_system_path(t.root()), "Root");
  EXPECT_TRUE(t.sorted_block_ids().empty());
}

TEST(Topology, AddsRecordEverythingInOrderOfAddition) {
  Topology t;
  const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
  const SystemId inner = must(t.add_subsystem(sub, "inner"));
  // Subsystems start at index 2 because the root holds 1, while blocks start their own count at 1.
  EXPECT_EQ(sub, (SystemId{2, 1}));
  EXPECT_EQ(inner, (SystemId{3, 1}));
  EXPECT_EQ(t.system(inner)->parent, sub);
  EXPECT_EQ(t.subsystems(sub).at("inner"), inner);
  EXPECT_EQ(t.get_system_path(inner), "Root.sub.inner");

  const BlockId plant = must(t.add_block(sub, "plant"));
  const BlockId a = must(t.add_block(t.root(), "a"));
  EXPECT_EQ(plant, (BlockId{1, 1}));
  EXPECT_EQ(a, (BlockId{2, 1}));
  EXPECT_EQ(t.block(plant)->parent, sub);
  EXPECT_EQ(t.system_blocks(sub).at("plant"), plant);

  const PortId u = must(t.add_input_to_system(t.root(), "u", Dimension::vector(3), DType::Float));
  const PortId y = must(t.add_port_to_block(plant, "y", PortKind::output(OutputSource::Input),
                                            Dimension::matrix(2, 3), DType::Bool));
  const PortId q = must(t.add_port_to_block(plant, "q", PortKind::state(Manifold::SO3), Dimension::vector(4),
                                            DType::Float));
  const PortId i = must(t.add_port_to_block(plant, "i", PortKind::input(), Dimension(), DType::Float));
  const PortId d = must(t.add_port_to_block(plant, "d", PortKind::discrete_state(), Dimension(), DType::Bool));
  const PortId p = must(t.add_port_to_block(plant, "p", PortKind::param(), Dimension::vector(2), DType::Float));
  const PortId o = must(t.add_output_to_system(sub, "o", Dimension(), DType::Bool));
  // Ports share one counter across system ports and block ports: u is first, the five block ports
  // take 2 to 6, and o is 7.
  EXPECT_EQ(u, (PortId{1, 1}));
  EXPECT_EQ(o, (PortId{7, 1}));

  const PortData& yd = *t.port(y);
  EXPECT_EQ(yd.name, "y");
  EXPECT_EQ(yd.dim, Dimension::matrix(2, 3));
  EXPECT_EQ(yd.dtype, DType::Bool);
  EXPECT_EQ(yd.owner, PortOwner::block(plant));
  EXPECT_EQ(yd.kind, PortKind::output(OutputSource::Input));
  // The manifold is carried by the state kind.
  EXPECT_EQ(t.port(q)->kind.manifold(), Manifold::SO3);
  EXPECT_EQ(t.port(u)->owner, PortOwner::system(t.root()));
  // System ports take their kind from the add used, system_input or system_output, and are owned
  // by the system.
  EXPECT_EQ(t.port(u)->kind, PortKind::system_input());
  EXPECT_EQ(t.port(o)->kind, PortKind::system_output());

  const BlockData& bd = *t.block(plant);
  // Each block port lands in the list of its kind, in order of addition.
  EXPECT_EQ(bd.inputs, std::vector<PortId>{i});
  EXPECT_EQ(bd.outputs, std::vector<PortId>{y});
  EXPECT_EQ(bd.states, std::vector<PortId>{q});
  EXPECT_EQ(bd.discrete_states, std::vector<PortId>{d});
  EXPECT_EQ(bd.params, std::vector<PortId>{p});
  EXPECT_EQ(t.find_block_port(plant, "q"), q);
  EXPECT_EQ(t.find_block_port(plant, "p"), p);
  // find_block_port looks only among the block's own ports, so the root's input u is not found.
  EXPECT_EQ(t.find_block_port(plant, "u"), std::nullopt);  // a system's port
  EXPECT_FALSE(bd.output_cycle);
  // Marking sets the flag on that block only.
  must(t.mark_output_cycle(plant));
  EXPECT_TRUE(t.block(plant)->output_cycle);
  EXPECT_FALSE(t.block(a)->output_cycle);
  EXPECT_EQ(t.system_inputs(t.root()).at("u"), u);
  EXPECT_EQ(t.system_outputs(sub).at("o"), o);

  // A system port's path is its system's path, "::" and its name; a block's is its system's path,
  // "." and its name; a block port's is the block's path, "::" and its name.
  EXPECT_EQ(must(t.get_port_path(u)), "Root::u");
  EXPECT_EQ(must(t.get_port_path(o)), "Root.sub::o");
  EXPECT_EQ(must(t.get_port_path(y)), "Root.sub.plant::y");
  EXPECT_EQ(must(t.get_block_path(a)), "Root.a");
  // sorted_block_ids follows the order of addition: plant came before a.
  EXPECT_EQ(t.sorted_block_ids(), (std::vector<BlockId>{plant, a}));
}

TEST(Topology, NameSpacesAreSeparate) {
  Topology t;
  // Inputs and outputs of one system have separate name spaces, as do blocks and subsystems.
  EXPECT_TRUE(t.add_input_to_system(t.root(), "u", Dimension(), DType::Float).ok());
  EXPECT_TRUE(t.add_output_to_system(t.root(), "u", Dimension(), DType::Float).ok());
  EXPECT_TRUE(t.add_block(t.root(), "x").ok());
  const SystemId sub = must(t.add_subsystem(t.root(), "x"));
  // Same block name in another system; names are not checked for form.
  const BlockId other = must(t.add_block(sub, "x"));
  EXPECT_EQ(must(t.get_block_path(other)), "Root.x.x");
  // A name holding "." or "::" is kept verbatim in the path.
  const BlockId odd = must(t.add_block(sub, "a.b::c"));
  EXPECT_EQ(must(t.get_block_path(odd)), "Root.x.a.b::c");
}

// One name table serves every system: many systems holding the same names
// of every kind, enough to make the table grow, each name found again in
// its own system and kind only; listings come in byte order of name. The
// names are added searched, or unsearched (the table made at the first
// search, from the topology's entries), or half of each.
class NamesOfManySystems : public testing::TestWithParam<int> {};

// Every mode runs the same checks, so the table must give the same answers however the names went
// in.
TEST_P(NamesOfManySystems, KeptApart) {
  Topology t;
  std::size_t adds = 0;
  // Mode 0 searches every add; mode 1 none; mode 2 every other one.
  const auto searched = [&adds] { return GetParam() == 0 || (GetParam() == 2 && adds++ % 2 == 0); };
  std::vector<SystemId> systems{t.root()};
  // Builds 300 systems in a tree: system i + 1 gets parent systems[i / 3], so systems 0 to 99 each
  // get three children named b, B and a; for example, the root gets systems 1, 2 and 3.
  for (std::size_t i = 0; i < 300; ++i) {
    const char* name = i % 3 == 0 ? "b" : i % 3 == 1 ? "B" : "a";
    systems.push_back(must(searched() ? t.add_subsystem(systems[i / 3], name)
                                      : t.add_new_subsystem(systems[i / 3], name)));
  }
  std::vector<SystemId> subs;
  std::vector<BlockId> blocks;
  std::vector<PortId> inputs, outputs;
  // Each of the 301 systems then gets a subsystem, a block, an input and an output, all named n;
  // the new subsystems are not in systems and get none.
  for (const SystemId s : systems) {
    subs.push_back(must(searched() ? t.add_subsystem(s, "n") : t.add_new_subsystem(s, "n")));
    blocks.push_back(must(searched() ? t.add_block(s, "n") : t.add_new_block(s, "n")));
    inputs.push_back(must(searched() ? t.add_input_to_system(s, "n", Dimension(), DType::Float)
                                     : t.add_new_system_port(s, "n", Dimension(), DType::Float, true)));
    outputs.push_back(must(searched() ? t.add_output_to_system(s, "n", Dimension(), DType::Bool)
                                      : t.add_new_system_port(s, "n", Dimension(), DType::Bool, false)));
  }
  // Taken before the refused adds below, to show that they change no count.
  const std::size_t counts[] = {t.systems().size(), t.blocks().size(), t.ports().size()};
  for (std::size_t i = 0; i < systems.size(); ++i) {
    SCOPED_TRACE(i);
    const SystemId s = systems[i];
    const std::string path = t.get_system_path(s);
    // The subsystem refusal quotes the existing child's path and identifier; the block refusal
    // quotes the system's.
    EXPECT_EQ(error_message(t.add_subsystem(s, "n")),
              "System '" + path + ".n' (ID: SystemId(" + std::to_string(subs[i].idx) + "v1)) already exists");
    EXPECT_EQ(error_message(t.add_block(s, "n")), "Block 'n' already exists in system '" + path +
                                                       "' (ID: SystemId(" + std::to_string(s.idx) + "v1))");
    EXPECT_FALSE(t.add_input_to_system(s, "n", Dimension(), DType::Float).ok());
    EXPECT_FALSE(t.add_output_to_system(s, "n", Dimension(), DType::Float).ok());
    // Each listing holds only its own system's n, though every system uses the same name for every
    // kind.
    EXPECT_EQ(t.system_blocks(s), (NameMap<BlockId>{{"n", blocks[i]}}));
    EXPECT_EQ(t.system_inputs(s), (NameMap<PortId>{{"n", inputs[i]}}));
    EXPECT_EQ(t.system_outputs(s), (NameMap<PortId>{{"n", outputs[i]}}));
    const NameMap<SystemId> children = t.subsystems(s);
    EXPECT_EQ(children.at("n"), subs[i]);
    // Only systems 0 to 99 have the b, B and a children, at 3i + 1 to 3i + 3; the listing comes in
    // byte order, so B sorts before a, b and n.
    if (i < 100) {
      EXPECT_EQ(children, (NameMap<SystemId>{{"B", systems[3 * i + 2]},
                                             {"a", systems[3 * i + 3]},
                                             {"b", systems[3 * i + 1]},
                                             {"n", subs[i]}}));
    }
  }
  // A leaf subsystem lists nothing, and an unknown system gives empty listings rather than an
  // error.
  EXPECT_EQ(t.system_blocks(subs[0]), NameMap<BlockId>{});
  EXPECT_EQ(t.subsystems(SystemId{9999, 1}), NameMap<SystemId>{});
  EXPECT_EQ(t.system_inputs(SystemId{9999, 1}), NameMap<PortId>{});
  const std::size_t after[] = {t.systems().size(), t.blocks().size(), t.ports().size()};
  EXPECT_TRUE(std::equal(std::begin(counts), std::end(counts), std::begin(after)));
}

INSTANTIATE_TEST_SUITE_P(Topology, NamesOfManySystems, testing::Values(0, 1, 2));

// One refused add per row: the error in full, and the topology unchanged
// (the next add still gets the identifier it would have had).
struct Refusal {
  const char* name;
  // Runs one add on the fixture's topology and returns its outcome.
  std::function<std::string(Topology&)> add;
  std::string debug;
  std::string message;
};

struct Fixture {
  Topology t;
  SystemId sub, deep;
  BlockId plant;
  Fixture() {
    sub = must(t.add_subsystem(t.root(), "sub"));      // SystemId(2v1)
    deep = must(t.add_subsystem(sub, "deep"));          // SystemId(3v1)
    plant = must(t.add_block(sub, "plant"));            // BlockId(1v1)
    must(t.add_port_to_block(plant, "x", PortKind::input(), Dimension(), DType::Float));  // PortId(1v1)
    must(t.add_input_to_system(sub, "u", Dimension(), DType::Float));                      // PortId(2v1)
    must(t.add_output_to_system(sub, "y", Dimension(), DType::Float));                     // PortId(3v1)
  }
};

// Joins the debug form and the message with " | " so that one comparison checks both texts of a
// refusal.
template <class T>
std::string outcome(const Result<T>& r) {
  return error_debug(r) + " | " + error_message(r);
}

class RefusedAdds : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedAdds, ErrorInFullAndNothingChanged) {
  const Refusal& row = GetParam();
  Fixture f;
  // After the refusal every count matches the fixture, plant still holds only x, and the next adds
  // get the next unused identifiers: system 4, block 2, port 4.
  EXPECT_EQ(row.add(f.t), row.debug + " | " + row.message);
  EXPECT_EQ(f.t.systems().size(), 3u);
  EXPECT_EQ(f.t.blocks().size(), 1u);
  EXPECT_EQ(f.t.ports().size(), 3u);
  const BlockData& plant = *f.t.block(f.plant);
  EXPECT_EQ(f.t.find_block_port(f.plant, "x"), (PortId{1, 1}));
  EXPECT_FALSE(plant.output_cycle);
  EXPECT_EQ(plant.inputs.size() + plant.outputs.size() + plant.states.size() + plant.discrete_states.size() +
                plant.params.size(),
            1u);
  EXPECT_EQ(f.t.system_inputs(f.sub).size(), 1u);
  EXPECT_EQ(f.t.system_outputs(f.sub).size(), 1u);
  EXPECT_EQ(f.t.subsystems(f.sub).size(), 1u);
  EXPECT_EQ(must(f.t.add_subsystem(f.t.root(), "fresh")), (SystemId{4, 1}));
  EXPECT_EQ(must(f.t.add_block(f.t.root(), "fresh")), (BlockId{2, 1}));
  EXPECT_EQ(must(f.t.add_input_to_system(f.t.root(), "fresh", Dimension(), DType::Float)), (PortId{4, 1}));
}

// Index 9 is past every identifier the fixture makes.
const SystemId kMissingSystem{9, 1};
const BlockId kMissingBlock{9, 1};

// A stale version of the root, SystemId{1, 3}, is not found, like an unknown index. A name-taken
// refusal names the existing entry: the subsystem by its path and identifier, the block by its
// name with its system.
INSTANTIATE_TEST_SUITE_P(
    Topology, RefusedAdds,
    testing::Values(
        Refusal{"subsystem_of_missing_parent",
                [](Topology& t) { return outcome(t.add_subsystem(kMissingSystem, "s")); },
                "SystemNotFound { system_id: SystemId(9v1) }", "System (ID: SystemId(9v1)) not found"},
        Refusal{"subsystem_of_stale_version",
                [](Topology& t) { return outcome(t.add_subsystem(SystemId{1, 3}, "s")); },
                "SystemNotFound { system_id: SystemId(1v3) }", "System (ID: SystemId(1v3)) not found"},
        // Names the existing child, by its path and identifier.
        Refusal{"subsystem_name_taken",
                [](Topology& t) { return outcome(t.add_subsystem(SystemId{2, 1}, "deep")); },
                "SystemAlreadyExists { system_name: \"Root.sub.deep\", system_id: SystemId(3v1) }",
                "System 'Root.sub.deep' (ID: SystemId(3v1)) already exists"},
        Refusal{"block_of_missing_system",
                [](Topology& t) { return outcome(t.add_block(kMissingSystem, "b")); },
                "SystemNotFound { system_id: SystemId(9v1) }", "System (ID: SystemId(9v1)) not found"},
        Refusal{"block_name_taken", [](Topology& t) { return outcome(t.add_block(SystemId{2, 1}, "plant")); },
                "BlockAlreadyExists { block_name: \"plant\", system_name: \"Root.sub\", system_id: SystemId(2v1) }",
                "Block 'plant' already exists in system 'Root.sub' (ID: SystemId(2v1))"},
        Refusal{"output_cycle_of_missing_block", [](Topology& t) { return outcome(t.mark_output_cycle(kMissingBlock)); },
                "BlockNotFound { block_id: BlockId(9v1) }", "Block (ID: BlockId(9v1)) not found"},
        Refusal{"port_of_missing_block",
                [](Topology& t) {
                  return outcome(t.add_port_to_block(kMissingBlock, "x", PortKind::input(), Dimension(),
                                                     DType::Float));
                },
                "BlockNotFound { block_id: BlockId(9v1) }", "Block (ID: BlockId(9v1)) not found"},
        Refusal{"output_named_like_an_input",
                [](Topology& t) {
                  // A block's port names form one space across every kind: an output, state,
                  // discrete state or param may not reuse the input's name x.
                  return outcome(t.add_port_to_block(BlockId{1, 1}, "x", PortKind::output(OutputSource::State),
                                                     Dimension(), DType::Float));
                },
                "PortAlreadyExists { port_name: \"x\", block_name: \"Root.sub.plant\", block_id: BlockId(1v1) }",
                "Port 'x' already exists on block 'Root.sub.plant' (ID: BlockId(1v1))"},
        Refusal{"state_named_like_an_input",
                [](Topology& t) {
                  return outcome(t.add_port_to_block(BlockId{1, 1}, "x", PortKind::state(Manifold::Euclidean),
                                                     Dimension(), DType::Float));
                },
                "PortAlreadyExists { port_name: \"x\", block_name: \"Root.sub.plant\", block_id: BlockId(1v1) }",
                "Port 'x' already exists on block 'Root.sub.plant' (ID: BlockId(1v1))"},
        Refusal{"discrete_state_named_like_an_input",
                [](Topology& t) {
                  return outcome(t.add_port_to_block(BlockId{1, 1}, "x", PortKind::discrete_state(), Dimension(),
                                                     DType::Float));
                },
                "PortAlreadyExists { port_name: \"x\", block_name: \"Root.sub.plant\", block_id: BlockId(1v1) }",
                "Port 'x' already exists on block 'Root.sub.plant' (ID: BlockId(1v1))"},
        Refusal{"param_named_like_an_input",
                [](Topology& t) {
                  return outcome(
                      t.add_port_to_block(BlockId{1, 1}, "x", PortKind::param(), Dimension(), DType::Float));
                },
                "PortAlreadyExists { port_name: \"x\", block_name: \"Root.sub.plant\", block_id: BlockId(1v1) }",
                "Port 'x' already exists on block 'Root.sub.plant' (ID: BlockId(1v1))"},
        Refusal{"block_port_of_system_kind",
                [](Topology& t) {
                  // A system-port kind on a block is refused as an internal error.
                  return outcome(t.add_port_to_block(BlockId{1, 1}, "z", PortKind::system_input(), Dimension(),
                                                     DType::Float));
                },
                "Internal { message: \"A block port cannot be of a system-port kind\" }",
                "Internal compiler error: A block port cannot be of a system-port kind"},
        Refusal{"input_of_missing_system",
                [](Topology& t) {
                  return outcome(t.add_input_to_system(kMissingSystem, "u", Dimension(), DType::Float));
                },
                "SystemNotFound { system_id: SystemId(9v1) }", "System (ID: SystemId(9v1)) not found"},
        Refusal{"input_name_taken",
                [](Topology& t) {
                  // The input name is taken regardless of element type; the refusal quotes a null
                  // port identifier.
                  return outcome(t.add_input_to_system(SystemId{2, 1}, "u", Dimension(), DType::Bool));
                },
                "InvalidPortExpose { port_id: PortId(null), port_name: \"u\", system_name: \"Root.sub\", "
                "system_id: SystemId(2v1), reason: \"An input port with the same name already exists in the "
                "system.\" }",
                "Port 'u' (ID: PortId(null)) cannot be exposed for system 'Root.sub' (ID: SystemId(2v1)): An input "
                "port with the same name already exists in the system."},
        Refusal{"output_of_missing_system",
                [](Topology& t) {
                  return outcome(t.add_output_to_system(kMissingSystem, "y", Dimension(), DType::Float));
                },
                "SystemNotFound { system_id: SystemId(9v1) }", "System (ID: SystemId(9v1)) not found"},
        Refusal{"output_name_taken",
                [](Topology& t) {
                  return outcome(t.add_output_to_system(SystemId{2, 1}, "y", Dimension(), DType::Float));
                },
                "InvalidPortExpose { port_id: PortId(null), port_name: \"y\", system_name: \"Root.sub\", "
                "system_id: SystemId(2v1), reason: \"An output port with the same name already exists in the "
                "system.\" }",
                "Port 'y' (ID: PortId(null)) cannot be exposed for system 'Root.sub' (ID: SystemId(2v1)): An "
                "output port with the same name already exists in the system."}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(Topology, PathQueriesOfForeignIdentifiers) {
  Fixture f;
  // get_system_path gives an empty string for an unknown index, a stale version or index 0,
  // whereas the block and port path queries below return an Internal error.
  EXPECT_EQ(f.t.get_system_path(SystemId{9, 1}), "");
  EXPECT_EQ(f.t.get_system_path(SystemId{2, 3}), "");
  EXPECT_EQ(f.t.get_system_path(SystemId{0, 1}), "");
  EXPECT_EQ(error_debug(f.t.get_block_path(BlockId{9, 1})), "Internal { message: \"Block not found\" }");
  EXPECT_EQ(error_debug(f.t.get_block_path(BlockId{1, 3})), "Internal { message: \"Block not found\" }");
  EXPECT_EQ(error_debug(f.t.get_port_path(PortId{9, 1})), "Internal { message: \"Port not found\" }");
  // The null port identifier is not found either.
  EXPECT_EQ(error_debug(f.t.get_port_path(PortId::null())), "Internal { message: \"Port not found\" }");
}

TEST(Topology, SortedBlockIdsFollowAdditionAcrossSystems) {
  Topology t;
  const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
  const BlockId z = must(t.add_block(t.root(), "z"));
  const BlockId a = must(t.add_block(sub, "a"));
  const BlockId m = must(t.add_block(t.root(), "m"));
  // Order follows addition only, not system or name: z, a, m.
  EXPECT_EQ(t.sorted_block_ids(), (std::vector<BlockId>{z, a, m}));
}

// Room asked ahead for a block's lists and for the links: a topology built
// with it holds what one built without holds, whatever the counts asked.
struct Room {
  const char* name;
  // Room per port kind, in the order input, output, state, discrete state, param, matching counts
  // in built_with_room.
  std::array<std::size_t, 5> block_ports;
  // Room for links; 18 in the exact row is the port count: u, 16 block ports and y.
  std::size_t connections;
};

class RoomAhead : public testing::TestWithParam<Room> {};

// A root with an input and an output, and a block of every port kind, some
// kinds past the first growth of a list; connected u -> a -> y, t -> b.
Topology built_with_room(const Room* room) {
  Topology t;
  const PortId u = must(t.add_input_to_system(t.root(), "u", Dimension::vector(2), DType::Float));
  const BlockId block = must(t.add_block(t.root(), "plant"));
  // Room is reserved right after the block is made, before any port, and only when a row is given.
  if (room) must(t.reserve_block_ports(block, room->block_ports));
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g"};
  const PortKind kinds[] = {PortKind::input(), PortKind::output(OutputSource::Input), PortKind::state(Manifold::SO3),
                            PortKind::discrete_state(), PortKind::param()};
  // Ports per kind: the discrete state count is 0, and the param count of 7 uses every name. Ports
  // are named by letter and kind index, a4 to g4 for params.
  const std::size_t counts[] = {2, 6, 1, 0, 7};
  std::vector<PortId> first;
  for (std::size_t k = 0; k < 5; ++k)
    for (std::size_t i = 0; i < counts[k]; ++i) {
      const std::string name = std::string(names[i]) + std::to_string(k);
      const PortId id = must(t.add_port_to_block(block, name, kinds[k], Dimension::vector(2), DType::Float));
      // first holds the first port of each kind that has one: a0, a1, a2 and a4.
      if (i == 0) first.push_back(id);
    }
  const PortId y = must(t.add_output_to_system(t.root(), "y", Dimension::vector(2), DType::Float));
  if (room) t.reserve_connections(room->connections);
  must(t.connect(u, first[0]));
  must(t.connect(first[1], y));
  // The port after a0 is b0, the second input, so u drives a0 and b0, and a1 drives y.
  must(t.connect(u, PortId{first[0].idx + 1, 1}));
  return t;
}

TEST_P(RoomAhead, HoldsWhatGrowthHolds) {
  const Topology grown = built_with_room(nullptr);
  const Topology reserved = built_with_room(&GetParam());
  ASSERT_EQ(reserved.ports().size(), grown.ports().size());
  const BlockData& a = *grown.block(BlockId{1, 1});
  // Both topologies are built the same way, so block 1 is plant in each.
  const BlockData& b = *reserved.block(BlockId{1, 1});
  EXPECT_EQ(b.inputs, a.inputs);
  EXPECT_EQ(b.outputs, a.outputs);
  EXPECT_EQ(b.states, a.states);
  EXPECT_EQ(b.discrete_states, a.discrete_states);
  EXPECT_EQ(b.params, a.params);
  EXPECT_EQ(b.params.size(), 7u);
  // The last param, g4, is found alike, though the short row reserved room for only 3 params.
  EXPECT_EQ(reserved.find_block_port(BlockId{1, 1}, "g4"), grown.find_block_port(BlockId{1, 1}, "g4"));
  EXPECT_TRUE(reserved.connections() == grown.connections());
  // Beyond equality, the tables are compared slot by slot, so the reserved table must end with the
  // same slot count and layout as the grown one.
  ASSERT_EQ(reserved.connections().slot_count(), grown.connections().slot_count());
  for (std::size_t i = 0; i < grown.connections().slot_count(); ++i) {
    const PortId* x = grown.connections().slot_value(i);
    const PortId* y = reserved.connections().slot_value(i);
    ASSERT_EQ(x == nullptr, y == nullptr) << i;
    if (x) {
      EXPECT_EQ(*x, *y) << i;
    }
  }
  // u to a0, u to b0, and a1 to y.
  EXPECT_EQ(reserved.connections().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Topology, RoomAhead,
                         testing::Values(Room{"exact", {2, 6, 1, 0, 7}, 18}, Room{"short", {1, 4, 0, 0, 3}, 5},
                                         Room{"none", {0, 0, 0, 0, 0}, 0}, Room{"more", {9, 9, 9, 9, 9}, 40}),
                         [](const testing::TestParamInfo<Room>& info) { return std::string(info.param.name); });

TEST(Topology, RoomForTheListsOfAMissingBlockIsRefused) {
  Topology t;
  // A new topology has no blocks, so reserving room for block 1 is refused.
  EXPECT_EQ(error_debug(t.reserve_block_ports(BlockId{1, 1}, {1, 1, 1, 1, 1})),
            "BlockNotFound { block_id: BlockId(1v1) }");
}

}  // namespace
}  // namespace kestavo

#include "compiler/context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "compiler/materialize.hpp"
#include "ir/signal_index.hpp"
#include "model/path.hpp"
#include "testing/hierarchical_model.hpp"
#include "testing/small_model.hpp"
#include "testing/system_ir_generator.hpp"
#include "testing/system_ir_support.hpp"
#include "topology/topology.hpp"

namespace kestavo {
namespace {

std::vector<std::string> texts(const CompileContext& ctx, const std::vector<PathId>& ids) {
  std::vector<std::string> out;
  for (const PathId id : ids) out.emplace_back(ctx.path(id));
  return out;
}

std::string last_component(std::string_view key) {
  const std::size_t dot = key.rfind('.');
  return std::string(dot == std::string_view::npos ? key : key.substr(dot + 1));
}

// The context's arrays against the topology the walker builds (index i is
// slot i + 1), the connection list and the collected signal index.
void expect_walker_orders(const SystemIr& root) {
  const CompileContext ctx = build_compile_context(root);
  Topology t;
  MaterializedMaps maps;
  ASSERT_TRUE(materialize_topology(root, t, maps).ok());
  ASSERT_EQ(ctx.systems.size(), t.systems().size());
  ASSERT_EQ(ctx.blocks.size(), t.blocks().size());
  ASSERT_EQ(ctx.ports.size(), t.ports().size());
  ASSERT_EQ(ctx.interfaces.size(), ctx.blocks.size());
  for (std::uint32_t s = 1; s < ctx.systems.size(); ++s) {
    const SystemData* data = t.system(SystemId{s + 1, 1});
    EXPECT_EQ(data->name, ctx.systems[s].key);
    EXPECT_EQ(data->parent, (SystemId{ctx.systems[s].parent + 1, 1}));
  }
  for (std::uint32_t b = 0; b < ctx.blocks.size(); ++b) {
    const CtxBlock& block = ctx.blocks[b];
    const BlockData* data = t.block(BlockId{b + 1, 1});
    EXPECT_EQ(data->name, last_component(block.key));
    EXPECT_EQ(data->parent, (SystemId{block.system + 1, 1}));
    EXPECT_EQ(data->output_cycle, block.output_cycle);
    EXPECT_EQ(maps.block_interfaces.at(std::string(block.key)), ctx.interfaces[b].owned());
  }
  for (std::uint32_t p = 0; p < ctx.ports.size(); ++p) {
    const CtxPort& port = ctx.ports[p];
    EXPECT_EQ(maps.signal_to_port.at(std::string(ctx.path(port.structural))), (PortId{p + 1, 1}));
    EXPECT_EQ(ctx.path(port.stored), port.fields->path);
    EXPECT_EQ(t.port(PortId{p + 1, 1})->name, port.key ? *port.key : port.fields->name);
  }
  std::vector<const ConnectionIr*> connections;
  for (const CtxConnection& c : ctx.connections) {
    connections.push_back(c.ir);
    EXPECT_EQ(c.src, ctx.paths.find(c.ir->src));
    EXPECT_EQ(c.dst, ctx.paths.find(c.ir->dst));
  }
  std::vector<const ConnectionIr*> expected;
  for (const ConnectionIr& c : root.all_connections()) expected.push_back(&c);
  EXPECT_EQ(connections, expected);

  IrSignalIndex index;
  collect_signals(root, index);
  for (const auto& [path, metadata] : index.signals) {
    const std::uint32_t winner = CompileContext::at(ctx.collected_port, ctx.paths.find(path));
    ASSERT_NE(winner, kNoIndex) << path;
    EXPECT_EQ(*ctx.ports[winner].fields, metadata.port) << path;
  }
  EXPECT_EQ(texts(ctx, ctx.collected_duplicates),
            std::vector<std::string>(index.duplicates.begin(), index.duplicates.end()));
  // Without a repeated path both orders agree.
  if (index.duplicates.empty()) {
    EXPECT_EQ(ctx.declared_port, ctx.collected_port);
    EXPECT_TRUE(ctx.declared_duplicates.empty());
  }
}

TEST(CompileContext, OrdersOfTheWalkers) {
  SystemIr with_query = test::small_model();
  test::add_small_model_query(with_query);
  const std::vector<SystemIr> roots = {test::hierarchical_model(), test::small_model(), with_query,
                                       test::generate_system_ir({.blocks = 120, .subsystems = 3}),
                                       test::generate_tree_system_ir(200, 3)};
  for (std::size_t i = 0; i < roots.size(); ++i) {
    SCOPED_TRACE(i);
    expect_walker_orders(roots[i]);
  }
  EXPECT_FALSE(build_compile_context(roots[1]).has_jacobian_queries);
  EXPECT_TRUE(build_compile_context(roots[2]).has_jacobian_queries);
}

// A description outgrowing the guess the walk sizes its arrays from:
// blocks with more ports than guessed, so that the ports' array and the
// arena's table grow during the walk, long keys deep down, several blocks
// and subsystems per system, a system without blocks between systems with
// them, a block without ports.
SystemIr outgrowing_model() {
  const std::string long_name = "a_port_name_longer_than_any_guess_";
  const auto make = [&](const std::string& path, std::size_t depth, const auto& self) -> SystemIr {
    SystemIr system;
    system.system_inputs.push_back(test::model_system_port(path + "::u", Dimension::scalar(),
                                                           SignalKind::SystemInput, static_cast<int>(depth)));
    system.system_outputs.push_back(test::model_system_port(path + "::y", Dimension::vector(2),
                                                            SignalKind::SystemOutput, static_cast<int>(depth)));
    const std::size_t blocks = depth % 3 == 1 ? 0 : 3;
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::string key = path + ".block_with_a_long_local_name_" + std::to_string(b);
      BlockIr block;
      const std::size_t ports = b == 2 && depth == 0 ? 0 : 3;
      for (std::size_t i = 0; i < ports; ++i) {
        const std::string n = std::to_string(i);
        test::add_decl(block.inputs, test::model_decl(key, (long_name + "in" + n).c_str(), SignalKind::Input,
                                                      Dimension::scalar()));
        test::add_decl(block.outputs, test::model_decl(key, (long_name + "out" + n).c_str(), SignalKind::Output,
                                                       Dimension::vector(3)));
        test::add_decl(block.states, test::model_decl(key, (long_name + "x" + n).c_str(), SignalKind::State,
                                                      Dimension::vector(2)));
        test::add_decl(block.params, test::model_decl(key, (long_name + "k" + n).c_str(), SignalKind::Param,
                                                      Dimension::scalar()));
      }
      if (ports != 0) system.connections.push_back({path + "::u", key + "::" + long_name + "in0"});
      system.blocks.emplace(key, std::move(block));
    }
    if (depth < 4) {
      for (std::size_t c = 0; c < 2; ++c) {
        const std::string local = "subsystem_with_a_long_key_" + std::to_string(c);
        system.subsystems.emplace(local, self(path + "." + local, depth + 1, self));
        system.connections.push_back({path + "::u", path + "." + local + "::u"});
      }
    }
    return system;
  };
  return make("Root", 0, make);
}

TEST(CompileContext, OrdersOfTheWalkersPastTheirGuesses) { expect_walker_orders(outgrowing_model()); }

// A connection may name a port of a system walked after its own, or a text
// no port has: the first is found all the same, the second is no path.
TEST(CompileContext, ConnectionEndsWalkedLaterOrNowhere) {
  SystemIr root;
  SystemIr first;
  first.system_outputs.push_back(test::system_port("Root.s1::y"));
  first.connections = {{"Root.s1::y", "Root.s2::u"}, {"Root.nowhere::a", "Root.s1::y"}};
  SystemIr second;
  second.system_inputs.push_back(test::system_port("Root.s2::u"));
  second.connections = {{"Root.s1::y", "Root.s2::u"}};
  root.subsystems.emplace("s1", std::move(first));
  root.subsystems.emplace("s2", std::move(second));
  root.connections = {{"Root.s2::u", "Root.s3::v"}};

  const CompileContext ctx = build_compile_context(root);
  const std::vector<std::pair<std::string, std::string>> expected = {{"Root.s2::u", "<none>"},
                                                                     {"Root.s1::y", "Root.s2::u"},
                                                                     {"<none>", "Root.s1::y"},
                                                                     {"Root.s1::y", "Root.s2::u"}};
  std::vector<std::pair<std::string, std::string>> ends;
  const auto text = [&ctx](PathId id) { return id == kNoIndex ? std::string("<none>") : std::string(ctx.path(id)); };
  for (const CtxConnection& c : ctx.connections) ends.emplace_back(text(c.src), text(c.dst));
  EXPECT_EQ(ends, expected);
}

// Stored paths that differ from block key "::" port key, read back from
// JSON: both notions kept apart.
TEST(CompileContext, StoredAndStructuralPathsOfAReadDescription) {
  SystemIr written;
  BlockIr b;
  test::add_decl(b.inputs, test::model_decl("Elsewhere", "u", SignalKind::Input, {}));
  PortDecl renamed = test::model_decl("Root.b", "y", SignalKind::Output, {});
  renamed.port.path = "Other::out";
  b.outputs.emplace("y", std::move(renamed));
  written.blocks.emplace("Root.b", std::move(b));
  written.system_inputs.push_back(test::system_port("Root::u"));
  written.connections.push_back({"Root::u", "Root.b::u"});
  const Result<std::string> json = written.write_json();
  ASSERT_TRUE(json.ok());
  auto read = SystemIr::read_json(*json);
  ASSERT_TRUE(read.ok());
  SystemIr root = std::move(read).value();
  expect_walker_orders(root);

  root.connections.push_back({"Root::u", "Nowhere::x"});
  const CompileContext ctx = build_compile_context(root);
  std::vector<std::pair<std::string, std::string>> paths;
  for (const CtxPort& port : ctx.ports) paths.emplace_back(ctx.path(port.stored), ctx.path(port.structural));
  EXPECT_EQ(paths, (std::vector<std::pair<std::string, std::string>>{
                       {"Root::u", "Root::u"}, {"Elsewhere::u", "Root.b::u"}, {"Other::out", "Root.b::y"}}));
  EXPECT_EQ(ctx.paths.find_port("Root.b", "u"), ctx.ports[1].structural);
  EXPECT_EQ(ctx.paths.find_port("Root.b", "x"), kNoIndex);
  // A connection end known to the description as neither kind of path.
  EXPECT_EQ(ctx.connections[1].dst, kNoIndex);
  EXPECT_EQ(CompileContext::at(ctx.declared_port, ctx.paths.find("Root.b::u")), kNoIndex);
  EXPECT_EQ(CompileContext::at(ctx.structural_port, ctx.paths.find("Root.b::u")), 1u);
}

// A path offered by a root block and by a subsystem's output, and a block
// key repeated deeper: validation indexes system ports first and keeps the
// deeper block only; the signal index takes each system's ports and blocks
// in turn.
TEST(CompileContext, WinnersOfRepeatedPaths) {
  auto shared_block = [] {
    BlockIr b;
    test::add_decl(b.inputs, test::model_decl("Root.a", "u", SignalKind::Input, {}));
    PortDecl y = test::model_decl("Root.a", "y", SignalKind::Output, {});
    y.port.path = "Shared::y";
    b.outputs.emplace("y", std::move(y));
    return b;
  };
  SystemIr sub;
  sub.blocks.emplace("Root.a", shared_block());
  sub.system_outputs.push_back(test::system_port("Shared::y"));
  SystemIr root;
  root.blocks.emplace("Root.a", shared_block());
  root.subsystems.emplace("s", std::move(sub));

  const CompileContext ctx = build_compile_context(root);
  // Ports: the root block's u and y (0, 1), the deeper block's (2, 3), the
  // subsystem's output (4).
  ASSERT_EQ(ctx.ports.size(), 5u);
  EXPECT_EQ(ctx.blocks_by_key, (std::vector<std::uint32_t>{1}));
  const PathId u = ctx.paths.find("Root.a::u");
  const PathId y = ctx.paths.find("Shared::y");
  EXPECT_EQ(ctx.collected_port[u], 0u);
  EXPECT_EQ(ctx.collected_port[y], 1u);
  EXPECT_EQ(ctx.declared_port[u], 2u);
  EXPECT_EQ(ctx.declared_port[y], 4u);
  EXPECT_EQ(ctx.structural_port[u], 0u);
  EXPECT_EQ(texts(ctx, ctx.collected_duplicates), (std::vector<std::string>{"Root.a::u", "Shared::y"}));
  EXPECT_EQ(texts(ctx, ctx.declared_duplicates), (std::vector<std::string>{"Shared::y"}));

  IrSignalIndex index;
  collect_signals(root, index);
  EXPECT_EQ(std::vector<std::string>(index.duplicates.begin(), index.duplicates.end()),
            texts(ctx, ctx.collected_duplicates));
}

// Blocks by key (indices in walk order: the root's blocks, then each
// subsystem's), of equal keys the one met last, whether the walk meets the
// keys in ascending order or not.
TEST(CompileContext, BlocksByKeyAreTheKeysSorted) {
  struct Case {
    const char* title;
    std::vector<const char*> root_blocks;
    std::vector<std::pair<const char*, std::vector<const char*>>> subsystems;  // local name, block keys
    std::vector<std::uint32_t> by_key;
  };
  const std::vector<Case> cases = {
      {"no block", {}, {}, {}},
      {"one block", {"Root.a"}, {}, {0}},
      {"ascending through the subsystems",
       {"Root.a", "Root.b"},
       {{"s", {"Root.s.a", "Root.s.b"}}, {"t", {"Root.t.a"}}},
       {0, 1, 2, 3, 4}},
      {"a deeper key sorting first", {"Root.z"}, {{"s", {"Root.a", "Root.s.b"}}}, {1, 2, 0}},
      {"a key met again next", {"Root.b"}, {{"s", {"Root.b", "Root.c"}}}, {1, 2}},
      {"a key met again later", {"Root.a", "Root.b"}, {{"s", {"Root.c"}}, {"t", {"Root.a"}}}, {3, 1, 2}},
      {"a later system's key sorting in between",
       {"Root.a"},
       {{"s", {"Root.s.a"}}, {"t", {"Root.t.a", "Root.b"}}},
       {0, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SystemIr root;
    for (const char* key : c.root_blocks) root.blocks.emplace(key, BlockIr{});
    for (const auto& [name, keys] : c.subsystems) {
      SystemIr sub;
      for (const char* key : keys) sub.blocks.emplace(key, BlockIr{});
      root.subsystems.emplace(name, std::move(sub));
    }
    EXPECT_EQ(build_compile_context(root).blocks_by_key, c.by_key);
  }
}

// The context's shortcuts (blocks known to come in key order, connection
// ends found while their system closes; ConnectionEndsWalkedLaterOrNowhere
// has ends found later)
// against the general walks they stand for, over descriptions on either
// side of each: the same arrays as the walkers and the signal index give,
// and the blocks by key as a stable sort of the walk keeping the last of
// equal keys.
TEST(CompileContext, ShortcutsAgreeWithTheGeneralWalks) {
  const auto with_blocks = [](std::vector<const char*> root_keys,
                              std::vector<std::pair<const char*, std::vector<const char*>>> subsystems) {
    SystemIr root;
    const auto add = [](SystemIr& system, const char* key) {
      BlockIr block;
      test::add_decl(block.inputs, test::model_decl(key, "u", SignalKind::Input, {}));
      test::add_decl(block.outputs, test::model_decl(key, "y", SignalKind::Output, {}));
      system.blocks.emplace(key, std::move(block));
    };
    for (const char* key : root_keys) add(root, key);
    for (const auto& [name, keys] : subsystems) {
      SystemIr sub;
      for (const char* key : keys) add(sub, key);
      root.subsystems.emplace(name, std::move(sub));
    }
    return root;
  };
  std::vector<std::pair<const char*, SystemIr>> cases = {
      {"keys ascending", with_blocks({"Root.a", "Root.b"}, {{"s", {"Root.s.a"}}})},
      {"keys descending", with_blocks({"Root.b"}, {{"s", {"Root.a"}}})},
      {"a key repeated deeper", with_blocks({"Root.a", "Root.b"}, {{"s", {"Root.a"}}})},
      {"a key repeated in two subsystems", with_blocks({}, {{"s", {"Root.x"}}, {"t", {"Root.x", "Root.w"}}})},
  };
  {
    SystemIr many = with_blocks({}, {});
    BlockIr wide;
    for (int i = 0; i < 40; ++i) {
      const std::string name = "p" + std::to_string(i);
      test::add_decl(wide.inputs, test::model_decl("Root.wide", name.c_str(), SignalKind::Input, {}));
    }
    test::add_decl(wide.outputs, test::model_decl("Root.wide", "y", SignalKind::Output, {}));
    many.blocks.emplace("Root.wide", std::move(wide));
    many.connections = {{"Root.wide::y", "Root.wide::p0"}};
    cases.emplace_back("a block of many ports", std::move(many));
  }
  for (const auto& [title, root] : cases) {
    SCOPED_TRACE(title);
    // A key given twice gives its ports' paths twice, which the walkers
    // refuse: the blocks by key alone then.
    if (std::string_view(title).find("repeated") == std::string_view::npos) expect_walker_orders(root);
    const CompileContext ctx = build_compile_context(root);
    std::vector<std::uint32_t> order(ctx.blocks.size());
    for (std::uint32_t b = 0; b < order.size(); ++b) order[b] = b;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return ctx.blocks[a].key < ctx.blocks[b].key; });
    std::vector<std::uint32_t> by_key;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i + 1 < order.size() && ctx.blocks[order[i + 1]].key == ctx.blocks[order[i]].key) continue;
      by_key.push_back(order[i]);
    }
    EXPECT_EQ(ctx.blocks_by_key, by_key);
  }
}

TEST(CompileContext, ArenaHoldsEachTextOnce) {
  PathArena arena;
  std::vector<PathId> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(arena.intern_port("B" + std::to_string(i), "x"));
  EXPECT_EQ(arena.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    const std::string text = "B" + std::to_string(i) + "::x";
    EXPECT_EQ(arena.intern(text), ids[i]);
    EXPECT_EQ(arena.find(text), ids[i]);
    EXPECT_EQ(arena.view(ids[i]), text);
  }
  EXPECT_EQ(arena.size(), 300u);
  EXPECT_EQ(arena.find("B1::"), kNoIndex);
  EXPECT_EQ(arena.find_port("B1:", ":x"), kNoIndex);
  EXPECT_EQ(arena.find(""), kNoIndex);
  EXPECT_EQ(arena.view(arena.intern("")), "");
}

// A port path finds the same entry however it is split between block and
// key, across the hash's eight-byte steps, and after the table is resized.
TEST(CompileContext, ArenaFindsAPathHoweverItIsSplit) {
  const std::string letters = "Root.sub.block_with_a_long_name";
  for (const bool reserved : {false, true}) {
    SCOPED_TRACE(reserved);
    PathArena arena;
    if (reserved) arena.reserve(1000, 20000);
    std::vector<std::pair<std::string, PathId>> interned;
    for (std::size_t head = 0; head <= 18; ++head) {
      for (std::size_t tail = 0; tail <= 18; ++tail) {
        const std::string block = letters.substr(0, head);
        const std::string key = letters.substr(letters.size() - tail);
        const std::string joined = block + "::" + key;
        const PathId id = head % 2 == 0 ? arena.intern_port(block, key) : arena.intern(joined);
        EXPECT_EQ(arena.view(id), joined);
        interned.emplace_back(joined, id);
      }
    }
    for (const auto& [text, id] : interned) {
      const std::size_t sep = text.find("::");
      EXPECT_EQ(arena.find(text), id) << text;
      EXPECT_EQ(arena.find_port(text.substr(0, sep), text.substr(sep + 2)), id) << text;
      EXPECT_EQ(arena.intern(text), id) << text;
    }
    EXPECT_EQ(arena.size(), interned.size());
    // The same bytes split at another "::" are another split, not another text.
    EXPECT_EQ(arena.find_port("a::b", "c"), arena.find_port("a", "b::c"));
    EXPECT_EQ(arena.find("Root.sub::x"), kNoIndex);
    EXPECT_EQ(arena.find_port("Root.sub", "x"), kNoIndex);
  }
}

// Texts interned across the bound of what was reserved (none, a few, the
// table's exact room, the texts' bytes too few, the table alone), in many
// more slots than their own, so that probes run over slots of other texts:
// every text keeps its id, finds it and reads back.
TEST(CompileContext, ArenaGrowsPastWhatItReserved) {
  struct Case {
    const char* title;
    std::size_t paths;  // reserved
    std::size_t bytes;  // reserved; with `slots_only`, not
    bool slots_only;
    std::size_t interned;
  };
  const std::vector<Case> cases = {
      {"nothing reserved", 0, 0, false, 200},
      {"a few", 5, 40, false, 300},
      // A table of 64 slots holds 32 texts: the 33rd grows it.
      {"the table's room exactly", 32, 32 * 16, false, 32},
      {"one past the table's room", 32, 32 * 16, false, 33},
      {"bytes too few", 1000, 10, false, 700},
      {"the table alone", 100, 0, true, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    PathArena arena;
    if (c.slots_only) {
      arena.reserve_slots(c.paths);
    } else {
      arena.reserve(c.paths, c.bytes);
    }
    std::vector<std::string> interned;
    std::vector<PathId> ids;
    for (std::size_t i = 0; i < c.interned; ++i) {
      const std::string block = "Root.s" + std::to_string(i % 7) + ".b" + std::to_string(i);
      const std::string key = i % 3 == 0 ? "y" : "a_longer_key_" + std::to_string(i % 5);
      interned.push_back(block + "::" + key);
      ids.push_back(i % 2 == 0 ? arena.intern_port(block, key) : arena.intern(interned.back()));
      // Asked again at once: the same id, nothing added.
      EXPECT_EQ(arena.intern(interned.back()), ids.back());
    }
    ASSERT_EQ(arena.size(), c.interned);
    for (std::size_t i = 0; i < c.interned; ++i) {
      EXPECT_EQ(ids[i], i);
      EXPECT_EQ(arena.view(ids[i]), interned[i]);
      EXPECT_EQ(arena.find(interned[i]), ids[i]) << interned[i];
      const std::size_t sep = interned[i].find("::");
      EXPECT_EQ(arena.find_port(interned[i].substr(0, sep), interned[i].substr(sep + 2)), ids[i]) << interned[i];
      // A text one byte off, in the same runs of slots, is no path.
      EXPECT_EQ(arena.find(interned[i] + "_"), kNoIndex);
    }
  }
}

// So many texts that some share the full hash a slot keeps: a probe that
// meets an equal hash still tells the texts apart by their bytes.
TEST(CompileContext, ArenaTellsTextsOfEqualHashesApart) {
  constexpr std::size_t kTexts = 300000;
  PathArena arena;
  const auto text = [](std::size_t i) { return "B" + std::to_string(i * 2654435761u % 1000003u) + "::p"; };
  for (std::size_t i = 0; i < kTexts; ++i) ASSERT_EQ(arena.intern(text(i)), i);
  for (std::size_t i = 0; i < kTexts; ++i) ASSERT_EQ(arena.find(text(i)), i);
  EXPECT_EQ(arena.size(), kTexts);
}

// The ports in path order, made from the blocks' and system ports' order,
// against a plain sort of every port's path, on keys where a block's
// prefix "key::" sorts apart from its key: a digit or '.' or '-' after a
// shorter key, a key holding "::", a system port path that begins with a
// block's prefix, a block without ports.
TEST(CompileContext, PortsInPathOrderAreThePathsSorted) {
  const auto block = [](const std::string& key, std::vector<std::pair<const char*, SignalKind>> ports) {
    BlockIr b;
    for (const auto& [name, kind] : ports) {
      PortDecl d = test::model_decl(key, name, kind, {});
      PortDeclMap& map = kind == SignalKind::Input    ? b.inputs
                         : kind == SignalKind::Output ? b.outputs
                         : kind == SignalKind::State  ? b.states
                         : kind == SignalKind::DState ? b.discrete_states
                                                      : b.params;
      map.emplace(name, std::move(d));
    }
    return b;
  };
  using enum SignalKind;
  const auto model = [&](std::vector<std::string> keys, std::vector<std::string> system_ports) {
    SystemIr root;
    for (const std::string& key : keys) {
      root.blocks.emplace(key, block(key, {{"u", Input}, {"b", Output}, {"zz", State}, {"a", Param}, {"c", DState}}));
    }
    for (const std::string& path : system_ports) root.system_inputs.push_back(test::system_port(path));
    return root;
  };
  std::vector<SystemIr> roots;
  roots.push_back(model({"Root.b1", "Root.b10", "Root.b2", "Root.b100"}, {"Root::u", "Root.b1:"}));
  roots.push_back(model({"A", "A.x", "A-x", "A/x", "A::z", "A:"}, {"A::", "A::a0", "A::zzz"}));
  roots.push_back(model({"Root.k"}, {"Root.k::b", "Root.k::bb", "Root.k::"}));
  {
    SystemIr root = model({"Root.p", "Root.p.q"}, {"Root::u"});
    root.blocks.emplace("Root.empty", BlockIr{});
    SystemIr sub = model({"Root.s.b", "Root.s.b0"}, {"Root.s::u", "Root.s.b::w"});
    sub.system_outputs.push_back(test::system_port("Root.s::a"));
    root.subsystems.emplace("s", std::move(sub));
    roots.push_back(std::move(root));
  }
  roots.push_back(test::hierarchical_model());
  roots.push_back(test::generate_system_ir({.blocks = 120, .subsystems = 3}));
  roots.push_back(test::generate_tree_system_ir(300, 4));
  for (std::size_t i = 0; i < roots.size(); ++i) {
    SCOPED_TRACE(i);
    const CompileContext ctx = build_compile_context(roots[i]);
    std::vector<std::string> expected;
    for (const CtxPort& port : ctx.ports) expected.emplace_back(ctx.path(port.structural));
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got;
    for (const std::uint32_t p : ports_in_path_order(ctx)) got.emplace_back(ctx.path(ctx.ports[p].structural));
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace kestavo

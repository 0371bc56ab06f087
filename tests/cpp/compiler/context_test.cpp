#include "compiler/context.hpp"

#include <gtest/gtest.h>

#include <string>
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
    EXPECT_EQ(maps.block_interfaces.at(std::string(block.key)), ctx.interfaces[b]);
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

}  // namespace
}  // namespace kestavo

#include "authoring/signal_tracker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "authoring/declarations.hpp"
#include "authoring/ir_builder.hpp"
#include "authoring/expr_signal.hpp"
#include "testing/small_stack.hpp"

namespace kestavo {
namespace {

IrSignalIndex fresh_index(const SystemIr& ir) {
  IrSignalIndex index;
  collect_signals(ir, index);
  return index;
}

PortArgs port(std::string name, Dimension dim) {
  return {.port = {.name = std::move(name), .dim = dim}};
}

// A random run of declarations over a few colliding names; the index is
// first read at step `first_read`, and from then on, after every step, the
// kept index equals a fresh one of the current description.
void random_run(int first_read) {
  const std::vector<std::string> names = {"x", "y", "value", "s", "a::b", "a_name_longer_than_inline_text"};
  const std::vector<Dimension> dims = {Dimension::scalar(), Dimension::vector(2), Dimension::matrix(3, 3)};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    IrBuilder b;
    ASSERT_TRUE(b.begin_system("top").ok());
    int blocks = 0;
    for (int step = 0; step < 60; ++step) {
      const std::string name = names[pick(names.size())];
      const Dimension dim = dims[pick(dims.size())];
      const ScopeKind kind = b.scope_stack().back().kind;
      switch (pick(8)) {
        case 0:
          if (kind != ScopeKind::Block) (void)b.begin_block("b" + std::to_string(blocks++), "T");
          break;
        case 1:
          if (kind == ScopeKind::Block) (void)b.end_block();
          break;
        case 2:
          if (kind != ScopeKind::Block && b.scope_stack().size() < 4) (void)b.begin_subsystem(name == "a::b" ? "t" : name);
          break;
        case 3:
          if (kind == ScopeKind::Subsystem) (void)b.end_subsystem();
          break;
        case 4: {
          const PortRole role = static_cast<PortRole>(pick(5));
          PortArgs args = port(name, dim);
          if (role == PortRole::Output) args.output_expr = ExprNode(ExprNode::Literal{});
          (void)declare_port(b, kind == ScopeKind::Block ? role : PortRole::Input, std::move(args));
          break;
        }
        case 5:
          if (kind != ScopeKind::Block) {
            SignalRecord ref{.port = {.name = "p", .path = "Root::" + name, .dim = dim},
                             .kind = SignalKind::SystemInput};
            (void)declare_system_output(b, port(name, dim), ref.to_expr_node());
          }
          break;
        case 6:
          if (kind != ScopeKind::Block && step >= first_read) {
            // A Jacobian block "s" has the port s::value, which a subsystem
            // s's input "value" shares.
            const SignalMetadata* any = nullptr;
            const IrSignalIndex seen = b.signal_index().snapshot();
            for (const auto& [path, meta] : seen.signals) {
              if (meta.port.dtype == DType::Float) any = &meta;
            }
            if (any) {
              SignalRecord sig{.port = {.name = any->port.name,
                                        .path = any->port.path,
                                        .dim = any->port.dim,
                                        .dtype = any->port.dtype},
                               .kind = any->kind,
                               .manifold = any->manifold};
              (void)declare_jacobian(b, sig, sig, name == "a::b" ? std::optional<std::string>() : name);
            }
          }
          break;
        case 7: {
          // A synthetic block that replaces a user block of the same key.
          BlockIr block;
          block.name = "b0";
          block.outputs.emplace("x", PortDecl{.port = {.name = "x", .path = "Root.b0::x", .dim = dim},
                                              .kind = SignalKind::Output,
                                              .manifold = Manifold::Euclidean});
          if (kind != ScopeKind::Block && b.scope_stack().size() == 1) b.insert_block("Root.b0", std::move(block));
          break;
        }
      }
      if (step < first_read) continue;
      ASSERT_EQ(b.signal_index().snapshot(), fresh_index(b.ir())) << "seed " << seed << " step " << step;
    }
  }
}

TEST(SignalTracker, FollowsEveryWriteAsAFreshCollectDoes) { random_run(0); }

// Built on its first read, wherever the scopes then stand (often inside
// open subsystems), the index answers as a fresh collect and follows the
// writes after it.
TEST(SignalTracker, AFirstReadLateBuildsTheIndexOfEveryOpenScope) {
  for (int first_read : {7, 23, 41}) {
    SCOPED_TRACE(first_read);
    random_run(first_read);
  }
}

TEST(SignalTracker, DuplicatesFollowTheOrderOfACollectNotOfTheWrites) {
  IrBuilder b;
  ASSERT_TRUE(b.begin_system("top").ok());
  ASSERT_TRUE(b.begin_block("p", "T").ok());
  // A state written first, an input of the same name after: the input is
  // visited first.
  ASSERT_TRUE(declare_port(b, PortRole::State, port("x", Dimension::vector(4))).ok());
  ASSERT_TRUE(declare_port(b, PortRole::Input, port("x", Dimension::vector(2))).ok());
  const SignalTracker& index = b.signal_index();
  EXPECT_EQ(index.find("Root.p::x")->port.dim, Dimension::vector(2));
  EXPECT_EQ(index.find("Root.p::x")->kind, SignalKind::Input);
  EXPECT_TRUE(index.is_duplicate("Root.p::x"));
  // Redeclaring the input replaces it; the duplicate stays.
  ASSERT_TRUE(declare_port(b, PortRole::Input, port("x", Dimension::vector(3))).ok());
  EXPECT_EQ(b.signal_index().find("Root.p::x")->port.dim, Dimension::vector(3));
  EXPECT_EQ(b.signal_index().snapshot(), fresh_index(b.ir()));
}

// Ports of one open block in every order, past the number a block's map
// holds flat: the entries move as the map grows, and the index follows
// them (short paths live inside the moved entries, long ones do not).
TEST(SignalTracker, FollowsPortsAsTheirBlockMapGrows) {
  const int n = 40;
  for (const char* how : {"ascending", "descending", "shuffled"}) {
    SCOPED_TRACE(how);
    std::vector<int> order;
    for (int i = 0; i < n; ++i) order.push_back(how == std::string("descending") ? n - 1 - i : i);
    if (how == std::string("shuffled")) std::shuffle(order.begin(), order.end(), std::mt19937(7));
    IrBuilder b;
    ASSERT_TRUE(b.begin_system("top").ok());
    ASSERT_TRUE(b.begin_block("p", "T").ok());
    (void)b.signal_index();
    std::vector<std::string> declared;
    for (const int i : order) {
      const std::string number = std::string(i < 10 ? "0" : "") + std::to_string(i);
      const std::string name = i % 3 == 0 ? "long_port_name_past_inline_text_" + number : "u" + number;
      ASSERT_TRUE(declare_port(b, i % 2 == 0 ? PortRole::Input : PortRole::Param,
                               port(name, Dimension::vector(i + 1)))
                      .ok());
      declared.push_back("Root.p::" + name);
      const SignalTracker& index = b.signal_index();
      for (const std::string& path : declared) {
        ASSERT_TRUE(index.find(path).has_value()) << path;
        EXPECT_EQ(index.find(path)->port.path, path);
      }
    }
    EXPECT_EQ(b.signal_index().snapshot(), fresh_index(b.ir()));
  }
}

TEST(SignalTracker, DirectWritesAreFollowedByARebuild) {
  IrBuilder b;
  ASSERT_TRUE(b.begin_system("top").ok());
  b.ir_mut().system_inputs.push_back(PortIr{.port = {.name = "u", .path = "Root::u", .dim = Dimension::vector(2)},
                                            .signal_kind = SignalKind::SystemInput,
                                            .manifold = Manifold::Euclidean});
  EXPECT_NE(b.signal_index().find("Root::u"), std::nullopt);
  EXPECT_EQ(b.signal_index().snapshot(), fresh_index(b.ir()));
}

TEST(SignalTracker, DeepNestingMergesEveryLevel) {
  IrBuilder b;
  ASSERT_TRUE(b.begin_system("top").ok());
  constexpr int kDepth = 3000;
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_TRUE(b.begin_subsystem("s").ok());
    if (i % 2 == 0) {
      ASSERT_TRUE(declare_port(b, PortRole::Input, port("u", Dimension::scalar())).ok());
    }
  }
  for (int i = 0; i < kDepth; ++i) ASSERT_TRUE(b.end_subsystem().ok());
  ASSERT_EQ(b.signal_index().snapshot().signals.size(), static_cast<std::size_t>(kDepth / 2));
  EXPECT_EQ(b.signal_index().snapshot(), fresh_index(b.ir()));
}

// Inside a subsystem only its own records count; the parent's come back
// when it closes, and a later system input that reallocates the list keeps
// the earlier ones readable.
TEST(SignalTracker, EachScopeSeesItsOwnRecordsAndClosingKeepsThem) {
  IrBuilder b;
  ASSERT_TRUE(b.begin_system("top").ok());
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    ASSERT_TRUE(declare_port(b, PortRole::Input, port(name, Dimension::vector(2))).ok());
  }
  ASSERT_TRUE(b.begin_subsystem("s").ok());
  ASSERT_TRUE(declare_port(b, PortRole::Input, port("u", Dimension::vector(3))).ok());
  EXPECT_EQ(b.signal_index().find("Root::a"), std::nullopt);
  EXPECT_EQ(b.signal_index().find("Root.s::u")->port.dim, Dimension::vector(3));
  EXPECT_EQ(b.signal_index().snapshot(), fresh_index(b.ir()));
  ASSERT_TRUE(b.end_subsystem().ok());
  EXPECT_EQ(b.signal_index().find("Root::e")->port.dim, Dimension::vector(2));
  EXPECT_EQ(b.signal_index().find("Root.s::u")->kind, SignalKind::SystemInput);
  EXPECT_EQ(b.signal_index().snapshot(), fresh_index(b.ir()));
}

// A subsystem's table replaced by a direct write is rebuilt alone; the
// parent's records stay as they were.
TEST(SignalTracker, ARebuildInsideASubsystemKeepsTheParent) {
  IrBuilder b;
  ASSERT_TRUE(b.begin_system("top").ok());
  ASSERT_TRUE(declare_port(b, PortRole::Input, port("u", Dimension::scalar())).ok());
  ASSERT_TRUE(b.begin_subsystem("s").ok());
  ASSERT_TRUE(b.begin_subsystem("t").ok());
  ASSERT_TRUE(declare_port(b, PortRole::Input, port("v", Dimension::scalar())).ok());
  ASSERT_TRUE(b.end_subsystem().ok());
  b.ir_mut().subsystems.clear();
  EXPECT_EQ(b.signal_index().snapshot(), fresh_index(b.ir()));
  ASSERT_TRUE(declare_port(b, PortRole::Input, port("w", Dimension::scalar())).ok());
  ASSERT_TRUE(b.end_subsystem().ok());
  EXPECT_EQ(b.signal_index().snapshot(), fresh_index(b.ir()));
  EXPECT_EQ(b.signal_index().find("Root.s.t::v"), std::nullopt);
  EXPECT_NE(b.signal_index().find("Root.s::w"), std::nullopt);
}

// Read first three subsystems down: the outer descriptions' records are
// held under their own scopes and come back as each subsystem closes.
TEST(SignalTracker, AFirstReadInsideNestedSubsystemsKeepsEachLevelApart) {
  IrBuilder b;
  ASSERT_TRUE(b.begin_system("top").ok());
  ASSERT_TRUE(declare_port(b, PortRole::Input, port("u", Dimension::vector(2))).ok());
  ASSERT_TRUE(b.begin_subsystem("s").ok());
  ASSERT_TRUE(declare_port(b, PortRole::Input, port("v", Dimension::vector(3))).ok());
  ASSERT_TRUE(b.begin_block("k", "T").ok());
  ASSERT_TRUE(declare_port(b, PortRole::Output, port("y", Dimension::scalar())).ok());
  ASSERT_TRUE(b.end_block().ok());
  ASSERT_TRUE(b.begin_subsystem("t").ok());
  ASSERT_TRUE(declare_port(b, PortRole::Input, port("w", Dimension::vector(4))).ok());
  EXPECT_EQ(b.signal_index().find("Root.s::v"), std::nullopt);
  EXPECT_EQ(b.signal_index().find("Root.s.t::w")->port.dim, Dimension::vector(4));
  EXPECT_EQ(b.signal_index().snapshot(), fresh_index(b.ir()));
  ASSERT_TRUE(b.end_subsystem().ok());
  EXPECT_EQ(b.signal_index().find("Root.s.k::y")->kind, SignalKind::Output);
  EXPECT_EQ(b.signal_index().find("Root.s.t::w")->kind, SignalKind::SystemInput);
  EXPECT_EQ(b.signal_index().find("Root::u"), std::nullopt);
  EXPECT_EQ(b.signal_index().snapshot(), fresh_index(b.ir()));
  ASSERT_TRUE(b.end_subsystem().ok());
  EXPECT_EQ(b.signal_index().find("Root::u")->port.dim, Dimension::vector(2));
  EXPECT_EQ(b.signal_index().snapshot(), fresh_index(b.ir()));
  EXPECT_EQ(b.signal_index().snapshot().signals.size(), 4U);
}

}  // namespace
}  // namespace kestavo

/*
 * Checks how a system description's ports are gathered into an index keyed by each record's stored
 * path. It covers which record wins when several places offer the same path, which paths are
 * listed as duplicates, how records are built from block and system ports, how lookup matches, and
 * that the index keeps taking inserts after collecting. The table test builds each description
 * with a lambda and calls signal_index. It then checks the entry count, each expected winner's
 * name and kind, and the duplicate set in its iteration order. The remaining tests call
 * from_block_port, from_system_port, insert and collect_signals directly.
 */
#include "ir/signal_index.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ir/system_ir.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

using test::port_decl;
using test::system_port;

// A port record named `name` (the winner's name tells which record was kept).
PortDecl decl_named(std::string path, std::string name, SignalKind kind) {
  PortDecl d = port_decl(std::move(path), kind);
  d.port.name = std::move(name);
  return d;
}

// System-level counterpart of decl_named: keeps what system_port builds for the path and replaces
// only the name, so competing system ports can be told apart.
PortIr port_named(std::string path, std::string name) {
  PortIr p = system_port(std::move(path));
  p.port.name = std::move(name);
  return p;
}

// One expected entry: looked up by path, the record must hold this name and this kind, where the
// kind is the one the index assigns for the place that won.
struct Winner {
  std::string path;
  std::string name;
  SignalKind kind;
};

// One table row: build makes a fresh description, entries is the expected number of distinct
// paths, winners are the paths to look up, and duplicates lists every path offered more than once,
// in the index's set order.
struct IndexCase {
  const char* title;
  std::function<SystemIr()> build;
  std::size_t entries;
  std::vector<Winner> winners;
  std::vector<std::string> duplicates;  // in iteration order
};

TEST(SignalIndex, WinnersAndDuplicates) {
  const std::vector<IndexCase> cases = {
      {"no ports anywhere",
       [] {
         SystemIr s;
         // An empty block and an empty subsystem: walking into them must add nothing, so the index
         // stays at zero entries and no duplicates.
         s.blocks.emplace("Root.b", BlockIr{});
         s.subsystems.emplace("sub", SystemIr{});
         return s;
       },
       0, {}, {}},
      {"system input over block input",
       [] {
         // The block input is added to the description before the system input, yet the system
         // input wins, so precedence follows the place a port sits in, not the order the
         // description was built.
         SystemIr s;
         BlockIr b;
         b.inputs.emplace("u", decl_named("Root::u", "block", SignalKind::Input));
         s.blocks.emplace("Root.b", std::move(b));
         s.system_inputs.push_back(port_named("Root::u", "system"));
         return s;
       },
       1, {{"Root::u", "system", SignalKind::SystemInput}}, {"Root::u"}},
      {"system input over system output, earlier list entry first",
       [] {
         SystemIr s;
         // The output is pushed first, yet in1 wins: system inputs are taken before system
         // outputs, and within one list the earlier entry wins, so Root::q keeps out1.
         s.system_outputs.push_back(port_named("Root::p", "out"));
         s.system_inputs.push_back(port_named("Root::p", "in1"));
         s.system_inputs.push_back(port_named("Root::p", "in2"));
         s.system_outputs.push_back(port_named("Root::q", "out1"));
         s.system_outputs.push_back(port_named("Root::q", "out2"));
         return s;
       },
       2, {{"Root::p", "in1", SignalKind::SystemInput}, {"Root::q", "out1", SignalKind::SystemOutput}},
       {"Root::p", "Root::q"}},
      {"within a block: input, output, state, discrete state, parameter",
       [] {
         SystemIr s;
         BlockIr b;
         // Path "a" in all five maps, "o" from outputs on, "s" from states
         // on, "d" in discrete states and parameters.
         b.inputs.emplace("a", decl_named("a", "in", SignalKind::Input));
         for (const char* p : {"a", "o"}) b.outputs.emplace(p, decl_named(p, "out", SignalKind::Output));
         for (const char* p : {"a", "o", "s"}) b.states.emplace(p, decl_named(p, "st", SignalKind::State));
         for (const char* p : {"a", "o", "s", "d"})
           b.discrete_states.emplace(p, decl_named(p, "ds", SignalKind::DState));
         for (const char* p : {"a", "o", "s", "d", "k"}) b.params.emplace(p, decl_named(p, "pa", SignalKind::Param));
         s.blocks.emplace("Root.b", std::move(b));
         // Expected: a keeps the input, o the output, s the state, d the discrete state and k the
         // parameter; a, d, o and s are each offered again, giving four duplicates listed in byte
         // order.
         return s;
       },
       5,
       {{"a", "in", SignalKind::Input},
        {"o", "out", SignalKind::Output},
        {"s", "st", SignalKind::State},
        {"d", "ds", SignalKind::DState},
        {"k", "pa", SignalKind::Param}},
       {"a", "d", "o", "s"}},
      {"a system's block ports over its subsystem's ports",
       [] {
         SystemIr s;
         BlockIr b;
         // The outer block's output uses the same path as the inner system input and the inner
         // block input; the outer record wins, so a system's own blocks are taken before its
         // subsystems are walked.
         b.outputs.emplace("y", decl_named("Root.sub::x", "outer block", SignalKind::Output));
         s.blocks.emplace("Root.b", std::move(b));
         SystemIr sub;
         sub.system_inputs.push_back(port_named("Root.sub::x", "inner system"));
         BlockIr inner;
         inner.inputs.emplace("x", decl_named("Root.sub::x", "inner block", SignalKind::Input));
         sub.blocks.emplace("Root.sub.b", std::move(inner));
         s.subsystems.emplace("sub", std::move(sub));
         return s;
       },
       1, {{"Root.sub::x", "outer block", SignalKind::Output}}, {"Root.sub::x"}},
      {"three offers held once, duplicates in byte order",
       [] {
         SystemIr s;
         int n = 0;
         // Nine offers over four distinct paths: b three times, B, a and the two-byte path twice
         // each. b is kept from offer0 and a from offer2. The duplicate set sorts by bytes, so
         // upper-case B precedes a, and the two-byte path, whose lead byte is above any ASCII
         // byte, comes last.
         for (const char* p : {"b", "B", "a", "b", "B", "a", "b", "\xC3\xA9", "\xC3\xA9"})
           s.system_inputs.push_back(port_named(p, "offer" + std::to_string(n++)));
         return s;
       },
       4, {{"b", "offer0", SignalKind::SystemInput}, {"a", "offer2", SignalKind::SystemInput}}, {"B", "a", "b", "\xC3\xA9"}},
      {"empty stored path; keys of the maps ignored",
       [] {
         SystemIr s;
         BlockIr b;
         // Map key "key" differs from the stored empty path, and "other" differs from
         // Root.elsewhere::p; the index uses each record's own path, and an empty path is a
         // distinct entry like any other.
         b.inputs.emplace("key", decl_named("", "empty", SignalKind::Input));
         b.params.emplace("other", decl_named("Root.elsewhere::p", "stored", SignalKind::Param));
         s.blocks.emplace("Root.b", std::move(b));
         return s;
       },
       2, {{"", "empty", SignalKind::Input}, {"Root.elsewhere::p", "stored", SignalKind::Param}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const SystemIr system = c.build();
    const IrSignalIndex index = system.signal_index();
    EXPECT_EQ(index.signals.size(), c.entries);
    for (const auto& w : c.winners) {
      const SignalMetadata* found = index.get(w.path);
      ASSERT_NE(found, nullptr) << w.path;
      EXPECT_EQ(found->port.path, w.path);
      EXPECT_EQ(found->port.name, w.name);
      EXPECT_EQ(found->kind, w.kind);
    }
    // duplicates is an ordered set, so copying it into a vector compares its iteration order with
    // the row's list.
    EXPECT_EQ(std::vector<std::string>(index.duplicates.begin(), index.duplicates.end()), c.duplicates);
    // A path listed as a duplicate still resolves to its winning record.
    for (const auto& d : index.duplicates) EXPECT_NE(index.get(d), nullptr) << d;
  }
}

// For both constructors, representation depends only on manifold and shape. SO3 with four elements
// gives Quaternion and SO3 with a 3x3 matrix gives RotationMatrix. Every other row, including
// Euclidean with those same shapes or no manifold at all, gives none.
TEST(SignalIndex, RepresentationFollowsManifoldAndShape) {
  struct Case {
    std::optional<Manifold> manifold;
    Dimension dim;
    std::optional<SO3Representation> representation;
  };
  const std::vector<Case> cases = {
      {Manifold::SO3, Dimension::vector(4), SO3Representation::Quaternion},
      {Manifold::SO3, Dimension::matrix(3, 3), SO3Representation::RotationMatrix},
      {Manifold::SO3, Dimension::vector(3), std::nullopt},
      {Manifold::SO3, Dimension::scalar(), std::nullopt},
      {Manifold::SO3, Dimension::matrix(4, 4), std::nullopt},
      {Manifold::Euclidean, Dimension::vector(4), std::nullopt},
      {Manifold::Euclidean, Dimension::matrix(3, 3), std::nullopt},
      {std::nullopt, Dimension::vector(4), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dim.to_string());
    // The manifold is carried over unchanged whether or not a representation is derived from it.
    const auto from_block = SignalMetadata::from_block_port(port_decl("Root.b::q", SignalKind::State, c.dim, c.manifold),
                                                            SignalKind::State);
    EXPECT_EQ(from_block.manifold, c.manifold);
    EXPECT_EQ(from_block.representation, c.representation);
    const auto from_system =
        SignalMetadata::from_system_port(system_port("Root::q", c.dim, c.manifold), SignalKind::SystemInput);
    EXPECT_EQ(from_system.manifold, c.manifold);
    EXPECT_EQ(from_system.representation, c.representation);
  }
}

TEST(SignalIndex, RecordsCopyThePortAndTakeTheKindOfThePlace) {
  PortDecl decl;
  decl.port.name = "q";
  decl.port.path = "Root.b::q";
  decl.port.dim = Dimension::matrix(3, 3);
  decl.port.dtype = DType::Bool;
  decl.port.set_description("attitude");
  decl.port.set_unit("rad");
  decl.kind = SignalKind::Output;
  decl.manifold = Manifold::SO3;
  decl.default_value = JsonValue(1);
  // decl.kind is Output, yet the record takes DState from the argument; the 3x3 SO3 shape yields
  // RotationMatrix, and the default value set above has no counterpart in the expected record.
  EXPECT_EQ(SignalMetadata::from_block_port(decl, SignalKind::DState),
            (SignalMetadata{.port = {.name = "q",
                                     .path = "Root.b::q",
                                     .dim = Dimension::matrix(3, 3),
                                     .dtype = DType::Bool,
                                     .texts = PortTexts{.description = "attitude",
                                     .unit = "rad"}},
                            .kind = SignalKind::DState,
                            .manifold = Manifold::SO3,
                            .representation = SO3Representation::RotationMatrix}));

  PortIr port;
  port.port.name = "w";
  port.port.path = "Root::w";
  port.port.dim = Dimension::vector(4);
  port.port.dtype = DType::Bool;
  port.port.set_description("spin");
  port.port.set_unit("rad/s");
  port.expr = test::scalar_literal(1.5);
  port.expr_id = "e7";
  port.signal_kind = SignalKind::Output;
  port.default_value = JsonValue(2);
  port.manifold = Manifold::SO3;
  // Likewise signal_kind, expr, expr_id and the default value leave no trace in the record; the
  // four-element SO3 vector yields Quaternion.
  EXPECT_EQ(SignalMetadata::from_system_port(port, SignalKind::SystemOutput),
            (SignalMetadata{.port = {.name = "w",
                                     .path = "Root::w",
                                     .dim = Dimension::vector(4),
                                     .dtype = DType::Bool,
                                     .texts = PortTexts{.description = "spin",
                                     .unit = "rad/s"}},
                            .kind = SignalKind::SystemOutput,
                            .manifold = Manifold::SO3,
                            .representation = SO3Representation::Quaternion}));
}

TEST(SignalIndex, GetMatchesWholePathsExactly) {
  SystemIr s;
  BlockIr b;
  b.inputs.emplace("u", port_decl("Root.b::u", SignalKind::Input));
  s.blocks.emplace("Root.b", std::move(b));
  const IrSignalIndex index = s.signal_index();
  ASSERT_NE(index.get("Root.b::u"), nullptr);
  // Lookup is exact on the whole path: a prefix, a trailing separator or space, and any change of
  // case in the block or port part all miss.
  for (const char* miss : {"Root.b", "Root.b::", "Root.b::u ", "Root.B::u", "root.b::u", "Root.b::U", ""})
    EXPECT_EQ(index.get(miss), nullptr) << miss;
  // A ten-byte view ending in a NUL byte must not match the nine-byte path, so get compares the
  // full length and does not stop at a terminator.
  EXPECT_EQ(index.get(std::string_view("Root.b::u\0", 10)), nullptr);
}

TEST(SignalIndex, StaysOpenToInsertsAfterCollecting) {
  SystemIr s;
  s.system_inputs.push_back(port_named("Root::u", "first"));
  IrSignalIndex index;
  collect_signals(s, index);
  // Inserting after collecting adds the new path Root::v; inserting Root::u again keeps the first
  // record and only marks the path as a duplicate.
  index.insert(SignalMetadata::from_system_port(port_named("Root::v", "later"), SignalKind::SystemOutput));
  index.insert(SignalMetadata::from_system_port(port_named("Root::u", "again"), SignalKind::SystemOutput));
  ASSERT_NE(index.get("Root::v"), nullptr);
  EXPECT_EQ(index.get("Root::v")->port.name, "later");
  EXPECT_EQ(index.get("Root::u")->port.name, "first");
  EXPECT_EQ(index.duplicates, (std::set<std::string, std::less<>>{"Root::u"}));

  // Collecting a second description into the same index: everything already
  // held becomes a duplicate.
  collect_signals(s, index);
  // The second pass re-offers Root::u, which the first record still holds, so its kind stays
  // SystemInput and the count stays at two.
  EXPECT_EQ(index.signals.size(), 2u);
  EXPECT_EQ(index.get("Root::u")->kind, SignalKind::SystemInput);

  // The index owns its texts: the description may go away.
  const IrSignalIndex snapshot = [] {
    SystemIr t;
    t.system_outputs.push_back(port_named("Root::y", "gone"));
    return t.signal_index();
  }();
  // t is destroyed when the lambda returns, so this read can only succeed from the strings held by
  // snapshot itself.
  EXPECT_EQ(snapshot.get("Root::y")->port.name, "gone");
}

}  // namespace
}  // namespace kestavo

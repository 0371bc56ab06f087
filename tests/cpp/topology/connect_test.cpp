/*
 * Checks Topology::connect against one fixed model. A table of refused pairs compares the whole
 * error text and confirms that the one connection made beforehand is still the only one. A table
 * of allowed pairs confirms that the target now records its source, and a last test fixes the
 * order in which the rules are checked. Connections are looked up by target, so
 * connections().get(target) gives the driving port. Every expected message quotes port
 * identifiers, which follow from the order of adds in Model.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/topology_test_util.hpp"
#include "topology/topology.hpp"

namespace kestavo {
namespace {

using test::error_debug;
using test::error_message;
using test::must;

// Root: input u; blocks a, b and q"t; subsystems sub (with block inner and
// subsystem deep) and sub2.
struct Model {
  Topology t;
  SystemId sub, sub2, deep;
  BlockId a, b, inner, quoted;
  PortId u, a_y, a_x, a_s, a_p, a_d, b_x, b_m, b_v, b_k, si, so, inner_o, inner_i, s2i, di, q_w, a_one;

  // Ports are numbered in the order they are added, across all blocks and systems, and the
  // trailing comments give each index; moving or inserting an add renumbers every later port and
  // breaks each expected message that quotes one.
  Model() {
    const SystemId root = t.root();
    sub = must(t.add_subsystem(root, "sub"));
    sub2 = must(t.add_subsystem(root, "sub2"));
    deep = must(t.add_subsystem(sub, "deep"));
    a = must(t.add_block(root, "a"));
    b = must(t.add_block(root, "b"));
    inner = must(t.add_block(sub, "inner"));
    // The double quote in this block's name makes its path show escaping in the debug form checked
    // by the dtype_before_shape row.
    quoted = must(t.add_block(root, "q\"t"));
    u = must(t.add_input_to_system(root, "u", Dimension(), DType::Float));                     // 1
    a_y = block_port(a, "y", PortKind::output(OutputSource::Input), Dimension(), DType::Float);  // 2
    a_x = block_port(a, "x", PortKind::input(), Dimension(), DType::Float);                      // 3
    a_s = block_port(a, "s", PortKind::state(Manifold::Euclidean), Dimension(), DType::Float);   // 4
    a_p = block_port(a, "p", PortKind::param(), Dimension(), DType::Float);                      // 5
    a_d = block_port(a, "d", PortKind::discrete_state(), Dimension(), DType::Float);             // 6
    b_x = block_port(b, "x", PortKind::input(), Dimension::vector(3), DType::Bool);              // 7
    b_m = block_port(b, "m", PortKind::input(), Dimension::matrix(2, 3), DType::Float);          // 8
    b_v = block_port(b, "v", PortKind::output(OutputSource::State), Dimension::vector(6), DType::Float);  // 9
    si = must(t.add_input_to_system(sub, "si", Dimension(), DType::Float));                      // 10
    so = must(t.add_output_to_system(sub, "so", Dimension(), DType::Float));                     // 11
    inner_o = block_port(inner, "o", PortKind::output(OutputSource::Input), Dimension(), DType::Float);  // 12
    inner_i = block_port(inner, "i", PortKind::input(), Dimension(), DType::Float);              // 13
    s2i = must(t.add_input_to_system(sub2, "s2i", Dimension(), DType::Float));                   // 14
    di = must(t.add_input_to_system(deep, "di", Dimension(), DType::Float));                     // 15
    // A Vector(1) output: accepted into the scalar b_k, but refused against the Bool b_x for its
    // Float element type before shapes are compared.
    q_w = block_port(quoted, "w", PortKind::output(OutputSource::Input), Dimension::vector(1), DType::Float);  // 16
    b_k = block_port(b, "k", PortKind::input(), Dimension(), DType::Float);                      // 17
    // A Matrix(1, 1) output, accepted into a scalar; as a target it is refused by kind, being an
    // output.
    a_one = block_port(a, "one", PortKind::output(OutputSource::Input), Dimension::matrix(1, 1), DType::Float);  // 18
  }

  PortId block_port(BlockId block, const char* name, PortKind kind, Dimension dim, DType dtype) {
    return must(t.add_port_to_block(block, name, kind, dim, dtype));
  }
};

// One refused row: name becomes the test's suffix, ends picks the source and target from the built
// model, and message is the whole expected error text.
struct Refused {
  const char* name;
  // Taking the model lets rows use its identifiers; rows for unknown ports build PortId values
  // directly instead.
  std::function<std::pair<PortId, PortId>(const Model&)> ends;
  std::string message;
};

class RefusedConnections : public testing::TestWithParam<Refused> {};

TEST_P(RefusedConnections, WholeTextAndNothingRecorded) {
  Model m;
  must(m.t.connect(m.a_y, m.a_x));  // an existing connection, kept throughout
  const auto [src, tgt] = GetParam().ends(m);
  const Result<void> r = m.t.connect(src, tgt);
  EXPECT_EQ(error_message(r), GetParam().message);
  // A refused connect leaves the table untouched: still one entry, with a_x still driven by a_y.
  EXPECT_EQ(m.t.connections().size(), 1u);
  EXPECT_EQ(*m.t.connections().get(m.a_x), m.a_y);
}

constexpr const char* kScope =
    "Source and target ports must belong to blocks/systems within the same parent system.";

// Builds the expected connection error; for example conn("Root.a::s", 4, "Root.b::k", 17, r) gives
// "Connection error: Port 'Root.a::s' (ID: PortId(4v1)) cannot connect to port 'Root.b::k' (ID:
// PortId(17v1)): " followed by r. The version is fixed at 1, matching every port of a fresh Model.
std::string conn(const std::string& src, int src_idx, const std::string& tgt, int tgt_idx,
                 const std::string& reason) {
  return "Connection error: Port '" + src + "' (ID: PortId(" + std::to_string(src_idx) + "v1)) cannot connect to port '" +
         tgt + "' (ID: PortId(" + std::to_string(tgt_idx) + "v1)): " + reason;
}

// Unknown ports get a bare not-found text without the connection wording, and when both ends are
// unknown the source is reported (40, not 41). PortId{2, 3} is unknown because index 2 exists only
// at version 1. The source's kind is checked before the target's, so a pair wrong at both ends
// names the source. Later rows cover scope and then the driver already set by the test body's a_x
// connection.
INSTANTIATE_TEST_SUITE_P(
    Topology, RefusedConnections,
    testing::Values(
        Refused{"both_missing", [](const Model&) { return std::pair{PortId{40, 1}, PortId{41, 1}}; },
                "Port (ID: PortId(40v1)) not found"},
        Refused{"source_stale_version", [](const Model& m) { return std::pair{PortId{2, 3}, m.b_k}; },
                "Port (ID: PortId(2v3)) not found"},
        Refused{"target_missing", [](const Model& m) { return std::pair{m.a_y, PortId{41, 1}}; },
                "Port (ID: PortId(41v1)) not found"},
        Refused{"source_state", [](const Model& m) { return std::pair{m.a_s, m.b_k}; },
                conn("Root.a::s", 4, "Root.b::k", 17,
                     "Source port must be an Output, SystemInput or SystemOutput port.")},
        Refused{"source_param", [](const Model& m) { return std::pair{m.a_p, m.b_k}; },
                conn("Root.a::p", 5, "Root.b::k", 17,
                     "Source port must be an Output, SystemInput or SystemOutput port.")},
        Refused{"source_discrete_state", [](const Model& m) { return std::pair{m.a_d, m.b_k}; },
                conn("Root.a::d", 6, "Root.b::k", 17,
                     "Source port must be an Output, SystemInput or SystemOutput port.")},
        Refused{"source_block_input", [](const Model& m) { return std::pair{m.a_x, m.b_k}; },
                conn("Root.a::x", 3, "Root.b::k", 17,
                     "Source port must be an Output, SystemInput or SystemOutput port.")},
        Refused{"both_kinds_wrong_names_the_source", [](const Model& m) { return std::pair{m.a_s, m.a_p}; },
                conn("Root.a::s", 4, "Root.a::p", 5,
                     "Source port must be an Output, SystemInput or SystemOutput port.")},
        Refused{"target_output", [](const Model& m) { return std::pair{m.a_y, m.a_one}; },
                conn("Root.a::y", 2, "Root.a::one", 18,
                     "Target port must be an Input, SystemInput or SystemOutput port.")},
        Refused{"target_state", [](const Model& m) { return std::pair{m.a_y, m.a_s}; },
                conn("Root.a::y", 2, "Root.a::s", 4, "Target port must be an Input, SystemInput or SystemOutput port.")},
        Refused{"target_discrete_state", [](const Model& m) { return std::pair{m.a_y, m.a_d}; },
                conn("Root.a::y", 2, "Root.a::d", 6, "Target port must be an Input, SystemInput or SystemOutput port.")},
        Refused{"target_param", [](const Model& m) { return std::pair{m.a_y, m.a_p}; },
                conn("Root.a::y", 2, "Root.a::p", 5, "Target port must be an Input, SystemInput or SystemOutput port.")},
        Refused{"inner_output_to_root_block", [](const Model& m) { return std::pair{m.inner_o, m.b_k}; },
                conn("Root.sub.inner::o", 12, "Root.b::k", 17, kScope)},
        Refused{"root_block_two_levels_down", [](const Model& m) { return std::pair{m.a_y, m.di}; },
                conn("Root.a::y", 2, "Root.sub.deep::di", 15, kScope)},
        Refused{"root_input_two_levels_down", [](const Model& m) { return std::pair{m.u, m.di}; },
                conn("Root::u", 1, "Root.sub.deep::di", 15, kScope)},
        Refused{"deep_input_to_sibling_of_parent", [](const Model& m) { return std::pair{m.di, m.s2i}; },
                conn("Root.sub.deep::di", 15, "Root.sub2::s2i", 14, kScope)},
        Refused{"already_connected", [](const Model& m) { return std::pair{m.u, m.a_x}; },
                conn("Root::u", 1, "Root.a::x", 3, "Target port is already connected.")},
        // Element types are compared before shapes; paths in quoted debug form.
        Refused{"dtype_before_shape", [](const Model& m) { return std::pair{m.q_w, m.b_x}; },
                conn("Root.q\"t::w", 16, "Root.b::x", 7,
                     "DType mismatch: src \"Root.q\\\"t::w\" (Float) != tgt \"Root.b::x\" (Bool)")},
        Refused{"equal_counts_other_shape", [](const Model& m) { return std::pair{m.b_v, m.b_m}; },
                conn("Root.b::v", 9, "Root.b::m", 8,
                     "Dimension mismatch: src \"Root.b::v\" (Vector(6)) != tgt \"Root.b::m\" (Matrix(2, 3))")},
        Refused{"scalar_into_matrix", [](const Model& m) { return std::pair{m.a_y, m.b_m}; },
                conn("Root.a::y", 2, "Root.b::m", 8,
                     "Dimension mismatch: src \"Root.a::y\" (Scalar) != tgt \"Root.b::m\" (Matrix(2, 3))")}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// One accepted row: a name for the test suffix and the source and target to connect.
struct Allowed {
  const char* name;
  std::function<std::pair<PortId, PortId>(const Model&)> ends;
};

class AllowedConnections : public testing::TestWithParam<Allowed> {};

// Each row connects into a fresh model, so its connection is the only one; error_debug gives "ok"
// for a success.
TEST_P(AllowedConnections, RecordsTheSource) {
  Model m;
  const auto [src, tgt] = GetParam().ends(m);
  EXPECT_EQ(error_debug(m.t.connect(src, tgt)), "ok");
  ASSERT_NE(m.t.connections().get(tgt), nullptr);
  EXPECT_EQ(*m.t.connections().get(tgt), src);
  EXPECT_EQ(m.t.connections().size(), 1u);
}

// A subsystem's own ports may drive each other and even themselves, and may be reached from the
// parent level or from inside the subsystem. Vector(1) and Matrix(1, 1) pass into a scalar,
// whereas the refused rows show Vector(6) into Matrix(2, 3) failing despite equal element counts.
INSTANTIATE_TEST_SUITE_P(
    Topology, AllowedConnections,
    testing::Values(Allowed{"same_system_blocks", [](const Model& m) { return std::pair{m.a_y, m.b_k}; }},
                    Allowed{"root_block_into_subsystem", [](const Model& m) { return std::pair{m.a_y, m.si}; }},
                    Allowed{"subsystem_output_to_root_block", [](const Model& m) { return std::pair{m.so, m.b_k}; }},
                    Allowed{"subsystem_output_to_sibling", [](const Model& m) { return std::pair{m.so, m.s2i}; }},
                    Allowed{"input_drives_own_output", [](const Model& m) { return std::pair{m.si, m.so}; }},
                    Allowed{"output_drives_own_input", [](const Model& m) { return std::pair{m.so, m.si}; }},
                    Allowed{"system_port_to_itself", [](const Model& m) { return std::pair{m.si, m.si}; }},
                    Allowed{"subsystem_input_to_inner_block", [](const Model& m) { return std::pair{m.si, m.inner_i}; }},
                    Allowed{"parent_input_into_child", [](const Model& m) { return std::pair{m.si, m.di}; }},
                    Allowed{"child_input_up_to_parent", [](const Model& m) { return std::pair{m.di, m.so}; }},
                    Allowed{"vector1_into_scalar", [](const Model& m) { return std::pair{m.q_w, m.b_k}; }},
                    Allowed{"matrix11_into_scalar", [](const Model& m) { return std::pair{m.a_one, m.b_k}; }}),
    [](const testing::TestParamInfo<Allowed>& info) { return std::string(info.param.name); });

TEST(Connect, ChecksComeInOrder) {
  // Scope is checked before the single-driver rule: a second connection
  // into an input from the wrong scope reports the scope.
  Model m;
  // Makes b_k driven, so each of the next two attempts breaks two rules at once.
  must(m.t.connect(m.a_y, m.b_k));
  // inner_o is out of scope and b_k is already driven; the scope text wins.
  EXPECT_EQ(error_message(m.t.connect(m.inner_o, m.b_k)),
            conn("Root.sub.inner::o", 12, "Root.b::k", 17, kScope));
  // The single-driver rule comes before the element type.
  EXPECT_EQ(error_message(m.t.connect(m.u, m.b_k)),
            conn("Root::u", 1, "Root.b::k", 17, "Target port is already connected."));
  // Neither refusal replaced the first driver.
  EXPECT_EQ(*m.t.connections().get(m.b_k), m.a_y);
}

}  // namespace
}  // namespace kestavo

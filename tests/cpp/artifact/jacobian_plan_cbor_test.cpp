/*
 * Tests the CBOR records for Jacobian requests, Jacobian plans and the list of plans. A fixed
 * request is written to exact bytes and read back, and plans round-trip in list order. The request
 * reader is shown to accept reordered and unknown keys, chunked text, tags and list-form
 * dimensions. The refusal cases pin the exact error text for missing, duplicate and malformed
 * fields.
 */
#include "artifact/jacobian_plan_cbor.hpp"

#include "ir/expr_cbor.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/expr_test_support.hpp"

namespace kestavo {
namespace {

using namespace test;
using test::call;
using test::signal;
using test::V;

// Readers wrapped as callables for read_value and read_error.
auto read_request = [](CborReader& r) { return RecordCborCodec<JacobianRequestIr>::read(r); };
auto read_plan = [](CborReader& r) { return RecordCborCodec<JacobianPlan>::read(r); };
auto read_plans = [](CborReader& r) { return JacobianPlansCborCodec::read(r); };

// The exact bytes written for example_request; the first test also asserts that they are 192 bytes
// long.
const std::string kRequestHex =
    "AC 64 6E 61 6D 65 61 6E 6A 73 63 6F 70 65 5F 70 61 74 68 61 73 6A 62 6C 6F 63 6B 5F 70 61 74 68 61 62 6B 72 "
    "65 73 75 6C 74 5F 70 61 74 68 61 72 6B 6F 75 74 70 75 74 5F 70 61 74 68 61 6F 68 77 72 74 5F 70 61 74 68 61 "
    "77 6A 6F 75 74 70 75 74 5F 64 69 6D 81 03 67 77 72 74 5F 64 69 6D 81 04 6F 6F 75 74 70 75 74 5F 6D 61 6E 69 "
    "66 6F 6C 64 69 45 75 63 6C 69 64 65 61 6E 6C 77 72 74 5F 6D 61 6E 69 66 6F 6C 64 63 53 4F 33 75 6F 75 74 70 "
    "75 74 5F 72 65 70 72 65 73 65 6E 74 61 74 69 6F 6E F6 72 77 72 74 5F 72 65 70 72 65 73 65 6E 74 61 74 69 6F "
    "6E 6A 51 75 61 74 65 72 6E 69 6F 6E";

// Sets every field, with one representation absent and one present, so the twelve-entry record
// covers both the null form and the text form.
JacobianRequestIr example_request() {
  JacobianRequestIr q;
  q.name = "n";
  q.scope_path = "s";
  q.block_path = "b";
  q.result_path = "r";
  q.output_path = "o";
  q.wrt_path = "w";
  q.output_dim = Dimension::vector(3);
  q.wrt_dim = Dimension::vector(4);
  q.output_manifold = Manifold::Euclidean;
  q.wrt_manifold = Manifold::SO3;
  q.output_representation = std::nullopt;
  q.wrt_representation = SO3Representation::Quaternion;
  return q;
}

// The plans differ by block path and leaf; the output becomes a 2 by 3 matrix with a
// rotation-matrix representation.
JacobianPlan plan_for(std::string block_path, std::string leaf) {
  JacobianPlan p;
  p.request = example_request();
  p.request.block_path = std::move(block_path);
  p.request.output_dim = Dimension::matrix(2, 3);
  p.request.output_representation = SO3Representation::RotationMatrix;
  p.expression = call("add", {signal(V(3), DType::Float, leaf), signal(V(3))});
  // The leaf pair appears twice; leaf_inputs is a list, so the duplicate must survive the round
  // trip.
  p.leaf_inputs = {{leaf, "wrt"}, {"Root.c::y", "leaf_0"}, {leaf, "wrt"}};
  return p;
}

std::string entry(std::string_view key, const std::string& value) { return text_hex(key) + " " + value; }

TEST(JacobianPlanCbor, ExamplesWrittenExactlyAndReadBack) {
  EXPECT_EQ(write_hex([](CborWriter& w) { RecordCborCodec<JacobianRequestIr>::write(w, example_request()); }), kRequestHex);
  EXPECT_EQ(hex_to_bytes(kRequestHex).size(), 192u);
  EXPECT_EQ(read_value(kRequestHex, read_request), example_request());
  // An empty plan list writes an empty array; reading accepts that or an empty byte string.
  EXPECT_EQ(write_hex([](CborWriter& w) { JacobianPlansCborCodec::write(w, {}); }), "80");
  EXPECT_TRUE(read_value("80", read_plans).empty());
  EXPECT_TRUE(read_value("40", read_plans).empty());

  JacobianPlan p = plan_for("b", "p");
  // A single pair, so the tail of the record can be spelled out in full.
  p.leaf_inputs = {{"p", "q"}};
  const std::string hex = write_hex([&](CborWriter& w) { RecordCborCodec<JacobianPlan>::write(w, p); });
  const std::string expr_hex = write_hex([&](CborWriter& w) { write_expr(w, p.expression); });
  // The first 26 hex characters cover the three-entry map head (A3) and the first key; the request
  // bytes that follow are not pinned here.
  EXPECT_EQ(hex.substr(0, 26), "A3 67 72 65 71 75 65 73 74");
  // The record must end with the expression as write_expr emits it, then leaf_inputs as a
  // one-element array holding the pair set above.
  const std::string tail = text_hex("expression") + " " + expr_hex + " " + text_hex("leaf_inputs") + " 81 82 61 70 61 71";
  // Guards the substr below against output shorter than the tail.
  ASSERT_GE(hex.size(), tail.size());
  EXPECT_EQ(hex.substr(hex.size() - tail.size()), tail);
}

TEST(JacobianPlanCbor, RoundTripKeepsListOrder) {
  // Two plans share a block path and are not adjacent, so the list must keep its order and not
  // sort or merge plans by path.
  const std::vector<JacobianPlan> plans = {plan_for("Root.b", "Root.b::x"), plan_for("Root.a", "Root.a::u"),
                                           plan_for("Root.b", "Root.b::z")};
  const std::string hex = write_hex([&](CborWriter& w) { JacobianPlansCborCodec::write(w, plans); });
  EXPECT_EQ(read_value(hex, read_plans), plans);
}

TEST(JacobianPlanCbor, OtherFormsReadTheSame) {
  // The keys below omit both representations, so both read as nullopt; the output one is already
  // absent in example_request.
  JacobianRequestIr no_reps = example_request();
  no_reps.wrt_representation = std::nullopt;
  const std::string keys[] = {
      entry("name", text_hex("n")),
      entry("scope_path", "7F 61 73 FF"),  // a text in chunks
      entry("block_path", text_hex("b")),      entry("result_path", text_hex("r")),
      entry("output_path", text_hex("o")),     entry("wrt_path", text_hex("w")),
      entry("output_dim", "81 03"),            entry("wrt_dim", "81 04"),
      entry("output_manifold", text_hex("Euclidean")), entry("wrt_manifold", "C0 " + text_hex("SO3")),
  };
  // AB heads 11 entries: first an unknown key whose value nests an indefinite array and must be
  // skipped whole, then the ten keys in reverse order.
  std::string reversed = "AB " + entry("note", "A1 01 9F 01 FF");
  for (int i = 9; i >= 0; --i) reversed += " " + keys[i];
  EXPECT_EQ(read_value(reversed, read_request), no_reps);

  // Dimensions in list form: [] and [1] scalar, [1, 1] a 1 by 1 matrix.
  const std::pair<std::string, Dimension> dims[] = {
      {"80", Dimension::scalar()}, {"81 01", Dimension::scalar()}, {"82 01 01", Dimension::matrix(1, 1)}};
  for (const auto& [hex, dim] : dims) {
    std::string doc = "AA";
    // AA heads ten entries; index 6 swaps output_dim for the form under test.
    for (int i = 0; i < 10; ++i) doc += " " + (i == 6 ? entry("output_dim", hex) : keys[i]);
    EXPECT_EQ(read_value(doc, read_request).output_dim, dim) << hex;
  }
}

TEST(JacobianPlanCbor, Refusals) {
  const std::string request = kRequestHex;
  const std::string expr = write_hex([](CborWriter& w) { write_expr(w, signal(V(3))); });
  struct Case {
    std::string hex;
    std::string error;
  };
  // Entries are judged as they are read: a record holding only a bad leaf_inputs reports that
  // fault, not the missing request.
  const Case plan_cases[] = {
      {"A2 " + entry("request", request) + " " + entry("expression", expr), "missing field `leaf_inputs`"},
      {"A0", "missing field `request`"},
      {"A2 " + entry("request", request) + " " + entry("request", request), "duplicate field `request`"},
      {"A1 " + entry("leaf_inputs", "81 81 61 70"), "invalid length 1, expected a tuple of size 2"},
      {"A1 " + entry("leaf_inputs", "81 80"), "invalid length 0, expected a tuple of size 2"},
      {"A1 " + entry("leaf_inputs", "81 40"), "invalid length 0, expected a tuple of size 2"},
      {"A1 " + entry("leaf_inputs", "81 41 05"), "invalid type: integer `5`, expected a string"},
      {"A1 " + entry("leaf_inputs", "41 03"), "invalid type: integer `3`, expected a tuple of size 2"},
      {"A1 " + entry("leaf_inputs", "A0"), "invalid type: map, expected array"},
      {"A1 " + entry("leaf_inputs", "81 A0"), "invalid type: map, expected array"},
      {"A1 " + entry("leaf_inputs", "81 82 01 61 71"), "invalid type: integer `1`, expected a string"},
      {"A1 " + entry("leaf_inputs", "81 82 41 70 61 71"), "invalid type: bytes, expected a string"},
      // Surplus items of a pair are refused, also in an indefinite pair.
      {"A1 " + entry("leaf_inputs", "81 83 61 70 61 71 61 72"), "invalid length 3, expected a tuple of size 2"},
      {"A1 " + entry("leaf_inputs", "81 9F 61 70 61 71 61 72 01 FF"), "invalid length 4, expected a tuple of size 2"},
      {"8C 61 6E", "invalid type: sequence, expected map"},
  };
  for (const Case& c : plan_cases) EXPECT_EQ(read_error(c.hex, read_plan), semantic(c.error)) << c.hex;

  // Eleven of the twelve entries, skipping output_manifold at index 8.
  std::string without_output_manifold = "AB";
  // Ten entries, without name (index 0) and wrt_dim (index 7); only the missing name is reported.
  std::string without_name_and_wrt_dim = "AA";
  {
    const std::string all[] = {
        entry("name", text_hex("n")),         entry("scope_path", text_hex("s")),
        entry("block_path", text_hex("b")),   entry("result_path", text_hex("r")),
        entry("output_path", text_hex("o")),  entry("wrt_path", text_hex("w")),
        entry("output_dim", "81 03"),         entry("wrt_dim", "81 04"),
        entry("output_manifold", text_hex("Euclidean")), entry("wrt_manifold", text_hex("SO3")),
        entry("output_representation", "F6"), entry("wrt_representation", "F7"),
    };
    // In both documents the representations are given as null (F6) and undefined (F7).
    for (int i = 0; i < 12; ++i) {
      if (i != 8) without_output_manifold += " " + all[i];
      if (i != 0 && i != 7) without_name_and_wrt_dim += " " + all[i];
    }
  }
  // Besides the missing fields, the cases cover a 3D dimension, a wrong-case manifold, an unknown
  // representation and values of the wrong type.
  const Case request_cases[] = {
      {without_output_manifold, "missing field `output_manifold`"},
      {without_name_and_wrt_dim, "missing field `name`"},
      {"A1 " + entry("output_dim", "83 01 02 03"),
       "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D"},
      {"A1 " + entry("wrt_manifold", text_hex("so3")), "unknown variant `so3`, expected `Euclidean` or `SO3`"},
      {"A1 " + entry("wrt_representation", text_hex("Euler")),
       "unknown variant `Euler`, expected `Quaternion` or `RotationMatrix`"},
      {"A1 " + entry("name", "01"), "invalid type: integer `1`, expected string"},
      {"A1 " + entry("output_manifold", "01"), "invalid type: integer `1`, expected enum"},
  };
  for (const Case& c : request_cases) EXPECT_EQ(read_error(c.hex, read_request), semantic(c.error)) << c.hex;

  // List elements must be records, so the integer item of a byte string is refused.
  EXPECT_EQ(read_error("41 03", read_plans), semantic("invalid type: integer `3`, expected struct JacobianPlan"));
  EXPECT_EQ(read_error("A0", read_plans), semantic("invalid type: map, expected array"));
}

}  // namespace
}  // namespace kestavo

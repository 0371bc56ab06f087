/*
 * Tests the CBOR codec for PortIr records. It checks the exact bytes written for minimal and full
 * ports, round trips, the alternative forms the reader accepts, and the error text for each
 * refused input. Expected encodings are assembled as hex strings from the entry and record helpers
 * and from the shared minimal-field entries in port_test_support. A change in key order or in how
 * one field is encoded therefore shows up as a string mismatch. Reading always goes through
 * read_value or read_error with the read_port lambda.
 */
#include "ir/port_cbor.hpp"

#include "ir/expr_cbor.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/port_test_support.hpp"

namespace kestavo {
namespace {

using namespace test;
using test::full_port_ir;

// Wraps the codec's static read in a callable so that read_value and read_error can take it as an
// argument.
auto read_port = [](CborReader& r) { return RecordCborCodec<PortIr>::read(r); };

std::string entry(std::string_view key, const std::string& value_hex) { return test::entry_hex(key, value_hex); }
std::string record(std::initializer_list<std::string> entries) { return test::record_hex(entries); }

// References to the shared hex entries for the minimal port's four required fields, reused to
// build records with those fields in any order.
const std::string& kName = test::kMinimalNameHex;
const std::string& kPath = test::kMinimalPathHex;
const std::string& kDim = test::kMinimalDimHex;
const std::string& kDtype = test::kMinimalDtypeHex;

PortIr minimal() { return test::minimal_port_ir(); }

// AB is a CBOR map header with 11 pairs, so every optional field is written even when empty. Empty
// texts are written as 60, the empty text string, and absent values as F6, null. A scalar
// dimension is written as the one-element array [1], 81 01.
TEST(PortCbor, WrittenForm) {
  PortIr p = minimal();
  p.port.dim = Dimension::scalar();
  const std::string hex = write_hex([&](CborWriter& w) { RecordCborCodec<PortIr>::write(w, p); });
  EXPECT_EQ(hex, "AB " + entry("name", text_hex("y")) + " " + kPath + " " + entry("dim", "81 01") + " " + kDtype +
                     " " + entry("description", "60") + " " + entry("unit", "60") + " " + entry("expr", "F6") + " " +
                     entry("expr_id", "F6") + " " + entry("signal_kind", "F6") + " " +
                     entry("default_value", "F6") + " " + entry("manifold", "F6"));
}

// Every field under its own key, with its own value.
TEST(PortCbor, EveryFieldIsWrittenUnderItsOwnKey) {
  const PortIr p = full_port_ir();
  // The expression is encoded separately with write_expr and spliced in, so this test pins the
  // port's keys but leaves the expression's own form to the expression tests. Further on, 82 02 03
  // is the array [2, 3], and 82 F9 3C 00 02 is the array holding half-precision 1.0 and integer 2.
  const std::string expr_hex = write_hex([&](CborWriter& w) { write_expr(w, *p.expr); });
  const std::string hex = write_hex([&](CborWriter& w) { RecordCborCodec<PortIr>::write(w, p); });
  EXPECT_EQ(hex, "AB " + entry("name", text_hex("speed")) + " " + entry("path", text_hex("Root.car::speed")) + " " +
                     entry("dim", "82 02 03") + " " + entry("dtype", text_hex("Bool")) + " " +
                     entry("description", text_hex("forward speed")) + " " + entry("unit", text_hex("m/s")) + " " +
                     entry("expr", expr_hex) + " " + entry("expr_id", text_hex("e12")) + " " +
                     entry("signal_kind", text_hex("system_output")) + " " +
                     entry("default_value", "82 F9 3C 00 02") + " " + entry("manifold", text_hex("SO3")));
  // Reading back the exact bytes checked above must reproduce the same record.
  EXPECT_EQ(read_value(hex, read_port), p);
}

TEST(PortCbor, RoundTrip) {
  PortIr full = minimal();
  full.port.dim = Dimension::matrix(3, 3);
  full.port.dtype = DType::Bool;
  full.port.set_description("d");
  full.port.set_unit("rad");
  ExprNode::Expr e;
  e.op = "neg";
  full.expr = ExprNode(e);
  full.expr_id = "e7";
  full.signal_kind = SignalKind::SystemOutput;
  // The array mixes integer, float and boolean values so that a round trip must keep each value's
  // type.
  full.default_value = JsonValue(JsonValue::Array{JsonValue(0), JsonValue(2.0), JsonValue(false)});
  full.manifold = Manifold::SO3;
  // A default of zero and a default of false must come back as present values and not be read as
  // an absent default.
  PortIr zero = minimal();
  zero.default_value = JsonValue(0);
  PortIr no = minimal();
  no.default_value = JsonValue(false);
  for (const PortIr& p : {full, zero, no, minimal(), full_port_ir()}) {
    const std::string hex = write_hex([&](CborWriter& w) { RecordCborCodec<PortIr>::write(w, p); });
    EXPECT_EQ(read_value(hex, read_port), p) << hex;
  }
  // Vector(1) travels as [1] and comes back Scalar.
  PortIr v1 = minimal();
  v1.port.dim = Dimension::vector(1);
  // The one lossy case: Vector(1) and Scalar share the encoding [1], so reading gives Scalar.
  EXPECT_EQ(read_value(write_hex([&](CborWriter& w) { RecordCborCodec<PortIr>::write(w, v1); }), read_port).port.dim, Dimension::scalar());
}

TEST(PortCbor, ReadingAcceptsOtherForms) {
  const PortIr p = minimal();
  // Every case must read to the minimal port. The cases are: required fields only; the fields in
  // another order with null (F6) and undefined (F7) optionals; a byte-string key; an
  // indefinite-length map (BF to FF); a tag (C0) before the map, with an unknown key whose nested
  // value is skipped; and a half-precision NaN default.
  const std::string cases[] = {
      record({kName, kPath, kDim, kDtype}),
      record({kDtype, kDim, kPath, kName, entry("default_value", "F6"), entry("signal_kind", "F7")}),
      record({"44 6E 61 6D 65 " + text_hex("y"), kPath, kDim, kDtype}),  // byte-string key
      "BF " + kName + " " + kPath + " " + kDim + " " + kDtype + " FF",
      "C0 " + record({kName, kPath, kDim, kDtype, entry("extra", "A1 01 82 02 03")}),
      record({kName, kPath, kDim, kDtype, entry("default_value", "F9 7E 00")}),  // NaN is JSON null: absent
  };
  for (const auto& hex : cases) EXPECT_EQ(read_value(hex, read_port), p) << hex;

  PortIr state = minimal();
  state.signal_kind = SignalKind::State;
  // signal_kind is also accepted as a one-entry map from the variant name to null, as well as a
  // plain text value.
  EXPECT_EQ(read_value(record({kName, kPath, kDim, kDtype, entry("signal_kind", "A1 " + text_hex("state") + " F6")}),
                       read_port),
            state);

}

TEST(PortCbor, Refusals) {
  // Each refused input must produce exactly this message. Missing fields are checked as well as
  // duplicate keys, including a byte-string key that repeats one already read. Unlike the JSON
  // reader, this reader refuses the 11-element array form (8B), as the last case shows.
  const std::pair<std::string, std::string> cases[] = {
      {record({kName, kPath, kDtype}), "missing field `dim`"},
      {record({kName, kDim}), "missing field `path`"},
      {record({kPath, kDim, kDtype}), "missing field `name`"},
      {record({kName, "44 6E 61 6D 65 " + text_hex("z")}), "duplicate field `name`"},
      {record({kName, kPath, kDim, entry("dtype", text_hex("float"))}),
       "Invalid data type: Unsupported data type 'float'"},
      {record({kName, kPath, kDim, kDtype, entry("manifold", text_hex("so3"))}),
       "Invalid manifold: Unsupported manifold 'so3'. Supported manifolds are 'Euclidean' and 'SO3'."},
      {record({kName, kPath, kDim, kDtype, entry("signal_kind", text_hex("inputs"))}),
       "unknown variant `inputs`, expected one of `input`, `state`, `dstate`, `param`, `output`, `system_input`, "
       "`system_output`, `expr`, `const`"},
      {record({kName, kPath, kDim, kDtype, entry("signal_kind", "03")}), "invalid type: integer `3`, expected enum"},
      {record({kName, kPath, kDim, kDtype, entry("signal_kind", "46 6F 75 74 70 75 74")}),
       "invalid type: bytes, expected enum"},
      {record({kName, kPath, kDim, kDtype, entry("default_value", "41 00")}),
       "invalid type: byte array, expected any valid JSON value"},
      {record({kName, kPath, kDim, kDtype, entry("expr", "01")}),
       "invalid type: integer `1`, expected internally tagged enum ExprNode"},
      {record({entry("name", "01")}), "invalid type: integer `1`, expected string"},
      {record({kName, kPath, entry("dim", "83 01 02 03")}),
       "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D"},
      {"8B 00 00 00 00 00 00 00 00 00 00 00", "invalid type: sequence, expected map"},
  };
  // read_error's result is compared with the error that semantic builds from the expected message.
  for (const auto& [hex, message] : cases) EXPECT_EQ(read_error(hex, read_port), semantic(message)) << hex;

}

}  // namespace
}  // namespace kestavo

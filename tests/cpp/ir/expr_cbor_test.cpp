/*
 * Tests the CBOR form of expression nodes: write_expr's exact bytes, round trips of every variant,
 * the other forms read_expr accepts, the exact refusal messages, and deep nesting handled without
 * native recursion. Two readers are held to one another throughout: read_expr, which reads the
 * writer's form straight into nodes, and read_expr_buffered, the general way through a buffered
 * value; expect_direct_agrees and expect_budget_agrees require the same node and bytes consumed,
 * or the same refusal. read_buffered_expr, reached through expect_nested_read, reads an already
 * buffered node and must match the outermost reader. Many tests also feed every changed form of
 * the writer's bytes to both readers, split input into pieces, or shrink the nesting budget,
 * scratch area or memory.
 */
#include "testing/allocation_meter.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "codec/cbor_buffered.hpp"
#include "codec/cbor_containers.hpp"
#include "ir/expr_buffered.hpp"
#include "ir/expr_cbor.hpp"
#include "ir/expr_codec.hpp"
#include "ir/expr_json.hpp"
#include "testing/expr_test_support.hpp"
#include "testing/piece_source.hpp"
#include "testing/small_stack.hpp"
#include "testing/reader_agreement.hpp"

namespace kestavo {
namespace {

using namespace test;

// read_expr wrapped as a callable, the form that read_value and read_error take.
auto read_node = [](CborReader& r) { return read_expr(r); };

// An operation named add with every other field at its default: no arguments, no keyword
// arguments, and no shape, dtype or expr_id.
ExprNode add_node() {
  ExprNode::Expr e;
  e.op = "add";
  return ExprNode(std::move(e));
}

// A literal node holding `v`, by default a Float scalar.
ExprNode literal(JsonValue v, DType t = DType::Float, Dimension shape = Dimension::scalar()) {
  ExprNode::Literal l;
  l.dtype = t;
  l.shape = shape;
  l.value = std::move(v);
  return ExprNode(std::move(l));
}

// An input signal of this block named `name`, its path "Root.b::" plus the name, with the other
// fields at their defaults.
ExprNode input_signal(const char* name, Dimension dim = Dimension::scalar()) {
  ExprNode::Signal s;
  s.name = name;
  s.path = std::string("Root.b::") + name;
  s.signal_kind = SignalKind::Input;
  s.dim = dim;
  return ExprNode(std::move(s));
}

// The node's bytes as write_hex renders them: upper-case byte pairs separated by single spaces,
// the form every expected string in these tests is written in.
std::string hex_of(const ExprNode& n) {
  return write_hex([&](CborWriter& w) { write_expr(w, n); });
}

// A nested node is read wholly from a buffered value, by the stack-based
// second phase; it must give the node, or the refusal, that the outermost
// reader gives for the same bytes.
void expect_nested_read(const std::string& hex, const std::string& message = "") {
  const std::string doc = hex_to_bytes(hex);
  CborReader r(doc);
  auto value = read_buffered(r);
  // Bytes that are not a buffered value at all give nothing to compare, so the check is skipped;
  // the outermost refusal is checked by the caller.
  if (!value.ok()) return;  // not a buffered value at all
  auto node = read_buffered_expr(std::move(*value), BufferOrigin::Cbor);
  // An empty message means success is expected, and the node read must then write back to the very
  // bytes given.
  if (message.empty()) {
    ASSERT_TRUE(node.ok()) << hex << ": " << node.error().message;
    EXPECT_EQ(hex_of(*node), hex);
  } else {
    ASSERT_FALSE(node.ok()) << hex;
    EXPECT_EQ(node.error().message, message) << hex;
  }
}

// Fixes write_expr's exact bytes for an operation with every optional field absent, a 2.5 literal,
// and an index holding the integer -1 and a slice with only its stop set; a change in key order,
// key text or number width shows in these strings.
TEST(CborExpr, WorkedExamples) {
  EXPECT_EQ(hex_of(add_node()),
            "A7 64 6B 69 6E 64 64 65 78 70 72 62 6F 70 63 61 64 64 64 61 72 67 73 80 66 6B 77 61 72 67 73 A0 65 73 "
            "68 61 70 65 F6 65 64 74 79 70 65 F6 67 65 78 70 72 5F 69 64 F6");
  EXPECT_EQ(hex_of(literal(JsonValue(2.5))),
            "A4 64 6B 69 6E 64 67 6C 69 74 65 72 61 6C 65 64 74 79 70 65 65 46 6C 6F 61 74 65 73 68 61 70 65 81 01 "
            "65 76 61 6C 75 65 F9 41 00");
  ExprNode::Index idx;
  // Slice arguments go start, stop, step, as the read-back checks of the positional selectors
  // below confirm.
  idx.items = {IndexItem::integer(-1), IndexItem::slice(std::nullopt, 3, std::nullopt)};
  EXPECT_EQ(hex_of(ExprNode(idx)),
            "A2 64 6B 69 6E 64 65 69 6E 64 65 78 65 69 74 65 6D 73 82 A2 64 6B 69 6E 64 67 69 6E 74 65 67 65 72 65 "
            "76 61 6C 75 65 20 A4 64 6B 69 6E 64 65 73 6C 69 63 65 65 73 74 61 72 74 F6 64 73 74 6F 70 03 64 73 74 "
            "65 70 F6");
}

TEST(CborExpr, RoundTripsEveryVariant) {
  ExprNode::Expr e;
  e.op = "matmul";
  e.args = {input_signal("u", Dimension::matrix(2, 3)), literal(JsonValue(1), DType::Float)};
  e.kwargs.emplace("axis", literal(JsonValue(0)));
  e.kwargs.emplace("b", ExprNode(ExprNode::List{{input_signal("x"), input_signal("y")}}));
  e.shape = Dimension::matrix(2, 3);
  e.dtype = DType::Bool;
  e.expr_id = "e12";
  ExprNode::Signal s;
  s.name = "matmul";
  s.signal_kind = SignalKind::Expr;
  s.dim = Dimension::matrix(2, 3);
  s.dtype = DType::Bool;
  s.unit = "m/s";
  // A description holding non-ASCII UTF-8 bytes.
  s.description = "d\xC3\xA9";
  s.expr = ExprNode(e);
  s.expr_id = "e12";
  ExprNode::Resource res;
  res.path = "Root";
  res.name = "table";
  res.output_dim = Dimension::vector(4);
  JsonValue::Object obj;
  obj["b"] = JsonValue(JsonValue::Array{JsonValue(1.5), JsonValue(-2), JsonValue("s"), JsonValue()});
  obj["a"] = JsonValue(true);
  ExprNode::Index idx;
  // Index items at both ends of the 64-bit range.
  idx.items = {IndexItem::integer(std::numeric_limits<std::int64_t>::min()),
               IndexItem::slice(std::numeric_limits<std::int64_t>::max(), -3, 0)};
  ExprNode::Expr getitem;
  getitem.op = "getitem";
  getitem.args = {input_signal("v", Dimension::vector(5)), ExprNode(idx)};

  // One node of each variant: an expression signal wrapping an operation, two resources, a literal
  // holding an object, an operation with an index argument, an empty list, and a bare operation.
  const ExprNode nodes[] = {
      ExprNode(s),
      ExprNode(res),
      ExprNode(ExprNode::Resource{"Root", "r", ResourceKind::Interpolator, std::nullopt}),
      literal(JsonValue(obj), DType::Float, Dimension::vector(1)),
      ExprNode(getitem),
      ExprNode(ExprNode::List{}),
      add_node(),
  };
  for (const ExprNode& n : nodes) {
    const std::string hex = hex_of(n);
    expect_nested_read(hex);
    ExprNode back = read_value(hex, read_node);
    // The comparison is by re-written bytes, not node equality, because the Vector(1) literal in
    // the list reads back with a Scalar shape and would not compare equal.
    EXPECT_EQ(hex_of(back), hex);
  }
  // Vector(1) travels as [1] and comes back Scalar.
  ExprNode back = read_value(hex_of(literal(JsonValue(1), DType::Float, Dimension::vector(1))), read_node);
  EXPECT_EQ(back.as_literal().shape, Dimension::scalar());
}

// Every variant with every field set comes back equal, through the
// outermost reader and as a nested node alike.
TEST(CborExpr, EveryFullVariantRoundTrips) {
  // Unlike the list above, these nodes must read back equal as nodes, not just as bytes.
  for (const ExprNode& node : kestavo::test::every_variant_full()) {
    const std::string hex = hex_of(node);
    expect_nested_read(hex);
    EXPECT_EQ(read_value(hex, read_node), node) << hex;
  }
  // The signal's own fields, each under its key.
  const std::string hex = hex_of(kestavo::test::full_signal());
  // full_signal's unit and description must each appear as a key text followed directly by its
  // value text.
  for (const char* entry : {"unit", "description"}) {
    const std::string value = std::string(entry) == "unit" ? "m/s" : "forward speed";
    EXPECT_NE(hex.find(text_hex(entry) + " " + text_hex(value)), std::string::npos) << entry;
  }
}

// 1 stays an integer while 1.0 stays a float, and the cases show 1.0, 0.5 and -0.0 in the two-byte
// half-float form, 100000.0 in four bytes and 0.1 in eight.
TEST(CborExpr, LiteralValuesKeepTheirKinds) {
  const std::pair<JsonValue, const char*> cases[] = {
      {JsonValue(1), "01"},           {JsonValue(1.0), "F9 3C 00"},
      {JsonValue(0.5), "F9 38 00"},   {JsonValue(100000.0), "FA 47 C3 50 00"},
      {JsonValue(0.1), "FB 3F B9 99 99 99 99 99 9A"}, {JsonValue(-0.0), "F9 80 00"},
  };
  for (const auto& [v, value_hex] : cases) {
    const std::string hex = hex_of(literal(v));
    // The value is the literal's last entry, so its bytes are the tail of the hex.
    EXPECT_EQ(hex.substr(hex.size() - std::string(value_hex).size()), value_hex);
    // Reading must give back the value written, of the same kind.
    EXPECT_EQ(read_value(hex, read_node).as_literal().value, v);
  }
}

// A literal map with the entries given in hex.
std::string literal_map(const std::string& value_hex) {
  return "A4 " + text_hex("kind") + " " + text_hex("literal") + " " + text_hex("dtype") + " " + text_hex("Float") +
         " " + text_hex("shape") + " 81 01 " + text_hex("value") + " " + value_hex;
}

TEST(CborExpr, ReadingAcceptsOtherForms) {
  // The reference form; each variant built below must read to the same node as this one.
  const std::string lit = literal_map("F9 41 00");
  const ExprNode expected = literal(JsonValue(2.5));
  // The same entries with the kind entry moved to the end.
  const std::string kind_last = "A4 " + text_hex("dtype") + " " + text_hex("Float") + " " + text_hex("shape") +
                                " 81 01 " + text_hex("value") + " F9 41 00 " + text_hex("kind") + " " +
                                text_hex("literal");
  // The same map with every key written as a byte string, CBOR head 0x40 plus its length, instead
  // of as a text.
  const std::string bytes_keys = "A4 44 6B 69 6E 64 47 6C 69 74 65 72 61 6C 45 64 74 79 70 65 " + text_hex("Float") +
                                 " 45 73 68 61 70 65 81 01 45 76 61 6C 75 65 F9 41 00";
  // substr(3) drops the A4 head; the A5 head counts one extra entry, foo, whose value is skipped.
  const std::string extra = "A5 " + lit.substr(3) + " " + text_hex("foo") + " 82 01 A0";
  // The array form gives the variant name and then the fields by position: dtype, shape, value.
  const std::string array_form = "84 " + text_hex("literal") + " " + text_hex("Float") + " 81 01 F9 41 00";
  // An indefinite-length map, closed by the break byte FF.
  const std::string indefinite = "BF " + lit.substr(3) + " FF";
  // A tag C0 stands in front of the kind's text; the substr skips 3 + 3 * 13 hex characters, the
  // A4 head and the 13 bytes of the kind key and its literal text, keeping the rest of the map.
  const std::string tagged_name = "A4 " + text_hex("kind") + " C0 " + text_hex("literal") + lit.substr(3 + 3 * 13);
  for (const std::string& hex : {lit, kind_last, bytes_keys, extra, array_form, indefinite, tagged_name}) {
    EXPECT_EQ(hex_of(read_value(hex, read_node)), hex_of(expected)) << hex;
  }

  // A nested node may name its variant and fields by position.
  const std::string nested_literal = "A4 " + text_hex("kind") + " 04 00 " + text_hex("Float") + " 01 81 01 02 F9 41 00";
  const std::string list = "A2 " + text_hex("kind") + " " + text_hex("list") + " " + text_hex("items") + " 81 " +
                           nested_literal;
  ExprNode back = read_value(list, read_node);
  ASSERT_EQ(back.as_list().items.size(), 1u);
  EXPECT_EQ(hex_of(back.as_list().items[0]), hex_of(expected));

  // A one-element array naming only list reads as an empty list, so a list's items may be left
  // out, which an operation's fields may not (see the refusals).
  EXPECT_EQ(hex_of(read_value("81 " + text_hex("list"), read_node)), hex_of(ExprNode(ExprNode::List{})));

  // expr_id given as undefined is absent; kwargs with a name twice keep the last.
  const std::string add = hex_of(add_node());
  // The written operation ends in expr_id's null; swapping that last byte for F7, undefined, still
  // reads to the same node.
  const std::string undefined_id = add.substr(0, add.size() - 2) + "F7";
  EXPECT_EQ(hex_of(read_value(undefined_id, read_node)), add);
  // kwargs names a twice, with literals 1 and 2; a single entry survives, holding 2.
  const std::string kw = "A3 " + text_hex("kind") + " " + text_hex("expr") + " " + text_hex("op") + " " +
                         text_hex("f") + " " + text_hex("kwargs") + " A2 " + text_hex("a") + " " + literal_map("01") +
                         " " + text_hex("a") + " " + literal_map("02");
  ExprNode kwn = read_value(kw, read_node);
  ASSERT_EQ(kwn.as_expr().kwargs.size(), 1u);
  EXPECT_EQ(kwn.as_expr().kwargs.at("a").as_literal().value, JsonValue(2));

  // Selectors: by index, in sequence form, and with positional keys.
  const std::string index = "A2 " + text_hex("kind") + " " + text_hex("index") + " " + text_hex("items") +
                            " 83 A2 " + text_hex("kind") + " 00 00 04 84 " + text_hex("slice") + " 01 F6 20 A1 " +
                            text_hex("kind") + " 01";
  ExprNode idx = read_value(index, read_node);
  ASSERT_EQ(idx.as_index().items.size(), 3u);
  EXPECT_EQ(idx.as_index().items[0], IndexItem::integer(4));
  EXPECT_EQ(idx.as_index().items[1], IndexItem::slice(1, std::nullopt, -1));
  EXPECT_EQ(idx.as_index().items[2], IndexItem::slice(std::nullopt, std::nullopt, std::nullopt));
}

// Each malformed input must be refused with exactly this message, by the outermost reader and,
// where it applies, as a nested node.
TEST(CborExpr, Refusals) {
  const std::string args_null = "A3 " + text_hex("kind") + " " + text_hex("expr") + " " + text_hex("op") + " " +
                                text_hex("f") + " " + text_hex("args") + " F6";
  // An operation whose args array announces one node; each case appends that node.
  const std::string node_in_args = "A3 " + text_hex("kind") + " " + text_hex("expr") + " " + text_hex("op") + " " +
                                   text_hex("f") + " " + text_hex("args") + " 81 ";
  // An index node up to its items value; each case appends the items.
  const std::string selector_in = "A2 " + text_hex("kind") + " " + text_hex("index") + " " + text_hex("items") + " ";
  // The same bytes that read as a nested literal in ReadingAcceptsOtherForms; as the outermost
  // node, the integer variant 4 is refused.
  const std::string int_key_tag = "A4 " + text_hex("kind") + " 04 00 " + text_hex("Float") + " 01 81 01 02 F9 41 00";
  const std::string i64 = "expected i64";
  const std::pair<std::string, std::string> cases[] = {
      {"F6", "invalid type: Option value, expected internally tagged enum ExprNode"},
      {"05", "invalid type: integer `5`, expected internally tagged enum ExprNode"},
      {"C1 A0", "invalid type: enum, expected internally tagged enum ExprNode"},
      {"C2 41 05", "invalid type: integer `5` as u128, expected internally tagged enum ExprNode"},
      {"3B 80 00 00 00 00 00 00 00",
       "invalid type: integer `-9223372036854775809` as i128, expected internally tagged enum ExprNode"},
      {"C3 50 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "integer too large"},
      {text_hex("expr"), "invalid type: string \"expr\", expected internally tagged enum ExprNode"},
      {"A0", "missing field `kind`"},
      {"80", "missing field `kind`"},
      {"A2 " + text_hex("kind") + " " + text_hex("list") + " " + text_hex("kind") + " " + text_hex("list"),
       "duplicate field `kind`"},
      {"A1 " + text_hex("kind") + " " + text_hex("Expr"),
       "unknown variant `Expr`, expected one of `list`, `index`, `expr`, `signal`, `literal`, `resource`"},
      {"A1 " + text_hex("kind") + " 42 FF 78",
       "unknown variant `\xEF\xBF\xBDx`, expected one of `list`, `index`, `expr`, `signal`, `literal`, `resource`"},
      {int_key_tag, "invalid type: integer `4`, expected str or bytes"},
      {"A1 " + text_hex("kind") + " 7F FF", "invalid type: string, expected str or bytes"},
      {"81 " + text_hex("expr"), "invalid length 0, expected struct variant ExprNode::Expr with 6 elements"},
      {"85 " + text_hex("signal") + " " + text_hex("u") + " " + text_hex("Root") + " " + text_hex("input") + " 81 01",
       "invalid length 4, expected struct variant ExprNode::Signal with 9 elements"},
      {"85 " + text_hex("literal") + " " + text_hex("Float") + " 81 01 F9 41 00 00",
       "invalid length 4, expected 3 elements in sequence"},
      {"83 " + text_hex("list") + " 80 01", "invalid length 2, expected 1 element in sequence"},
      {"A1 " + text_hex("kind") + " " + text_hex("expr"), "missing field `op`"},
      {"A1 " + text_hex("kind") + " " + text_hex("literal"), "missing field `dtype`"},
      {args_null, "invalid type: Option value, expected a sequence"},
      {node_in_args + "A1 " + text_hex("kind") + " 06", "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {node_in_args + "A1 " + text_hex("kind") + " 20", "invalid type: integer `-1`, expected variant identifier"},
      {node_in_args + "F6", "invalid type: Option value, expected internally tagged enum ExprNode"},
      {node_in_args + "A2 " + text_hex("kind") + " 02 F4 00", "invalid type: boolean `false`, expected field identifier"},
      {node_in_args + "A3 " + text_hex("kind") + " 02 00 " + text_hex("a") + " 00 " + text_hex("b"),
       "duplicate field `op`"},
      {node_in_args + "A2 " + text_hex("kind") + " 02 00 42 FF FE", "invalid value: byte array, expected a string"},
      {"A3 " + text_hex("kind") + " " + text_hex("expr") + " " + text_hex("op") + " " + text_hex("f") + " " +
           text_hex("kwargs") + " 80",
       "invalid type: sequence, expected a map"},
      {literal_map("41 00"), "invalid type: byte array, expected any valid JSON value"},
      {literal_map("C0 01"), "untagged and internally tagged enums do not support enum input"},
      {literal_map("3B 80 00 00 00 00 00 00 00"),
       "invalid type: integer `-9223372036854775809` as i128, expected any value"},
      {literal_map("A1 01 02"), "invalid type: integer `1`, expected a string key"},
      {literal_map("A2 61 61 01 02 03"), "invalid type: integer `2`, expected a string"},
      {literal_map("F0"), "invalid type: simple, expected known simple value"},
      {"A4 " + text_hex("kind") + " " + text_hex("literal") + " " + text_hex("dtype") + " " + text_hex("float") + " " +
           text_hex("shape") + " 81 01 " + text_hex("value") + " 01",
       "Invalid data type: Unsupported data type 'float'"},
      {"A4 " + text_hex("kind") + " " + text_hex("literal") + " " + text_hex("dtype") + " " + text_hex("Float") + " " +
           text_hex("shape") + " 83 01 01 01 " + text_hex("value") + " 01",
       "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D"},
      {"A4 " + text_hex("kind") + " " + text_hex("literal") + " " + text_hex("dtype") + " " + text_hex("Float") + " " +
           text_hex("shape") + " 81 20 " + text_hex("value") + " 01",
       "invalid value: integer `-1`, expected usize"},
      {selector_in + "81 A1 " + text_hex("kind") + " 02", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {selector_in + "81 A1 " + text_hex("kind") + " " + text_hex("range"), "unknown variant `range`, expected `integer` or `slice`"},
      {selector_in + "81 81 " + text_hex("integer"), "invalid length 0, expected struct variant IndexItem::Integer with 1 element"},
      {selector_in + "81 83 " + text_hex("integer") + " 01 02", "invalid length 2, expected 1 element in sequence"},
      {selector_in + "81 82 " + text_hex("slice") + " 01", "invalid length 1, expected struct variant IndexItem::Slice with 3 elements"},
      {selector_in + "81 A1 " + text_hex("kind") + " " + text_hex("integer"), "missing field `value`"},
      {selector_in + "81 A2 " + text_hex("kind") + " " + text_hex("integer") + " " + text_hex("value") + " F6",
       "invalid type: Option value, " + i64},
      {selector_in + "81 A2 " + text_hex("kind") + " " + text_hex("integer") + " " + text_hex("value") + " F9 3C 00",
       "invalid type: floating point `1.0`, " + i64},
      {selector_in + "81 A2 " + text_hex("kind") + " " + text_hex("integer") + " " + text_hex("value") +
           " 1B 80 00 00 00 00 00 00 00",
       "invalid value: integer `9223372036854775808`, " + i64},
      {selector_in + "81 A3 " + text_hex("kind") + " " + text_hex("slice") + " " + text_hex("start") + " 01 " +
           text_hex("start") + " 02",
       "duplicate field `start`"},
      {selector_in + "81 " + text_hex("x"), "invalid type: string \"x\", expected internally tagged enum IndexItem"},
      {selector_in + "A0", "invalid type: map, expected a sequence"},
  };
  // semantic wraps the message as the semantic refusal that read_error reports.
  for (const auto& [hex, message] : cases) {
    EXPECT_EQ(read_error(hex, read_node), semantic(message)) << hex;
    // Only the outermost node reads its tag straight from the decoder; a
    // nested one also takes an index or an indefinite text.
    if (message.find("expected str or bytes") == std::string::npos) expect_nested_read(hex, message);
  }
  // A kind text whose two bytes are not valid UTF-8 fails as a syntax error rather than a semantic
  // refusal.
  EXPECT_EQ(read_error("A1 " + text_hex("kind") + " 62 FF FE", read_node), "Syntax(6)");

  // Entries are read in input order, a child node wholly before the entries
  // after it: the first fault met is the one reported.
  const std::string bad_child = text_hex("args") + " 81 A2 " + text_hex("kind") + " " + text_hex("list") + " " +
                                text_hex("items") + " F6";
  // shape given as a text instead of a sequence.
  const std::string bad_shape = text_hex("shape") + " " + text_hex("bad");
  const std::string head = "A4 " + text_hex("kind") + " " + text_hex("expr") + " " + text_hex("op") + " " +
                           text_hex("f") + " ";
  // With the bad child first its fault is reported, and with the bad shape first the shape's.
  EXPECT_EQ(read_error(head + bad_child + " " + bad_shape, read_node),
            semantic("invalid type: Option value, expected a sequence"));
  EXPECT_EQ(read_error(head + bad_shape + " " + bad_child, read_node),
            semantic("invalid type: string \"bad\", expected a sequence"));
}

TEST(CborExpr, DeepChainsAreWrittenAndRefusedWithoutRecursion) {
  // s = s + x, deeper than a recursive writer could go.
  std::string out;
  CborWriter w(out);
  // Building, writing and dropping the chain all run inside run_on_iterative_stack.
  test::run_on_iterative_stack([&] {
    ExprNode s = input_signal("x");
    const ExprNode x = input_signal("x");
    for (std::size_t i = 0; i < test::kPastRecursionDepth; ++i) {
      ExprNode::Expr e;
      e.op = "add";
      // s is moved into the new node's arguments, so each level takes the chain below it without
      // copying it.
      e.args = {std::move(s), x};
      s = ExprNode(std::move(e));
    }
    write_expr(w, s);
  });
  // At least 50 bytes per level, showing the whole chain was written rather than cut short.
  EXPECT_GT(out.size(), test::kPastRecursionDepth * 50);
  // The reader goes down as far as its nesting budget, then refuses.
  CborReader r(out);
  auto back = read_expr(r);
  ASSERT_FALSE(back.ok());
  // The refusal is the nesting-budget one, not another error.
  EXPECT_EQ(back.error().debug(), "RecursionLimitExceeded");

  // Within the budget (each Expr takes two levels: its map and its args),
  // a chain reads back.
  ExprNode t = input_signal("x");
  for (int i = 0; i < 1000; ++i) {
    ExprNode::Expr e;
    e.op = "neg";
    e.args = {std::move(t)};
    t = ExprNode(std::move(e));
  }
  out.clear();
  // w still writes into out, which was just cleared, so out holds only the 1000-level chain.
  write_expr(w, t);
  CborReader r2(out);
  auto ok = read_expr(r2);
  ASSERT_TRUE(ok.ok()) << ok.error().debug();
  std::string again;
  CborWriter w2(again);
  write_expr(w2, *ok);
  // Reading and writing again gives exactly the same bytes.
  EXPECT_EQ(again, out);
}

}  // namespace
}  // namespace kestavo

namespace kestavo {
namespace {

// A literal nested as deep as the nesting budget allows is read, compared
// and dropped on a thread with a small stack.
TEST(CborExpr, DeepLiteralOnASmallStack) {
  // A literal in array form, 17 bytes for the array head, the literal and Float texts and shape
  // [1], then a value of 2047 nested one-element arrays around the integer 1: 17 + 2047 + 1 = 2065
  // bytes.
  const std::string doc = test::hex_to_bytes("84 67 6C 69 74 65 72 61 6C 65 46 6C 6F 61 74 81 01") +
                          std::string(2047, static_cast<char>(0x81)) + test::hex_to_bytes("01");
  ASSERT_EQ(doc.size(), 2065u);
  test::run_on_small_stack([&] {
    CborReader r(doc);
    auto node = read_expr(r);
    ASSERT_TRUE(node.ok()) << node.error().debug();
    CborReader r2(doc);
    auto same = read_expr(r2);
    ASSERT_TRUE(same.ok());
    // Two reads of the same bytes must compare equal across the full depth.
    EXPECT_TRUE(*node == *same);
    std::string other = doc;
    // Changing the innermost integer from 1 to 2 makes the trees differ only at their deepest
    // point, so the comparison must go the whole depth to tell them apart.
    other.back() = 0x02;
    CborReader r3(other);
    auto different = read_expr(r3);
    ASSERT_TRUE(different.ok());
    EXPECT_FALSE(*node == *different);
  });
}

}  // namespace
}  // namespace kestavo

namespace kestavo {
namespace {

// read_expr reads the writer's form straight into nodes and leaves all else
// to read_expr_buffered: both must agree in every outcome (the node, the
// bytes consumed, the refusal with its offset).
void expect_direct_agrees(const std::string& hex) {
  const std::string doc = hex_to_bytes(hex);
  CborReader direct_reader(doc);
  CborReader buffered_reader(doc);
  auto direct = read_expr(direct_reader);
  auto buffered = read_expr_buffered(buffered_reader);
  ASSERT_EQ(direct.ok(), buffered.ok()) << hex;
  if (direct.ok()) {
    EXPECT_EQ(*direct, *buffered) << hex;
    // Both readers must have consumed the same number of bytes.
    EXPECT_EQ(direct_reader.position(), buffered_reader.position()) << hex;
  } else {
    // debug() carries the refusal and its offset, so both must fail the same way at the same
    // place.
    EXPECT_EQ(direct.error().debug(), buffered.error().debug()) << hex;
  }
}

// A chain of `depth` neg operations over a vector input; depth 0 gives the bare signal.
ExprNode neg_chain(int depth) {
  ExprNode n = input_signal("x", Dimension::vector(2));
  for (int i = 0; i < depth; ++i) {
    ExprNode::Expr e;
    e.op = "neg";
    e.args.push_back(n);
    n = ExprNode(std::move(e));
  }
  return n;
}

TEST(CborExpr, DirectAndBufferedReadsAgreeOnTheWritersForm) {
  for (const ExprNode& node : kestavo::test::every_variant_full()) {
    const std::string hex = hex_of(node);
    expect_direct_agrees(hex);
    EXPECT_EQ(read_value(hex, read_node), node) << hex;
  }
  // Deeper than the direct way goes natively: the exact way reads it.
  for (int depth : {10, 47, 48, 49, 200}) {
    const std::string hex = hex_of(neg_chain(depth));
    expect_direct_agrees(hex);
    EXPECT_EQ(read_value(hex, read_node), neg_chain(depth)) << depth;
  }
}

// Signals computed by operations of signals, each node in the writers'
// exact form, every field set.
ExprNode exact_forms() {
  // The operation sets arguments, a keyword argument, shape, dtype and expr_id, and the signal
  // wrapping it also sets unit, description and a path with several separators.
  ExprNode::Expr product;
  product.op = "mul";
  product.args = {input_signal("k", Dimension::vector(3)), input_signal("u", Dimension::vector(3))};
  product.shape = Dimension::vector(3);
  product.dtype = DType::Float;
  product.expr_id = "e7";
  product.kwargs.emplace("axis", input_signal("a"));
  ExprNode::Signal s;
  s.name = "y";
  s.path = "Root.s1::s2::b::y";
  s.signal_kind = SignalKind::Expr;
  s.dim = Dimension::vector(3);
  s.dtype = DType::Float;
  s.unit = "m";
  s.description = "scaled input";
  s.expr = ExprNode(std::move(product));
  s.expr_id = "e8";
  return list({ExprNode(std::move(s)), input_signal("x")});
}

TEST(CborExpr, DirectAndBufferedReadsAgreeOnChangedExactForms) {
  const ExprNode node = exact_forms();
  // A round trip first, then every changed form of the bytes through both readers.
  const std::string bytes = hex_to_bytes(hex_of(node));
  EXPECT_EQ(read_value(bytes_to_hex(bytes), read_node), node);
  for_each_changed_form(bytes, [](const std::string& changed) { expect_direct_agrees(bytes_to_hex(changed)); });
}

// Signals whose leading entries (name to description) are read in place
// from the bytes held, and some that are too long for that: every text
// head, dimension count width, kind and dtype the writers put there.
std::vector<ExprNode> in_place_signals() {
  // Builds a signal with every field given; expr stays empty unless passed.
  auto make = [](std::string name, std::string path, SignalKind kind, Dimension dim, DType dtype, std::string unit,
                 std::string description, std::optional<std::string> expr_id,
                 std::optional<ExprNode> expr = std::nullopt) {
    ExprNode::Signal s;
    s.name = std::move(name);
    s.path = std::move(path);
    s.signal_kind = kind;
    s.dim = dim;
    s.dtype = dtype;
    s.unit = std::move(unit);
    s.description = std::move(description);
    s.expr_id = std::move(expr_id);
    s.expr = std::move(expr);
    return ExprNode(std::move(s));
  };
  // The list covers texts with one-byte and two-byte length heads (30, 240 and 300 bytes),
  // dimension counts of 24, 300 and 70000, which need one, two and four extra bytes in CBOR, every
  // signal kind, both dtypes, and signals with and without expr_id and expr.
  const ExprNode u = input_signal("u", Dimension::vector(3));
  return {
      make("q", "Root.a::q", SignalKind::DState, Dimension::matrix(2, 3), DType::Bool, "kg", "mass \xC3\xA9t\xC3\xA9",
           "e9"),
      make(std::string(30, 'n'), "Root.b::n", SignalKind::Param, Dimension::vector(300), DType::Float, "s", "", std::nullopt),
      make("w", "Root.c::w", SignalKind::Output, Dimension::vector(70000), DType::Float, "", "wide", "e10"),
      make("h", std::string(240, 'p'), SignalKind::State, Dimension::vector(24), DType::Float, "m", "", std::nullopt),
      make("d", "Root.d::d", SignalKind::Input, Dimension::scalar(), DType::Bool, "", std::string(300, 'x'), "e11"),
      // Texts of 3 to 17 bytes, not all ASCII: a byte changed anywhere in
      // them is seen.
      make("\xC3\xA9t\xC3\xA9", "Root.e::abcdefgh", SignalKind::Input, Dimension::vector(5), DType::Float, "\xC2\xB5s",
           "seventeen bytes\xC3\xA9", "e12"),
      make("abc\xC3\xA9", "Root.f::x\xC3\xA9", SignalKind::Expr, Dimension::vector(2), DType::Bool, "abcdefg",
           "sixteen bytes \xC3\xA9", std::nullopt),
      // With an expression: its own texts go after the signal's held ones,
      // past the room the scratch had when these are long.
      make("y", "Root.g::y", SignalKind::Expr, Dimension::vector(3), DType::Float, "m", "", std::nullopt,
           call("neg", {u})),
      make("z", "Root.g::z", SignalKind::Expr, Dimension::vector(3), DType::Float, "", "out \xC3\xA9", "e13",
           call("add", {u, make(std::string(200, 'a'), "Root.g::a", SignalKind::Input, Dimension::vector(3),
                                DType::Float, "s", std::string(900, 'b'), "e14")})),
  };
}

// With a nesting budget of `budget`, both ways agree (the value, or the
// refusal with its offset).
void expect_budget_agrees(const std::string& bytes, std::uint32_t budget) {
  // Both readers get the same bytes and the same nesting budget.
  CborReader direct(bytes, budget);
  CborReader buffered(bytes, budget);
  auto a = read_expr(direct);
  auto b = read_expr_buffered(buffered);
  ASSERT_EQ(a.ok(), b.ok()) << budget;
  if (a.ok()) {
    EXPECT_EQ(*a, *b) << budget;
  } else {
    EXPECT_EQ(a.error().debug(), b.error().debug()) << budget;
  }
}

// A node partly read in place: read back whole, handed over a few bytes at
// a time (the bytes held then end inside it), with a small nesting budget,
// and changed one byte at a time.
void expect_read_in_place_agrees(const ExprNode& node) {
  const std::string bytes = hex_to_bytes(hex_of(node));
  SCOPED_TRACE(bytes_to_hex(bytes.substr(0, 40)));
  EXPECT_EQ(read_value(bytes_to_hex(bytes), read_node), node);
  // Served 1, 7 or 64 bytes at a time, the bytes held end partway through the node; the read must
  // still give the node and stop exactly at the last byte.
  for (const std::size_t piece : {1, 7, 64}) {
    PieceSource source(bytes, piece);
    CborReader r(source);
    auto back = read_expr(r);
    ASSERT_TRUE(back.ok()) << piece;
    EXPECT_EQ(*back, node) << piece;
    EXPECT_EQ(r.position(), bytes.size()) << piece;
  }
  // Small budgets, at which both ways must give the same value or the same refusal.
  for (const std::uint32_t budget : {1u, 2u, 3u}) expect_budget_agrees(bytes, budget);
  // The byte-by-byte sweep is kept to nodes of at most 200 bytes.
  if (bytes.size() > 200) return;
  for_each_changed_form(bytes, [](const std::string& changed) { expect_direct_agrees(bytes_to_hex(changed)); });
}

TEST(CborExpr, DirectAndBufferedReadsAgreeOnSignalsReadInPlace) {
  for (const ExprNode& node : in_place_signals()) expect_read_in_place_agrees(node);
}

// Operations whose entries after the arguments (no keyword arguments, the
// shape, dtype and expression id) are read in place from the bytes held,
// and some that are not: every shape width, dtype and id the writers put
// there, each absent too.
std::vector<ExprNode> in_place_operations() {
  auto make = [](std::string op, std::vector<ExprNode> args, std::optional<Dimension> shape,
                 std::optional<DType> dtype, std::optional<std::string> expr_id) {
    ExprNode::Expr e;
    e.op = std::move(op);
    e.args = std::move(args);
    e.shape = shape;
    e.dtype = dtype;
    e.expr_id = std::move(expr_id);
    return ExprNode(std::move(e));
  };
  // Operations with two, one or no arguments, a shape up to a 70000-element vector nested in an
  // argument, ids from two to 300 bytes, and each of shape, dtype and id absent in some node.
  const ExprNode k = input_signal("k", Dimension::vector(3));
  const ExprNode u = input_signal("u", Dimension::vector(3));
  return {
      make("mul", {k, u}, Dimension::vector(3), DType::Float, "e7"),
      make("neg", {u}, std::nullopt, std::nullopt, std::nullopt),
      make("add", {k, u}, Dimension::matrix(2, 3), DType::Bool, std::string(300, 'i')),
      make("stack", {}, Dimension::scalar(), std::nullopt, "e1"),
      make("sub", {make("neg", {k}, Dimension::vector(70000), DType::Float, std::nullopt), u}, Dimension::vector(300),
           std::nullopt, "e12"),
      make("frobnicate", {u}, std::nullopt, DType::Bool, std::string(30, 'j')),
  };
}

TEST(CborExpr, DirectAndBufferedReadsAgreeOnOperationsReadInPlace) {
  for (const ExprNode& node : in_place_operations()) expect_read_in_place_agrees(node);
}

// Keys taken in place are taken only where the key rule takes them: with
// a scratch area of any size, both ways agree.
TEST(CborExpr, KeysTakenInPlaceKeepTheScratchArea) {
  std::vector<ExprNode> nodes = in_place_operations();
  // An expression signal around the first operation is added, so keys inside a signal are covered
  // as well.
  nodes.push_back(expr_signal(nodes.front(), Dimension::vector(3)));
  for (const ExprNode& node : nodes) {
    const std::string bytes = hex_to_bytes(hex_of(node));
    // The third reader argument sets the scratch area's size; every size from 0 to 12 must leave
    // the two ways agreeing.
    for (std::size_t scratch = 0; scratch <= 12; ++scratch) {
      SCOPED_TRACE(scratch);
      CborReader direct(bytes, CborReader::kDefaultNestingBudget, scratch);
      CborReader buffered(bytes, CborReader::kDefaultNestingBudget, scratch);
      auto a = read_expr(direct);
      auto b = read_expr_buffered(buffered);
      ASSERT_EQ(a.ok(), b.ok());
      if (a.ok()) {
        EXPECT_EQ(*a, *b);
      } else {
        EXPECT_EQ(a.error().debug(), b.error().debug());
      }
    }
  }
}

// The dimension list takes one level more than the signal: with the budget
// used up there, the signal is refused as the exact way refuses it.
TEST(CborExpr, SignalsReadInPlaceKeepTheNestingBudget) {
  // A list holding one input signal with a three-element dimension; each budget from 1 to 4 must
  // give the same value or refusal both ways.
  const std::string doc = hex_to_bytes(hex_of(list({input_signal("u", Dimension::vector(3))})));
  for (const std::uint32_t budget : {1u, 2u, 3u, 4u}) expect_budget_agrees(doc, budget);
}

// A literal's value is read straight into its tree in the written form;
// any other form is left to the exact way, and both agree on every one.
TEST(CborExpr, DirectAndBufferedReadsAgreeOnLiteralValues) {
  // A one-element zero literal whose last byte is its value 00; cutting that byte leaves
  // everything before the value, so any value bytes can be appended.
  const std::string zero = hex_of(literal(JsonValue(0), DType::Float, Dimension::vector(1)));
  ASSERT_EQ(zero.substr(zero.size() - 2), "00");
  const std::string literal_of = zero.substr(0, zero.size() - 2);
  const char* values[] = {
      // bignums and other tags, on values and keys
      "C2 41 01", "C3 41 01", "C1 01", "82 01 C2 41 01", "A1 C1 61 61 01",
      // byte strings: as values, as the first key, as a later key
      "41 61", "82 01 41 61", "A1 41 61 01", "A2 61 61 01 41 62 02", "A2 61 61 01 41 FF 02",
      // non-finite floats, undefined, integers beyond 64 bits, unknown simple values, a stray break
      "F9 7E 00", "FA 7F 80 00 00", "F7", "3B 80 00 00 00 00 00 00 00", "F8 20", "82 01 FF",
      // indefinite texts and containers, keys out of order and repeated
      "7F 61 61 61 62 FF", "9F 01 FF", "BF 61 61 01 FF", "A2 61 62 01 61 61 02", "A2 61 61 01 61 61 02",
      // keys of other types, truncation
      "A1 01 02", "A1 80 02", "82 01", "A1 61 61",
  };
  for (const char* value : values) expect_direct_agrees(literal_of + value);
  JsonValue::Object object;
  // An object holding a nested object and an array of mixed items with a null, read at budgets 1
  // to 4 and changed byte by byte.
  object["b"] = JsonValue(JsonValue::Array{JsonValue(1.5), JsonValue(-2), JsonValue("s"), JsonValue()});
  object["a"] = JsonValue(JsonValue::Object{{"c", JsonValue(true)}});
  const std::string bytes = hex_to_bytes(hex_of(literal(JsonValue(object), DType::Float, Dimension::vector(1))));
  for (const std::uint32_t budget : {1u, 2u, 3u, 4u}) expect_budget_agrees(bytes, budget);
  for_each_changed_form(bytes, [](const std::string& changed) { expect_direct_agrees(bytes_to_hex(changed)); });
}

// A large literal holds its value's items in 16 bytes each, and is read
// without a second tree beside it: at most twice that is held meanwhile.
TEST(CborExpr, LargeLiteralValuesHoldSixteenBytesAnItem) {
  // With 100000 items the bounds come to 16 * 100000 + 16384 = 1,616,384 bytes held once the node
  // is read, and 32 * 100000 + 16384 = 3,216,384 at the peak.
  constexpr std::size_t kItems = 100000;
  // 16 KiB of slack, 16384 bytes.
  constexpr std::int64_t kSlack = 16 << 10;
  std::string bytes;
  {
    CborWriter w(bytes);
    write_expr(w, literal(JsonValue(JsonValue::Array(kItems, JsonValue(0))), DType::Float, Dimension::vector(kItems)));
  }
  // The meter starts after the bytes are written, so only the read's allocations count.
  test::AllocationMeter meter;
  std::int64_t held = 0;
  {
    CborReader r(bytes);
    auto node = read_expr(r);
    ASSERT_TRUE(node.ok());
    ASSERT_EQ(node->as_literal().value.as_array().size(), kItems);
    // Taken while the node is still alive, so held is what the finished node keeps.
    held = meter.held();
  }
  EXPECT_LE(held, std::int64_t{kItems} * 16 + kSlack);
  EXPECT_LE(meter.peak(), std::int64_t{kItems} * 32 + kSlack);
}

TEST(CborExpr, DirectAndBufferedReadsAgreeOnOtherForms) {
  const std::string signal_hex = hex_of(input_signal("u", Dimension::vector(3)));
  const std::string sig = signal_hex.substr(3);  // the entries of the 9-entry map
  // The head of a list node up to its items value; each case appends the items.
  const std::string list_of = "A2 " + text_hex("kind") + " " + text_hex("list") + " " + text_hex("items");
  // None of these is the writer's exact form, so they exercise the part read_expr leaves to
  // read_expr_buffered.
  const std::string hexes[] = {
      // undefined where null is written
      "A9" + sig.substr(0, sig.rfind(text_hex("expr_id"))) + text_hex("expr_id") + " F7",
      // an indefinite map, an indefinite list of nodes
      "BF " + sig + " FF",
      list_of + " 9F " + signal_hex + " " + signal_hex + " FF",
      // a nested node named by position, keyed by bytes, tag not first
      list_of + " 81 A2 " + text_hex("kind") + " 00 " + text_hex("items") + " 80",
      list_of + " 81 A2 44 6B 69 6E 64 " + text_hex("list") + " " + text_hex("items") + " 80",
      list_of + " 81 A2 " + text_hex("items") + " 80 " + text_hex("kind") + " " + text_hex("list"),
      // repeated field, second tag, unknown entry, missing field
      "A3 " + text_hex("kind") + " " + text_hex("list") + " " + text_hex("items") + " 80 " + text_hex("items") + " 80",
      "A3 " + text_hex("kind") + " " + text_hex("list") + " " + text_hex("items") + " 80 " + text_hex("kind") + " " +
          text_hex("list"),
      "A3 " + text_hex("kind") + " " + text_hex("list") + " " + text_hex("items") + " 80 " + text_hex("zz") + " 82 01 F6",
      "A2 " + text_hex("kind") + " " + text_hex("resource") + " " + text_hex("path") + " " + text_hex("P"),
      // wrong types, unknown variant, truncation, a tagged child
      list_of + " 81 " + signal_hex.substr(0, signal_hex.size() - 6),
      list_of + " 81 A1 " + text_hex("kind") + " " + text_hex("nope"),
      list_of + " A0",
      list_of + " 81 C1 " + signal_hex,
      "A2 " + text_hex("kind") + " " + text_hex("list") + " " + text_hex("items") + " 81 01",
  };
  for (const std::string& hex : hexes) expect_direct_agrees(hex);
}

// An operation in the writer's form but for its keyword arguments, which
// give a name more than once with different values: the written form is
// taken, and keeps the later value as the buffered reader does.
TEST(CborExpr, RepeatedKeywordKeepsTheLaterValueBothWays) {
  const auto lit = [](double v) { return literal(JsonValue(v)); };
  const auto kw = [](std::string_view name) { return text_hex(name); };
  const auto val = [&](double v) { return hex_of(lit(v)); };
  ExprNode::Kwargs one;
  one.emplace("a", lit(1.5));
  ExprNode::Expr e;
  e.op = "f";
  e.args = {input_signal("u")};
  e.kwargs = one;
  e.shape = Dimension::vector(2);
  e.dtype = DType::Float;
  e.expr_id = "e3";
  const ExprNode written(e);
  const std::string whole = hex_of(written);
  // The writer's kwargs entry, a one-entry map under a, located in the full bytes so each case can
  // splice in a different map.
  const std::string kwargs = text_hex("kwargs") + " A1 " + kw("a") + " " + val(1.5);
  const std::size_t at = whole.find(kwargs);
  ASSERT_NE(at, std::string::npos);
  struct Case {
    std::string map;
    std::vector<std::pair<std::string, double>> kept;
  };
  const Case cases[] = {
      {"A2 " + kw("a") + " " + val(1.5) + " " + kw("a") + " " + val(2.5), {{"a", 2.5}}},
      {"A3 " + kw("a") + " " + val(1.5) + " " + kw("b") + " " + val(4.5) + " " + kw("a") + " " + val(2.5),
       {{"a", 2.5}, {"b", 4.5}}},
      {"A3 " + kw("b") + " " + val(4.5) + " " + kw("a") + " " + val(1.5) + " " + kw("a") + " " + val(2.5),
       {{"a", 2.5}, {"b", 4.5}}},
      {"A3 " + kw("a") + " " + val(1.5) + " " + kw("a") + " " + val(2.5) + " " + kw("a") + " " + val(3.5),
       {{"a", 3.5}}},
  };
  for (const Case& c : cases) {
    // The written bytes with only the kwargs map replaced.
    const std::string hex = whole.substr(0, at) + text_hex("kwargs") + " " + c.map + whole.substr(at + kwargs.size());
    SCOPED_TRACE(hex);
    const std::string bytes = hex_to_bytes(hex);
    CborReader taken(bytes);
    // take_written must still take these bytes as the written form despite the repeated name.
    const std::optional<ExprNode> node = take_written<ExprCodec, ExprNode>(taken);
    ASSERT_TRUE(node.has_value());
    ExprNode::Expr want = e;
    want.kwargs.clear();
    // The expected node keeps one value per name, the last one given.
    for (const auto& [name, v] : c.kept) want.kwargs.emplace(name, lit(v));
    EXPECT_EQ(*node, ExprNode(want));
    EXPECT_EQ(read_value(hex, read_node), ExprNode(want));
    EXPECT_EQ(read_value(hex, [](CborReader& r) { return read_expr_buffered(r); }), ExprNode(want));
    expect_direct_agrees(hex);
  }
}

// A node's map in hex: its tag entry first and the other entries in the
// order given, or the others reversed and the tag entry last.
std::string node_map(std::string_view kind, const std::vector<std::pair<std::string, std::string>>& entries,
                     bool kind_last) {
  // 0xA0 plus n is the one-byte CBOR head of a map with n entries, up to 23; the extra one counts
  // the kind entry.
  std::string out = bytes_to_hex(std::string(1, static_cast<char>(0xA0 + entries.size() + 1)));
  const std::string tag = " " + text_hex("kind") + " " + text_hex(kind);
  if (!kind_last) out += tag;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Entries are reversed when the kind goes last, so each entry is tried both before and after
    // the tag.
    const auto& [key, value] = kind_last ? entries[entries.size() - 1 - i] : entries[i];
    out += " " + key + " " + value;
  }
  if (kind_last) out += tag;
  return out;
}

// A tag in front of any item held for a node (any entry but the outermost
// node's own tag) is refused, by the direct way as by the buffered one,
// whatever the order of the node's entries; untagged, both read the same
// node. "{T}" marks where the tag goes.
TEST(CborExpr, TaggedItemsAreRefusedWhereverTheyStand) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const auto key = [](std::string_view k) { return text_hex(k); };
  // The nine signal entries in the writer's order; 60 is an empty text and F6 null.
  const auto signal_entries = [&](std::string name, std::string dim, std::string expr, std::string expr_id) {
    return Entries{{key("name"), name},       {key("path"), key("R.b::a")}, {key("signal_kind"), key("input")},
                   {key("dim"), dim},         {key("dtype"), key("Float")}, {key("unit"), "60"},
                   {key("description"), "60"}, {key("expr"), expr},          {key("expr_id"), expr_id}};
  };
  // An input signal named a with a one-element dimension of 3 and no expression or id.
  const Entries plain_signal = signal_entries(key("a"), "81 03", "F6", "F6");
  // Copies the entries with one value replaced, indexed by the SignalField, LiteralField,
  // ExprField or ResourceField constants.
  const auto with = [](Entries entries, std::size_t i, std::string value) {
    entries[i].second = std::move(value);
    return entries;
  };
  // Copies the entries with one key replaced.
  const auto rekey = [](Entries entries, std::size_t i, std::string k) {
    entries[i].first = std::move(k);
    return entries;
  };
  const Entries plain_literal = {{key("dtype"), key("Float")}, {key("shape"), "81 02"}, {key("value"), "01"}};
  const std::string lit = node_map("literal", plain_literal, false);
  // An operation whose args and kwargs each hold the plain literal, the kwargs under the key a.
  const Entries plain_expr = {{key("op"), key("f")},        {key("args"), "81 " + lit}, {key("kwargs"), "A1 61 61 " + lit},
                              {key("shape"), "81 03"},      {key("dtype"), key("Float")}, {key("expr_id"), key("e1")}};
  const Entries plain_resource = {{key("path"), key("Root")},
                                  {key("name"), key("table")},
                                  {key("resource_kind"), key("interpolator")},
                                  {key("output_dim"), "81 07"}};
  // Index selectors: an integer 1, and a slice with start 1 and no stop or step.
  const std::string integer = node_map("integer", {{key("value"), "01"}}, false);
  const std::string slice = node_map("slice", {{key("start"), "01"}, {key("stop"), "F6"}, {key("step"), "F6"}}, false);
  const auto items = [&](std::string value) { return Entries{{key("items"), std::move(value)}}; };
  // A whole signal node with the tag between its dimension list head and the count, for use as a
  // child.
  const std::string nested_signal_dim = node_map("signal", with(plain_signal, SignalField::dim, "81 {T} 03"), false);

  struct Row {
    const char* position;
    std::string_view kind;
    Entries entries;
  };
  const Row rows[] = {
      {"signal dim count", "signal", with(plain_signal, SignalField::dim, "81 {T} 03")},
      {"signal dim second count", "signal", with(plain_signal, SignalField::dim, "82 02 {T} 03")},
      {"signal dim list", "signal", with(plain_signal, SignalField::dim, "{T} 81 03")},
      {"signal name", "signal", with(plain_signal, SignalField::name, "{T} " + key("a"))},
      {"signal kind", "signal", with(plain_signal, SignalField::signal_kind, "{T} " + key("input"))},
      {"signal dtype", "signal", with(plain_signal, SignalField::dtype, "{T} " + key("Float"))},
      {"signal unit", "signal", with(plain_signal, SignalField::unit, "{T} 60")},
      {"signal expr null", "signal", with(plain_signal, SignalField::expr, "{T} F6")},
      {"signal expr node", "signal", with(plain_signal, SignalField::expr, "{T} " + lit)},
      {"signal expr_id null", "signal", with(plain_signal, SignalField::expr_id, "{T} F6")},
      {"signal expr_id text", "signal", with(plain_signal, SignalField::expr_id, "{T} " + key("e1"))},
      {"signal key", "signal", rekey(plain_signal, SignalField::dim, "{T} " + key("dim"))},
      {"literal shape count", "literal", with(plain_literal, LiteralField::shape, "81 {T} 02")},
      {"literal dtype", "literal", with(plain_literal, LiteralField::dtype, "{T} " + key("Float"))},
      {"literal value", "literal", with(plain_literal, LiteralField::value, "{T} 01")},
      {"literal value element", "literal", with(plain_literal, LiteralField::value, "82 01 {T} 02")},
      {"literal value entry", "literal", with(plain_literal, LiteralField::value, "A1 61 61 {T} 01")},
      {"expr shape count", "expr", with(plain_expr, ExprField::shape, "81 {T} 03")},
      {"expr shape null", "expr", with(plain_expr, ExprField::shape, "{T} F6")},
      {"expr dtype", "expr", with(plain_expr, ExprField::dtype, "{T} " + key("Float"))},
      {"expr expr_id", "expr", with(plain_expr, ExprField::expr_id, "{T} " + key("e1"))},
      {"expr op", "expr", with(plain_expr, ExprField::op, "{T} " + key("f"))},
      {"expr args", "expr", with(plain_expr, ExprField::args, "{T} 81 " + lit)},
      {"expr argument", "expr", with(plain_expr, ExprField::args, "81 {T} " + lit)},
      {"expr argument's dim count", "expr", with(plain_expr, ExprField::args, "81 " + nested_signal_dim)},
      {"expr kwargs", "expr", with(plain_expr, ExprField::kwargs, "{T} A1 61 61 " + lit)},
      {"expr kwargs key", "expr", with(plain_expr, ExprField::kwargs, "A1 {T} 61 61 " + lit)},
      {"expr kwargs value", "expr", with(plain_expr, ExprField::kwargs, "A1 61 61 {T} " + lit)},
      {"resource output_dim count", "resource", with(plain_resource, ResourceField::output_dim, "81 {T} 07")},
      {"resource output_dim list", "resource", with(plain_resource, ResourceField::output_dim, "{T} 81 07")},
      {"resource kind", "resource", with(plain_resource, ResourceField::resource_kind, "{T} " + key("interpolator"))},
      {"resource path", "resource", with(plain_resource, ResourceField::path, "{T} " + key("Root"))},
      {"index item", "index", items("82 {T} " + integer + " " + slice)},
      {"index item value", "index", items("81 " + node_map("integer", {{key("value"), "{T} 01"}}, false))},
      {"index slice start", "index", items("81 " + node_map("slice", {{key("start"), "{T} 01"}, {key("stop"), "F6"},
                                                                      {key("step"), "F6"}}, false))},
      {"list item", "list", items("81 {T} " + lit)},
      {"list item's tag", "list", items("81 A4 " + key("kind") + " {T} " + key("literal") + lit.substr(3 + 3 * 13))},
      {"list item's key", "list", items("81 A4 " + key("kind") + " " + key("literal") + " {T} " + lit.substr(3 + 3 * 13))},
      {"list item's dim count", "list", items("81 " + nested_signal_dim)},
  };
  // Every tagged row must fail both ways with this message.
  const CborError refusal = CborError::semantic("untagged and internally tagged enums do not support enum input");
  for (const Row& row : rows) {
    for (const bool kind_last : {false, true}) {
      const std::string pattern = node_map(row.kind, row.entries, kind_last);
      const std::size_t at = pattern.find("{T}");
      ASSERT_NE(at, std::string::npos) << row.position;
      // No tag, the one-byte tag heads C0 and CE, and a three-byte one; the empty tag checks that
      // each pattern is a valid node.
      for (const char* tag : {"", "C0", "CE", "D9 D9 F7"}) {
        SCOPED_TRACE(std::string(row.position) + (kind_last ? ", kind last, tag " : ", kind first, tag ") + tag);
        // The three characters {T} are replaced by the tag's hex.
        const std::string doc = hex_to_bytes(std::string(pattern).replace(at, 3, tag));
        CborReader direct_reader(doc);
        CborReader buffered_reader(doc);
        auto direct = read_expr(direct_reader);
        auto buffered = read_expr_buffered(buffered_reader);
        // Untagged, both readers must read the node and consume every byte.
        if (*tag == '\0') {
          ASSERT_TRUE(direct.ok()) << direct.error().debug();
          ASSERT_TRUE(buffered.ok()) << buffered.error().debug();
          EXPECT_EQ(*direct, *buffered);
          EXPECT_EQ(direct_reader.position(), doc.size());
          EXPECT_EQ(buffered_reader.position(), doc.size());
        } else {
          ASSERT_FALSE(direct.ok());
          ASSERT_FALSE(buffered.ok());
          EXPECT_EQ(direct.error().debug(), refusal.debug());
          EXPECT_EQ(buffered.error().debug(), refusal.debug());
        }
      }
    }
  }
  // The outermost node's own tag alone may be tagged: both ways read it.
  for (const bool kind_last : {false, true}) {
    const std::string plain = node_map("signal", plain_signal, kind_last);
    // The tag goes in front of the kind's value text; find lands there rather than on the
    // signal_kind key because that key's text has a different length head.
    const std::string tagged = std::string(plain).replace(plain.find(key("signal")), 0, "D9 D9 F7 CE ");
    const std::string doc = hex_to_bytes(tagged);
    CborReader direct_reader(doc);
    auto direct = read_expr(direct_reader);
    ASSERT_TRUE(direct.ok()) << direct.error().debug();
    // The tagged read must equal the untagged bytes read through the buffered reader.
    EXPECT_EQ(*direct, read_value(plain, [](CborReader& r) { return read_expr_buffered(r); }));
    expect_direct_agrees(tagged);
  }
}

// read_expr against read_expr_buffered on every changed form of the
// writers' exact forms.
TEST(CborExpr, DirectAndBufferedReadersAgreeOnEveryForm) {
  const CborRead<ExprNode> direct = [](CborReader& r) { return read_expr(r); };
  const CborRead<ExprNode> buffered = [](CborReader& r) { return read_expr_buffered(r); };
  // The writer's exact forms, a short neg chain and every full variant.
  std::vector<ExprNode> nodes = {exact_forms(), neg_chain(3)};
  for (const ExprNode& node : kestavo::test::every_variant_full()) nodes.push_back(node);
  for (const ExprNode& node : nodes) {
    SCOPED_TRACE(hex_of(node));
    // expect_readers_agree_on_every_form runs both readers over every changed form of the bytes.
    expect_readers_agree_on_every_form<ExprNode>(hex_to_bytes(hex_of(node)), direct, buffered);
  }
}

// Expressions taken within another value's take (take_expr, through
// ExprCodec's take) against that value's general read, which reads each
// expression by read_expr: the same outcome on every changed form.
TEST(CborExpr, TakenWithinAnotherTakeAgreesWithTheGeneralRead) {
  using Named = SortedMap<std::string, ExprNode>;
  using Nodes = MapCodec<Named, TextCodec, ExprCodec>;
  // The map's general read, which reads each node with read_expr.
  const CborRead<Named> general = [](CborReader& r) { return Nodes::read(r); };
  // The reader built by fast_first from the take and the general read, compared with the general
  // read alone on every form.
  const CborRead<Named> fast = fast_first<Named>([](CborReader& r) { return take_written<Nodes>(r); }, general);
  for (const ExprNode& node : kestavo::test::every_variant_full()) {
    // A two-entry map: a holds the variant under test, b a neg chain of depth 2.
    const std::string bytes =
        hex_to_bytes("A2 " + text_hex("a") + " " + hex_of(node) + " " + text_hex("b") + " " + hex_of(neg_chain(2)));
    SCOPED_TRACE(bytes_to_hex(bytes));
    CborReader as_written(bytes);
    ASSERT_TRUE(take_written<Nodes>(as_written).has_value());  // the take is the one compared
    expect_readers_agree_on_every_form<Named>(bytes, fast, general);
  }
}

}  // namespace
}  // namespace kestavo

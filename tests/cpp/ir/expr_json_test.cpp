/*
 * Checks the JSON form of expression nodes from both directions. The writer's exact text is
 * compared for each variant, and reads are checked in the keyed-map form and the positional-array
 * form, with tags given by name or by index. The exact refusal messages and their line and column
 * positions are pinned down. The direct parser, parse_expr_json, is held to the same outcome as
 * the buffered reader, read_expr_buffered_json, run through read_json_document. The small helpers
 * at the top are shared by every test: they turn a result into a comparable string or node so that
 * a failure shows up as a mismatch rather than stopping the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/json_writer.hpp"
#include "testing/expr_test_support.hpp"
#include "testing/small_stack.hpp"
#include "ir/expr_buffered.hpp"
#include "ir/expr_json.hpp"

namespace kestavo {
namespace {

using namespace kestavo::test;

// Returns the sentinel "<ok>" on success so that a text wrongly accepted fails the following
// EXPECT_EQ against the expected message, instead of touching error() on a successful result.
std::string read_error(std::string_view text) {
  auto r = parse_expr_json(text);
  return r.ok() ? std::string("<ok>") : r.error().to_string();
}

// Records a failure without aborting and returns a default ExprNode. The test keeps running, and
// any comparison against that default node then fails as well. The message names the text and the
// reader's own error.
ExprNode read_ok(std::string_view text) {
  auto r = parse_expr_json(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? *r : ExprNode();
}

// Refusals raised while the buffered content is interpreted are positioned
// just past the outermost node: for these one-line texts, at their end.
std::string at_end(std::string_view text, std::string_view message) {
  return std::string(message) + " at line 1 column " + std::to_string(text.size());
}

// Every optional field of an expr record is written, as an empty array, an empty map or null, even
// when unset. A literal built from a bare double carries dtype Float and shape [1]. The resource
// helper's defaults appear as path "Root" and name "table", and a missing output_dim is written as
// null.
TEST(ExprJson, WriterExamples) {
  EXPECT_EQ(to_expr_json(call("add", {})),
            R"({"kind":"expr","op":"add","args":[],"kwargs":{},"shape":null,"dtype":null,"expr_id":null})");
  EXPECT_EQ(to_expr_json(literal(2.5)), R"({"kind":"literal","dtype":"Float","shape":[1],"value":2.5})");
  EXPECT_EQ(to_expr_json(index({at(-1), sl(std::nullopt, 3)})),
            R"({"kind":"index","items":[{"kind":"integer","value":-1},{"kind":"slice","start":null,"stop":3,"step":null}]})");
  EXPECT_EQ(to_expr_json(resource(std::nullopt)),
            R"({"kind":"resource","path":"Root","name":"table","resource_kind":"interpolator","output_dim":null})");
}

TEST(ExprJson, WriterFields) {
  // Built by hand so that shape, dtype and expr_id hold non-default values, which the short call
  // helper leaves unset.
  ExprNode::Expr e;
  e.op = "neg";
  e.args = {signal(V(3), DType::Bool, "Root.b::u", SignalKind::SystemInput)};
  e.shape = M(2, 3);
  e.dtype = DType::Bool;
  e.expr_id = "e7";
  // The nested signal has its kind spelled system_input in snake case, and its expr and expr_id
  // are written as null.
  EXPECT_EQ(to_expr_json(ExprNode(e)),
            R"({"kind":"expr","op":"neg","args":[{"kind":"signal","name":"u","path":"Root.b::u","signal_kind":"system_input",)"
            R"("dim":[3],"dtype":"Bool","unit":"","description":"","expr":null,"expr_id":null}],"kwargs":{},)"
            R"("shape":[2,3],"dtype":"Bool","expr_id":"e7"})");
  ExprNode::Kwargs kw;
  // Inserted as "b" before "a", but the expected text lists "a" first: the written order follows
  // the Kwargs keys, not the insertion order.
  kw.emplace("b", literal(JsonValue(1)));
  kw.emplace("a", list({}));
  // literal(1.0) is written 1.0 and literal(-1) is written -1, so the writer keeps the integer or
  // floating kind of each value rather than making every number a double.
  EXPECT_EQ(to_expr_json(call("f", {literal(1.0), literal(-1)}, kw)),
            R"({"kind":"expr","op":"f","args":[{"kind":"literal","dtype":"Float","shape":[1],"value":1.0},)"
            R"({"kind":"literal","dtype":"Float","shape":[1],"value":-1}],"kwargs":{"a":{"kind":"list","items":[]},)"
            R"("b":{"kind":"literal","dtype":"Float","shape":[1],"value":1}},"shape":null,"dtype":null,"expr_id":null})");
  // Wrapping a call as a signal gives signal_kind "expr", takes the name from the op ("add"),
  // leaves the path empty and nests the whole call record under "expr".
  EXPECT_EQ(to_expr_json(expr_signal(call("add", {}))),
            R"({"kind":"signal","name":"add","path":"","signal_kind":"expr","dim":[1],"dtype":"Float","unit":"",)"
            R"("description":"","expr":{"kind":"expr","op":"add","args":[],"kwargs":{},"shape":null,"dtype":null,)"
            R"("expr_id":null},"expr_id":null})");
  EXPECT_EQ(to_expr_json(literal(JsonValue("a\nb\"c\x01\xC3\xA9"))),
            R"({"kind":"literal","dtype":"Float","shape":[1],"value":"a\nb\"c\u0001)" "\xC3\xA9" R"("})");
}

TEST(ExprJson, ExamplesReadBackEqual) {
  // Edge values that a round trip could lose: a slice with a negative step and no stop, a nested
  // shaped literal, negative zero, and the largest unsigned 64-bit integer.
  const ExprNode nodes[] = {
      call("add", {}),
      literal(2.5),
      index({at(-1), sl(std::nullopt, 3), sl(1, std::nullopt, -2)}),
      resource(V(4)),
      expr_signal(call("mul", {signal(M(2, 2)), literal(JsonValue(JsonValue::Array{JsonValue(1), JsonValue(2.0)}), V(2))})),
      list({literal(1.0), literal(-0.0), literal(JsonValue(std::uint64_t{18446744073709551615ull}))}),
  };
  for (const ExprNode& node : nodes) {
    const std::string text = to_expr_json(node);
    // Reading must rebuild an equal node, and writing that node again must reproduce the text byte
    // for byte. Together these show that no field is dropped or normalised along the way.
    EXPECT_EQ(read_ok(text), node) << text;
    EXPECT_EQ(to_expr_json(read_ok(text)), text);
  }
}

TEST(ExprJson, ReadsTheRecordContract) {
  // Key order is free, since "op" comes before "kind" here, and every absent optional field takes
  // the same default the writer would emit.
  EXPECT_EQ(to_expr_json(read_ok(R"({"op":"add","kind":"expr"})")),
            R"({"kind":"expr","op":"add","args":[],"kwargs":{},"shape":null,"dtype":null,"expr_id":null})");
  const ExprNode sig = read_ok(R"({"kind":"signal","name":"u","path":"Root::u","signal_kind":"input","dim":[1],"dtype":"Float"})");
  EXPECT_EQ(sig, signal(S(), DType::Float, "Root::u"));  // name "u"
  EXPECT_EQ(sig.as_signal().path, "Root::u");
  // A JSON null in "value" reads as the default JsonValue. It is not refused as a missing value.
  EXPECT_EQ(read_ok(R"({"kind":"literal","dtype":"Float","shape":[1],"value":null})").as_literal().value, JsonValue());
  EXPECT_EQ(read_ok(R"({"kind":"list"})"), list({}));
  // Keys that belong to no field of the variant, such as "name" and "foo" on an expr, are skipped
  // whatever their value.
  EXPECT_EQ(read_ok(R"({"kind":"expr","op":"add","name":"x","foo":[1,{}]})"), call("add", {}));
  // In the array form the first element is the tag and the rest fill the variant's fields in table
  // order. Trailing fields may be left off and then take their defaults.
  EXPECT_EQ(read_ok(R"(["expr","add"])"), call("add", {}));
  EXPECT_EQ(read_ok(R"(["literal","Float",[1],2.5])"), literal(2.5));
  EXPECT_EQ(read_ok(R"(["list"])"), list({}));
  // A child may use a numeric tag. Index 2 is expr, following the variant order that the
  // unknown-variant message lists: list, index, expr, signal, literal, resource.
  EXPECT_EQ(read_ok(R"({"kind":"expr","op":"neg","args":[{"kind":2,"op":"neg"},["literal","Float",[],3]]})"),
            call("neg", {call("neg", {}), literal(JsonValue(3))}));
  // The escape in the key is decoded before the key is matched against field names, so it counts
  // as "kind".
  EXPECT_EQ(read_ok(R"({"\u006bind":"list"})"), list({}));
  // Whitespace around tokens, including a trailing CR LF after the document, is accepted.
  EXPECT_EQ(read_ok(" \n\t{ \"kind\" : \"list\" , \"items\" : [ ] } \r\n"), list({}));
  // A child may name its variant and its fields by position.
  EXPECT_EQ(read_ok(R"({"kind":"list","items":[{"kind":4,"0":"x","value":1,"dtype":"Float","shape":[1]}]})"),
            list({literal(JsonValue(1))}));
  // kwargs keep the last of a repeated key.
  EXPECT_EQ(read_ok(R"({"kind":"expr","op":"f","kwargs":{"a":{"kind":"list"},"a":["literal","Bool",[2],[true,false]]}})"),
            call("f", {}, [] {
              ExprNode::Kwargs k;
              k.emplace("a", literal(JsonValue(JsonValue::Array{JsonValue(true), JsonValue(false)}), V(2), DType::Bool));
              return k;
            }()));
}

TEST(ExprJson, LiteralValuesKeepTheirKinds) {
  struct Case {
    const char* value;
    const char* written;
  };
  const Case cases[] = {
      {"1.0", "1.0"}, {"1", "1"}, {"1e2", "100.0"}, {"-0", "-0.0"}, {"-7", "-7"},
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"}, {R"({"a":1,"a":2})", R"({"a":2})"},
      {"[0.1,1e21,1.5e-7,18446744073709551616]", "[0.1,1e21,1.5e-7,1.8446744073709552e19]"},
      {R"("\u00e9\ud83d\ude00")", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    // Each case is spliced into the same literal record, so only the value differs between the
    // read text and the written one.
    const std::string text = std::string(R"({"kind":"literal","dtype":"Float","shape":[1],"value":)") + c.value + "}";
    EXPECT_EQ(to_expr_json(read_ok(text)),
              std::string(R"({"kind":"literal","dtype":"Float","shape":[1],"value":)") + c.written + "}")
        << c.value;
  }
}

TEST(ExprJson, KindsInsideNodes) {
  // The prefix ends just after "signal_kind":, so each call supplies only that value and the
  // closing brace.
  const char* prefix = R"({"kind":"signal","name":"u","path":"P","dim":[1],"dtype":"Float","signal_kind":)";
  auto kind_of = [&](const char* kind) { return read_ok(std::string(prefix) + kind + "}").as_signal().signal_kind; };
  EXPECT_EQ(kind_of(R"("dstate")"), SignalKind::DState);
  // Index 3 is param in the order the signal_kind refusal lists: input, state, dstate, param, and
  // so on.
  EXPECT_EQ(kind_of("3"), SignalKind::Param);
  // The map form must have a single key naming the variant, with a unit payload. Both null and an
  // empty map count as unit, while an integer payload is refused below.
  EXPECT_EQ(kind_of(R"({"state":null})"), SignalKind::State);
  EXPECT_EQ(kind_of(R"({"state":{}})"), SignalKind::State);
}

// A text and the complete message it must produce, including any position.
struct RefusalCase {
  const char* text;
  const char* message;
};

// Refusals found while the content is interpreted, all positioned at the end of the text by
// at_end. Positional length counts exclude the tag: ["expr"] reports length 0 against the six
// fields of Expr. An array longer than the field table reports its own length against that table's
// size. A repeated field is refused even when both values are equal, and a type error is reported
// when the first repeat is already ill-typed. Numeric tags are bounded by the variant count, and a
// negative one is a type error rather than a range error. Shapes are limited to two dimensions,
// and dtype names must match exactly, with case and trailing spaces counted.
TEST(ExprJson, ContentRefusals) {
  const RefusalCase cases[] = {
      {R"({"kind":"expr"})", "missing field `op`"},
      {R"({"kind":"signal"})", "missing field `name`"},
      {R"({"kind":"signal","name":"u"})", "missing field `path`"},
      {R"({"kind":"literal"})", "missing field `dtype`"},
      {R"({"kind":"resource","name":"r"})", "missing field `path`"},
      {R"({"kind":"literal","dtype":"Float","shape":[1]})", "missing field `value`"},
      {R"({"kind":"list","items":null})", "invalid type: null, expected a sequence"},
      {R"({"kind":"expr","op":"neg","op":"neg"})", "duplicate field `op`"},
      {R"({"kind":"expr","op":5,"op":"neg"})", "invalid type: integer `5`, expected a string"},
      {R"(["expr"])", "invalid length 0, expected struct variant ExprNode::Expr with 6 elements"},
      {R"(["signal","u","Root","input",[1]])", "invalid length 4, expected struct variant ExprNode::Signal with 9 elements"},
      {R"(["literal","Float"])", "invalid length 1, expected struct variant ExprNode::Literal with 3 elements"},
      {R"(["resource"])", "invalid length 0, expected struct variant ExprNode::Resource with 4 elements"},
      {R"(["list",[],1])", "invalid length 2, expected 1 element in sequence"},
      {R"(["index",[],1,2])", "invalid length 3, expected 1 element in sequence"},
      {R"(["literal","Float",[1],2.5,0])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"kind":"expr","op":"add","args":[{"kind":6}]})", "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {R"({"kind":"expr","op":"add","args":[{"kind":-1}]})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":"expr","op":"add","args":[{"kind":2.0}]})", "invalid type: floating point `2.0`, expected variant identifier"},
      {R"({"kind":"expr","op":"add","args":[{"kind":"Expr"}]})",
       "unknown variant `Expr`, expected one of `list`, `index`, `expr`, `signal`, `literal`, `resource`"},
      {R"({"kind":"expr","op":"add","args":[null]})", "invalid type: null, expected internally tagged enum ExprNode"},
      {R"({"kind":"expr","op":"add","args":["x"]})", "invalid type: string \"x\", expected internally tagged enum ExprNode"},
      {R"({"kind":"expr","op":"add","args":[{}]})", "missing field `kind`"},
      {R"({"kind":"expr","op":"add","args":[[]]})", "missing field `kind`"},
      {R"({"kind":"expr","op":"add","args":[{"kind":"list","kind":"list"}]})", "duplicate field `kind`"},
      {R"({"kind":"expr","op":"add","args":{}})", "invalid type: map, expected a sequence"},
      {R"({"kind":"expr","op":"add","kwargs":[]})", "invalid type: sequence, expected a map"},
      {R"({"kind":"expr","op":"add","expr_id":7})", "invalid type: integer `7`, expected a string"},
      {R"({"kind":"signal","name":"u","path":"P","signal_kind":"input","dim":[1],"dtype":"Float","unit":null})",
       "invalid type: null, expected a string"},
      {R"({"kind":"signal","name":"u","path":"P","signal_kind":"Input","dim":[1],"dtype":"Float"})",
       "unknown variant `Input`, expected one of `input`, `state`, `dstate`, `param`, `output`, `system_input`, "
       "`system_output`, `expr`, `const`"},
      {R"({"kind":"signal","name":"u","path":"P","signal_kind":"","dim":[1],"dtype":"Float"})",
       "unknown variant ``, expected one of `input`, `state`, `dstate`, `param`, `output`, `system_input`, "
       "`system_output`, `expr`, `const`"},
      {R"({"kind":"signal","name":"u","path":"P","signal_kind":9,"dim":[1],"dtype":"Float"})",
       "invalid value: integer `9`, expected variant index 0 <= i < 9"},
      {R"({"kind":"signal","name":"u","path":"P","signal_kind":{},"dim":[1],"dtype":"Float"})",
       "invalid value: map, expected map with a single key"},
      {R"({"kind":"signal","name":"u","path":"P","signal_kind":{"state":null,"param":null},"dim":[1],"dtype":"Float"})",
       "invalid value: map, expected map with a single key"},
      {R"({"kind":"signal","name":"u","path":"P","signal_kind":[1,2],"dim":[1],"dtype":"Float"})",
       "invalid type: sequence, expected string or map"},
      {R"({"kind":"signal","name":"u","path":"P","signal_kind":{"state":1},"dim":[1],"dtype":"Float"})",
       "invalid type: integer `1`, expected unit"},
      {R"({"kind":"resource","path":"P","name":"r","resource_kind":1})",
       "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {R"({"kind":"resource","path":"P","name":"r","resource_kind":"xyz"})",
       "unknown variant `xyz`, expected `interpolator`"},
      {R"({"kind":"literal","dtype":"Float","shape":[2,3,4],"value":1})",
       "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D"},
      {R"({"kind":"literal","dtype":"Float","shape":[1,1,1,1],"value":1})",
       "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 4D"},
      {R"({"kind":"literal","dtype":"Float","shape":[3.0],"value":1})", "invalid type: floating point `3.0`, expected usize"},
      {R"({"kind":"literal","dtype":"Float","shape":[-1],"value":1})", "invalid value: integer `-1`, expected usize"},
      {R"({"kind":"literal","dtype":"Float","shape":[1,2,-1],"value":1})", "invalid value: integer `-1`, expected usize"},
      {R"({"kind":"literal","dtype":"Float","shape":["3"],"value":1})", "invalid type: string \"3\", expected usize"},
      {R"({"kind":"literal","dtype":"Float","shape":null,"value":1})", "invalid type: null, expected a sequence"},
      {R"({"kind":"literal","dtype":"float","shape":[1],"value":1})", "Invalid data type: Unsupported data type 'float'"},
      {R"({"kind":"literal","dtype":"","shape":[1],"value":1})", "Invalid data type: Unsupported data type ''"},
      {R"({"kind":"expr","op":"f","dtype":"Bool "})", "Invalid data type: Unsupported data type 'Bool '"},
      {R"({"kind":"resource","path":"P","name":"r","resource_kind":"interpolator","output_dim":[1,2,3]})",
       "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D"},
  };
  // Each message is compared with its position attached, so a refusal reported at any other column
  // fails too.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), at_end(c.text, c.message)) << c.text;
}

// The same refusal rules applied to the items of an index node. Integer selectors must fit in i64,
// so 9223372036854775808, which is 2^63, is refused as a value, while floats and strings are
// refused as types.
TEST(ExprJson, SelectorRefusals) {
  struct Case {
    const char* items;
    const char* message;
  };
  const Case cases[] = {
      {"5", "invalid type: integer `5`, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
      {R"(["x"])", "invalid type: string \"x\", expected internally tagged enum IndexItem"},
      {R"([{"value":1}])", "missing field `kind`"},
      {"[[]]", "missing field `kind`"},
      {R"([{"kind":"integer","kind":"slice"}])", "duplicate field `kind`"},
      {R"([{"kind":"foo"}])", "unknown variant `foo`, expected `integer` or `slice`"},
      {R"([{"kind":2}])", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"([{"kind":true}])", "invalid type: boolean `true`, expected variant identifier"},
      {R"([{"kind":"integer"}])", "missing field `value`"},
      {R"([{"kind":"integer","value":null}])", "invalid type: null, expected i64"},
      {R"([{"kind":"integer","value":1.0}])", "invalid type: floating point `1.0`, expected i64"},
      {R"([{"kind":"integer","value":"1"}])", "invalid type: string \"1\", expected i64"},
      {R"([{"kind":"integer","value":9223372036854775808}])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"([{"kind":"slice","start":1,"start":2}])", "duplicate field `start`"},
      {R"([{"kind":"slice","step":[]}])", "invalid type: sequence, expected i64"},
      {R"([["integer"]])", "invalid length 0, expected struct variant IndexItem::Integer with 1 element"},
      {R"([["integer",1,2]])", "invalid length 2, expected 1 element in sequence"},
      {R"([["slice",1]])", "invalid length 1, expected struct variant IndexItem::Slice with 3 elements"},
      {R"([["slice",1,2,3,4]])", "invalid length 4, expected 3 elements in sequence"},
  };
  for (const auto& c : cases) {
    // Wrapped in an index record, so at_end must measure the wrapped text rather than the bare
    // items.
    const std::string text = std::string(R"({"kind":"index","items":)") + c.items + "}";
    EXPECT_EQ(read_error(text), at_end(text, c.message)) << text;
  }
}

TEST(ExprJson, Selectors) {
  auto items = [](const char* text) {
    return read_ok(std::string(R"({"kind":"index","items":)") + text + "}").as_index().items;
  };
  // A skipped value that is a string containing "}" must not end the record early. The tag may
  // also come after the fields it governs.
  EXPECT_EQ(items(R"([{"value":3,"kind":"integer","extra":["}"]}])"), std::vector<IndexItem>{at(3)});
  EXPECT_EQ(items(R"([{"kind":"slice"}])"), std::vector<IndexItem>{sl(std::nullopt, std::nullopt)});
  // Numeric selector tags: 0 is integer and 1 is slice. A slice with no fields leaves all three
  // bounds unset.
  EXPECT_EQ(items(R"([{"kind":0,"value":4},{"kind":1}])"),
            (std::vector<IndexItem>{at(4), sl(std::nullopt, std::nullopt)}));
  // The smallest i64 is spelled as -9223372036854775807 - 1 because 9223372036854775808 does not
  // fit in a C++ signed literal. The reader must accept that same minimum from the text. The key
  // "0" is skipped like any other unknown key.
  EXPECT_EQ(items(R"([["slice",1,null,-1],{"kind":"slice","step":0,"start":-9223372036854775808,"0":"skipped"}])"),
            (std::vector<IndexItem>{sl(1, std::nullopt, -1), sl(-9223372036854775807 - 1, std::nullopt, 0)}));
  // Unset slice bounds are written as null and never left out.
  EXPECT_EQ(to_expr_json(index({sl(std::nullopt, std::nullopt)})),
            R"({"kind":"index","items":[{"kind":"slice","start":null,"stop":null,"step":null}]})");
}

// Errors in the outermost value, and syntax errors, carry the position of the offending character
// instead of the end of the text. For example, {"kind":"list"} x is refused at column 17, which is
// the x after the 15-byte record and a space. In the two-line case the column restarts at the
// newline, so column 12 is the 2 in [1 2].
TEST(ExprJson, OutermostRefusalsCarryTheirOwnPositions) {
  const RefusalCase cases[] = {
      {R"("abc")", "invalid type: string \"abc\", expected internally tagged enum ExprNode at line 1 column 5"},
      {"null", "invalid type: null, expected internally tagged enum ExprNode at line 1 column 4"},
      {"5", "invalid type: integer `5`, expected internally tagged enum ExprNode at line 1 column 1"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum ExprNode at line 1 column 4"},
      {R"({"kind":2,"op":"neg"})", "invalid type: integer `2`, expected variant identifier at line 1 column 9"},
      {R"({"kind":"Expr","op":"neg"})",
       "unknown variant `Expr`, expected one of `list`, `index`, `expr`, `signal`, `literal`, `resource` at line 1 "
       "column 14"},
      {R"({"kind":"expr","kind":"expr","op":"neg"})", "duplicate field `kind` at line 1 column 21"},
      {"{}", "missing field `kind` at line 1 column 2"},
      {"[]", "missing field `kind` at line 1 column 2"},
      {R"({"op":"neg"})", "missing field `kind` at line 1 column 12"},
      {R"([5,"neg"])", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
      {R"({"kind":"list"} x)", "trailing characters at line 1 column 17"},
      {R"({"kind":"list",})", "trailing comma at line 1 column 16"},
      {"{\"kind\":\"list\",\n\"items\":[1 2]}", "expected `,` or `]` at line 2 column 12"},
      {R"({"kind":"list")", "EOF while parsing an object at line 1 column 14"},
  };
  // Compared whole, because these messages already include their positions.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

// Both readers take `text` to `node`.
void expect_both_read(const std::string& text, const ExprNode& node) {
  // The direct parser reads the text on its own, while the buffered reader gets a JsonReader from
  // read_json_document and parses through the callback.
  auto direct = parse_expr_json(text);
  auto buffered = read_json_document(text, [](JsonReader& r) { return read_expr_buffered_json(r); });
  // The streamed messages are built only when an assertion fails, so error() is reached only on a
  // failed result. ASSERT returns from this helper and not from the calling test.
  ASSERT_TRUE(direct.ok()) << text << ": " << direct.error().to_string();
  ASSERT_TRUE(buffered.ok()) << text << ": " << buffered.error().to_string();
  EXPECT_EQ(*direct, node) << text;
  EXPECT_EQ(*buffered, node) << text;
}

// The direct reader and the buffered one on `text`: the same node, or the
// same error.
void expect_readers_agree(const std::string& text) {
  auto direct = parse_expr_json(text);
  auto buffered = read_json_document(text, [](JsonReader& r) { return read_expr_buffered_json(r); });
  // The ok flags are compared first so that neither branch below reads a value or an error that
  // its result lacks.
  ASSERT_EQ(direct.ok(), buffered.ok()) << text;
  if (direct.ok()) {
    EXPECT_EQ(*direct, *buffered) << text;
  } else {
    // The error strings are compared whole, so both readers must give the same message and the
    // same position.
    EXPECT_EQ(direct.error().to_string(), buffered.error().to_string()) << text;
  }
}

// The direct way through writer-shaped text must agree with the buffered way
// in every outcome, refusals included.
TEST(ExprJson, DirectAndBufferedReadsAgree) {
  // Writer-shaped texts with a single flaw each: trailing commas, repeated kwargs or tags, an
  // out-of-range number and a lone low surrogate inside ignored fields, a repeated items key after
  // nested content, a child without a tag, and a missing closing bracket.
  const char* texts[] = {
      R"({"kind":"expr","op":"f","args":[],"kwargs":{"a":{"kind":"list","items":[]},},"shape":null})",
      R"({"kind":"expr","op":"f","kwargs":{"a":{"kind":"list"},"a":{"kind":"list","items":[{"kind":0}]}}})",
      R"({"kind":"list","items":[],"kind":"list"})",
      R"({"kind":"list","items":[],"junk":[1e999]})",
      R"({"kind":"list","items":[],"junk":"\udc00"})",
      R"({"kind":"list","items":[{"kind":"list","items":[{"kind":"list","items":[]}]}],"items":[]})",
      R"({"kind":"signal","name":"u","path":"P","signal_kind":3,"dim":[1],"dtype":"Float","expr":{"kind":"resource"}})",
      R"({"kind":"signal","name":"u","path":"P","signal_kind":"state","dim":[1],"dtype":"Float","expr":{"kind":1,"items":[]}})",
      R"({"kind":"literal","dtype":"Float","shape":[1],"value":{"b":[1,-0,2.5e-3],"a":"\u00e9"}} )",
      R"({"kind":"resource","path":"P","name":"r","resource_kind":{"interpolator":{}},"output_dim":[2,2]})",
      R"({"kind":"index","items":[["slice",null,null,null],{"kind":"integer","value":-3}]})",
      R"({"kind":"expr","op":"f","args":[{"kind":"expr","op":"g","args":[]},]})",
      R"({"kind":"expr","op":"f","args":[{"kind":"expr","op":"g","args":[]}})",
      R"({"kind":"expr","op":"f","args":[{"op":"g","kind":"expr"}]})",
  };
  for (const char* text : texts) expect_readers_agree(text);
}

TEST(ExprJson, EveryFieldIsWrittenUnderItsOwnKey) {
  // full_signal sets every field to a non-default value: dim [2,3] versus shape [3,2], a unit, a
  // description, a nested expr with kwargs, and two expr_ids. A field written under the wrong key
  // would therefore show up here.
  EXPECT_EQ(to_expr_json(full_signal()),
            R"({"kind":"signal","name":"speed","path":"Root.car::speed","signal_kind":"output","dim":[2,3],)"
            R"("dtype":"Bool","unit":"m/s","description":"forward speed","expr":{"kind":"expr","op":"clip",)"
            R"("args":[{"kind":"literal","dtype":"Bool","shape":[2],"value":[true,false]},)"
            R"({"kind":"resource","path":"Root.tables","name":"drag","resource_kind":"interpolator","output_dim":[7]}],)"
            R"("kwargs":{"axis":{"kind":"literal","dtype":"Float","shape":[1],"value":1},)"
            R"("mode":{"kind":"literal","dtype":"Float","shape":[1],"value":"wrap"}},"shape":[3,2],"dtype":"Bool",)"
            R"("expr_id":"e5"},"expr_id":"e12"})");
  EXPECT_EQ(to_expr_json(full_index()),
            R"({"kind":"index","items":[{"kind":"integer","value":-2},{"kind":"slice","start":1,"stop":9,"step":2}]})");
}

// The writer's members are the tag, then the variant's field table in
// order: the readers and the dict forms take their keys from those tables.
TEST(ExprJson, WrittenMembersFollowTheFieldTables) {
  // Builds the expected member list for a variant: "kind" first, then each FieldSpec name in table
  // order.
  const auto names = [](const auto& fields) {
    std::vector<std::string> out{"kind"};
    for (const FieldSpec& f : fields) out.emplace_back(f.name);
    return out;
  };
  // The tables are listed in variant index order. every_variant_full must return its nodes in that
  // same order, and the size check guards the pairing by index.
  const std::vector<std::vector<std::string>> expected = {names(kListFields),   names(kIndexFields),
                                                          names(kExprFields),   names(kSignalFields),
                                                          names(kLiteralFields), names(kResourceFields)};
  const std::vector<ExprNode> nodes = every_variant_full();
  ASSERT_EQ(nodes.size(), expected.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::string text = to_expr_json(nodes[i]);
    JsonReader r(text);
    std::vector<std::string> keys;
    // Gathers the keys in the order written and skips each value unread, so the check covers only
    // names and order, never content.
    auto read = r.read_map("a map", [&](std::string key, JsonReader& in) {
      keys.push_back(std::move(key));
      return in.skip_value();
    });
    ASSERT_TRUE(read.ok()) << text;
    EXPECT_EQ(keys, expected[i]) << text;
  }
}

// Both readers take the writer's text of every variant, every field set,
// back to the same node.
TEST(ExprJson, DirectAndBufferedReadersAgreeOnEveryFullVariant) {
  for (const ExprNode& node : every_variant_full()) {
    const std::string text = to_expr_json(node);
    expect_both_read(text, node);
    // value() is used directly because expect_both_read has just asserted that the direct read
    // succeeds.
    EXPECT_EQ(to_expr_json(parse_expr_json(text).value()), text);
  }
}

// Text whose keys are sorted (the tag among them) reads back to the node the
// writer's order gives, through both readers.
TEST(ExprJson, SortedKeysReadAsTheWritersOrder) {
  for (const ExprNode& node : every_variant_full()) {
    const std::string text = to_expr_json(node);
    // Reads the writer's text as generic JSON, and to_json_text writes it back with object keys
    // sorted, as the literal tests show. This moves "kind" away from the first position.
    auto value = read_json_document(text, [](JsonReader& r) { return r.read_value(); });
    ASSERT_TRUE(value.ok()) << text;
    const std::string sorted = to_json_text(*value);
    // Guards that sorting really changed the order. Otherwise the test would only repeat the
    // writer-order case.
    ASSERT_NE(sorted, text);
    expect_both_read(sorted, node);
  }
}

// Keys in other orders: the tag late, missing, repeated, naming another
// variant than the first key suggests, items before a tag of any variant;
// the two readers agree in every outcome.
TEST(ExprJson, ReorderedKeysAgreeWithTheBufferedReader) {
  // The last text has no closing brace, so the readers must also agree on a syntax error found
  // after nested content.
  const char* texts[] = {
      R"({"args":[{"dim":[3],"kind":"signal","name":"x","path":"P::x","signal_kind":"input","dtype":"Float","unit":"","description":""}],"op":"neg","kind":"expr"})",
      R"({"op":"neg","args":[],"kind":"expr","kwargs":{}})",
      R"({"op":"neg","args":[]})",
      R"({"op":"neg","kind":"expr","args":[],"kind":"expr"})",
      R"({"op":"neg","args":[],"kind":"signal"})",
      R"({"op":"neg","args":[],"kind":5})",
      R"({"op":"neg","args":[],"kind":"nope"})",
      R"({"op":"neg","op":"neg","args":[],"kind":"expr"})",
      R"({"args":[],"junk":1,"kind":"expr","op":"f"})",
      R"({"items":[],"kind":"list"})",
      R"({"items":[],"kind":"index"})",
      R"({"items":[{"kind":"list","items":[]}],"kind":"index"})",
      R"({"items":[{"items":[{"kind":"integer","value":1}],"kind":"index"},{"items":[],"zz":0,"kind":"list"}],"kind":"list"})",
      R"({"items":[{"items":[{"items":[{"kind":"list","items":[3]}],"kind":"list"}],"kind":"list"}],"kind":"list"})",
      R"({"items":[{"items":[{"items":[{"kind":"expr","items":[]}],"kind":"list"}],"kind":"list"}],"kind":"list"})",
      R"({"items":[{"items":[{"items":[],"kind":"list"},{"items":[],"kind":"list","junk":[1,{}]}],"kind":"list"}],"kind":"list"})",
      R"({"items":[{"items":[],"kind":"list"},{"kind":"list","items":[]}],"kind":"list"})",
      R"({"items":[{"kind":"integer","value":-3},["slice",1,null,2]],"kind":"index"})",
      R"({"items":[],"kind":"expr","op":"f","args":[]})",
      R"({"items":[],"junk":0,"kind":"list"})",
      R"({"items":[],"kind":"list","items":[]})",
      R"({"items":[],"kind":"list","kind":"list"})",
      R"({"items":[{"kind":"list","items":[1]}],"kind":"list"})",
      R"({"items":{},"kind":"list"})",
      R"({"dtype":"Float","kind":"literal","shape":[2],"value":[1,2.5]})",
      R"({"value":1,"shape":[1],"dtype":"Int","kind":"literal"})",
      R"({"description":"d","dim":[1],"dtype":"Float","expr":null,"expr_id":"e","kind":"signal","name":"u","path":"P","signal_kind":"state","unit":"m"})",
      R"({"name":"r","kind":"resource","output_dim":null,"path":"P","resource_kind":"interpolator"})",
      R"({"name":"r","path":"P","resource_kind":"interpolator","kind":"signal"})",
      R"({"shape":null,"kind":"expr","op":"f","args":[]})",
      R"({"zzz":1,"kind":"list","items":[]})",
      R"({"op":"f","args":[{"op":"g","args":[],"kind":"expr"}],"kind":"expr")",
  };
  for (const char* text : texts) expect_readers_agree(text);
}

// Text that is almost what the direct way expects: keys with white space,
// escapes or a byte more or less than a field's name, keys in mixed orders,
// dimensions, nulls and names in every near form, nesting at the limit
// inside a field; the two readers agree in every outcome.
TEST(ExprJson, NearMissesAgreeWithTheBufferedReader) {
  // The common suffix of the key-variant texts below, where only the earlier keys differ.
  const std::string signal_tail = R"("path":"P","signal_kind":"input","dim":[3],"dtype":"Float"})";
  std::vector<std::string> texts = {
      R"( { "kind" : "signal" , "name" : "u" , "path" : "P" , "signal_kind" : "input" , "dim" : [ 3 ] , "dtype" : "Float" } )",
      "{\"kind\":\"signal\",\n\"name\"\t:\r\"u\",\"path\":\"P\",\"signal_kind\":\"input\",\"dim\":[3],\"dtype\":\"Float\"}",
      R"({"kind":"signal","n\u0061me":"u",)" + signal_tail,
      R"({"k\u0069nd":"signal","name":"u",)" + signal_tail,
      R"({"kind":"sign\u0061l","name":"u",)" + signal_tail,
      R"({"kind":"signal","nam":"u",)" + signal_tail,
      R"({"kind":"signal","names":"u","name":"u",)" + signal_tail,
      R"({"kin":"signal","name":"u",)" + signal_tail,
      R"({"kinds":"signal","name":"u",)" + signal_tail,
      R"({"kind":"signal","name":"u","name":"v",)" + signal_tail,
      R"({"kind":"signal","name":"\u00e9\n","path":"Root.a.very.long.path::with.more.than.sixteen.bytes","signal_kind":"input","dim":[3],"dtype":"Float"})",
      R"({"kind":"signal","name":"u","path":"P","signal_kind":"\u0069nput","dim":[3],"dtype":"Float"})",
      R"({"kind":"signal","name":"u","path":"P","signal_kind":{"input":null},"dim":[3],"dtype":"Float"})",
      R"({"kind":"signal","name":"u","path":"P","signal_kind":"Input","dim":[3],"dtype":"Float"})",
      R"({"kind":"signal","name":"u","path":"P","signal_kind":"input","dim":[3],"dtype":"Fl\u006fat"})",
      R"({"kind":"signal","name":"u","path":"P","signal_kind":"input","dim":[3],"dtype":"float"})",
      R"({"kind":"signal","name":"u","path":"P","signal_kind":"input","dim":[3],"dtype":1})",
      R"({"kind":"signal","name":"u","path":"P","signal_kind":"input","dim":[3],"dtype":"Float","expr":nul})",
      R"({"kind":"signal","name":"u","path":"P","signal_kind":"input","dim":[3],"dtype":"Float","expr":nullx})",
      R"({"kind":"signal","name":"u","path":"P","signal_kind":"input","dim":[3],"dtype":"Float","expr_id":null,"unit":null})",
      R"({"kind":"signal","name":"u","path":"P","signal_kind":"input","dim":[3],"dtype":"Float","expr_id":"e\"1"})",
      R"({"dtype":"Float","kind":"signal","name":"u","path":"P","signal_kind":"input","dim":[3]})",
      R"({"kind":"expr","op":"f","args":[{"dim":[3],"dtype":"Float","kind":"signal","name":"u","path":"P","signal_kind":"input"},)"
      R"({"kind":"signal","name":"u","path":"P","signal_kind":"input","dim":[3],"dtype":"Float"},)"
      R"({"signal_kind":"input","path":"P","name":"u","kind":"signal","dtype":"Float","dim":[3]}],"kwargs":{}})",
      R"({"kind":"literal","dtype":"Float","shape":[2],"value":[[1,2],[3,[4]],[],{"a":[5]}]})",
      R"({"kind":"literal","dtype":"Float","shape":[2],"value":[1,2,]})",
      R"({"kind":"list","items":[{"kind":"list","items":[]})",
      R"({"kind":"list","items")",
      R"({"kind":"list","items":)",
      R"({"kind":"list","items":[],)",
      R"({"kind":"list","items":[]})",
  };
  // Each dimension spelling is tried twice: as a signal's required dim and as an expr's optional
  // shape. These cover leading zeros, floats in exponent form, out-of-range sizes, malformed
  // arrays and values of the wrong type.
  for (const char* dim : {"[0]", "[1]", "[03]", "[]", "[1,2]", "[1,2,3]", "[1.0]", "[1e0]", "[1E0]", "[-1]", "[ 3 ]",
                          "[3,]", "[,3]", "[3 4]", "[\"3\"]", "[18446744073709551615]", "[18446744073709551616]",
                          "[9999999999999999999]", "[1,18446744073709551615]", "null", "{}", "3"}) {
    texts.push_back(std::string(R"({"kind":"signal","name":"u","path":"P","signal_kind":"input","dim":)") + dim +
                    R"(,"dtype":"Float"})");
    texts.push_back(std::string(R"({"kind":"expr","op":"f","shape":)") + dim + "}");
  }
  // A field's array at the nesting limit and just past it.
  for (int depth = 60; depth <= 64; ++depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"kind":"list","items":[)";
    text += R"({"kind":"signal","name":"u","path":"P","signal_kind":"input","dim":[2,2],"dtype":"Float"})";
    for (int i = 0; i < depth; ++i) text += "]}";
    texts.push_back(text);
  }
  for (const std::string& text : texts) expect_readers_agree(text);
}

// Nesting a few dozen operations deep reaches the reader's limit, however
// deep the writer may go.
TEST(ExprJson, DepthLimitAndDeepWriting) {
  // With 62 wrappers around the literal the text still parses. The 63rd wrapper pushes it past the
  // limit.
  ExprNode node = literal(1.0);
  for (int i = 0; i < 62; ++i) node = call("neg", {node});
  EXPECT_TRUE(parse_expr_json(to_expr_json(node)).ok());
  node = call("neg", {node});
  const std::string error = read_error(to_expr_json(node));
  // Only the prefix is compared, since the position that follows depends on the length of the
  // text.
  EXPECT_EQ(error.substr(0, 24), "recursion limit exceeded") << error;

  std::string text;
  // The chain is built and written inside test::run_on_iterative_stack, with kPastRecursionDepth
  // levels of add.
  test::run_on_iterative_stack([&] {
    ExprNode chain = signal(S());
    for (std::size_t i = 0; i < test::kPastRecursionDepth; ++i) chain = call("add", {chain, literal(1.0)});
    text = to_expr_json(chain);
  });
  // The written text opens with the outermost add, whose first argument is the next expr in the
  // chain.
  EXPECT_EQ(text.substr(0, 44), R"({"kind":"expr","op":"add","args":[{"kind":"e)");
  // Reading the deep text must end in the same recursion-limit refusal as the shallow case above.
  EXPECT_EQ(read_error(text).substr(0, 24), "recursion limit exceeded");
}

}  // namespace
}  // namespace kestavo

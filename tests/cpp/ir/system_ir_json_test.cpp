/*
 * Checks reading and writing of system descriptions as JSON, plus the Jacobian request and
 * resource records on their own. Writing emits objects with every key in field order. Reading also
 * takes positional arrays, skips unknown keys, keeps the later of a repeated map key, and refuses
 * bad input with a message giving line and column. Further tests cover the reader's nesting limit,
 * writing very deep subsystem chains on a modest stack, and the cap on expression nodes. For that
 * cap, nodes shared in memory are counted once per use, as the writer expands them.
 */
#include "ir/system_ir_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ir/expr_json.hpp"
#include "ir/system_ir_record.hpp"
#include "testing/contains.hpp"
#include "testing/small_stack.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

using test::binary;
using test::full_block;
using test::full_jacobian;
using test::full_resource_ir;
using test::full_system;
using test::port_decl;
using test::scalar_literal;
using test::signal_ref;
using test::system_port;

// Writes the description and fails the current test on error, returning an empty string so the
// caller's comparison fails too.
std::string write(const SystemIr& s) {
  auto text = s.write_json();
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().message());
  return text.ok() ? *text : std::string();
}

// Reads the text, failing the test with the first 200 characters of input and the error; returns
// an empty description on failure so the following comparison also fails.
SystemIr read_ok(std::string_view text) {
  auto s = SystemIr::read_json(text);
  EXPECT_TRUE(s.ok()) << text.substr(0, 200) << ": " << (s.ok() ? "" : s.error().to_string());
  return s.ok() ? std::move(s).value() : SystemIr{};
}

// Returns the reader's error text, or <ok> when the text was accepted, so refusal tables compare
// one string per row.
std::string read_error(std::string_view text) {
  auto s = SystemIr::read_json(text);
  return s.ok() ? std::string("<ok>") : s.error().to_string();
}

// Emitted after schema and name for a system with nothing in it: every collection key is written
// even when empty.
constexpr const char* kEmptyTail =
    R"("blocks":{},"subsystems":{},"connections":[],"system_inputs":[],"system_outputs":[],"resources":{}})";
// Emitted after config for a block with no ports or expressions, ending with jacobian written as
// null.
constexpr const char* kEmptyBlockTail =
    R"("inputs":{},"states":{},"discrete_states":{},"params":{},"outputs":{},"output_exprs":{},"dynamics":{},)"
    R"("next_step":{},"constraints":{},"effects":{},"effect_output_paths":{},"jacobian":null})";

// ---- Writing -------------------------------------------------------------------

TEST(SystemIrJson, TwoStringArrayReadsAsTheObjectOfTwoKeysAndWritesEveryKey) {
  // A two-element array fills schema and name by position, and the rest take defaults; writing it
  // gives the full object form.
  const SystemIr from_array = read_ok(R"( ["kestavo.system-ir","m"] )");
  EXPECT_EQ(from_array, read_ok(R"({"schema":"kestavo.system-ir","name":"m"})"));
  EXPECT_EQ(write(from_array), std::string(R"({"schema":"kestavo.system-ir","name":"m",)") + kEmptyTail);
  // Any schema text is taken.
  EXPECT_EQ(read_ok(R"({"schema":"","name":""})").schema, "");
}

TEST(SystemIrJson, BlockReadWithoutConfigHoldsNullAndWritesIt) {
  const SystemIr s = read_ok(R"({"schema":"s","name":"n","blocks":{"Root.b":{"name":"b","type_id":"T"}}})");
  const BlockIr& b = s.blocks.at("Root.b");
  // A block read without config holds null, not an empty object, and writes config:null, whereas a
  // default-constructed BlockIr writes {} (next test), so the two stay distinct.
  EXPECT_TRUE(b.config.is_null());
  EXPECT_FALSE(b.jacobian);
  // An explicit jacobian:null reads the same as an absent key.
  EXPECT_EQ(b, read_ok(R"({"schema":"s","name":"n","blocks":{"Root.b":{"name":"b","type_id":"T","jacobian":null}}})")
                   .blocks.at("Root.b"));
  EXPECT_EQ(write(s), std::string(R"({"schema":"s","name":"n","blocks":{"Root.b":{"name":"b","type_id":"T",)") +
                          R"("config":null,)" + kEmptyBlockTail +
                          R"(},"subsystems":{},"connections":[],"system_inputs":[],"system_outputs":[],)" +
                          R"("resources":{}})");
}

TEST(SystemIrJson, NewBlockWritesAnEmptyConfigObject) {
  SystemIr s;
  s.name = "m";
  BlockIr b;
  b.name = "b";
  b.type_id = "Gain";
  s.blocks.emplace("Root.b", b);
  EXPECT_EQ(write(s), std::string(R"({"schema":"kestavo.system-ir","name":"m","blocks":{"Root.b":{"name":"b",)") +
                          R"("type_id":"Gain","config":{},)" + kEmptyBlockTail +
                          R"(},"subsystems":{},"connections":[],"system_inputs":[],"system_outputs":[],)" +
                          R"("resources":{}})");
  // Reading back gives an equal description, so the default config survives as {} rather than
  // turning into null.
  EXPECT_EQ(read_ok(write(s)), s);
}

// Every field of every record in its own place.
TEST(SystemIrJson, FullDescriptionWritesEveryFieldInOrder) {
  // Checks the start and end of full_system's text exactly and several middle spans by
  // containment.
  const std::string text = write(full_system());
  const std::string head =
      R"({"schema":"schema-under-test","name":"sub","blocks":{"Root.sub.plant":{"name":"plant","type_id":"Plant",)"
      R"("config":{"gain":2.5},"inputs")";
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::string tail =
      R"("subsystems":{"inner":{"schema":"kestavo.system-ir","name":"inner","blocks":{},"subsystems":{},)"
      R"("connections":[{"src":"Root.sub.inner::a","dst":"Root.sub.inner::b"}],"system_inputs":[],)"
      R"("system_outputs":[],"resources":{}}},"connections":[{"src":"Root.sub::u","dst":"Root.sub.plant::u"}],)"
      R"("system_inputs":[{"name":"u","path":"Root.sub::u","dim":[2],"dtype":"Float","description":"","unit":"",)"
      R"("expr":null,"expr_id":null,"signal_kind":null,"default_value":null,"manifold":null}],)"
      R"("system_outputs":[{"name":"y","path":"Root.sub::y","dim":[3],"dtype":"Float","description":"","unit":"",)"
      R"("expr":null,"expr_id":null,"signal_kind":null,"default_value":null,"manifold":null}],)"
      R"("resources":{"Root.sub.table":{"path":"Root.sub.table","name":"table","kind":"interpolator",)"
      R"("data":{"grid_points":[0.0,1.0],"values":[2,-3]},"input_dims":[[1],[2]],"output_dim":[5],)"
      R"("value_shape":[2,7],"grid_shape":[11],"method":"cubic","n_out":13,"output_shape":[17,19]}}})";
  // Guards the substr below against a text shorter than the tail.
  ASSERT_GE(text.size(), std::string(tail).size());
  EXPECT_EQ(text.substr(text.size() - std::string(tail).size()), tail);
  // Middle spans: the end of the plant block with its Jacobian request, its params with a default
  // value, and its next_step and constraints expressions, written as objects tagged by kind.
  const std::string parts[] = {
      R"("effect_output_paths":{"heat":"Root.sub::heat"},"jacobian":{"name":"jac","scope_path":"Root.sub",)"
      R"("block_path":"Root.sub.jac","result_path":"Root.sub.jac::value","output_path":"Root.sub.plant::q",)"
      R"("wrt_path":"Root.sub.plant::u","output_dim":[4],"wrt_dim":[3,3],"output_manifold":"SO3",)"
      R"("wrt_manifold":"SO3","output_representation":"Quaternion","wrt_representation":"RotationMatrix"}}},)",
      R"("params":{"k":{"name":"k","path":"Root.sub.plant::k","dim":[2,3],"dtype":"Bool","description":"about k",)"
      R"("unit":"unit of k","kind":"param","manifold":"SO3","default_value":[1,2]}},)",
      R"("next_step":{"Root.sub.plant::n":{"kind":"literal","dtype":"Float","shape":[1],"value":1.5}},)"
      R"("constraints":{"Root.sub.plant::q":{"kind":"literal","dtype":"Float","shape":[1],"value":2.5}},"effects":)",
  };
  for (const std::string& part : parts) EXPECT_TRUE(test::contains(text, part));
}

TEST(SystemIrJson, WriterThenReaderGivesTheSameDescription) {
  const SystemIr full = full_system();
  const std::string text = write(full);
  // The round trip holds both ways: text to an equal description, and that description back to the
  // same text.
  EXPECT_EQ(read_ok(text), full);
  EXPECT_EQ(write(read_ok(text)), text);

  // Vector(1) is written [1] and comes back as Scalar: the one change.
  SystemIr with_v1 = full;
  // The one-element vector is set in each kind of place that holds a dimension: a system input, a
  // block input, a Jacobian request's wrt_dim and a resource's output_dim.
  with_v1.system_inputs[0].port.dim = Dimension::vector(1);
  with_v1.blocks.at("Root.sub.plant").inputs.at("u").port.dim = Dimension::vector(1);
  with_v1.blocks.at("Root.sub.plant").jacobian->wrt_dim = Dimension::vector(1);
  with_v1.resources.at("Root.sub.table").output_dim = Dimension::vector(1);
  SystemIr expected = with_v1;
  expected.system_inputs[0].port.dim = Dimension::scalar();
  expected.blocks.at("Root.sub.plant").inputs.at("u").port.dim = Dimension::scalar();
  expected.blocks.at("Root.sub.plant").jacobian->wrt_dim = Dimension::scalar();
  expected.resources.at("Root.sub.table").output_dim = Dimension::scalar();
  const SystemIr back = read_ok(write(with_v1));
  EXPECT_EQ(back, expected);
  // back differs from with_v1 only through those shapes, which expected already accounts for.
  EXPECT_FALSE(back == with_v1);
}

TEST(SystemIrJson, ReaderTakesArrayFormsAndSkipsUnknownKeys) {
  // The unknown key extra holds nested data and is skipped. The first Root.b array has 15
  // elements, but the repeated key keeps only the later two-element array. Connections take [src,
  // dst] or an object with keys in any order plus unknown ones. Resource r is given twice, in
  // array and object form.
  const SystemIr s = read_ok(
      R"({"extra":{"deep":[1,{"x":null}]},"name":"n","schema":"s",)"
      R"("blocks":{"Root.b":["b","T",{"k":1},{},{},{},{},{},{},{},{},{},{},{"e":"Root::e"},null],)"
      R"("Root.b":["b2","T2"]},)"
      R"("connections":[["a","b"],{"dst":"d","src":"c","note":"x"}],)"
      R"("subsystems":{"x":["s","x"]},)"
      R"("resources":{"r":["r","rn","interpolator"],"r":{"path":"p2","name":"n2","kind":"interpolator"}}})");
  EXPECT_EQ(s.name, "n");
  ASSERT_EQ(s.blocks.size(), 1u);
  EXPECT_EQ(s.blocks.at("Root.b").name, "b2");  // the later entry of a repeated key
  // The kept block array ends before its config slot, so config reads as null.
  EXPECT_TRUE(s.blocks.at("Root.b").config.is_null());
  ASSERT_EQ(s.connections.size(), 2u);
  EXPECT_EQ(s.connections[0], (ConnectionIr{"a", "b"}));
  EXPECT_EQ(s.connections[1], (ConnectionIr{"c", "d"}));
  EXPECT_EQ(s.subsystems.at("x").name, "x");
  // The resources map also keeps the later r, read from its object form.
  EXPECT_EQ(s.resources.at("r").path, "p2");

  const SystemIr b = read_ok(
      R"({"schema":"s","name":"n","blocks":{"k":["b","T",[true],{},{},{},{},{},{},{},{},{},{},{"e":"Root::e"}]}})");
  EXPECT_EQ(b.blocks.at("k").config, JsonValue(JsonValue::Array{JsonValue(true)}));
  EXPECT_EQ(b.blocks.at("k").effect_output_paths.at("e"), "Root::e");
}

// ---- Refusals --------------------------------------------------------------------

TEST(SystemIrJson, ReaderRefusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each row pairs an input with its exact message; the column is where the reader stood on
  // failing, e.g. {} reports column 2. Keys are case-sensitive: Schema is skipped as unknown, so
  // schema is reported missing. Only the first value is read, and anything after it, even a second
  // object, counts as trailing characters.
  const Case cases[] = {
      {R"({})",
       "missing field `schema` at line 1 column 2"},
      {R"({"schema":"s"})",
       "missing field `name` at line 1 column 14"},
      {R"({"Schema":"s","name":"n"})",
       "missing field `schema` at line 1 column 25"},
      {"{\n  \"schema\": \"s\",\n  \"name\": 5\n}",
       "invalid type: integer `5`, expected a string at line 3 column 11"},
      {R"({"schema":"s","name":"n","schema":"t"})",
       "duplicate field `schema` at line 1 column 33"},
      {R"([])",
       "invalid length 0, expected struct SystemIr with 8 elements at line 1 column 2"},
      {R"(["s"])",
       "invalid length 1, expected struct SystemIr with 8 elements at line 1 column 5"},
      {R"(["s","n",{},{},[],[],[],{},1])",
       "trailing characters at line 1 column 28"},
      {R"(["s","n",])",
       "trailing comma at line 1 column 10"},
      {R"(null)",
       "invalid type: null, expected struct SystemIr at line 1 column 4"},
      {R"(5)",
       "invalid type: integer `5`, expected struct SystemIr at line 1 column 1"},
      {R"({"schema":"s","name":"n"} x)",
       "trailing characters at line 1 column 27"},
      {R"({"schema":"s","name":"n"}{})",
       "trailing characters at line 1 column 26"},
      {R"({"schema":"s","name":"n","blocks":[]})",
       "invalid type: sequence, expected a map at line 1 column 34"},
      {R"({"schema":"s","name":"n","connections":{}})",
       "invalid type: map, expected a sequence at line 1 column 39"},
      {R"({"schema":"s","name":"n","resources":[]})",
       "invalid type: sequence, expected a map at line 1 column 37"},
      {R"({"schema":"s","name":"n","blocks":{"b":{"type_id":"T"}}})",
       "missing field `name` at line 1 column 54"},
      {R"({"schema":"s","name":"n","blocks":{"b":{"name":"b"}}})",
       "missing field `type_id` at line 1 column 51"},
      {R"({"schema":"s","name":"n","blocks":{"b":[]}})",
       "invalid length 0, expected struct BlockIr with 15 elements at line 1 column 41"},
      {R"({"schema":"s","name":"n","blocks":{"b":["b"]}})",
       "invalid length 1, expected struct BlockIr with 15 elements at line 1 column 44"},
      {R"({"schema":"s","name":"n","blocks":{"b":["b","T",null,{},{},{},{},{},{},{},{},{},{},{},null,0]}})",
       "trailing characters at line 1 column 92"},
      {R"({"schema":"s","name":"n","blocks":{"b":["b","T",]}})",
       "trailing comma at line 1 column 49"},
      {R"({"schema":"s","name":"n","blocks":{"b":5}})",
       "invalid type: integer `5`, expected struct BlockIr at line 1 column 40"},
      {R"({"schema":"s","name":"n","blocks":{"b":{"name":"b","type_id":"T","type_id":"U"}}})",
       "duplicate field `type_id` at line 1 column 74"},
      {R"({"schema":"s","name":"n","connections":[{"src":"a"}]})",
       "missing field `dst` at line 1 column 51"},
      {R"({"schema":"s","name":"n","connections":[[]]})",
       "invalid length 0, expected struct ConnectionIr with 2 elements at line 1 column 42"},
      {R"({"schema":"s","name":"n","connections":[["a"]]})",
       "invalid length 1, expected struct ConnectionIr with 2 elements at line 1 column 45"},
      {R"({"schema":"s","name":"n","connections":[["a","b","c"]]})",
       "trailing characters at line 1 column 50"},
      {R"({"schema":"s","name":"n","connections":[["a","b",]]})",
       "trailing comma at line 1 column 50"},
      {R"({"schema":"s","name":"n","connections":[null]})",
       "invalid type: null, expected struct ConnectionIr at line 1 column 44"},
      {R"({"schema":"s","name":"n","subsystems":{"x":{"schema":"s"}}})",
       "missing field `name` at line 1 column 57"},
      {R"({"schema":"s","name":"n","subsystems":{"x":[]}})",
       "invalid length 0, expected struct SystemIr with 8 elements at line 1 column 45"},
      {R"({"schema":"s","name":"n","subsystems":{"x":["s","n",{},{},[],[],[],{},null]}})",
       "trailing characters at line 1 column 71"},
      {R"({"schema":"s","name":"n","blocks":{"b":{"name":"b","type_id":"T","jacobian":5}}})",
       "invalid type: integer `5`, expected struct JacobianRequestIr at line 1 column 77"},
      {R"({"schema":"s","name":"n","blocks":{"b":{"name":"b","type_id":"T","effect_output_paths":{"e":1}}}})",
       "invalid type: integer `1`, expected a string at line 1 column 93"},
      {R"({"schema":"s","name":"n")",
       "EOF while parsing an object at line 1 column 24"},
      {R"({"schema" "s"})",
       "expected `:` at line 1 column 11"},
      {R"({1:2})",
       "key must be a string at line 1 column 2"},
      {"",
       "EOF while parsing a value at line 1 column 0"},
      {R"({"schema":"s","name":"n",})",
       "trailing comma at line 1 column 26"},
      {R"({"schema":"s","name":"n","blocks":{"b":{"name":"b","type_id":"T","jacobian":{"name":"j"}}}})",
       "missing field `scope_path` at line 1 column 88"},
      {R"({"schema":"s","name":"n","blocks":{"b":{"name":"b","type_id":"T","jacobian":["j","Root","Root.j","Root.j::value","o","w",[1],[2],"Euclidean","SO3",null]}}})",
       "invalid length 11, expected struct JacobianRequestIr with 12 elements at line 1 column 152"},
      {R"({"schema":"s","name":"n","blocks":{"b":{"name":"b","type_id":"T","jacobian":["j","Root","Root.j","Root.j::value","o","w",[1],[2],"Euclidean","SO3",null,null,null]}}})",
       "trailing characters at line 1 column 158"},
      {R"({"schema":"s","name":"n","resources":{"r":{"path":"r","name":"r"}}})",
       "missing field `kind` at line 1 column 65"},
      {R"({"schema":"s","name":"n","resources":{"r":["r","r"]}})",
       "invalid length 2, expected struct ResourceIr with 11 elements at line 1 column 51"},
      {R"({"schema":"s","name":"n","resources":{"r":{"path":"r","name":"r","kind":"interpolator","input_dims":null}}})",
       "invalid type: null, expected a sequence at line 1 column 104"},
      {R"({"schema":"s","name":"n","resources":{"r":{"path":"r","name":"r","kind":"table"}}})",
       "unknown variant `table`, expected `interpolator` at line 1 column 79"},
      {R"({"schema":"s","name":"n","resources":{"r":{"path":"r","name":"r","kind":"interpolator","output_dim":[1,2,3]}}})",
       "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D at line 1 column 108"},
      {R"({"schema":"s","name":"n","resources":{"r":["r","r","interpolator",]}})",
       "trailing comma at line 1 column 67"},
      {R"({"schema":"s","name":"n","subsystems":{"x":["s","x",]}})",
       "trailing comma at line 1 column 53"},
      {R"({"schema":"s","name":"n","resources":{"r":["r","r","interpolator",null,[],null,null,null,null,null,null,1]}})",
       "trailing characters at line 1 column 105"},
      {R"({"schema":"s","name":"n","resources":{"r":5}})",
       "invalid type: integer `5`, expected struct ResourceIr at line 1 column 43"},
      {R"({"schema":"s","name":"n","resources":{"r":{"path":"r","name":"r","kind":"interpolator","n_out":-1}}})",
       "invalid value: integer `-1`, expected usize at line 1 column 97"},
      {R"({"schema":"s","name":"n","blocks":{"b":{"name":"b","type_id":"T","jacobian":{"name":"j","name":"j"}}}})",
       "duplicate field `name` at line 1 column 94"},
      {R"({"schema":"s","name":"n","blocks":{"b":{"name":"b","type_id":"T","jacobian":["j","Root","Root.j","Root.j::value","o","w",[1],[2],"Euclidean","so3",null,null]}}})",
       "unknown variant `so3`, expected `Euclidean` or `SO3` at line 1 column 146"},
      {R"({"schema":"s","name":"n","blocks":{"b":{"name":"b","type_id":"T","output_exprs":{"y":{"kind":"nope"}}}}})",
       "unknown variant `nope`, expected one of `list`, `index`, `expr`, `signal`, `literal`, `resource` at line 1 column 99"},
      {R"({"schema":"s","name":"n","blocks":{"b":{"name":"b","type_id":"T","inputs":{"u":{"name":"u"}}}}})",
       "missing field `path` at line 1 column 91"},
      {"{\"schema\":\"s\",\"name\":\"n\",\"system_inputs\":[{\"name\":\"u\"}]}\n",
       "missing field `path` at line 1 column 54"},
  };
  // Short arrays fail with the full length: 8 for a system, 15 for a block, 2 for a connection, 12
  // for a request, 11 for a resource. A system or block needs at least its first two elements, a
  // resource its first three, and a request all twelve.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(SystemIrJson, SerializationErrorOfAReaderFailure) {
  // The text entry point reports a reader failure as a serialization error, with fixed prefixes in
  // front of the reader's message.
  auto r = system_ir_from_json_text(R"({"schema":"s"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), KestavoError::Kind::SerializationError);
  EXPECT_EQ(r.error().message(), "Serialization error: Invalid SystemIR JSON: missing field `name` at line 1 column 14");
  // The two-element array form is accepted here too, and writing it back gives the full object.
  auto ok = system_ir_from_json_text(R"(["s","n"])");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->name, "n");
  auto text = system_ir_to_json_text(*ok);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, std::string(R"({"schema":"s","name":"n",)") + kEmptyTail);
}

// ---- Nesting -----------------------------------------------------------------------

// The offset just past the bracket or brace that opens level `level`
// (strings in these texts hold no brackets or quotes to escape).
std::size_t column_opening_level(std::string_view text, int level) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') in_string = !in_string;
    if (in_string) continue;
    if (c == '{' || c == '[') {
      // The offset one past the opening character equals that character's one-based column: '{' at
      // offset 0 opens level 1 and returns 1.
      if (++depth == level) return i + 1;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  // 0 means the text never reaches that level.
  return 0;
}

TEST(SystemIrJson, NestingLimitInABlockConfig) {
  // The config is levels nested arrays, innermost empty.
  auto doc = [](int levels) {
    return R"({"schema":"s","name":"n","blocks":{"b":{"name":"b","type_id":"T","config":)" +
           std::string(levels, '[') + std::string(levels, ']') + "}}}";
  };
  // Three levels are open around the config: document, blocks, block.
  const SystemIr s = read_ok(doc(124));
  // Walks down first elements while the array is non-empty: 124 arrays with the innermost empty
  // give 123 steps.
  int depth = 0;
  for (const JsonValue* v = &s.blocks.at("b").config; v->is_array() && !v->as_array().empty();
       v = &v->as_array()[0])
    ++depth;
  EXPECT_EQ(depth, 123);
  // 125 arrays plus the three outer containers would put 128 open at once, so 127 is the most the
  // reader accepts, and the error names the column of the 128th opener.
  const std::string over = doc(125);
  EXPECT_EQ(read_error(over),
            "recursion limit exceeded at line 1 column " + std::to_string(column_opening_level(over, 128)));

  // Values under unknown keys do not count.
  EXPECT_EQ(read_ok(R"({"schema":"s","name":"n","skipped":)" + std::string(200, '[') + std::string(200, ']') + "}")
                .name,
            "n");
}

// A chain of `depth` subsystems below the root, each with a connection.
SystemIr nested(int depth) {
  SystemIr root;
  root.name = "root";
  SystemIr* level = &root;
  for (int i = 0; i < depth; ++i) {
    level->connections.push_back({"c" + std::to_string(i), "d"});
    // The parent map is not written again after this emplace, so level keeps pointing at the new
    // child as the loop goes down.
    level = &level->subsystems.emplace("s", SystemIr{}).first->second;
    level->name = "s";
  }
  return root;
}

// Each subsystem level opens two containers; the deepest system's own empty
// maps one more: 62 levels take 127, 63 take 129.
TEST(SystemIrJson, NestedSubsystemsReadUpToTheLimit) {
  test::run_on_modest_stack([] {
    const SystemIr ok = nested(62);
    const std::string text = write(ok);
    EXPECT_EQ(read_ok(text), ok);

    const std::string too_deep = write(nested(63));
    // One more level passes the limit, and the error again names the column of the 128th opener.
    EXPECT_EQ(read_error(too_deep),
              "recursion limit exceeded at line 1 column " + std::to_string(column_opening_level(too_deep, 128)));
  });
}

TEST(SystemIrJson, WriterWalksAnyNestingWithoutRecursion) {
  test::run_on_modest_stack([] {
    // Far past anything the reader accepts, so writing it shows the writer has no such limit.
    constexpr int kDepth = 100000;
    const SystemIr deep = nested(kDepth);
    const std::string text = write(deep);
    const std::string level = R"({"schema":"kestavo.system-ir","name":"s","blocks":{},"subsystems":{"s":)";
    // Only the first 49 characters are compared, which stop partway into the blocks key.
    EXPECT_EQ(text.substr(0, 49), R"({"schema":"kestavo.system-ir","name":"root","bloc)");
    // Two level openings back to back show each subsystem is written inline inside its parent.
    EXPECT_NE(text.find(level + level), std::string::npos);
    // The bottom, then the way back up with each level's connection.
    const std::string bottom = R"({"schema":"kestavo.system-ir","name":"s","blocks":{},"subsystems":{},)"
                               R"("connections":[],"system_inputs":[],"system_outputs":[],"resources":{}}})";
    // bottom ends with the closing brace of the parent's subsystems map; c99999 belongs to that
    // parent, so its connections must follow at once.
    EXPECT_NE(text.find(bottom + R"(,"connections":[{"src":"c99999","dst":"d"}])"), std::string::npos);
    const std::string end =
        R"(}},"connections":[{"src":"c0","dst":"d"}],"system_inputs":[],"system_outputs":[],"resources":{}})";
    // The root's own tail, with connection c0, closes the text.
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    // Written, but too deep to read: an error, not a crash.
    EXPECT_EQ(read_error(text),
              "recursion limit exceeded at line 1 column " + std::to_string(column_opening_level(text, 128)));
  });
}

// ---- Shared expressions ----------------------------------------------------------

// x = x + x, `doublings` times: a chain in memory, 2^(doublings+1) - 1 nodes
// as a tree.
ExprNode doubled(int doublings) {
  ExprNode x = signal_ref("Root.b::u", SignalKind::Input);
  for (int i = 0; i < doublings; ++i) x = binary("add", x, x);
  return x;
}

TEST(SystemIrJson, SharedNodesCountOncePerUse) {
  SystemIr s;
  BlockIr b;
  b.name = "b";
  b.type_id = "T";
  b.output_exprs.emplace("y", doubled(10));
  b.effects.emplace("e", doubled(3));
  s.blocks.emplace("Root.b", b);
  PortIr out = system_port("Root::y");
  out.expr = doubled(2);
  s.system_outputs.push_back(out);
  // doubled(10), doubled(3) and doubled(2) write 2047, 15 and 7 nodes: 2^11 - 1, 2^4 - 1 and 2^3 -
  // 1.
  const std::uint64_t expected = 2047 + 15 + 7;
  // With the cap at or above the total, the exact total comes back.
  EXPECT_EQ(written_expr_nodes(s, kMaxWrittenExprNodes), expected);
  EXPECT_EQ(written_expr_nodes(s, expected), expected);
  EXPECT_EQ(written_expr_nodes(s, expected - 1), expected);  // cap + 1
  // Once the total passes the cap, the result is cap + 1, not the total: a cap of 100 gives 101.
  EXPECT_EQ(written_expr_nodes(s, 100), 101u);
  // BlocksOnly leaves out the system output's 7 nodes.
  EXPECT_EQ(written_expr_nodes(s, kMaxWrittenExprNodes, WrittenExprs::BlocksOnly), 2047u + 15);
  EXPECT_EQ(written_expr_nodes(s, 2000, WrittenExprs::BlocksOnly), 2001u);
  EXPECT_TRUE(check_written_expr_nodes(s, WrittenExprs::All).ok());
  // The count is what the writer writes.
  const std::string text = write(s);
  std::size_t kinds = 0;
  // Counts "kind":" followed by a string value; signal_kind keys do not match because a quote does
  // not sit directly before kind, so each hit is one written expression node.
  for (auto at = text.find(R"("kind":")"); at != std::string::npos; at = text.find(R"("kind":")", at + 1)) ++kinds;
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(read_ok(text), s);
}

TEST(SystemIrJson, WriterRefusesTreesBeyondTheNodeLimit) {
  SystemIr s;
  BlockIr b;
  b.name = "b";
  b.type_id = "T";
  b.output_exprs.emplace("y", doubled(40));  // 2^41 - 1 nodes written out
  s.blocks.emplace("Root.b", std::move(b));
  auto text = s.write_json();
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind(), KestavoError::Kind::SerializationError);
  EXPECT_EQ(text.error().message(),
            "Serialization error: Serialization failed: the expressions, written out as trees, would exceed "
            "10000000 nodes");
  EXPECT_FALSE(system_ir_to_json_text(s).ok());
  // The counter reports one past the limit, matching the refusal above.
  EXPECT_EQ(written_expr_nodes(s, kMaxWrittenExprNodes), kMaxWrittenExprNodes + 1);
  for (WrittenExprs which : {WrittenExprs::All, WrittenExprs::BlocksOnly}) {
    // Both selections contain the block's tree here, so both checks refuse with the writer's exact
    // message.
    auto checked = check_written_expr_nodes(s, which);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message(), text.error().message());
  }
}

// ---- Requests ------------------------------------------------------------------------

JacobianRequestIr request_ok(std::string_view text) {
  // Reads one request record as a whole document, so trailing text is refused too; on failure the
  // test fails and a default request is returned.
  auto r = read_json_document(text, [](JsonReader& in) { return read_record_json<JacobianRequestIr>(in); });
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? *r : JacobianRequestIr{};
}

std::string request_error(std::string_view text) {
  auto r = read_json_document(text, [](JsonReader& in) { return read_record_json<JacobianRequestIr>(in); });
  return r.ok() ? std::string("<ok>") : r.error().to_string();
}

// Writes a single request record to a string with write_record_json, outside any description.
std::string write_request(const JacobianRequestIr& j) {
  std::string out;
  JsonWriter w(out);
  write_record_json(w, j);
  return out;
}

// The first ten keys of plain_request in field order; each test supplies the two representation
// keys, or leaves them out.
constexpr const char* kRequestKeys =
    R"("name":"j","scope_path":"Root","block_path":"Root.j","result_path":"Root.j::value",)"
    R"("output_path":"Root.p::y","wrt_path":"Root.p::u","output_dim":[2],"wrt_dim":[3,3],)"
    R"("output_manifold":"Euclidean","wrt_manifold":"SO3")";

// Euclidean output and SO3 wrt, with neither representation set.
JacobianRequestIr plain_request() {
  JacobianRequestIr j;
  j.name = "j";
  j.scope_path = "Root";
  j.block_path = "Root.j";
  j.result_path = "Root.j::value";
  j.output_path = "Root.p::y";
  j.wrt_path = "Root.p::u";
  j.output_dim = Dimension::vector(2);
  j.wrt_dim = Dimension::matrix(3, 3);
  j.output_manifold = Manifold::Euclidean;
  j.wrt_manifold = Manifold::SO3;
  return j;
}

TEST(RequestJson, WritesTwelveKeysInFieldOrder) {
  // Unset representations are written as null, so all twelve keys appear.
  EXPECT_EQ(write_request(plain_request()),
            std::string("{") + kRequestKeys + R"(,"output_representation":null,"wrt_representation":null})");
  EXPECT_EQ(write_request(full_jacobian()),
            R"({"name":"jac","scope_path":"Root.sub","block_path":"Root.sub.jac","result_path":"Root.sub.jac::value",)"
            R"("output_path":"Root.sub.plant::q","wrt_path":"Root.sub.plant::u","output_dim":[4],"wrt_dim":[3,3],)"
            R"("output_manifold":"SO3","wrt_manifold":"SO3","output_representation":"Quaternion",)"
            R"("wrt_representation":"RotationMatrix"})");
  EXPECT_EQ(request_ok(write_request(full_jacobian())), full_jacobian());
}

TEST(RequestJson, ReadCases) {
  JacobianRequestIr rotation = plain_request();
  rotation.wrt_representation = SO3Representation::RotationMatrix;
  JacobianRequestIr scalar = plain_request();
  scalar.output_dim = Dimension::scalar();
  struct Case {
    std::string text;
    JacobianRequestIr expected;
  };
  // Object forms may omit both representation keys or give them null, and unknown keys are
  // skipped. A representation may also be an object whose only key is the variant name. In array
  // form, [] and [1] both read as a scalar output_dim.
  const Case cases[] = {
      {std::string("{") + kRequestKeys + "}", plain_request()},
      {std::string("{") + kRequestKeys + R"(,"output_representation":null,"wrt_representation":null})",
       plain_request()},
      {std::string("{") + kRequestKeys + R"(,"wrt_representation":"RotationMatrix","x":{"y":[{}]}})", rotation},
      {std::string(R"({"wrt_representation":{"RotationMatrix":null},)") + kRequestKeys + "}", rotation},
      {R"(["j","Root","Root.j","Root.j::value","Root.p::y","Root.p::u",[2],[3,3],"Euclidean","SO3",null,null])",
       plain_request()},
      {R"(["j","Root","Root.j","Root.j::value","Root.p::y","Root.p::u",[],[3,3],"Euclidean","SO3",null,null])",
       scalar},
      {R"(["j","Root","Root.j","Root.j::value","Root.p::y","Root.p::u",[1],[3,3],"Euclidean","SO3",null,null])",
       scalar},
      // Keys in any order.
      {R"({"wrt_manifold":"SO3","output_manifold":"Euclidean","wrt_dim":[3,3],"output_dim":[2],)"
       R"("wrt_path":"Root.p::u","output_path":"Root.p::y","result_path":"Root.j::value","block_path":"Root.j",)"
       R"("scope_path":"Root","name":"j"})",
       plain_request()},
  };
  for (const auto& c : cases) EXPECT_EQ(request_ok(c.text), c.expected) << c.text;
}

TEST(RequestJson, Refusals) {
  struct Case {
    std::string text;
    const char* error;
  };
  // The missing-field row omits both scope_path and wrt_dim, but the message names scope_path, the
  // earlier of the two in field order.
  const Case cases[] = {
      {"{}", "missing field `name` at line 1 column 2"},
      {R"({"wrt_manifold":"SO3","output_manifold":"SO3","output_dim":[1],"wrt_path":"w","output_path":"o",)"
       R"("result_path":"r","block_path":"b","name":"j"})",
       "missing field `scope_path` at line 1 column 142"},
      {R"({"name":"j","name":"j"})", "duplicate field `name` at line 1 column 18"},
      {std::string("{") + kRequestKeys + R"(,"wrt_representation":null,"wrt_representation":null})",
       "duplicate field `wrt_representation` at line 1 column 263"},
      {R"(["j","Root","Root.j","Root.j::value","o","w",[1],[2],"Euclidean","SO3",null])",
       "invalid length 11, expected struct JacobianRequestIr with 12 elements at line 1 column 76"},
      {R"(["j","Root","Root.j","Root.j::value","o","w",[1],[2],"Euclidean","SO3",null,null,null])",
       "trailing characters at line 1 column 82"},
      {R"(["j","Root","Root.j","Root.j::value","o","w",[1],[2],"Euclidean","SO3",null,null,])",
       "trailing comma at line 1 column 82"},
      {R"(["j","Root","Root.j","Root.j::value","o","w",[2,3,4],[2],"Euclidean","SO3",null,null])",
       "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D at line 1 column 53"},
      {R"(["j","Root","Root.j","Root.j::value","o","w",[1],[2],"Euclidean","SO3","Quat",null])",
       "unknown variant `Quat`, expected `Quaternion` or `RotationMatrix` at line 1 column 77"},
      {R"("request")", "invalid type: string \"request\", expected struct JacobianRequestIr at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_error(c.text), c.error) << c.text;
  // null is read as no request only where a request is optional.
  auto none = read_json_document("null", [](JsonReader& in) { return OptionalCodec<system_ir_codecs::RequestCodec>::read(in); });
  ASSERT_TRUE(none.ok());
  // The result is an empty optional, not an error.
  EXPECT_FALSE(*none);
}

TEST(RequestJson, ToValueOrdersKeysByBytes) {
  // to_value builds a generic JSON object whose keys come out sorted by bytes, unlike the writer's
  // field order.
  auto value = full_jacobian().to_value();
  ASSERT_TRUE(value.ok());
  ASSERT_TRUE(value->is_object());
  std::vector<std::string> keys;
  for (const auto& [key, v] : value->as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"block_path", "name", "output_dim", "output_manifold", "output_path",
                                            "output_representation", "result_path", "scope_path", "wrt_dim",
                                            "wrt_manifold", "wrt_path", "wrt_representation"}));
  EXPECT_EQ(to_json_text(*value),
            R"({"block_path":"Root.sub.jac","name":"jac","output_dim":[4],"output_manifold":"SO3",)"
            R"("output_path":"Root.sub.plant::q","output_representation":"Quaternion",)"
            R"("result_path":"Root.sub.jac::value","scope_path":"Root.sub","wrt_dim":[3,3],"wrt_manifold":"SO3",)"
            R"("wrt_path":"Root.sub.plant::u","wrt_representation":"RotationMatrix"})");
  JacobianRequestIr plain = plain_request();
  plain.output_dim = Dimension::scalar();
  auto plain_value = plain.to_value();
  ASSERT_TRUE(plain_value.ok());
  // Unset representations become JSON null, and a scalar output_dim becomes [1].
  EXPECT_EQ(plain_value->as_object().at("output_representation"), JsonValue());
  EXPECT_EQ(plain_value->as_object().at("wrt_representation"), JsonValue());
  EXPECT_EQ(plain_value->as_object().at("output_dim"), JsonValue(JsonValue::Array{JsonValue(1)}));
  EXPECT_EQ(plain_value->as_object().at("wrt_manifold"), JsonValue("SO3"));
}

// ---- Resources -----------------------------------------------------------------------

ResourceIr resource_ok(std::string_view text) {
  // Same pattern as the request helpers, for one resource record.
  auto r = read_json_document(text, [](JsonReader& in) { return read_record_json<ResourceIr>(in); });
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? *r : ResourceIr{};
}

std::string resource_error(std::string_view text) {
  auto r = read_json_document(text, [](JsonReader& in) { return read_record_json<ResourceIr>(in); });
  return r.ok() ? std::string("<ok>") : r.error().to_string();
}

std::string write_resource(const ResourceIr& r) {
  std::string out;
  JsonWriter w(out);
  write_record_json(w, r);
  return out;
}

TEST(ResourceJson, WritesElevenKeysInFieldOrder) {
  ResourceIr minimal;
  minimal.path = "Root.t";
  minimal.name = "t";
  // A minimal resource writes kind as interpolator, input_dims as an empty list and every other
  // optional as null.
  EXPECT_EQ(write_resource(minimal),
            R"({"path":"Root.t","name":"t","kind":"interpolator","data":null,"input_dims":[],"output_dim":null,)"
            R"("value_shape":null,"grid_shape":null,"method":null,"n_out":null,"output_shape":null})");
  EXPECT_EQ(resource_ok(write_resource(full_resource_ir())), full_resource_ir());
}

TEST(ResourceJson, ReadCases) {
  ResourceIr minimal;
  minimal.path = "p";
  minimal.name = "n";
  ResourceIr with_data = minimal;
  // The texts below give the data keys as b then a; the read value must still equal this object.
  with_data.data = JsonValue(JsonValue::Object{{"a", JsonValue(1)}, {"b", JsonValue(0.5)}});
  // input_dims [] and [1] both read as scalars, [0] as an empty vector and [2,1] as a 2 by 1
  // matrix.
  with_data.input_dims = {Dimension::scalar(), Dimension::scalar(), Dimension::vector(0), Dimension::matrix(2, 1)};
  with_data.n_out = 300;
  struct Case {
    const char* text;
    ResourceIr expected;
  };
  // Kind as a string or as {"interpolator":null}, explicit nulls and unknown keys all read the
  // same as the three-element array; the ten-element array omits only output_shape.
  const Case cases[] = {
      {R"({"path":"p","name":"n","kind":"interpolator"})", minimal},
      {R"(["p","n","interpolator"])", minimal},
      {R"({"kind":"interpolator","name":"n","path":"p","data":null,"output_dim":null,"value_shape":null,)"
       R"("grid_shape":null,"method":null,"n_out":null,"output_shape":null,"other":[[{}]]})",
       minimal},
      {R"({"path":"p","name":"n","kind":{"interpolator":null}})", minimal},
      {R"({"path":"p","name":"n","kind":"interpolator","data":{"b":0.5,"a":1},"input_dims":[[],[1],[0],[2,1]],)"
       R"("n_out":300})",
       with_data},
      {R"(["p","n","interpolator",{"b":0.5,"a":1},[[],[1],[0],[2,1]],null,null,null,null,300])", with_data},
  };
  for (const auto& c : cases) EXPECT_EQ(resource_ok(c.text), c.expected) << c.text;
}

TEST(ResourceJson, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  // input_dims must be a list even though other optional fields accept null; a twelfth array
  // element is refused as trailing characters.
  const Case cases[] = {
      {R"({"name":"n","kind":"interpolator"})", "missing field `path` at line 1 column 34"},
      {R"({"kind":"interpolator"})", "missing field `path` at line 1 column 23"},
      {R"({"path":"p","name":"n"})", "missing field `kind` at line 1 column 23"},
      {R"(["p","n"])", "invalid length 2, expected struct ResourceIr with 11 elements at line 1 column 9"},
      {R"([])", "invalid length 0, expected struct ResourceIr with 11 elements at line 1 column 2"},
      {R"(["p","n","interpolator",null,[],null,null,null,null,null,null,null])", "trailing characters at line 1 column 63"},
      {R"({"path":"p","name":"n","kind":"interpolator","input_dims":null})",
       "invalid type: null, expected a sequence at line 1 column 62"},
      {R"({"path":"p","name":"n","kind":"interpolator","path":"q"})", "duplicate field `path` at line 1 column 51"},
      {R"({"path":"p","name":"n","kind":"interpolator","method":3})",
       "invalid type: integer `3`, expected a string at line 1 column 55"},
      {R"(true)", "invalid type: boolean `true`, expected struct ResourceIr at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(resource_error(c.text), c.error) << c.text;
}

TEST(ResourceJson, ResourcesMapKeepsTheLaterOfARepeatedKey) {
  // Two r entries around q: the later r wins, and the map ends with two entries.
  auto map = read_json_document(R"({"r":["a","n","interpolator"],"q":["q","n","interpolator"],"r":["b","n","interpolator"]})",
                                [](JsonReader& in) { return system_ir_codecs::ResourceMapCodec::read(in); });
  ASSERT_TRUE(map.ok());
  ASSERT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("r").path, "b");
  std::string out;
  JsonWriter w(out);
  system_ir_codecs::ResourceMapCodec::write(w, *map);
  // Written back, q comes first although r came first in the text, so the map writes its keys in
  // sorted order.
  EXPECT_EQ(out.substr(0, 14), R"({"q":{"path":")");
}

}  // namespace
}  // namespace kestavo

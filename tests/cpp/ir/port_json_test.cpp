/*
 * Tests the JSON codecs for port lists (PortIrListCodec) and port declaration maps
 * (PortDeclMapCodec). The writer emits every field in declaration order, using null for absent
 * values. The reader accepts both an object form with keys in any order and an array form with
 * values by position. It reports refusals as exact messages that end with a line and column. The
 * helpers either return the error text or the value, and expected texts are compared as whole
 * strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "codec/json_writer.hpp"
#include "testing/expr_test_support.hpp"
#include "testing/port_test_support.hpp"
#include "ir/port_record.hpp"
#include "ir/expr_json.hpp"
#include "ir/system_ir_record.hpp"

namespace kestavo {
namespace {

using namespace kestavo::test;

// Reads the whole document and returns the error text, or "<ok>", so that an input accepted by
// mistake shows up as a mismatch against the expected message.
template <class Read>
std::string error_of(std::string_view text, Read read) {
  auto r = read_json_document(text, read);
  return r.ok() ? std::string("<ok>") : r.error().to_string();
}

std::string ports_error(std::string_view text) {
  return error_of(text, [](JsonReader& r) { return system_ir_codecs::PortIrListCodec::read(r); });
}
std::string decls_error(std::string_view text) {
  return error_of(text, [](JsonReader& r) { return system_ir_codecs::PortDeclMapCodec::read(r); });
}

// On a failed read it records a test failure and returns an empty list, so the calling test goes
// on and fails on its later checks instead of using an error as a value.
std::vector<PortIr> ports_ok(std::string_view text) {
  auto r = read_json_document(text, [](JsonReader& reader) { return system_ir_codecs::PortIrListCodec::read(reader); });
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? *r : std::vector<PortIr>{};
}

PortDeclMap decls_ok(std::string_view text) {
  auto r = read_json_document(text, [](JsonReader& reader) { return system_ir_codecs::PortDeclMapCodec::read(reader); });
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? *r : PortDeclMap{};
}

// Chooses the writer at compile time: single PortIr or PortDecl records go through
// write_record_json, a PortDeclMap through its map codec, and any other type, in practice the
// vector of PortIr, through the list codec.
template <class T>
std::string write(const T& value) {
  std::string out;
  JsonWriter w(out);
  if constexpr (std::is_same_v<T, PortIr> || std::is_same_v<T, PortDecl>) {
    write_record_json(w, value);
  } else if constexpr (std::is_same_v<T, PortDeclMap>) {
    system_ir_codecs::PortDeclMapCodec::write(w, value);
  } else {
    system_ir_codecs::PortIrListCodec::write(w, value);
  }
  return out;
}

// This is the minimal port as written. Texts appear as empty strings, the optional values as null,
// and the dimension as [1]. A port read with "dim":[] writes back to this same text.
constexpr const char* kMinimalPortText =
    R"({"name":"u","path":"Root::u","dim":[1],"dtype":"Float","description":"","unit":"","expr":null,)"
    R"("expr_id":null,"signal_kind":null,"default_value":null,"manifold":null})";

TEST(PortJson, WritesEveryFieldInOrder) {
  PortIr p;
  p.port.name = "u";
  p.port.path = "Root::u";
  EXPECT_EQ(write(p), kMinimalPortText);
  EXPECT_EQ(write(std::vector<PortIr>{}), "[]");

  p.port.dim = M(2, 3);
  p.port.dtype = DType::Bool;
  p.port.set_description("d");
  p.port.set_unit("m/s");
  // The expression is written as a nested object with its own null shape, dtype and expr_id.
  p.expr = call("add", {});
  p.expr_id = "e3";
  p.signal_kind = SignalKind::SystemInput;
  // 1.0 is written as 1.0 and the integer 0 as 0, so values keep the difference between float and
  // integer.
  p.default_value = JsonValue(JsonValue::Array{JsonValue(1.0), JsonValue(0)});
  p.manifold = Manifold::SO3;
  EXPECT_EQ(write(p),
            R"({"name":"u","path":"Root::u","dim":[2,3],"dtype":"Bool","description":"d","unit":"m/s",)"
            R"("expr":{"kind":"expr","op":"add","args":[],"kwargs":{},"shape":null,"dtype":null,"expr_id":null},)"
            R"("expr_id":"e3","signal_kind":"system_input","default_value":[1.0,0],"manifold":"SO3"})");

  // A PortDecl writes kind where PortIr writes expr, expr_id and signal_kind, and it puts manifold
  // before default_value, the reverse of PortIr's order.
  PortDecl d;
  d.port.name = "x";
  d.port.path = "Root.b::x";
  d.port.dim = V(4);
  d.kind = SignalKind::State;
  d.manifold = Manifold::SO3;
  d.default_value = JsonValue(false);
  EXPECT_EQ(write(d), R"({"name":"x","path":"Root.b::x","dim":[4],"dtype":"Float","description":"","unit":"",)"
                      R"("kind":"state","manifold":"SO3","default_value":false})");
  PortDeclMap decls;
  decls.emplace("x", d);
  // The map is written as an object keyed by the map key, with each value written exactly like the
  // single record.
  EXPECT_EQ(write(decls), std::string("{\"x\":") + write(d) + "}");
  EXPECT_EQ(write(PortDeclMap{}), "{}");
}

TEST(PortJson, ReadsObjectAndArrayForms) {
  // Keys may come in any order, [] reads as the scalar dimension, and the missing optional fields
  // stay absent.
  auto ports = ports_ok(R"([{"dim":[],"dtype":"Float","path":"Root::u","name":"u"}])");
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].port.dim, S());
  EXPECT_FALSE(ports[0].expr || ports[0].expr_id || ports[0].signal_kind || ports[0].default_value ||
               ports[0].manifold);
  EXPECT_EQ(write(ports[0]), kMinimalPortText);

  // In the array form values are taken by position; giving only the first four is accepted, and
  // two identical rows are both kept.
  ports = ports_ok(R"([["a","p",[3],"Float"],["a","p",[3],"Float"]])");
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].port.dim, V(3));
  EXPECT_EQ(ports[0], ports[1]);

  // Unknown keys are skipped, including "Name", which differs from "name" only in case, and a
  // nested extra value. signal_kind is given here as the one-entry map {"state":null}.
  ports = ports_ok(R"([{"name":"a","path":"p","dim":[1],"dtype":"Float","Name":"b","extra":[1,{"x":[]}],)"
                   R"("signal_kind":{"state":null},"default_value":0,"manifold":"Euclidean","expr_id":null}])");
  EXPECT_EQ(ports[0].port.name, "a");
  EXPECT_EQ(ports[0].signal_kind, SignalKind::State);
  EXPECT_EQ(ports[0].default_value, JsonValue(0));
  EXPECT_EQ(ports[0].manifold, Manifold::Euclidean);

  // A null default cannot be told from none.
  ports = ports_ok(R"([{"name":"a","path":"p","dim":[1],"dtype":"Float","default_value":null}])");
  EXPECT_FALSE(ports[0].default_value.has_value());

  // Vector(1) is written [1] and comes back as Scalar.
  PortIr v1;
  v1.port.dim = V(1);
  EXPECT_EQ(ports_ok(write(std::vector<PortIr>{v1}))[0].port.dim, S());

  // The key "x" appears twice in the map and the later entry wins, so there are two entries and
  // "x" holds the name "c". The array form may stop right after kind, or go on to give manifold
  // and default_value.
  const auto decls = decls_ok(R"({"x":["a","p",[3],"Float","","","input"],"y":{"kind":"output","name":"b",)"
                              R"("path":"q","dim":[2,2],"dtype":"Bool"},"x":["c","p",[3],"Float","","","param",null,1.5]})");
  ASSERT_EQ(decls.size(), 2u);
  EXPECT_EQ(decls.at("x").port.name, "c");
  EXPECT_EQ(decls.at("x").kind, SignalKind::Param);
  EXPECT_EQ(decls.at("x").default_value, JsonValue(1.5));
  EXPECT_EQ(decls.at("y").port.dim, M(2, 2));
}

TEST(PortJson, RoundTrip) {
  PortIr p;
  p.port.name = "q";
  p.port.path = "Root.b::q";
  p.port.dim = V(4);
  p.expr = expr_signal(call("neg", {signal(V(4))}), V(4));
  p.expr_id = "e9";
  p.signal_kind = SignalKind::State;
  p.default_value = JsonValue(JsonValue::Array{JsonValue(1.0), JsonValue(0.0), JsonValue(0.0), JsonValue(0.0)});
  p.manifold = Manifold::SO3;
  const std::vector<PortIr> list{p, PortIr{}};
  // Round trip through the list form, with a full port beside a default-constructed PortIr.
  const auto back = ports_ok(write(list));
  EXPECT_EQ(back, list);
  const PortIr copy = p;
  EXPECT_EQ(copy, p);
}

// Every field under its own key with its own value, and back again from
// the object form and from the array form (values in declaration order).
TEST(PortJson, FullRecordsTravelFieldByField) {
  const PortIr p = full_port_ir();
  const std::string expr = to_expr_json(*p.expr);
  EXPECT_EQ(write(p), R"({"name":"speed","path":"Root.car::speed","dim":[2,3],"dtype":"Bool",)"
                      R"("description":"forward speed","unit":"m/s","expr":)" + expr +
                          R"(,"expr_id":"e12","signal_kind":"system_output","default_value":[1.0,2],"manifold":"SO3"})");
  // The written object must read back, and so must the array form that holds the same values in
  // declaration order.
  EXPECT_EQ(ports_ok("[" + write(p) + "]"), std::vector<PortIr>{p});
  EXPECT_EQ(ports_ok(R"([["speed","Root.car::speed",[2,3],"Bool","forward speed","m/s",)" + expr +
                     R"(,"e12","system_output",[1.0,2],"SO3"]])"),
            std::vector<PortIr>{p});

  const PortDecl d = full_port_decl();
  EXPECT_EQ(write(d), R"({"name":"q","path":"Root.arm::q","dim":[4],"dtype":"Bool","description":"attitude",)"
                      R"("unit":"rad","kind":"state","manifold":"SO3","default_value":false})");
  PortDeclMap decls;
  decls.emplace("q", d);
  EXPECT_EQ(decls_ok(write(decls)), decls);
  // A declaration in array form must read to the same map as the written object form.
  EXPECT_EQ(decls_ok(R"({"q":["q","Root.arm::q",[4],"Bool","attitude","rad","state","SO3",false]})"), decls);
}

TEST(PortJson, PortIrRefusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Positions point at the character where the reader stopped. For example, the first text's
  // closing brace of the object is column 32, and that is where the missing `path` is reported;
  // `dtype` is also missing but is not named, because fields are checked in declaration order. The
  // array form needs exactly 11 values: fewer gives "invalid length", and a twelfth gives
  // "trailing characters". Unlike the CBOR reader, an integer signal_kind is refused here with
  // "expected value". The two expression cases both stop at column 73, just after the expression's
  // closing brace, so a key that follows is never reached.
  const Case cases[] = {
      {R"([{"name":"a","dim":[],"unit":""}])", "missing field `path` at line 1 column 32"},
      {R"([{"path":"p","dim":[],"dtype":"Float"}])", "missing field `name` at line 1 column 38"},
      {R"([{"name":"a","path":"p","dim":[],"dtype":"Float","unit":"","unit":""}])",
       "duplicate field `unit` at line 1 column 65"},
      {R"([{"Name":"a","extra":[1,{"x":[]}],"path":"p","dim":[],"dtype":"Float"}])",
       "missing field `name` at line 1 column 70"},
      {R"([["a","p"]])", "invalid length 2, expected struct PortIr with 11 elements at line 1 column 10"},
      {R"([[]])", "invalid length 0, expected struct PortIr with 11 elements at line 1 column 3"},
      {R"([["a","p",[3],"Float","","",null,null,null,null,null,1]])", "trailing characters at line 1 column 54"},
      {R"([5])", "invalid type: integer `5`, expected struct PortIr at line 1 column 2"},
      {R"([null])", "invalid type: null, expected struct PortIr at line 1 column 5"},
      {R"({})", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"([{"name":null}])", "invalid type: null, expected a string at line 1 column 13"},
      {R"([{"name":"a","path":"p","dim":[1,2,3],"dtype":"Float"}])",
       "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D at line 1 column 37"},
      {R"([{"name":"a","path":"p","dim":[1],"dtype":"float"}])",
       "Invalid data type: Unsupported data type 'float' at line 1 column 50"},
      {R"([{"name":"a","path":"p","dim":[1],"dtype":"Float","manifold":"so3"}])",
       "Invalid manifold: Unsupported manifold 'so3'. Supported manifolds are 'Euclidean' and 'SO3'. at line 1 "
       "column 67"},
      {R"([{"name":"a","path":"p","dim":[1],"dtype":"Float","signal_kind":3}])", "expected value at line 1 column 65"},
      {R"([{"name":"a","path":"p","dim":[1],"dtype":"Float","signal_kind":{"state":{}}}])",
       "invalid type: map, expected unit at line 1 column 73"},
      {R"([{"name":"a","path":"p","dim":[1],"dtype":"Float","signal_kind":"Input"}])",
       "unknown variant `Input`, expected one of `input`, `state`, `dstate`, `param`, `output`, `system_input`, "
       "`system_output`, `expr`, `const` at line 1 column 71"},
      // Refusals inside an expression surface where the port record ends.
      {R"([{"name":"a","path":"p","dim":[1],"dtype":"Float","expr":{"kind":"expr"}}])",
       "missing field `op` at line 1 column 73"},
      {R"([{"name":"a","path":"p","dim":[1],"dtype":"Float","expr":{"kind":"expr"} , "unit":""}])",
       "missing field `op` at line 1 column 73"},
      {R"([{"name":"a","path":"p","dim":[1],"dtype":"Float","expr":"x"}])",
       "invalid type: string \"x\", expected internally tagged enum ExprNode at line 1 column 60"},
  };
  for (const auto& c : cases) EXPECT_EQ(ports_error(c.text), c.error) << c.text;
}

TEST(PortJson, PortDeclRefusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  // In a declaration's object form, kind is required and may not be null, and the outer value must
  // be a map; a bare integer in place of a declaration is refused by type.
  const Case cases[] = {
      {R"({"x":["a","p",[3],"Float"]})", "invalid length 6, expected struct PortDecl with 9 elements at line 1 column 26"},
      {R"({"x":["a","p",[3],"Float",""]})", "invalid length 6, expected struct PortDecl with 9 elements at line 1 column 29"},
      {R"({"x":["a","p",[3]]})", "invalid length 3, expected struct PortDecl with 9 elements at line 1 column 18"},
      {R"({"x":["a","p",[3],"Float","","","input",null,null,0]})", "trailing characters at line 1 column 51"},
      {R"({"x":{"name":"a","path":"p","dim":[1],"dtype":"Float"}})", "missing field `kind` at line 1 column 54"},
      {R"({"x":{"name":"a","dim":[1],"dtype":"Float"}})", "missing field `path` at line 1 column 43"},
      {R"({"x":{"name":"a","path":"p","dim":[1],"dtype":"Float","kind":null}})", "expected value at line 1 column 62"},
      {R"([])", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"({"x":7})", "invalid type: integer `7`, expected struct PortDecl at line 1 column 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(decls_error(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace kestavo

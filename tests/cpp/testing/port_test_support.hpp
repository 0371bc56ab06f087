#pragma once
// Port records for tests: every field set to a distinct value other than
// its default, so that a swapped or dropped field changes what is written
// or read; and the pieces of their CBOR maps as hex.

#include <initializer_list>
#include <string>
#include <string_view>

#include "ir/port.hpp"
#include "plan/materialized_maps.hpp"
#include "testing/cbor_test_util.hpp"
#include "testing/expr_test_support.hpp"

namespace kestavo::test {

inline PortIr full_port_ir() {
  PortIr p;
  p.port.name = "speed";
  p.port.path = "Root.car::speed";
  p.port.dim = M(2, 3);
  p.port.dtype = DType::Bool;
  p.port.set_description("forward speed");
  p.port.set_unit("m/s");
  p.expr = call("neg", {literal(2.5)});
  p.expr_id = "e12";
  p.signal_kind = SignalKind::SystemOutput;
  p.default_value = JsonValue(JsonValue::Array{JsonValue(1.0), JsonValue(2)});
  p.manifold = Manifold::SO3;
  return p;
}

inline PortDecl full_port_decl() {
  PortDecl d;
  d.port.name = "q";
  d.port.path = "Root.arm::q";
  d.port.dim = V(4);
  d.port.dtype = DType::Bool;
  d.port.set_description("attitude");
  d.port.set_unit("rad");
  d.kind = SignalKind::State;
  d.manifold = Manifold::SO3;
  d.default_value = JsonValue(false);
  return d;
}

// The table with the manifold of the record under `key` changed (a plan's
// records are not changed in place).
inline PortMetadataMap with_manifold(const PortMetadataMap& table, std::string_view key, Manifold manifold) {
  PortMetadataMap out;
  for (const auto& [path, row] : table) {
    PortIr port = row.owned();
    if (path == key) port.manifold = manifold;
    out.emplace(path, port);
  }
  return out;
}

// ---- CBOR map pieces ----------------------------------------------------------

// A text key and its value, as hex.
inline std::string entry_hex(std::string_view key, const std::string& value_hex) {
  return test::text_hex(key) + " " + value_hex;
}

// A definite map (fewer than 24 entries) of the given entries, as hex.
inline std::string record_hex(std::initializer_list<std::string> entries) {
  std::string out = test::bytes_to_hex(std::string(1, static_cast<char>(0xA0 + entries.size())));
  for (const auto& e : entries) out += " " + e;
  return out;
}

// The smallest record the CBOR reader accepts, and the hex of its four
// required entries as the writer puts them.
inline PortIr minimal_port_ir() {
  PortIr p;
  p.port.name = "y";
  p.port.path = "Root.b::y";
  p.port.dim = Dimension::vector(3);
  return p;
}

inline const std::string kMinimalNameHex = entry_hex("name", test::text_hex("y"));
inline const std::string kMinimalPathHex = entry_hex("path", test::text_hex("Root.b::y"));
inline const std::string kMinimalDimHex = entry_hex("dim", "81 03");
inline const std::string kMinimalDtypeHex = entry_hex("dtype", test::text_hex("Float"));

}  // namespace kestavo::test

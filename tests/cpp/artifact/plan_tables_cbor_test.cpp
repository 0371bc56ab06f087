/*
 * Tests the CBOR codecs for the resource table, the block-interface table and the diagnostic list.
 * Each table is written and read back equal. The resource reader is shown to fill defaults for
 * absent options and to accept null, undefined, reordered keys, a byte-string key and a tag.
 * Duplicate table keys keep the later record, and refusals are matched by exact error text built
 * with record_hex and entry_hex.
 */
#include "ir/block_interface.hpp"
#include "ir/resource_cbor.hpp"
#include "plan/diagnostic_cbor.hpp"

#include <gtest/gtest.h>

#include <string>

#include "codec/json_reader.hpp"
#include "ir/block_interface.hpp"
#include "ir/resource_cbor.hpp"
#include "plan/diagnostic_cbor.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/port_test_support.hpp"

namespace kestavo {
namespace {

using namespace test;
using test::entry_hex;
using test::record_hex;

// Readers as callables for read_value and read_error.
auto read_resource = [](CborReader& r) { return RecordCborCodec<ResourceIr>::read(r); };
auto read_resource_table = [](CborReader& r) { return ResourcesCborCodec::read(r); };
auto read_iface_table = [](CborReader& r) { return BlockInterfacesCborCodec::read(r); };
auto read_diags = [](CborReader& r) { return DiagnosticsCborCodec::read(r); };

// Parses JSON text into a JsonValue; if it fails to parse, the test fails and an empty value is
// returned.
JsonValue json(std::string_view text) {
  auto v = read_json_document(text, [](JsonReader& r) { return r.read_value(); });
  EXPECT_TRUE(v.ok());
  return v.ok() ? *v : JsonValue();
}

// Every optional field is set, so the round trip covers each of them.
ResourceIr full_resource(std::string path) {
  ResourceIr r;
  r.path = std::move(path);
  r.name = "table";
  r.data = json(R"({"grid":[[0,1.5],[-2,3]],"values":[1,2,3,4],"z":null})");
  r.input_dims = {Dimension::vector(2), Dimension::matrix(3, 4)};
  r.output_dim = Dimension::vector(5);
  r.value_shape = Dimension::matrix(6, 7);
  r.grid_shape = Dimension::vector(8);
  r.method = "linear";
  r.n_out = 9;
  r.output_shape = Dimension::matrix(10, 11);
  return r;
}

// The kind entry that every resource record needs; the refusal cases show that interpolator is its
// only accepted variant.
const std::string kKind = entry_hex("kind", text_hex("interpolator"));

TEST(PlanTablesCbor, ResourcesRoundTrip) {
  ResourceIrMap table;
  // The table key and the record's own path are independent: Root.a holds a resource whose path is
  // Root.elsewhere.
  table.emplace("Root.tab", full_resource("Root.tab"));
  table.emplace("Root.a", full_resource("Root.elsewhere"));
  const std::string hex = write_hex([&](CborWriter& w) { ResourcesCborCodec::write(w, table); });
  EXPECT_EQ(read_value(hex, read_resource_table), table);
  // An empty table writes an empty map (A0).
  EXPECT_EQ(write_hex([](CborWriter& w) { ResourcesCborCodec::write(w, {}); }), "A0");
}

TEST(PlanTablesCbor, ResourceReadingDefaultsAndForms) {
  // Only path, name and kind are required; every other field reads as its default.
  ResourceIr minimal;
  minimal.path = "p";
  minimal.name = "n";
  const std::string path = entry_hex("path", text_hex("p"));
  const std::string name = entry_hex("name", text_hex("n"));
  EXPECT_EQ(read_value(record_hex({path, name, kKind}), read_resource), minimal);
  // Nulls and undefined for the options, keys reversed, byte-string key, tag.
  EXPECT_EQ(read_value("C6 " + record_hex({entry_hex("n_out", "F6"), entry_hex("method", "F7"),
                                           entry_hex("output_dim", "F6"), kKind, name,
                                           "44 70 61 74 68 " + text_hex("p"), entry_hex("data", "F6")}),
                       read_resource),
            minimal);

  // [] and [1] both read as scalars, for the input_dims elements and for output_dim.
  ResourceIr dims = minimal;
  dims.input_dims = {Dimension::scalar(), Dimension::scalar()};
  dims.output_dim = Dimension::scalar();  // a vector of 1 reads back as a scalar
  EXPECT_EQ(read_value(record_hex({path, name, kKind, entry_hex("input_dims", "82 80 81 01"),
                                   entry_hex("output_dim", "81 01")}),
                       read_resource),
            dims);

  // The same path twice keeps the later record.
  const ResourceIrMap back = read_value("A2 61 6B " + record_hex({path, name, kKind}) + " 61 6B " +
                                            record_hex({entry_hex("path", text_hex("q")), name, kKind}),
                                        read_resource_table);
  // Both records sit under key k; the table keeps the second, whose path is q.
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.at("k").path, "q");
}

TEST(PlanTablesCbor, ResourceRefusals) {
  const std::string path = entry_hex("path", text_hex("p"));
  const std::string name = entry_hex("name", text_hex("n"));
  struct Case {
    std::string hex;
    std::string error;
  };
  // The cases cover missing fields, a duplicate field, an unknown kind, a 3D dimension, a negative
  // n_out, a byte string for data and a sequence where a map is expected.
  const Case cases[] = {
      {record_hex({path, name}), "missing field `kind`"},
      {record_hex({kKind}), "missing field `path`"},
      {record_hex({path, path}), "duplicate field `path`"},
      {record_hex({entry_hex("kind", text_hex("spline"))}), "unknown variant `spline`, expected `interpolator`"},
      {record_hex({entry_hex("kind", "01")}), "invalid type: integer `1`, expected enum"},
      {record_hex({entry_hex("input_dims", "83 80 83 01 02 03 81 05")}),
       "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D"},
      // Every element is read before any is judged.
      {record_hex({entry_hex("input_dims", "82 83 01 02 03 F6")}), "invalid type: null, expected array"},
      {record_hex({entry_hex("n_out", "20")}), "unexpected negative integer"},
      {record_hex({entry_hex("method", "01")}), "invalid type: integer `1`, expected string"},
      {record_hex({entry_hex("data", "40")}), "invalid type: byte array, expected any valid JSON value"},
      {"8B 61 70", "invalid type: sequence, expected map"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.hex, read_resource), semantic(c.error)) << c.hex;
  // Table keys must be text, not byte strings.
  EXPECT_EQ(read_error("A1 41 6B A0", read_resource_table), semantic("invalid type: bytes, expected string"));
  EXPECT_EQ(read_error("F6", read_resource_table), semantic("invalid type: null, expected map"));
}

TEST(PlanTablesCbor, BlockInterfaces) {
  // An interface with one input u and one parameter k whose default is 2.5; the other table entry
  // is default-constructed.
  BlockInterface iface;
  InputSpec in;
  in.port.name = "u";
  in.port.dim = Dimension::vector(3);
  in.port.unit = "m";
  iface.inputs.emplace("u", in);
  ParamSpec param;
  param.port.name = "k";
  param.default_value = JsonValue(2.5);
  iface.params.emplace("k", param);
  const BlockInterfaceMap table = {{"Root.b", iface}, {"Root.a", BlockInterface{}}};
  const std::string hex = write_hex([&](CborWriter& w) { BlockInterfacesCborCodec::write(w, table); });
  EXPECT_EQ(read_value(hex, read_iface_table), table);
  // The bytes of the map of values.
  const SortedMap<std::string, BlockInterface> values = {{"Root.b", iface}, {"Root.a", BlockInterface{}}};
  // The table writes exactly as a text-keyed MapCodec over a sorted map of the same values, so its
  // key order follows that sorted map.
  EXPECT_EQ(write_hex([&](CborWriter& w) {
              MapCodec<SortedMap<std::string, BlockInterface>, TextCodec, RecordCborCodec<BlockInterface>>::write(
                  w, values);
            }),
            hex);

  // The same path twice keeps the later interface; records must be maps.
  const std::string empty_iface = write_hex([](CborWriter& w) { RecordCborCodec<BlockInterface>::write(w, BlockInterface{}); });
  const std::string full_iface = write_hex([&](CborWriter& w) { RecordCborCodec<BlockInterface>::write(w, iface); });
  // BF ... FF is an indefinite map in which key b appears twice, first with an empty interface;
  // the later, full one is kept.
  const BlockInterfaceMap back =
      read_value("BF 61 62 " + empty_iface + " 61 62 " + full_iface + " FF", read_iface_table);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.at("b"), iface);
  // A null or an array in place of a record is refused, as is a byte-string key.
  EXPECT_EQ(read_error("A1 61 62 F6", read_iface_table), semantic("invalid type: null, expected map"));
  EXPECT_EQ(read_error("A1 61 62 80", read_iface_table), semantic("invalid type: sequence, expected map"));
  EXPECT_EQ(read_error("A1 42 61 62 A0", read_iface_table), semantic("invalid type: bytes, expected string"));
}

TEST(PlanTablesCbor, Diagnostics) {
  // One diagnostic per level, with the fourth field only, the fifth only, and neither.
  const std::vector<Diagnostic> list = {
      Diagnostic{DiagnosticLevel::Error, "kestavo::e", "first", std::string("Root.a"), std::nullopt},
      Diagnostic{DiagnosticLevel::Warning, "kestavo::w", "second", std::nullopt, std::string("fix it")},
      Diagnostic{DiagnosticLevel::Info, "kestavo::i", "third", std::nullopt, std::nullopt},
  };
  const std::string hex = write_hex([&](CborWriter& w) { DiagnosticsCborCodec::write(w, list); });
  const auto one = [](const Diagnostic& d) {
    return write_hex([&](CborWriter& w) { RecordCborCodec<Diagnostic>::write(w, d); });
  };
  // The list writes as a definite array of each diagnostic's record bytes, in list order.
  EXPECT_EQ(hex, "83 " + one(list[0]) + " " + one(list[1]) + " " + one(list[2]));
  EXPECT_EQ(read_value(hex, read_diags), list);
  // An empty byte string reads as an empty list.
  EXPECT_TRUE(read_value("40", read_diags).empty());
  EXPECT_EQ(read_error("41 00", read_diags), semantic("invalid type: integer `0`, expected struct Diagnostic"));
  EXPECT_EQ(read_error("A0", read_diags), semantic("invalid type: map, expected array"));
  EXPECT_EQ(read_error("81 " + record_hex({entry_hex("message", text_hex("m"))}), read_diags),
            semantic("missing field `level`"));
  // Level variants are matched case-sensitively, so lowercase error is refused.
  EXPECT_EQ(read_error("81 " + record_hex({entry_hex("level", text_hex("error"))}), read_diags),
            semantic("unknown variant `error`, expected one of `Error`, `Warning`, `Info`"));
}

}  // namespace
}  // namespace kestavo

/*
 * Tests the CBOR form of ResourceIr and of a name-keyed resource map. Writes are compared byte for
 * byte with hand-built hex, and failed reads of input_dims are checked by their exact error text.
 * Every written resource is one map of eleven entries in a fixed field order, so the tests
 * describe it through eleven, passing only each field's value bytes. minimal gives the smallest
 * resource, with only path and name set, and each test sets the further fields it needs on top of
 * it.
 */
#include "ir/resource_cbor.hpp"

#include <gtest/gtest.h>

#include <string>

#include "codec/json_reader.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/port_test_support.hpp"

namespace kestavo {
namespace {

using namespace test;
using test::entry_hex;
using test::record_hex;

ResourceIr minimal() {
  ResourceIr r;
  r.path = "Root.t";
  r.name = "t";
  return r;
}

// Hex text of the bytes the resource codec writes, in the spaced form that the expected strings
// use.
std::string resource_hex(const ResourceIr& r) {
  return write_hex([&](CborWriter& w) { RecordCborCodec<ResourceIr>::write(w, r); });
}

// The eleven entries in field order from the given value bytes.
std::string eleven(const std::string& path, const std::string& name, const std::string& data,
                   const std::string& input_dims, const std::string& output_dim, const std::string& value_shape,
                   const std::string& grid_shape, const std::string& method, const std::string& n_out,
                   const std::string& output_shape) {
  // The kind entry is the same in every case, so it is written here rather than passed in.
  return record_hex({entry_hex("path", path), entry_hex("name", name),
                     entry_hex("kind", "6C 69 6E 74 65 72 70 6F 6C 61 74 6F 72"), entry_hex("data", data),
                     entry_hex("input_dims", input_dims), entry_hex("output_dim", output_dim),
                     entry_hex("value_shape", value_shape), entry_hex("grid_shape", grid_shape),
                     entry_hex("method", method), entry_hex("n_out", n_out), entry_hex("output_shape", output_shape)});
}

// Parses a JSON document. A parse failure fails the current test and yields a default JsonValue so
// the caller can go on.
JsonValue json(std::string_view text) {
  auto v = read_json_document(text, [](JsonReader& r) { return r.read_value(); });
  EXPECT_TRUE(v.ok());
  return v.ok() ? *v : JsonValue();
}

TEST(ResourceCbor, ResourceWithoutDataOrOptions) {
  const std::string hex = resource_hex(minimal());
  EXPECT_EQ(hex.substr(0, 2), "AB");
  // input_dims is left empty and takes different bytes from the other unset fields, which all
  // share one value.
  EXPECT_EQ(hex, eleven(text_hex("Root.t"), text_hex("t"), "F6", "80", "F6", "F6", "F6", "F6", "F6", "F6"));
}

TEST(ResourceCbor, ValuesInTheirShortestForms) {
  struct Case {
    const char* title;
    ResourceIr resource;
    std::string hex;
  };
  ResourceIr n3 = minimal();
  // n_out 3 and n_out 300 must take different byte counts, each written in its shortest integer
  // form.
  n3.n_out = 3;
  ResourceIr n300 = minimal();
  n300.n_out = 300;
  ResourceIr descending = minimal();
  // The source text lists values before grid_points, but the written map must list grid_points
  // first, with keys in ascending order.
  descending.data = json(R"({"values":[1,2],"grid_points":[0,1]})");
  ResourceIr half = minimal();
  // 0.5 is exact in half precision, so it takes the short float form.
  half.data = JsonValue(0.5);
  ResourceIr dbl = minimal();
  // 0.1 has no exact shorter form, so it is written as a double.
  dbl.data = JsonValue(0.1);
  const std::string t = text_hex("Root.t");
  const std::string n = text_hex("t");
  const Case cases[] = {
      {"n_out 3", n3, eleven(t, n, "F6", "80", "F6", "F6", "F6", "F6", "03", "F6")},
      {"n_out 300", n300, eleven(t, n, "F6", "80", "F6", "F6", "F6", "F6", "19 01 2C", "F6")},
      {"keys ascending", descending,
       eleven(t, n, "A2 " + text_hex("grid_points") + " 82 00 01 " + text_hex("values") + " 82 01 02", "80", "F6",
              "F6", "F6", "F6", "F6", "F6")},
      {"half float", half, eleven(t, n, "F9 38 00", "80", "F6", "F6", "F6", "F6", "F6", "F6")},
      {"double", dbl, eleven(t, n, "FB 3F B9 99 99 99 99 99 9A", "80", "F6", "F6", "F6", "F6", "F6", "F6")},
  };
  for (const auto& c : cases) EXPECT_EQ(resource_hex(c.resource), c.hex) << c.title;
}

// Shapes in list form everywhere; the data in the JSON value form.
TEST(ResourceCbor, EveryFieldSet) {
  ResourceIr r = minimal();
  // The array mixes a half-precision number, a double, a negative integer, a boolean, null and
  // text, and each must keep its own form.
  r.data = json(R"({"w":[0.5,0.1,-2,true,null,"x"]})");
  // Scalars in input_dims and output_shape are still written as lists.
  r.input_dims = {Dimension::scalar(), Dimension::vector(1), Dimension::matrix(2, 3)};
  r.output_dim = Dimension::vector(4);
  r.value_shape = Dimension::matrix(5, 6);
  r.grid_shape = Dimension::vector(7);
  r.method = "cubic";
  r.n_out = 300;
  r.output_shape = Dimension::scalar();
  EXPECT_EQ(resource_hex(r),
            eleven(text_hex("Root.t"), text_hex("t"),
                   "A1 61 77 86 F9 38 00 FB 3F B9 99 99 99 99 99 9A 21 F5 F6 61 78", "83 81 01 81 01 82 02 03",
                   "81 04", "82 05 06", "81 07", text_hex("cubic"), "19 01 2C", "81 01"));
}

TEST(ResourceCbor, PlanField) {
  ResourceIrMap map;
  // z goes in before a, yet the written map must list a first.
  map.emplace("z", minimal());
  ResourceIr a = minimal();
  a.name = "a";
  map.emplace("a", a);
  const std::string hex = write_hex([&](CborWriter& w) { ResourcesCborCodec::write(w, map); });
  EXPECT_EQ(hex, "A2 " + text_hex("a") + " " + resource_hex(a) + " " + text_hex("z") + " " + resource_hex(minimal()));
  // An empty map is still written, as a one-byte document.
  EXPECT_EQ(write_hex([](CborWriter& w) { ResourcesCborCodec::write(w, {}); }), "A0");
}

// Byte strings standing for an input's counts: past the second count only
// their number matters, whatever their length form.
TEST(ResourceCbor, InputShapesGivenAsByteStrings) {
  const struct {
    const char* title;
    std::string input_dims_hex;
    std::string text;
  } cases[] = {
      {"two counts", "81 42 01 02", "Semantic(None, \"missing field `path`\")"},
      {"five counts", "81 45 01 02 03 04 05",
       "Semantic(None, \"Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 5D\")"},
      {"five counts in chunks", "81 5F 41 01 43 02 03 04 41 05 FF",
       "Semantic(None, \"Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 5D\")"},
      {"a later element first", "82 45 01 02 03 04 05 A0", "Semantic(None, \"invalid type: map, expected array\")"},
      {"cut short", "81 45 01 02 03", "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })"},
  };
  // The five-counts cases fail alike whether the bytes come in one piece or in chunks. In the case
  // where a later element comes first, the second element's type error is reported instead of the
  // first element's 5D error.
  for (const auto& c : cases) {
    // Each document is a one-entry map holding only input_dims. A read whose dimensions pass
    // therefore still fails on the missing path field, as the two-counts case shows.
    const std::string doc = hex_to_bytes("A1 " + text_hex("input_dims") + " " + c.input_dims_hex);
    CborReader r(doc);
    auto read = RecordCborCodec<ResourceIr>::read(r);
    // The error's debug text must match exactly. The text "ok" stands for a successful read, which
    // no case expects.
    EXPECT_EQ(read.ok() ? "ok" : read.error().debug(), c.text) << c.title;
  }
}

}  // namespace
}  // namespace kestavo

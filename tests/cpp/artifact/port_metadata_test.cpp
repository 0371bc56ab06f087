#include "artifact/port_metadata.hpp"

#include <limits>

#include "ir/port_cbor.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/port_test_support.hpp"

namespace kestavo {
namespace {

using namespace test;
using test::entry_hex;
using test::record_hex;

auto read_table = [](CborReader& r) { return PortMetadataCborCodec::read(r); };

const std::string& kName = test::kMinimalNameHex;
const std::string& kPath = test::kMinimalPathHex;
const std::string& kDim = test::kMinimalDimHex;
const std::string& kDtype = test::kMinimalDtypeHex;

PortIr minimal() { return test::minimal_port_ir(); }

TEST(PortMetadata, WrittenForm) {
  PortMetadata table;
  table.emplace("Root.b::y", minimal());
  table.emplace("Root.car::speed", test::full_port_ir());
  const auto port_hex = [](const PortIr& p) { return write_hex([&](CborWriter& w) { RecordCborCodec<PortIr>::write(w, p); }); };
  EXPECT_EQ(write_hex([&](CborWriter& w) { write_port_metadata(w, table); }),
            text_hex("port_metadata") + " A2 " + text_hex("Root.b::y") + " " + port_hex(minimal()) + " " +
                text_hex("Root.car::speed") + " " + port_hex(test::full_port_ir()));
}

TEST(PortMetadata, RoundTrip) {
  PortMetadata table;
  table.emplace("Root.b::y", minimal());
  table.emplace("Root.car::speed", test::full_port_ir());
  const std::string hex = write_hex([&](CborWriter& w) { write_port_metadata(w, table); });
  // The table itself follows the key.
  const std::string key = text_hex("port_metadata") + " ";
  ASSERT_EQ(hex.rfind(key, 0), 0u);
  EXPECT_EQ(read_value(hex.substr(key.size()), read_table), table);
}

TEST(PortMetadata, ThePathGivenTwiceKeepsTheLaterRecord) {
  PortIr later = minimal();
  later.port.unit = "m";
  const std::string table = "A2 " + text_hex("p") + " " + record_hex({kName, kPath, kDim, kDtype}) + " " +
                            text_hex("p") + " " +
                            record_hex({kName, kPath, kDim, kDtype, entry_hex("unit", text_hex("m"))});
  PortMetadata back = read_value(table, read_table);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.at("p"), later);
}

TEST(PortMetadata, AKeyOtherThanItsRecordsPathIsWrittenBackAsRead) {
  const std::string record = record_hex({kName, kPath, kDim, kDtype});
  const std::string table = "A2 " + text_hex("Root.b::y") + " " + record + " " + text_hex("p") + " " + record;
  const PortMetadata back = read_value(table, read_table);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at("p"), minimal());
  EXPECT_EQ(back.at("Root.b::y"), minimal());
  const std::string written = write_hex([&](CborWriter& w) { RecordCborCodec<PortIr>::write(w, minimal()); });
  EXPECT_EQ(write_hex([&](CborWriter& w) { PortMetadataCborCodec::write(w, back); }),
            "A2 " + text_hex("Root.b::y") + " " + written + " " + text_hex("p") + " " + written);
}

TEST(PortMetadata, Refusals) {
  EXPECT_EQ(read_error("A1 41 70 " + record_hex({kName, kPath, kDim, kDtype}), read_table),
            semantic("invalid type: bytes, expected string"));
  EXPECT_EQ(read_error("80", read_table), semantic("invalid type: sequence, expected map"));
  EXPECT_EQ(read_error("F6", read_table), semantic("invalid type: null, expected map"));
  EXPECT_EQ(read_error("A1 61 70 81 01", read_table), semantic("invalid type: sequence, expected map"));
}


auto read_defaults = [](CborReader& r) { return DefaultValuesCborCodec::read(r); };

TEST(DefaultValues, WrittenFormAndReadBack) {
  DefaultValues table;
  table.emplace("a", JsonValue(std::uint64_t{2}));
  table.emplace("b", JsonValue(2.0));
  JsonValue::Object obj;
  obj.emplace("b", JsonValue(std::uint64_t{1}));
  obj.emplace("a", JsonValue(std::uint64_t{2}));
  table.emplace("c", JsonValue(std::move(obj)));
  table.emplace("d", JsonValue(std::numeric_limits<std::uint64_t>::max()));
  table.emplace("e", JsonValue(std::numeric_limits<std::int64_t>::min()));
  table.emplace("f", JsonValue());
  const std::string hex = write_hex([&](CborWriter& w) { DefaultValuesCborCodec::write(w, table); });
  EXPECT_EQ(hex, "A6 61 61 02 61 62 F9 40 00 61 63 A2 61 61 02 61 62 01 61 64 1B FF FF FF FF FF FF FF FF 61 65 3B 7F "
                 "FF FF FF FF FF FF FF 61 66 F6");
  EXPECT_EQ(read_value(hex, read_defaults), table);
  EXPECT_EQ(write_hex([&](CborWriter& w) { write_default_values(w, "param_defaults", {}); }),
            text_hex("param_defaults") + " A0");
  EXPECT_EQ(write_hex([&](CborWriter& w) { DefaultValuesCborCodec::write(w, table); }), hex);
}

TEST(DefaultValues, ReadingForms) {
  // NaN and infinity read as null, so does undefined; the later of two equal paths wins; keys in chunks.
  const DefaultValues back = read_value(
      "BF 61 61 F9 7E 00 61 62 F9 7C 00 61 63 F7 7F 61 64 FF 01 61 64 02 FF", read_defaults);
  DefaultValues expected;
  expected.emplace("a", JsonValue());
  expected.emplace("b", JsonValue());
  expected.emplace("c", JsonValue());
  expected.emplace("d", JsonValue(std::uint64_t{2}));
  EXPECT_EQ(back, expected);
  EXPECT_EQ(read_value("A1 61 61 C3 42 01 00", read_defaults).at("a"), JsonValue(std::int64_t{-257}));
}

TEST(DefaultValues, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"A1 61 61 3B 80 00 00 00 00 00 00 00", "JSON number out of range"},
      {"A1 61 61 40", "invalid type: byte array, expected any valid JSON value"},
      {"A1 61 61 C0 61 78", "invalid type: enum, expected any valid JSON value"},
      {"A1 61 61 F0", "invalid type: simple, expected known simple value"},
      {"A1 61 61 A1 01 F5", "invalid type: integer `1`, expected string"},
      {"A1 41 61 01", "invalid type: bytes, expected string"},
      {"F6", "invalid type: null, expected map"},
      {"80", "invalid type: sequence, expected map"},
  };
  for (const auto& [hex, error] : cases) EXPECT_EQ(read_error(hex, read_defaults), semantic(error)) << hex;
}

}  // namespace
}  // namespace kestavo

#include "artifact/port_metadata.hpp"

#include "ir/port_cbor.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/port_test_support.hpp"

namespace kestavo {
namespace {

using namespace test;
using testing::entry_hex;
using testing::record_hex;

auto read_table = [](CborReader& r) { return read_port_metadata(r); };

const std::string& kName = testing::kMinimalNameHex;
const std::string& kPath = testing::kMinimalPathHex;
const std::string& kDim = testing::kMinimalDimHex;
const std::string& kDtype = testing::kMinimalDtypeHex;

PortIr minimal() { return testing::minimal_port_ir(); }

TEST(PortMetadata, WrittenForm) {
  PortMetadata table;
  table.emplace("Root.b::y", minimal());
  table.emplace("Root.car::speed", testing::full_port_ir());
  const auto port_hex = [](const PortIr& p) { return write_hex([&](CborWriter& w) { write_port_ir(w, p); }); };
  EXPECT_EQ(write_hex([&](CborWriter& w) { write_port_metadata(w, table); }),
            text_hex("port_metadata") + " A2 " + text_hex("Root.b::y") + " " + port_hex(minimal()) + " " +
                text_hex("Root.car::speed") + " " + port_hex(testing::full_port_ir()));
}

TEST(PortMetadata, RoundTrip) {
  PortMetadata table;
  table.emplace("Root.b::y", minimal());
  table.emplace("Root.car::speed", testing::full_port_ir());
  const std::string hex = write_hex([&](CborWriter& w) { write_port_metadata(w, table); });
  // The table itself follows the key.
  const std::string key = text_hex("port_metadata") + " ";
  ASSERT_EQ(hex.rfind(key, 0), 0u);
  EXPECT_EQ(read_value(hex.substr(key.size()), read_table), table);
}

TEST(PortMetadata, ThePathGivenTwiceKeepsTheLaterRecord) {
  PortIr later = minimal();
  later.unit = "m";
  const std::string table = "A2 " + text_hex("p") + " " + record_hex({kName, kPath, kDim, kDtype}) + " " +
                            text_hex("p") + " " +
                            record_hex({kName, kPath, kDim, kDtype, entry_hex("unit", text_hex("m"))});
  PortMetadata back = read_value(table, read_table);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.at("p"), later);
}

TEST(PortMetadata, Refusals) {
  EXPECT_EQ(read_error("A1 41 70 " + record_hex({kName, kPath, kDim, kDtype}), read_table),
            semantic("invalid type: bytes, expected string"));
  EXPECT_EQ(read_error("80", read_table), semantic("invalid type: sequence, expected map"));
  EXPECT_EQ(read_error("F6", read_table), semantic("invalid type: null, expected map"));
  EXPECT_EQ(read_error("A1 61 70 81 01", read_table), semantic("invalid type: sequence, expected map"));
}

}  // namespace
}  // namespace kestavo

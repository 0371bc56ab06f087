/*
 * Tests the CBOR form of a Routing record, whose one field "routes" is an array of slots. Each
 * slot is a map of "value" (a source port id, or null when vacant) and "version". Slot 0 is always
 * written vacant, and the index of every later slot is the sink's index. The tests check exact
 * written bytes and the round trip of slot layout and versions, then feed in alternative encodings
 * that must read as the same table and malformed inputs that must fail with exact messages.
 */
#include "artifact/routing_cbor.hpp"

#include "model_codec/ids_cbor.hpp"

#include "testing/cbor_form_test_util.hpp"

namespace kestavo {
namespace {

using namespace test;

const std::string kRoutes = text_hex("routes");
const std::string kValue = text_hex("value");
const std::string kVersion = text_hex("version");
// A vacant slot as the writer emits it: null value and version 0.
const std::string kVacant = "A2 " + kValue + " F6 " + kVersion + " 00";

// Hex of a port id written by write_id_fields with this index and version.
std::string id_hex(unsigned idx, unsigned version) {
  return write_hex([&](CborWriter& w) { write_id_fields(w, idx, version); });
}
std::string slot_hex(const std::string& value, const std::string& version) {
  return "A2 " + kValue + " " + value + " " + kVersion + " " + version;
}
std::string written(const Routing& r) {
  return write_hex([&](CborWriter& w) { RecordCborCodec<Routing>::write(w, r); });
}

// Slots as the table holds them: (index, version, source or vacant).
std::vector<std::tuple<std::size_t, std::uint32_t, std::optional<PortId>>> slots_of(const Routing& r) {
  std::vector<std::tuple<std::size_t, std::uint32_t, std::optional<PortId>>> out;
  for (std::size_t i = 0; i < r.routes.slot_count(); ++i) {
    const PortId* v = r.routes.slot_value(i);
    out.emplace_back(i, v ? r.routes.slot_version(i) : 0u, v ? std::optional<PortId>(*v) : std::nullopt);
  }
  return out;
}

TEST(RoutingCbor, ExampleWrittenExactlyAndReadBack) {
  Routing r;
  // Inserting sink {1,1} gives two slots: the vacant slot 0, then slot 1 holding source {2,1} with
  // the sink's version 1.
  r.routes.insert(PortId{1, 1}, PortId{2, 1});
  const std::string hex =
      "A1 66 72 6F 75 74 65 73 82 A2 65 76 61 6C 75 65 F6 67 76 65 72 73 69 6F 6E 00 A2 65 76 61 6C 75 65 A2 63 69 "
      "64 78 02 67 76 65 72 73 69 6F 6E 01 67 76 65 72 73 69 6F 6E 01";
  EXPECT_EQ(written(r), hex);
  const Routing back = read_value(hex, RecordCborCodec<Routing>::read);
  EXPECT_EQ(back, r);
  EXPECT_EQ(back.routes.size(), 1u);
  ASSERT_NE(back.routes.get(PortId{1, 1}), nullptr);
  EXPECT_EQ(*back.routes.get(PortId{1, 1}), (PortId{2, 1}));
}

TEST(RoutingCbor, SlotsTravelUnchanged) {
  // Vacant slots between and after routed sinks, versions and sources kept.
  Routing r;
  // Sinks at indexes 2 and 5 give six slots, with vacant slots at 0, 1, 3 and 4. Slot 2 carries
  // the sink's version 5.
  r.routes.insert(PortId{2, 5}, PortId{7, 3});
  // A null source is still an occupied slot. It is written as index 0xFFFFFFFF, version 1.
  r.routes.insert(PortId{5, 1}, PortId::null());
  const std::string hex = written(r);
  EXPECT_EQ(hex, "A1 " + kRoutes + " 86 " + kVacant + " " + kVacant + " " + slot_hex(id_hex(7, 3), "05") + " " +
                     kVacant + " " + kVacant + " " + slot_hex(id_hex(0xFFFFFFFFu, 1), "01"));
  const Routing back = read_value(hex, RecordCborCodec<Routing>::read);
  EXPECT_EQ(slots_of(back), slots_of(r));
  EXPECT_EQ(back.routes.size(), 2u);
  EXPECT_EQ(written(back), hex);

  // Trailing vacant slots and a vacant slot's stored version: the count of
  // slots is kept, the version written as 0.
  const std::string stored = "A1 " + kRoutes + " 83 " + kVacant + " " + slot_hex("F6", "06") + " " + kVacant;
  const Routing trailing = read_value(stored, RecordCborCodec<Routing>::read);
  EXPECT_EQ(trailing.routes.slot_count(), 3u);
  EXPECT_EQ(trailing.routes.size(), 0u);
  EXPECT_EQ(written(trailing), "A1 " + kRoutes + " 83 " + kVacant + " " + kVacant + " " + kVacant);

  // An empty table is the sentinel slot alone.
  EXPECT_EQ(written(Routing{}), "A1 " + kRoutes + " 81 " + kVacant);
  const Routing empty = read_value("A1 " + kRoutes + " 81 " + kVacant, RecordCborCodec<Routing>::read);
  EXPECT_EQ(empty, Routing{});
  EXPECT_EQ(written(empty), written(Routing{}));
}

TEST(RoutingCbor, OtherAcceptedForms) {
  const Routing expected = [] {
    Routing r;
    r.routes.insert(PortId{1, 3}, PortId{4, 5});
    return r;
  }();
  const std::string cases[] = {
      // the source's even version made odd; "version" first; undefined value;
      // byte-string keys; an unknown key; tags; indefinite forms
      "A1 " + kRoutes + " 82 " + kVacant + " " + slot_hex(id_hex(4, 4), "03"),
      "A1 " + kRoutes + " 82 A2 " + kVersion + " 02 " + kValue + " F7 A2 " + kVersion + " 03 " + kValue + " " +
          id_hex(4, 5),
      "A2 " + text_hex("x") + " 80 46 72 6F 75 74 65 73 82 A1 47 76 65 72 73 69 6F 6E 00 A3 45 76 61 6C 75 65 " +
          id_hex(4, 5) + " " + text_hex("x") + " F6 " + kVersion + " 03",
      "C6 BF " + kRoutes + " 9F " + kVacant + " C6 " + slot_hex(id_hex(4, 5), "03") + " FF FF",
  };
  for (const std::string& hex : cases) EXPECT_EQ(read_value(hex, RecordCborCodec<Routing>::read), expected) << hex;
}

TEST(RoutingCbor, Refusals) {
  // Together these cases show that a slot's version must be odd when it holds a value and even
  // when it is vacant. Both an occupied slot with version 2 and a version-3 slot without a value
  // are refused. An empty array (80) or byte string (40) has no slot 0, and a byte string's bytes
  // are read as integer elements.
  const std::pair<std::string, const char*> cases[] = {
      {"80", "invalid type: sequence, expected map"},
      {"A0", "missing field `routes`"},
      {"A2 " + kRoutes + " 81 " + kVacant + " " + kRoutes + " FF", "duplicate field `routes`"},
      {"A1 " + kRoutes + " A0", "invalid type: map, expected array"},
      {"A1 " + kRoutes + " 80", "first slot not empty"},
      {"A1 " + kRoutes + " 40", "first slot not empty"},
      {"A1 " + kRoutes + " 41 00", "invalid type: integer `0`, expected struct Slot"},
      {"A1 " + kRoutes + " 81 " + slot_hex(id_hex(2, 1), "01"), "first slot not empty"},
      {"A1 " + kRoutes + " 82 " + kVacant + " A1 " + kVersion + " 03", "inconsistent occupation in Slot"},
      {"A1 " + kRoutes + " 82 " + kVacant + " " + slot_hex(id_hex(2, 1), "02"), "inconsistent occupation in Slot"},
      {"A1 " + kRoutes + " 82 " + kVacant + " A1 " + kValue + " F6", "missing field `version`"},
      {"A1 " + kRoutes + " 82 " + kVacant + " A3 " + kValue + " F6 " + kVersion + " 00 " + kValue + " 00",
       "duplicate field `value`"},
      {"A1 " + kRoutes + " 82 " + kVacant + " A3 " + kVersion + " 00 " + kValue + " F6 " + kVersion + " 00",
       "duplicate field `version`"},
      {"A1 " + kRoutes + " 81 F6", "invalid type: null, expected map"},
      {"A1 " + kRoutes + " 81 " + slot_hex("F6", "1B 00 00 00 01 00 00 00 00"),
       "invalid value: integer `4294967296`, expected u32"},
      {"A1 " + kRoutes + " 81 " + slot_hex("F6", "20"), "unexpected negative integer"},
      {"A1 " + kRoutes + " 82 " + kVacant + " " + slot_hex("C6 F6", "01"), "invalid type: null, expected map"},
      {"A1 " + kRoutes + " 82 " + kVacant + " " + slot_hex("A0", "01"), "missing field `idx`"},
  };
  // read_error yields the failure, which is compared to a semantic error with the exact message.
  for (const auto& [hex, message] : cases) EXPECT_EQ(read_error(hex, RecordCborCodec<Routing>::read), semantic(message)) << hex;
}

}  // namespace
}  // namespace kestavo

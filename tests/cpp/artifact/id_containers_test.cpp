/*
 * Tests the CBOR codecs for id lists, id-keyed maps, named-port lists, port-route lists and the
 * signal-to-port table, using helpers that write a value to spaced hex and read hex back. Each
 * codec is checked for exact written bytes and equal read-back, then for the looser forms the
 * reader accepts and normalises, then for its refusals, compared as exact message text.
 * Signal-table keys are also read against an oracle that takes each key through the general text
 * codec, and both the result and the reader position must agree.
 */
#include "artifact/id_containers.hpp"

#include "plan/execution_plan.hpp"
#include "testing/cbor_form_test_util.hpp"

namespace kestavo {
namespace {

// The plan's `signal_to_port` value (after its key).
const auto read_signal_to_port = [](CborReader& r) { return SignalToPortCodec::read(r); };

using namespace test;

// Hex of the id map {"idx": i, "version": v} for small numbers.
std::string id_hex(unsigned idx, unsigned version) {
  // write_id_fields emits the id map; the expected strings below splice this hex in wherever an id
  // with small numbers is written.
  return write_hex([&](CborWriter& w) { write_id_fields(w, idx, version); });
}

// Wraps a codec's static read in a lambda so that read_value and read_error can take it as a plain
// callable.
template <class Codec>
auto reader() {
  return [](CborReader& r) { return Codec::read(r); };
}

// Spaced hex of whatever Codec::write emits for v, for comparison with hand-built hex.
template <class Codec, class V>
std::string written(const V& v) {
  return write_hex([&](CborWriter& w) { Codec::write(w, v); });
}

using RouteList = std::vector<PortRoute>;

// The list keeps its written order; the second and third ids need wider integer heads than id_hex
// covers, so their maps are spelled out in full.
TEST(IdContainers, WrittenAndReadBack) {
  const std::vector<BlockId> order{BlockId{3, 1}, BlockId{300, 5}, BlockId::null()};
  // 83 opens a definite array of three ids, matching the three elements of order.
  EXPECT_EQ(written<BlockIdListCodec>(order), "83 " + id_hex(3, 1) + " " +
                                                  "A2 63 69 64 78 19 01 2C 67 76 65 72 73 69 6F 6E 05 " +
                                                  "A2 63 69 64 78 1A FF FF FF FF 67 76 65 72 73 69 6F 6E 01");
  EXPECT_EQ(read_value(written<BlockIdListCodec>(order), reader<BlockIdListCodec>()), order);

  using PositionCodec = IdKeyedMapCodec<BlockIdTag, U64Codec>;
  // Entries are written as id key then value; 300 needs a two-byte integer head (19 01 2C), while
  // 7 fits in its single initial byte.
  const SortedMap<BlockId, std::uint64_t> position{{BlockId{2, 1}, 7}, {BlockId{9, 3}, 300}};
  EXPECT_EQ(written<PositionCodec>(position), "A2 " + id_hex(2, 1) + " 07 " + id_hex(9, 3) + " 19 01 2C");
  EXPECT_EQ(read_value(written<PositionCodec>(position), reader<PositionCodec>()), position);

  // Each named port is written as a two-item array (82) of the name text and the id.
  const std::vector<NamedPort> named{{"u", PortId{4, 1}}, {"speed", PortId{11, 3}}};
  EXPECT_EQ(written<NamedPortListCodec>(named), "82 82 " + text_hex("u") + " " + id_hex(4, 1) + " 82 " +
                                                    text_hex("speed") + " " + id_hex(11, 3));
  EXPECT_EQ(read_value(written<NamedPortListCodec>(named), reader<NamedPortListCodec>()), named);

  // A route whose second port is absent writes null (F6) in its place.
  const RouteList routes{{PortId{5, 1}, PortId{6, 7}}, {PortId{8, 9}, std::nullopt}};
  EXPECT_EQ(written<PortRouteListCodec>(routes),
            "82 82 " + id_hex(5, 1) + " " + id_hex(6, 7) + " 82 " + id_hex(8, 9) + " F6");
  EXPECT_EQ(read_value(written<PortRouteListCodec>(routes), reader<PortRouteListCodec>()), routes);

  // Text keys map to ids; the read-back goes through read_signal_to_port, the same wrapper the
  // later tests use.
  const PortPathMap signals{{"Root.a::y", PortId{1, 1}}, {"Root::u", PortId{2, 3}}};
  EXPECT_EQ(write_hex([&](CborWriter& w) { SignalToPortCodec::write(w, signals); }),
            "A2 " + text_hex("Root.a::y") + " " + id_hex(1, 1) + " " + text_hex("Root::u") + " " + id_hex(2, 3));
  EXPECT_EQ(read_value(written<SignalToPortCodec>(signals), read_signal_to_port), signals);
}

TEST(IdContainers, ASignalTableBeyondOneReservationIsReadWhole) {
  // More entries than one reservation's cap holds, the last key given
  // twice: the room is reserved again as it fills, within the read's budget.
  PortPathMap table;
  // The helper builds a map larger than one reservation holds; the callback writes each value and
  // mirrors the same entry into the expected table.
  const auto [doc, n] = map_beyond_one_reservation(
      PortPathMap::kRowSize, [&](CborWriter& w, std::size_t i, const std::string& key) {
        // Indices start at 1, so every entry gets a distinct port.
        const PortId port{static_cast<std::uint32_t>(i + 1), 1};
        write_id(w, port);
        table.push_back(key, port);
      });
  // Rows were pushed in document order; ordering them puts the expected table in the form the read
  // returns, and its size must then equal n.
  table.order_rows();
  ASSERT_EQ(table.size(), n);
  CborReader r(doc);
  const CborResult<PortPathMap> back = read_signal_to_port(r);
  ASSERT_TRUE(back.ok()) << back.error().debug();
  EXPECT_EQ(*back, table);
  // The whole document must be consumed, leaving nothing after the map.
  EXPECT_EQ(r.remaining(), 0u);
  // Checks that the room the reader reserved while the table grew stayed within its budget.
  expect_reserved_within_budget(r);
}

// In the cases here, versions 4, 0 and 2 read as 5, 1 and 3, and an all-ones index reads as the
// null id whatever its version.
TEST(IdContainers, ReadingAcceptsAndNormalises) {
  // A list of ids: indefinite, tagged, an empty byte string, versions made odd.
  EXPECT_EQ(read_value("9F " + id_hex(3, 4) + " " + id_hex(0xFFFFFFFFu, 8) + " FF", reader<BlockIdListCodec>()),
            (std::vector<BlockId>{BlockId{3, 5}, BlockId::null()}));
  // The C1 tag before the array is skipped, and version 0 reads as 1.
  EXPECT_EQ(read_value("C1 81 " + id_hex(2, 0), reader<BlockIdListCodec>()), (std::vector<BlockId>{BlockId{2, 1}}));
  // An empty byte string (40) reads as an empty list for both list codecs.
  EXPECT_EQ(read_value("40", reader<BlockIdListCodec>()), std::vector<BlockId>{});
  EXPECT_EQ(read_value("40", reader<NamedPortListCodec>()), std::vector<NamedPort>{});

  // Keys equal after normalisation: the later value wins.
  using PositionCodec = IdKeyedMapCodec<BlockIdTag, U64Codec>;
  // Version 2 becomes 3, so both keys become id (2, 3) and only the second value, 2, survives.
  EXPECT_EQ(read_value("A2 " + id_hex(2, 2) + " 01 " + id_hex(2, 3) + " 02", reader<PositionCodec>()),
            (SortedMap<BlockId, std::uint64_t>{{BlockId{2, 3}, 2}}));
  // Entries in any order.
  EXPECT_EQ(read_value("A3 " + id_hex(9, 1) + " 01 " + id_hex(2, 1) + " 02 " + id_hex(5, 1) + " 03",
                       reader<PositionCodec>()),
            (SortedMap<BlockId, std::uint64_t>{{BlockId{2, 1}, 2}, {BlockId{5, 1}, 3}, {BlockId{9, 1}, 1}}));

  // The second id of a route pair may be null or undefined; pairs may be
  // indefinite arrays.
  EXPECT_EQ(read_value("82 82 " + id_hex(5, 1) + " F7 9F " + id_hex(6, 2) + " " + id_hex(7, 1) + " FF",
                       reader<PortRouteListCodec>()),
            (RouteList{{PortId{5, 1}, std::nullopt}, {PortId{6, 3}, PortId{7, 1}}}));
  // Writing gives null (F6) for the absent port, although reading also takes undefined (F7).
  EXPECT_EQ(written<PortRouteListCodec>(RouteList{{PortId{5, 1}, std::nullopt}}), "81 82 " + id_hex(5, 1) + " F6");

  // A path given twice keeps the later id; texts may come in chunks.
  EXPECT_EQ(read_value("A2 " + text_hex("p") + " " + id_hex(1, 1) + " 7F " + text_hex("p") + " FF " + id_hex(4, 1),
                       read_signal_to_port),
            (PortPathMap{{"p", PortId{4, 1}}}));
}

// Each case names the codec that must refuse the input and the exact message it must give.
TEST(IdContainers, Refusals) {
  // Holds the input hex, a function that reads it and returns the error text, and the expected
  // message.
  struct Case {
    std::string hex;
    std::string (*read)(const std::string&);
    const char* message;
  };
  // These lambdas capture nothing, so they convert to the plain function pointer held in Case.
  const auto ids = [](const std::string& h) { return read_error(h, reader<BlockIdListCodec>()); };
  const auto keyed = [](const std::string& h) {
    return read_error(h, reader<IdKeyedMapCodec<BlockIdTag, U32Codec>>());
  };
  const auto named = [](const std::string& h) { return read_error(h, reader<NamedPortListCodec>()); };
  const auto routes = [](const std::string& h) { return read_error(h, reader<PortRouteListCodec>()); };
  const auto signals = [](const std::string& h) { return read_error(h, read_signal_to_port); };
  // The cases cover wrong container kinds, byte strings whose bytes read as integers, a missing
  // version, the integer 4294967296, which exceeds u32, negative and floating values, pair lengths
  // 0, 1, 3 and 4 in definite and indefinite form, non-text names and keys, and a missing idx.
  const Case cases[] = {
      {"F6", ids, "invalid type: null, expected array"},
      {"A0", ids, "invalid type: map, expected array"},
      {"41 07", ids, "invalid type: integer `7`, expected struct BlockId"},
      {"81 F6", ids, "invalid type: null, expected map"},
      {"81 A1 63 69 64 78 03", ids, "missing field `version`"},
      {"81 A2 63 69 64 78 1B 00 00 00 01 00 00 00 00 67 76 65 72 73 69 6F 6E 01", ids,
       "invalid value: integer `4294967296`, expected u32"},
      {"80", keyed, "invalid type: sequence, expected map"},
      {"A1 " + id_hex(1, 1) + " 1B 00 00 00 01 00 00 00 00", keyed,
       "invalid value: integer `4294967296`, expected u32"},
      {"A1 " + id_hex(1, 1) + " 20", keyed, "unexpected negative integer"},
      {"A1 " + id_hex(1, 1) + " F9 48 00", keyed, "invalid type: floating point `8.0`, expected integer"},
      {"F6", named, "invalid type: null, expected array"},
      {"41 00", named, "invalid type: integer `0`, expected a tuple of size 2"},
      {"81 81 " + text_hex("u"), named, "invalid length 1, expected a tuple of size 2"},
      {"81 80", named, "invalid length 0, expected a tuple of size 2"},
      {"81 83 " + text_hex("u") + " " + id_hex(1, 1) + " 00", named, "invalid length 3, expected a tuple of size 2"},
      {"81 9F " + text_hex("u") + " " + id_hex(1, 1) + " 00 01 FF", named,
       "invalid length 4, expected a tuple of size 2"},
      {"81 82 41 75 " + id_hex(1, 1), named, "invalid type: bytes, expected string"},
      {"81 82 00 " + id_hex(1, 1), named, "invalid type: integer `0`, expected string"},
      {"81 41 05", named, "invalid type: integer `5`, expected a string"},
      {"81 40", named, "invalid length 0, expected a tuple of size 2"},
      {"81 82 F6 F6", routes, "invalid type: null, expected map"},
      {"81 82 " + id_hex(1, 1) + " 00", routes, "invalid type: integer `0`, expected map"},
      {"81 81 " + id_hex(1, 1), routes, "invalid length 1, expected a tuple of size 2"},
      {"81 42 01 02", routes, "invalid type: integer `1`, expected struct PortId"},
      {"81 83 " + id_hex(1, 1) + " F6 F6", routes, "invalid length 3, expected a tuple of size 2"},
      {"80", signals, "invalid type: sequence, expected map"},
      {"F6", signals, "invalid type: null, expected map"},
      {"A1 41 70 " + id_hex(1, 1), signals, "invalid type: bytes, expected string"},
      {"A1 00 " + id_hex(1, 1), signals, "invalid type: integer `0`, expected string"},
      {"A1 " + text_hex("p") + " F6", signals, "invalid type: null, expected map"},
      {"A1 " + text_hex("p") + " A0", signals, "missing field `idx`"},
  };
  // semantic turns the message into the expected error text; streaming the hex names the failing
  // case.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.hex), semantic(c.message)) << c.hex;
}

// A surplus item is refused after it has been read whole, so a malformed or
// too deep surplus item gives its own error rather than the length one.
TEST(IdContainers, SurplusItemsAreReadBeforeTheRefusal) {
  // The array head promises three items but only two follow, so reading the surplus third runs off
  // the end and yields end-of-input instead of the length error.
  EXPECT_EQ(read_error("81 83 " + text_hex("u") + " " + id_hex(1, 1), reader<NamedPortListCodec>()),
            CborError::end_of_input().debug());
  // The third item here is a break byte, which fails as an item before any length check.
  EXPECT_EQ(read_error("81 83 " + text_hex("u") + " " + id_hex(1, 1) + " FF", reader<NamedPortListCodec>()),
            semantic("invalid type: break, expected non-break"));
}

// The table read with each key by the text rule, as an oracle for the
// keys taken from the reader's window.
CborResult<PortPathMap> signals_by_text_rule(CborReader& r) {
  // Reads through the generic map cursor and TextCodec only, so the codec's reading of keys from
  // the reader's window must agree with it on every case.
  CborMapCursor cursor = KS_TRY(r.begin_map());
  PortPathMap out;
  for (;;) {
    const bool more = KS_TRY(r.next_entry(cursor));
    if (!more) break;
    const std::string key = KS_TRY(TextCodec::read(r));
    out.push_back(key, KS_TRY(PortIdCodec::read(r)));
  }
  // The same ordering step used for the expected table above, so both results compare alike.
  out.order_rows();
  return out;
}

template <class Read>
std::string signals_outcome(const std::string& doc, Read&& read) {
  // The reader position is appended to the outcome, so two readers agree only if they also stop at
  // the same byte.
  CborReader r(doc);
  auto v = read(r);
  const std::string at = " @" + std::to_string(r.position());
  if (!v.ok()) return v.error().debug() + at;
  // A success is shown as its rewritten hex, so values compare by their written bytes.
  return written<SignalToPortCodec>(*v) + at;
}

TEST(IdContainers, SignalKeysInPlaceReadAsByTheTextRule) {
  const std::string id = " " + id_hex(4, 1);
  // 300 characters need a two-byte length head, 79 01 2C (0x012C is 300).
  const std::string long_key(300, 'k');
  const std::string long_key_hex = "79 01 2C " + bytes_to_hex(long_key);
  // The cases cover an ordinary two-entry table, the long key, a key with non-ASCII UTF-8,
  // one-byte keys with wider length heads (78, 79, 7A), a chunked indefinite key, a tagged key, an
  // invalid UTF-8 pair, a length that runs past the input, an empty key and a key with no value.
  const std::string cases[] = {
      "A2 " + text_hex("Root.a::y") + id + " " + text_hex("Root::u") + " " + id_hex(2, 3),
      "A1 " + long_key_hex + id,
      "A1 " + text_hex("Root.\xC3\xA9::y") + id,
      "A1 78 01 70" + id,
      "A1 79 00 01 70" + id,
      "A1 7A 00 00 00 01 70" + id,
      "A1 7F 61 70 FF" + id,
      "A1 C6 61 70" + id,
      "A1 62 C3 28" + id,
      "A1 79 01 00 70" + id,
      "A1 60" + id,
      "A1 61 70",
  };
  // Both readers take raw bytes, so the hex is converted once and shared.
  for (const std::string& hex : cases) {
    const std::string doc = hex_to_bytes(hex);
    EXPECT_EQ(signals_outcome(doc, read_signal_to_port), signals_outcome(doc, signals_by_text_rule)) << hex;
  }
  // Checks the long key's value directly, not only its agreement with the oracle.
  EXPECT_EQ(read_value("A1 " + long_key_hex + id, read_signal_to_port), (PortPathMap{{long_key, PortId{4, 1}}}));
}

}  // namespace
}  // namespace kestavo

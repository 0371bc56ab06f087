// The compact store derived from a field list: rows built in place or from
// values, seen through views by field name, equal to the values they hold,
// written as the values are, and taken back whole.

#include "codec/packed_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model_codec/ids_cbor.hpp"
#include "model_codec/types_cbor.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/cbor_test_util.hpp"
#include "testing/piece_source.hpp"

namespace kestavo {

// A record of every field kind a store keeps: kept in the row (an id, a
// number, a text), lists sharing an array, a list of its own, a map.
template <class Text>
struct TagOf {
  Text label;
  std::uint64_t weight = 0;
  Dimension dim;

  friend bool operator==(const TagOf&, const TagOf&) = default;
};
using Tag = TagOf<std::string>;

struct Sample {
  BlockId id;
  std::string name;
  std::uint64_t count = 0;
  std::vector<Tag> first;
  std::vector<BlockId> ids;
  std::vector<Tag> second;
  SortedMap<std::string, std::string> notes;

  friend bool operator==(const Sample&, const Sample&) = default;
};

using TagListCodec = ListCodec<TripleCodec<Tag, TextCodec, U64Codec, TaggedDimCodec>>;

template <>
struct RecordFields<Sample> {
  static constexpr bool written_first = true;
  static constexpr auto fields = std::tuple{
      field<BlockIdCodec>("id", &Sample::id, kRequired),
      field<TextCodec>("name", &Sample::name, kRequired),
      field<U64Codec>("count", &Sample::count, kRequired),
      field<TagListCodec>("first", &Sample::first, kRequired),
      field<ListCodec<BlockIdCodec>>("ids", &Sample::ids, kRequired),
      field<TagListCodec>("second", &Sample::second, kRequired),
      field<TextMapCodec>("notes", &Sample::notes, kRequired),
  };
};

// A record whose map holds records (each with an optional JSON value): a
// record as a member of an element.
struct Part {
  std::string name;
  Dimension dim;
  std::optional<JsonValue> value;

  friend bool operator==(const Part&, const Part&) = default;
};

template <>
struct RecordFields<Part> {
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &Part::name, kRequired),
      field<TaggedDimCodec>("dim", &Part::dim, kRequired),
      field<OptionalJsonValueCodec>("value", &Part::value),
  };
};

struct Assembly {
  std::string title;
  SortedMap<std::string, Part> parts;

  friend bool operator==(const Assembly&, const Assembly&) = default;
};

template <>
struct RecordFields<Assembly> {
  static constexpr auto fields = std::tuple{
      field<TextCodec>("title", &Assembly::title, kRequired),
      field<MapCodec<SortedMap<std::string, Part>, TextCodec, RecordCborCodec<Part>>>("parts", &Assembly::parts,
                                                                                      kRequired),
  };
};

// A record for a keyed store: texts that may end the key, a number, and
// rare values (an optional text, an optional JSON value) kept apart.
struct Entry {
  std::string name{};
  std::string path{};
  std::uint64_t weight = 0;
  std::optional<std::string> note{};
  std::optional<JsonValue> extra{};

  friend bool operator==(const Entry&, const Entry&) = default;
};

template <>
struct RecordFields<Entry> {
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &Entry::name, kRequired),
      field<TextCodec>("path", &Entry::path, kRequired),
      field<U64Codec>("weight", &Entry::weight, kRequired),
      field<OptionalCodec<TextCodec>>("note", &Entry::note),
      field<OptionalCodec<JsonValueCodec>>("extra", &Entry::extra),
  };
};

namespace {

using Samples = PackedRecords<Sample>;
using Assemblies = PackedRecords<Assembly>;
using Entries = PackedMap<Entry>;
using Ids = PackedMap<BareValue<BlockIdCodec>>;

// Every field distinct and not its default.
Sample full_sample(std::uint32_t n) {
  Sample s;
  s.id = BlockId{n, 3};
  s.name = "sample\xC3\xA9" + std::to_string(n);
  s.count = 70000 + n;
  s.first = {{"a", 1, Dimension::vector(3)}, {"b", 2, Dimension::matrix(2, 5)}};
  s.ids = {BlockId{9, 1}, BlockId{n + 10, 5}};
  s.second = {{"c", 3, Dimension::scalar()}};
  s.notes = {{"k", "v"}, {"x", "y" + std::to_string(n)}};
  return s;
}

std::string written(const auto& rec) {
  std::string out;
  CborWriter w(out);
  write_record_cbor(w, rec);
  return test::bytes_to_hex(out);
}

TEST(PackedRecords, RowsShowTheValuesTheyHold) {
  const Samples store = {full_sample(1), Sample{}, full_sample(2)};
  ASSERT_EQ(store.size(), 3u);
  const PackedRef<Sample> row = store[2];
  EXPECT_EQ(row.get<"id">(), (BlockId{2, 3}));
  EXPECT_EQ(row.get<"name">(), "sample\xC3\xA9" "2");
  EXPECT_EQ(row.get<"count">(), 70002u);
  ASSERT_EQ(row.get<"first">().size(), 2u);
  EXPECT_EQ(row.get<"first">()[1], (TagOf<std::string_view>{"b", 2, Dimension::matrix(2, 5)}));
  EXPECT_EQ(row.get<"ids">(), (std::vector<BlockId>{BlockId{9, 1}, BlockId{12, 5}}));
  EXPECT_EQ(row.get<"second">(), full_sample(2).second);
  EXPECT_EQ(row.get<"notes">().find("x")->second, "y2");
  EXPECT_EQ(row.get<"notes">().find("w"), row.get<"notes">().end());
  for (std::size_t i = 0; i < store.size(); ++i) {
    const Sample value = i == 1 ? Sample{} : full_sample(i == 0 ? 1 : 2);
    EXPECT_EQ(store[i], value) << i;
    EXPECT_EQ(store[i].owned(), value) << i;
    // The row writes the bytes its value writes.
    EXPECT_EQ(written(store[i]), written(value)) << i;
  }
  EXPECT_EQ(store, (Samples{full_sample(1), Sample{}, full_sample(2)}));
}

TEST(PackedRecords, EqualityComparesEveryField) {
  const Sample full = full_sample(4);
  std::vector<std::function<void(Sample&)>> changes = {
      [](Sample& s) { s.id = BlockId{5, 3}; },
      [](Sample& s) { s.name = "other"; },
      [](Sample& s) { s.count = 1; },
      [](Sample& s) { s.first[1].dim = Dimension::matrix(5, 2); },
      [](Sample& s) { s.ids.pop_back(); },
      [](Sample& s) { s.second[0].label = "d"; },
      [](Sample& s) { s.notes["k"] = "w"; },
      // The same elements in the other list of the shared array.
      [](Sample& s) { std::swap(s.first, s.second); },
  };
  const Samples store = {full};
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Sample changed = full;
    changes[i](changed);
    EXPECT_FALSE(store[0] == changed) << i;
    const Samples other = {changed};
    EXPECT_FALSE(store[0] == other[0]) << i;
    EXPECT_TRUE(other[0] == changed) << i;
  }
}

TEST(PackedRecords, RowsBuiltInPlace) {
  const Sample want = full_sample(6);
  Samples store;
  auto row = store.begin_row();
  row.set<"id">(want.id);
  row.set<"name">(std::string_view(want.name));
  row.set<"count">(want.count);
  // Lists in any order, those that share an array too; a map's entries in
  // any order, the last of equal keys kept.
  row.add<"second">("c", 3u, Dimension::scalar());
  row.add<"first">("a", 1u, Dimension::vector(3));
  row.add<"notes">("x", "old");
  row.add<"ids">(BlockId{9, 1});
  row.add<"first">(std::string("b"), 2u, Dimension::matrix(2, 5));
  row.add<"notes">("x", "y6");
  row.add<"ids">(BlockId{16, 5});
  row.add<"notes">("k", "v");
  row.finish();
  EXPECT_EQ(store[0], want);

  // A row taken back leaves the store as it was.
  auto dropped = store.begin_row();
  dropped.set<"name">("gone");
  dropped.add<"second">("y", 8u, Dimension::scalar());
  dropped.add<"first">("z", 9u, Dimension::scalar());
  dropped.add<"notes">("n", "m");
  dropped.drop();
  EXPECT_EQ(store, Samples{want});
  store.push_back(full_sample(7));
  EXPECT_EQ(store, (Samples{want, full_sample(7)}));
  EXPECT_EQ(written(store[1]), written(full_sample(7)));

  // The shared array's elements of the two lists, each list whole and in
  // its own order, whatever order they were added in.
  const Sample second_first = full_sample(8);
  auto late = store.begin_row();
  for (const Tag& t : second_first.second) late.add<"second">(t.label, t.weight, t.dim);
  for (const Tag& t : second_first.first) late.add<"first">(t.label, t.weight, t.dim);
  late.set<"id">(second_first.id);
  late.set<"name">(std::string_view(second_first.name));
  late.set<"count">(second_first.count);
  for (const BlockId& id : second_first.ids) late.add<"ids">(id);
  for (const auto& [key, note] : second_first.notes) late.add<"notes">(key, note);
  late.finish();
  EXPECT_EQ(store, (Samples{want, full_sample(7), second_first}));
  EXPECT_EQ(store[2].owned(), second_first);
  EXPECT_EQ(written(store[2]), written(second_first));
}

TEST(PackedRecords, ListsInCbor) {
  const Samples store = {full_sample(1), Sample{}, full_sample(2)};
  std::string doc;
  CborWriter w(doc);
  PackedListCodec<Sample>::write(w, store);
  // The bytes of the list of values.
  std::string values;
  CborWriter vw(values);
  ListCodec<RecordCborCodec<Sample>>::write(vw, std::vector<Sample>{full_sample(1), Sample{}, full_sample(2)});
  EXPECT_EQ(test::bytes_to_hex(doc), test::bytes_to_hex(values));
  CborReader r(doc);
  const CborResult<Samples> back = PackedListCodec<Sample>::read(r);
  ASSERT_TRUE(back.ok()) << back.error().debug();
  EXPECT_EQ(*back, store);
  EXPECT_EQ(r.remaining(), 0u);
  // A row that is not in its written form is read the general way, between
  // rows taken in place.
  const std::string notes_key = test::bytes_to_hex(std::string("\x65notes"));
  std::string hex = test::bytes_to_hex(doc);
  const std::size_t second = hex.find(notes_key, hex.find(notes_key) + 1);
  hex.replace(second, notes_key.size(), "45 6E 6F 74 65 73");  // a byte-string key
  const std::string changed = test::hex_to_bytes(hex);
  CborReader cr(changed);
  const CborResult<Samples> mixed = PackedListCodec<Sample>::read(cr);
  ASSERT_TRUE(mixed.ok()) << mixed.error().debug();
  EXPECT_EQ(*mixed, store);
}

// Room for texts and list elements is taken from the first row for all the
// rest: rows far larger or smaller than the first, a first without texts or
// elements, a list of one, each read whole, at once and in one-byte pieces,
// within the read's reservation budget; a store built in memory and sized
// from its first row the same way holds them whole too.
TEST(PackedRecords, RowsUnlikeTheFirstAreReadWhole) {
  const struct {
    const char* name;
    std::vector<std::size_t> sizes;  // per row: text bytes and list elements
  } cases[] = {
      {"first smaller", {1, 900, 900, 900}},
      {"first larger", {900, 1, 1, 1, 1, 1}},
      {"first empty", {0, 40, 40}},
      {"one row", {20}},
  };
  for (const auto& c : cases) {
    Samples store;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const std::size_t n = c.sizes[i];
      Sample s;
      s.id = BlockId{static_cast<std::uint32_t>(i), 7};
      s.name = std::string(n, static_cast<char>('a' + i));
      s.count = n;
      for (std::size_t k = 0; k < n; ++k) {
        s.first.push_back({std::string(k % 5, 'f'), k, Dimension::vector(k % 4 + 1)});
        s.ids.push_back(BlockId{static_cast<std::uint32_t>(k), 1});
      }
      s.second.assign(n / 3, Tag{"s", i, Dimension::scalar()});
      if (n > 0) s.notes = {{"note", std::string(n, 'n')}};
      store.push_back(s);
    }
    Samples built;
    for (std::size_t i = 0; i < store.size(); ++i) {
      built.push_back(store[i]);
      if (i == 0) built.reserve_alike(store.size() - 1, [](std::uint64_t want, std::size_t) { return want; });
    }
    EXPECT_EQ(built, store) << c.name;
    std::string doc;
    CborWriter w(doc);
    PackedListCodec<Sample>::write(w, store);
    w.flush();
    for (const std::size_t piece : {doc.size(), std::size_t{1}}) {
      test::PieceSource source(doc, piece);
      CborReader r(source);
      const CborResult<Samples> back = PackedListCodec<Sample>::read(r);
      ASSERT_TRUE(back.ok()) << c.name << ": " << back.error().debug();
      EXPECT_EQ(*back, store) << c.name;
      test::expect_reserved_within_budget(r);
    }
  }
}

// Every field distinct and not its default; a part named as its key, one
// named apart, one without a value.
Assembly full_assembly(std::uint32_t n) {
  Assembly a;
  a.title = "assembly" + std::to_string(n);
  a.parts.emplace("wheel", Part{"wheel", Dimension::vector(4), JsonValue(2.5)});
  a.parts.emplace("axle", Part{"axle\xC3\xA9", Dimension::matrix(2, 3),
                               JsonValue(JsonValue::Object{{"k", JsonValue(JsonValue::Array{JsonValue("x")})}})});
  a.parts.emplace("bolt" + std::to_string(n), Part{"b", Dimension::scalar(), std::nullopt});
  return a;
}

TEST(PackedRecords, RecordsInsideElements) {
  const Assemblies store = {full_assembly(1), Assembly{}, full_assembly(2)};
  const PackedRef<Assembly> row = store[2];
  const auto parts = row.get<"parts">();
  ASSERT_EQ(parts.size(), 3u);
  const RecordView<Part> axle = parts.find("axle")->second;
  EXPECT_EQ(axle.get<"name">(), "axle\xC3\xA9");
  EXPECT_EQ(axle.get<"dim">(), Dimension::matrix(2, 3));
  EXPECT_EQ(axle.get<"value">().value(), full_assembly(2).parts.at("axle").value);
  EXPECT_EQ(axle, full_assembly(2).parts.at("axle"));
  EXPECT_EQ(axle.owned(), full_assembly(2).parts.at("axle"));
  EXPECT_FALSE(parts.find("bolt2")->second.get<"value">().has_value());
  // A name equal to its key is the key's bytes.
  const auto wheel = *parts.find("wheel");
  EXPECT_EQ(wheel.second.get<"name">().data(), wheel.first.data());
  for (std::size_t i = 0; i < store.size(); ++i) {
    const Assembly value = i == 1 ? Assembly{} : full_assembly(i == 0 ? 1 : 2);
    EXPECT_EQ(store[i], value) << i;
    EXPECT_EQ(store[i].owned(), value) << i;
    EXPECT_EQ(written(store[i]), written(value)) << i;
  }
  // Every field of an element counts.
  const std::vector<std::function<void(Part&)>> changes = {
      [](Part& p) { p.name = "other"; },
      [](Part& p) { p.dim = Dimension::matrix(3, 2); },
      [](Part& p) { p.value = JsonValue(3); },
      [](Part& p) { p.value.reset(); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Assembly changed = full_assembly(2);
    changes[i](changed.parts.at("axle"));
    EXPECT_FALSE(store[2] == changed) << i;
    EXPECT_FALSE(store[2] == Assemblies{changed}[0]) << i;
  }
  // A null value is kept, and written as none is.
  Assembly null_value = full_assembly(3);
  null_value.parts.at("wheel").value = JsonValue();
  const Assemblies nulls = {null_value};
  EXPECT_EQ(nulls[0].get<"parts">().find("wheel")->second.get<"value">().value(), JsonValue());
  EXPECT_EQ(nulls[0], null_value);
  EXPECT_FALSE(nulls[0] == full_assembly(3));
  EXPECT_EQ(written(nulls[0]), written(null_value));
  Assembly none = null_value;
  none.parts.at("wheel").value.reset();
  EXPECT_EQ(written(nulls[0]), written(none));
}

TEST(PackedRecords, RecordElementsBuiltInPlaceAndCopied) {
  const Assembly want = full_assembly(5);
  std::string axle_value;
  CborWriter w(axle_value);
  write_json_value(w, *want.parts.at("axle").value);
  Assemblies store;
  auto row = store.begin_row();
  row.set<"title">(std::string_view(want.title));
  row.add<"parts">("wheel", RecordView<Part>().set<"name">(std::string_view("wheel")).set<"dim">(Dimension::vector(4)));
  row.add<"parts">("bolt5", RecordView<Part>().set<"name">(std::string_view("b")));
  row.add<"parts">("axle", RecordView<Part>()
                               .set<"name">(std::string_view("axle\xC3\xA9"))
                               .set<"dim">(Dimension::matrix(2, 3))
                               .set<"value">(EncodedJson{axle_value}));
  // The last of equal keys is kept.
  row.add<"parts">("wheel", RecordView<Part>()
                                .set<"name">(std::string_view("wheel"))
                                .set<"dim">(Dimension::vector(4))
                                .set<"value">(EncodedJson{test::hex_to_bytes("F9 41 00")}));
  row.finish();
  EXPECT_EQ(store[0], want);
  // A row of one store copied into another.
  Assemblies copy = {full_assembly(1)};
  copy.push_back(store[0]);
  EXPECT_EQ(copy, (Assemblies{full_assembly(1), want}));
}

TEST(PackedMap, RecordsByKey) {
  using Table = PackedMap<Assembly>;
  const Table table = {{"m", full_assembly(1)}, {"c", Assembly{}}, {"x", full_assembly(2)}, {"c", full_assembly(3)}};
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.key(0), "c");
  EXPECT_EQ(table.key(1), "m");
  EXPECT_EQ(table.key(2), "x");
  // Of equal keys the last.
  EXPECT_EQ(table.at("c"), full_assembly(3));
  EXPECT_EQ(table.find("x")->second, full_assembly(2));
  EXPECT_EQ(table.find("d"), table.end());
  EXPECT_TRUE(table.contains("m"));
  EXPECT_FALSE(table.contains("n"));
  EXPECT_EQ(table.find("m").position(), 1u);
  EXPECT_EQ(table.find("").position(), table.size());
  EXPECT_THROW((void)table.at("a"), std::out_of_range);
  std::vector<std::string> keys;
  for (const auto& [key, row] : table) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"c", "m", "x"}));
  EXPECT_EQ(table, (Table{{"c", full_assembly(3)}, {"m", full_assembly(1)}, {"x", full_assembly(2)}}));
  EXPECT_FALSE(table == (Table{{"c", full_assembly(3)}, {"m", full_assembly(1)}, {"y", full_assembly(2)}}));
  EXPECT_FALSE(table == (Table{{"c", full_assembly(3)}, {"m", full_assembly(1)}, {"x", full_assembly(4)}}));

  // Rows of another store under keys, as a compile gives its rows over.
  const Assemblies rows = {full_assembly(7), full_assembly(8)};
  Table whole;
  whole.push_back("b", rows[1]);
  whole.push_back("a", rows[0]);
  whole.order_rows();
  EXPECT_EQ(whole, (Table{{"b", full_assembly(8)}, {"a", full_assembly(7)}}));
}

// Handing an unkeyed store's rows over whole gives the table that copying
// them row by row gives, and the same written bytes: any order, a key given
// twice (the later row kept), rows left out.
TEST(PackedMap, RowsTakenOverWholeEqualRowsCopied) {
  using Table = PackedMap<Assembly>;
  const std::vector<std::string> keys = {"m", "c", "x", "c"};
  const std::vector<std::vector<std::uint32_t>> orders = {{}, {0}, {1, 0, 2}, {0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0}};
  for (const std::vector<std::uint32_t>& order : orders) {
    Assemblies rows = {full_assembly(1), Assembly{}, full_assembly(2), full_assembly(3)};
    Table copied;
    for (const std::uint32_t i : order) copied.push_back(keys[i], rows[i]);
    copied.order_rows();
    const Table adopted = Table::adopt_rows(std::move(rows), order, [&](std::uint32_t i) { return keys[i]; });
    EXPECT_EQ(adopted, copied) << order.size();
    std::string a_doc;
    std::string c_doc;
    CborWriter aw(a_doc);
    CborWriter cw(c_doc);
    PackedMapCodec<Assembly>::write(aw, adopted);
    PackedMapCodec<Assembly>::write(cw, copied);
    EXPECT_EQ(test::bytes_to_hex(a_doc), test::bytes_to_hex(c_doc)) << order.size();
  }
}

TEST(PackedMap, RecordsAsMapsInCbor) {
  using Table = PackedMap<Assembly>;
  using Values = SortedMap<std::string, Assembly>;
  const Table table = {{"m", full_assembly(1)}, {"c", Assembly{}}, {"x", full_assembly(2)}};
  const Values values = {{"m", full_assembly(1)}, {"c", Assembly{}}, {"x", full_assembly(2)}};
  std::string doc;
  CborWriter w(doc);
  PackedMapCodec<Assembly>::write(w, table);
  std::string value_doc;
  CborWriter vw(value_doc);
  MapCodec<Values, TextCodec, RecordCborCodec<Assembly>>::write(vw, values);
  EXPECT_EQ(test::bytes_to_hex(doc), test::bytes_to_hex(value_doc));
  CborReader r(doc);
  const CborResult<Table> back = PackedMapCodec<Assembly>::read(r);
  ASSERT_TRUE(back.ok()) << back.error().debug();
  EXPECT_EQ(*back, table);
  EXPECT_EQ(r.remaining(), 0u);

  // Keys out of order and repeated, a record not in its written form: read
  // as a map of values is.
  const auto as_values = [](const std::string& hex) {
    const std::string bytes = test::hex_to_bytes(hex);
    CborReader vr(bytes);
    const CborResult<Values> v = MapCodec<Values, TextCodec, RecordCborCodec<Assembly>>::read(vr);
    CborReader tr(bytes);
    const CborResult<Table> t = PackedMapCodec<Assembly>::read(tr);
    EXPECT_EQ(v.ok(), t.ok()) << hex;
    if (!v.ok() || !t.ok()) {
      EXPECT_EQ(v.ok() ? "" : v.error().debug(), t.ok() ? "" : t.error().debug()) << hex;
      return std::string("error");
    }
    EXPECT_EQ(tr.position(), vr.position()) << hex;
    EXPECT_EQ(t->size(), v->size()) << hex;
    for (const auto& [key, value] : *v) EXPECT_EQ(t->at(key), value) << hex << " " << key;
    return std::string("ok");
  };
  // Entries in the order given, as a writer of a map would put them.
  const auto entries = [](std::initializer_list<std::pair<std::string, Assembly>> list) {
    std::string out;
    CborWriter ew(out);
    ew.map(list.size());
    for (const auto& [key, value] : list) {
      ew.text(key);
      write_record_cbor(ew, value);
    }
    return test::bytes_to_hex(out);
  };
  EXPECT_EQ(as_values(entries({{"x", full_assembly(2)}, {"m", full_assembly(1)}, {"c", Assembly{}}})), "ok");
  EXPECT_EQ(as_values(entries({{"m", full_assembly(2)}, {"c", Assembly{}}, {"m", full_assembly(1)}})), "ok");
  EXPECT_EQ(as_values(entries({{"m", full_assembly(2)}, {"m", Assembly{}}})), "ok");
  // Indefinite, a record with its fields in another order; refusals.
  EXPECT_EQ(as_values("BF 61 6D A2 65 70 61 72 74 73 A0 65 74 69 74 6C 65 60 FF"), "ok");
  for (const char* refused : {"A1 41 6D A2 65 74 69 74 6C 65 60 65 70 61 72 74 73 A0", "A1 61 6D 01", "A1 01 A0", "80",
                               "A2 61 6D A0 61"}) {
    EXPECT_EQ(as_values(refused), "error");
  }
}

// Every field distinct and not its default; its path `key`.
Entry full_entry(const std::string& key, std::uint64_t n) {
  return Entry{.name = "y" + std::to_string(n),
               .path = key,
               .weight = 70000 + n,
               .note = "note\xC3\xA9" + std::to_string(n),
               .extra = JsonValue(2.5 + static_cast<double>(n))};
}

TEST(PackedMap, RowsByKeyTheLaterOfEqualKeysKept) {
  const Entry later = full_entry("Root.b::y7", 7);
  Entries m;
  m.push_back("Root.q::y1", full_entry("Root.q::y1", 1));
  m.push_back("Root.b::y7", Entry{.name = "old"});
  m.push_back("", Entry{});
  m.push_back("Root.b::y7", later);
  m.order_rows();
  ASSERT_EQ(m.size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [key, row] : m) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "Root.b::y7", "Root.q::y1"}));
  EXPECT_EQ(m.at("Root.b::y7"), later);
  EXPECT_EQ(m.at("Root.b::y7").owned(), later);
  EXPECT_EQ(m.at(""), Entry{});
  EXPECT_EQ(m.find("Root.b::y7")->second.key(), "Root.b::y7");
  EXPECT_EQ(m.find("Root.b::y7")->second.get<"weight">(), 70007u);
  EXPECT_EQ(m.find("Root.b::"), m.end());
  EXPECT_FALSE(m.contains("Root.b::y"));
  EXPECT_THROW((void)m.at("Root.c::z"), std::out_of_range);
  EXPECT_EQ(m, (Entries{{"Root.b::y7", later}, {"", Entry{}}, {"Root.q::y1", full_entry("Root.q::y1", 1)}}));

  EXPECT_FALSE(m.emplace("", full_entry("", 2)));
  EXPECT_TRUE(m.emplace("Root.a::y2", full_entry("Root.a::y2", 2)));
  keys.clear();
  for (const auto& [key, row] : m) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "Root.a::y2", "Root.b::y7", "Root.q::y1"}));
  EXPECT_EQ(m.at("Root.a::y2"), full_entry("Root.a::y2", 2));
  EXPECT_EQ(m.at("Root.q::y1"), full_entry("Root.q::y1", 1));
}

TEST(PackedMap, EqualityComparesKeysAndContentNotWhereTextsLie) {
  const Entry a = full_entry("x", 1);
  const Entry b = full_entry("elsewhere", 2);
  // Built in other orders, so their texts and rare values lie elsewhere.
  EXPECT_EQ((Entries{{"x", a}, {"y", b}}), (Entries{{"y", b}, {"x", a}}));
  EXPECT_NE((Entries{{"x", a}}), (Entries{{"x", b}}));
  EXPECT_NE((Entries{{"x", a}}), (Entries{{"z", a}}));
  Entry absent = a;
  absent.extra.reset();
  EXPECT_NE((Entries{{"x", a}}), (Entries{{"x", absent}}));
  const Entries without{{"x", absent}};
  EXPECT_FALSE(without.at("x") == a);
  EXPECT_TRUE(without.at("x") == absent);
}

TEST(PackedMap, ATextEndingTheKeyIsKeptInTheKey) {
  // The path is the key, the name ends it: only the key's bytes are held.
  Entries m{{"Root.b::y", Entry{.name = "y", .path = "Root.b::y"}}};
  EXPECT_EQ(m.text_size(), std::string("Root.b::y").size());
  EXPECT_EQ(m.at("Root.b::y").get<"name">(), "y");
  EXPECT_EQ(m.at("Root.b::y").get<"path">(), "Root.b::y");
  // Others are held apart.
  Entries apart{{"k", Entry{.name = "y", .path = "Root.b::y"}}};
  EXPECT_EQ(apart.text_size(), std::string("kyRoot.b::y").size());
  EXPECT_EQ(apart.at("k"), (Entry{.name = "y", .path = "Root.b::y"}));
}

TEST(PackedMap, RareValuesAreKeptApart) {
  Entries m;
  auto row = m.begin_row("p");
  row.set<"name">("n");
  const JsonValue extra(std::uint64_t{7});
  row.set<"extra">(&extra);
  row.set<"note">(std::optional<std::string>("a note"));
  row.finish();
  auto dropped = m.begin_row("q");
  dropped.set<"note">(std::optional<std::string>("gone"));
  dropped.drop();
  // Rare values never set are absent.
  auto bare = m.begin_row("r");
  bare.set<"name">("m");
  bare.finish();
  m.order_rows();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at("r"), (Entry{.name = "m"}));
  EXPECT_EQ(m.at("r").get<"note">(), nullptr);
  EXPECT_EQ(m.at("r").get<"extra">(), nullptr);
  const PackedRef<Entry, true> p = m.at("p");
  ASSERT_NE(p.get<"extra">(), nullptr);
  EXPECT_EQ(*p.get<"extra">(), extra);
  EXPECT_EQ(*p.get<"note">(), "a note");
  EXPECT_EQ(p, (Entry{.name = "n", .note = "a note", .extra = extra}));
  EXPECT_EQ(m.at("p").owned(), (Entry{.name = "n", .note = "a note", .extra = extra}));
  EXPECT_EQ(written(m.at("p")), written(Entry{.name = "n", .note = "a note", .extra = extra}));
  const Entries none{{"p", Entry{}}};
  EXPECT_EQ(none.at("p").get<"note">(), nullptr);
  EXPECT_EQ(written(none.at("p")), written(Entry{}));
}

TEST(PackedMap, MapsInCbor) {
  const Entries m{{"Root.b::y1", full_entry("Root.b::y1", 1)}, {"k", Entry{}}, {"Root.c::y2", full_entry("x", 2)}};
  std::string doc;
  CborWriter w(doc);
  PackedMapCodec<Entry>::write(w, m);
  // The bytes of the map of values.
  using ValueMap = MapCodec<SortedMap<std::string, Entry>, TextCodec, RecordCborCodec<Entry>>;
  std::string values;
  CborWriter vw(values);
  ValueMap::write(vw, SortedMap<std::string, Entry>{
                          {"Root.b::y1", full_entry("Root.b::y1", 1)}, {"k", Entry{}}, {"Root.c::y2", full_entry("x", 2)}});
  EXPECT_EQ(test::bytes_to_hex(doc), test::bytes_to_hex(values));
  for (const auto read : {&PackedMapCodec<Entry>::read, &PackedMapCodec<Entry>::read_general}) {
    CborReader r(doc);
    const CborResult<Entries> back = read(r);
    ASSERT_TRUE(back.ok()) << back.error().debug();
    EXPECT_EQ(*back, m);
    EXPECT_EQ(r.remaining(), 0u);
  }
  // An entry not in its written form is read the general way, between
  // entries taken in place; a key given twice keeps the later entry.
  const std::string weight_key = test::bytes_to_hex(std::string("\x66weight"));
  std::string hex = test::bytes_to_hex(doc);
  hex.replace(hex.find(weight_key), weight_key.size(), "46 77 65 69 67 68 74");  // a byte-string key
  hex.replace(0, 2, "A4");
  hex += " " + test::text_hex("k") + " " + written(full_entry("k", 3));
  const std::string changed = test::hex_to_bytes(hex);
  CborReader cr(changed);
  const CborResult<Entries> mixed = PackedMapCodec<Entry>::read(cr);
  ASSERT_TRUE(mixed.ok()) << mixed.error().debug();
  EXPECT_EQ(*mixed, (Entries{{"Root.b::y1", full_entry("Root.b::y1", 1)},
                             {"k", full_entry("k", 3)},
                             {"Root.c::y2", full_entry("x", 2)}}));
}

TEST(PackedMap, BareValuesByKey) {
  const Ids ids{{"b", BlockId{2, 1}}, {"a", BlockId{1, 3}}, {"b", BlockId{4, 5}}};
  std::vector<std::pair<std::string, BlockId>> pairs;
  for (const auto& [key, id] : ids) pairs.emplace_back(key, id);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, BlockId>>{{"a", BlockId{1, 3}}, {"b", BlockId{4, 5}}}));
  EXPECT_EQ(ids.at("b"), (BlockId{4, 5}));
  EXPECT_EQ(ids.find("a")->second, (BlockId{1, 3}));
  std::string doc;
  CborWriter w(doc);
  PackedMapCodec<BareValue<BlockIdCodec>>::write(w, ids);
  std::string values;
  CborWriter vw(values);
  MapCodec<SortedMap<std::string, BlockId>, TextCodec, BlockIdCodec>::write(
      vw, SortedMap<std::string, BlockId>{{"a", BlockId{1, 3}}, {"b", BlockId{4, 5}}});
  EXPECT_EQ(test::bytes_to_hex(doc), test::bytes_to_hex(values));
  CborReader r(doc);
  const CborResult<Ids> back = PackedMapCodec<BareValue<BlockIdCodec>>::read(r);
  ASSERT_TRUE(back.ok()) << back.error().debug();
  EXPECT_EQ(*back, ids);
}

}  // namespace
}  // namespace kestavo

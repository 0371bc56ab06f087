// The compact store derived from a field list: rows built in place or from
// values, seen through views by field name, equal to the values they hold,
// written as the values are, and taken back whole.

#include "codec/packed_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model_codec/ids_cbor.hpp"
#include "model_codec/types_cbor.hpp"
#include "testing/cbor_test_util.hpp"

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

namespace {

using Samples = PackedRecords<Sample>;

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
  // Lists of one array in field order, other lists at any time; a map's
  // entries in any order, the last of equal keys kept.
  row.add<"first">("a", 1u, Dimension::vector(3));
  row.add<"notes">("x", "old");
  row.add<"ids">(BlockId{9, 1});
  row.add<"first">(std::string("b"), 2u, Dimension::matrix(2, 5));
  row.add<"notes">("x", "y6");
  row.add<"second">("c", 3u, Dimension::scalar());
  row.add<"ids">(BlockId{16, 5});
  row.add<"notes">("k", "v");
  row.finish();
  EXPECT_EQ(store[0], want);

  // A row taken back leaves the store as it was.
  auto dropped = store.begin_row();
  dropped.set<"name">("gone");
  dropped.add<"first">("z", 9u, Dimension::scalar());
  dropped.add<"notes">("n", "m");
  dropped.drop();
  EXPECT_EQ(store, Samples{want});
  store.push_back(full_sample(7));
  EXPECT_EQ(store, (Samples{want, full_sample(7)}));
  EXPECT_EQ(written(store[1]), written(full_sample(7)));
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

}  // namespace
}  // namespace kestavo

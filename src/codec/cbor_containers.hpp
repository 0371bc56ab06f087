#pragma once
// Building blocks of CBOR forms: lists, fixed-size tuples and maps of data
// over element codecs, usable as field codecs of record field lists
// (codec/record.hpp). Texts and unsigned integers are the record codecs' own.
//
// An element codec is a field codec with a `value_type` that also says what
// one byte reads as when a byte string stands in for a list (its bytes are
// the elements, as small unsigned integers):
//   using value_type = V;
//   static void write(CborWriter&, const V&);
//   static CborResult<V> read(CborReader&);
//   static CborResult<V> read_byte(std::uint8_t);
//
// Tuples are read to their end: an array with fewer items than the tuple
// has, or with more (an indefinite one's break included), is refused with
// "invalid length {items}, expected a tuple of size {n}", so nothing after a
// tuple is ever read out of step.
// Each has a take (codec/written_cursor.hpp) where its elements have one; the
// writers also take views (rows of codec/packed_records.hpp).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/record.hpp"
#include "codec/value_description.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

// "a tuple of size {n}"
std::string tuple_expecting(std::size_t size);

// ---- Reservations ----------------------------------------------------------------

// How many more elements to reserve for a container that still declares
// `declared` elements (the next one included) when `size` elements fill its
// capacity: the rest of the declared count, asked of the reader's budget
// (CborReader::reserve_hint, each ask one reservation within it), never more
// than `size` at a time so that growth stays geometric. A container as long
// as it declared thus ends with its capacity exact; 0 once the budget is
// spent (the vector then grows on its own).
std::size_t reserve_more(CborReader& r, std::uint64_t declared, std::size_t size, std::size_t element_size);

// Before the element next_element just found is added to `v`.
template <class T>
void reserve_next(CborReader& r, std::vector<T>& v, const CborList& list) {
  if (list.from_bytes || list.indefinite || v.size() < v.capacity()) return;
  if (const std::size_t n = reserve_more(r, list.remaining + 1, v.size(), sizeof(T))) v.reserve(v.size() + n);
}
// The same after next_entry.
template <class T>
void reserve_next(CborReader& r, std::vector<T>& v, const CborMapCursor& map) {
  if (map.indefinite || v.size() < v.capacity()) return;
  if (const std::size_t n = reserve_more(r, map.remaining + 1, v.size(), sizeof(T))) v.reserve(v.size() + n);
}
// The same for a sorted map read in key order, in its flat form.
template <class K, class V>
void reserve_next(CborReader& r, SortedMap<K, V>& m, const CborMapCursor& map) {
  if (map.indefinite || m.keeps_nodes() || m.size() < m.capacity()) return;
  if (const std::size_t n = reserve_more(r, map.remaining + 1, m.size(), sizeof(typename SortedMap<K, V>::value_type))) {
    m.reserve(m.size() + n);
  }
}

// ---- Lists -----------------------------------------------------------------------

// One element of a list being read (next_element said one follows).
template <class Elem>
CborResult<typename Elem::value_type> read_list_element(CborReader& r, CborList& list) {
  if (list.from_bytes) return Elem::read_byte(r.take_byte(list));
  return Elem::read(r);
}

// An array of elements in list order. Read: an array of either length form
// (tags passed over) or a byte string standing for its bytes; anything else
// is an invalid type expecting "array".
template <class Elem>
struct ListCodec {
  static constexpr std::string_view written_kind = "list";
  using T = typename Elem::value_type;
  using value_type = std::vector<T>;

  static void write(CborWriter& w, const std::vector<T>& list) { write<std::vector<T>>(w, list); }
  template <class Range>
  static void write(CborWriter& w, const Range& list) {
    w.array(std::size(list));
    for (const auto& v : list) Elem::write(w, v);
  }
  static CborResult<std::vector<T>> read(CborReader& r) {
    CborList list = KS_TRY(r.begin_list());
    std::vector<T> out;
    if (!list.from_bytes) out.reserve(r.reserve_hint(list.remaining, sizeof(T)));
    for (;;) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      reserve_next(r, out, list);
      out.push_back(KS_TRY(read_list_element<Elem>(r, list)));
    }
    return out;
  }
  static CborResult<std::vector<T>> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "array")); }
  static bool take(WrittenCursor& c, std::vector<T>& out)
    requires Takes<Elem, T>
  {
    std::uint64_t n = 0;
    if (!c.head(4, n) || !c.enter()) return false;
    out.clear();
    out.reserve(c.reserve_hint(n, sizeof(T)));
    for (; n > 0; --n) {
      if (!Elem::take(c, out.emplace_back())) return false;
    }
    c.leave();
    return true;
  }
};

// A set: an array of its members in ascending order, each once, held as a
// sorted vector. Read as a list (ListCodec's rule) in any order and with
// repeats, then ordered and merged.
template <class Elem>
struct SetCodec : ListCodec<Elem> {
  static constexpr std::string_view written_kind = "set";
  using T = typename Elem::value_type;
  using value_type = std::vector<T>;

  static CborResult<value_type> read(CborReader& r) {
    value_type out = KS_TRY(ListCodec<Elem>::read(r));
    make_set(out);
    return out;
  }
  static bool take(WrittenCursor& c, value_type& out)
    requires Takes<Elem, T>
  {
    if (!ListCodec<Elem>::take(c, out)) return false;
    make_set(out);
    return true;
  }

 private:
  static void make_set(value_type& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }
};

// ---- Tuples ----------------------------------------------------------------------

// Item `index` of a tuple of `size` items, read by Elem; refused with the
// invalid length when the array has ended.
template <class Elem>
CborResult<typename Elem::value_type> read_tuple_item(CborReader& r, CborList& list, std::size_t index,
                                                      std::size_t size) {
  const bool more = KS_TRY(r.next_element(list));
  if (!more) return semantic_error(invalid_length_message(index, tuple_expecting(size)));
  return read_list_element<Elem>(r, list);
}

// After the `size` items of a tuple: the array must end here. Surplus items
// are read (so that they are well-formed and within the nesting budget),
// counted and refused with the array's whole length.
CborResult<void> end_tuple(CborReader& r, CborList& list, std::size_t size);

// A pair or triple held as a record of public members (std::pair or a plain
// struct), as an array of its members in order, each by its element codec.
// A struct of another number of members stops the build naming it and the
// member or element at fault (kTupleMembers); nothing here binds its
// members then (with_tuple_members), so that error is the only one.
template <class T, class... Elems>
struct TupleCodec {
  static constexpr std::string_view written_kind = "tuple";
  using value_type = T;
  static constexpr std::size_t kSize = sizeof...(Elems);
  static constexpr bool kTakes = (Takes<Elems, typename Elems::value_type> && ...);

  // T or a view of it with the same members.
  template <class V>
  static void write(CborWriter& w, const V& v) {
    w.array(kSize);
    with_tuple_members<T, kSize>([&](const auto& m, auto... i) { (Elems::write(w, std::get<i>(m)), ...); }, v);
  }
  static CborResult<T> read(CborReader& r) {
    if constexpr (kTakes) {
      return read_written_first<TupleCodec>(r);
    } else {
      return read_general(r);
    }
  }
  static CborResult<T> read_general(CborReader& r) {
    if constexpr (kTupleMembers<T, kSize>) {
      CborList list = KS_TRY(r.begin_list());
      return read_items(r, list);
    } else {
      return T{};
    }
  }
  static bool take(WrittenCursor& c, T& out)
    requires kTakes
  {
    std::uint64_t n = 0;
    const auto members = [&](const auto& m, auto... i) { return (Elems::take(c, std::get<i>(m)) && ...); };
    if (!c.head(4, n) || n != kSize || !c.enter() || !with_tuple_members<T, kSize, bool>(members, out)) return false;
    c.leave();
    return true;
  }
  static CborResult<T> read_byte(std::uint8_t b) { return fail(byte_refusal(b, tuple_expecting(kSize))); }

 private:
  // Items from I on, those before it read into `done`.
  template <std::size_t I = 0, class... Done>
  static CborResult<T> read_items(CborReader& r, CborList& list, Done&... done) {
    if constexpr (I == kSize) {
      KS_TRY_VOID(end_tuple(r, list, kSize));
      return T{std::move(done)...};
    } else {
      using Elem = std::tuple_element_t<I, std::tuple<Elems...>>;
      auto item = KS_TRY(read_tuple_item<Elem>(r, list, I, kSize));
      return read_items<I + 1>(r, list, done..., item);
    }
  }
};

template <class T, class E1, class E2>
using PairCodec = TupleCodec<T, E1, E2>;
template <class T, class E1, class E2, class E3>
using TripleCodec = TupleCodec<T, E1, E2, E3>;

// ---- Maps of data ------------------------------------------------------------------

// The key and value types of a map's entries.
template <class Map>
using EntryKey = std::remove_const_t<typename Map::value_type::first_type>;
template <class Map>
using EntryValue = typename Map::value_type::second_type;

// A map of data (support/sorted_map.hpp): entries in the map's order; read
// from a map of either length form (tags passed over, else an invalid type
// expecting "map"), keys by KeyC and values by ValC, a later entry replacing
// an earlier one with an equal key. Written maps come in key order, so each
// entry read lands at the end, in room reserved from the declared length
// (as a list's is): the map ends with no spare room.
template <class Map, class KeyC, class ValC>
struct MapCodec {
  static constexpr std::string_view written_kind = "map";
  using value_type = Map;

  static void write(CborWriter& w, const Map& map) { write<Map>(w, map); }
  // The map or a sorted range of views of its entries.
  template <class Entries>
  static void write(CborWriter& w, const Entries& map) {
    w.map(std::size(map));
    for (const auto& [key, value] : map) {
      KeyC::write(w, key);
      ValC::write(w, value);
    }
  }
  static CborResult<Map> read(CborReader& r) {
    CborMapCursor cursor = KS_TRY(r.begin_map());
    Map out;
    if (!cursor.indefinite) out.reserve(r.reserve_hint(cursor.remaining, sizeof(typename Map::value_type)));
    for (;;) {
      const bool more = KS_TRY(r.next_entry(cursor));
      if (!more) break;
      reserve_next(r, out, cursor);
      auto key = KS_TRY(KeyC::read(r));
      auto value = KS_TRY(ValC::read(r));
      out.insert_or_assign(std::move(key), std::move(value));
    }
    return out;
  }
  static CborResult<Map> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "map")); }
  // Keys and values by their takes or, without one, by their readers.
  static bool take(WrittenCursor& c, Map& out) {
    std::uint64_t n = 0;
    if (!c.head(5, n) || !c.enter()) return false;
    out.clear();
    out.reserve(c.reserve_hint(n, sizeof(typename Map::value_type)));
    for (; n > 0; --n) {
      EntryKey<Map> key{};
      EntryValue<Map> value{};
      if (!take_value<KeyC>(c, key) || !take_value<ValC>(c, value)) return false;
      out.insert_or_assign(std::move(key), std::move(value));
    }
    c.leave();
    return true;
  }
};

// A map from text to text (a block program's effect output paths, a block
// context's output sources): any text is carried.
using TextMapCodec = MapCodec<SortedMap<std::string, std::string>, TextCodec, TextCodec>;

}  // namespace kestavo

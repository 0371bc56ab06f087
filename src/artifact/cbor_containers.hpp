#pragma once
// Building blocks of the plan's CBOR forms: lists, fixed-size tuples and
// maps of data over element codecs, usable as field codecs of record field
// lists (codec/record.hpp).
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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/value_description.hpp"
#include "model/types.hpp"

namespace kestavo {

// "a tuple of size {n}"
std::string tuple_expecting(std::size_t size);

// A byte of a byte-string list refused where `expected` was due.
CborError byte_refusal(std::uint8_t byte, std::string_view expected);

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

// ---- Element codecs ------------------------------------------------------------

struct U64Elem {
  using value_type = std::uint64_t;
  static void write(CborWriter& w, std::uint64_t v) { w.uint(v); }
  static CborResult<std::uint64_t> read(CborReader& r) { return r.read_u64(); }
  static CborResult<std::uint64_t> read_byte(std::uint8_t b) { return std::uint64_t{b}; }
};

struct U32Elem {
  using value_type = std::uint32_t;
  static void write(CborWriter& w, std::uint32_t v) { w.uint(v); }
  static CborResult<std::uint32_t> read(CborReader& r) { return r.read_u32(); }
  static CborResult<std::uint32_t> read_byte(std::uint8_t b) { return std::uint32_t{b}; }
};

struct TextElem {
  using value_type = std::string;
  static void write(CborWriter& w, const std::string& s) { w.text(s); }
  static CborResult<std::string> read(CborReader& r) { return r.read_text(); }
  static CborResult<std::string> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "a string")); }
};

// A shape in its tagged form ({"Scalar": []}, {"Vector": n}, {"Matrix": [r, c]}).
struct TaggedDimElem {
  using value_type = Dimension;
  static void write(CborWriter& w, const Dimension& d);
  static CborResult<Dimension> read(CborReader& r);
  static CborResult<Dimension> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "enum Dimension")); }
};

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
  using T = typename Elem::value_type;
  using value_type = std::vector<T>;

  static void write(CborWriter& w, const std::vector<T>& list) {
    w.array(list.size());
    for (const T& v : list) Elem::write(w, v);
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

// A pair held as a record of two public members (std::pair or a plain
// struct), as an array [first, second].
template <class T, class E1, class E2>
struct PairCodec {
  using value_type = T;

  static void write(CborWriter& w, const T& v) {
    const auto& [a, b] = v;
    w.array(2);
    E1::write(w, a);
    E2::write(w, b);
  }
  static CborResult<T> read(CborReader& r) {
    CborList list = KS_TRY(r.begin_list());
    auto a = KS_TRY(read_tuple_item<E1>(r, list, 0, 2));
    auto b = KS_TRY(read_tuple_item<E2>(r, list, 1, 2));
    KS_TRY_VOID(end_tuple(r, list, 2));
    return T{std::move(a), std::move(b)};
  }
  static CborResult<T> read_byte(std::uint8_t b) { return fail(byte_refusal(b, tuple_expecting(2))); }
};

// A triple held as a plain struct of three public members, as an array.
template <class T, class E1, class E2, class E3>
struct TripleCodec {
  using value_type = T;

  static void write(CborWriter& w, const T& v) {
    const auto& [a, b, c] = v;
    w.array(3);
    E1::write(w, a);
    E2::write(w, b);
    E3::write(w, c);
  }
  static CborResult<T> read(CborReader& r) {
    CborList list = KS_TRY(r.begin_list());
    auto a = KS_TRY(read_tuple_item<E1>(r, list, 0, 3));
    auto b = KS_TRY(read_tuple_item<E2>(r, list, 1, 3));
    auto c = KS_TRY(read_tuple_item<E3>(r, list, 2, 3));
    KS_TRY_VOID(end_tuple(r, list, 3));
    return T{std::move(a), std::move(b), std::move(c)};
  }
  static CborResult<T> read_byte(std::uint8_t b) { return fail(byte_refusal(b, tuple_expecting(3))); }
};

// ---- Maps of data ------------------------------------------------------------------

// A map of data: entries in the map's iteration order; read from a map of
// either length form (tags passed over, else an invalid type expecting
// "map"), keys by KeyC and values by ValC, a later entry replacing an
// earlier one with an equal key.
template <class Map, class KeyC, class ValC>
struct MapCodec {
  using value_type = Map;

  static void write(CborWriter& w, const Map& map) {
    w.map(map.size());
    for (const auto& [key, value] : map) {
      KeyC::write(w, key);
      ValC::write(w, value);
    }
  }
  static CborResult<Map> read(CborReader& r) {
    CborMapCursor cursor = KS_TRY(r.begin_map());
    Map out;
    for (;;) {
      const bool more = KS_TRY(r.next_entry(cursor));
      if (!more) break;
      auto key = KS_TRY(KeyC::read(r));
      auto value = KS_TRY(ValC::read(r));
      // Written maps come in key order, so the end is nearly always the place.
      out.insert_or_assign(out.end(), std::move(key), std::move(value));
    }
    return out;
  }
  static CborResult<Map> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "map")); }
};

// The same form for a map held as a sorted vector (support/sorted_map.hpp):
// the entries are gathered as read and ordered once at the end, a later
// entry with an equal key still replacing an earlier one.
template <class Map, class KeyC, class ValC>
struct SortedMapCodec {
  using value_type = Map;
  using Entry = typename Map::value_type;

  static void write(CborWriter& w, const Map& map) { MapCodec<Map, KeyC, ValC>::write(w, map); }
  static CborResult<Map> read(CborReader& r) {
    CborMapCursor cursor = KS_TRY(r.begin_map());
    std::vector<Entry> entries;
    if (!cursor.indefinite) entries.reserve(r.reserve_hint(cursor.remaining, sizeof(Entry)));
    for (;;) {
      const bool more = KS_TRY(r.next_entry(cursor));
      if (!more) break;
      reserve_next(r, entries, cursor);
      auto key = KS_TRY(KeyC::read(r));
      auto value = KS_TRY(ValC::read(r));
      entries.emplace_back(std::move(key), std::move(value));
    }
    return Map(std::move(entries));
  }
  static CborResult<Map> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "map")); }
};

}  // namespace kestavo

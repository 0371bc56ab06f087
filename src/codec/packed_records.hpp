#pragma once
// Compact stores derived from a record's field list (codec/record.hpp).
//
// PackedRecords<T> keeps many records of one type: every text in one arena,
// the elements of every list field in one array shared by the lists whose
// codecs have the same element, and each record as one fixed row: per field
// kept in the row its stored form (an id, a number, a shape; a text as
// {offset, size} in the arena), per list field its count, and per shared
// array where the row's elements begin. What a field is stored and seen as
// follows from its codec (Packing<Codec>, below), so the store, its views,
// its equality, owned(), its CBOR writer and its written-form reader all come
// from the field list.
//
//   using BlockContexts = PackedRecords<BlockContext>;
//   BlockContexts contexts = {a, b};            // push_back(const T&)
//   PackedRef<BlockContext> c = contexts[0];    // a row's view
//   c.get<"block_path">()                       // std::string_view
//   c.get<"input_routes">()                     // a range of pair<string_view, PortId>
//   c.get<"output_sources">().find("y")         // a map's range: by key
//   c.owned() == a;  c == a;  c == contexts[1]
//
// A field name that the field list lacks does not compile. Building a row in
// place, without a T (fields by name; a list's elements in list order, and
// the lists that share an array in the order of their fields; a map's
// entries in any order, a later key replacing an earlier equal one):
//
//   auto row = contexts.begin_row();
//   row.set<"block_id">(id);
//   row.set<"block_name">(name);                // any text view
//   row.add<"input_routes">(name, port);        // an element by its members
//   row.finish();                               // or row.drop(): taken back whole
//
// In CBOR a store is a list of its records: PackedListCodec<T> writes each
// row's view with write_record_cbor (the general writer's bytes by
// construction) and reads each record in its written form straight into the
// store (take_written, derived per field from the packings' takes), else
// the general way into a T, then push_back.
//
// How a codec's field is kept, Packing<Codec>:
//   - by default as its value (trivially copyable: ids, integers, shapes);
//   - TextCodec: a text of the arena, seen as std::string_view;
//   - TupleCodec<T, Parts...> (an element): T with its texts rebound,
//     Tmpl<std::string, X> kept as Tmpl<TextRef, X> and seen as
//     Tmpl<std::string_view, X> (a pair, or a struct template over its text
//     type such as NamedSliceOf<Text>);
//   - ListCodec<E>: a list of E's elements in a shared array, seen as a
//     PackedRange; MapCodec<Map, K, V>: the same of its entries, ordered by
//     key, each key once, with find().
// Another field kind names its own specialisation with the same members.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/cbor_containers.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/record.hpp"
#include "codec/written_cursor.hpp"
#include "support/indexed_iterator.hpp"
#include "support/text_store.hpp"

namespace kestavo {

// Offsets and counts of a store are 32-bit: a store past them is refused
// as memory is.
inline std::uint32_t checked_u32(std::size_t n) {
  if (n > 0xFFFFFFFFu) throw std::bad_alloc();
  return static_cast<std::uint32_t>(n);
}

// Bytes [offset, offset + size) of a store's texts.
struct TextRef {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// A store's texts, end to end in one buffer.
class TextArena {
 public:
  TextRef add(std::string_view text) {
    return TextRef{append_text32(bytes_, text), static_cast<std::uint32_t>(text.size())};
  }
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  void truncate(std::size_t size) { bytes_.resize(size); }
  void shrink_to_fit() { bytes_.shrink_to_fit(); }

 private:
  std::string bytes_;
};

// Tmpl<A...> with each std::string among A replaced by Text.
template <class A, class Text>
using TextAs = std::conditional_t<std::is_same_v<std::remove_const_t<A>, std::string>, Text, std::remove_const_t<A>>;
template <class T, class Text>
struct RebindTextOf;
template <template <class...> class Tmpl, class... A, class Text>
struct RebindTextOf<Tmpl<A...>, Text> {
  using type = Tmpl<TextAs<A, Text>...>;
};
template <class T, class Text>
using RebindText = typename RebindTextOf<T, Text>::type;

// ---- How a field is kept ------------------------------------------------------

// A value kept as it is.
template <class C>
struct Packing {
  using Value = typename C::value_type;
  static_assert(std::is_trivially_copyable_v<Value>, "a field of another kind names its Packing");
  using Stored = Value;
  using View = Value;
  static Stored pack(TextArena&, const Value& v) { return v; }
  static View view(const char*, const Stored& s) { return s; }
  static Value owned(const View& v) { return v; }
  static bool same(const View& v, const Value& x) { return v == x; }
  static bool take(WrittenCursor& c, TextArena&, Stored& s) { return take_value<C>(c, s); }
};

template <>
struct Packing<TextCodec> {
  using Value = std::string;
  using Stored = TextRef;
  using View = std::string_view;
  static Stored pack(TextArena& texts, std::string_view v) { return texts.add(v); }
  static View view(const char* texts, const TextRef& t) { return std::string_view(texts + t.offset, t.size); }
  static Value owned(View v) { return Value(v); }
  static bool same(View v, const Value& x) { return v == x; }
  static bool take(WrittenCursor& c, TextArena& texts, TextRef& t) {
    std::string_view v;
    if (!c.text(v)) return false;
    t = texts.add(v);
    return true;
  }
};

// A pair or triple: its parts in order, each by its own packing.
template <class T, class... Parts>
struct Packing<TupleCodec<T, Parts...>> {
  static constexpr std::size_t kSize = sizeof...(Parts);
  using Value = std::remove_const_t<T>;
  using Stored = RebindText<T, TextRef>;
  using View = RebindText<T, std::string_view>;
  template <std::size_t I>
  using Part = Packing<std::tuple_element_t<I, std::tuple<Parts...>>>;
  using Indexes = std::make_index_sequence<kSize>;

  static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
    return (std::is_same_v<std::remove_cvref_t<std::tuple_element_t<I, decltype(tie_members<kSize>(std::declval<Stored&>()))>>,
                           typename Part<I>::Stored> &&
            ...);
  }(Indexes{}), "each member of a rebound element is what its part's codec keeps");

  // From a value or a view.
  template <class V>
  static Stored pack(TextArena& texts, const V& v) {
    const auto m = tie_members<kSize>(v);
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return Stored{Part<I>::pack(texts, std::get<I>(m))...};
    }(Indexes{});
  }
  static View view(const char* texts, const Stored& s) {
    const auto m = tie_members<kSize>(s);
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return View{Part<I>::view(texts, std::get<I>(m))...};
    }(Indexes{});
  }
  static Value owned(const View& v) {
    const auto m = tie_members<kSize>(v);
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return Value{Part<I>::owned(std::get<I>(m))...};
    }(Indexes{});
  }
  static bool same(const View& v, const T& x) {
    const auto a = tie_members<kSize>(v);
    const auto b = tie_members<kSize>(x);
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (Part<I>::same(std::get<I>(a), std::get<I>(b)) && ...);
    }(Indexes{});
  }
  // The parts with no array around them (a map's entry).
  static bool take_parts(WrittenCursor& c, TextArena& texts, Stored& s) {
    const auto m = tie_members<kSize>(s);
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (Part<I>::take(c, texts, std::get<I>(m)) && ...);
    }(Indexes{});
  }
  static bool take(WrittenCursor& c, TextArena& texts, Stored& s) {
    std::uint64_t n = 0;
    if (!c.head(4, n) || n != kSize || !c.enter() || !take_parts(c, texts, s)) return false;
    c.leave();
    return true;
  }
};

// A list: its elements in a shared array.
template <class E>
struct Packing<ListCodec<E>> {
  using Element = Packing<E>;
  using Value = std::vector<typename E::value_type>;
  static constexpr unsigned kMajor = 4;  // an array
  static constexpr bool kByKey = false;
  static bool take_element(WrittenCursor& c, TextArena& texts, typename Element::Stored& s) {
    return Element::take(c, texts, s);
  }
  template <class Range>
  static Value owned(const Range& range) {
    Value out;
    out.reserve(range.size());
    for (const auto& v : range) out.push_back(Element::owned(v));
    return out;
  }
};

// A map: its entries in a shared array, ordered by key, each key once.
template <class Map, class K, class V>
struct Packing<MapCodec<Map, K, V>> {
  using Element = Packing<TupleCodec<typename Map::value_type, K, V>>;
  using Value = Map;
  static constexpr unsigned kMajor = 5;  // a map
  static constexpr bool kByKey = true;
  static bool take_element(WrittenCursor& c, TextArena& texts, typename Element::Stored& s) {
    return Element::take_parts(c, texts, s);
  }
  template <class Range>
  static Value owned(const Range& range) {
    Value out;
    for (const auto& [key, value] : range) {
      out.emplace_hint(out.end(), Packing<K>::owned(key), Packing<V>::owned(value));
    }
    return out;
  }
};

// ---- A list field's view ---------------------------------------------------------

// The elements of one list of a row, each seen as its packing's view; valid
// while the store is neither changed nor moved.
template <class List>
class PackedRange {
 public:
  using Element = typename List::Element;
  using Stored = typename Element::Stored;
  using value_type = typename Element::View;

  class iterator {
   public:
    using value_type = PackedRange::value_type;
    using difference_type = std::ptrdiff_t;
    // For `it->second`: the view lives in the proxy.
    struct Arrow {
      value_type v;
      const value_type* operator->() const { return &v; }
    };
    iterator() = default;
    iterator(const Stored* at, const char* texts) : at_(at), texts_(texts) {}
    value_type operator*() const { return Element::view(texts_, *at_); }
    Arrow operator->() const { return {**this}; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++at_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

   private:
    const Stored* at_ = nullptr;
    const char* texts_ = nullptr;
  };
  using const_iterator = iterator;

  PackedRange() = default;
  PackedRange(const Stored* first, std::size_t count, const char* texts)
      : first_(first), count_(count), texts_(texts) {}
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  value_type operator[](std::size_t i) const { return Element::view(texts_, first_[i]); }
  iterator begin() const { return {first_, texts_}; }
  iterator end() const { return {first_ + count_, texts_}; }

  // The entry of a map whose key is `key`, or end().
  template <class Key>
  iterator find(const Key& key) const
    requires List::kByKey
  {
    std::size_t lo = 0;
    std::size_t hi = count_;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if ((*this)[mid].first < key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo < count_ && (*this)[lo].first == key ? iterator(first_ + lo, texts_) : end();
  }

  friend bool operator==(const PackedRange& a, const PackedRange& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }
  // Against a container of values (a list field's vector, a map).
  template <class Container>
    requires(!std::is_same_v<Container, PackedRange>)
  friend bool operator==(const PackedRange& a, const Container& b) {
    if (a.size() != std::size(b)) return false;
    std::size_t i = 0;
    for (const auto& x : b) {
      if (!Element::same(a[i++], x)) return false;
    }
    return true;
  }

 private:
  const Stored* first_ = nullptr;
  std::size_t count_ = 0;
  const char* texts_ = nullptr;
};

// ---- The layout of a row -------------------------------------------------------------

template <class T>
struct PackedLayout {
  static constexpr std::size_t kFields = RecordLayout<T>::size;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  template <std::size_t I>
  using P = Packing<FieldCodec<T, I>>;
  using Indexes = std::make_index_sequence<kFields>;

  template <std::size_t I>
  static constexpr bool kList = requires { typename P<I>::Element; };
  template <std::size_t I, std::size_t J>
  static constexpr bool same_array() {
    if constexpr (kList<I> && kList<J>) {
      return std::is_same_v<typename P<I>::Element, typename P<J>::Element>;
    } else {
      return false;
    }
  }
  template <std::size_t I>
  static constexpr std::array<bool, kFields> shares_with = []<std::size_t... J>(std::index_sequence<J...>) {
    return std::array<bool, kFields>{same_array<I, J>()...};
  }(Indexes{});

  // Per field, its shared array, or kNone for a field kept in the row.
  static constexpr std::array<std::size_t, kFields> array_of = []<std::size_t... I>(std::index_sequence<I...>) {
    constexpr std::array<bool, kFields> lists{kList<I>...};
    constexpr std::array<std::array<bool, kFields>, kFields> shares{shares_with<I>...};
    std::array<std::size_t, kFields> out{};
    std::size_t arrays = 0;
    for (std::size_t i = 0; i < kFields; ++i) {
      out[i] = kNone;
      if (!lists[i]) continue;
      for (std::size_t j = 0; j < i && out[i] == kNone; ++j) {
        if (shares[i][j]) out[i] = out[j];
      }
      if (out[i] == kNone) out[i] = arrays++;
    }
    return out;
  }(Indexes{});
  static constexpr std::size_t kArrays = [] {
    std::size_t n = 0;
    for (std::size_t a : array_of) {
      if (a != kNone) n = std::max(n, a + 1);
    }
    return n;
  }();
  // A field of each array, which names its element.
  static constexpr std::array<std::size_t, kArrays> field_of_array = [] {
    std::array<std::size_t, kArrays> out{};
    for (std::size_t i = kFields; i-- > 0;) {
      if (array_of[i] != kNone) out[array_of[i]] = i;
    }
    return out;
  }();

  template <std::size_t I>
  struct RowFieldOf {
    using type = typename P<I>::Stored;
  };
  template <std::size_t I>
    requires kList<I>
  struct RowFieldOf<I> {
    using type = std::uint32_t;  // the count
  };
  template <std::size_t A>
  using ArrayElement = typename P<field_of_array[A]>::Element::Stored;

  using Fields = decltype([]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<typename RowFieldOf<I>::type...>{};
  }(Indexes{}));
  using Arrays = decltype([]<std::size_t... A>(std::index_sequence<A...>) {
    return std::tuple<std::vector<ArrayElement<A>>...>{};
  }(std::make_index_sequence<kArrays>{}));

  struct Row {
    // Where the row's elements begin in each array.
    std::array<std::uint32_t, kArrays> first{};
    Fields fields{};
  };

  // Where list field I begins in its array: after the row's lists before it
  // in the same array.
  template <std::size_t I>
  static std::uint32_t first_of(const Row& row) {
    constexpr std::size_t a = array_of[I];
    std::uint32_t at = row.first[a];
    [&]<std::size_t... J>(std::index_sequence<J...>) {
      (
          [&] {
            if constexpr (array_of[J] == a) at += std::get<J>(row.fields);
          }(),
          ...);
    }(std::make_index_sequence<I>{});
    return at;
  }
};

template <class T>
class PackedRecords;

// ---- A row's view ---------------------------------------------------------------------

// A stored record as the store shows it, each field by name (get<"name">)
// or position (field<I>); valid while the store is neither changed nor moved.
template <class T>
class PackedRef {
 public:
  using record_type = T;

  PackedRef() = default;
  PackedRef(const PackedRecords<T>* store, std::size_t row) : store_(store), row_(row) {}

  template <std::size_t I>
  auto field() const;
  template <FieldName Name>
  auto get() const {
    return field<field_of<T, Name>>();
  }

  // The record as a value of its own.
  T owned() const;

  friend bool operator==(const PackedRef& a, const PackedRef& b) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return ((a.field<I>() == b.field<I>()) && ...);
    }(std::make_index_sequence<Layout::kFields>{});
  }
  friend bool operator==(const PackedRef& a, const T& b) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (a.same<I>(b) && ...);
    }(std::make_index_sequence<Layout::kFields>{});
  }

 private:
  using Layout = PackedLayout<T>;
  template <std::size_t I>
  bool same(const T& b) const {
    const auto& value = std::get<I>(RecordLayout<T>::fields).of(b);
    if constexpr (Layout::template kList<I>) {
      return field<I>() == value;
    } else {
      return Layout::template P<I>::same(field<I>(), value);
    }
  }

  const PackedRecords<T>* store_ = nullptr;
  std::size_t row_ = 0;
};

// ---- The store ------------------------------------------------------------------------

template <class T>
class PackedRecords {
  using Layout = PackedLayout<T>;
  using Row = typename Layout::Row;
  template <std::size_t I>
  using P = typename Layout::template P<I>;

 public:
  using value_type = PackedRef<T>;
  static PackedRef<T> ref_at(const PackedRecords& store, std::size_t i) { return store[i]; }
  using iterator = IndexedIterator<PackedRecords, PackedRef<T>, &PackedRecords::ref_at>;
  using const_iterator = iterator;

  PackedRecords() = default;
  PackedRecords(std::initializer_list<T> records) {
    reserve(records.size());
    for (const T& rec : records) push_back(rec);
  }

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  PackedRef<T> operator[](std::size_t i) const { return PackedRef<T>(this, i); }
  // Bounds-checked as std::vector::at.
  PackedRef<T> at(std::size_t i) const {
    if (i >= rows_.size()) throw std::out_of_range("PackedRecords::at");
    return (*this)[i];
  }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, rows_.size()}; }

  // Room for `rows` more rows, and for `elements` more elements in the
  // array that list field `Name` shares.
  void reserve(std::size_t rows) { rows_.reserve(rows_.size() + rows); }
  std::size_t capacity() const { return rows_.capacity(); }
  template <FieldName Name>
  void reserve_elements(std::size_t elements) {
    auto& array = std::get<Layout::array_of[field_of<T, Name>]>(arrays_);
    array.reserve(array.size() + elements);
  }
  // Drops the slack of growth.
  void shrink_to_fit() {
    rows_.shrink_to_fit();
    std::apply([](auto&... array) { (array.shrink_to_fit(), ...); }, arrays_);
    texts_.shrink_to_fit();
  }

  // A row being built in place (see the top of this file).
  class RowBuilder {
   public:
    template <FieldName Name, class V>
    void set(const V& value) {
      constexpr std::size_t i = field_of<T, Name>;
      static_assert(!Layout::template kList<i>, "set names a field kept in the row; add adds to a list");
      std::get<i>(row().fields) = P<i>::pack(store_.texts_, value);
    }
    template <FieldName Name, class... Members>
    void add(const Members&... members) {
      constexpr std::size_t i = field_of<T, Name>;
      static_assert(Layout::template kList<i>, "add adds to a list field");
      using Element = typename P<i>::Element;
      store_.template push_element<i>(Element::pack(store_.texts_, typename Element::View{members...}));
    }
    // The row is complete: a map's entries are put in key order.
    void finish() { store_.finish_row(); }
    // The row is taken back whole.
    void drop() { store_.drop_row(texts_at_); }

   private:
    friend class PackedRecords;
    RowBuilder(PackedRecords& store, std::size_t texts_at) : store_(store), texts_at_(texts_at) {}
    Row& row() { return store_.rows_.back(); }
    PackedRecords& store_;
    std::size_t texts_at_;
  };
  RowBuilder begin_row() {
    Row row;
    [&]<std::size_t... A>(std::index_sequence<A...>) {
      ((row.first[A] = checked_u32(std::get<A>(arrays_).size())), ...);
    }(std::make_index_sequence<Layout::kArrays>{});
    rows_.push_back(row);
    return RowBuilder(*this, texts_.size());
  }

  void push_back(const T& rec) {
    RowBuilder row = begin_row();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (pack_field<I>(rec), ...);
    }(typename Layout::Indexes{});
    row.finish();
  }

  // The record at the reader's place in its written form, as a new last
  // row; false, with the reader where it was and the store as it was, for
  // any other form (then the general reader reads it).
  bool take_written(CborReader& r) {
    WrittenCursor c(r);
    RowBuilder row = begin_row();
    if (take_row(c)) {
      row.finish();
      c.finish();
      return true;
    }
    row.drop();
    c.abandon();
    return false;
  }

  friend bool operator==(const PackedRecords& a, const PackedRecords& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  friend class PackedRef<T>;

  template <std::size_t I>
  void push_element(const typename P<I>::Element::Stored& element) {
    auto& array = std::get<Layout::array_of[I]>(arrays_);
#ifndef NDEBUG
    // Lists that share an array are filled in field order.
    [&]<std::size_t... J>(std::index_sequence<J...>) {
      (
          [&] {
            if constexpr (J > I && Layout::array_of[J] == Layout::array_of[I]) {
              assert(std::get<J>(rows_.back().fields) == 0 && "lists sharing an array are added in field order");
            }
          }(),
          ...);
    }(typename Layout::Indexes{});
#endif
    array.push_back(element);
    checked_u32(array.size());
    ++std::get<I>(rows_.back().fields);
  }

  template <std::size_t I>
  void pack_field(const T& rec) {
    const auto& value = std::get<I>(RecordLayout<T>::fields).of(rec);
    if constexpr (Layout::template kList<I>) {
      for (const auto& element : value) push_element<I>(P<I>::Element::pack(texts_, element));
    } else {
      std::get<I>(rows_.back().fields) = P<I>::pack(texts_, value);
    }
  }

  // Written maps come ordered and each key once; others are ordered here,
  // the last of equal keys kept, as a map assigned in turn would keep it.
  template <std::size_t I>
  void order_by_key() {
    Row& row = rows_.back();
    auto& array = std::get<Layout::array_of[I]>(arrays_);
    const auto first = array.begin() + Layout::template first_of<I>(row);
    const auto last = first + std::get<I>(row.fields);
    const char* texts = texts_.data();
    const auto key = [texts](const auto& s) { return P<I>::Element::view(texts, s).first; };
    const auto before = [&](const auto& a, const auto& b) { return key(a) < key(b); };
    if (std::adjacent_find(first, last, [&](const auto& a, const auto& b) { return !before(a, b); }) == last) return;
    std::stable_sort(first, last, before);
    auto out = first;
    for (auto it = first; it != last; ++it) {
      if (it + 1 != last && key(it[1]) == key(*it)) continue;
      *out++ = *it;
    }
    std::get<I>(row.fields) = static_cast<std::uint32_t>(out - first);
    array.erase(out, last);
  }

  void finish_row() {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            if constexpr (Layout::template kList<I>) {
              if constexpr (P<I>::kByKey) order_by_key<I>();
            }
          }(),
          ...);
    }(typename Layout::Indexes{});
  }

  void drop_row(std::size_t texts_at) {
    const Row& row = rows_.back();
    [&]<std::size_t... A>(std::index_sequence<A...>) {
      (std::get<A>(arrays_).resize(row.first[A]), ...);
    }(std::make_index_sequence<Layout::kArrays>{});
    texts_.truncate(texts_at);
    rows_.pop_back();
  }

  // The last row's fields in their written form: a map of exactly the
  // record's fields in declaration order.
  bool take_row(WrittenCursor& c) {
    using L = RecordLayout<T>;
    std::uint64_t n = 0;
    if (!c.head(5, n) || n != L::size || !c.enter()) return false;
    const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return ((c.key(L::cbor_key(I)) && take_field<I>(c)) && ...);
    }(typename Layout::Indexes{});
    if (!ok) return false;
    c.leave();
    return true;
  }
  template <std::size_t I>
  bool take_field(WrittenCursor& c) {
    if constexpr (Layout::template kList<I>) {
      std::uint64_t n = 0;
      if (!c.head(P<I>::kMajor, n) || !c.enter()) return false;
      for (; n > 0; --n) {
        typename P<I>::Element::Stored element{};
        if (!P<I>::take_element(c, texts_, element)) return false;
        push_element<I>(element);
      }
      c.leave();
      return true;
    } else {
      return P<I>::take(c, texts_, std::get<I>(rows_.back().fields));
    }
  }

  std::vector<Row> rows_;
  typename Layout::Arrays arrays_;
  TextArena texts_;
};

template <class T>
template <std::size_t I>
auto PackedRef<T>::field() const {
  const auto& row = store_->rows_[row_];
  using P = typename Layout::template P<I>;
  if constexpr (Layout::template kList<I>) {
    const auto& array = std::get<Layout::array_of[I]>(store_->arrays_);
    return PackedRange<P>(array.data() + Layout::template first_of<I>(row), std::get<I>(row.fields),
                          store_->texts_.data());
  } else {
    return P::view(store_->texts_.data(), std::get<I>(row.fields));
  }
}

template <class T>
T PackedRef<T>::owned() const {
  T rec{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((std::get<I>(RecordLayout<T>::fields).of(rec) = Layout::template P<I>::owned(field<I>())), ...);
  }(std::make_index_sequence<Layout::kFields>{});
  return rec;
}

// The type of field `Name`'s view.
template <class T, FieldName Name>
using PackedView = decltype(std::declval<PackedRef<T>>().template get<Name>());

// A store as a field: the list of its records (see the top of this file).
template <class T>
struct PackedListCodec {
  using value_type = PackedRecords<T>;

  static void write(CborWriter& w, const PackedRecords<T>& rows) {
    w.array(rows.size());
    for (const PackedRef<T> row : rows) write_record_cbor(w, row);
  }
  static CborResult<PackedRecords<T>> read(CborReader& r) {
    CborList list = KS_TRY(r.begin_list());
    PackedRecords<T> out;
    if (!list.from_bytes) out.reserve(r.reserve_hint(list.remaining, sizeof(T)));
    for (;;) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      if (list.from_bytes) return fail(RecordCborCodec<T>::read_byte(r.take_byte(list)).error());
      if (!list.indefinite && out.size() == out.capacity()) {
        out.reserve(reserve_more(r, list.remaining + 1, out.size(), sizeof(T)));
      }
      if (out.take_written(r)) continue;
      out.push_back(KS_TRY(read_record_cbor<T>(r)));
    }
    // The arrays grew by doubling; their sizes are not declared.
    out.shrink_to_fit();
    return out;
  }
  static CborResult<PackedRecords<T>> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "array")); }
};

}  // namespace kestavo

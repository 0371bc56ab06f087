#pragma once
// Compact stores derived from a record's field list (codec/record.hpp).
//
// PackedRecords<T> keeps many records of one type as fixed rows: every text
// in one arena ({offset, size} in the row), the elements of list fields in
// one array per element kind (the row holds each list's count and where its
// elements begin in each array). How a field is kept and seen follows from
// its codec (Packing<Codec>), so the rows, views, equality, owned(), the
// CBOR writer and the written-form reader all come from the field list.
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
// PackedListCodec<T> (a store as a field: the list of its records) writes
// each row's view with write_record_cbor, the general writer's bytes by
// construction, and reads each record in its written form straight into the
// store (take_written), else the general way into a T, then push_back.
//
// Packing<Codec>: a value kept as it is by default (ids, integers, shapes);
// TextCodec a text of the arena, seen as std::string_view; TupleCodec<T, ...>
// a struct template over its text type with its texts rebound
// (NamedSliceOf<std::string> kept as NamedSliceOf<TextRef>, seen as
// NamedSliceOf<std::string_view>), a std::pair as the pair of its members'
// forms; ListCodec and MapCodec a shared list, seen as a PackedRange (a
// map's by key, each key once, with find()); RecordCborCodec<S> (a record as
// a member of an element, a map's value) its fields' stored forms, seen as a
// RecordView<S> (get<"name">, owned()); OptionalJsonValueCodec the value's
// written CBOR bytes among the texts, seen as an EncodedJson. A text equal
// to the end of the arena (a name equal to the key just before it) is not
// copied again. Another field kind names its own specialisation with the
// same members.
//
// PackedTable<T> keeps a store's rows under text keys (a map from text to
// record), PackedTableCodec<T> its CBOR map.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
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
#include "codec/json_value.hpp"
#include "codec/json_value_cbor.hpp"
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

// Bytes [offset, offset + size) of a store's texts (a buffer past 4 GiB is
// refused as memory is).
struct TextRef {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// Tmpl<A...> with each std::string among A replaced by Text.
template <class T, class Text>
struct RebindTextOf;
template <template <class...> class Tmpl, class... A, class Text>
struct RebindTextOf<Tmpl<A...>, Text> {
  using type = Tmpl<std::conditional_t<std::is_same_v<std::remove_const_t<A>, std::string>, Text, std::remove_const_t<A>>...>;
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
  static Stored pack(std::string&, const Value& v) { return v; }
  static View view(const char*, const Stored& s) { return s; }
  static Value owned(const View& v) { return v; }
  static bool take(WrittenCursor& c, std::string&, Stored& s) { return take_value<C>(c, s); }
};

template <>
struct Packing<TextCodec> {
  using Value = std::string;
  using Stored = TextRef;
  using View = std::string_view;
  // A text equal to the end of the arena (a name equal to the key packed
  // just before it) is that end again, not a copy.
  static Stored pack(std::string& texts, std::string_view v) {
    const auto size = static_cast<std::uint32_t>(v.size());
    if (v.size() <= texts.size() && std::string_view(texts).substr(texts.size() - v.size()) == v) {
      return TextRef{checked_u32(texts.size() - v.size()), size};
    }
    return TextRef{append_text32(texts, v), size};
  }
  static View view(const char* texts, const TextRef& t) { return std::string_view(texts + t.offset, t.size); }
  static Value owned(View v) { return Value(v); }
  static bool take(WrittenCursor& c, std::string& texts, TextRef& t) {
    std::string_view v;
    if (!c.text(v)) return false;
    t = pack(texts, v);
    return true;
  }
};

// How a pair or triple of type T is kept and seen: T with its texts rebound
// (a struct template over its text type); a std::pair as the pair of its
// members' own forms (so that a member may be a record).
template <class T, class... P>
struct TupleForms {
  using Stored = RebindText<T, TextRef>;
  using View = RebindText<T, std::string_view>;
};
template <class A, class B, class PA, class PB>
struct TupleForms<std::pair<A, B>, PA, PB> {
  using Stored = std::pair<typename PA::Stored, typename PB::Stored>;
  using View = std::pair<typename PA::View, typename PB::View>;
};

// A pair or triple: its members in order, each by its own packing.
template <class T, class... Elems>
struct Packing<TupleCodec<T, Elems...>> {
  static constexpr std::size_t kSize = sizeof...(Elems);
  using Value = std::remove_const_t<T>;
  using Stored = typename TupleForms<std::remove_const_t<T>, Packing<Elems>...>::Stored;
  using View = typename TupleForms<std::remove_const_t<T>, Packing<Elems>...>::View;
  template <std::size_t I>
  using Elem = Packing<std::tuple_element_t<I, std::tuple<Elems...>>>;
  // f(0, ..., n - 1), each an integral constant.
  template <class F>
  static auto members(F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return f(std::integral_constant<std::size_t, I>{}...);
    }(std::make_index_sequence<kSize>{});
  }
  // From a value or a view.
  template <class V>
  static Stored pack(std::string& texts, const V& v) {
    const auto m = tie_members<kSize>(v);
    return members([&](auto... i) { return Stored{Elem<i>::pack(texts, std::get<i>(m))...}; });
  }
  static View view(const char* texts, const Stored& s) {
    const auto m = tie_members<kSize>(s);
    return members([&](auto... i) { return View{Elem<i>::view(texts, std::get<i>(m))...}; });
  }
  // The first member's view alone (a map entry's key).
  static auto key_view(const char* texts, const Stored& s) {
    return Elem<0>::view(texts, std::get<0>(tie_members<kSize>(s)));
  }
  static Value owned(const View& v) {
    const auto m = tie_members<kSize>(v);
    return members([&](auto... i) { return Value{Elem<i>::owned(std::get<i>(m))...}; });
  }
  // A view against a value, member by member.
  static bool same(const View& v, const T& x) {
    const auto a = tie_members<kSize>(v);
    const auto b = tie_members<kSize>(x);
    return members([&](auto... i) { return ((std::get<i>(a) == std::get<i>(b)) && ...); });
  }
  // The members with no array around them (a map's entry).
  static bool take_members(WrittenCursor& c, std::string& texts, Stored& s) {
    const auto m = tie_members<kSize>(s);
    return members([&](auto... i) { return (Elem<i>::take(c, texts, std::get<i>(m)) && ...); });
  }
  static bool take(WrittenCursor& c, std::string& texts, Stored& s) {
    std::uint64_t n = 0;
    if (!c.head(4, n) || n != kSize || !c.enter() || !take_members(c, texts, s)) return false;
    c.leave();
    return true;
  }
};

// A list kept in a shared array, the row holding its count: a list's
// elements, or a map's entries (ordered by key, each key once).
template <class E, class V, bool ByKey>
struct SharedListPacking {
  using Element = E;
  using Value = V;
  using Stored = std::uint32_t;
  static constexpr unsigned kMajor = ByKey ? 5 : 4;  // a map or an array
  static constexpr bool kByKey = ByKey;
  static bool take_element(WrittenCursor& c, std::string& texts, typename E::Stored& s) {
    if constexpr (ByKey) {
      return E::take_members(c, texts, s);
    } else {
      return E::take(c, texts, s);
    }
  }
  template <class Range>
  static Value owned(const Range& range) {
    Value out;
    for (const auto& v : range) {
      if constexpr (ByKey) {
        out.insert(E::owned(v));
      } else {
        out.push_back(E::owned(v));
      }
    }
    return out;
  }
};

template <class E>
struct Packing<ListCodec<E>> : SharedListPacking<Packing<E>, std::vector<typename E::value_type>, false> {};
template <class Map, class K, class V>
struct Packing<MapCodec<Map, K, V>> : SharedListPacking<Packing<TupleCodec<typename Map::value_type, K, V>>, Map, true> {};

// ---- A record inside an element ------------------------------------------------------

// The views and the stored forms of the fields of S, as tuples.
template <class S, std::size_t... I>
auto field_views_of(std::index_sequence<I...>) -> std::tuple<typename Packing<FieldCodec<S, I>>::View...>;
template <class S, std::size_t... I>
auto field_stores_of(std::index_sequence<I...>) -> std::tuple<typename Packing<FieldCodec<S, I>>::Stored...>;

// The fields of a record that a list's element holds (a map's value), each
// as its packing shows it (a text as std::string_view): what the element's
// view holds, and what a row being built is given for one, its fields set
// by name. A field by name (get<"name">) or position (field<I>).
template <class S>
class RecordView {
  template <std::size_t I>
  using P = Packing<FieldCodec<S, I>>;
  static constexpr std::size_t kFields = RecordLayout<S>::size;
  // f(0, ..., n - 1), each an integral constant.
  template <class F>
  static auto fields(F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return f(std::integral_constant<std::size_t, I>{}...);
    }(std::make_index_sequence<kFields>{});
  }

 public:
  using record_type = S;
  using Views = decltype(field_views_of<S>(std::make_index_sequence<kFields>{}));

  RecordView() = default;
  explicit RecordView(Views views) : views_(std::move(views)) {}

  template <std::size_t I>
  const auto& field() const {
    return std::get<I>(views_);
  }
  template <FieldName Name>
  const auto& get() const {
    return field<field_of<S, Name>>();
  }
  template <FieldName Name, class V>
  RecordView& set(const V& value) {
    std::get<field_of<S, Name>>(views_) = value;
    return *this;
  }

  // The record as a value of its own.
  S owned() const {
    S rec{};
    fields([&](auto... i) { ((std::get<i>(RecordLayout<S>::fields).of(rec) = P<i>::owned(field<i>())), ...); });
    return rec;
  }

  friend bool operator==(const RecordView&, const RecordView&) = default;
  friend bool operator==(const RecordView& a, const S& b) {
    return fields([&](auto... i) { return ((a.field<i>() == std::get<i>(RecordLayout<S>::fields).of(b)) && ...); });
  }

 private:
  Views views_{};
};

// A record held in an element: its fields' stored forms, in field order.
template <class S>
struct Packing<RecordCborCodec<S>> {
  template <std::size_t I>
  using P = Packing<FieldCodec<S, I>>;
  template <class F>
  static auto fields(F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return f(std::integral_constant<std::size_t, I>{}...);
    }(std::make_index_sequence<RecordLayout<S>::size>{});
  }
  using Value = S;
  using Stored = decltype(field_stores_of<S>(std::make_index_sequence<RecordLayout<S>::size>{}));
  using View = RecordView<S>;

  // From a record or a view of one; the fields packed in their order.
  template <class R>
  static Stored pack(std::string& texts, const R& rec) {
    return fields([&](auto... i) { return Stored{P<i>::pack(texts, field_value<i>(rec))...}; });
  }
  static View view(const char* texts, const Stored& s) {
    return fields([&](auto... i) { return View(typename View::Views{P<i>::view(texts, std::get<i>(s))...}); });
  }
  static Value owned(const View& v) { return v.owned(); }
  // The record's written form: each field by its packing's take.
  static bool take(WrittenCursor& c, std::string& texts, Stored& s) {
    return take_fields<S>(c, [&](auto i) { return P<i>::take(c, texts, std::get<i>(s)); });
  }
};

// An optional JSON value kept as its written CBOR form among the texts,
// none as no bytes: a default costs its few bytes, not a JsonValue, and a
// missing one nothing.
template <>
struct Packing<OptionalJsonValueCodec> {
  using Value = std::optional<JsonValue>;
  using Stored = TextRef;
  using View = EncodedJson;
  static Stored pack(std::string& texts, const std::optional<JsonValue>& v) {
    const std::size_t at = texts.size();
    if (v) append_json_value(texts, *v);
    return TextRef{checked_u32(at), checked_u32(texts.size() - at)};
  }
  static Stored pack(std::string& texts, const EncodedJson& v) {
    return TextRef{append_text32(texts, v.cbor), static_cast<std::uint32_t>(v.cbor.size())};
  }
  static View view(const char* texts, const TextRef& t) { return EncodedJson{std::string_view(texts + t.offset, t.size)}; }
  static Value owned(const View& v) { return v.value(); }
  static bool take(WrittenCursor& c, std::string& texts, TextRef& t) {
    std::optional<JsonValue> v;
    if (!take_value<OptionalJsonValueCodec>(c, v)) return false;
    t = pack(texts, v);
    return true;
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

  static value_type view_at(const char* texts, const Stored* at) { return Element::view(texts, *at); }
  using iterator = ViewIterator<const char*, const Stored*, value_type, &PackedRange::view_at>;
  using const_iterator = iterator;

  PackedRange() = default;
  PackedRange(const Stored* first, std::size_t count, const char* texts)
      : first_(first), count_(count), texts_(texts) {}
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  value_type operator[](std::size_t i) const { return Element::view(texts_, first_[i]); }
  iterator begin() const { return {texts_, first_}; }
  iterator end() const { return {texts_, first_ + count_}; }

  // The entry of a map whose key is `key`, or end().
  template <class Key>
  iterator find(const Key& key) const
    requires List::kByKey
  {
    const auto key_of = [this](const Stored& s) { return Element::key_view(texts_, s); };
    const Stored* at = std::lower_bound(first_, first_ + count_, key,
                                        [&](const Stored& s, const Key& k) { return key_of(s) < k; });
    return at != first_ + count_ && key_of(*at) == key ? iterator(texts_, at) : end();
  }

  friend bool operator==(const PackedRange& a, const PackedRange& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  // Against a container of values (a list field's vector, a map).
  template <class Container>
    requires(!std::is_same_v<Container, PackedRange>)
  friend bool operator==(const PackedRange& a, const Container& b) {
    return a.size() == std::size(b) && std::equal(a.begin(), a.end(), std::begin(b), [](const auto& x, const auto& y) {
             if constexpr (requires { Element::same(x, y); }) {
               return Element::same(x, y);
             } else {
               return x == y;
             }
           });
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
  using Indexes = std::make_index_sequence<kFields>;
  template <std::size_t I>
  using P = Packing<FieldCodec<T, I>>;
  template <std::size_t I>
  static constexpr bool kList = requires { typename P<I>::Element; };
  // Whether f(field index) holds for every field, in order, stopping at the
  // first that does not.
  template <class F>
  static bool all(F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (f(std::integral_constant<std::size_t, I>{}) && ...);
    }(Indexes{});
  }

  template <std::size_t I, std::size_t J>
  static constexpr bool kSameArray = [] {
    if constexpr (kList<I> && kList<J>) return std::is_same_v<typename P<I>::Element, typename P<J>::Element>;
    return false;
  }();
  // The first field whose elements are field I's kind, or kNone.
  template <std::size_t I>
  static constexpr std::size_t first_sharing() {
    return []<std::size_t... J>(std::index_sequence<J...>) {
      std::size_t first = kNone;
      ((first = first == kNone && kSameArray<I, J> ? J : first), ...);
      return first;
    }(Indexes{});
  }
  // Per field, its shared array (one per element kind, numbered in field
  // order), or kNone for a field kept in the row.
  static constexpr std::array<std::size_t, kFields> array_of = []<std::size_t... I>(std::index_sequence<I...>) {
    constexpr std::array<std::size_t, kFields> firsts{first_sharing<I>()...};
    std::array<std::size_t, kFields> out{};
    std::size_t arrays = 0;
    for (std::size_t i = 0; i < kFields; ++i) {
      out[i] = firsts[i] == kNone ? kNone : firsts[i] == i ? arrays++ : out[firsts[i]];
    }
    return out;
  }(Indexes{});
  static constexpr std::size_t kArrays = [] {
    std::size_t n = 0;
    for (std::size_t a : array_of) n = a != kNone && a >= n ? a + 1 : n;
    return n;
  }();
  // A field of each array, which names its element.
  static constexpr std::array<std::size_t, kArrays> field_of_array = [] {
    std::array<std::size_t, kArrays> out{};
    for (std::size_t i = 0; i < kFields; ++i) {
      if (array_of[i] != kNone) out[array_of[i]] = i;
    }
    return out;
  }();

  using Fields = decltype([]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<typename P<I>::Stored...>{};
  }(Indexes{}));
  using Arrays = decltype([]<std::size_t... A>(std::index_sequence<A...>) {
    return std::tuple<std::vector<typename P<field_of_array[A]>::Element::Stored>...>{};
  }(std::make_index_sequence<kArrays>{}));

  struct Row {
    std::array<std::uint32_t, kArrays> first{};  // where the row's elements begin in each array
    Fields fields{};
  };

  // Where list field I begins in its array: after the row's lists before it
  // in the same array.
  template <std::size_t I>
  static std::uint32_t first_of(const Row& row) {
    std::uint32_t at = row.first[array_of[I]];
    [&]<std::size_t... J>(std::index_sequence<J...>) {
      ([&] {
        if constexpr (array_of[J] == array_of[I]) at += std::get<J>(row.fields);
      }(), ...);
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
  using Layout = PackedLayout<T>;
  template <std::size_t I>
  using P = typename Layout::template P<I>;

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
  T owned() const {
    T rec{};
    Layout::all([&](auto i) {
      std::get<i>(RecordLayout<T>::fields).of(rec) = P<i>::owned(field<i>());
      return true;
    });
    return rec;
  }

  friend bool operator==(const PackedRef& a, const PackedRef& b) {
    return Layout::all([&](auto i) { return a.field<i>() == b.field<i>(); });
  }
  friend bool operator==(const PackedRef& a, const T& b) {
    return Layout::all([&](auto i) { return a.field<i>() == std::get<i>(RecordLayout<T>::fields).of(b); });
  }

 private:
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
    std::size_t a = 0;
    std::apply([&](const auto&... array) { ((row.first[a++] = checked_u32(array.size())), ...); }, arrays_);
    rows_.push_back(row);
    return RowBuilder(*this, texts_.size());
  }

  // A record, or a row of another store of T.
  template <class R>
    requires std::is_same_v<RecordOf<R>, T>
  void push_back(const R& rec) {
    RowBuilder row = begin_row();
    Layout::all([&](auto i) {
      decltype(auto) value = field_value<i>(rec);
      if constexpr (Layout::template kList<i>) {
        for (const auto& element : value) push_element<i>(P<i>::Element::pack(texts_, element));
      } else {
        std::get<i>(rows_.back().fields) = P<i>::pack(texts_, value);
      }
      return true;
    });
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
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  friend class PackedRef<T>;

  template <std::size_t I>
  void push_element(const typename P<I>::Element::Stored& element) {
    auto& array = std::get<Layout::array_of[I]>(arrays_);
    // Lists that share an array are filled in field order.
    Layout::all([&](auto j) {
      if constexpr (j > I && Layout::array_of[j] == Layout::array_of[I]) assert(std::get<j>(rows_.back().fields) == 0);
      return true;
    });
    array.push_back(element);
    checked_u32(array.size());
    ++std::get<I>(rows_.back().fields);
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
    const auto key = [texts](const auto& s) { return P<I>::Element::key_view(texts, s); };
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
    Layout::all([&](auto i) {
      if constexpr (Layout::template kList<i>) {
        if constexpr (P<i>::kByKey) order_by_key<i>();
      }
      return true;
    });
  }

  void drop_row(std::size_t texts_at) {
    const Row& row = rows_.back();
    std::size_t a = 0;
    std::apply([&](auto&... array) { (array.resize(row.first[a++]), ...); }, arrays_);
    texts_.resize(texts_at);
    rows_.pop_back();
  }

  // The last row's fields in their written form.
  bool take_row(WrittenCursor& c) {
    return take_fields<T>(c, [&](auto i) { return take_field<i>(c); });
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
  std::string texts_;  // every text of every row, end to end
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

// The record at the reader's place as a new last row of `rows`: in its
// written form straight into the store, else read the general way, then
// packed.
template <class T>
CborResult<void> read_row(CborReader& r, PackedRecords<T>& rows) {
  if (rows.take_written(r)) return Ok{};
  rows.push_back(KS_TRY(read_record_cbor<T>(r)));
  return Ok{};
}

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
      KS_TRY_VOID(read_row(r, out));
    }
    // The arrays grew by doubling; their sizes are not declared.
    out.shrink_to_fit();
    return out;
  }
  static CborResult<PackedRecords<T>> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "array")); }
};

// ---- Rows under text keys ---------------------------------------------------------------

// A map from text to record held compact: a PackedRecords<T> whose rows stand
// under keys ascending by their bytes, each key once, the keys beside the
// rows in an arena of their own. Its entries are (key, row) pairs.
//
//   PackedTable<R> t = {{"b", b}, {"a", a}};   // by key; of equal keys the last
//   t.find("a")->second.get<"name">()
//   t.at("b") == b
//
// Built a row at a time under its key (add, or add_key and then the row read
// straight into rows_to_fill()), in any order, then finish(); or from a whole
// store whose rows' keys, given in row order, ascend.
template <class T>
class PackedTable {
 public:
  using value_type = std::pair<std::string_view, PackedRef<T>>;
  static value_type entry_at(const PackedTable& t, std::size_t i) { return t[i]; }
  using iterator = IndexedIterator<PackedTable, value_type, &PackedTable::entry_at>;
  using const_iterator = iterator;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  PackedTable() = default;
  PackedTable(std::initializer_list<std::pair<std::string_view, T>> entries) {
    reserve(entries.size());
    for (const auto& [k, rec] : entries) add(k, rec);
    finish();
  }
  // The rows of `rows` under `keys`, one per row in row order, strictly
  // ascending.
  template <class Keys>
  PackedTable(PackedRecords<T>&& rows, const Keys& keys) : rows_(std::move(rows)) {
    std::size_t bytes = 0;
    for (std::string_view k : keys) bytes += k.size();
    keys_.reserve(rows_.size());
    key_texts_.reserve(bytes);
    for (std::string_view k : keys) add_key(k);
    assert(keys_.size() == rows_.size() && ascending());
  }

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  std::string_view key(std::size_t i) const { return Packing<TextCodec>::view(key_texts_.data(), keys_[i]); }
  value_type operator[](std::size_t i) const { return {key(i), rows_[i]}; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }
  const PackedRecords<T>& rows() const { return rows_; }

  // The place of the row under `k`, or npos.
  std::size_t index_of(std::string_view k) const {
    std::size_t lo = 0;
    std::size_t hi = size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (key(mid) < k) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo < size() && key(lo) == k ? lo : npos;
  }
  iterator find(std::string_view k) const {
    const std::size_t i = index_of(k);
    return i == npos ? end() : iterator(this, i);
  }
  bool contains(std::string_view k) const { return index_of(k) != npos; }
  // The row under `k`, bounds-checked as std::map::at.
  PackedRef<T> at(std::string_view k) const {
    const std::size_t i = index_of(k);
    if (i == npos) throw std::out_of_range("PackedTable::at");
    return rows_[i];
  }

  // Room for `rows` more rows.
  void reserve(std::size_t rows) {
    rows_.reserve(rows);
    keys_.reserve(keys_.size() + rows);
  }
  std::size_t capacity() const { return rows_.capacity(); }
  // A record, or a row of another store of T, under `k`.
  template <class R>
  void add(std::string_view k, const R& rec) {
    add_key(k);
    rows_.push_back(rec);
  }
  // The key of the row added next to rows_to_fill().
  void add_key(std::string_view k) { keys_.push_back(Packing<TextCodec>::pack(key_texts_, k)); }
  PackedRecords<T>& rows_to_fill() { return rows_; }
  // The rows in key order, of equal keys the one added last (as a map
  // assigned in turn keeps it).
  void finish() {
    if (ascending()) return;
    std::vector<std::size_t> order(size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return key(a) < key(b); });
    PackedTable sorted;
    sorted.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i + 1 < order.size() && key(order[i + 1]) == key(order[i])) continue;
      sorted.add(key(order[i]), rows_[order[i]]);
    }
    *this = std::move(sorted);
  }
  // Drops the slack of growth.
  void shrink_to_fit() {
    rows_.shrink_to_fit();
    keys_.shrink_to_fit();
    key_texts_.shrink_to_fit();
  }

  friend bool operator==(const PackedTable& a, const PackedTable& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a.key(i) != b.key(i) || !(a.rows_[i] == b.rows_[i])) return false;
    }
    return true;
  }

 private:
  bool ascending() const {
    for (std::size_t i = 1; i < size(); ++i) {
      if (!(key(i - 1) < key(i))) return false;
    }
    return true;
  }

  PackedRecords<T> rows_;
  std::vector<TextRef> keys_;
  std::string key_texts_;
};

// A table as a field: a map from key to record. Read from a map of either
// length form, each key a text, each record in its written form straight
// into the store, else the general way; a repeated key keeps its later
// record.
template <class T>
struct PackedTableCodec {
  using value_type = PackedTable<T>;

  static void write(CborWriter& w, const PackedTable<T>& table) {
    w.map(table.size());
    for (const auto& [key, row] : table) {
      w.text(key);
      write_record_cbor(w, row);
    }
  }
  static CborResult<PackedTable<T>> read(CborReader& r) {
    CborMapCursor cursor = KS_TRY(r.begin_map());
    PackedTable<T> out;
    if (!cursor.indefinite) out.reserve(r.reserve_hint(cursor.remaining, sizeof(T)));
    for (;;) {
      const bool more = KS_TRY(r.next_entry(cursor));
      if (!more) break;
      if (!cursor.indefinite && out.size() == out.capacity()) {
        out.reserve(reserve_more(r, cursor.remaining + 1, out.size(), sizeof(T)));
      }
      // The key as the writers put it, straight from the reader's window.
      std::string_view key;
      if (r.take_text_in_place(key)) {
        out.add_key(key);
      } else {
        out.add_key(KS_TRY(TextCodec::read(r)));
      }
      KS_TRY_VOID(read_row(r, out.rows_to_fill()));
    }
    out.finish();
    // The stores grew by doubling; their sizes are not declared.
    out.shrink_to_fit();
    return out;
  }
  static CborResult<PackedTable<T>> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "map")); }
};

}  // namespace kestavo

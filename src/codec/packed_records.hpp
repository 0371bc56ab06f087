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
// place, without a T (fields by name, in any order; a list's elements in
// list order; a map's entries in any order, a later key replacing an
// earlier equal one; a set's members in any order, with repeats;
// set_field<I> and add_field<I> name a field by position):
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
// T with its texts rebound (Tmpl<std::string, X> kept as Tmpl<TextRef, X>,
// seen as Tmpl<std::string_view, X>: a pair, or a struct template over its
// text type such as NamedSliceOf<Text>); ListCodec and MapCodec a shared
// list, seen as a PackedRange (a map's by key, each key once, with find());
// SetCodec such a list in ascending order, each member once;
// RecordCborCodec<S> (a record as a member of an element, a map's value) its
// fields' stored forms, seen as a RecordView<S> (get<"name">, owned());
// OptionalJsonValueCodec the value's written CBOR bytes among the texts,
// seen as an EncodedJson; a text equal to the end of the arena (a name equal
// to the key just before it) is not copied again;
// an optional value that is no plain copy (an expression, a JSON value) a
// rare value (SidePacking): kept in a side vector of the store, one per value
// type, the row holding its index, seen as a pointer (null when absent).
// Another field kind names its own specialisation with the same members.
//
// PackedMap<T> (PackedRecords<T, true>) keeps its rows by a text key: rows
// added in any order, then order_rows() sorts them, the later of equal
// keys kept; find(key), at(key), emplace(key, value); walked as (key, row)
// pairs. A text field that ends its row's key (the key itself, or a name at
// the key's end) is kept as that part of the key's bytes. PackedMapCodec<T>
// reads and writes it as a map of key to record; PackedMap<BareValue<C>>
// holds single values of codec C instead, written bare and walked as
// (key, value) pairs:
//
//   PackedMap<PortIr> ports;
//   ports.push_back("Root::u", port);           // or begin_row("Root::u")
//   ports.order_rows();
//   ports.find("Root::u")->second.get<"unit">()

#include <algorithm>
#include <array>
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
#include "codec/cbor_exact.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/json_value.hpp"
#include "codec/json_value_cbor.hpp"
#include "codec/record.hpp"
#include "codec/written_cursor.hpp"
#include "support/indexed_iterator.hpp"
#include "support/sorted_map.hpp"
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

// The value codec C reads: its value_type, else what its CBOR read gives.
template <class C>
struct CodecValueOf : std::type_identity<ReadValue<C, CborReader>> {};
template <class C>
  requires requires { typename C::value_type; }
struct CodecValueOf<C> : std::type_identity<typename C::value_type> {};
template <class C>
using CodecValue = typename CodecValueOf<C>::type;

// A value kept as it is.
template <class C>
struct Packing {
  using Value = CodecValue<C>;
  static_assert(std::is_trivially_copyable_v<Value>, "a field of another kind names its Packing");
  using Stored = Value;
  using View = Value;
  static Stored pack(std::string&, const Value& v) { return v; }
  static View view(const char*, const Stored& s) { return s; }
  static Value owned(const View& v) { return v; }
  static bool take(WrittenCursor& c, std::string&, Stored& s) { return take_value<C>(c, s); }
};

// Whether `text` ends with `end`, compared without a call for the short
// texts of a store (most of them differ in their last bytes).
[[gnu::always_inline]] inline bool ends_with_bytes(std::string_view text, std::string_view end) {
  return end.size() <= text.size() && same_bytes(text.data() + (text.size() - end.size()), end.data(), end.size());
}

template <>
struct Packing<TextCodec> {
  using Value = std::string;
  using Stored = TextRef;
  using View = std::string_view;
  // A text equal to the end of the arena (a name equal to the key packed
  // just before it) is that end again, not a copy.
  static Stored pack(std::string& texts, std::string_view v) {
    const auto size = static_cast<std::uint32_t>(v.size());
    if (ends_with_bytes(texts, v)) {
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

// A pair or triple: its members in order, each by its own packing. Its
// members are bound only where they are the codec's elements, one each
// (with_tuple_members, whose check's report is then the build's one error).
template <class T, class... Elems>
struct Packing<TupleCodec<T, Elems...>> {
  static constexpr std::size_t kSize = sizeof...(Elems);
  using Value = std::remove_const_t<T>;
  using Stored = typename TupleForms<Value, Packing<Elems>...>::Stored;
  using View = typename TupleForms<Value, Packing<Elems>...>::View;
  template <std::size_t I>
  using Elem = Packing<std::tuple_element_t<I, std::tuple<Elems...>>>;
  // f(the members of each of `s`, then 0, ..., n - 1), or R() (with_tuple_members).
  template <class R, class F, class... S>
  static R members(F&& f, S&... s) {
    return with_tuple_members<T, kSize, R>(f, s...);
  }
  // From a value or a view.
  template <class V>
  static Stored pack(std::string& texts, const V& v) {
    return members<Stored>(
        [&](const auto& m, auto... i) { return Stored{Elem<i>::pack(texts, std::get<i>(m))...}; }, v);
  }
  static View view(const char* texts, const Stored& s) {
    return members<View>([&](const auto& m, auto... i) { return View{Elem<i>::view(texts, std::get<i>(m))...}; }, s);
  }
  // The first member's view alone (a map entry's key).
  static auto key_view(const char* texts, const Stored& s) {
    using Key = typename Elem<0>::View;
    return members<Key>([&](const auto& m, auto...) { return Elem<0>::view(texts, std::get<0>(m)); }, s);
  }
  static Value owned(const View& v) {
    return members<Value>([](const auto& m, auto... i) { return Value{Elem<i>::owned(std::get<i>(m))...}; }, v);
  }
  // A view against a value, member by member.
  static bool same(const View& v, const T& x) {
    return members<bool>(
        [](const auto& a, const auto& b, auto... i) { return ((std::get<i>(a) == std::get<i>(b)) && ...); }, v, x);
  }
  // The members with no array around them (a map's entry).
  static bool take_members(WrittenCursor& c, std::string& texts, Stored& s) {
    return members<bool>([&](const auto& m, auto... i) { return (Elem<i>::take(c, texts, std::get<i>(m)) && ...); }, s);
  }
  static bool take(WrittenCursor& c, std::string& texts, Stored& s) {
    std::uint64_t n = 0;
    if (!c.head(4, n) || n != kSize || !c.enter() || !take_members(c, texts, s)) return false;
    c.leave();
    return true;
  }
};

// How a shared list keeps its elements: in the order given, a map's
// entries by key (each key once), a set's members by value (each once).
enum class ListOrder : std::uint8_t { AsGiven, ByKey, ByValue };

// A list kept in a shared array, the row holding its count: a list's
// elements, a map's entries or a set's members.
template <class E, class V, ListOrder Order>
struct SharedListPacking {
  using Element = E;
  using Value = V;
  using Stored = std::uint32_t;
  static constexpr bool kByKey = Order == ListOrder::ByKey;
  static constexpr bool kOrdered = Order != ListOrder::AsGiven;
  static constexpr unsigned kMajor = kByKey ? 5 : 4;  // a map or an array
  // What the order compares of a stored element: a map entry's key alone.
  static auto order_key(const char* texts, const typename E::Stored& s) {
    if constexpr (kByKey) {
      return E::key_view(texts, s);
    } else {
      return E::view(texts, s);
    }
  }
  static bool take_element(WrittenCursor& c, std::string& texts, typename E::Stored& s) {
    if constexpr (kByKey) {
      return E::take_members(c, texts, s);
    } else {
      return E::take(c, texts, s);
    }
  }
  template <class Range>
  static Value owned(const Range& range) {
    Value out;
    for (const auto& v : range) {
      if constexpr (kByKey) {
        out.insert(E::owned(v));
      } else {
        out.push_back(E::owned(v));
      }
    }
    return out;
  }
};

template <class E>
struct Packing<ListCodec<E>>
    : SharedListPacking<Packing<E>, std::vector<typename E::value_type>, ListOrder::AsGiven> {};
template <class E>
struct Packing<SetCodec<E>> : SharedListPacking<Packing<E>, std::vector<typename E::value_type>, ListOrder::ByValue> {};
template <class Map, class K, class V>
struct Packing<MapCodec<Map, K, V>>
    : SharedListPacking<Packing<TupleCodec<typename Map::value_type, K, V>>, Map, ListOrder::ByKey> {};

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
    return set_field<field_of<S, Name>>(value);
  }
  template <std::size_t I, class V>
  RecordView& set_field(const V& value) {
    std::get<I>(views_) = value;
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

// A value few rows hold, kept apart (see the top of this file): `Holder` is
// the record's member (std::optional<V>, Boxed<V>), `Opt` the codec that
// reads it, which reads null and undefined as absent.
template <class V, class Holder, class Opt>
struct SidePacking {
  using Side = V;
  using Value = Holder;
  using Stored = std::uint32_t;  // into the side vector, or kNone
  using View = const V*;
  static constexpr Stored kNone = 0xFFFFFFFFu;
  static const V* present(const Holder& v) { return v ? &*v : nullptr; }
  static const V* present(const V* v) { return v; }
  static Value owned(const V* v) { return v ? Value(*v) : Value(); }
  static bool equal(const V* a, const V* b) { return a && b ? *a == *b : a == b; }
  static bool same(const V* a, const Holder& b) { return a ? b && *a == *b : !b; }
  static bool take(WrittenCursor& c, std::optional<V>& out) {
    if (c.absent()) {
      out.reset();
      return true;
    }
    return take_value<Opt>(c, out);
  }
};

template <class C>
  requires(!std::is_trivially_copyable_v<std::optional<ReadValue<C, CborReader>>>)
struct Packing<OptionalCodec<C>>
    : SidePacking<ReadValue<C, CborReader>, std::optional<ReadValue<C, CborReader>>, OptionalCodec<C>> {};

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

template <class T, bool Keyed = false>
struct PackedLayout {
  static constexpr std::size_t kFields = RecordLayout<T>::size;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  using Indexes = std::make_index_sequence<kFields>;
  template <std::size_t I>
  using P = Packing<FieldCodec<T, I>>;
  template <std::size_t I>
  static constexpr bool kList = requires { typename P<I>::Element; };
  template <std::size_t I>
  static constexpr bool kSide = requires { typename P<I>::Side; };
  template <std::size_t I>
  static constexpr bool kText = std::is_same_v<P<I>, Packing<TextCodec>>;
  // Whether f(field index) holds for every field, in order, stopping at the
  // first that does not.
  template <class F>
  static bool all(F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (f(std::integral_constant<std::size_t, I>{}) && ...);
    }(Indexes{});
  }

  // Whether fields I and J share a vector of the store: lists of one
  // element kind an array, rare values of one type a side vector.
  template <bool Side, std::size_t I, std::size_t J>
  static constexpr bool shares() {
    if constexpr (Side) {
      if constexpr (kSide<I> && kSide<J>) return std::is_same_v<typename P<I>::Side, typename P<J>::Side>;
      return false;
    } else {
      if constexpr (kList<I> && kList<J>) return std::is_same_v<typename P<I>::Element, typename P<J>::Element>;
      return false;
    }
  }
  // The first field that shares field I's vector, or kNone.
  template <bool Side, std::size_t I>
  static constexpr std::size_t first_sharing() {
    return first_index<kFields>([](auto j) { return shares<Side, I, j>(); });
  }
  // Per field, its vector (numbered in field order), or kNone for a field
  // kept in the row alone.
  template <bool Side>
  static constexpr std::array<std::size_t, kFields> vector_of = []<std::size_t... I>(std::index_sequence<I...>) {
    constexpr std::array<std::size_t, kFields> firsts{first_sharing<Side, I>()...};
    std::array<std::size_t, kFields> out{};
    std::size_t vectors = 0;
    for (std::size_t i = 0; i < kFields; ++i) {
      out[i] = firsts[i] == kNone ? kNone : firsts[i] == i ? vectors++ : out[firsts[i]];
    }
    return out;
  }(Indexes{});
  template <bool Side>
  static constexpr std::size_t kVectors = [] {
    std::size_t n = 0;
    for (std::size_t a : vector_of<Side>) n = a != kNone && a >= n ? a + 1 : n;
    return n;
  }();
  // A field of each vector, which names what it holds.
  template <bool Side>
  static constexpr std::array<std::size_t, kVectors<Side>> field_of_vector = [] {
    std::array<std::size_t, kVectors<Side>> out{};
    for (std::size_t i = 0; i < kFields; ++i) {
      if (vector_of<Side>[i] != kNone) out[vector_of<Side>[i]] = i;
    }
    return out;
  }();
  static constexpr auto array_of = vector_of<false>;
  static constexpr auto side_of = vector_of<true>;
  static constexpr std::size_t kArrays = kVectors<false>;
  static constexpr std::size_t kSides = kVectors<true>;

  using Fields = decltype([]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<typename P<I>::Stored...>{};
  }(Indexes{}));
  using Arrays = decltype([]<std::size_t... A>(std::index_sequence<A...>) {
    return std::tuple<std::vector<typename P<field_of_vector<false>[A]>::Element::Stored>...>{};
  }(std::make_index_sequence<kArrays>{}));
  using Sides = decltype([]<std::size_t... A>(std::index_sequence<A...>) {
    return std::tuple<std::vector<typename P<field_of_vector<true>[A]>::Side>...>{};
  }(std::make_index_sequence<kSides>{}));

  // Nothing, taking no room in a row.
  struct NoArrays {};
  struct NoKey {};
  struct Row {
    // Where the row's elements begin in each array.
    [[no_unique_address]] std::conditional_t<kArrays == 0, NoArrays, std::array<std::uint32_t, kArrays>> first{};
    [[no_unique_address]] std::conditional_t<Keyed, TextRef, NoKey> key{};
    Fields fields{};
  };

  // A row's fields before any is set: rare values absent.
  static Fields empty_fields() {
    Fields out{};
    all([&](auto i) {
      if constexpr (kSide<i>) std::get<i>(out) = P<i>::kNone;
      return true;
    });
    return out;
  }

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

// A single value of codec C as a record of one field, for a store of values
// by key (PackedMap<BareValue<C>>): written bare, walked as the value.
template <class C>
struct BareValue {
  using value_type = typename C::value_type;
  value_type value{};
  BareValue() = default;
  BareValue(value_type v) : value(std::move(v)) {}
  friend bool operator==(const BareValue&, const BareValue&) = default;
};
template <class C>
struct RecordFields<BareValue<C>> {
  // No record of a written form: the value stands alone.
  static constexpr bool written_bare = true;
  static constexpr auto fields = std::tuple{field<C>("value", &BareValue<C>::value, kRequired)};
};
template <class T>
inline constexpr bool kBareValue = false;
template <class C>
inline constexpr bool kBareValue<BareValue<C>> = true;

template <class T, bool Keyed = false>
class PackedRecords;
template <class T>
using PackedMap = PackedRecords<T, true>;

// a == b for the views (or a view and a value) of a field packed by P.
template <class P, class A, class B>
bool packed_equal(const A& a, const B& b) {
  if constexpr (requires { P::equal(a, b); }) {
    return P::equal(a, b);
  } else if constexpr (requires { P::same(a, b); }) {
    return P::same(a, b);
  } else {
    return a == b;
  }
}

// ---- A row's view ---------------------------------------------------------------------

// A stored record as the store shows it, each field by name (get<"name">)
// or position (field<I>); valid while the store is neither changed nor moved.
template <class T, bool Keyed = false>
class PackedRef {
  using Layout = PackedLayout<T, Keyed>;
  template <std::size_t I>
  using P = typename Layout::template P<I>;

 public:
  using record_type = T;

  PackedRef() = default;
  PackedRef(const PackedRecords<T, Keyed>* store, std::size_t row) : store_(store), row_(row) {}

  template <std::size_t I>
  auto field() const;
  template <FieldName Name>
  auto get() const {
    return field<field_of<T, Name>>();
  }
  // The row's key, in a keyed store.
  std::string_view key() const
    requires Keyed
  {
    return store_->key(row_);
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
    return Layout::all([&](auto i) { return packed_equal<P<i>>(a.field<i>(), b.field<i>()); });
  }
  friend bool operator==(const PackedRef& a, const T& b) {
    return Layout::all(
        [&](auto i) { return packed_equal<P<i>>(a.field<i>(), std::get<i>(RecordLayout<T>::fields).of(b)); });
  }

 private:
  const PackedRecords<T, Keyed>* store_ = nullptr;
  std::size_t row_ = 0;
};

// ---- The store ------------------------------------------------------------------------

template <class T, bool Keyed>
class PackedRecords {
  using Layout = PackedLayout<T, Keyed>;
  using Row = typename Layout::Row;
  template <std::size_t I>
  using P = typename Layout::template P<I>;
  using Ref = PackedRef<T, Keyed>;
  template <class R>
  struct MappedOf : std::type_identity<Ref> {};
  template <class C>
  struct MappedOf<BareValue<C>> : std::type_identity<typename Packing<C>::View> {};
  // Where a row began: what to go back to.
  struct Mark {
    std::size_t texts = 0;
    std::array<std::size_t, Layout::kSides> sides{};
  };

 public:
  // What a keyed store shows beside each key: the row, or a bare value.
  using mapped_type = typename MappedOf<T>::type;
  // A row, or a keyed store's (key, row or value).
  using value_type = std::conditional_t<Keyed, std::pair<std::string_view, mapped_type>, Ref>;
  static value_type ref_at(const PackedRecords& store, std::size_t i) {
    if constexpr (Keyed) {
      return {store.key(i), store.mapped(i)};
    } else {
      return store[i];
    }
  }
  using iterator = IndexedIterator<PackedRecords, value_type, &PackedRecords::ref_at>;
  using const_iterator = iterator;
  static constexpr std::size_t kRowSize = sizeof(Row);

  PackedRecords() = default;
  PackedRecords(std::initializer_list<T> records)
    requires(!Keyed)
  {
    reserve(records.size());
    for (const T& rec : records) push_back(rec);
  }
  // Entries in any order; of equal keys the later one is kept.
  PackedRecords(std::initializer_list<std::pair<std::string_view, T>> entries)
    requires Keyed
  {
    reserve(entries.size());
    for (const auto& [key, rec] : entries) push_back(key, rec);
    order_rows();
  }

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  Ref operator[](std::size_t i) const { return Ref(this, i); }
  // Bounds-checked as std::vector::at.
  Ref at(std::size_t i) const
    requires(!Keyed)
  {
    if (i >= rows_.size()) throw std::out_of_range("PackedRecords::at");
    return (*this)[i];
  }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, rows_.size()}; }

  // What a row takes in the store, beside its texts and list elements.
  static constexpr std::size_t kRowBytes = sizeof(Row);

  // Room for `rows` more rows, and for `elements` more elements in the array
  // that list field `Name` shares.
  void reserve(std::size_t rows) { rows_.reserve(rows_.size() + rows); }
  std::size_t capacity() const { return rows_.capacity(); }
  template <FieldName Name>
  void reserve_elements(std::size_t elements) {
    auto& array = std::get<Layout::array_of[field_of<T, Name>]>(arrays_);
    array.reserve(array.size() + elements);
  }
  // Room for `bytes` more bytes of texts; the bytes held so far.
  void reserve_texts(std::size_t bytes) { texts_.reserve(texts_.size() + bytes); }
  std::size_t text_size() const { return texts_.size(); }
  // Room for `rows` more rows as large as the rows held on average, in the
  // texts and in every list array, within the reader's reservation budget:
  // the rows of one store are much alike, so a store read row by row mostly
  // fills without regrowth.
  void reserve_alike(std::uint64_t rows, CborReader& budget) {
    reserve_alike(rows, [&](std::uint64_t want, std::size_t size) { return budget.reserve_hint(want, size); });
  }
  // The same, `hint(want, element size)` granting room for at most `want`
  // elements. The hint must bound it: a first row far larger than the rest
  // asks for room the rest never fill.
  template <class Hint>
  void reserve_alike(std::uint64_t rows, Hint&& hint) {
    if (rows_.empty() || rows == 0) return;
    const auto grow = [&](auto& held) {
      const std::uint64_t per_row = (held.size() + rows_.size() - 1) / rows_.size();
      if (per_row == 0) return;
      const std::uint64_t want = rows > UINT64_MAX / per_row ? UINT64_MAX : rows * per_row;
      held.reserve(held.size() + hint(want, sizeof(held[0])));
    };
    std::apply([&](auto&... array) { (grow(array), ...); }, arrays_);
    grow(texts_);
  }
  // Drops the slack of growth.
  void shrink_to_fit() {
    rows_.shrink_to_fit();
    std::apply([](auto&... array) { (array.shrink_to_fit(), ...); }, arrays_);
    std::apply([](auto&... side) { (side.shrink_to_fit(), ...); }, sides_);
    texts_.shrink_to_fit();
  }

  // A row being built in place (see the top of this file).
  class RowBuilder {
   public:
    template <FieldName Name, class V>
    void set(const V& value) {
      set_field<field_of<T, Name>>(value);
    }
    template <FieldName Name, class... Members>
    void add(const Members&... members) {
      add_field<field_of<T, Name>>(members...);
    }
    template <std::size_t I, class V>
    void set_field(const V& value) {
      static_assert(!Layout::template kList<I>, "set names a field kept in the row; add adds to a list");
      store_.template pack_field<I>(value);
    }
    template <std::size_t I, class... Members>
    void add_field(const Members&... members) {
      static_assert(Layout::template kList<I>, "add adds to a list field");
      using Element = typename P<I>::Element;
      store_.template push_element<I>(Element::pack(store_.texts_, typename Element::View{members...}));
    }
    // Every field from a value, or from a row of another store of T.
    template <class R>
      requires std::is_same_v<RecordOf<R>, T>
    void fill(const R& rec) {
      Layout::all([&](auto i) {
        decltype(auto) value = field_value<i>(rec);
        if constexpr (Layout::template kList<i>) {
          for (const auto& element : value) store_.template push_element<i>(P<i>::Element::pack(store_.texts_, element));
        } else {
          store_.template pack_field<i>(value);
        }
        return true;
      });
    }
    // The record at the reader's place, in its written form (a bare value
    // as its codec writes it); false, with the reader where it was and the
    // row as begun, for any other form.
    bool take_written(CborReader& r) {
      WrittenCursor c(r);
      if (store_.take_written_form(c)) {
        c.finish();
        return true;
      }
      c.abandon();
      store_.clear_row(mark_);
      return false;
    }
    // The row is complete: a map's entries are put in key order.
    void finish() { store_.finish_row(); }
    // The row is taken back whole.
    void drop() { store_.drop_row(mark_); }

   private:
    friend class PackedRecords;
    RowBuilder(PackedRecords& store, const Mark& mark) : store_(store), mark_(mark) {}
    PackedRecords& store_;
    Mark mark_;
  };
  RowBuilder begin_row()
    requires(!Keyed)
  {
    return RowBuilder(*this, push_row());
  }
  RowBuilder begin_row(std::string_view key)
    requires Keyed
  {
    const Mark mark = push_row();
    rows_.back().key = Packing<TextCodec>::pack(texts_, key);
    return RowBuilder(*this, mark);
  }

  // A record, or a row of another store of T.
  template <class R = T>
    requires(!Keyed && std::is_same_v<RecordOf<R>, T>)
  void push_back(const R& rec) {
    RowBuilder row = begin_row();
    row.fill(rec);
    row.finish();
  }
  template <class R = T>
    requires(Keyed && std::is_same_v<RecordOf<R>, T>)
  void push_back(std::string_view key, const R& rec) {
    RowBuilder row = begin_row(key);
    row.fill(rec);
    row.finish();
  }
  // The rows of an unkeyed store, taken over whole (texts, lists and rare
  // values moved, not copied): its row `order[i]` under `key_of(order[i])`,
  // then ordered as order_rows() orders them. Rows `order` leaves out keep
  // their elements in the arrays unseen.
  template <class KeyOf>
  static PackedRecords adopt_rows(PackedRecords<T, false>&& from, const std::vector<std::uint32_t>& order,
                                  KeyOf&& key_of)
    requires Keyed
  {
    static_assert(std::is_same_v<typename PackedLayout<T, false>::Fields, typename Layout::Fields>);
    PackedRecords out;
    out.arrays_ = std::move(from.arrays_);
    out.sides_ = std::move(from.sides_);
    out.texts_ = std::move(from.texts_);
    out.rows_.reserve(order.size());
    for (const std::uint32_t i : order) {
      const auto& row = from.rows_[i];
      out.rows_.push_back(Row{.first = row.first, .key = Packing<TextCodec>::pack(out.texts_, key_of(i)), .fields = row.fields});
    }
    from = PackedRecords<T, false>();
    out.order_rows();
    return out;
  }

  // A bare value by key (PackedMap<BareValue<C>>).
  template <class V>
    requires(Keyed && kBareValue<T> && std::is_convertible_v<const V&, T> && !std::is_same_v<V, T>)
  void push_back(std::string_view key, const V& value) {
    push_back(key, T(value));
  }

  // The record at the reader's place in its written form, as a new last
  // row; false, with the reader where it was and the store as it was, for
  // any other form (then the general reader reads it).
  bool take_written(CborReader& r)
    requires(!Keyed)
  {
    RowBuilder row = begin_row();
    if (row.take_written(r)) {
      row.finish();
      return true;
    }
    row.drop();
    return false;
  }

  // ---- By key ----

  // Whether a text field of a row under `key` is kept in the key's bytes.
  static bool kept_in_key(std::string_view key, std::string_view text) { return ends_with_bytes(key, text); }

  std::string_view key(std::size_t i) const
    requires Keyed
  {
    return Packing<TextCodec>::view(texts_.data(), rows_[i].key);
  }
  // Sorts the rows added since the last call in with the others, by key
  // bytes, the later of equal keys kept; then drops the slack of growth.
  void order_rows()
    requires Keyed
  {
    sort_keeping_last(rows_, [this](const Row& a, const Row& b) { return key_of(a) < key_of(b); });
    shrink_to_fit();
  }
  // The entry under `key`, or end(); for ordered rows.
  iterator find(std::string_view key) const
    requires Keyed
  {
    const std::size_t i = lower_bound(key);
    return i < rows_.size() && key_of(rows_[i]) == key ? iterator(this, i) : end();
  }
  bool contains(std::string_view key) const
    requires Keyed
  {
    return find(key) != end();
  }
  // The row (or bare value) under `key`; std::out_of_range when none.
  mapped_type at(std::string_view key) const
    requires Keyed
  {
    const iterator it = find(key);
    if (it == end()) throw std::out_of_range("PackedMap::at");
    return it->second;
  }
  // Adds the entry in key order unless its key is held; whether it was
  // added. For tables built a few entries at a time.
  bool emplace(std::string_view key, const T& rec)
    requires Keyed
  {
    const std::size_t i = lower_bound(key);
    if (i < rows_.size() && key_of(rows_[i]) == key) return false;
    push_back(key, rec);
    std::rotate(rows_.begin() + static_cast<std::ptrdiff_t>(i), rows_.end() - 1, rows_.end());
    return true;
  }

  friend bool operator==(const PackedRecords& a, const PackedRecords& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  friend class PackedRef<T, Keyed>;
  template <class, bool>
  friend class PackedRecords;

  Mark push_row() {
    Mark mark{.texts = texts_.size()};
    std::size_t s = 0;
    std::apply([&](const auto&... side) { ((mark.sides[s++] = side.size()), ...); }, sides_);
    Row row{.first = {}, .key = {}, .fields = Layout::empty_fields()};
    if constexpr (Layout::kArrays > 0) {
      std::size_t a = 0;
      std::apply([&](const auto&... array) { ((row.first[a++] = checked_u32(array.size())), ...); }, arrays_);
    }
    rows_.push_back(row);
    return mark;
  }

  std::string_view key_of(const Row& row) const {
    return Packing<TextCodec>::view(texts_.data(), row.key);
  }
  std::size_t lower_bound(std::string_view key) const {
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), key,
                                     [this](const Row& row, std::string_view k) { return key_of(row) < k; });
    return static_cast<std::size_t>(it - rows_.begin());
  }
  mapped_type mapped(std::size_t i) const {
    if constexpr (kBareValue<T>) {
      return (*this)[i].template field<0>();
    } else {
      return (*this)[i];
    }
  }

  // A text of the last row: in a keyed store, one that ends the row's key
  // is that part of the key.
  TextRef pack_text(std::string_view v) {
    if constexpr (Keyed) {
      const TextRef key = rows_.back().key;
      if (kept_in_key(Packing<TextCodec>::view(texts_.data(), key), v)) {
        return TextRef{key.offset + key.size - static_cast<std::uint32_t>(v.size()), static_cast<std::uint32_t>(v.size())};
      }
    }
    return Packing<TextCodec>::pack(texts_, v);
  }
  // A rare value as a new entry of its side vector, or none.
  template <std::size_t I, class V>
  std::uint32_t keep_side(V&& v) {
    auto& side = std::get<Layout::side_of[I]>(sides_);
    side.push_back(std::forward<V>(v));
    return checked_u32(side.size() - 1);
  }
  // Field I of the last row from a value (or a view of one).
  template <std::size_t I, class V>
  void pack_field(const V& value) {
    auto& stored = std::get<I>(rows_.back().fields);
    if constexpr (Layout::template kText<I>) {
      stored = pack_text(value);
    } else if constexpr (Layout::template kSide<I>) {
      const auto* v = P<I>::present(value);
      stored = v ? keep_side<I>(*v) : P<I>::kNone;
    } else {
      stored = P<I>::pack(texts_, value);
    }
  }

  // A new last element of list field I of the last row: at the end of the
  // list, before the elements of the lists after it in the same array, so
  // that lists may be filled in any order. Filled in field order, that is
  // the array's end.
  template <std::size_t I>
  void push_element(const typename P<I>::Element::Stored& element) {
    auto& array = std::get<Layout::array_of[I]>(arrays_);
    Row& row = rows_.back();
    const std::size_t at = std::size_t{Layout::template first_of<I>(row)} + std::get<I>(row.fields);
    array.insert(array.begin() + static_cast<std::ptrdiff_t>(at), element);
    checked_u32(array.size());
    ++std::get<I>(row.fields);
  }

  // Written maps and sets come ordered and each key once; others are
  // ordered here, the last of equal keys kept, as a map assigned in turn
  // would keep it.
  template <std::size_t I>
  void order_list() {
    Row& row = rows_.back();
    auto& array = std::get<Layout::array_of[I]>(arrays_);
    const auto first = array.begin() + Layout::template first_of<I>(row);
    const auto last = first + std::get<I>(row.fields);
    const char* texts = texts_.data();
    const auto key = [texts](const auto& s) { return P<I>::order_key(texts, s); };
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
        if constexpr (P<i>::kOrdered) order_list<i>();
      }
      return true;
    });
  }

  // The last row back to its key alone (its texts, elements and rare
  // values given back), or taken back whole.
  void clear_row(const Mark& mark) {
    Row& row = rows_.back();
    if constexpr (Layout::kArrays > 0) {
      std::size_t a = 0;
      std::apply([&](auto&... array) { (array.resize(row.first[a++]), ...); }, arrays_);
    }
    std::size_t s = 0;
    std::apply([&](auto&... side) { (side.resize(mark.sides[s++]), ...); }, sides_);
    std::size_t texts = mark.texts;
    // The key stays; it may be texts held before the row, not copied again.
    if constexpr (Keyed) texts = std::max<std::size_t>(texts, std::size_t{row.key.offset} + row.key.size);
    texts_.resize(texts);
    row.fields = Layout::empty_fields();
  }
  void drop_row(const Mark& mark) {
    clear_row(mark);
    texts_.resize(mark.texts);
    rows_.pop_back();
  }

  // The last row's fields in their written form.
  bool take_written_form(WrittenCursor& c) {
    if constexpr (kBareValue<T>) {
      return take_field<0>(c);
    } else {
      return take_fields<T>(c, [&](auto i) { return take_field<i>(c); });
    }
  }
  template <std::size_t I>
  bool take_field(WrittenCursor& c) {
    auto& stored = std::get<I>(rows_.back().fields);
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
    } else if constexpr (Layout::template kText<I>) {
      std::string_view v;
      if (!c.text(v)) return false;
      stored = pack_text(v);
      return true;
    } else if constexpr (Layout::template kSide<I>) {
      std::optional<typename P<I>::Side> v;
      if (!P<I>::take(c, v)) return false;
      stored = v ? keep_side<I>(std::move(*v)) : P<I>::kNone;
      return true;
    } else {
      return P<I>::take(c, texts_, stored);
    }
  }

  std::vector<Row> rows_;
  typename Layout::Arrays arrays_;
  typename Layout::Sides sides_;  // the rare values of every row
  std::string texts_;             // every text of every row, end to end
};

template <class T, bool Keyed>
template <std::size_t I>
auto PackedRef<T, Keyed>::field() const {
  const auto& row = store_->rows_[row_];
  using P = typename Layout::template P<I>;
  if constexpr (Layout::template kList<I>) {
    const auto& array = std::get<Layout::array_of[I]>(store_->arrays_);
    return PackedRange<P>(array.data() + Layout::template first_of<I>(row), std::get<I>(row.fields),
                          store_->texts_.data());
  } else if constexpr (Layout::template kSide<I>) {
    const std::uint32_t at = std::get<I>(row.fields);
    return at == P::kNone ? nullptr : &std::get<Layout::side_of[I]>(store_->sides_)[at];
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
  static constexpr std::string_view written_kind = "list";
  using value_type = PackedRecords<T>;

  static void write(CborWriter& w, const PackedRecords<T>& rows) {
    w.array(rows.size());
    for (const PackedRef<T> row : rows) write_record_cbor(w, row);
  }
  static CborResult<PackedRecords<T>> read(CborReader& r) {
    CborList list = KS_TRY(r.begin_list());
    PackedRecords<T> out;
    if (!list.from_bytes) out.reserve(r.reserve_hint(list.remaining, PackedRecords<T>::kRowBytes));
    for (bool first = true;; first = false) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      if (list.from_bytes) return fail(RecordCborCodec<T>::read_byte(r.take_byte(list)).error());
      if (!list.indefinite && out.size() == out.capacity()) {
        out.reserve(reserve_more(r, list.remaining + 1, out.size(), PackedRecords<T>::kRowBytes));
      }
      KS_TRY_VOID(read_row(r, out));
      if (first && !list.indefinite) out.reserve_alike(list.remaining, r);
    }
    // Drops what the sizes taken from the first row overshot.
    out.shrink_to_fit();
    return out;
  }
  static CborResult<PackedRecords<T>> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "array")); }
};

// A keyed store as a field: a map of key to record (to value, for
// BareValue<C>), in key order; read from either length form, text keys, a
// later entry replacing an earlier one of an equal key (see the top of this
// file).
template <class T>
struct PackedMapCodec {
  static constexpr std::string_view written_kind = "map";
  using value_type = PackedMap<T>;

  static void write(CborWriter& w, const PackedMap<T>& rows) {
    w.map(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      w.text(rows.key(i));
      if constexpr (kBareValue<T>) {
        FieldCodec<T, 0>::write(w, rows[i].template field<0>());
      } else {
        write_record_cbor(w, rows[i]);
      }
    }
  }
  // Each record straight into the store where it stands as written, else
  // the general way.
  static CborResult<PackedMap<T>> read(CborReader& r) { return read_entries(r, true); }
  // Every record the general way: what read agrees with.
  static CborResult<PackedMap<T>> read_general(CborReader& r) { return read_entries(r, false); }
  static CborResult<PackedMap<T>> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "map")); }

 private:
  static CborResult<T> read_value(CborReader& r) {
    if constexpr (kBareValue<T>) {
      using C = FieldCodec<T, 0>;
      return T(KS_TRY(C::read(r)));
    } else {
      return read_record_cbor<T>(r);
    }
  }

  static CborResult<PackedMap<T>> read_entries(CborReader& r, bool written_first) {
    constexpr std::size_t kRow = PackedMap<T>::kRowSize;
    CborMapCursor map = KS_TRY(r.begin_map());
    PackedMap<T> out;
    if (!map.indefinite) out.reserve(r.reserve_hint(map.remaining, kRow));
    std::string held;
    for (bool first = true;; first = false) {
      const bool more = KS_TRY(r.next_entry(map));
      if (!more) break;
      if (!map.indefinite && out.size() == out.capacity()) {
        out.reserve(reserve_more(r, map.remaining + 1, out.size(), kRow));
      }
      // The key where it stands as written, else by the text rule.
      std::string_view key;
      if (!r.take_text_in_place(key)) {
        held = KS_TRY(TextCodec::read(r));
        key = held;
      }
      auto row = out.begin_row(key);
      if (!written_first || !row.take_written(r)) row.fill(KS_TRY(read_value(r)));
      row.finish();
      if (first && !map.indefinite) out.reserve_alike(map.remaining, r);
    }
    out.order_rows();
    return out;
  }
};

}  // namespace kestavo

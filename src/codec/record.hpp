#pragma once
// Records described once. A record's field list (name, member, the field's
// codec, presence) drives its JSON writer, its CBOR writer and its readers
// (JSON text, CBOR items, buffered content), so each field is named in one
// place and no direction can drift from another.
//
// Declaring a record: specialise RecordFields beside the record's codec (in
// the codec's .cpp when one file uses it, else in a `<name>_record.hpp`):
//
//   template <>
//   struct RecordFields<ConnectionIr> {
//     // What a value of the wrong type expects (JSON; in CBOR, a byte of a
//     // byte string standing for a list of records); a too-short array form
//     // expects "struct ConnectionIr with 3 elements".
//     static constexpr std::string_view expecting = "struct ConnectionIr";
//     static constexpr auto fields = std::tuple{
//         field<TextCodec>("from", &ConnectionIr::from, kRequired),
//         field<TextCodec>("to", &ConnectionIr::to, kRequired),
//         field<OptionalCodec<TextCodec>>("label", &ConnectionIr::label),
//     };
//   };
//
// and use write_record_json(w, c), write_record_cbor(w, c),
// read_record_json<ConnectionIr>(r), read_record_cbor<ConnectionIr>(r), or,
// for a variant of a tagged form, write_tagged_record_json/_cbor and
// read_record_buffered<T>(content, origin).
//
// Every member of the record stands in a field (a member no field reaches
// stops the build, codec/record_members.hpp), so a record has linkage: not
// in an anonymous namespace.
//
// Fields stand in declaration order: the order writers emit, the element
// order of the array form and the order of the missing-field checks. A
// field may also name a member of a struct the record holds:
// field<TextCodec>("name", &PortIr::port, &PortFields::name, kRequired).
// Presence: kDefault (absent keeps the member's initial value), kRequired,
// kRequiredInArray (absent from a map means the default, but the array form
// must reach it). Records have at most 64 fields. A field whose read default
// differs from the member's initial value says so with its codec:
// ReadDefault<Codec, function returning the default>.
//
// A codec is a struct of static functions for one field type, an overload
// per encoding; only those a record's forms use need exist:
//   static void write(JsonWriter&, const V&);   static JsonResult<V> read(JsonReader&);
//   static void write(CborWriter&, const V&);   static CborResult<V> read(CborReader&);
//   static RecordResult<V> read(BufferedValue&, BufferOrigin);
// and says what it writes, for the tests that fingerprint written forms
// (tests/cpp/testing/written_form_walk.hpp): `written_kind`, say "text".
//
// The written form (codec/written_cursor.hpp): a codec may add
// `static bool take(WrittenCursor&, V& out);`, taking exactly the canonical
// form its writer gives. A record whose RecordFields says
// `static constexpr bool written_first = true;` (in a header, seen wherever
// it is read) is read by RecordCborCodec<T>::read through take_record<T>
// first: a map of exactly its fields in declaration order, keys as written,
// each value by its codec's take, or its read where it has none; the general
// reader (read_general, also alone) reads what that declines, from the start.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "codec/buffered_reader.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_record.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/json_reader.hpp"
#include "codec/json_value_cbor.hpp"
#include "codec/json_writer.hpp"
#include "codec/record_members.hpp"
#include "codec/record_reader.hpp"
#include "codec/written_cursor.hpp"

namespace kestavo {

// Specialised once per record (see above).
template <class T>
struct RecordFields;

enum class Presence : std::uint8_t { Default, Required, RequiredInArray };
inline constexpr Presence kDefault = Presence::Default;
inline constexpr Presence kRequired = Presence::Required;
inline constexpr Presence kRequiredInArray = Presence::RequiredInArray;

template <class Codec, class Record, class Member>
struct Field {
  using codec = Codec;
  FieldSpec spec;
  Member Record::*member;

  constexpr Member& of(Record& rec) const { return rec.*member; }
  constexpr const Member& of(const Record& rec) const { return rec.*member; }
  constexpr auto path() const { return std::tuple{member}; }
};

// A field of a struct the record holds (a port's name inside PortIr): the
// member paths are constants, so reaching it costs what a direct member does.
template <class Codec, class Record, class Outer, class Member>
struct NestedField {
  using codec = Codec;
  FieldSpec spec;
  Outer Record::*outer;
  Member Outer::*member;

  constexpr Member& of(Record& rec) const { return rec.*outer.*member; }
  constexpr const Member& of(const Record& rec) const { return rec.*outer.*member; }
  constexpr auto path() const { return std::tuple{outer, member}; }
};

constexpr FieldSpec field_spec(std::string_view name, Presence presence) {
  return FieldSpec{name, presence == kRequired, presence == kRequiredInArray};
}

template <class Codec, class Record, class Member>
constexpr Field<Codec, Record, Member> field(std::string_view name, Member Record::*member,
                                             Presence presence = kDefault) {
  return {field_spec(name, presence), member};
}

// `field<Codec>("name", &PortIr::port, &PortFields::name, kRequired)`.
template <class Codec, class Record, class Outer, class Member>
constexpr NestedField<Codec, Record, Outer, Member> field(std::string_view name, Outer Record::*outer,
                                                          Member Outer::*member, Presence presence = kDefault) {
  return {field_spec(name, presence), outer, member};
}

// The key of each field of a field table (an array of FieldSpec) as
// written, all in one text built once, so that writing a key is one copy.
// Form gives the size of a name's key and writes it: size(name),
// put(out, name).
template <const auto& Specs, class Form>
struct KeyTexts {
  static constexpr std::size_t kCount = Specs.size();
  static constexpr std::array<std::size_t, kCount + 1> kOffsets = [] {
    std::array<std::size_t, kCount + 1> out{};
    for (std::size_t i = 0; i < kCount; ++i) out[i + 1] = out[i] + Form::size(Specs[i].name);
    return out;
  }();
  static constexpr std::array<char, kOffsets[kCount]> kText = [] {
    std::array<char, kOffsets[kCount]> out{};
    for (std::size_t i = 0; i < kCount; ++i) Form::put(out.data() + kOffsets[i], Specs[i].name);
    return out;
  }();
  static constexpr std::string_view key(std::size_t i) {
    return std::string_view(kText.data() + kOffsets[i], kOffsets[i + 1] - kOffsets[i]);
  }
};

// The JSON text before each value: `,"name":`.
struct JsonKey {
  static constexpr std::size_t size(std::string_view name) { return name.size() + 4; }
  static constexpr void put(char* out, std::string_view name) {
    *out++ = ',';
    *out++ = '"';
    for (char c : name) *out++ = c;
    *out++ = '"';
    *out = ':';
  }
};

// A name as a whole CBOR text item (head, then bytes).
struct CborKey {
  static constexpr std::size_t size(std::string_view name) { return (name.size() < 24 ? 1 : 2) + name.size(); }
  static constexpr void put(char* out, std::string_view name) {
    if (name.size() < 24) {
      *out++ = static_cast<char>(0x60 | name.size());
    } else {
      *out++ = static_cast<char>(0x78);
      *out++ = static_cast<char>(name.size());
    }
    for (char c : name) *out++ = c;
  }
};
template <const auto& Specs>
struct CborKeyTexts : KeyTexts<Specs, CborKey> {
  static_assert(std::ranges::none_of(Specs, [](const FieldSpec& f) { return f.name.size() > 0xFF; }),
                "field names are shorter than 256 bytes");
};

// What the drivers need, derived from the description at compile time.
template <class T>
struct RecordLayout {
  using Description = RecordFields<T>;
  static constexpr const auto& fields = Description::fields;
  static constexpr std::size_t size = std::tuple_size_v<std::remove_cvref_t<decltype(Description::fields)>>;
  // Every member of the record stands in a field, and it has 1 to 64
  // fields (codec/record_members.hpp).
  static_assert(FieldListCheck<T, Description>::checked);

  static constexpr std::array<FieldSpec, size> specs =
      std::apply([](const auto&... f) { return std::array<FieldSpec, size>{f.spec...}; }, Description::fields);

  static constexpr std::string_view expecting() {
    if constexpr (requires { Description::expecting; }) {
      return Description::expecting;
    } else {
      return "map";
    }
  }
  // What a too-short array form expects: the above " with N elements".
  static constexpr std::pair<std::array<char, 64>, std::size_t> kLengthExpecting = [] {
    std::array<char, 64> out{};
    std::size_t n = 0;
    const std::string_view count = "0123456789";
    for (std::string_view part : {expecting(), std::string_view(" with "), size >= 10 ? count.substr(size / 10, 1) : "",
                                  count.substr(size % 10, 1), std::string_view(size == 1 ? " element" : " elements")}) {
      for (char c : part) out[n++] = c;
    }
    return std::pair{out, n};
  }();
  static constexpr std::string_view length_expecting() {
    return {kLengthExpecting.first.data(), kLengthExpecting.second};
  }
  static constexpr std::array<KeyText, size> key_texts =
      std::apply([](const auto&... f) { return std::array<KeyText, size>{KeyText::of(f.spec.name)...}; },
                 Description::fields);
  static constexpr RecordSpec spec{.fields = specs,
                                   .expecting = expecting(),
                                   .length_expecting = length_expecting(),
                                   .key_texts = key_texts};

  // Field names are written as they stand, without JSON escapes.
  static_assert(
      [] {
        for (const FieldSpec& f : specs) {
          for (char c : f.name) {
            if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
          }
        }
        return true;
      }(),
      "field names need no JSON escape");

  // `,"name":` for field i.
  static constexpr std::string_view json_key(std::size_t i) { return KeyTexts<specs, JsonKey>::key(i); }
  // Field i's name as an encoded CBOR text item.
  static constexpr std::string_view cbor_key(std::size_t i) { return CborKeyTexts<specs>::key(i); }
};

// The index of the field named `name`, or kNoField.
template <class T>
constexpr std::size_t field_index(std::string_view name) {
  for (std::size_t i = 0; i < RecordLayout<T>::size; ++i) {
    if (RecordLayout<T>::specs[i].name == name) return i;
  }
  return kNoField;
}

template <class F>
using CodecOf = typename std::remove_cvref_t<F>::codec;

// A field's name as a template argument, `get<"block_path">()`: checked
// against the field list at compile time (field_of).
template <std::size_t N>
struct FieldName {
  char text[N]{};
  constexpr FieldName(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};

// The index of field `Name` of T; a name the record lacks does not compile.
template <class T, FieldName Name>
inline constexpr std::size_t field_of = [] {
  constexpr std::size_t i = field_index<T>(Name.view());
  static_assert(i != kNoField, "the record has no field of this name");
  return i;
}();

// The codec of field I of T.
template <class T, std::size_t I>
using FieldCodec = CodecOf<decltype(std::get<I>(RecordLayout<T>::fields))>;

// The member a field of a list reaches (its path's last hop): how a build
// error names the field.
template <const auto& Fields, std::size_t I>
inline constexpr auto kListMember = [] {
  constexpr auto path = std::get<I>(Fields).path();
  return std::get<std::tuple_size_v<decltype(path)> - 1>(path);
}();

// The report of a check that found field I of a list at fault: a function
// naming Error<Named, &member> (nothing where I is kNoField: none found).
// Its body is compiled apart from the check, so that the check's value
// stays a constant and a failed check is one error.
template <class Named, template <class, auto> class Error, const auto& Fields, std::size_t I>
void report_field() {
  if constexpr (I != kNoField) (void)Error<Named, kListMember<Fields, I>>{};
}

// The build errors of a field whose codec reads nothing from the reader of
// a record's form. Never defined: each is named, with its arguments, in the
// first line of the error, and the compiler then shows the line declaring
// it, with what to do.
template <class Record, auto Member>
struct field_codec_reads_no_cbor;  // the field's codec has no `static CborResult<V> read(CborReader&)` for the member's type V: give it one, or give the field a codec that has one
template <class Record, auto Member>
struct field_codec_reads_no_json;  // the field's codec has no `static JsonResult<V> read(JsonReader&)` for the member's type V: give it one, or give the field a codec that has one

namespace record_detail {

template <class C, class Reader>
concept ReadsFrom = requires(Reader& r) { C::read(r); };

// The first field of T whose codec reads nothing from a Reader, or kNoField.
template <class T, class Reader>
inline constexpr std::size_t kFirstUnread =
    first_index<RecordLayout<T>::size>([](auto i) { return !ReadsFrom<FieldCodec<T, i>, Reader>; });

}  // namespace record_detail

// True when every field of T has a codec reading from a Reader; else false,
// and the build stops at Error<T, &member> for the first that has none. A
// reader goes on only where this holds, so that the report is the build's
// one error.
template <class T, class Reader, template <class, auto> class Error>
inline constexpr bool kFieldsRead =
    ((void)&report_field<T, Error, RecordFields<T>::fields, record_detail::kFirstUnread<T, Reader>>,
     record_detail::kFirstUnread<T, Reader> == kNoField);

// visit(field descriptor) for the field at `index` (a valid index), the
// visits of all fields expanded in place like the cases of a switch.
template <class T, std::size_t I = 0, class Visit>
auto visit_field(std::size_t index, Visit&& visit) {
  if constexpr (I + 1 < RecordLayout<T>::size) {
    if (index != I) return visit_field<T, I + 1>(index, visit);
  }
  return visit(std::get<I>(RecordLayout<T>::fields));
}

// ---- Writers ------------------------------------------------------------------

// Field I as `,"name":value`, or `"name":value` when it comes first.
template <class T, std::size_t I>
void write_field_json(JsonWriter& w, const T& rec, bool first) {
  constexpr const auto& f = std::get<I>(RecordLayout<T>::fields);
  constexpr std::string_view key = RecordLayout<T>::json_key(I);
  w.out().append(first ? key.substr(1) : key);
  CodecOf<decltype(f)>::write(w, f.of(rec));
}

// Every field as `,"name":value` (a comma before the first too).
template <class T>
void write_record_fields_json(JsonWriter& w, const T& rec) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (write_field_json<T, I>(w, rec, false), ...);
  }(std::make_index_sequence<RecordLayout<T>::size>{});
}

// An object of every field in declaration order, absent options as null.
template <class T>
void write_record_json(JsonWriter& w, const T& rec) {
  w.begin_object();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (write_field_json<T, I>(w, rec, I == 0), ...);
  }(std::make_index_sequence<RecordLayout<T>::size>{});
  w.end_object();
}

// A variant of an internally tagged union: {"kind":"variant", fields...}.
template <class T>
void write_tagged_record_json(JsonWriter& w, std::string_view tag_key, std::string_view variant, const T& rec) {
  w.begin_object();
  w.key(tag_key, true);
  w.string(variant);
  write_record_fields_json(w, rec);
  w.end_object();
}

// The record a value is or views: T itself, or the record_type of a view
// of one (a row of a compact store, codec/packed_records.hpp).
template <class R>
struct RecordOfT : std::type_identity<R> {};
template <class R>
  requires requires { typename R::record_type; }
struct RecordOfT<R> : std::type_identity<typename R::record_type> {};
template <class R>
using RecordOf = typename RecordOfT<R>::type;

// Field I of a record or of a view of one (whose field<I>() is a view
// that the field's codec writes as it writes the value).
template <std::size_t I, class R>
decltype(auto) field_value(const R& rec) {
  using T = RecordOf<R>;
  if constexpr (std::is_same_v<R, T>) {
    return std::get<I>(RecordLayout<T>::fields).of(rec);
  } else {
    return rec.template field<I>();
  }
}

// Field I as its encoded key, then its value.
template <std::size_t I, class R>
void write_field_cbor(CborWriter& w, const R& rec) {
  using T = RecordOf<R>;
  constexpr std::string_view key = RecordLayout<T>::cbor_key(I);
  w.record_key(key);
  FieldCodec<T, I>::write(w, field_value<I>(rec));
}

// Inside a map begun with begin_record.
template <class R>
void write_record_fields_cbor(CborWriter& w, const R& rec) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (write_field_cbor<I>(w, rec), ...);
  }(std::make_index_sequence<RecordLayout<RecordOf<R>>::size>{});
}

// A codec whose values are each one head (no array or map) writes them
// already counted, inside a container begun flat.
template <class C, class V>
concept WritesCounted = requires(CborWriter& w, const V& v) { C::write_counted(w, v); };

// Every field of T is written by such a codec: the record is one flat item.
template <class T>
inline constexpr bool kFlatRecord = []<std::size_t... I>(std::index_sequence<I...>) {
  return (WritesCounted<FieldCodec<T, I>, std::remove_cvref_t<decltype(std::get<I>(RecordLayout<T>::fields).of(
                                              std::declval<const T&>()))>> &&
          ...);
}(std::make_index_sequence<RecordLayout<T>::size>{});

// A map of every field in declaration order, absent options as null; of a
// record or of a view of one. A record of scalars only (an id) is counted as
// one item rather than per value: ids are the commonest record of a plan.
template <class R>
void write_record_cbor(CborWriter& w, const R& rec) {
  using T = RecordOf<R>;
  if constexpr (kFlatRecord<T>) {
    w.begin_flat(CborMajor::Map, RecordLayout<T>::size);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((w.put_counted_bytes(RecordLayout<T>::cbor_key(I)), FieldCodec<T, I>::write_counted(w, field_value<I>(rec))),
       ...);
    }(std::make_index_sequence<RecordLayout<T>::size>{});
  } else {
    w.begin_record(RecordLayout<T>::size);
    write_record_fields_cbor(w, rec);
  }
}

// A variant of an internally tagged union: the tag entry, then the fields.
template <class T>
void write_tagged_record_cbor(CborWriter& w, std::string_view tag_key, std::string_view variant, const T& rec) {
  w.begin_record(RecordLayout<T>::size + 1);
  w.record_key_text(tag_key);
  w.text(variant);
  write_record_fields_cbor(w, rec);
}

// ---- Readers ------------------------------------------------------------------

// A field whose codec names a `read_default()` starts a read with that value
// instead of the member's initial one (a new record's default and a read
// record's default may differ).
template <class T>
void apply_read_defaults(T& rec) {
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if constexpr (requires { CodecOf<decltype(f)>::read_default(); }) {
                f.of(rec) = CodecOf<decltype(f)>::read_default();
              }
            }(),
            ...);
      },
      RecordLayout<T>::fields);
}

// A record as a JSON object (fields by key) or array (fields in order).
template <class T>
JsonResult<T> read_record_json(JsonReader& r) {
  T rec{};
  if constexpr (kFieldsRead<T, JsonReader, field_codec_reads_no_json>) {
    apply_read_defaults(rec);
    KS_TRY_VOID(r.read_struct(RecordLayout<T>::spec, [&rec](std::size_t i, JsonReader& in) -> JsonResult<void> {
      return visit_field<T>(i, [&](const auto& f) -> JsonResult<void> {
        f.of(rec) = KS_TRY(CodecOf<decltype(f)>::read(in));
        return Ok{};
      });
    }));
  }
  return rec;
}

// A record standing as a JSON value (an element of a list or map).
template <class T>
struct RecordJsonCodec {
  static constexpr std::string_view written_kind = "record";
  static void write(JsonWriter& w, const T& rec) { write_record_json(w, rec); }
  static JsonResult<T> read(JsonReader& r) { return read_record_json<T>(r); }
};

// A record as a CBOR map (see read_cbor_record); another item is refused
// as an invalid type expecting `expected`.
template <class T>
CborResult<T> read_record_cbor(CborReader& r, std::string_view expected = "map") {
  T rec{};
  if constexpr (kFieldsRead<T, CborReader, field_codec_reads_no_cbor>) {
    apply_read_defaults(rec);
    KS_TRY_VOID(read_cbor_record(
        r, RecordLayout<T>::spec,
        [&rec](std::size_t i, CborReader& in) -> CborResult<void> {
          return visit_field<T>(i, [&](const auto& f) -> CborResult<void> {
            f.of(rec) = KS_TRY(CodecOf<decltype(f)>::read(in));
            return Ok{};
          });
        },
        expected));
  }
  return rec;
}

// The fields of a tagged form's variant from its held content (see
// read_variant_fields).
template <class T>
RecordResult<T> read_record_buffered(TaggedContent& content, BufferOrigin origin) {
  T rec{};
  apply_read_defaults(rec);
  KS_TRY_VOID(read_variant_fields(content, RecordLayout<T>::spec, origin,
                                  [&](std::size_t i, BufferedValue& value) -> RecordResult<void> {
                                    return visit_field<T>(i, [&](const auto& f) -> RecordResult<void> {
                                      f.of(rec) = KS_TRY(CodecOf<decltype(f)>::read(value, origin));
                                      return Ok{};
                                    });
                                  }));
  return rec;
}

// ---- The written form --------------------------------------------------------

// Codec C takes a V from a cursor.
template <class C, class V>
concept Takes = requires(WrittenCursor& c, V& v) {
  { C::take(c, v) } -> std::same_as<bool>;
};

// A value by C's take, or by C's general reader where C has none.
template <class C, class V>
[[gnu::always_inline]] inline bool take_value(WrittenCursor& c, V& out) {
  if constexpr (Takes<C, V>) {
    return C::take(c, out);
  } else {
    return c.delegate<C>(out);
  }
}

// T's fields as the entries of a map already entered (after a tag entry,
// say): in declaration order, keys as the writer gives them, each value by
// take_field(field index).
template <class T, class TakeField>
[[gnu::always_inline]] inline bool take_entries(WrittenCursor& c, TakeField&& take_field) {
  using L = RecordLayout<T>;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((c.key(L::cbor_key(I)) && take_field(std::integral_constant<std::size_t, I>{})) && ...);
  }(std::make_index_sequence<L::size>{});
}

// T's written form: a map of exactly its fields (take_entries).
template <class T, class TakeField>
bool take_fields(WrittenCursor& c, TakeField&& take_field) {
  std::uint64_t n = 0;
  if (!c.head(5, n) || n != RecordLayout<T>::size || !c.enter()) return false;
  if (!take_entries<T>(c, take_field)) return false;
  c.leave();
  return true;
}

// A record in its written form into `rec` (a new value).
template <class T>
bool take_record(WrittenCursor& c, T& rec) {
  if constexpr (kFieldsRead<T, CborReader, field_codec_reads_no_cbor>) {
    apply_read_defaults(rec);
    return take_fields<T>(c, [&](auto i) { return take_value<FieldCodec<T, i>>(c, std::get<i>(RecordLayout<T>::fields).of(rec)); });
  } else {
    return false;
  }
}

// Whether RecordCborCodec<T>::read tries the written form first.
template <class T>
concept WrittenFirstRecord = requires { requires RecordFields<T>::written_first; };

// ---- Records as values ----------------------------------------------------------

// A record's map form as a value of its own (a field of another record, an
// element, a document). The functions are instantiated beside the field
// list, `template struct RecordCborCodec<T>;` after it, and declared to other
// files with `extern template struct RecordCborCodec<T>;`, so that a field
// list that one file holds serves every file. As an element of a list, a
// byte of a byte string standing for the list is refused expecting what the
// record's description says it expects.
template <class T>
struct RecordCborCodec {
  static constexpr std::string_view written_kind = "record";
  using value_type = T;
  static void write(CborWriter& w, const T& rec);
  // A view of one (an element of a compact store).
  template <class R>
    requires(!std::is_same_v<R, T> && std::is_same_v<RecordOf<R>, T>)
  static void write(CborWriter& w, const R& view) {
    write_record_cbor(w, view);
  }
  // The written form first where the record opts in (see take_record).
  static CborResult<T> read(CborReader& r);
  static CborResult<T> read_general(CborReader& r);
  // A template, so that the opt-in is looked at where the record is read
  // (its field list in sight), not where the codec is declared.
  template <class Rec = T>
    requires WrittenFirstRecord<Rec>
  static bool take(WrittenCursor& c, Rec& rec) {
    return take_record(c, rec);
  }
  static CborResult<T> read_byte(std::uint8_t b);
};

template <class T>
void RecordCborCodec<T>::write(CborWriter& w, const T& rec) {
  write_record_cbor(w, rec);
}

template <class T>
CborResult<T> RecordCborCodec<T>::read(CborReader& r) {
  if constexpr (WrittenFirstRecord<T>) {
    return read_written_first<RecordCborCodec>(r);
  } else {
    return read_record_cbor<T>(r);
  }
}

template <class T>
CborResult<T> RecordCborCodec<T>::read_general(CborReader& r) {
  return read_record_cbor<T>(r);
}

template <class T>
CborResult<T> RecordCborCodec<T>::read_byte(std::uint8_t b) {
  return fail(byte_refusal(b, RecordLayout<T>::expecting()));
}

// ---- Codecs of common field types ---------------------------------------------

// Codecs of texts and unsigned integers are also element codecs of lists,
// which say what one byte of a byte string standing for a list reads as.

struct TextCodec {
  static constexpr std::string_view written_kind = "text";
  using value_type = std::string;
  static void write(JsonWriter& w, std::string_view s) { w.string(s); }
  static JsonResult<std::string> read(JsonReader& r) { return r.read_string(); }
  static void write(CborWriter& w, std::string_view s) { w.text(s); }
  static CborResult<std::string> read(CborReader& r) { return r.read_text(); }
  static bool take(WrittenCursor& c, std::string& out) {
    std::string_view t;
    if (!c.text(t)) return false;
    out = std::string(t);  // sized as the general reader sizes it
    return true;
  }
  static RecordResult<std::string> read(BufferedValue& v, BufferOrigin origin) {
    return read_buffered_string(v, origin);
  }
  static CborResult<std::string> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "a string")); }
};

// An unsigned 32-bit integer (CBOR).
struct U32Codec {
  static constexpr std::string_view written_kind = "u32";
  using value_type = std::uint32_t;
  static void write(CborWriter& w, std::uint32_t v) { w.uint(v); }
  static void write_counted(CborWriter& w, std::uint32_t v) { w.put_counted_uint(v); }
  static CborResult<std::uint32_t> read(CborReader& r) { return r.read_u32(); }
  static bool take(WrittenCursor& c, std::uint32_t& v) {
    std::uint64_t x = 0;
    if (!c.uint(x) || x > 0xFFFFFFFFu) return false;
    v = static_cast<std::uint32_t>(x);
    return true;
  }
  static CborResult<std::uint32_t> read_byte(std::uint8_t b) { return std::uint32_t{b}; }
};

// An unsigned 64-bit integer.
struct U64Codec {
  static constexpr std::string_view written_kind = "u64";
  using value_type = std::uint64_t;
  static void write(JsonWriter& w, std::uint64_t v) { w.unsigned_integer(v); }
  static JsonResult<std::uint64_t> read(JsonReader& r) { return r.read_unsigned(); }
  static void write(CborWriter& w, std::uint64_t v) { w.uint(v); }
  static void write_counted(CborWriter& w, std::uint64_t v) { w.put_counted_uint(v); }
  static CborResult<std::uint64_t> read(CborReader& r) { return r.read_u64(); }
  static bool take(WrittenCursor& c, std::uint64_t& v) { return c.uint(v); }
  static CborResult<std::uint64_t> read_byte(std::uint8_t b) { return std::uint64_t{b}; }
};

// A signed 64-bit integer.
struct I64Codec {
  static constexpr std::string_view written_kind = "i64";
  static void write(JsonWriter& w, std::int64_t v) { w.signed_integer(v); }
  static void write(CborWriter& w, std::int64_t v) { w.int64(v); }
  static RecordResult<std::int64_t> read(BufferedValue& v, BufferOrigin origin) {
    return read_buffered_signed(v, origin, kSignedTypeName);
  }
};

// An enumeration without data, as its variant name from `Names` (indexed by
// the enumerator's value). Read back: the name, or a one-entry map naming
// it with a unit value, in each encoding's own words.
template <class E, const auto& Names>
struct EnumNameCodec {
  static constexpr std::string_view written_kind = "names";
  using value_type = E;
  static std::string_view name(E e) { return Names[static_cast<std::size_t>(e)]; }
  static void write(JsonWriter& w, E e) { w.string(name(e)); }
  static JsonResult<E> read(JsonReader& r) { return static_cast<E>(KS_TRY(r.read_unit_enum(Names))); }
  static void write(CborWriter& w, E e) { w.text(name(e)); }
  static CborResult<E> read(CborReader& r) { return static_cast<E>(KS_TRY(read_cbor_unit_variant(r, Names))); }
  static CborResult<E> read_general(CborReader& r) {
    return static_cast<E>(KS_TRY(read_cbor_unit_variant_general(r, Names)));
  }
  static bool take(WrittenCursor& c, E& e) { return c.name(Names, e); }
  static RecordResult<E> read(BufferedValue& v, BufferOrigin origin) {
    return static_cast<E>(KS_TRY(read_buffered_unit_enum(v, Names, origin)));
  }
};

// The value type a codec reads from the given arguments.
template <class C, class... Args>
using ReadValue = typename decltype(C::read(std::declval<Args&>()...))::value_type;

// An element codec's value_type and read_byte, where C has them.
template <class C>
struct OptionalElement {};
template <class C>
  requires requires { typename C::value_type; }
struct OptionalElement<C> {
  using value_type = std::optional<typename C::value_type>;
  static CborResult<value_type> read_byte(std::uint8_t b) { return fail(C::read_byte(b).error()); }
};

// An optional value: null when absent; null (or CBOR undefined) reads as
// absent, anything else through C.
template <class C>
struct OptionalCodec : OptionalElement<C> {
  static constexpr std::string_view written_kind = "optional";
  template <class V>
  static void write(JsonWriter& w, const std::optional<V>& v) {
    w.optional(v, [](JsonWriter& ww, const V& x) { C::write(ww, x); });
  }
  template <class V>
  static void write(CborWriter& w, const std::optional<V>& v) {
    w.optional(v, [](CborWriter& ww, const V& x) { C::write(ww, x); });
  }
  // A rare value of a compact store, seen as a pointer (null: absent).
  template <class V>
  static void write(CborWriter& w, const V* v) {
    if (v) {
      C::write(w, *v);
    } else {
      w.null();
    }
  }
  // Templates, so that only the encodings C reads are required of it.
  template <std::same_as<JsonReader> R>
  static JsonResult<std::optional<ReadValue<C, R>>> read(R& r) {
    if (KS_TRY(r.read_null())) return std::optional<ReadValue<C, R>>();
    return std::optional<ReadValue<C, R>>(KS_TRY(C::read(r)));
  }
  template <std::same_as<CborReader> R>
  static CborResult<std::optional<ReadValue<C, R>>> read(R& r) {
    if (KS_TRY(r.read_absent())) return std::optional<ReadValue<C, R>>();
    return std::optional<ReadValue<C, R>>(KS_TRY(C::read(r)));
  }
  template <std::same_as<BufferedValue> B>
  static RecordResult<std::optional<ReadValue<C, B, BufferOrigin>>> read(B& v, BufferOrigin origin) {
    if (v.is_null()) return std::optional<ReadValue<C, B, BufferOrigin>>();
    return std::optional<ReadValue<C, B, BufferOrigin>>(KS_TRY(C::read(v, origin)));
  }
  template <class V>
    requires Takes<C, V>
  static bool take(WrittenCursor& c, std::optional<V>& out) {
    if (c.absent()) {
      out.reset();
      return true;
    }
    return C::take(c, out.emplace());
  }
};

// An optional JSON value. A JSON null cannot be told from an absent value:
// both read as absent (in CBOR also a value that decodes to null, such as
// a NaN).
struct OptionalJsonValueCodec {
  static constexpr std::string_view written_kind = "optional json value";
  static void write(JsonWriter& w, const std::optional<JsonValue>& v) {
    w.optional(v, [](JsonWriter& ww, const JsonValue& x) { ww.value(x); });
  }
  static void write(CborWriter& w, const std::optional<JsonValue>& v) { w.optional(v, write_json_value); }
  // A compact store's view of one.
  static void write(CborWriter& w, const EncodedJson& v) { write_encoded_json(w, v); }
  static JsonResult<std::optional<JsonValue>> read(JsonReader& r) {
    if (KS_TRY(r.read_null())) return std::optional<JsonValue>();
    return std::optional<JsonValue>(KS_TRY(r.read_value()));
  }
  static CborResult<std::optional<JsonValue>> read(CborReader& r) {
    std::optional<JsonValue> out;
    if (!KS_TRY(r.read_absent())) {
      out = KS_TRY(read_json_value(r));
      if (out->is_null()) out.reset();
    }
    return out;
  }
  static RecordResult<std::optional<JsonValue>> read(BufferedValue& v, BufferOrigin origin) {
    std::optional<JsonValue> out;
    if (!v.is_null()) {
      out = KS_TRY(read_buffered_json_value(v, origin));
      if (out->is_null()) out.reset();
    }
    return out;
  }
  // Absent, a number as one head, or any other value by the general read.
  static bool take(WrittenCursor& c, std::optional<JsonValue>& out) {
    return c.optional_number(out) || c.delegate<OptionalJsonValueCodec>(out);
  }
};

// Any JSON value, null included.
struct JsonValueCodec {
  static constexpr std::string_view written_kind = "json value";
  static void write(JsonWriter& w, const JsonValue& v) { w.value(v); }
  static JsonResult<JsonValue> read(JsonReader& r) { return r.read_value(); }
  static void write(CborWriter& w, const JsonValue& v) { write_json_value(w, v); }
  static CborResult<JsonValue> read(CborReader& r) { return read_json_value(r); }
};

// Codec C, but a read that does not meet the field leaves Default() in it
// rather than the member's initial value.
template <class C, auto Default>
struct ReadDefault : C {
  static auto read_default() { return Default(); }
};

}  // namespace kestavo

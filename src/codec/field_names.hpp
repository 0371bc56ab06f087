#pragma once
// Places outside a field list that name a record's fields by hand (a dict
// order, a hand-tuned comparison, a packed store) hold their names in an
// array checked against the list, so that a field added to the list stops
// the build at each such place until the place names it too. The build
// errors name the field by its member (&Record::member, as the compiler
// prints it), a name that is no field by its characters:
//
//   names_miss_field<Record, &Record::member>
//   names_repeat_field<Record, &Record::member>
//   names_no_field<Record, std::integer_sequence<char, 'n', 'a', 'm', 'e'>>
//
// A field list whose fields another record must also have (by name) is
// checked the same way, the place giving its own error to name the field
// with (kFieldsNamedIn).

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "codec/record.hpp"

namespace kestavo {

// The build errors. Never defined: each is named, with its arguments, in
// the first line of the error, and the compiler then shows the line
// declaring it, with what to do.
template <class Record, auto Member>
struct names_miss_field;  // the names here lack this field of the record's list: add its name
template <class Record, auto Member>
struct names_repeat_field;  // the names here give this field of the record's list twice: keep one
template <class Record, class Name>
struct names_no_field;  // a name here is no field of the record's list: remove it, or add the field

namespace field_names_detail {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

template <const auto& Names, std::size_t K, std::size_t... I>
auto chars_of(std::index_sequence<I...>) -> std::integer_sequence<char, std::string_view(Names[K])[I]...>;
// Name K of Names as a type the compiler prints character by character.
template <const auto& Names, std::size_t K>
using NameChars = decltype(chars_of<Names, K>(std::make_index_sequence<std::string_view(Names[K]).size()>{}));

struct Naming {
  std::size_t missed = kNone;    // the first field no name names
  std::size_t repeated = kNone;  // the first field named twice
  std::size_t unknown = kNone;   // the first name that is no field
};

template <class T, const auto& Names>
constexpr Naming naming() {
  Naming out;
  std::size_t named[RecordLayout<T>::size] = {};
  for (std::size_t k = 0; k < std::size(Names); ++k) {
    const std::size_t i = field_index<T>(Names[k]);
    if (i == kNoField) {
      if (out.unknown == kNone) out.unknown = k;
    } else {
      ++named[i];
    }
  }
  for (std::size_t i = 0; i < RecordLayout<T>::size; ++i) {
    if (named[i] == 0 && out.missed == kNone) out.missed = i;
    if (named[i] > 1 && out.repeated == kNone) out.repeated = i;
  }
  return out;
}

// The report of a name that is no field, a function as report_field is
// (codec/record.hpp): a failed check gives one error per kind.
template <class T, const auto& Names, std::size_t Unknown>
void report_unknown() {
  if constexpr (Unknown != kNone) (void)names_no_field<T, NameChars<Names, Unknown>>{};
}

template <class T, const auto& Names, Naming N = naming<T, Names>()>
inline constexpr bool kNamesChecked =
    ((void)&report_unknown<T, Names, N.unknown>,
     (void)&report_field<T, names_miss_field, RecordFields<T>::fields, N.missed>,
     (void)&report_field<T, names_repeat_field, RecordFields<T>::fields, N.repeated>, true);

// The first field of `Fields` but the one named `except` whose name B's
// list lacks, or kNone.
template <const auto& Fields, class B>
constexpr std::size_t first_missing_from(std::string_view except) {
  return first_index<std::tuple_size_v<std::remove_cvref_t<decltype(Fields)>>>([&](auto i) {
    const std::string_view name = std::get<i>(Fields).spec.name;
    return name != except && field_index<B>(name) == kNoField;
  });
}
template <const auto& Fields, template <auto> class Report, std::size_t Missing>
void report_missing_from() {
  if constexpr (Missing != kNone) (void)Report<kListMember<Fields, Missing>>{};
}

}  // namespace field_names_detail

// True once `Names` (an array of texts) names each field of T exactly once
// and nothing else; else the build stops naming the field missed or given
// twice, or the name that is no field.
template <class T, const auto& Names>
inline constexpr bool kNamesEachField = field_names_detail::kNamesChecked<T, Names>;

// True once each field of `Fields` (a field list) but the one named
// `Except` has a field of its name in B's list; else the build stops at
// Report<&member> for the first that has none (a place's own error, left
// undefined, whose declaration says where the field belongs).
template <const auto& Fields, class B, FieldName Except, template <auto> class Report>
inline constexpr bool kFieldsNamedIn =
    ((void)&field_names_detail::report_missing_from<Fields, Report,
                                                    field_names_detail::first_missing_from<Fields, B>(Except.view())>,
     true);

}  // namespace kestavo

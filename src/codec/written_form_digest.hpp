#pragma once
// The digest of a written form: a 64-bit hash, taken at compile time, of
// what decides where a document's values land. From a root record it takes
// each record reached, once, in the order first met: its field names in
// order, each field's presence, and what each field's codec holds (records,
// variant names); a record met before stands as its place in that order,
// so a record may hold itself (a system holds its subsystems). Nothing else
// enters it: a codec renamed or code moved keeps the digest; a field
// inserted, moved, renamed or made required, or a held record's list
// changed, moves it.
//
// What a codec holds is read from its type: a template argument that is a
// record (a type with a field list) is held, and any other is looked into
// the same way (ListCodec<RecordCborCodec<T>>, MapCodec<Map, K, V>,
// OptionalCodec<C>, ...); EnumNameCodec holds its names. A codec that
// writes what its type does not show says so:
//
//   using written_records = std::tuple<StoredId>;              // records it writes
//   static constexpr const auto& written_names = kDTypeNames;  // names it writes
//
// A record written as its one value alone (`written_bare` in its field
// list) stands for that value's codec.
//
// Each form also carries its record's type and each field its codec's, so
// that a test can fingerprint the records one by one
// (tests/cpp/artifact/written_form_fingerprint_test.cpp).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "codec/record.hpp"

namespace kestavo {

template <class T>
struct PackedListCodec;
template <class T>
struct PackedMapCodec;

struct WrittenForm;

// What a field's codec holds: a record's form, or variant names (their
// digest).
struct HeldForm {
  const WrittenForm* record = nullptr;
  std::uint64_t names = 0;
};

struct WrittenField {
  FieldSpec spec;
  const HeldForm* held = nullptr;
  std::size_t held_count = 0;
  const std::type_info* codec = nullptr;
};

// A record's fields in order.
struct WrittenForm {
  const WrittenField* fields = nullptr;
  std::size_t count = 0;
  const std::type_info* record = nullptr;
};

namespace written_form_detail {

// FNV-1a over the bytes of each token.
struct Hash {
  std::uint64_t value = 0xcbf29ce484222325ull;
  constexpr void byte(unsigned char b) { value = (value ^ b) * 0x100000001b3ull; }
  constexpr void number(std::uint64_t n) {
    for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>(n >> (8 * i)));
  }
  constexpr void text(std::string_view s) {
    number(s.size());
    for (char c : s) byte(static_cast<unsigned char>(c));
  }
};

constexpr std::uint64_t names_digest(const auto& names) {
  Hash h;
  h.number(std::size(names));
  for (std::string_view n : names) h.text(n);
  return h.value;
}

template <class T>
concept HasFieldList = requires { RecordFields<T>::fields; };

template <class T>
concept WrittenRecord = HasFieldList<T> && !requires { requires RecordFields<T>::written_bare; };

// What a type holds, as a list of these.
template <class T>
struct Record {};
template <std::uint64_t Digest>
struct Names {};
template <class... E>
struct List {};

template <class... L>
struct Cat {
  using type = List<>;
};
template <class... A>
struct Cat<List<A...>> {
  using type = List<A...>;
};
template <class... A, class... B, class... Rest>
struct Cat<List<A...>, List<B...>, Rest...> : Cat<List<A..., B...>, Rest...> {};

// Each once, in the order first met: a record held by a codec and by its
// value type is held once.
template <class Out, class... In>
struct Once {
  using type = Out;
};
template <class... Out, class E, class... In>
struct Once<List<Out...>, E, In...>
    : Once<std::conditional_t<(std::is_same_v<E, Out> || ...), List<Out...>, List<Out..., E>>, In...> {};
template <class L>
struct OnceOf;
template <class... E>
struct OnceOf<List<E...>> : Once<List<>, E...> {};

template <class C, bool = WrittenRecord<C>>
struct Held;

template <class Records>
struct DeclaredRecords;
template <class... R>
struct DeclaredRecords<std::tuple<R...>> {
  static_assert((HasFieldList<R> && ...),
                "a codec's written_records are records whose field lists this file includes");
  using type = List<Record<R>...>;
};

template <class C>
struct Declared {
  using type = List<>;
};
template <class C>
  requires requires { typename C::written_records; }
struct Declared<C> : DeclaredRecords<typename C::written_records> {};

template <class C>
struct DeclaredNames {
  using type = List<>;
};
template <class C>
  requires requires { C::written_names; }
struct DeclaredNames<C> {
  using type = List<Names<names_digest(C::written_names)>>;
};

// A codec of records (a record's own, a store's): a list out of sight
// would hold nothing here and go unnoticed.
template <class T>
struct RecordArgument : Held<T> {
  static_assert(HasFieldList<T>, "the field list of a record written here is not in sight: keep it in a header");
};

template <class C>
struct Args {
  using type = List<>;
};
template <template <class...> class Tmpl, class... A>
struct Args<Tmpl<A...>> : Cat<typename Held<A>::type...> {};
template <class E, const auto& N>
struct Args<EnumNameCodec<E, N>> {
  using type = List<Names<names_digest(N)>>;
};
template <class C, auto Default>
struct Args<ReadDefault<C, Default>> : Held<C> {};
template <class T>
struct Args<RecordCborCodec<T>> : RecordArgument<T> {};
template <class T>
struct Args<RecordJsonCodec<T>> : RecordArgument<T> {};
template <class T>
struct Args<PackedListCodec<T>> : RecordArgument<T> {};
template <class T>
struct Args<PackedMapCodec<T>> : RecordArgument<T> {};

template <class C, bool>
struct Held : Cat<typename Declared<C>::type, typename DeclaredNames<C>::type, typename Args<C>::type> {};
template <class C>
struct Held<C, true> {
  using type = List<Record<C>>;
};

template <class T>
inline constexpr std::size_t kListSize = std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<T>::fields)>>;

template <class T, class = std::make_index_sequence<kListSize<T>>>
struct FormOf;

template <class T>
constexpr HeldForm held_form(Record<T>) {
  return {&FormOf<T>::form, 0};
}
template <std::uint64_t Digest>
constexpr HeldForm held_form(Names<Digest>) {
  return {nullptr, Digest};
}

template <class L>
struct HeldForms;
template <class... E>
struct HeldForms<List<E...>> {
  static constexpr std::size_t count = sizeof...(E);
  // One more, so that none is empty.
  static constexpr HeldForm items[sizeof...(E) + 1] = {held_form(E{})..., HeldForm{}};
};

template <class T, std::size_t I>
using ListField = std::tuple_element_t<I, std::remove_cvref_t<decltype(RecordFields<T>::fields)>>;

template <class T, std::size_t I>
constexpr WrittenField field_form() {
  using H = HeldForms<typename OnceOf<typename Held<CodecOf<ListField<T, I>>>::type>::type>;
  return {std::get<I>(RecordFields<T>::fields).spec, H::items, H::count, &typeid(CodecOf<ListField<T, I>>)};
}

template <class T, std::size_t... I>
struct FormOf<T, std::index_sequence<I...>> {
  static constexpr WrittenField fields[sizeof...(I)] = {field_form<T, I>()...};
  static constexpr WrittenForm form{fields, sizeof...(I), &typeid(T)};
};

}  // namespace written_form_detail

// The form of record T.
template <class T>
inline constexpr const WrittenForm& kWrittenForm = written_form_detail::FormOf<T>::form;

inline constexpr std::size_t kMaxWrittenForms = 256;

// The records a root reaches, in the order first met, and the digest.
struct WrittenFormWalk {
  const WrittenForm* forms[kMaxWrittenForms] = {};
  std::size_t count = 0;
  std::uint64_t digest = 0;

  constexpr bool reaches(const WrittenForm& form) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (forms[i] == &form) return true;
    }
    return false;
  }
};

namespace written_form_detail {

// Past kMaxWrittenForms records the walk is no constant expression.
constexpr void take(WrittenFormWalk& walk, Hash& h, const WrittenForm* form) {
  for (std::size_t i = 0; i < walk.count; ++i) {
    if (walk.forms[i] == form) {
      h.byte('B');
      h.number(i);
      return;
    }
  }
  walk.forms[walk.count++] = form;
  h.byte('R');
  h.number(form->count);
  for (std::size_t f = 0; f < form->count; ++f) {
    const WrittenField& field = form->fields[f];
    h.text(field.spec.name);
    h.byte(field.spec.required ? 1 : 0);
    h.byte(field.spec.required_in_array ? 1 : 0);
    h.number(field.held_count);
    for (std::size_t k = 0; k < field.held_count; ++k) {
      const HeldForm& held = field.held[k];
      if (held.record) {
        take(walk, h, held.record);
      } else {
        h.byte('N');
        h.number(held.names);
      }
    }
  }
}

}  // namespace written_form_detail

template <class Root>
inline constexpr WrittenFormWalk kWrittenFormWalk = [] {
  WrittenFormWalk walk;
  written_form_detail::Hash h;
  written_form_detail::take(walk, h, &kWrittenForm<Root>);
  walk.digest = h.value;
  return walk;
}();

template <class Root>
inline constexpr std::uint64_t kWrittenFormDigest = kWrittenFormWalk<Root>.digest;

}  // namespace kestavo

#pragma once
// The written form a root record's document takes, for the tests that pin
// it: each record reached, once, in the order first met, with its fields in
// order, each field's presence, what its codec writes and what it holds.
// written_form_fingerprint_test.cpp fingerprints the records by these;
// plan_written_form_walk_test.cpp checks the plan's against a written plan.
//
// A field's codec says what it writes by declarations beside it (src/):
//
//   static constexpr std::string_view written_kind = "text";    // what it writes
//   using written_records = std::tuple<StoredId>;                // records it writes
//   static constexpr const auto& written_names = kDTypeNames;   // names it writes
//
// A codec that derives from another inherits all three. The rest is read
// from the codec's type: a template argument that is a record is held; one
// with a written kind is a codec, its kind counted and its own arguments
// looked into; any other class template is looked into the same way (a
// map's type, ...). EnumNameCodec holds its names, ReadDefault<C, ...>
// stands for C, and a record written as its one value alone (`written_bare`
// in its field list) for that value's codec. A field's codec without a
// written kind, or a type with a `write` or `read` without one inside it,
// stops the build (codec_lacks_written_kind).
//
// Records are named by kRecordName<T> (testing/written_record_names.hpp for
// the plan's and the description's), not by their C++ types, so that a
// fingerprint stays the same wherever the code moves; one reached without
// a name stops the build (record_lacks_name).

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/record.hpp"

namespace kestavo {

template <class T>
struct PackedListCodec;
template <class T>
struct PackedMapCodec;

// The build errors. Never defined: each is named, with its argument, in the
// first line of the error the compiler gives where one is needed, and the
// compiler then shows the line declaring it, with what to do.
template <class Codec>
struct codec_lacks_written_kind;  // a field's codec, or a codec in its type, says not what it writes: give it `static constexpr std::string_view written_kind = "...";` (its written form: "text", "u64", "list", ...)
template <class Record>
struct record_lacks_name;  // a written form reaches this record: name it in testing/written_record_names.hpp, `template <> inline constexpr std::string_view kRecordName<Record> = "Record";`

// A record's name, as the fingerprints give it: every record reached has
// one.
template <class T>
inline constexpr std::string_view kRecordName{};

struct WrittenForm;

// A codec's written kind, followed in a field's list by the kinds of its
// `args` codec arguments (a tree in pre-order).
struct CodecKind {
  std::string_view kind;
  std::size_t args = 0;
};

// What a field's codec holds: a record's form, or variant names.
struct HeldForm {
  const WrittenForm* record = nullptr;
  std::span<const std::string_view> names;
};

struct WrittenField {
  FieldSpec spec;
  std::span<const CodecKind> kinds;
  std::span<const HeldForm> held;
};

// A record's fields in order.
struct WrittenForm {
  std::string_view record;
  std::span<const WrittenField> fields;
};

namespace written_form_walk_detail {

template <class T>
concept HasFieldList = requires { RecordFields<T>::fields; };

template <class T>
concept WrittenRecord = HasFieldList<T> && !requires { requires RecordFields<T>::written_bare; };

template <class C>
concept HasWrittenKind = requires {
  { C::written_kind } -> std::convertible_to<std::string_view>;
};

// Whether class C has a member named `write` or `read`, as a codec has:
// the name is then ambiguous in a class that derives from C and from one
// holding both names.
struct CodecFunctions {
  void write();
  void read();
};
template <class C>
struct BesideCodecFunctions : C, CodecFunctions {};
template <class C>
concept CodecLike = std::is_class_v<C> && !std::is_final_v<C> &&
                    (!requires { &BesideCodecFunctions<C>::write; } || !requires { &BesideCodecFunctions<C>::read; });

template <class... E>
struct List {};
// What a codec holds.
template <class T>
struct Record {};
template <const auto& N>
struct Names {};
// A codec's kind, with `Args` codec arguments.
template <class C, std::size_t Args>
struct Kind {};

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

// A codec that says not what it writes, reported apart from the form
// being made, so that the build stops with this one error.
template <class C>
struct Unsaid {
  static void report() { (void)codec_lacks_written_kind<C>{}; }  // give the codec its written kind
};

// What a type standing in a codec's type adds: the kinds of the codecs in
// it, `roots` of them at its top, what they hold, and the codecs in it that
// say not what they write.
template <class Kinds = List<>, class Held = List<>, std::size_t Roots = 0, class Faults = List<>>
struct Found {
  using kinds = Kinds;
  using held = Held;
  static constexpr std::size_t roots = Roots;
  using faults = Faults;
};
template <class... F>
using Joined = Found<typename Cat<typename F::kinds...>::type, typename Cat<typename F::held...>::type,
                     (std::size_t{0} + ... + F::roots), typename Cat<typename F::faults...>::type>;

template <class A>
struct Look;

// A class template's arguments, each looked into.
template <class A>
struct Args : Found<> {};
template <template <class...> class Tmpl, class... A>
struct Args<Tmpl<A...>> : Joined<Look<A>...> {};
template <class E, const auto& N>
struct Args<EnumNameCodec<E, N>> : Found<List<>, List<Names<N>>> {};
// A codec of records (a record's own, a store's): a list out of sight
// would hold nothing here and go unnoticed.
template <class T>
struct RecordArgument : Look<T> {
  static_assert(HasFieldList<T>, "the field list of a record written here is not in sight: keep it in a header");
};
template <class T>
struct Args<RecordCborCodec<T>> : RecordArgument<T> {};
template <class T>
struct Args<RecordJsonCodec<T>> : RecordArgument<T> {};
template <class T>
struct Args<PackedListCodec<T>> : RecordArgument<T> {};
template <class T>
struct Args<PackedMapCodec<T>> : RecordArgument<T> {};

template <class Records>
struct DeclaredRecords;
template <class... R>
struct DeclaredRecords<std::tuple<R...>> {
  static_assert((HasFieldList<R> && ...), "a codec's written_records are records whose field lists are in sight");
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
  using type = List<Names<C::written_names>>;
};

template <class C, class A = Args<C>>
using CodecFound = Found<typename Cat<List<Kind<C, A::roots>>, typename A::kinds>::type,
                         typename Cat<typename Declared<C>::type, typename DeclaredNames<C>::type,
                                      typename A::held>::type,
                         1, typename A::faults>;

template <class A>
struct Look : Args<A> {};
template <WrittenRecord A>
struct Look<A> : Found<List<>, List<Record<A>>> {};
template <class A>
  requires(!WrittenRecord<A> && HasWrittenKind<A>)
struct Look<A> : CodecFound<A> {};
template <class A>
  requires(!WrittenRecord<A> && !HasWrittenKind<A> && CodecLike<A>)
struct Look<A> : Found<List<>, List<>, 0, List<Unsaid<A>>> {};
template <class C, auto Default>
struct Look<ReadDefault<C, Default>> : Look<C> {};

// A field's codec, which must say what it writes.
template <class C>
struct FieldLook : Look<C> {};
template <class C>
  requires(!HasWrittenKind<C>)
struct FieldLook<C> : Found<List<>, List<>, 0, List<Unsaid<C>>> {};

template <class... Fault>
constexpr void report(List<Fault...>) {
  ((void)&Fault::report, ...);
}

template <class T>
struct Unnamed {
  static void report() { (void)record_lacks_name<T>{}; }  // name the record
};
template <class T>
constexpr std::string_view record_name() {
  if constexpr (kRecordName<T>.empty()) report(List<Unnamed<T>>{});
  return kRecordName<T>;
}

template <class T>
inline constexpr std::size_t kListSize = std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<T>::fields)>>;

template <class T, class = std::make_index_sequence<kListSize<T>>>
struct FormOf;

template <class T>
constexpr HeldForm held_form(Record<T>) {
  return {&FormOf<T>::form, {}};
}
template <const auto& N>
constexpr HeldForm held_form(Names<N>) {
  return {nullptr, N};
}

template <class L>
struct HeldForms;
// Arrays, one item longer so that none is empty, taken by their address:
// a record holding itself takes its own while it is being made.
template <class... E>
struct HeldForms<List<E...>> {
  static constexpr std::size_t count = sizeof...(E);
  static constexpr HeldForm items[sizeof...(E) + 1] = {held_form(E{})..., HeldForm{}};
};

template <class L>
struct Kinds;
template <class... C, std::size_t... A>
struct Kinds<List<Kind<C, A>...>> {
  static constexpr std::size_t count = sizeof...(C);
  static constexpr CodecKind items[sizeof...(C) + 1] = {CodecKind{C::written_kind, A}..., CodecKind{}};
};

template <class T, std::size_t I>
using ListField = std::tuple_element_t<I, std::remove_cvref_t<decltype(RecordFields<T>::fields)>>;

template <class T, std::size_t I>
constexpr WrittenField field_form() {
  using F = FieldLook<CodecOf<ListField<T, I>>>;
  using K = typename F::kinds;
  using H = HeldForms<typename OnceOf<typename F::held>::type>;
  report(typename F::faults{});
  return {std::get<I>(RecordFields<T>::fields).spec, {Kinds<K>::items, Kinds<K>::count}, {H::items, H::count}};
}

template <class T, std::size_t... I>
struct FormOf<T, std::index_sequence<I...>> {
  static constexpr WrittenField fields[sizeof...(I)] = {field_form<T, I>()...};
  static constexpr WrittenForm form{record_name<T>(), {fields, sizeof...(I)}};
};

inline void take(std::vector<const WrittenForm*>& met, const WrittenForm& form) {
  if (std::find(met.begin(), met.end(), &form) != met.end()) return;
  met.push_back(&form);
  for (const WrittenField& field : form.fields) {
    for (const HeldForm& held : field.held) {
      if (held.record) take(met, *held.record);
    }
  }
}

}  // namespace written_form_walk_detail

// The form of record T.
template <class T>
inline constexpr const WrittenForm& kWrittenForm = written_form_walk_detail::FormOf<T>::form;

// The records a root reaches, in the order first met.
struct WrittenFormWalk {
  std::vector<const WrittenForm*> forms;

  bool reaches(const WrittenForm& form) const { return std::find(forms.begin(), forms.end(), &form) != forms.end(); }
};

template <class Root>
WrittenFormWalk written_form_walk() {
  WrittenFormWalk walk;
  written_form_walk_detail::take(walk.forms, kWrittenForm<Root>);
  return walk;
}

}  // namespace kestavo

#pragma once
// Views that stand in a record's field order: a struct with one member per
// field of the record's list, in the list's order, each a view of the
// member the field reaches (a text's std::string_view, a vector's span, an
// optional's value by pointer, or the value itself). A record held in
// another form (packed) is built from and seen through such views; code
// that takes a view's members by position (tie_members) then takes its
// record's fields, and the conversions between the two follow from the
// list.
//
// kPositionalView<Record, View> checks a view against the list. Where they
// disagree, the build stops naming the field by its member:
//
//   view_lacks_field<View, &Record::member>          no member at the field's position
//   view_member_not_of_field<View, &Record::member>  the member there views another type
//   view_member_past_fields<View, position>          a member after the last field
//
// A view's member of type V views a record's member of type M when
// MemberView<V, M> is defined: borrow(m) gives the view, copy(v, m) sets the
// member from it. A reference member views what it refers to.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/record.hpp"
#include "codec/record_members.hpp"

namespace kestavo {

// Undefined for a V that views no M.
template <class V, class M>
struct MemberView {};

template <class M>
struct MemberView<M, M> {
  static const M& borrow(const M& m) { return m; }
  static void copy(const M& v, M& m) { m = v; }
};

template <>
struct MemberView<std::string_view, std::string> {
  static std::string_view borrow(const std::string& m) { return m; }
  static void copy(std::string_view v, std::string& m) { m.assign(v); }
};

template <class E>
struct MemberView<std::span<const E>, std::vector<E>> {
  static std::span<const E> borrow(const std::vector<E>& m) { return m; }
  static void copy(std::span<const E> v, std::vector<E>& m) { m.assign(v.begin(), v.end()); }
};

// Null stands for the member's empty value.
template <class M>
struct MemberView<const M*, M> {
  static const M* borrow(const M& m) { return &m; }
  static void copy(const M* v, M& m) { m = v ? *v : M(); }
};

// Null when absent.
template <class M>
struct MemberView<const M*, std::optional<M>> {
  static const M* borrow(const std::optional<M>& m) { return m ? &*m : nullptr; }
  static void copy(const M* v, std::optional<M>& m) {
    if (v) {
      m = *v;
    } else {
      m.reset();
    }
  }
};

template <class V, class M>
  requires(!std::is_same_v<V, M>)
struct MemberView<std::optional<V>, std::optional<M>> {
  static std::optional<V> borrow(const std::optional<M>& m) {
    if (!m) return std::nullopt;
    return MemberView<V, M>::borrow(*m);
  }
  static void copy(const std::optional<V>& v, std::optional<M>& m) {
    if (v) {
      MemberView<V, M>::copy(*v, m.emplace());
    } else {
      m.reset();
    }
  }
};

template <class V, class M>
concept ViewsMember = requires { &MemberView<V, M>::borrow; };

// The build errors. Never defined: each is named, with its arguments, in
// the first line of the error, and the compiler then shows the line
// declaring it, with what to do.
template <class View, auto Member>
struct view_lacks_field;  // the view has no member at this field's position: add one viewing the field's member
template <class View, auto Member>
struct view_member_not_of_field;  // the view's member at this field's position views no member of the field's type (MemberView): a view's members stand in the order of the record's fields
template <class View, std::size_t Position>
struct view_member_past_fields;  // the view has a member at this position, past the record's last field

namespace record_views_detail {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

template <class View>
using Tied = decltype(tie_members<aggregate_member_count<View>()>(std::declval<View&>()));
// The type of member I of a view, and of the member field I of a record's
// list reaches.
template <class View, std::size_t I>
using ViewMember = std::remove_cvref_t<std::tuple_element_t<I, Tied<View>>>;
template <class Record, std::size_t I>
using RecordMember =
    std::remove_cvref_t<decltype(std::get<I>(RecordLayout<Record>::fields).of(std::declval<const Record&>()))>;
template <class View, class Record, std::size_t I>
using ViewOf = MemberView<ViewMember<View, I>, RecordMember<Record, I>>;

struct Mismatch {
  std::size_t not_of = kNone;  // the first field whose position holds a view of another type
  std::size_t lacks = kNone;   // the first field past the view's members
  std::size_t past = kNone;    // the first member past the fields
};

template <class Record, class View, std::size_t... I>
constexpr std::size_t first_not_of(std::index_sequence<I...>) {
  std::size_t first = kNone;
  ((first = first == kNone && !ViewsMember<ViewMember<View, I>, RecordMember<Record, I>> ? I : first), ...);
  return first;
}

template <class Record, class View>
constexpr Mismatch mismatch() {
  constexpr std::size_t fields = RecordLayout<Record>::size;
  constexpr std::size_t members = aggregate_member_count<View>();
  Mismatch out;
  out.not_of = first_not_of<Record, View>(std::make_index_sequence<std::min(fields, members)>{});
  if (out.not_of == kNone && members < fields) out.lacks = members;
  if (out.not_of == kNone && members > fields) out.past = fields;
  return out;
}

// The report of a member past the fields, a function as report_field is
// (codec/record.hpp).
template <class View, std::size_t Position>
void report_past() {
  if constexpr (Position != kNone) (void)view_member_past_fields<View, Position>{};
}

template <class Record, class View, Mismatch M = mismatch<Record, View>()>
inline constexpr bool kViewChecked =
    ((void)&report_field<View, view_member_not_of_field, RecordLayout<Record>::fields, M.not_of>,
     (void)&report_field<View, view_lacks_field, RecordLayout<Record>::fields, M.lacks>,
     (void)&report_past<View, M.past>, M.not_of == kNone && M.lacks == kNone && M.past == kNone);

template <class View, class Record, std::size_t... I>
View borrow(const Record& rec, std::index_sequence<I...>) {
  return View{ViewOf<View, Record, I>::borrow(std::get<I>(RecordLayout<Record>::fields).of(rec))...};
}

template <class Record, class View, std::size_t... I>
void copy(const View& view, Record& rec, std::index_sequence<I...>) {
  const auto members = tie_members<sizeof...(I)>(view);
  (ViewOf<View, Record, I>::copy(std::get<I>(members), std::get<I>(RecordLayout<Record>::fields).of(rec)), ...);
}

}  // namespace record_views_detail

// True once View has one member per field of Record's list, in order, each
// viewing the field's member; else false, and the build stops naming the
// first field (or member) that disagrees. Code using the view goes on only
// where this holds, so that the report is the build's one error.
template <class Record, class View>
inline constexpr bool kPositionalView = record_views_detail::kViewChecked<Record, View>;

// The view of a record, each member borrowed.
template <class View, class Record>
View view_of_record(const Record& rec) {
  if constexpr (kPositionalView<Record, View>) {
    return record_views_detail::borrow<View>(rec, std::make_index_sequence<RecordLayout<Record>::size>{});
  } else {
    return View{};
  }
}

// A record of a view's members, each copied.
template <class Record, class View>
Record record_of_view(const View& view) {
  Record rec{};
  if constexpr (kPositionalView<Record, View>) {
    record_views_detail::copy(view, rec, std::make_index_sequence<RecordLayout<Record>::size>{});
  }
  return rec;
}

}  // namespace kestavo

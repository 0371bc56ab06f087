#pragma once
// The members of a struct, counted and bound in declaration order without
// naming them (structured bindings), and the check built on that: every
// member of a record stands in a field of its list, so none is dropped
// without a word by the forms the list drives.
//
// A field says which member it reaches by its path(): a tuple of member
// pointers, one per hop (the record's member, then a member of the struct
// it holds, and so on; a hop may go through a box to the boxed struct).
// Every struct met on the way is checked the same way. The build stops,
// with one error whose first line names the record and the member, when
//   - a member is reached by no field: field_list_lacks_member<record,
//     struct, position (from 0), type, member declared just before it>
//     (field_list_lacks_members_beside_bases<record, struct, members,
//     reached> for a struct whose bases hold members too: it cannot be
//     bound, only counted);
//   - two fields reach the same member: field_list_repeats_member<record,
//     &member>;
//   - the fields reaching one struct's members do not stand in the order
//     the members are declared: field_listed_after<record, &member,
//     &member declared after it whose field stands before>.
// A member a record leaves out of its written forms on purpose (a cache,
// a derived index) is declared beside its list, by name:
//   static constexpr auto unwritten = std::tuple{&Record::member};
// and then is no field's (field_list_writes_unwritten_member otherwise).
// A record has 1 to 64 fields (field_list_empty<record>,
// field_list_past_field_limit<record, fields, 64>), and the structs its
// fields reach at most 64 members (struct_past_member_limit<record,
// struct, 64>).
//
// A struct written as a tuple (TupleCodec) is bound too: kTupleMembers
// stops the build at tuple_codec_lacks_member<struct, position, type> or
// tuple_codec_element_past_members<struct, position> where its members
// are not one per element of the codec.
//
// The check costs little where it passes: an aggregate whose fields reach
// n distinct members has no other exactly when it takes an initialiser of
// n elements and none of n + 1.

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kestavo {

namespace record_members_detail {

// Stands for any member in an aggregate initialiser; never called.
struct AnyMember {
  template <class U>
  operator U&() const&& noexcept;
};

template <class S, std::size_t... I>
constexpr bool initialised_by(std::index_sequence<I...>) {
  return requires { S{(void(I), AnyMember{})...}; };
}

}  // namespace record_members_detail

// The most members a struct here may have for its members to be bound, and
// the most fields a record's list may have (a read marks the fields it met
// in one 64-bit word).
inline constexpr std::size_t kMaxBoundMembers = 64;

namespace record_members_detail {

// Whether S takes an initialiser of n elements.
template <class S, std::size_t N>
inline constexpr bool kInitialisedBy = initialised_by<S>(std::make_index_sequence<N>{});

// The longest initialiser S takes, one of Lo or more elements and fewer
// than Hi, S taking Lo and every one shorter.
template <class S, std::size_t Lo, std::size_t Hi>
consteval std::size_t longest_initialiser() {
  constexpr std::size_t mid = Lo + (Hi - Lo) / 2;
  if constexpr (Hi - Lo == 1) {
    return Lo;
  } else if constexpr (kInitialisedBy<S, mid>) {
    return longest_initialiser<S, mid, Hi>();
  } else {
    return longest_initialiser<S, Lo, mid>();
  }
}

// The same, sought from N down: a struct holding a reference (a view)
// takes none that leaves the reference out.
template <class S, std::size_t N>
consteval std::size_t longest_initialiser_down() {
  if constexpr (N == 0 || kInitialisedBy<S, N>) {
    return N;
  } else {
    return longest_initialiser_down<S, N - 1>();
  }
}

}  // namespace record_members_detail

// How many members an aggregate has, kMaxBoundMembers + 1 standing for
// more: the longest initialiser it takes. One taking the empty initialiser
// takes every one up to that, so the longest is found by halving.
template <class S>
constexpr std::size_t aggregate_member_count() {
  static_assert(std::is_aggregate_v<S>);
  if constexpr (record_members_detail::kInitialisedBy<S, 0>) {
    return record_members_detail::longest_initialiser<S, 0, kMaxBoundMembers + 2>();
  } else {
    return record_members_detail::longest_initialiser_down<S, kMaxBoundMembers + 1>();
  }
}

// The N members of `s`, in declaration order, as a tuple of references. A
// struct of another number of members does not compile here: the compiler
// says how many it has. The names bound are a0 .. a7, b0 .. b7, ..., h7;
// a row gives the eight cases of N from 8q + 1, the names of the rows
// before it first.
template <std::size_t N, class S>
constexpr auto tie_members(S& s) {
  static_assert(N >= 1 && N <= kMaxBoundMembers, "structs here have 1 to 64 members");
#define KS_TIE(...)        \
  auto& [__VA_ARGS__] = s; \
  return std::tie(__VA_ARGS__)
#define KS_1(x) x##0
#define KS_2(x) KS_1(x), x##1
#define KS_3(x) KS_2(x), x##2
#define KS_4(x) KS_3(x), x##3
#define KS_5(x) KS_4(x), x##4
#define KS_6(x) KS_5(x), x##5
#define KS_7(x) KS_6(x), x##6
#define KS_8(x) KS_7(x), x##7
#define KS_ROW(q, x, ...)                                                                            \
  if constexpr (N == 8 * q + 1) { KS_TIE(__VA_ARGS__ KS_1(x)); }                                    \
  else if constexpr (N == 8 * q + 2) { KS_TIE(__VA_ARGS__ KS_2(x)); }                               \
  else if constexpr (N == 8 * q + 3) { KS_TIE(__VA_ARGS__ KS_3(x)); }                               \
  else if constexpr (N == 8 * q + 4) { KS_TIE(__VA_ARGS__ KS_4(x)); }                               \
  else if constexpr (N == 8 * q + 5) { KS_TIE(__VA_ARGS__ KS_5(x)); }                               \
  else if constexpr (N == 8 * q + 6) { KS_TIE(__VA_ARGS__ KS_6(x)); }                               \
  else if constexpr (N == 8 * q + 7) { KS_TIE(__VA_ARGS__ KS_7(x)); }                               \
  else if constexpr (N == 8 * q + 8) { KS_TIE(__VA_ARGS__ KS_8(x)); }
  KS_ROW(0, a)
  else KS_ROW(1, b, KS_8(a), )
  else KS_ROW(2, c, KS_8(a), KS_8(b), )
  else KS_ROW(3, d, KS_8(a), KS_8(b), KS_8(c), )
  else KS_ROW(4, e, KS_8(a), KS_8(b), KS_8(c), KS_8(d), )
  else KS_ROW(5, f, KS_8(a), KS_8(b), KS_8(c), KS_8(d), KS_8(e), )
  else KS_ROW(6, g, KS_8(a), KS_8(b), KS_8(c), KS_8(d), KS_8(e), KS_8(f), )
  else KS_ROW(7, h, KS_8(a), KS_8(b), KS_8(c), KS_8(d), KS_8(e), KS_8(f), KS_8(g), )
#undef KS_ROW
#undef KS_8
#undef KS_7
#undef KS_6
#undef KS_5
#undef KS_4
#undef KS_3
#undef KS_2
#undef KS_1
#undef KS_TIE
}

// The first I of 0, ..., N - 1 for which pred(I) holds, I given as an
// integral constant; -1 (kNoField) where none does.
template <std::size_t N, class Pred>
constexpr std::size_t first_index(Pred pred) {
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t first = none;
    ((first = first == none && pred(std::integral_constant<std::size_t, I>{}) ? I : first), ...);
    return first;
  }(std::make_index_sequence<N>{});
}

// ---- Every member in a field --------------------------------------------------------

// The build errors. Never defined: each is named, with its arguments, in
// the first line of the error the compiler gives where one is needed, and
// the compiler then shows the line declaring it, with what to do.
template <class Record, class Struct, std::size_t Position, class Member, auto After>
struct field_list_lacks_member;  // no field reaches this member: add one to the record's list where its written forms should hold it (After: the member declared before it, nullptr for none)
template <class Record, class Struct, std::size_t Members, std::size_t Reached>
struct field_list_lacks_members_beside_bases;  // no field reaches some member of the struct (it has Members, its fields reach Reached): add one to the record's list
template <class Record, auto Member>
struct field_list_repeats_member;  // two fields of the record's list reach this member: keep one
template <class Record, auto Member>
struct field_list_writes_unwritten_member;  // a field of the record's list reaches a member its `unwritten` names: keep one of the two
template <class Record, auto Member, auto DeclaredAfter>
struct field_listed_after;  // Member's field stands after DeclaredAfter's, though Member is declared first: list fields in the order their members are declared
template <class Record>
struct field_list_empty;  // the record's list has no field: a record has 1 to kMaxBoundMembers (64) fields
template <class Record, std::size_t Fields, std::size_t Limit>
struct field_list_past_field_limit;  // the record's list has more fields (with its unwritten members) than the Limit a record may have: keep some members in a struct written as a record of its own
template <class Record, class Struct, std::size_t Limit>
struct struct_past_member_limit;  // the struct has more members than the Limit a field list may reach: keep some in a struct of their own

namespace record_members_detail {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

template <class P>
struct MemberPointer;
template <class M, class C>
struct MemberPointer<M C::*> {
  using Struct = C;
};

// A member a record leaves out of its written forms, as a field of no form.
template <class P>
struct UnwrittenMember {
  P member;
  constexpr auto path() const { return std::tuple{member}; }
};

template <class D>
concept WithUnwritten = requires { D::unwritten; };

// What the check reads of a description: its fields, then a field per
// unwritten member.
template <class D>
struct Listed {
  static constexpr const auto& fields = D::fields;
};
template <WithUnwritten D>
struct Listed<D> {
  static constexpr auto fields = std::tuple_cat(
      D::fields, std::apply([](auto... m) { return std::tuple{UnwrittenMember<decltype(m)>{m}...}; }, D::unwritten));
};

template <const auto& Fields>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Fields)>>;

// The path of field I, and the struct its hop D goes into.
template <const auto& Fields, std::size_t I>
inline constexpr auto kPath = std::get<I>(Fields).path();
template <const auto& Fields, std::size_t I>
inline constexpr std::size_t kPathLength = std::tuple_size_v<std::remove_cvref_t<decltype(kPath<Fields, I>)>>;
template <const auto& Fields, std::size_t I, std::size_t D>
using StructAt = typename MemberPointer<std::tuple_element_t<D, std::remove_cvref_t<decltype(kPath<Fields, I>)>>>::Struct;
template <const auto& Fields, std::size_t I, std::size_t D>
inline constexpr auto kHop = std::get<D>(kPath<Fields, I>);

// Calls visit(integral_constant I, integral_constant D) for every hop of
// every field, in order.
template <const auto& Fields, std::size_t I, class Visit, std::size_t... D>
constexpr void visit_path(Visit& visit, std::index_sequence<D...>) {
  (visit(std::integral_constant<std::size_t, I>{}, std::integral_constant<std::size_t, D>{}), ...);
}
template <const auto& Fields, class Visit, std::size_t... I>
constexpr void visit_paths(Visit& visit, std::index_sequence<I...>) {
  (visit_path<Fields, I>(visit, std::make_index_sequence<kPathLength<Fields, I>>{}), ...);
}
template <const auto& Fields, class Visit>
constexpr void for_each_hop(Visit&& visit) {
  visit_paths<Fields>(visit, std::make_index_sequence<kFieldCount<Fields>>{});
}

// An object never defined: only the addresses of its members are taken, at
// compile time (hence records need linkage). Nothing holding those
// addresses may be a variable, which could be emitted.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wundefined-var-template"
#endif
template <class S>
extern const S fake_object;

// A hop as plain values: the struct it goes into (the address of that
// struct's object), the member it reaches there and that member's place
// among the struct's members (kNone where the struct cannot be bound).
struct Hop {
  const void* object = nullptr;
  const void* member = nullptr;
  std::size_t field = 0;
  std::size_t depth = 0;
  std::size_t place = kNone;
};

// The hops of every field of a list, in order (N: their number).
template <std::size_t N>
struct Hops {
  std::array<Hop, N> hop{};
  std::size_t count = 0;
};
template <const auto& Fields>
inline constexpr std::size_t kHopCount = []<std::size_t... I>(std::index_sequence<I...>) {
  return (std::size_t{0} + ... + kPathLength<Fields, I>);
}(std::make_index_sequence<kFieldCount<Fields>>{});

// Taken per path type rather than per field and hop: records share most.
template <class M, class C>
consteval Hop hop_of(M C::*member, std::size_t field, std::size_t depth) {
  return Hop{&fake_object<C>, &(fake_object<C>.*member), field, depth};
}
template <std::size_t N, class Path, std::size_t... D>
consteval void add_path(Hops<N>& out, std::size_t field, const Path& path, std::index_sequence<D...>) {
  ((out.hop[out.count++] = hop_of(std::get<D>(path), field, D)), ...);
}
template <const auto& Fields, std::size_t... I>
consteval Hops<kHopCount<Fields>> hops_of(std::index_sequence<I...>) {
  Hops<kHopCount<Fields>> out;
  (add_path(out, I, std::get<I>(Fields).path(), std::make_index_sequence<kPathLength<Fields, I>>{}), ...);
  return out;
}
template <const auto& Fields>
consteval Hops<kHopCount<Fields>> hops() {
  return hops_of<Fields>(std::make_index_sequence<kFieldCount<Fields>>{});
}

// How many distinct members of S the fields reach.
template <class S, const auto& Fields>
consteval std::size_t reached_count() {
  const auto h = hops<Fields>();
  std::size_t n = 0;
  for (std::size_t k = 0; k < h.count; ++k) {
    if (h.hop[k].object != &fake_object<S>) continue;
    bool seen = false;
    for (std::size_t j = 0; j < k; ++j) seen = seen || h.hop[j].member == h.hop[k].member;
    n += seen ? 0 : 1;
  }
  return n;
}
template <class S, const auto& Fields>
inline constexpr std::size_t kReached = reached_count<S, Fields>();

// The distinct structs the fields reach into that are bases of S, and the
// members those hold.
struct Bases {
  std::size_t count = 0;
  std::size_t members = 0;
};
template <class S, const auto& Fields>
consteval Bases reached_bases() {
  Bases out;
  std::array<const void*, kHopCount<Fields>> seen{};
  std::size_t n = 0;
  for_each_hop<Fields>([&](auto i, auto d) {
    using B = StructAt<Fields, i, d>;
    if constexpr (!std::is_same_v<B, S> && std::is_base_of_v<B, S>) {
      for (std::size_t j = 0; j < n; ++j) {
        if (seen[j] == &fake_object<B>) return;
      }
      seen[n++] = &fake_object<B>;
      ++out.count;
      if constexpr (std::is_aggregate_v<B>) {
        out.members += aggregate_member_count<B>();
      } else {
        out.members += kReached<B, Fields>;
      }
    }
  });
  return out;
}
template <class S, const auto& Fields>
inline constexpr Bases kReachedBases = reached_bases<S, Fields>();

// Whether aggregate S has just the members the fields reach, when it has
// no base holding members: an initialiser of that many and none longer.
template <class S, const auto& Fields>
inline constexpr bool kPlainWhole =
    kInitialisedBy<S, kReached<S, Fields>> && !kInitialisedBy<S, kReached<S, Fields> + 1>;

// A struct whose bases hold members is looked at apart; bases are sought
// only where the plain count fails, which a struct with bases whose
// members the fields reach always does (its bases take a place each).
enum class Shape : std::uint8_t { Plain, WithBases, NoAggregate };
template <class S, const auto& Fields>
consteval Shape shape() {
  if constexpr (!std::is_aggregate_v<S>) {
    return Shape::NoAggregate;
  } else if constexpr (kPlainWhole<S, Fields>) {
    return Shape::Plain;
  } else if constexpr (kReachedBases<S, Fields>.count == 0) {
    return Shape::Plain;
  } else {
    return Shape::WithBases;
  }
}
template <class S, const auto& Fields>
inline constexpr Shape kShape = shape<S, Fields>();

// Whether the fields reach every member of S: an aggregate has exactly as
// many members as they reach when it takes an initialiser of that many
// and none longer; another struct compiles here only when it has exactly
// as many as they reach (the compiler says how many it has).
template <class S, const auto& Fields>
consteval bool whole() {
  constexpr std::size_t n = kReached<S, Fields>;
  if constexpr (kShape<S, Fields> == Shape::Plain) {
    return kPlainWhole<S, Fields>;
  } else if constexpr (kShape<S, Fields> == Shape::WithBases) {
    constexpr std::size_t bases = kReachedBases<S, Fields>.count;
    return kInitialisedBy<S, bases + n> && !kInitialisedBy<S, bases + n + 1>;
  } else {
    (void)tie_members<n>(fake_object<S>);
    return true;
  }
}

template <class S, const auto& Fields>
inline constexpr bool kWhole = whole<S, Fields>();

// The addresses of the members of a struct the fields reach whole, in
// declaration order.
template <class S, std::size_t N, std::size_t... P>
consteval std::array<const void*, N> member_addresses(std::index_sequence<P...>) {
  const auto members = tie_members<N>(fake_object<S>);
  return {static_cast<const void*>(&std::get<P>(members))...};
}

// What the check found first.
enum class Fault : std::uint8_t {
  None,
  Unreached,
  UnreachedBesideBases,
  PastMemberLimit,
  Repeated,
  WritesUnwritten,
  ListedAfter,
  NoFields,
  PastFieldLimit,
};
struct Finding {
  Fault fault = Fault::None;
  std::size_t field = 0;  // the field at fault (the later one of two)
  std::size_t depth = 0;  // its hop at fault
  std::size_t other = 0;  // the earlier field of two
};

// Each struct the path of field `field` goes into (its hops from h.hop[k]
// on) whole, and the places of the members it reaches there where the
// struct can be bound; the first fault found is kept.
template <const auto& Fields, class S, class H>
consteval void place_hop(H& h, std::size_t k, Finding& found) {
  if (found.fault != Fault::None) return;
  if constexpr (!kWhole<S, Fields>) {
    Fault fault = Fault::Unreached;
    if constexpr (kShape<S, Fields> == Shape::WithBases) {
      fault = Fault::UnreachedBesideBases;
    } else if constexpr (aggregate_member_count<S>() > kMaxBoundMembers) {
      fault = Fault::PastMemberLimit;  // too many to bind and name the one missing
    }
    found = {fault, h.hop[k].field, h.hop[k].depth, 0};
  } else if constexpr (kShape<S, Fields> != Shape::WithBases) {
    constexpr std::size_t n = kReached<S, Fields>;
    const auto at = member_addresses<S, n>(std::make_index_sequence<n>{});
    for (std::size_t p = 0; p < n; ++p) {
      if (at[p] == h.hop[k].member) h.hop[k].place = p;
    }
  }
}
template <const auto& Fields, class Path, class H, std::size_t... D>
consteval void place_path(H& h, std::size_t k, Finding& found, std::index_sequence<D...>) {
  (place_hop<Fields, typename MemberPointer<std::tuple_element_t<D, Path>>::Struct>(h, k + D, found), ...);
}
template <const auto& Fields, class H, std::size_t... I>
consteval void place_paths(H& h, Finding& found, std::index_sequence<I...>) {
  std::size_t k = 0;
  ((place_path<Fields, std::remove_cvref_t<decltype(kPath<Fields, I>)>>(
        h, k, found, std::make_index_sequence<kPathLength<Fields, I>>{}),
    k += kPathLength<Fields, I>),
   ...);
}

// Every member of every struct reached by a field, once; the fields in
// their members' order. Fields from `written` on are unwritten members.
template <const auto& Fields, std::size_t Written>
consteval Finding analyse() {
  auto h = hops<Fields>();
  Finding found;
  place_paths<Fields>(h, found, std::make_index_sequence<kFieldCount<Fields>>{});
  if (found.fault != Fault::None) return found;
  // The hops of field f, from h.hop[first[f]].
  std::size_t first[kFieldCount<Fields>] = {};
  std::size_t length[kFieldCount<Fields>] = {};
  std::size_t fields = 0;
  for (std::size_t k = 0; k < h.count; ++k) {
    if (h.hop[k].depth == 0) first[fields++] = k;
    ++length[fields - 1];
  }
  for (std::size_t b = 1; b < fields; ++b) {
    for (std::size_t a = 0; a < b; ++a) {
      const Hop* x = h.hop.data() + first[a];
      const Hop* y = h.hop.data() + first[b];
      bool same = length[a] == length[b];
      for (std::size_t d = 0; same && d < length[a]; ++d) same = x[d].member == y[d].member;
      if (same) return {b >= Written ? Fault::WritesUnwritten : Fault::Repeated, b, length[b] - 1, a};
      if (a >= Written || b >= Written) continue;
      // Where the two paths part within one struct that can be bound, the
      // later field's member must be declared after the earlier's.
      for (std::size_t d = 0; d < length[a] && d < length[b]; ++d) {
        if (x[d].object != y[d].object || x[d].place == kNone || y[d].place == kNone) break;
        if (x[d].place == y[d].place) continue;
        if (y[d].place < x[d].place) return {Fault::ListedAfter, b, d, a};
        break;
      }
    }
  }
  return found;
}

// The check of a list of `Written` fields: its length, then analyse().
template <const auto& Fields, std::size_t Written>
consteval Finding check() {
  if constexpr (Written == 0) {
    return {Fault::NoFields};
  } else if constexpr (kFieldCount<Fields> > kMaxBoundMembers) {
    return {Fault::PastFieldLimit};
  } else {
    return analyse<Fields, Written>();
  }
}

// Member P of aggregate S, its address and type.
template <class S, std::size_t P>
consteval const void* member_address() {
  return &std::get<P>(tie_members<aggregate_member_count<S>()>(fake_object<S>));
}
template <class S, std::size_t P>
using MemberType =
    std::remove_cvref_t<std::tuple_element_t<P, decltype(tie_members<aggregate_member_count<S>()>(fake_object<S>))>>;

// The hop reaching `member`: its field and depth, or kNone.
template <const auto& Fields>
consteval Hop hop_to(const void* member) {
  const auto h = hops<Fields>();
  for (std::size_t k = 0; k < h.count; ++k) {
    if (h.hop[k].member == member) return h.hop[k];
  }
  return Hop{nullptr, nullptr, kNone, kNone};
}

// The report of a fault: a type that names the fault's error, so that
// the error is the only one (nothing waits on a value that failed). The
// comment on each line is shown with the error.
template <class Record, const auto& Fields, Finding F>
struct Report {
  using report = void;
};
template <class Record, const auto& Fields, Finding F>
  requires(F.fault == Fault::Unreached)
struct Report<Record, Fields, F> {
  using S = StructAt<Fields, F.field, F.depth>;
  // The first member of S that no field reaches, and the member before it.
  static constexpr std::size_t p = first_index<aggregate_member_count<S>()>(
      [](auto q) { return hop_to<Fields>(member_address<S, q>()).field == kNone; });
  static constexpr auto after = [] {
    if constexpr (p == 0) {
      return nullptr;
    } else {
      constexpr Hop before = hop_to<Fields>(member_address<S, p - 1>());
      return kHop<Fields, before.field, before.depth>;
    }
  }();
  using report = decltype(field_list_lacks_member<Record, S, p, MemberType<S, p>, after>{});  // add a field that reaches this member to the record's list
};
template <class Record, const auto& Fields, Finding F>
  requires(F.fault == Fault::UnreachedBesideBases)
struct Report<Record, Fields, F> {
  using S = StructAt<Fields, F.field, F.depth>;
  static constexpr std::size_t bases = kReachedBases<S, Fields>.count;
  using report = decltype(field_list_lacks_members_beside_bases<Record, S, aggregate_member_count<S>() - bases, kReached<S, Fields>>{});  // add a field for each member
};
template <class Record, const auto& Fields, Finding F>
  requires(F.fault == Fault::PastMemberLimit)
struct Report<Record, Fields, F> {
  using report = decltype(struct_past_member_limit<Record, StructAt<Fields, F.field, F.depth>, kMaxBoundMembers>{});  // keep some members in a struct of their own
};
template <class Record, const auto& Fields, Finding F>
  requires(F.fault == Fault::NoFields)
struct Report<Record, Fields, F> {
  using report = decltype(field_list_empty<Record>{});  // give the record's list its fields
};
template <class Record, const auto& Fields, Finding F>
  requires(F.fault == Fault::PastFieldLimit)
struct Report<Record, Fields, F> {
  using report = decltype(field_list_past_field_limit<Record, kFieldCount<Fields>, kMaxBoundMembers>{});  // keep some members in a struct of their own
};
template <class Record, const auto& Fields, Finding F>
  requires(F.fault == Fault::Repeated)
struct Report<Record, Fields, F> {
  using report = decltype(field_list_repeats_member<Record, kHop<Fields, F.field, F.depth>>{});  // keep one field of the member
};
template <class Record, const auto& Fields, Finding F>
  requires(F.fault == Fault::WritesUnwritten)
struct Report<Record, Fields, F> {
  using report = decltype(field_list_writes_unwritten_member<Record, kHop<Fields, F.field, F.depth>>{});  // a member is written or unwritten, not both
};
template <class Record, const auto& Fields, Finding F>
  requires(F.fault == Fault::ListedAfter)
struct Report<Record, Fields, F> {
  using report = decltype(field_listed_after<Record, kHop<Fields, F.field, F.depth>, kHop<Fields, F.other, F.depth>>{});  // list fields in their members' order
};

// A record whose fields reach only into its bases (a struct holding the
// members apart from special members that make the record no aggregate)
// has no members of its own: bound, it has exactly its bases' (each
// checked whole above), or the compiler says why not. Looked at only where
// the check found no fault.
template <class Record, const auto& Fields, bool OwnHops>
struct RecordItself {
  static constexpr bool ok = true;
};
template <class Record, const auto& Fields>
struct RecordItself<Record, Fields, false> {
  using bound = decltype(tie_members<kReachedBases<Record, Fields>.members>(fake_object<Record>));
  static constexpr bool ok = true;
};

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

}  // namespace record_members_detail

// The check of a record's field list (its description `D`: `fields`, and
// `unwritten` where it has one). Instantiating it stops the build at the
// first fault; `checked` is then true, so that one error is all it gives.
template <class Record, class D>
struct FieldListCheck {
  static constexpr const auto& fields = record_members_detail::Listed<D>::fields;
  static constexpr record_members_detail::Finding finding =
      record_members_detail::check<fields, std::tuple_size_v<std::remove_cvref_t<decltype(D::fields)>>>();
  using reported = typename record_members_detail::Report<Record, fields, finding>::report;
  static constexpr bool checked =
      record_members_detail::RecordItself<Record, fields,
                                          finding.fault != record_members_detail::Fault::None ||
                                              record_members_detail::kReached<Record, fields> != 0>::ok;
};

// ---- An initialiser that sets every member ------------------------------------------

// A check beside a designated initialiser that sets every member of a
// record by hand (from a function's arguments, say). A member added to the
// record later and left out there would keep its default without a word:
// compilers do not warn for a member that has a default initialiser. So the
// initialiser says how many members it sets, and the build stops while the
// record has another number:
//   static_assert(WholeInitialiser<PortDecl, 4>::checked);
//   PortDecl decl{.port = ..., .kind = ..., .manifold = ..., .default_value = ...};

// The build error, never defined, as above.
template <class Struct, std::size_t Members, std::size_t Set>
struct initialiser_sets_other_member_count;  // Struct has Members members, the initialiser beside the check sets Set: set each member there, then give the check the new count

// Whether aggregate `Struct` has exactly `Set` members. Instantiating it
// stops the build naming the struct otherwise (a type that names the
// error); `checked` is then true, so that one error is all it gives
// (asserted through a variable template, Clang would add a second).
template <class Struct, std::size_t Set,
          bool Whole = record_members_detail::kInitialisedBy<Struct, Set> &&
                       !record_members_detail::kInitialisedBy<Struct, Set + 1>>
struct WholeInitialiser {
  static constexpr bool checked = true;
};
template <class Struct, std::size_t Set>
struct WholeInitialiser<Struct, Set, false> {
  using reported = decltype(initialiser_sets_other_member_count<Struct, aggregate_member_count<Struct>(), Set>{});
  static constexpr bool checked = true;
};

// ---- A struct written as a tuple ---------------------------------------------------

// The build errors of a struct whose members a codec writes in order, one
// element each (TupleCodec): never defined, as above.
template <class Struct, std::size_t Position, class Member>
struct tuple_codec_lacks_member;  // the struct's member at this position (of this type) has no element of the codec: give the codec one, in the member's place
template <class Struct, std::size_t Position>
struct tuple_codec_element_past_members;  // the codec's element at this position is past the struct's members: remove it, or add its member to the struct

namespace record_members_detail {

// The report, a function naming the error (empty where there is none): its
// body is compiled apart from the check, so that the check's value stays a
// constant.
template <class S, std::size_t Elements, std::size_t Members>
void report_tuple() {
  if constexpr (Members > Elements) {
    (void)tuple_codec_lacks_member<S, Elements, MemberType<S, Elements>>{};
  } else if constexpr (Members < Elements) {
    (void)tuple_codec_element_past_members<S, Members>{};
  }
}
template <class S, std::size_t Elements, bool Aggregate = std::is_aggregate_v<S>>
struct TupleMembers {
  static constexpr bool ok = true;
};
template <class S, std::size_t Elements>
struct TupleMembers<S, Elements, true> {
  static constexpr std::size_t members = aggregate_member_count<S>();
  static constexpr bool ok = ((void)&report_tuple<S, Elements, members>, members == Elements);
};

}  // namespace record_members_detail

// True when aggregate S has one member per element of a tuple's `Elements`
// (and for any other S, a std::pair); else false, and the build stops
// naming S and the first member or element without the other. Code binding
// S's members goes on only where this holds, so that the report is the
// build's one error.
template <class S, std::size_t Elements>
inline constexpr bool kTupleMembers = record_members_detail::TupleMembers<std::remove_const_t<S>, Elements>::ok;

// Code binding S's members, one per element, goes through here: f(the
// members of each of `s` as a tuple of references, then 0, ..., Elements - 1
// as integral constants) where kTupleMembers holds; else R(), and f is never
// compiled, so that the check's report stays the build's one error. What f
// binds comes from its arguments: a binding f names by itself is compiled
// where f is written.
template <class S, std::size_t Elements, class R = void, class F, class... Bound>
R with_tuple_members(F&& f, Bound&... s) {
  if constexpr (kTupleMembers<S, Elements>) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return f(tie_members<Elements>(s)..., std::integral_constant<std::size_t, I>{}...);
    }(std::make_index_sequence<Elements>{});
  } else {
    return R();
  }
}

}  // namespace kestavo

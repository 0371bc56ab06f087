#pragma once
// The members of a struct, counted and bound in declaration order without
// naming them (structured bindings), and the check built on that: every
// member of a record stands in a field of its list, so none is dropped
// without a word by the forms the list drives.
//
// A field says which member it reaches by its path(): a tuple of member
// pointers, one per hop (the record's member, then a member of the struct
// it holds, and so on; a hop may go through a box to the boxed struct).
// Every struct met on the way is checked the same way: each of its members
// is reached by some field. A member no field reaches stops the build with
// field_list_lacks_member<Struct, position, type, after>, naming the
// member's position among its struct's members (from 0), its type and the
// member declared just before it.
//
// The check costs little where it passes: an aggregate whose fields reach
// n distinct members has no other exactly when it takes no initialiser of
// n + 1 elements. Members are bound only to name the one missing.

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

// The most members a struct here may have for its members to be bound.
inline constexpr std::size_t kMaxBoundMembers = 32;

// How many members an aggregate has: the longest initialiser it takes,
// sought from the longest down (a struct holding a reference, a view, takes
// none that leaves the reference out).
template <class S, std::size_t N = kMaxBoundMembers + 1>
constexpr std::size_t aggregate_member_count() {
  static_assert(std::is_aggregate_v<S>);
  if constexpr (N == 0 || record_members_detail::initialised_by<S>(std::make_index_sequence<N>{})) {
    return N;
  } else {
    return aggregate_member_count<S, N - 1>();
  }
}

// The N members of `s`, in declaration order, as a tuple of references. A
// struct of another number of members does not compile here: the compiler
// says how many it has.
template <std::size_t N, class S>
constexpr auto tie_members(S& s) {
  static_assert(N >= 1 && N <= kMaxBoundMembers, "structs here have 1 to 32 members");
#define KS_TIE(...)           \
  auto& [__VA_ARGS__] = s;    \
  return std::tie(__VA_ARGS__)
  if constexpr (N == 1) {
    KS_TIE(a);
  } else if constexpr (N == 2) {
    KS_TIE(a, b);
  } else if constexpr (N == 3) {
    KS_TIE(a, b, c);
  } else if constexpr (N == 4) {
    KS_TIE(a, b, c, d);
  } else if constexpr (N == 5) {
    KS_TIE(a, b, c, d, e);
  } else if constexpr (N == 6) {
    KS_TIE(a, b, c, d, e, f);
  } else if constexpr (N == 7) {
    KS_TIE(a, b, c, d, e, f, g);
  } else if constexpr (N == 8) {
    KS_TIE(a, b, c, d, e, f, g, h);
  } else if constexpr (N == 9) {
    KS_TIE(a, b, c, d, e, f, g, h, i);
  } else if constexpr (N == 10) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j);
  } else if constexpr (N == 11) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k);
  } else if constexpr (N == 12) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l);
  } else if constexpr (N == 13) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m);
  } else if constexpr (N == 14) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n);
  } else if constexpr (N == 15) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o);
  } else if constexpr (N == 16) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p);
  } else if constexpr (N == 17) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q);
  } else if constexpr (N == 18) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r);
  } else if constexpr (N == 19) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t);
  } else if constexpr (N == 20) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u);
  } else if constexpr (N == 21) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u, v);
  } else if constexpr (N == 22) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u, v, w);
  } else if constexpr (N == 23) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u, v, w, x);
  } else if constexpr (N == 24) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u, v, w, x, y);
  } else if constexpr (N == 25) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u, v, w, x, y, z);
  } else if constexpr (N == 26) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u, v, w, x, y, z, a1);
  } else if constexpr (N == 27) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u, v, w, x, y, z, a1, b1);
  } else if constexpr (N == 28) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u, v, w, x, y, z, a1, b1, c1);
  } else if constexpr (N == 29) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u, v, w, x, y, z, a1, b1, c1, d1);
  } else if constexpr (N == 30) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u, v, w, x, y, z, a1, b1, c1, d1, e1);
  } else if constexpr (N == 31) {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u, v, w, x, y, z, a1, b1, c1, d1, e1, f1);
  } else {
    KS_TIE(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, t, u, v, w, x, y, z, a1, b1, c1, d1, e1, f1, g1);
  }
#undef KS_TIE
}

// ---- Every member in a field --------------------------------------------------------

// Named in Clang's report of the requirement that failed.
template <class Member, auto After>
inline constexpr bool kMemberInAField = false;

// Instantiated only for a member that no field reaches: the build stops
// here naming the struct holding the member (the record, or a struct
// inside it, whose records the compiler lists), the member's position among
// that struct's members (from 0), its type and the member declared just
// before it (nullptr for the first).
template <class Struct, std::size_t Position, class Member, auto After>
struct field_list_lacks_member {
  static_assert(kMemberInAField<Member, After>,
                "no field of the record's list reaches the member of this type declared after the member named "
                "(nullptr: first): add one to RecordFields<Record>::fields where the written forms should hold it");
};

// The same for a struct whose bases hold members too, so that its own
// cannot be bound: it has `Members` members of its own, its fields reach
// `Reached` of them.
template <class Record, class Struct, std::size_t Members, std::size_t Reached>
struct field_list_lacks_members_beside_bases {
  static_assert(Members == Reached,
                "no field of the record's list reaches some member of the struct: add one to "
                "RecordFields<Record>::fields where the written forms should hold it");
};

namespace record_members_detail {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

template <class P>
struct MemberPointer;
template <class M, class C>
struct MemberPointer<M C::*> {
  using Struct = C;
};

// The path of field I of a field list, and the struct hop D of it goes into.
template <const auto& Fields, std::size_t I>
inline constexpr auto kPath = std::get<I>(Fields).path();
template <const auto& Fields, std::size_t I>
inline constexpr std::size_t kPathLength = std::tuple_size_v<std::remove_cvref_t<decltype(kPath<Fields, I>)>>;
template <const auto& Fields, std::size_t I, std::size_t D>
using StructAt = typename MemberPointer<std::tuple_element_t<D, std::remove_cvref_t<decltype(kPath<Fields, I>)>>>::Struct;
template <const auto& Fields>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Fields)>>;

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
// compile time (hence records need linkage).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wundefined-var-template"
#endif
template <class S>
extern const S fake_object;

// A hop as plain values: the struct it goes into (the address of that
// struct's object) and the member it reaches there, and where in the field
// list it stands.
struct Hop {
  const void* object;
  const void* member;
  std::size_t field;
  std::size_t depth;
};

template <const auto& Fields>
constexpr std::size_t hop_count() {
  std::size_t n = 0;
  for_each_hop<Fields>([&](auto, auto) { ++n; });
  return n;
}

// Never a variable: a variable holding the fake object's addresses could be
// emitted, and the object is never defined.
template <const auto& Fields>
consteval std::array<Hop, hop_count<Fields>()> hops() {
  std::array<Hop, hop_count<Fields>()> out{};
  std::size_t k = 0;
  for_each_hop<Fields>([&](auto i, auto d) {
    using S = StructAt<Fields, i, d>;
    out[k++] = Hop{&fake_object<S>, &(fake_object<S>.*std::get<d>(kPath<Fields, i>)), i, d};
  });
  return out;
}

// How many distinct members of S the fields reach.
template <class S, const auto& Fields>
consteval std::size_t reached_count() {
  const auto h = hops<Fields>();
  std::size_t n = 0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    if (h[k].object != &fake_object<S>) continue;
    bool seen = false;
    for (std::size_t j = 0; j < k; ++j) seen = seen || h[j].member == h[k].member;
    n += seen ? 0 : 1;
  }
  return n;
}
template <class S, const auto& Fields>
inline constexpr std::size_t kReached = reached_count<S, Fields>();

// How many distinct structs the fields reach into are bases of S, and how
// many members those hold.
struct Bases {
  std::size_t count = 0;
  std::size_t members = 0;
};
template <class S, const auto& Fields>
consteval Bases reached_bases() {
  Bases out;
  std::array<const void*, hop_count<Fields>()> seen{};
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

// Whether S takes an initialiser of n elements.
template <class S, std::size_t N>
inline constexpr bool kInitialisedBy = initialised_by<S>(std::make_index_sequence<N>{});

// The members of an aggregate S, bound.
template <class S>
inline constexpr auto kMembers = tie_members<aggregate_member_count<S>()>(fake_object<S>);

// The hop reaching `member` (its index), or kNone.
template <const auto& Fields>
consteval std::size_t hop_to(const void* member) {
  const auto h = hops<Fields>();
  for (std::size_t k = 0; k < h.size(); ++k) {
    if (h[k].member == member) return k;
  }
  return kNone;
}

// The first member of aggregate S that no field reaches, or kNone.
template <class S, const auto& Fields>
constexpr std::size_t first_unreached() {
  return [&]<std::size_t... P>(std::index_sequence<P...>) {
    std::size_t first = kNone;
    ((first = first == kNone && hop_to<Fields>(&std::get<P>(kMembers<S>)) == kNone ? P : first), ...);
    return first;
  }(std::make_index_sequence<std::tuple_size_v<decltype(kMembers<S>)>>{});
}

// Member `Position` of S, which no field reaches, as its report names it:
// its type, and the member before it.
template <class S, const auto& Fields, std::size_t Position>
struct UnreachedMember {
  using Member = std::remove_cvref_t<std::tuple_element_t<Position, decltype(kMembers<S>)>>;
  static constexpr auto after = [] {
    if constexpr (Position == 0) {
      return nullptr;
    } else {
      constexpr Hop before = hops<Fields>()[hop_to<Fields>(&std::get<Position - 1>(kMembers<S>))];
      return std::get<before.depth>(kPath<Fields, before.field>);
    }
  }();
};
template <class S, const auto& Fields, std::size_t Position,
          class M = UnreachedMember<S, Fields, Position>>
struct ReportUnreached {
  static constexpr field_list_lacks_member<S, Position, typename M::Member, M::after> report{};
};
template <class S, const auto& Fields, class M>
struct ReportUnreached<S, Fields, kNone, M> {};

enum class Shape : std::uint8_t { Plain, WithBases, NoAggregate };

// Struct S of a record, checked. Each report is a member, so that a failed
// check is one error, not a cascade.
template <class Record, class S, const auto& Fields,
          Shape = !std::is_aggregate_v<S>              ? Shape::NoAggregate
                  : kReachedBases<S, Fields>.count == 0 ? Shape::Plain
                                                         : Shape::WithBases>
struct CheckStruct;
// An aggregate: whole when it takes no initialiser longer than the members
// reached; else bound, to name the first member no field reaches.
template <class S, const auto& Fields, bool Whole = !kInitialisedBy<S, kReached<S, Fields> + 1>>
struct CheckAggregate {};
template <class S, const auto& Fields>
struct CheckAggregate<S, Fields, false> {
  static constexpr ReportUnreached<S, Fields, first_unreached<S, Fields>()> report{};
};
template <class Record, class S, const auto& Fields>
struct CheckStruct<Record, S, Fields, Shape::Plain> {
  static constexpr CheckAggregate<S, Fields> report{};
  static constexpr bool ok = true;
};
// An aggregate whose bases hold members too, so that its own cannot be
// bound: its initialiser takes each base, then each member of its own.
template <class Record, class S, const auto& Fields, std::size_t Bases = kReachedBases<S, Fields>.count,
          bool Whole = !kInitialisedBy<S, Bases + kReached<S, Fields> + 1>>
struct CheckWithBases {};
template <class Record, class S, const auto& Fields, std::size_t Bases>
struct CheckWithBases<Record, S, Fields, Bases, false> {
  static constexpr field_list_lacks_members_beside_bases<Record, S, aggregate_member_count<S>() - Bases,
                                                         kReached<S, Fields>>
      report{};
};
template <class Record, class S, const auto& Fields>
struct CheckStruct<Record, S, Fields, Shape::WithBases> {
  static constexpr CheckWithBases<Record, S, Fields> report{};
  static constexpr bool ok = true;
};
// Another struct, bound with as many members as the fields reach: it
// compiles only when it has exactly as many, the compiler saying how many
// it has.
template <class Record, class S, const auto& Fields>
struct CheckStruct<Record, S, Fields, Shape::NoAggregate> {
  static constexpr auto members = tie_members<kReached<S, Fields>>(fake_object<S>);
  static constexpr bool ok = true;
};

// A record whose fields reach only into its bases (a struct holding the
// members apart from special members that make the record no aggregate)
// has no members of its own: bound, it has exactly its bases' (each
// checked whole above), or the compiler says why not.
template <class Record, const auto& Fields, bool OwnHops = kReached<Record, Fields> != 0>
struct CheckRecordItself {
  static constexpr bool ok = true;
};
template <class Record, const auto& Fields>
struct CheckRecordItself<Record, Fields, false> {
  static constexpr auto members = tie_members<kReachedBases<Record, Fields>.members>(fake_object<Record>);
  static constexpr bool ok = true;
};

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// Every struct the fields reach into, checked.
template <class Record, const auto& Fields>
constexpr bool check_structs() {
  bool ok = true;
  for_each_hop<Fields>([&](auto i, auto d) { ok = ok && CheckStruct<Record, StructAt<Fields, i, d>, Fields>::ok; });
  return ok && CheckRecordItself<Record, Fields>::ok;
}

}  // namespace record_members_detail

// True once every member of the record, and of each struct its fields reach
// into, is reached by a field of `Fields`; else the build stops at
// field_list_lacks_member (or, for a struct that is no aggregate, where the
// compiler finds more members than its fields reach).
template <class Record, const auto& Fields>
inline constexpr bool kMembersInFields = record_members_detail::check_structs<Record, Fields>();

}  // namespace kestavo

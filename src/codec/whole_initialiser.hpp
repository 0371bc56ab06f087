#pragma once
// A check beside a designated initialiser that sets every member of a
// record by hand (from a function's arguments, say). A member added to the
// record later and left out there would keep its default without a word:
// compilers do not warn for a member that has a default initialiser. So the
// initialiser says how many members it sets, and the build stops while the
// record has another number:
//   static_assert(WholeInitialiser<PortDecl, 4>::checked);
//   PortDecl decl{.port = ..., .kind = ..., .manifold = ..., .default_value = ...};
// The count is that of record_members.hpp, which checks field lists.

#include <cstddef>

#include "codec/record_members.hpp"

namespace kestavo {

// Never defined: named, with its arguments, in the first line of the error;
// the compiler then shows this line.
template <class Struct, std::size_t Members, std::size_t Set>
struct initialiser_sets_other_member_count;  // Struct has Members members, the initialiser beside the check sets Set: set each member there, then give the check the new count

namespace whole_initialiser_detail {

template <class Struct, std::size_t Set>
inline constexpr bool kWhole = record_members_detail::kInitialisedBy<Struct, Set> &&
                               !record_members_detail::kInitialisedBy<Struct, Set + 1>;

// A type that names the error where the count differs.
template <class Struct, std::size_t Set, bool Whole = kWhole<Struct, Set>>
struct Report {
  using report = void;
};
template <class Struct, std::size_t Set>
struct Report<Struct, Set, false> {
  using report = decltype(initialiser_sets_other_member_count<Struct, aggregate_member_count<Struct>(), Set>{});
};

}  // namespace whole_initialiser_detail

// Whether aggregate `Struct` has exactly `Set` members. Instantiating it
// stops the build naming the struct otherwise; `checked` is then true, so
// that one error is all it gives (asserted through a variable template,
// Clang would add a second).
template <class Struct, std::size_t Set>
struct WholeInitialiser {
  using reported = typename whole_initialiser_detail::Report<Struct, Set>::report;
  static constexpr bool checked = true;
};

}  // namespace kestavo

// A record whose base holds members too cannot be bound: its own members
// are counted, and the error gives how many it has and how many its fields
// reach.
// first: field_list_lacks_members_beside_bases<kestavo::compile_fail::Derived, kestavo::compile_fail::Derived, 2, 1>
#include <optional>
#include <string>

#include "../fixtures.hpp"

namespace kestavo::compile_fail {
struct Base {
  std::string a;
};
struct Derived : Base {
  std::string b;
  std::optional<long> unlisted;
};
}  // namespace kestavo::compile_fail

KS_FIELDS(kestavo::compile_fail::Derived, field<TextCodec>("a", &R::a), field<TextCodec>("b", &R::b));

static_assert(kestavo::RecordLayout<kestavo::compile_fail::Derived>::size == 2);

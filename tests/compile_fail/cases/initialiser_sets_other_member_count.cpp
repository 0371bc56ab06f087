// A member added to a record that an initialiser sets whole by hand stops
// the build at the initialiser's check, naming the record and both counts.
// first: initialiser_sets_other_member_count<kestavo::compile_fail::Declared, 3, 2>
// expect: set each member there, then give the check the new count
#include <optional>
#include <string>

#include "codec/record_members.hpp"

namespace kestavo::compile_fail {
struct Declared {
  std::string name;
  int kind = 0;
  std::optional<long> added{};
};

Declared declared(std::string name, int kind) {
  static_assert(WholeInitialiser<Declared, 2>::checked);
  return Declared{.name = std::move(name), .kind = kind};
}
}  // namespace kestavo::compile_fail

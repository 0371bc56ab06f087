// A record that is no aggregate keeps its members in a struct of their own
// (its base); a member of its own beside that struct does not compile.
// first: both it and its base class
// first-gcc: kestavo::compile_fail::Tree
// expect: kestavo::compile_fail::Fields
// errors-clang: 2
#include <string>

#include "../fixtures.hpp"

namespace kestavo::compile_fail {
struct Fields {
  std::string a;
};
struct Tree : Fields {
  Tree() = default;
  Tree(const Tree&);
  std::string unlisted;
};
}  // namespace kestavo::compile_fail

KS_FIELDS(kestavo::compile_fail::Tree, field<TextCodec>("a", &R::a));

static_assert(kestavo::RecordLayout<kestavo::compile_fail::Tree>::size == 1);

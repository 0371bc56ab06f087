// Each field of one list but those let off must have a field of its name in
// another record's list; the place names its own error. Entry has one
// field, ENTRY: with `unit` it lacks the first of Port's, with `name` a
// later one (`path` is let off).
// build: -DENTRY=unit
// first: entry_lacks_field<&kestavo::compile_fail::Port::name>
// expect: add it to Entry
// build: -DENTRY=name
// first: entry_lacks_field<&kestavo::compile_fail::Port::unit>
// expect: add it to Entry
#include <string>

#include "../fixtures.hpp"
#include "codec/field_names.hpp"

#define TEXT(x) #x
#define NAME_OF(x) TEXT(x)

namespace kestavo::compile_fail {
struct Port {
  std::string name;
  std::string path;
  std::string unit;
};
struct Entry {
  std::string ENTRY;
};
constexpr auto kPortFields = std::tuple{
    field<TextCodec>("name", &Port::name),
    field<TextCodec>("path", &Port::path),
    field<TextCodec>("unit", &Port::unit),
};
template <auto Member>
struct entry_lacks_field;  // add it to Entry
}  // namespace kestavo::compile_fail

KS_FIELDS(kestavo::compile_fail::Entry, field<TextCodec>(NAME_OF(ENTRY), &R::ENTRY));

static_assert(kestavo::kFieldsNamedIn<kestavo::compile_fail::kPortFields, kestavo::compile_fail::Entry, "path",
                                      kestavo::compile_fail::entry_lacks_field>);

// Each field of one list but those let off must have a field of its name in
// another record's list; the place names its own error.
// first: entry_lacks_field<&kestavo::compile_fail::Port::unit>
// expect: add it to Entry
#include <string>

#include "codec/field_names.hpp"

namespace kestavo::compile_fail {
struct Port {
  std::string name;
  std::string path;
  std::string unit;
};
struct Entry {
  std::string name;
};
constexpr auto kPortFields = std::tuple{
    field<TextCodec>("name", &Port::name),
    field<TextCodec>("path", &Port::path),
    field<TextCodec>("unit", &Port::unit),
};
template <auto Member>
struct entry_lacks_field;  // add it to Entry
}  // namespace kestavo::compile_fail

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Entry> {
  static constexpr auto fields = std::tuple{field<TextCodec>("name", &compile_fail::Entry::name)};
};

static_assert(kestavo::kFieldsNamedIn<kestavo::compile_fail::kPortFields, kestavo::compile_fail::Entry, "path",
                                      kestavo::compile_fail::entry_lacks_field>);

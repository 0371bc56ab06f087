// A member no field of the list reaches stops the build, naming the member
// by its position, its type and the member before it.
// first: field_list_lacks_member<kestavo::compile_fail::Probe, kestavo::compile_fail::Probe, 1, std::optional<long
// expect: &kestavo::compile_fail::Probe::label>
// expect: no field reaches this member: add one to the record's list
#include <optional>
#include <string>

#include "codec/record.hpp"

namespace kestavo::compile_fail {
struct Probe {
  std::string label;
  std::optional<long> unlisted;
  std::string note;
};
}  // namespace kestavo::compile_fail

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("label", &Probe::label),
      field<TextCodec>("note", &Probe::note),
  };
};

static_assert(kestavo::RecordLayout<kestavo::compile_fail::Probe>::size == 2);

// A view's members stand in the order of the record's fields, each viewing
// the member its field reaches: a member of another type at a field's
// position stops the build, naming the field.
// first: view_member_not_of_field<kestavo::compile_fail::ProbeView, &kestavo::compile_fail::Probe::count>
// expect: views no member of the field's type
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/record_views.hpp"

namespace kestavo::compile_fail {
struct Probe {
  std::string label;
  std::uint64_t count = 0;
  std::optional<std::string> note;
};
struct ProbeView {
  std::string_view label;
  std::optional<std::string_view> note;
  std::uint64_t count = 0;
};
}  // namespace kestavo::compile_fail

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("label", &Probe::label),
      field<U64Codec>("count", &Probe::count),
      field<OptionalCodec<TextCodec>>("note", &Probe::note),
  };
};

kestavo::compile_fail::ProbeView borrowed(const kestavo::compile_fail::Probe& p) {
  return kestavo::view_of_record<kestavo::compile_fail::ProbeView>(p);
}

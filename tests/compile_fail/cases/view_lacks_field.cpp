// A view standing in a record's field order must have a member for each
// field: one the view lacks stops the build, naming the field.
// first: view_lacks_field<kestavo::compile_fail::ProbeView, &kestavo::compile_fail::Probe::note>
// expect: no member at this field's position
#include <string>
#include <string_view>

#include "codec/record_views.hpp"

namespace kestavo::compile_fail {
struct Probe {
  std::string label;
  std::string note;
};
struct ProbeView {
  std::string_view label;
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

// Its conversions add no error of their own.
kestavo::compile_fail::Probe copied(const kestavo::compile_fail::ProbeView& v) {
  return kestavo::record_of_view<kestavo::compile_fail::Probe>(v);
}

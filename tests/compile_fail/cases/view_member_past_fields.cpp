// A view has no member past the record's last field.
// first: view_member_past_fields<kestavo::compile_fail::ProbeView, 1>
// expect: past the record's last field
#include <string>
#include <string_view>

#include "codec/record_views.hpp"

namespace kestavo::compile_fail {
struct Probe {
  std::string label;
};
struct ProbeView {
  std::string_view label;
  std::string_view extra;
};
}  // namespace kestavo::compile_fail

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("label", &Probe::label),
  };
};

kestavo::compile_fail::Probe copied(const kestavo::compile_fail::ProbeView& v) {
  return kestavo::record_of_view<kestavo::compile_fail::Probe>(v);
}

// The first member missing: no member stands before it.
// first: field_list_lacks_member<kestavo::compile_fail::Probe, kestavo::compile_fail::Probe, 0, std::vector<
// expect: nullptr>
#include <string>
#include <vector>

#include "codec/record.hpp"

namespace kestavo::compile_fail {
struct Probe {
  std::vector<std::string> unlisted;
  std::string label;
};
}  // namespace kestavo::compile_fail

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  static constexpr auto fields = std::tuple{field<TextCodec>("label", &compile_fail::Probe::label)};
};

static_assert(kestavo::RecordLayout<kestavo::compile_fail::Probe>::size == 1);

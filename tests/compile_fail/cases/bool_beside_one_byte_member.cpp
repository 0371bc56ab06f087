// A bool right after a one-byte member fits in the padding before the next
// member, so the record's size does not show it; it is found all the same.
// first: field_list_lacks_member<kestavo::compile_fail::Probe, kestavo::compile_fail::Probe, 2, bool, &kestavo::compile_fail::Probe::dtype>
#include <cstdint>
#include <string>

#include "codec/record.hpp"

namespace kestavo::compile_fail {
struct Probe {
  std::string label;
  std::uint8_t dtype = 0;
  bool unlisted = false;
  std::uint32_t width = 0;
};
}  // namespace kestavo::compile_fail

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("label", &Probe::label),
      field<U32Codec>("dtype", &Probe::dtype),
      field<U32Codec>("width", &Probe::width),
  };
};

static_assert(kestavo::RecordLayout<kestavo::compile_fail::Probe>::size == 3);

// A member of a struct the record holds, which its fields reach into: the
// error names that struct and the member before the one missing.
// first: field_list_lacks_member<kestavo::compile_fail::Outer, kestavo::compile_fail::Inner, 1, unsigned int, &kestavo::compile_fail::Inner::name>
#include <cstdint>
#include <string>

#include "codec/record.hpp"

namespace kestavo::compile_fail {
struct Inner {
  std::string name;
  std::uint32_t unlisted = 0;
};
struct Outer {
  Inner inner;
  std::string tag;
};
}  // namespace kestavo::compile_fail

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Outer> {
  using Outer = compile_fail::Outer;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &Outer::inner, &compile_fail::Inner::name),
      field<TextCodec>("tag", &Outer::tag),
  };
};

static_assert(kestavo::RecordLayout<kestavo::compile_fail::Outer>::size == 2);

// Order holds within a struct the record holds as well: a field of Inner's
// first member listed after one of its second.
// first: field_listed_after<kestavo::compile_fail::Outer, &kestavo::compile_fail::Inner::name, &kestavo::compile_fail::Inner::size>
#include <cstdint>
#include <string>

#include "codec/record.hpp"

namespace kestavo::compile_fail {
struct Inner {
  std::string name;
  std::uint32_t size = 0;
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
      field<U32Codec>("size", &Outer::inner, &compile_fail::Inner::size),
      field<TextCodec>("name", &Outer::inner, &compile_fail::Inner::name),
      field<TextCodec>("tag", &Outer::tag),
  };
};

static_assert(kestavo::RecordLayout<kestavo::compile_fail::Outer>::size == 3);

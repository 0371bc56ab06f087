// Names held beside hand-written code must name every field of the list.
// expect: names_miss_field<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::note>
// expect: lack this field
#include <array>
#include <string>

#include "codec/field_names.hpp"

namespace kestavo::compile_fail {
struct Probe {
  std::string label;
  std::string note;
};
constexpr std::array kHandled{"label"};
}  // namespace kestavo::compile_fail

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("label", &Probe::label),
      field<TextCodec>("note", &Probe::note),
  };
};

static_assert(kestavo::kNamesEachField<kestavo::compile_fail::Probe, kestavo::compile_fail::kHandled>);

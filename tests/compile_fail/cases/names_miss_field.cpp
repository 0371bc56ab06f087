// Names held beside hand-written code must name every field of the list.
// first: names_miss_field<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::note>
// expect: lack this field
#include <array>

#include "../probe.hpp"
#include "codec/field_names.hpp"

namespace kestavo::compile_fail {
constexpr std::array kHandled{"label"};
}  // namespace kestavo::compile_fail

static_assert(kestavo::kNamesEachField<kestavo::compile_fail::Probe, kestavo::compile_fail::kHandled>);

// A field named twice, and a name that is no field, each reported once.
// first: names_no_field<kestavo::compile_fail::Probe, std::integer_sequence<char, 'n', 'o', 't', 'e', 's'>
// expect: names_repeat_field<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::label>
// errors: 2
#include <array>

#include "../probe.hpp"
#include "codec/field_names.hpp"

namespace kestavo::compile_fail {
constexpr std::array kHandled{"label", "note", "notes", "label"};
}  // namespace kestavo::compile_fail

static_assert(kestavo::kNamesEachField<kestavo::compile_fail::Probe, kestavo::compile_fail::kHandled>);

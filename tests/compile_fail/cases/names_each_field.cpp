// Names held beside hand-written code name every field of the list once,
// and nothing else.
//
// The names lack the first field, then a later one.
// build: -DLACKS_FIRST
// first: names_miss_field<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::label>
// expect: lack this field
// build: -DLACKS_LATER
// first: names_miss_field<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::note>
// expect: lack this field
// A field named twice, and a name that is no field, each reported once.
// build: -DREPEATS_AND_UNKNOWN
// first: names_no_field<kestavo::compile_fail::Probe, std::integer_sequence<char, 'n', 'o', 't', 'e', 's'>
// expect: names_repeat_field<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::label>
// errors: 2
#include <array>

#include "../fixtures.hpp"
#include "codec/field_names.hpp"

KS_FIELDS(kestavo::compile_fail::Probe, field<TextCodec>("label", &R::label), field<TextCodec>("note", &R::note));

namespace kestavo::compile_fail {
#if defined(LACKS_FIRST)
constexpr std::array kHandled{"note"};
#elif defined(LACKS_LATER)
constexpr std::array kHandled{"label"};
#else
constexpr std::array kHandled{"label", "note", "notes", "label"};
#endif
}  // namespace kestavo::compile_fail

static_assert(kestavo::kNamesEachField<kestavo::compile_fail::Probe, kestavo::compile_fail::kHandled>);

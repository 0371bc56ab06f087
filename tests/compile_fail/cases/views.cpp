// A view standing in a record's field order has one member per field, in
// order, each viewing the member its field reaches: where it does not, the
// build stops naming the field by its member, or the view's member past the
// fields. The view's conversions add no error of their own.
//
// A view lacking the first field (a view of nothing), then a later one.
// build: -DLACKS_FIRST
// first: view_lacks_field<kestavo::compile_fail::ProbeView, &kestavo::compile_fail::Probe::label>
// build: -DLACKS_LATER
// first: view_lacks_field<kestavo::compile_fail::ProbeView, &kestavo::compile_fail::Probe::note>
// expect: no member at this field's position
// A member of another type at the first field's position, then at a later
// one (two members swapped).
// build: -DNOT_OF_FIRST
// first: view_member_not_of_field<kestavo::compile_fail::ProbeView, &kestavo::compile_fail::Probe::label>
// build: -DNOT_OF_LATER
// first: view_member_not_of_field<kestavo::compile_fail::ProbeView, &kestavo::compile_fail::Probe::count>
// expect: views no member of the field's type
// A member past the last field of a record of one field.
// build: -DPAST
// first: view_member_past_fields<kestavo::compile_fail::ProbeView, 1>
// expect: past the record's last field
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#define KS_OWN_PROBE
#include "../fixtures.hpp"
#include "codec/record_views.hpp"

namespace kestavo::compile_fail {
struct Probe {
  std::string label;
  std::uint64_t count = 0;
  std::optional<std::string> note;
};
struct Label {
  std::string label;
};
#if defined(LACKS_FIRST)
struct ProbeView {};
#elif defined(LACKS_LATER)
struct ProbeView {
  std::string_view label;
  std::uint64_t count = 0;
};
#elif defined(NOT_OF_FIRST)
struct ProbeView {
  std::uint64_t label = 0;
  std::uint64_t count = 0;
  std::optional<std::string_view> note;
};
#elif defined(NOT_OF_LATER)
struct ProbeView {
  std::string_view label;
  std::optional<std::string_view> note;
  std::uint64_t count = 0;
};
#else
struct ProbeView {
  std::string_view label;
  std::string_view extra;
};
#endif
#ifdef PAST
using Viewed = Label;
#else
using Viewed = Probe;
#endif
}  // namespace kestavo::compile_fail

KS_FIELDS(kestavo::compile_fail::Probe, field<TextCodec>("label", &R::label), field<U64Codec>("count", &R::count),
          field<OptionalCodec<TextCodec>>("note", &R::note));
KS_FIELDS(kestavo::compile_fail::Label, field<TextCodec>("label", &R::label));

kestavo::compile_fail::Viewed copied(const kestavo::compile_fail::ProbeView& v) {
  return kestavo::record_of_view<kestavo::compile_fail::Viewed>(v);
}
kestavo::compile_fail::ProbeView borrowed(const kestavo::compile_fail::Viewed& r) {
  return kestavo::view_of_record<kestavo::compile_fail::ProbeView>(r);
}

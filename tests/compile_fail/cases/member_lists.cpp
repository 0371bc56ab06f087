// Lists of Probe's two members at fault: each build stops naming the member.
//
// Two fields reaching one member would write it twice; the first member,
// then a later one.
// build: -DREPEATS=label
// first: field_list_repeats_member<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::label>
// build: -DREPEATS=note
// first: field_list_repeats_member<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::note>
//
// Fields stand in the order their members are declared: the error names the
// member listed too late and the member declared after it, listed before.
// build: -DOUT_OF_ORDER
// first: field_listed_after<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::label, &kestavo::compile_fail::Probe::note>
//
// A member declared unwritten beside the list is no field's.
// build: -DWRITES_UNWRITTEN
// first: field_list_writes_unwritten_member<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::note>
#include "../fixtures.hpp"

using kestavo::compile_fail::Probe;

#if defined(REPEATS)
KS_FIELDS(Probe, field<TextCodec>("label", &R::label), field<TextCodec>("note", &R::note),
          field<TextCodec>("remark", &R::REPEATS));
#elif defined(OUT_OF_ORDER)
KS_FIELDS(Probe, field<TextCodec>("note", &R::note), field<TextCodec>("label", &R::label));
#else
template <>
struct kestavo::RecordFields<Probe> {
  static constexpr auto fields = std::tuple{field<TextCodec>("label", &Probe::label), field<TextCodec>("note", &Probe::note)};
  static constexpr auto unwritten = std::tuple{&Probe::note};
};
#endif

static_assert(kestavo::RecordLayout<Probe>::size > 0);

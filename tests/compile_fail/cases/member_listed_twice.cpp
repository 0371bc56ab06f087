// Two fields reaching one member would write it twice.
// first: field_list_repeats_member<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::note>
#include "../probe_members.hpp"
#include "codec/record.hpp"

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("label", &Probe::label),
      field<TextCodec>("note", &Probe::note),
      field<TextCodec>("remark", &Probe::note),
  };
};

static_assert(kestavo::RecordLayout<kestavo::compile_fail::Probe>::size == 3);

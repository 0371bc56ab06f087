// A member declared unwritten beside the list is no field's.
// first: field_list_writes_unwritten_member<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::note>
#include "../probe_members.hpp"
#include "codec/record.hpp"

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("label", &Probe::label),
      field<TextCodec>("note", &Probe::note),
  };
  static constexpr auto unwritten = std::tuple{&Probe::note};
};

static_assert(kestavo::RecordLayout<kestavo::compile_fail::Probe>::size == 2);

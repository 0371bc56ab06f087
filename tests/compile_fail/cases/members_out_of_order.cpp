// Fields stand in the order their members are declared: the error names the
// member listed too late and the member declared after it, listed before.
// first: field_listed_after<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::label, &kestavo::compile_fail::Probe::note>
#include "../probe_members.hpp"
#include "codec/record.hpp"

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("note", &Probe::note),
      field<TextCodec>("label", &Probe::label),
  };
};

static_assert(kestavo::RecordLayout<kestavo::compile_fail::Probe>::size == 2);

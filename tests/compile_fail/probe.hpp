#pragma once
// A record of two texts, for the cases that check names against its list.

#include <tuple>

#include "codec/record.hpp"
#include "probe_members.hpp"

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("label", &Probe::label),
      field<TextCodec>("note", &Probe::note),
  };
};

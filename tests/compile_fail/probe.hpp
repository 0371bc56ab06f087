#pragma once
// A record of two texts, for the cases that check names against its list.

#include <string>
#include <tuple>

#include "codec/record.hpp"

namespace kestavo::compile_fail {
struct Probe {
  std::string label;
  std::string note;
};
}  // namespace kestavo::compile_fail

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("label", &Probe::label),
      field<TextCodec>("note", &Probe::note),
  };
};

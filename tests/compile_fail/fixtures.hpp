#pragma once
// What the builds that must stop share: KS_FIELDS, which gives a record its
// field list, and Probe, a struct of two texts.

#include <string>
#include <tuple>

#include "codec/record.hpp"

// Record's field list: the fields after it, R standing for Record in them.
#define KS_FIELDS(Record, ...)                              \
  template <>                                               \
  struct kestavo::RecordFields<Record> {                    \
    using R = Record;                                       \
    static constexpr auto fields = std::tuple{__VA_ARGS__}; \
  }

// A case whose record holds other members declares its own Probe instead.
#ifndef KS_OWN_PROBE
namespace kestavo::compile_fail {
struct Probe {
  std::string label;
  std::string note;
};
}  // namespace kestavo::compile_fail
#endif

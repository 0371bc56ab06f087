/*
 * Turns inference results into an Outcome of one kind: metadata, none, or a refusal with the
 * refusing op and its message. Outcomes are compared by their describe text, so a mismatch prints
 * both sides and fields that do not belong to a kind play no part.
 */
#pragma once
// Expected outcomes of inference, compared exactly.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ir/metadata.hpp"

namespace kestavo::test {

struct Outcome {
  enum class Kind { Meta, None, Refused } kind;
  ExprMetadata meta{};
  std::string op{};
  std::string message{};
};

// The dtype defaults to Float, so a call with only a dimension expects a float result.
inline Outcome meta(Dimension dim, DType dtype = DType::Float) { return {Outcome::Kind::Meta, {dim, dtype}}; }
inline Outcome no_meta() { return {Outcome::Kind::None}; }
inline Outcome refused(std::string op, std::string message) {
  return {Outcome::Kind::Refused, {}, std::move(op), std::move(message)};
}

// The error is checked first. An ok result holding no metadata gives no_meta.
inline Outcome outcome_of(const MetaResult& r) {
  if (!r.ok()) return refused(r.error().op, r.error().message);
  if (!r.value()) return no_meta();
  return {Outcome::Kind::Meta, *r.value()};
}
inline Outcome outcome_of(const RequiredMeta& r) {
  if (!r.ok()) return refused(r.error().op, r.error().message);
  return {Outcome::Kind::Meta, r.value()};
}

inline std::string describe(const Outcome& o) {
  switch (o.kind) {
    case Outcome::Kind::Meta: return o.meta.to_string();
    case Outcome::Kind::None: return "no metadata";
    case Outcome::Kind::Refused: return "refused by '" + o.op + "': " + o.message;
  }
  // This is reached only for a kind value outside the three enumerators.
  return "";
}

inline void expect_outcome(const std::string& what, const Outcome& got, const Outcome& want) {
  EXPECT_EQ(describe(got), describe(want)) << what;
}

}  // namespace kestavo::test

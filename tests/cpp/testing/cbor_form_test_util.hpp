#pragma once
// Runs a CBOR reader over hex input and gives back its value or the debug
// text of its error, so tables of cases can compare whole texts.

#include <gtest/gtest.h>

#include <string>

#include "testing/cbor_test_util.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"

namespace kestavo::test {

// The error's debug text, or "ok" on success.
template <class Read>
std::string read_error(std::string_view hex, Read&& read) {
  const std::string doc = hex_to_bytes(hex);
  CborReader r(doc);
  auto v = read(r);
  return v.ok() ? std::string("ok") : v.error().debug();
}

// The value read; the whole input must be consumed and the budget restored.
template <class Read>
auto read_value(std::string_view hex, Read&& read) {
  const std::string doc = hex_to_bytes(hex);
  CborReader r(doc);
  auto v = read(r);
  EXPECT_TRUE(v.ok()) << hex << ": " << (v.ok() ? "" : v.error().debug());
  EXPECT_EQ(r.remaining(), 0u) << hex;
  EXPECT_EQ(r.budget_left(), CborReader::kDefaultNestingBudget) << hex;
  using T = std::decay_t<decltype(*v)>;
  return v.ok() ? std::move(*v) : T{};
}

template <class Write>
std::string write_hex(Write&& write) {
  std::string out;
  CborWriter w(out);
  write(w);
  return bytes_to_hex(out);
}

inline std::string semantic(std::string_view message) { return CborError::semantic(std::string(message)).debug(); }

}  // namespace kestavo::test

#pragma once
// Runs a CBOR reader over hex input and gives back its value or the debug
// text of its error, so tables of cases can compare whole texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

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

// Calls `check` with the document cut before each byte, with each byte
// flipped in one of three bits, and with each one-byte text, array or map
// head written in two (the same item in a form the writers do not use).
template <class Check>
void for_each_changed_form(const std::string& bytes, Check&& check) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    SCOPED_TRACE(i);
    check(bytes.substr(0, i));
    for (const unsigned char change : {0x01, 0x20, 0x80}) {
      std::string changed = bytes;
      changed[i] = static_cast<char>(changed[i] ^ change);
      check(changed);
    }
    const auto initial = static_cast<unsigned char>(bytes[i]);
    const unsigned char major = initial & 0xE0;
    if ((major == 0x60 || major == 0x80 || major == 0xA0) && (initial & 0x1F) < 24) {
      check(bytes.substr(0, i) + static_cast<char>(major | 24) + static_cast<char>(initial & 0x1F) + bytes.substr(i + 1));
    }
  }
}

inline std::string semantic(std::string_view message) { return CborError::semantic(std::string(message)).debug(); }

// A map of more entries than one reservation's cap holds for entries of
// `entry_size` bytes, its keys "Root.b<i>::y" and the last key given twice:
// `value(w, i, key)` writes the i-th value (and may add it to a table built
// alike). The document and the number of distinct keys.
template <class Value>
std::pair<std::string, std::size_t> map_beyond_one_reservation(std::size_t entry_size, Value&& value) {
  const std::size_t n = 2 * (CborReader::kReserveCapBytes / entry_size) + 3;
  std::string doc;
  CborWriter w(doc);
  w.map(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const std::string key = "Root.b" + std::to_string(std::min(i, n - 1)) + "::y";
    w.text(key);
    value(w, i, key);
  }
  w.flush();
  return {std::move(doc), n};
}

// What a read reserved stays within its budget for the input it read.
inline void expect_reserved_within_budget(const CborReader& r) {
  EXPECT_LE(r.reserved_bytes(), CborReader::kReserveCapBytes + CborReader::kReserveBytesPerInputByte * r.position());
}

}  // namespace kestavo::test

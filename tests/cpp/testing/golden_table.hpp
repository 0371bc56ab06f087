#pragma once
// Golden tables: the outcome of a fixed set of cases, one line per case,
// compared with a file committed in tests/cpp/golden/. A golden changes
// only deliberately: with KESTAVO_GOLDEN_OUT set to a folder, the table
// actually produced is written there (tests/python/regen_golden.py uses it)
// and the diff is reviewed before it is committed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/sha256.hpp"

namespace kestavo::test {

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream out;
  out << f.rdbuf();
  return out.str();
}

// Text with backslash, tab, line ends and bytes outside printable ASCII
// escaped, so that any outcome fits on one line of the table.
inline std::string escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The size and digest of a large output, as one table field.
inline std::string digest_field(std::string_view bytes) {
  return std::to_string(bytes.size()) + " " + sha256_hex(bytes);
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return lines;
}

inline void expect_golden_table(const std::string& name, const std::vector<std::string>& actual) {
  std::string text;
  for (const std::string& line : actual) text += line + "\n";
  if (const char* out = std::getenv("KESTAVO_GOLDEN_OUT")) {
    std::ofstream f(std::string(out) + "/" + name, std::ios::binary);
    f << text;
    ASSERT_TRUE(static_cast<bool>(f)) << "cannot write " << out << "/" << name;
  }
  const std::string path = std::string(KESTAVO_GOLDEN_DIR) + "/" + name;
  const std::vector<std::string> expected = split_lines(read_file(path));
  ASSERT_FALSE(expected.empty()) << "no golden table at " << path;
  int shown = 0;
  const std::size_t n = std::max(expected.size(), actual.size());
  for (std::size_t i = 0; i < n && shown < 20; ++i) {
    const std::string want = i < expected.size() ? expected[i] : "<none>";
    const std::string got = i < actual.size() ? actual[i] : "<none>";
    if (want != got) {
      ++shown;
      ADD_FAILURE() << name << " line " << i + 1 << "\n  expected: " << want << "\n  actual:   " << got;
    }
  }
  EXPECT_EQ(expected.size(), actual.size()) << name;
}

}  // namespace kestavo::test

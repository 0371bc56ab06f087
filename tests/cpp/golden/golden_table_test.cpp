// The helpers of the golden tables: SHA-256 digests as hashlib and
// sha256sum give them, and one-line escaping of outcomes.

#include <gtest/gtest.h>

#include <string>

#include "testing/golden_table.hpp"

namespace kestavo {
namespace {

TEST(GoldenTable, Sha256OfKnownMessages) {
  std::string bytes;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  }
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
      {bytes, "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"},
  };
  for (const auto& [message, digest] : cases) EXPECT_EQ(test::sha256_hex(message), digest) << message.size();
}

TEST(GoldenTable, EscapedKeepsEveryOutcomeOnOneLine) {
  EXPECT_EQ(test::escaped("a\\b\n\tc\x01\x7F\xC3\xA9 \"q\""), R"(a\\b\n\tc\x01\x7f\xc3\xa9 "q")");
  EXPECT_EQ(test::digest_field("abc"), "3 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace kestavo

#pragma once
// Where a digest of a written form is pinned (codec/written_form_digest.hpp):
// a version's entry, and the condition that the pin's build error names.

#include <cstddef>
#include <cstdint>

namespace kestavo {

struct PinnedFormDigest {
  std::uint32_t version = 0;
  std::uint64_t digest = 0;
};

// The digest pinned for `version`, or 0 where none is.
template <std::size_t N>
constexpr std::uint64_t pinned_digest(const PinnedFormDigest (&table)[N], std::uint32_t version) {
  for (const PinnedFormDigest& entry : table) {
    if (entry.version == version) return entry.digest;
  }
  return 0;
}

// Never true: a pin's error is a static_assert on it.
template <std::uint64_t Digest>
inline constexpr bool kDigestPinned = false;

}  // namespace kestavo

#pragma once
// Reading ahead. At scale the description's records are cold and scattered,
// and a pass chasing pointers from record to record waits for each miss in
// turn. Before item i is handled, the items a few places ahead are asked
// for, a level deeper the nearer their turn: each level reads only lines an
// earlier one asked for, and the misses of several items overlap.
//
// A pass's entry points are kept whole and apart (KESTAVO_READ_AHEAD_ENTRY):
// GCC sees no effect in a body that only asks for lines, and drops a call it
// can inline or analyse. The helpers here are inlined into them.

#include <cstddef>

#if __has_cpp_attribute(gnu::noipa)
#define KESTAVO_READ_AHEAD_ENTRY [[gnu::noipa]]
#else
#define KESTAVO_READ_AHEAD_ENTRY
#endif

namespace kestavo::read_ahead {

constexpr std::size_t kStride = 4;  // places between levels

[[gnu::always_inline]] inline void line(const void* at) { __builtin_prefetch(at); }
// A line the pass is about to write.
[[gnu::always_inline]] inline void line_to_write(const void* at) { __builtin_prefetch(at, 1); }

// The first entry of a map, unless the map holds no entries at all.
template <class Map>
[[gnu::always_inline]] inline void first_entry(const Map& map) {
  const typename Map::const_iterator first = map.begin();
  if (first != typename Map::const_iterator()) line(&*first);
}

// The top records of a map's expressions.
template <class Map>
[[gnu::always_inline]] inline void expression_records(const Map& map) {
  for (const auto& entry : map) line(entry.second.identity());
}

template <class Map>
[[gnu::always_inline]] inline void expression_records_to_write(const Map& map) {
  for (const auto& entry : map) line_to_write(entry.second.identity());
}

}  // namespace kestavo::read_ahead

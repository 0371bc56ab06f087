#pragma once
// Software prefetch: the one home of every prefetch in the core.
//
// At scale the description's and the expressions' records are cold and
// scattered, and a pass chasing pointers from record to record waits for
// each cache miss in turn. A walk prefetches what an item a few places ahead
// will read, a level deeper the nearer its turn: each level reads only lines
// an earlier level prefetched, and the misses of several items overlap.
//
// No `__builtin_prefetch` stands outside this header, and each distance is a
// named constant below, so a distance is tuned in one place. A prefetch
// stays only where an A/B run of the compile at 10^5 blocks shows it pays
// about 5 % or more on some shape: validation's blocks, the Jacobian's
// pending roots, the slices' root arguments, materialisation's ports in path
// order, and the context's path slots (a block's ports, connection ends).

#include <cstddef>

// A pass's prefetch entry points are kept whole and apart: GCC's
// interprocedural analysis sees no effect in a body made only of
// prefetches, and drops a call it can inline or analyse (measured: the
// compile of a chain with Jacobian queries at 10^5 blocks runs about 9 %
// slower without). The helpers below are inlined into them.
#if __has_cpp_attribute(gnu::noipa)
#define KESTAVO_PREFETCH_ENTRY [[gnu::noipa]]
#else
#define KESTAVO_PREFETCH_ENTRY
#endif

namespace kestavo {

// Prefetch distances, in items of the walk that prefetches. A walk in levels
// prefetches at one, two and three times its distance, the deepest level
// nearest.
inline constexpr std::size_t kPrefetchBlocksAhead = 4;          // validation: blocks in key order, levels
inline constexpr std::size_t kPrefetchRootsAhead = 4;           // slices: expression roots, levels
inline constexpr std::size_t kPrefetchPendingOutputsAhead = 3;  // jacobian: outputs up the chain being expanded
inline constexpr std::size_t kPrefetchPortsAhead = 8;           // materialisation: ports in path order, levels
inline constexpr std::size_t kPrefetchPortSlotsAhead = 8;       // context: a block's ports' path slots
inline constexpr std::size_t kPrefetchConnectionsAhead = 8;     // context: connection ends' path slots

// The line holding `at`, to be read.
[[gnu::always_inline]] inline void prefetch(const void* at) { __builtin_prefetch(at); }

// Every line of the object at `at`.
template <class T>
[[gnu::always_inline]] inline void prefetch_object(const T* at) {
  const char* bytes = reinterpret_cast<const char*>(at);
  for (std::size_t line = 0; line < sizeof(T); line += 64) prefetch(bytes + line);
}

// The first entry of a map, unless the map holds no entries at all.
template <class Map>
[[gnu::always_inline]] inline void prefetch_first_entry(const Map& map) {
  const typename Map::const_iterator first = map.begin();
  if (first != typename Map::const_iterator()) prefetch(&*first);
}

// The top records of a map's expressions (values with `identity()`).
template <class Map>
[[gnu::always_inline]] inline void prefetch_expression_records(const Map& map) {
  for (const auto& entry : map) prefetch(entry.second.identity());
}

}  // namespace kestavo

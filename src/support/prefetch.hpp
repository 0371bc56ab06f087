#pragma once
// Software prefetch: the one home of every prefetch in the core.
//
// At scale the description's and the topology's records are cold and
// scattered, and a pass chasing pointers from record to record waits for
// each cache miss in turn. A walk prefetches what an item a few places ahead
// will read, a level deeper the nearer its turn: each level reads only lines
// an earlier level prefetched, and the misses of several items overlap.
//
// No `__builtin_prefetch` stands outside this header, and each distance is a
// named constant below, so a distance is tuned in one place.

#include <cstddef>
#include <string_view>

// ---- Measurement switches: temporary, for A/B runs (bench/prefetch_ab.py) ----
// A build can compile out any prefetch site by name, and keep the entry points
// out of interprocedural analysis or not, to measure what each pays:
//   cmake -DKESTAVO_PREFETCH_OFF="slices-roots,jacobian-arguments" -DKESTAVO_PREFETCH_NOIPA_OFF=ON ...
// CMake (cmake/prefetch_switches.cmake) writes both into the generated
// support/prefetch_switches.hpp; by default every site is on and the entry
// points are noipa. A name that is not a site below fails the build.
// To delete: this block, cmake/prefetch_switches.cmake and its include, and
// the `if constexpr (prefetch_switch::k...)` guards (grep prefetch_switch).
//
// The sites (file, what is prefetched, distance):
//   context-hash-slot         compiler/context.cpp: the path arena's hash slot of each text about to be
//                             interned or found (a block's ports in batches of kPrefetchPortSlotsBatch,
//                             connection ends kPrefetchConnectionSlotsAhead connections ahead, system ports)
//   context-connection-texts  compiler/context.cpp: a system's connection end texts and output path texts,
//                             at its entry, ahead of the walk of its blocks
//   validation-connections    compiler/validate.cpp: connection ends' table entries, ports, shapes
//                             (levels of kPrefetchConnectionsAhead)
//   validation-blocks         compiler/validate.cpp: block records, maps' first entries, port keys and
//                             shapes, expression records (levels of kPrefetchBlocksAhead)
//   validation-system-outputs compiler/validate.cpp: system output records and expression records
//                             (levels of kPrefetchSystemsAhead)
//   validation-resources      compiler/validate.cpp: systems' resource maps (kPrefetchSystemsAhead)
//   materialize-ports         compiler/materialize.cpp: system port records and state defaults
//                             (kPrefetchPathPortsAhead), system port path texts (half of it)
//   programs                  compiler/programs.cpp: block records and keys, maps' first entries,
//                             expression records for write (levels of kPrefetchBlocksAhead)
//   execution-plan-ports      compiler/execution_plan.cpp: topology port records in slot order
//                             (kPrefetchSlotPortsAhead)
//   slices-ports              compiler/slices.cpp: the next context's topology port records
//   slices-hash-slot          compiler/slices.cpp: the hash slot of the next context's block path
//   slices-roots              compiler/slices.cpp: expression root handles and records
//                             (3 and 2 times kPrefetchRootsAhead)
//   slices-arguments          compiler/slices.cpp: the root's arguments' records (kPrefetchRootsAhead)
//   jacobian-arguments        compiler/jacobian.cpp: an expression's arguments' records, before entering them
//   jacobian-roots            compiler/jacobian.cpp: the root record of a pending output
//                             kPrefetchPendingOutputsAhead outputs up the chain
#if __has_include("support/prefetch_switches.hpp")
#include "support/prefetch_switches.hpp"
#endif
#ifndef KESTAVO_PREFETCH_OFF_SITES
#define KESTAVO_PREFETCH_OFF_SITES ""
#endif
#ifndef KESTAVO_PREFETCH_NOIPA_OFF
#define KESTAVO_PREFETCH_NOIPA_OFF 0
#endif

namespace kestavo::prefetch_switch {

inline constexpr std::string_view kSites[] = {
    "context-hash-slot", "context-connection-texts", "validation-connections", "validation-blocks",
    "validation-system-outputs", "validation-resources", "materialize-ports", "programs",
    "execution-plan-ports", "slices-ports", "slices-hash-slot", "slices-roots",
    "slices-arguments", "jacobian-arguments", "jacobian-roots"};

// Whether `name` is one of the names of `list`, separated by ',' or ';'.
consteval bool listed(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const std::size_t end = list.find_first_of(",;");
    if (list.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

// Whether every name of `list` is a site.
consteval bool all_sites(std::string_view list) {
  while (!list.empty()) {
    const std::size_t end = list.find_first_of(",;");
    const std::string_view name = list.substr(0, end);
    bool known = name.empty();
    for (const std::string_view site : kSites) known = known || site == name;
    if (!known) return false;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return true;
}
static_assert(all_sites(KESTAVO_PREFETCH_OFF_SITES), "KESTAVO_PREFETCH_OFF names an unknown prefetch site");

consteval bool on(std::string_view site) { return !listed(KESTAVO_PREFETCH_OFF_SITES, site); }

inline constexpr bool kContextHashSlot = on("context-hash-slot");
inline constexpr bool kContextConnectionTexts = on("context-connection-texts");
inline constexpr bool kValidationConnections = on("validation-connections");
inline constexpr bool kValidationBlocks = on("validation-blocks");
inline constexpr bool kValidationSystemOutputs = on("validation-system-outputs");
inline constexpr bool kValidationResources = on("validation-resources");
inline constexpr bool kMaterializePorts = on("materialize-ports");
inline constexpr bool kPrograms = on("programs");
inline constexpr bool kExecutionPlanPorts = on("execution-plan-ports");
inline constexpr bool kSlicesPorts = on("slices-ports");
inline constexpr bool kSlicesHashSlot = on("slices-hash-slot");
inline constexpr bool kSlicesRoots = on("slices-roots");
inline constexpr bool kSlicesArguments = on("slices-arguments");
inline constexpr bool kJacobianArguments = on("jacobian-arguments");
inline constexpr bool kJacobianRoots = on("jacobian-roots");

}  // namespace kestavo::prefetch_switch
// ---- End of the measurement switches ----

// A pass's prefetch entry points are kept whole and apart
// (KESTAVO_PREFETCH_ENTRY): GCC's interprocedural analysis sees no effect in a
// body made only of prefetches, and drops a call it can inline or analyse.
// The helpers below are inlined into them. (maybe_unused: a measurement
// switch may compile out every call of one.)
#if KESTAVO_PREFETCH_NOIPA_OFF
#define KESTAVO_PREFETCH_ENTRY [[maybe_unused]] inline  // measurement switch
#elif __has_cpp_attribute(gnu::noipa)
#define KESTAVO_PREFETCH_ENTRY [[gnu::noipa, maybe_unused]]
#else
#define KESTAVO_PREFETCH_ENTRY [[maybe_unused]]
#endif

namespace kestavo {

// Prefetch distances, in items of the walk that prefetches. A walk in levels
// prefetches at one, two and three times its distance, the deepest level
// nearest.
inline constexpr std::size_t kPrefetchBlocksAhead = 4;       // validation and programs: blocks in key order, levels
inline constexpr std::size_t kPrefetchConnectionsAhead = 4;  // validation: connections, levels
inline constexpr std::size_t kPrefetchSystemsAhead = 4;      // validation: systems, levels
inline constexpr std::size_t kPrefetchRootsAhead = 4;        // slices: expression roots, levels
inline constexpr std::size_t kPrefetchSlotPortsAhead = 8;    // execution plan: the layout's ports in slot order
// Materialize: ports in path order; their path texts at half the distance,
// behind the records that hold them.
inline constexpr std::size_t kPrefetchPathPortsAhead = 8;
inline constexpr std::size_t kPrefetchPendingOutputsAhead = 3;   // jacobian: outputs up the chain being expanded
inline constexpr std::size_t kPrefetchConnectionSlotsAhead = 8;  // context: connection ends' hash slots
inline constexpr std::size_t kPrefetchPortSlotsBatch = 8;  // context: a block's port hash slots prefetched together

// The line holding `at`, to be read.
[[gnu::always_inline]] inline void prefetch(const void* at) { __builtin_prefetch(at); }
// The line holding `at`, to be written.
[[gnu::always_inline]] inline void prefetch_for_write(const void* at) { __builtin_prefetch(at, 1); }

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

template <class Map>
[[gnu::always_inline]] inline void prefetch_expression_records_for_write(const Map& map) {
  for (const auto& entry : map) prefetch_for_write(entry.second.identity());
}

}  // namespace kestavo

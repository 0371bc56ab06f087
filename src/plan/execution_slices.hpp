#pragma once
// Which block expressions each generated kernel of the runtime evaluates,
// block by block in execution order, and which inputs they read.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kestavo {

// Where a required expression lives: the map of the block program that
// holds it and the set of the block slice that records it.
enum class RootKind : std::uint8_t {
  StateOutput = 0,
  InputOutput = 1,
  Dynamics = 2,
  NextStep = 3,
  Constraint = 4,
  Effect = 5,
};

using SliceNameSet = std::set<std::string, std::less<>>;

// What one block contributes to one slice. The sets iterate in byte order.
struct BlockExecutionSlice {
  std::string block_path;
  SliceNameSet input_routes;   // inputs the required expressions read
  SliceNameSet state_outputs;  // output names
  SliceNameSet input_outputs;  // output names
  SliceNameSet dynamics;       // state port names
  SliceNameSet next_step;      // discrete-state port names
  SliceNameSet constraints;    // constrained state port names
  SliceNameSet effects;        // effect names

  // The set a root of `kind` is recorded in.
  SliceNameSet& set_for(RootKind kind);
  const SliceNameSet& set_for(RootKind kind) const;

  friend bool operator==(const BlockExecutionSlice&, const BlockExecutionSlice&) = default;
};

struct ExecutionSlice {
  std::vector<BlockExecutionSlice> blocks;  // in execution order, each block once

  friend bool operator==(const ExecutionSlice&, const ExecutionSlice&) = default;
};

struct ExecutionSlices {
  ExecutionSlice full;
  ExecutionSlice continuous;
  ExecutionSlice dynamics;
  ExecutionSlice transition;
  ExecutionSlice constraint;
  ExecutionSlice observation;

  friend bool operator==(const ExecutionSlices&, const ExecutionSlices&) = default;
};

}  // namespace kestavo

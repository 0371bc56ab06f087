/*
 * Orders slice plans by start, and compiles the BlockContext CBOR codec once to match its extern
 * declaration.
 */
#include "plan/execution_plan.hpp"

#include <algorithm>

namespace kestavo {

void SlicePlan::sort() {
  std::stable_sort(slices.begin(), slices.end(),
                   [](const SliceEntry& a, const SliceEntry& b) { return a.start < b.start; });
}

template struct RecordCborCodec<BlockContext>;

}  // namespace kestavo

#pragma once
// Heap use while a test asks for it: the test binary replaces the global
// allocation functions (allocation_meter.cpp) with ones that report to the
// meter in force, if any. One meter at a time; what other threads allocate
// meanwhile counts too.

#include <cstddef>
#include <cstdint>

namespace kestavo::test {

class AllocationMeter {
 public:
  AllocationMeter();
  ~AllocationMeter();
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  // Bytes asked of operator new in all, and the largest single ask.
  std::size_t total() const;
  std::size_t largest() const;
  // Bytes held now, and at most, beyond what was held when the meter
  // started (as the allocator gives them, so an ask may hold a little more).
  std::int64_t held() const;
  std::int64_t peak() const;
};

}  // namespace kestavo::test

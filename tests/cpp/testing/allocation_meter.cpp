/*
 * Counts heap use by sending every replaced global operator new and delete through malloc and
 * free, and records sizes in process-wide atomics only while a meter has metering on. The
 * constructor zeroes the counters before switching metering on, and the destructor switches it
 * off. Held bytes use the allocator's usable size, so each free removes exactly what its
 * allocation added. A block allocated before metering began but freed during it still lowers held,
 * which is why held and peak are signed.
 */
#include "testing/allocation_meter.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace kestavo::test {

namespace {

std::atomic<bool> g_metering{false};
std::atomic<std::size_t> g_total{0};
std::atomic<std::size_t> g_largest{0};
std::atomic<std::int64_t> g_held{0};
std::atomic<std::int64_t> g_peak{0};

// Lifts `at` to `value` only if `value` is larger. On failure compare_exchange_weak reloads
// `prev`, so the loop ends once the stored value is at least `value` or the swap succeeds. With 10
// stored and 7 given, nothing is written.
template <class T>
void raise_to(std::atomic<T>& at, T value) {
  T prev = at.load(std::memory_order_relaxed);
  while (value > prev && !at.compare_exchange_weak(prev, value, std::memory_order_relaxed)) {
  }
}

void note_new(void* p, std::size_t n) {
  if (p == nullptr || !g_metering.load(std::memory_order_relaxed)) return;
  g_total.fetch_add(n, std::memory_order_relaxed);
  raise_to(g_largest, n);
  // Uses the usable size rather than `n`, because delete gets no size and note_delete can only
  // subtract the usable size. Adding the same figure keeps held balanced.
  const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  // fetch_add returns the old held value, so adding `size` gives the new held value, which then
  // becomes the peak if it is the highest so far.
  raise_to(g_peak, g_held.fetch_add(size, std::memory_order_relaxed) + size);
}

void note_delete(void* p) {
  if (p == nullptr || !g_metering.load(std::memory_order_relaxed)) return;
  g_held.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

void* counted_new(std::size_t n) {
  // A zero-byte ask is made as one byte so that each call gets a distinct non-null block, while
  // total and largest still count 0.
  void* p = std::malloc(n == 0 ? 1 : n);
  note_new(p, n);
  return p;
}

void counted_delete(void* p) {
  note_delete(p);
  std::free(p);
}

}  // namespace

// The counters are zeroed before metering is switched on, so no allocation is added to values left
// over from an earlier meter.
AllocationMeter::AllocationMeter() {
  g_total = 0;
  g_largest = 0;
  g_held = 0;
  g_peak = 0;
  g_metering = true;
}
AllocationMeter::~AllocationMeter() { g_metering = false; }

std::size_t AllocationMeter::total() const { return g_total.load(); }
std::size_t AllocationMeter::largest() const { return g_largest.load(); }
std::int64_t AllocationMeter::held() const { return g_held.load(); }
std::int64_t AllocationMeter::peak() const { return g_peak.load(); }

}  // namespace kestavo::test

// A replacement of the global allocator pairs malloc with free on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Every unaligned form is replaced, so that no allocation made here is
// released by another allocator's delete.
void* operator new(std::size_t n) {
  // A null result from malloc must become bad_alloc, because the throwing form may never return
  // null.
  if (void* p = kestavo::test::counted_new(n)) return p;
  throw std::bad_alloc();
}
// The array form delegates to the replaced scalar form, so it is counted once.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return kestavo::test::counted_new(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return kestavo::test::counted_new(n); }
void operator delete(void* p, const std::nothrow_t&) noexcept { kestavo::test::counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { kestavo::test::counted_delete(p); }
void operator delete(void* p) noexcept { kestavo::test::counted_delete(p); }
// The sized forms ignore the size, because note_delete measures the block itself.
void operator delete(void* p, std::size_t) noexcept { kestavo::test::counted_delete(p); }
void operator delete[](void* p) noexcept { kestavo::test::counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { kestavo::test::counted_delete(p); }
#pragma GCC diagnostic pop

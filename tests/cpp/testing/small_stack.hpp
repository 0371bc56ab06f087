#pragma once
// Runs a test body on a thread with a small stack, as embedding
// applications often give their threads: recursion on input depth
// overflows it where a loop does not.

#include <pthread.h>

#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

namespace kestavo::test {

inline constexpr std::size_t kSmallStackBytes = std::size_t{512} << 10;

inline void run_on_small_stack(const std::function<void()>& body, std::size_t stack_bytes = kSmallStackBytes) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const int started = pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  ASSERT_EQ(started, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// For walks whose depth is bounded but not tiny (the JSON reader's 127
// levels), which need more room than the smallest stack under ASan.
inline void run_on_modest_stack(const std::function<void()>& body) { run_on_small_stack(body, std::size_t{1} << 20); }

}  // namespace kestavo::test

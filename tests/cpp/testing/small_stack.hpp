#pragma once
// Runs a test body on a thread with a small stack, so that a walk that
// recurses once per nesting level overflows at once instead of fitting by
// chance into the main thread's large stack.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace kestavo::testing {

inline void run_on_small_stack(const std::function<void()>& body, std::size_t stack_bytes = std::size_t{1} << 20) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw std::runtime_error("pthread_attr_init failed");
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const int created = pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  if (created != 0) throw std::runtime_error("pthread_create failed");
  pthread_join(thread, nullptr);
}

}  // namespace kestavo::testing

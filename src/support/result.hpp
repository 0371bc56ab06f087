#pragma once
// A value or an error. Every fallible core operation returns one of these;
// nothing is thrown on ordinary paths.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestavo {

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;

  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Expected(Unexpected<G>&& u) : state_(std::in_place_index<1>, std::move(u.error)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { assert(ok()); return *std::get_if<0>(&state_); }
  const T& value() const& { assert(ok()); return *std::get_if<0>(&state_); }
  T&& value() && { assert(ok()); return std::move(*std::get_if<0>(&state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!ok()); return *std::get_if<1>(&state_); }
  const E& error() const& { assert(!ok()); return *std::get_if<1>(&state_); }
  E&& error() && { assert(!ok()); return std::move(*std::get_if<1>(&state_)); }

 private:
  std::variant<T, E> state_;
};

// The void case: success carries nothing.
struct Ok {};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  Expected(Ok) {}
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Expected(Unexpected<G>&& u) : state_(std::in_place_index<1>, std::move(u.error)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  E& error() & { assert(!ok()); return *std::get_if<1>(&state_); }
  const E& error() const& { assert(!ok()); return *std::get_if<1>(&state_); }
  E&& error() && { assert(!ok()); return std::move(*std::get_if<1>(&state_)); }

 private:
  std::variant<Ok, E> state_;
};

}  // namespace kestavo

// Evaluates an Expected; on failure returns its error from the enclosing
// function, otherwise yields the value (GNU statement expression, which
// both g++ and clang support).
#define KS_TRY(expr)                                             \
  ({                                                             \
    auto ks_try_result_ = (expr);                                \
    if (!ks_try_result_.ok())                                    \
      return ::kestavo::fail(std::move(ks_try_result_).error()); \
    std::move(ks_try_result_).value();                           \
  })

// For Expected<void, E> (or when the value is not needed).
#define KS_TRY_VOID(expr)                                        \
  do {                                                           \
    auto ks_try_result_ = (expr);                                \
    if (!ks_try_result_.ok())                                    \
      return ::kestavo::fail(std::move(ks_try_result_).error()); \
  } while (0)

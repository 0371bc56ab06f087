#pragma once
// A value or an error. Every fallible core operation returns one of these;
// nothing is thrown on ordinary paths.
//
// Taking the value of one that holds an error is a caller's bug. It throws
// BadExpectedAccess with the error's text, in every build: a test that
// meets an error where it expected a value fails with that text, and the
// tests after it still run. An error type whose text is its `message`
// member needs nothing more; another renders its text by an
// `error_text(const E&)` declared beside it.

#include <cassert>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestavo {

class BadExpectedAccess : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

template <class E>
  requires std::is_convertible_v<decltype(E::message), std::string>
std::string error_text(const E& e) {
  return e.message;
}

namespace result_detail {

// Out of line and cold, so that an access costs one predictable branch.
template <class E>
[[noreturn, gnu::cold, gnu::noinline]] void bad_access(const E& error) {
  throw BadExpectedAccess(error_text(error));
}

}  // namespace result_detail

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

  T& value() & { check(); return *std::get_if<0>(&state_); }
  const T& value() const& { check(); return *std::get_if<0>(&state_); }
  T&& value() && { check(); return std::move(*std::get_if<0>(&state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!ok()); return *std::get_if<1>(&state_); }
  const E& error() const& { assert(!ok()); return *std::get_if<1>(&state_); }
  E&& error() && { assert(!ok()); return std::move(*std::get_if<1>(&state_)); }

 private:
  void check() const {
    if (!ok()) [[unlikely]] result_detail::bad_access(*std::get_if<1>(&state_));
  }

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

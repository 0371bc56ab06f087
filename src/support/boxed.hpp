#pragma once
// An optional value kept on the heap: a record whose optional part is
// mostly absent holds one pointer instead of the part's full size. Reads
// like std::optional; a copy is deep.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kestavo {

template <class T>
class Boxed {
 public:
  using value_type = T;

  Boxed() noexcept = default;
  Boxed(std::nullopt_t) noexcept {}
  Boxed(const T& value) : p_(std::make_unique<T>(value)) {}
  Boxed(T&& value) : p_(std::make_unique<T>(std::move(value))) {}
  Boxed(std::optional<T>&& value) {
    if (value) p_ = std::make_unique<T>(std::move(*value));
  }
  Boxed(const std::optional<T>& value) {
    if (value) p_ = std::make_unique<T>(*value);
  }
  Boxed(const Boxed& other) {
    if (other.p_) p_ = std::make_unique<T>(*other.p_);
  }
  Boxed(Boxed&& other) noexcept = default;
  // Strong: on failure the target is unchanged.
  Boxed& operator=(const Boxed& other) {
    if (this != &other) p_ = Boxed(other).p_release();
    return *this;
  }
  Boxed& operator=(Boxed&& other) noexcept = default;
  Boxed& operator=(std::nullopt_t) noexcept {
    p_.reset();
    return *this;
  }
  // A value, as an optional takes one.
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Boxed> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>)
  Boxed& operator=(U&& value) {
    p_ = std::make_unique<T>(std::forward<U>(value));
    return *this;
  }
  ~Boxed() = default;

  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  void reset() noexcept { p_.reset(); }
  template <class... A>
  T& emplace(A&&... a) {
    p_ = std::make_unique<T>(std::forward<A>(a)...);
    return *p_;
  }
  // A copy as a plain optional, for records that hold one.
  std::optional<T> as_optional() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }
  friend bool operator==(const Boxed& a, std::nullopt_t) noexcept { return !a.p_; }

 private:
  std::unique_ptr<T> p_release() noexcept { return std::move(p_); }

  std::unique_ptr<T> p_;
};

}  // namespace kestavo

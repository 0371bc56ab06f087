#pragma once
// An iterator over the places 0..n of a container whose elements are views
// made on reading: `Get(owner, i)` gives element i.

#include <cstddef>

namespace kestavo {

template <class Owner, class Value, Value (*Get)(const Owner&, std::size_t)>
class IndexedIterator {
 public:
  using value_type = Value;
  using difference_type = std::ptrdiff_t;

  // For `it->second`: the view lives in the proxy.
  struct Arrow {
    Value v;
    const Value* operator->() const { return &v; }
  };

  IndexedIterator() = default;
  IndexedIterator(const Owner* owner, std::size_t at) : owner_(owner), at_(at) {}
  Value operator*() const { return Get(*owner_, at_); }
  Arrow operator->() const { return Arrow{**this}; }
  std::size_t index() const { return at_; }
  IndexedIterator& operator++() {
    ++at_;
    return *this;
  }
  IndexedIterator operator++(int) {
    IndexedIterator old = *this;
    ++at_;
    return old;
  }
  friend bool operator==(const IndexedIterator&, const IndexedIterator&) = default;

 private:
  const Owner* owner_ = nullptr;
  std::size_t at_ = 0;
};

}  // namespace kestavo

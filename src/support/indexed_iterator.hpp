#pragma once
// Iterators over elements that are views made on reading: Get(context,
// position) gives the element at a position (an index into an owner, a
// pointer into an array).

#include <cstddef>

namespace kestavo {

template <class Context, class Position, class Value, Value (*Get)(Context, Position)>
class ViewIterator {
 public:
  using value_type = Value;
  using difference_type = std::ptrdiff_t;

  // For `it->second`: the view lives in the proxy.
  struct Arrow {
    Value v;
    const Value* operator->() const { return &v; }
  };

  ViewIterator() = default;
  ViewIterator(Context context, Position at) : context_(context), at_(at) {}
  Value operator*() const { return Get(context_, at_); }
  Arrow operator->() const { return Arrow{**this}; }
  Position position() const { return at_; }
  ViewIterator& operator++() {
    ++at_;
    return *this;
  }
  ViewIterator operator++(int) {
    ViewIterator old = *this;
    ++at_;
    return old;
  }
  friend bool operator==(const ViewIterator&, const ViewIterator&) = default;

 private:
  Context context_{};
  Position at_{};
};

template <class Owner, class Value, Value (*Get)(const Owner&, std::size_t)>
Value element_at(const Owner* owner, std::size_t i) {
  return Get(*owner, i);
}

// Over the places 0..n of an owner: Get(owner, i) gives element i.
template <class Owner, class Value, Value (*Get)(const Owner&, std::size_t)>
using IndexedIterator = ViewIterator<const Owner*, std::size_t, Value, &element_at<Owner, Value, Get>>;

}  // namespace kestavo

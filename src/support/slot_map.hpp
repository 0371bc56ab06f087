#pragma once
// A generational slot map without removal, and its secondary map.
//
// Keys are any type with 32-bit `idx` and `version` members (the topology's
// SystemId, BlockId and PortId). Index 0 is never handed out and the all-ones
// index is the null key, so a map holds at most 2^32 - 2 entries. Nothing is
// ever removed, so every key is issued with version 1: the n-th insert gets
// index n, ascending key order is the order of insertion, and a key whose
// version differs finds nothing.

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace kestavo {

// Room for one more element, growing geometrically. Done before a change
// that must not be left half made, so the push_back after it cannot throw.
template <class T>
void reserve_one_more(std::vector<T>& v) {
  if (v.size() < v.capacity()) return;
  std::size_t want = v.capacity() < 4 ? 4 : v.capacity() * 2;
  if (want > v.max_size()) want = v.size() + 1;
  v.reserve(want);
}

// `kMaxEntries` is lowered only by tests of the full-map path.
template <class Key, class Value, std::uint32_t kMaxEntries = 0xFFFFFFFEu>
class SlotMap {
 public:
  static constexpr std::uint32_t kVersion = 1;

  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }

  // The key the next insert will return. A full map takes the
  // out-of-memory path, like any other failed allocation.
  Key next_key() const {
    if (values_.size() >= kMaxEntries) throw std::bad_alloc();
    return Key{static_cast<std::uint32_t>(values_.size() + 1), kVersion};
  }

  // Makes the next insert unable to throw for want of room.
  void reserve_one() { reserve_one_more(values_); }
  // Room for `count` entries in all, when the count is known ahead.
  void reserve(std::size_t count) { values_.reserve(count); }

  Key insert(Value value) {
    Key key = next_key();
    values_.push_back(std::move(value));
    return key;
  }

  const Value* get(Key key) const {
    if (key.version != kVersion || key.idx == 0 || key.idx > values_.size()) return nullptr;
    return &values_[key.idx - 1];
  }
  Value* get(Key key) {
    return const_cast<Value*>(static_cast<const SlotMap*>(this)->get(key));
  }
  bool contains(Key key) const { return get(key) != nullptr; }

  // Visits (key, value) in ascending key order.
  class const_iterator {
   public:
    using value_type = std::pair<Key, const Value&>;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const std::vector<Value>* values, std::size_t pos) : values_(values), pos_(pos) {}
    value_type operator*() const {
      return {Key{static_cast<std::uint32_t>(pos_ + 1), kVersion}, (*values_)[pos_]};
    }
    const_iterator& operator++() {
      ++pos_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++pos_;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.pos_ == b.pos_; }

   private:
    const std::vector<Value>* values_ = nullptr;
    std::size_t pos_ = 0;
  };

  const_iterator begin() const { return const_iterator(&values_, 0); }
  const_iterator end() const { return const_iterator(&values_, values_.size()); }

 private:
  std::vector<Value> values_;  // index n lives at n - 1
};

// Values attached to the keys of a slot map, stored by slot index. A lookup
// with a key whose version is not the stored one finds nothing.
template <class Key, class Value>
class SecondaryMap {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Inserts, or replaces the entry of that slot (whatever its version).
  // The null key cannot be stored; asking for it is treated as a failed
  // allocation, as it would need room for 2^32 slots.
  void insert(Key key, Value value) {
    if (key.idx == 0xFFFFFFFFu) throw std::bad_alloc();
    std::size_t idx = key.idx;
    if (idx >= slots_.size()) {
      if (idx >= slots_.capacity()) {
        std::size_t want = slots_.capacity() * 2;
        slots_.reserve(want > idx ? want : idx + 1);
      }
      slots_.resize(idx + 1);
    }
    Slot& slot = slots_[idx];
    if (!slot.value) ++count_;
    slot.version = key.version;
    slot.value.emplace(std::move(value));
  }

  const Value* get(Key key) const {
    if (key.idx >= slots_.size()) return nullptr;
    const Slot& slot = slots_[key.idx];
    if (!slot.value || slot.version != key.version) return nullptr;
    return &*slot.value;
  }
  Value* get(Key key) {
    return const_cast<Value*>(static_cast<const SecondaryMap*>(this)->get(key));
  }
  bool contains(Key key) const { return get(key) != nullptr; }

  // The slots as stored, vacant ones included: slot i holds the entry of
  // the keys with index i. Stored tables are written and restored slot by
  // slot, so a restored table has the same slots as the one written.
  std::size_t slot_count() const { return slots_.size(); }
  // The value of slot i (below slot_count()) and its version, or null when
  // the slot is vacant.
  const Value* slot_value(std::size_t i) const { return slots_[i].value ? &*slots_[i].value : nullptr; }
  std::uint32_t slot_version(std::size_t i) const { return slots_[i].version; }
  void reserve_slots(std::size_t n) { slots_.reserve(n); }
  // Appends slot slot_count(): vacant without a value, else holding it under
  // `version`.
  void push_slot(std::uint32_t version, std::optional<Value> value) {
    reserve_one_more(slots_);
    const bool occupied = value.has_value();
    slots_.push_back(Slot{occupied ? version : 0u, std::move(value)});
    if (occupied) ++count_;
  }

  // Visits (key, value) in ascending key order.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].value) f(Key{static_cast<std::uint32_t>(i), slots_[i].version}, *slots_[i].value);
  }

  friend bool operator==(const SecondaryMap& a, const SecondaryMap& b) {
    if (a.count_ != b.count_) return false;
    const std::size_t n = a.slots_.size() > b.slots_.size() ? a.slots_.size() : b.slots_.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Slot* x = i < a.slots_.size() ? &a.slots_[i] : nullptr;
      const Slot* y = i < b.slots_.size() ? &b.slots_[i] : nullptr;
      const bool hx = x && x->value, hy = y && y->value;
      if (hx != hy) return false;
      if (hx && (x->version != y->version || !(*x->value == *y->value))) return false;
    }
    return true;
  }

 private:
  struct Slot {
    std::uint32_t version = 0;
    std::optional<Value> value;
  };
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace kestavo

#pragma once
// A sorted map of (key, value) pairs, as SortedMap, held behind one
// pointer: nothing while empty (most of a block program's maps are), else
// one allocation of its count, its room and its entries.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/sorted_map.hpp"

namespace kestavo {

template <class Key, class Value>
class PackedSortedMap {
 public:
  using value_type = std::pair<Key, Value>;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  PackedSortedMap() noexcept = default;
  // Entries in any order; of equal keys the later one is kept.
  PackedSortedMap(std::initializer_list<value_type> entries) : PackedSortedMap(std::vector<value_type>(entries)) {}
  explicit PackedSortedMap(std::vector<value_type> entries) {
    sort_keeping_last(entries, [](const value_type& a, const value_type& b) { return a.first < b.first; });
    if (entries.empty()) return;
    head_ = allocate(entries.size());
    std::uninitialized_move(entries.begin(), entries.end(), data());
    head_->size = static_cast<std::uint32_t>(entries.size());
  }
  PackedSortedMap(const PackedSortedMap& other) {
    if (other.empty()) return;
    Head* head = allocate(other.size());
    try {
      std::uninitialized_copy(other.begin(), other.end(), entries_of(head));
    } catch (...) {
      ::operator delete(head);
      throw;
    }
    head->size = other.head_->size;
    head_ = head;
  }
  PackedSortedMap(PackedSortedMap&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
  PackedSortedMap& operator=(const PackedSortedMap& other) {
    if (this != &other) *this = PackedSortedMap(other);
    return *this;
  }
  PackedSortedMap& operator=(PackedSortedMap&& other) noexcept {
    if (this != &other) {
      release();
      head_ = std::exchange(other.head_, nullptr);
    }
    return *this;
  }
  ~PackedSortedMap() { release(); }

  std::size_t size() const { return head_ ? head_->size : 0; }
  bool empty() const { return size() == 0; }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  void reserve(std::size_t n) {
    if (n > room()) regrow(n);
  }
  void clear() noexcept { release(); }

  // Built from entries in any order: each appended as it comes, then all
  // put in order once by settle(), the later of equal keys kept.
  void append(value_type&& entry) { insert_at(end(), std::move(entry)); }
  void settle() {
    const auto before = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    const auto not_before = [&](const value_type& a, const value_type& b) { return !before(a, b); };
    if (std::adjacent_find(begin(), end(), not_before) == end()) return;
    std::stable_sort(begin(), end(), before);
    iterator out = begin();
    for (iterator it = begin(); it != end(); ++it) {
      if (it + 1 != end() && !before(*it, it[1])) continue;
      if (out != it) *out = std::move(*it);
      ++out;
    }
    std::destroy(out, end());
    head_->size = static_cast<std::uint32_t>(out - begin());
  }

  // Lookups take any key type ordered against Key, as SortedMap's do.
  template <class K>
  const_iterator find(const K& key) const {
    const const_iterator it = lower_bound(key);
    return it != end() && !(key < it->first) ? it : end();
  }
  template <class K>
  iterator find(const K& key) {
    const iterator it = lower_bound(key);
    return it != end() && !(key < it->first) ? it : end();
  }
  template <class K>
  bool contains(const K& key) const {
    return find(key) != end();
  }
  // The value of a key held; std::out_of_range otherwise, as std::map's.
  template <class K>
  const Value& at(const K& key) const {
    const const_iterator it = find(key);
    if (it == end()) throw std::out_of_range("PackedSortedMap::at");
    return it->second;
  }
  template <class K>
  Value& at(const K& key) {
    const iterator it = find(key);
    if (it == end()) throw std::out_of_range("PackedSortedMap::at");
    return it->second;
  }

  // Sets the value of `key`: appended when it is above every key held (the
  // order records are built in), else placed in order.
  void insert_or_assign(const Key& key, Value value) {
    const iterator it = empty() || end()[-1].first < key ? end() : lower_bound(key);
    if (it != end() && !(key < it->first)) {
      it->second = std::move(value);
    } else {
      insert_at(it, value_type(key, std::move(value)));
    }
  }
  // Adds the entry unless its key is held; whether it was added.
  bool emplace(const Key& key, Value value) {
    const iterator it = lower_bound(key);
    if (it != end() && !(key < it->first)) return false;
    insert_at(it, value_type(key, std::move(value)));
    return true;
  }
  Value& operator[](const Key& key) {
    iterator it = lower_bound(key);
    if (it == end() || key < it->first) it = insert_at(it, value_type(key, Value{}));
    return it->second;
  }
  std::size_t erase(const Key& key) {
    const iterator it = find(key);
    if (it == end()) return 0;
    std::move(it + 1, end(), it);
    std::destroy_at(end() - 1);
    --head_->size;
    if (head_->size == 0) release();
    return 1;
  }

  friend bool operator==(const PackedSortedMap& a, const PackedSortedMap& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // The entries follow the head in its allocation.
  struct alignas(value_type) Head {
    std::uint32_t size;
    std::uint32_t room;
  };

  static value_type* entries_of(Head* head) { return reinterpret_cast<value_type*>(head + 1); }
  value_type* data() const { return head_ ? entries_of(head_) : nullptr; }
  std::size_t room() const { return head_ ? head_->room : 0; }

  static Head* allocate(std::size_t room) {
    if (room > std::numeric_limits<std::uint32_t>::max() ||
        room > (std::numeric_limits<std::size_t>::max() - sizeof(Head)) / sizeof(value_type)) {
      throw std::length_error("PackedSortedMap");
    }
    Head* head = static_cast<Head*>(::operator new(sizeof(Head) + room * sizeof(value_type)));
    head->size = 0;
    head->room = static_cast<std::uint32_t>(room);
    return head;
  }
  void release() noexcept {
    if (!head_) return;
    std::destroy(begin(), end());
    ::operator delete(head_);
    head_ = nullptr;
  }
  // Moves the entries into room for n of them.
  void regrow(std::size_t n) {
    static_assert(std::is_nothrow_move_constructible_v<value_type>);
    Head* head = allocate(n);
    const std::size_t count = size();
    std::uninitialized_move(begin(), end(), entries_of(head));
    head->size = static_cast<std::uint32_t>(count);
    release();
    head_ = head;
  }
  iterator insert_at(iterator pos, value_type&& entry) {
    const std::size_t at = static_cast<std::size_t>(pos - begin());
    const std::size_t count = size();
    if (count == room()) regrow(count == 0 ? 1 : 2 * count);
    std::construct_at(end(), std::move(entry));
    ++head_->size;
    std::rotate(begin() + at, end() - 1, end());
    return begin() + at;
  }
  template <class K>
  static bool key_before(const value_type& entry, const K& key) {
    return entry.first < key;
  }
  template <class K>
  iterator lower_bound(const K& key) const {
    return std::lower_bound(data(), data() + size(), key, key_before<K>);
  }

  Head* head_ = nullptr;
};

}  // namespace kestavo

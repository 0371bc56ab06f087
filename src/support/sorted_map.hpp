#pragma once
// A map held as one vector of (key, value) pairs sorted by key: what a
// std::map gives a record that is built once and then only looked up and
// walked in key order, without a node per entry.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestavo {

// Sorts `entries` by `before`, once, keeping the last of equal ones;
// entries already strictly in order (built and written tables) stay where
// they are.
template <class T, class Before>
void sort_keeping_last(std::vector<T>& entries, Before before) {
  const auto not_before = [&](const T& a, const T& b) { return !before(a, b); };
  if (std::adjacent_find(entries.begin(), entries.end(), not_before) == entries.end()) return;
  std::stable_sort(entries.begin(), entries.end(), before);
  auto out = entries.begin();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (std::next(it) != entries.end() && !before(*it, *std::next(it))) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  entries.erase(out, entries.end());
}

template <class Key, class Value>
class SortedMap {
 public:
  using value_type = std::pair<Key, Value>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  SortedMap() = default;
  // Entries in any order; of equal keys the later one is kept.
  SortedMap(std::initializer_list<value_type> entries) : entries_(entries) { settle(); }
  explicit SortedMap(std::vector<value_type> entries) : entries_(std::move(entries)) { settle(); }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  void clear() { entries_.clear(); }

  // Lookups take any key type ordered against Key (a text view for text
  // keys), as a std::map with std::less<> does.
  template <class K>
  const_iterator find(const K& key) const {
    const auto it = lower_bound(key);
    return it != entries_.end() && !(key < it->first) ? it : entries_.end();
  }
  template <class K>
  iterator find(const K& key) {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_before<K>);
    return it != entries_.end() && !(key < it->first) ? it : entries_.end();
  }
  template <class K>
  bool contains(const K& key) const {
    return find(key) != entries_.end();
  }
  // The value of a key held; std::out_of_range otherwise, as std::map's.
  template <class K>
  const Value& at(const K& key) const {
    const auto it = find(key);
    if (it == entries_.end()) throw std::out_of_range("SortedMap::at");
    return it->second;
  }
  template <class K>
  Value& at(const K& key) {
    const auto it = find(key);
    if (it == entries_.end()) throw std::out_of_range("SortedMap::at");
    return it->second;
  }

  // Sets the value of `key`: appended when it is above every key held (the
  // order records are built in), else placed in order.
  void insert_or_assign(const Key& key, Value value) {
    if (entries_.empty() || entries_.back().first < key) {
      entries_.emplace_back(key, std::move(value));
      return;
    }
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_before<Key>);
    if (it != entries_.end() && !(key < it->first)) {
      it->second = std::move(value);
    } else {
      entries_.emplace(it, key, std::move(value));
    }
  }
  // Adds the entry unless its key is held; whether it was added.
  bool emplace(const Key& key, Value value) {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_before<Key>);
    if (it != entries_.end() && !(key < it->first)) return false;
    entries_.emplace(it, key, std::move(value));
    return true;
  }
  Value& operator[](const Key& key) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_before<Key>);
    if (it == entries_.end() || key < it->first) it = entries_.emplace(it, key, Value{});
    return it->second;
  }
  std::size_t erase(const Key& key) {
    const auto it = find(key);
    if (it == entries_.end()) return 0;
    entries_.erase(it);
    return 1;
  }

  friend bool operator==(const SortedMap&, const SortedMap&) = default;

 private:
  template <class K>
  static bool key_before(const value_type& entry, const K& key) {
    return entry.first < key;
  }
  template <class K>
  const_iterator lower_bound(const K& key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key, key_before<K>);
  }
  // Sorted by key, once, keeping the last of equal keys.
  void settle() {
    sort_keeping_last(entries_, [](const value_type& a, const value_type& b) { return a.first < b.first; });
  }

  std::vector<value_type> entries_;
};

}  // namespace kestavo

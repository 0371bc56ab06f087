#pragma once
// The plan's ports by path (`signal_to_port`), held compact: an entry is
// the index of its path in one text store of the table and the port, in
// key order. Walking it gives (path, port) pairs, the path viewed in the
// table (valid as long as the table is).

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ids.hpp"
#include "support/text_store.hpp"

namespace kestavo {

class PortPathMap {
 public:
  struct Entry {
    TextStore::Id key = 0;
    PortId port{};
  };
  using value_type = std::pair<std::string_view, PortId>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = PortPathMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    const_iterator() = default;
    value_type operator*() const { return {map_->texts_.text(it_->key), it_->port}; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++it_;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.it_ == b.it_; }

   private:
    friend class PortPathMap;
    const_iterator(const PortPathMap* map, std::vector<Entry>::const_iterator it) : map_(map), it_(it) {}
    const PortPathMap* map_ = nullptr;
    std::vector<Entry>::const_iterator it_{};
  };

  PortPathMap() = default;
  // Entries in any order; of equal keys the later one is kept.
  PortPathMap(std::initializer_list<value_type> entries);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return {this, entries_.begin()}; }
  const_iterator end() const { return {this, entries_.end()}; }

  // The port under `key`, null when none.
  const PortId* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The port under `key`; std::out_of_range when none, as std::map's.
  PortId at(std::string_view key) const;
  // Adds the entry unless its key is held; whether it was added. Places it
  // in key order: for tables built a few entries at a time.
  bool emplace(std::string_view key, PortId port);

  // By content: keys compared as texts, not by their indexes.
  friend bool operator==(const PortPathMap& a, const PortPathMap& b);

  class Builder;

 private:
  std::string_view key(const Entry& e) const { return texts_.text(e.key); }
  std::vector<Entry>::const_iterator lower_bound(std::string_view key) const;

  std::vector<Entry> entries_;
  TextStore texts_;
};

// Fills a table from entries given in any order (materialisation, the
// artifact reader); of equal keys the later one is kept.
class PortPathMap::Builder {
 public:
  void reserve(std::size_t entries) { map_.entries_.reserve(entries); }
  // Room for the keys' texts as well (TextStore::reserve).
  void reserve_texts(std::size_t texts, std::size_t bytes) { map_.texts_.reserve(texts, bytes); }
  void add(std::string_view key, PortId port) { add(add_text(key), port); }
  // For a reader: the key goes in first, then the entry naming it.
  TextStore::Id add_text(std::string_view key) { return map_.texts_.add(key); }
  void add(TextStore::Id key, PortId port) { map_.entries_.push_back(Entry{key, port}); }
  PortPathMap finish() &&;

 private:
  PortPathMap map_;
};

}  // namespace kestavo

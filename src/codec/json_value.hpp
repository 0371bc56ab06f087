#pragma once
// The generic JSON value carried by literals, defaults, configurations and
// resource data. Integers stay apart from floats; objects are ordered by the
// bytes of their keys, each key once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "codec/value_tree.hpp"

namespace kestavo {

class JsonValue {
 public:
  struct Null {
    friend bool operator==(Null, Null) = default;
  };
  using Array = std::vector<JsonValue>;

  // Entries in one block, sorted by the bytes of their keys (std::string
  // compares as unsigned bytes, the order we write in), each key once:
  // lookups are binary searches and reading one costs a single allocation.
  // Keys must not be changed through an iterator.
  class Object {
   public:
    using key_type = std::string;
    using mapped_type = JsonValue;
    using value_type = std::pair<std::string, JsonValue>;
    using Entries = std::vector<value_type>;
    using iterator = Entries::iterator;
    using const_iterator = Entries::const_iterator;
    using size_type = std::size_t;

    Object() = default;
    // As a std::map would: a repeated key keeps its first value.
    Object(std::initializer_list<value_type> init) {
      for (const auto& e : init) emplace(e.first, e.second);
    }

    // Takes entries in any order; a repeated key keeps its last value.
    static Object from_entries(Entries&& entries) {
      Object o;
      if (sorted_unique(entries.data(), entries.size())) {
        o.entries_ = std::move(entries);
      } else {
        o = from_range(entries.data(), entries.size());
        entries.clear();
      }
      return o;
    }
    // The same from `n` entries at `first`, which are moved from: the result
    // holds exactly its entries.
    static Object from_range(value_type* first, std::size_t n);
    // In two steps, for readers that remember the order of objects they
    // see again: the positions of the entries to keep, in key order (as
    // from_range keeps them), and how many; then the object of those.
    static std::size_t sorted_order(const value_type* first, std::size_t n, std::uint32_t* order);
    static Object from_order(value_type* first, const std::uint32_t* order, std::size_t kept);
    // Whether the keys of `n` entries strictly ascend.
    static bool sorted_unique(const value_type* e, std::size_t n) {
      for (std::size_t i = 1; i < n; ++i) {
        if (!key_less(e[i - 1].first, e[i].first)) return false;
      }
      return true;
    }
    // Byte order, inline: keys are short, and a library call per
    // comparison would dominate sorting them.
    static bool key_less(std::string_view a, std::string_view b) {
      const std::size_t n = a.size() < b.size() ? a.size() : b.size();
      for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
      }
      return a.size() < b.size();
    }
    static bool key_equal(std::string_view a, std::string_view b) {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
      }
      return true;
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const_iterator cbegin() const { return entries_.cbegin(); }
    const_iterator cend() const { return entries_.cend(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    void reserve(std::size_t n) { entries_.reserve(n); }

    iterator find(std::string_view key) {
      auto it = lower_bound(key);
      return it != entries_.end() && it->first == key ? it : entries_.end();
    }
    const_iterator find(std::string_view key) const {
      auto it = const_cast<Object*>(this)->lower_bound(key);
      return it != entries_.end() && it->first == key ? const_iterator(it) : entries_.end();
    }
    bool contains(std::string_view key) const { return find(key) != end(); }
    std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    JsonValue& at(std::string_view key) {
      auto it = find(key);
      if (it == end()) throw std::out_of_range("JsonValue::Object::at");
      return it->second;
    }
    const JsonValue& at(std::string_view key) const { return const_cast<Object*>(this)->at(key); }

    // The value under `key`, a null one added when absent.
    JsonValue& operator[](std::string_view key) {
      auto it = lower_bound(key);
      if (it != entries_.end() && it->first == key) return it->second;
      return entries_.emplace(it, std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple())->second;
    }
    // Adds the entry unless the key is there already (as a std::map does).
    template <class... A>
    std::pair<iterator, bool> try_emplace(std::string key, A&&... args) {
      auto it = lower_bound(key);
      if (it != entries_.end() && it->first == key) return {it, false};
      return {entries_.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                               std::forward_as_tuple(std::forward<A>(args)...)),
              true};
    }
    template <class V>
    std::pair<iterator, bool> emplace(std::string key, V&& value) {
      return try_emplace(std::move(key), std::forward<V>(value));
    }
    // Adds the entry, or gives the key its new value.
    template <class V>
    std::pair<iterator, bool> insert_or_assign(std::string key, V&& value) {
      auto [it, added] = try_emplace(std::move(key));
      it->second = std::forward<V>(value);
      return {it, added};
    }

    // The entries as stored: whoever changes them keeps the keys sorted and
    // unique (the tree walks build objects in place this way).
    Entries& stored_entries() { return entries_; }
    const Entries& stored_entries() const { return entries_; }

    // Deep, without recursion (through JsonValue's own equality).
    friend bool operator==(const Object& a, const Object& b) {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (a.entries_[i].first != b.entries_[i].first || !(a.entries_[i].second == b.entries_[i].second)) {
          return false;
        }
      }
      return true;
    }

   private:
    iterator lower_bound(std::string_view key) {
      // The last entry first: building in key order only appends.
      if (entries_.empty() || key_less(entries_.back().first, key)) return entries_.end();
      return std::lower_bound(entries_.begin(), entries_.end(), key,
                              [](const value_type& e, std::string_view k) { return key_less(e.first, k); });
    }
    // Objects up to this size sort on the stack, by insertion.
    static constexpr std::size_t kSmall = 32;

    Entries entries_;
  };
  // NegInt holds only negative values; non-negative integers are UInt.
  using Storage = std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

  JsonValue() = default;
  JsonValue(Null) {}
  JsonValue(bool b) : v_(b) {}
  JsonValue(std::uint64_t u) : v_(u) {}
  // Normalises: a non-negative value becomes an unsigned integer.
  JsonValue(std::int64_t i) {
    if (i >= 0) v_ = static_cast<std::uint64_t>(i); else v_ = i;
  }
  JsonValue(int i) : JsonValue(static_cast<std::int64_t>(i)) {}
  JsonValue(double d) : v_(d) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  explicit JsonValue(std::string_view s) : v_(std::in_place_type<std::string>, s) {}
  JsonValue(Array a) : v_(std::move(a)) {}
  JsonValue(Object o) : v_(std::move(o)) {}

  // Deep values are copied without recursion.
  JsonValue(const JsonValue& other) {
    if (value_tree::holds_nonempty_container(other)) {
      value_tree::copy(*this, other);
    } else {
      v_ = other.v_;
    }
  }
  JsonValue(JsonValue&&) noexcept = default;
  JsonValue& operator=(const JsonValue& other) {
    if (this != &other) *this = JsonValue(other);
    return *this;
  }
  JsonValue& operator=(JsonValue&&) noexcept = default;
  // Deep values are torn down without recursion.
  ~JsonValue() {
    if (value_tree::holds_nonempty_container(*this)) value_tree::release(*this);
  }

  bool is_null() const { return std::holds_alternative<Null>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_uint() const { return std::holds_alternative<std::uint64_t>(v_); }
  bool is_negative_int() const { return std::holds_alternative<std::int64_t>(v_); }
  bool is_integer() const { return is_uint() || is_negative_int(); }
  bool is_double() const { return std::holds_alternative<double>(v_); }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_array() const { return std::holds_alternative<Array>(v_); }
  bool is_object() const { return std::holds_alternative<Object>(v_); }

  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_negative_int() const { return std::get<std::int64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  const Storage& storage() const { return v_; }
  Storage& storage() { return v_; }

  // Integer 1 and float 1.0 differ.
  friend bool operator==(const JsonValue& a, const JsonValue& b) { return value_tree::equal(a, b); }

 private:
  Storage v_;
};

inline std::size_t JsonValue::Object::sorted_order(const value_type* first, std::size_t n, std::uint32_t* order) {
  auto by_key = [first](std::uint32_t x, std::uint32_t y) { return key_less(first[x].first, first[y].first); };
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  if (n <= kSmall) {
    // Insertion sort: stable, and quick on the short objects most are.
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint32_t x = order[i];
      std::size_t j = i;
      for (; j > 0 && by_key(x, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = x;
    }
  } else {
    std::stable_sort(order, order + n, by_key);
  }
  // Of a run of equal keys, the last read wins.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 1 < n && key_equal(first[order[i]].first, first[order[i + 1]].first)) continue;
    order[kept++] = order[i];
  }
  return kept;
}

inline JsonValue::Object JsonValue::Object::from_order(value_type* first, const std::uint32_t* order,
                                                       std::size_t kept) {
  Object o;
  o.entries_.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) o.entries_.push_back(std::move(first[order[i]]));
  return o;
}

// Sorts positions rather than entries, then moves each kept entry once.
inline JsonValue::Object JsonValue::Object::from_range(value_type* first, std::size_t n) {
  if (sorted_unique(first, n)) {
    Object o;
    o.entries_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) o.entries_.push_back(std::move(first[i]));
    return o;
  }
  if (n <= kSmall) {
    std::uint32_t order[kSmall];
    return from_order(first, order, sorted_order(first, n, order));
  }
  // Left uninitialised: sorted_order writes every entry.
  const std::unique_ptr<std::uint32_t[]> order(new std::uint32_t[n]);
  return from_order(first, order.get(), sorted_order(first, n, order.get()));
}

}  // namespace kestavo

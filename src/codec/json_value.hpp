#pragma once
// The generic JSON value carried by literals, defaults, configurations and
// resource data. Integers stay apart from floats; objects are ordered by the
// bytes of their keys, each key once.
//
// A value is 16 bytes: its kind, and either the number itself, a short text
// in place, or a size and one allocation (a longer text, an array's
// elements, an object's entries). Loaded plans hold large values, so each
// item costs those 16 bytes plus its text or its children, and nothing else.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestavo {

class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Bool, UInt, NegInt, Double, String, Array, Object };

  struct Null {
    friend bool operator==(Null, Null) = default;
  };
  // What an array is built from; the value holds its elements in one block.
  using Array = std::vector<JsonValue>;
  // An object's entry, as built and as held.
  using Entry = std::pair<std::string, JsonValue>;

  // What an object is built from: entries sorted by the bytes of their keys
  // (std::string compares as unsigned bytes, the order we write in), each
  // key once. The value holds them in one block of the same order. Keys
  // must not be changed through an iterator.
  class Object {
   public:
    using key_type = std::string;
    using mapped_type = JsonValue;
    using value_type = Entry;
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
    static Object from_entries(Entries&& entries);
    // The positions of the entries to keep, in key order (a repeated key
    // keeps its last value), and how many: readers that sort many objects
    // of one shape remember the order of the first.
    static std::size_t sorted_order(const value_type* first, std::size_t n, std::uint32_t* order);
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
    // unique.
    Entries& stored_entries() { return entries_; }
    const Entries& stored_entries() const { return entries_; }

    friend bool operator==(const Object& a, const Object& b) { return a.entries_ == b.entries_; }

   private:
    iterator lower_bound(std::string_view key) {
      // The last entry first: building in key order only appends.
      if (entries_.empty() || key_less(entries_.back().first, key)) return entries_.end();
      return std::lower_bound(entries_.begin(), entries_.end(), key,
                              [](const value_type& e, std::string_view k) { return key_less(e.first, k); });
    }
    Entries entries_;
  };

  // The entries an object value holds, in key order: lookups are binary
  // searches.
  class ObjectView {
   public:
    using value_type = Entry;
    using const_iterator = const Entry*;
    using iterator = const Entry*;

    ObjectView(const Entry* first, std::size_t n) : first_(first), n_(n) {}
    const Entry* begin() const { return first_; }
    const Entry* end() const { return first_ + n_; }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const Entry* find(std::string_view key) const {
      const Entry* it = std::lower_bound(begin(), end(), key,
                                         [](const Entry& e, std::string_view k) { return Object::key_less(e.first, k); });
      return it != end() && it->first == key ? it : end();
    }
    bool contains(std::string_view key) const { return find(key) != end(); }
    std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    const JsonValue& at(std::string_view key) const {
      const Entry* it = find(key);
      if (it == end()) throw std::out_of_range("JsonValue::Object::at");
      return it->second;
    }

   private:
    const Entry* first_;
    std::size_t n_;
  };

  JsonValue() noexcept { set_scalar(Kind::Null, {.u = 0}); }
  JsonValue(Null) noexcept : JsonValue() {}
  JsonValue(bool b) noexcept { set_scalar(Kind::Bool, {.b = b}); }
  JsonValue(std::uint64_t u) noexcept { set_scalar(Kind::UInt, {.u = u}); }
  // Normalises: a non-negative value becomes an unsigned integer.
  JsonValue(std::int64_t i) noexcept {
    if (i >= 0) {
      set_scalar(Kind::UInt, {.u = static_cast<std::uint64_t>(i)});
    } else {
      set_scalar(Kind::NegInt, {.i = i});
    }
  }
  JsonValue(int i) noexcept : JsonValue(static_cast<std::int64_t>(i)) {}
  JsonValue(double d) noexcept { set_scalar(Kind::Double, {.d = d}); }
  JsonValue(const std::string& s) { set_text(s); }
  JsonValue(const char* s) { set_text(s); }
  explicit JsonValue(std::string_view s) { set_text(s); }
  JsonValue(Array a) : JsonValue(from_items(a.data(), a.size())) {}
  JsonValue(Object o) : JsonValue(from_entries(o.stored_entries().data(), o.size())) {}

  // An array of the `n` values at `first`, which are moved from.
  static JsonValue from_items(JsonValue* first, std::size_t n);
  // An array of `n` nulls, for a builder that knows the size to fill its
  // elements in place.
  static JsonValue array_of_nulls(std::size_t n);
  // An object of the `n` entries at `first` (moved from), in any order: a
  // repeated key keeps its last value.
  static JsonValue from_entries(Entry* first, std::size_t n);
  // An object of the `kept` entries at the positions `order` gives (as
  // Object::sorted_order gives them), moved from.
  static JsonValue from_entries(Entry* first, const std::uint32_t* order, std::size_t kept);

  // Deep values are copied without recursion.
  JsonValue(const JsonValue& other) {
    if (other.owns_block()) {
      set_scalar(Kind::Null, {.u = 0});
      copy_from(other);
    } else {
      rep_ = other.rep_;
    }
  }
  JsonValue(JsonValue&& other) noexcept : rep_(other.rep_) { other.set_scalar(Kind::Null, {.u = 0}); }
  JsonValue& operator=(const JsonValue& other) {
    if (this != &other) *this = JsonValue(other);
    return *this;
  }
  // The old value goes after the new one is in place: `other` may be a
  // part of it.
  JsonValue& operator=(JsonValue&& other) noexcept {
    if (this != &other) {
      JsonValue old(std::move(*this));
      rep_ = other.rep_;
      other.set_scalar(Kind::Null, {.u = 0});
    }
    return *this;
  }
  // Deep values are torn down without recursion.
  ~JsonValue() {
    if (owns_block()) release();
  }

  Kind kind() const { return rep_.l.kind; }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_uint() const { return kind() == Kind::UInt; }
  bool is_negative_int() const { return kind() == Kind::NegInt; }
  bool is_integer() const { return is_uint() || is_negative_int(); }
  bool is_double() const { return kind() == Kind::Double; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  bool as_bool() const { return rep_.l.p.b; }
  std::uint64_t as_uint() const { return rep_.l.p.u; }
  std::int64_t as_negative_int() const { return rep_.l.p.i; }
  double as_double() const { return rep_.l.p.d; }
  std::string_view as_string() const {
    if (rep_.s.length != kLongText) return std::string_view(rep_.s.text, rep_.s.length);
    return std::string_view(rep_.l.p.text, rep_.l.size);
  }
  std::span<const JsonValue> as_array() const { return std::span<const JsonValue>(rep_.l.p.items, rep_.l.size); }
  std::span<JsonValue> as_array() { return std::span<JsonValue>(rep_.l.p.items, rep_.l.size); }
  ObjectView as_object() const { return ObjectView(rep_.l.p.entries, rep_.l.size); }

  // Integer 1 and float 1.0 differ.
  friend bool operator==(const JsonValue& a, const JsonValue& b) { return equal(a, b); }

 private:
  // Texts up to this many bytes are held in place.
  static constexpr std::size_t kShortText = 14;
  // The `length` of a text held in its own allocation.
  static constexpr std::uint8_t kLongText = 0xFF;

  union Payload {
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double d;
    char* text;
    JsonValue* items;
    Entry* entries;
  };
  // The two forms share their first members: the kind, and a text's length
  // in place (kLongText when it has its own allocation).
  struct Short {
    Kind kind;
    std::uint8_t length;
    char text[kShortText];
  };
  struct Long {
    Kind kind;
    std::uint8_t length;
    std::uint32_t size;  // a long text's bytes, an array's elements, an object's entries
    Payload p;
  };
  union Rep {
    Short s;
    Long l;
  };
  static_assert(sizeof(Short) == 16 && sizeof(Long) == 16);

  void set_scalar(Kind kind, Payload p) noexcept { rep_.l = Long{kind, 0, 0, p}; }
  void set_text(std::string_view s);
  // Sizes are held in 32 bits; a larger one cannot be held (as when memory
  // runs out).
  static std::uint32_t checked_size(std::size_t n) {
    if (n > UINT32_MAX) throw std::bad_alloc();
    return static_cast<std::uint32_t>(n);
  }
  // A long text, or an array or object with at least one child.
  bool owns_block() const {
    switch (kind()) {
      case Kind::String: return rep_.l.length == kLongText;
      case Kind::Array:
      case Kind::Object: return rep_.l.size != 0;
      default: return false;
    }
  }
  // The block of an array or object, emptied of its children's blocks, is
  // let go; the children go with it.
  void free_block() noexcept;
  // What the destructor calls for a value that owns a block: a walk only
  // when some child owns a container block itself. Kept out of line, so
  // that destroying a value stays small wherever it is inlined.
  void release() noexcept;
  template <class F>
  void for_each_child(F&& f);
  // A deep copy of `src` into this null value, level by level; nothing is
  // kept when it fails.
  void copy_from(const JsonValue& src);
  void copy_levels(const JsonValue& src);
  static bool equal(const JsonValue& a, const JsonValue& b);

  Rep rep_;
};

static_assert(sizeof(JsonValue) == 16);

}  // namespace kestavo

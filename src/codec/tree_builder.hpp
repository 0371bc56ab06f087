#pragma once
// Building a generic tree (JsonValue or BufferedValue) without recursion:
// how each tree holds its containers (TreeTraits), and the stack of open
// containers that every reader of a tree drives (TreeBuilder), whatever it
// reads from: JSON text, CBOR, or another tree.

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/buffered_value.hpp"
#include "codec/json_value.hpp"

namespace kestavo {

template <class Tree>
struct TreeTraits;

template <>
struct TreeTraits<JsonValue> {
  using Array = JsonValue::Array;
  using Object = JsonValue::Object;
  // Map keys are texts.
  using Key = std::string;
  template <class T>
  static JsonValue make(T&& v) { return JsonValue(std::forward<T>(v)); }
  // A repeated key keeps its last value.
  static void add(Object& o, std::string key, JsonValue v) { o.insert_or_assign(std::move(key), std::move(v)); }
  template <class T>
  static void assign(JsonValue& out, T&& v) { out.storage() = std::forward<T>(v); }
  static void reserve(Object&, std::size_t) {}
};

template <>
struct TreeTraits<BufferedValue> {
  using Array = BufferedValue::Array;
  using Object = BufferedValue::Map;
  // Map keys are values of any kind.
  using Key = BufferedValue;
  template <class T>
  static BufferedValue make(T&& v) { return BufferedValue(BufferedValue::Storage(std::forward<T>(v))); }
  // Entries stay in input order, repeats included.
  template <class T>
  static void assign(BufferedValue& out, T&& v) { out.storage() = std::forward<T>(v); }
  static void add(Object& o, BufferedValue key, BufferedValue v) { o.emplace_back(std::move(key), std::move(v)); }
  static void add(Object& o, std::string key, BufferedValue v) {
    o.emplace_back(make(std::move(key)), std::move(v));
  }
  static void reserve(Object& o, std::size_t n) { o.reserve(n); }
};

// The open containers of a tree being built, innermost last. `Cursor` is the
// reader's own state for each level (what remains of its source).
template <class Tree, class Cursor>
class TreeBuilder {
  using T = TreeTraits<Tree>;

 public:
  using Key = typename T::Key;
  // When keys are trees themselves, a map's key is read as an item and
  // attached like a value.
  static constexpr bool kKeysAreItems = std::is_same_v<Key, Tree>;

  struct Frame {
    Frame(bool m, Cursor c) : map(m), at(std::move(c)) {}
    bool map;
    bool has_key = false;  // a map's key waits for its value
    Cursor at;
    typename T::Array items;
    typename T::Object entries;
    Key key{};
  };

  bool empty() const { return stack_.empty(); }
  Frame& top() { return stack_.back(); }

  void open_array(Cursor at, std::size_t reserve) {
    stack_.emplace_back(false, std::move(at));
    stack_.back().items.reserve(reserve);
  }
  void open_map(Cursor at, std::size_t reserve) {
    stack_.emplace_back(true, std::move(at));
    T::reserve(stack_.back().entries, reserve);
  }

  // Keys that are texts are given before their value.
  void set_key(Key key) {
    Frame& f = stack_.back();
    f.key = std::move(key);
    f.has_key = true;
  }

  // A finished value joins the innermost container: as an element, as the
  // value of the waiting key, or (keys being items) as the next key.
  void attach(Tree&& v) {
    Frame& f = stack_.back();
    if (!f.map) {
      f.items.push_back(std::move(v));
    } else if (kKeysAreItems && !f.has_key) {
      if constexpr (kKeysAreItems) f.key = std::move(v);
      f.has_key = true;
    } else {
      T::add(f.entries, std::move(f.key), std::move(v));
      f.has_key = false;
    }
  }

  // Ends the innermost container and gives it as a value.
  void close(Tree& out) {
    Frame& f = stack_.back();
    if (f.map) {
      T::assign(out, std::move(f.entries));
    } else {
      T::assign(out, std::move(f.items));
    }
    stack_.pop_back();
  }

 private:
  std::vector<Frame> stack_;
};

}  // namespace kestavo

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

// Containers are made from their children, which are moved from.
template <>
struct TreeTraits<JsonValue> {
  // Map keys are texts.
  using Key = std::string;
  using Entry = JsonValue::Entry;
  template <class T>
  static JsonValue make(T&& v) { return JsonValue(std::forward<T>(v)); }
  static JsonValue make_array(JsonValue* first, std::size_t n) { return JsonValue::from_items(first, n); }
  // Sorted by key once all are read; a repeated key keeps its last value.
  static JsonValue make_object(Entry* first, std::size_t n) { return JsonValue::from_entries(first, n); }
};

template <>
struct TreeTraits<BufferedValue> {
  // Map keys are values of any kind.
  using Key = BufferedValue;
  using Entry = BufferedValue::Map::value_type;
  template <class T>
  static BufferedValue make(T&& v) { return BufferedValue(BufferedValue::Storage(std::forward<T>(v))); }
  static BufferedValue make_array(BufferedValue* first, std::size_t n) {
    BufferedValue::Array a;
    a.reserve(n);
    for (std::size_t i = 0; i < n; ++i) a.push_back(std::move(first[i]));
    return make(std::move(a));
  }
  // Entries stay in input order, repeats included.
  static BufferedValue make_object(Entry* first, std::size_t n) {
    BufferedValue::Map m;
    m.reserve(n);
    for (std::size_t i = 0; i < n; ++i) m.push_back(std::move(first[i]));
    return make(std::move(m));
  }
};

// The open containers of a tree being built, innermost last. `Cursor` is the
// reader's own state for each level (what remains of its source). The
// children of all open containers wait on two shared stacks, so that each
// container is allocated once, at its exact size, when it closes.
template <class Tree, class Cursor>
class TreeBuilder {
  using T = TreeTraits<Tree>;

 public:
  using Key = typename T::Key;
  // When keys are trees themselves, a map's key is read as an item and
  // attached like a value.
  static constexpr bool kKeysAreItems = std::is_same_v<Key, Tree>;

  struct Frame {
    Frame(bool m, Cursor c, std::size_t s) : map(m), at(std::move(c)), start(s) {}
    bool map;
    bool has_key = false;  // a map's key waits for its value
    Cursor at;
    std::size_t start;  // of its children on the shared stack
    Key key{};
  };

  // The stacks of the previous builder of this thread are taken over, so
  // that reading many small trees allocates nothing but their containers.
  TreeBuilder() : s_(std::move(spare())) {}
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;
  ~TreeBuilder() {
    s_.frames.clear();
    s_.items.clear();
    s_.entries.clear();
    const std::size_t bytes = s_.frames.capacity() * sizeof(Frame) + s_.items.capacity() * sizeof(Tree) +
                              s_.entries.capacity() * sizeof(typename T::Entry);
    if (bytes <= kSpareBytes) spare() = std::move(s_);
  }

  bool empty() const { return s_.frames.empty(); }
  Frame& top() { return s_.frames.back(); }

  void open_array(Cursor at) { s_.frames.emplace_back(false, std::move(at), s_.items.size()); }
  void open_map(Cursor at) { s_.frames.emplace_back(true, std::move(at), s_.entries.size()); }

  // Keys that are texts are given before their value.
  void set_key(Key key) {
    Frame& f = s_.frames.back();
    f.key = std::move(key);
    f.has_key = true;
  }

  // A finished value joins the innermost container: as an element, as the
  // value of the waiting key, or (keys being items) as the next key.
  void attach(Tree&& v) {
    Frame& f = s_.frames.back();
    if (!f.map) {
      s_.items.push_back(std::move(v));
    } else if (kKeysAreItems && !f.has_key) {
      if constexpr (kKeysAreItems) f.key = std::move(v);
      f.has_key = true;
    } else {
      s_.entries.emplace_back(std::move(f.key), std::move(v));
      f.has_key = false;
    }
  }

  // A finished value: attached to the innermost container, or, when none is
  // open, the whole tree, moved to `out` (true then).
  bool place(Tree&& v, Tree& out) {
    if (empty()) {
      out = std::move(v);
      return true;
    }
    attach(std::move(v));
    return false;
  }

  // Before the next child of the innermost container: when the shared
  // stack it joins is full, `more(size, element_size)` says how many more
  // children to make room for, `size` being the container's own (0: the
  // stack grows on its own). Asked only of a container that holds at least
  // half the stack, so that the stack still grows geometrically.
  template <class More>
  void make_room(More&& more) {
    const Frame& f = s_.frames.back();
    if (f.map) {
      grow(s_.entries, f.start, more);
    } else {
      grow(s_.items, f.start, more);
    }
  }

  // Ends the innermost container and gives it as a value.
  void close(Tree& out) {
    Frame& f = s_.frames.back();
    if (f.map) {
      auto& entries = s_.entries;
      out = T::make_object(entries.data() + f.start, entries.size() - f.start);
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(f.start), entries.end());
    } else {
      auto& items = s_.items;
      out = T::make_array(items.data() + f.start, items.size() - f.start);
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(f.start), items.end());
    }
    s_.frames.pop_back();
  }

 private:
  // What a thread keeps between builds at most.
  static constexpr std::size_t kSpareBytes = std::size_t{256} << 10;

  struct Stacks {
    std::vector<Frame> frames;
    std::vector<Tree> items;
    std::vector<typename T::Entry> entries;
  };
  template <class V, class More>
  static void grow(std::vector<V>& stack, std::size_t start, More& more) {
    const std::size_t own = stack.size() - start;
    if (stack.size() < stack.capacity() || own < start) return;
    if (const std::size_t n = more(own, sizeof(V))) stack.reserve(stack.size() + n);
  }
  static Stacks& spare() {
    static thread_local Stacks s;
    return s;
  }

  Stacks s_;
};

}  // namespace kestavo

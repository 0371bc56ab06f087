#pragma once
// SortedMap: the one map by key that records hold (a block's ports and
// expressions, a system's blocks, subsystems and resources, an expression's
// keyword arguments, a plan's tables). Why this map rather than std::map or
// a sorted vector: most of these maps hold a handful of entries or none, and
// most are built once in key order (read from a written form, copied,
// compiled) and then only read. So a map is one pointer in its record, null
// while empty, and its entries sit sorted in one allocation sized to their
// number behind an eight-byte header: no tree node per entry, no header in
// the record, a lookup is a binary search over adjacent entries.
//
// Grown one entry at a time, the map stays flat while each new key comes
// after the others (an append, amortised O(1)) or while it holds at most
// kFlatMax entries. An entry put anywhere else in a larger map turns it into
// its node form, a balanced tree of one node per entry, so that every insert
// stays O(log n) in any key order. Built from a batch of entries, or copied,
// it is flat at any size.
//
// The node form also keeps each entry where it is across later writes, as a
// std::map does, and takes node handles without allocating: a holder that
// keeps pointers into the entries (the builder's signal index) or must
// insert without failing asks for it ahead with keep_nodes(). A map emptied
// or cleared holds nothing again; a copy is flat.
//
// Keys compare with `<`: text keys by their unsigned bytes, so iteration
// order is the same on every run. A text-keyed map is looked up by any text
// (std::string_view, a literal) without making a string.
//
// In the flat form an insert or an erase may move every entry: nothing else
// keeps a pointer, reference or iterator into a flat map across a write.
// An erase there shifts the entries after it down (erasing never
// allocates, so it never changes the form).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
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
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<Key, Value>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;

  // Past this many entries, an insert anywhere but at the end turns a flat
  // map into its node form.
  static constexpr size_type kFlatMax = 16;

 private:
  // What a key is compared as: a text key as a view of its bytes, any
  // other as the key type.
  template <class K>
  static decltype(auto) view(const K& key) {
    if constexpr (std::is_same_v<Key, std::string> && std::is_convertible_v<const K&, std::string_view>) {
      return std::string_view(key);
    } else if constexpr (!std::is_same_v<K, Key> && std::is_convertible_v<const K&, Key>) {
      return Key(key);
    } else {
      return (key);
    }
  }

  struct Less {
    using is_transparent = void;
    bool operator()(const value_type& a, const value_type& b) const { return view(a.first) < view(b.first); }
    template <class K>
    bool operator()(const value_type& a, const K& b) const {
      return view(a.first) < b;
    }
    template <class K>
    bool operator()(const K& a, const value_type& b) const {
      return a < view(b.first);
    }
  };
  using Tree = std::set<value_type, Less>;

  // The flat form: a count and a room, the entries after them.
  struct Flat {
    std::uint32_t count = 0;
    std::uint32_t room = 0;

    static constexpr std::size_t kHead =
        (sizeof(std::uint32_t) * 2 + alignof(value_type) - 1) / alignof(value_type) * alignof(value_type);

    value_type* data() noexcept { return reinterpret_cast<value_type*>(reinterpret_cast<char*>(this) + kHead); }
    value_type& operator[](std::size_t i) noexcept { return data()[i]; }

    static Flat* make(std::size_t room) {
      static_assert(alignof(value_type) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
      if (room > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("SortedMap");
      void* at = ::operator new(kHead + room * sizeof(value_type));
      Flat* f = ::new (at) Flat;
      f->room = static_cast<std::uint32_t>(room);
      return f;
    }
    static void drop(Flat* f) noexcept {
      if (f == nullptr) return;
      std::destroy_n(f->data(), f->count);
      f->~Flat();
      ::operator delete(static_cast<void*>(f));
    }
    // Room for `room` entries holding these, moved; `f` is freed.
    static Flat* regrow(Flat* f, std::size_t room) {
      static_assert(std::is_nothrow_move_constructible_v<value_type> && std::is_nothrow_move_assignable_v<value_type>);
      Flat* made = make(room);
      if (f != nullptr) {
        std::uninitialized_move_n(f->data(), f->count, made->data());
        made->count = f->count;
        drop(f);
      }
      return made;
    }
    // Puts `entry` at `at`, those from there moved up by one; there is room.
    void put_at(std::size_t at, value_type&& entry) noexcept {
      value_type* d = data();
      if (at == count) {
        ::new (static_cast<void*>(d + at)) value_type(std::move(entry));
      } else {
        ::new (static_cast<void*>(d + count)) value_type(std::move(d[count - 1]));
        std::move_backward(d + at, d + count - 1, d + count);
        d[at] = std::move(entry);
      }
      ++count;
    }
    void erase_at(std::size_t at) noexcept {
      value_type* d = data();
      std::move(d + at + 1, d + count, d + at);
      std::destroy_at(d + count - 1);
      --count;
    }
  };

  template <bool Const>
  class Iter {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = SortedMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;

    Iter() = default;
    template <bool C>
      requires(Const && !C)
    Iter(const Iter<C>& other) : flat_(other.flat_), node_(other.node_), tree_(other.tree_) {}

    // A node's entry is an element of a set: through an iterator only its
    // value is written, never the key that orders it.
    reference operator*() const { return tree_ ? const_cast<value_type&>(*node_) : *flat_; }
    pointer operator->() const { return &**this; }
    Iter& operator++() {
      if (tree_) {
        ++node_;
      } else {
        ++flat_;
      }
      return *this;
    }
    Iter operator++(int) {
      Iter was = *this;
      ++*this;
      return was;
    }
    Iter& operator--() {
      if (tree_) {
        --node_;
      } else {
        --flat_;
      }
      return *this;
    }
    Iter operator--(int) {
      Iter was = *this;
      --*this;
      return was;
    }
    template <bool C>
    bool operator==(const Iter<C>& other) const {
      return tree_ == other.tree_ && (tree_ ? node_ == other.node_ : flat_ == other.flat_);
    }

   private:
    friend class SortedMap;
    template <bool>
    friend class Iter;
    explicit Iter(value_type* flat) : flat_(flat) {}
    explicit Iter(typename Tree::const_iterator node) : node_(node), tree_(true) {}

    value_type* flat_ = nullptr;
    typename Tree::const_iterator node_{};
    bool tree_ = false;
  };

 public:
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  // An entry in a node of its own, out of any map: made ahead of an insert
  // that must not fail (into a map in its node form).
  class node_type {
   public:
    node_type() = default;
    bool empty() const noexcept { return node_.empty(); }
    explicit operator bool() const noexcept { return !node_.empty(); }
    const Key& key() const { return node_.value().first; }
    Value& mapped() const { return node_.value().second; }

   private:
    friend class SortedMap;
    explicit node_type(typename Tree::node_type&& node) : node_(std::move(node)) {}
    typename Tree::node_type node_;
  };

  struct insert_return_type {
    iterator position;
    bool inserted = false;
    node_type node;
  };

  SortedMap() noexcept = default;
  // Entries in any order; of equal keys the later one is kept.
  SortedMap(std::initializer_list<value_type> entries) : SortedMap(std::vector<value_type>(entries)) {}
  explicit SortedMap(std::vector<value_type> entries) {
    sort_keeping_last(entries, Less{});
    if (entries.empty()) return;
    Flat* f = Flat::make(entries.size());
    std::uninitialized_move(entries.begin(), entries.end(), f->data());
    f->count = static_cast<std::uint32_t>(entries.size());
    bits_ = tag(f);
  }
  // Flat, sized to the entries, whatever the form of `other`.
  SortedMap(const SortedMap& other) {
    if (other.empty()) return;
    std::unique_ptr<Flat, Drop> made(Flat::make(other.size()));
    for (const value_type& e : other) {
      ::new (static_cast<void*>(made->data() + made->count)) value_type(e);
      ++made->count;
    }
    bits_ = tag(made.release());
  }
  SortedMap(SortedMap&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  // Strong: on failure the target is unchanged.
  SortedMap& operator=(const SortedMap& other) {
    if (this != &other) SortedMap(other).swap(*this);
    return *this;
  }
  SortedMap& operator=(SortedMap&& other) noexcept {
    if (this != &other) SortedMap(std::move(other)).swap(*this);
    return *this;
  }
  ~SortedMap() { release(); }

  // --- Reading ---------------------------------------------------------------

  size_type size() const noexcept {
    if (Tree* t = tree()) return t->size();
    const Flat* f = flat();
    return f ? f->count : 0;
  }
  bool empty() const noexcept { return size() == 0; }

  iterator begin() noexcept { return first(); }
  iterator end() noexcept { return past(); }
  const_iterator begin() const noexcept { return const_cast<SortedMap*>(this)->first(); }
  const_iterator end() const noexcept { return const_cast<SortedMap*>(this)->past(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  template <class K>
  iterator find(const K& key) {
    return locate(view(key));
  }
  template <class K>
  const_iterator find(const K& key) const {
    return const_cast<SortedMap*>(this)->locate(view(key));
  }
  template <class K>
  bool contains(const K& key) const {
    return find(key) != end();
  }
  template <class K>
  size_type count(const K& key) const {
    return contains(key) ? 1 : 0;
  }
  // The value of a key held; std::out_of_range otherwise, as std::map's.
  template <class K>
  const Value& at(const K& key) const {
    const const_iterator it = find(key);
    if (it == end()) throw std::out_of_range("SortedMap::at");
    return it->second;
  }
  template <class K>
  Value& at(const K& key) {
    const iterator it = find(key);
    if (it == end()) throw std::out_of_range("SortedMap::at");
    return it->second;
  }

  friend bool operator==(const SortedMap& a, const SortedMap& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

  // Whether the map is in its node form (its entries stay where they are).
  bool keeps_nodes() const noexcept { return tree() != nullptr; }
  // How many entries the flat form holds before it next grows; the size in
  // the node form.
  size_type capacity() const noexcept {
    if (tree() != nullptr) return size();
    const Flat* f = flat();
    return f ? f->room : 0;
  }

  // --- Writing ---------------------------------------------------------------

  // Adds the entry unless its key is held; the entry of the key, and
  // whether it was added. The arguments may be entries of this map.
  template <class K, class... A>
  std::pair<iterator, bool> try_emplace(K&& key, A&&... a) {
    const auto at = view(key);
    return put(at, [&] {
      return value_type(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                        std::forward_as_tuple(std::forward<A>(a)...));
    });
  }
  template <class K, class... A>
  std::pair<iterator, bool> emplace(K&& key, A&&... a) {
    return try_emplace(std::forward<K>(key), std::forward<A>(a)...);
  }
  std::pair<iterator, bool> insert(const value_type& entry) {
    return put(view(entry.first), [&] { return value_type(entry); });
  }
  std::pair<iterator, bool> insert(value_type&& entry) {
    return put(view(entry.first), [&] { return std::move(entry); });
  }
  // Sets the value of `key`; whether the entry is new.
  template <class K, class M>
  std::pair<iterator, bool> insert_or_assign(K&& key, M&& value) {
    const auto at = view(key);
    if (const iterator found = locate(at); found != end()) {
      found->second = std::forward<M>(value);
      return {found, false};
    }
    return put(at, [&] { return value_type(std::forward<K>(key), std::forward<M>(value)); });
  }
  template <class K>
  Value& operator[](K&& key) {
    return try_emplace(std::forward<K>(key)).first->second;
  }

  // Puts a node's entry in unless its key is held (the node is then given
  // back). Into a map in its node form it allocates nothing.
  insert_return_type insert(node_type&& node) {
    if (!node) return {end(), false, {}};
    if (Tree* t = tree()) {
      auto done = t->insert(std::move(node.node_));
      return {iterator(done.position), done.inserted, node_type(std::move(done.node))};
    }
    const auto placed = put(view(node.key()), [&] { return std::move(node.node_.value()); });
    if (!placed.second) return {placed.first, false, std::move(node)};
    node.node_ = {};
    return {placed.first, true, {}};
  }
  // A node holding a new entry, made without touching any map.
  template <class K, class... A>
  static node_type make_node(K&& key, A&&... a) {
    Tree staging;
    staging.emplace(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                    std::forward_as_tuple(std::forward<A>(a)...));
    return node_type(staging.extract(staging.begin()));
  }

  iterator erase(const_iterator pos) {
    if (pos.tree_) {
      Tree* t = tree();
      const auto next = t->erase(pos.node_);
      if (!t->empty()) return iterator(next);
      release();
      return end();
    }
    Flat* f = flat();
    const auto at = static_cast<std::size_t>(pos.flat_ - f->data());
    f->erase_at(at);
    if (f->count != 0) return iterator(f->data() + at);
    release();
    return end();
  }
  iterator erase(iterator pos) { return erase(const_iterator(pos)); }
  template <class K>
  size_type erase(const K& key) {
    const iterator found = find(key);
    if (found == end()) return 0;
    erase(found);
    return 1;
  }

  void clear() noexcept { release(); }
  void swap(SortedMap& other) noexcept { std::swap(bits_, other.bits_); }

  // Room for `n` entries in the flat form, so that as many appends in key
  // order allocate nothing. Nothing in the node form.
  void reserve(size_type n) {
    if (tree() != nullptr) return;
    Flat* f = flat();
    if (n > (f ? f->room : 0)) bits_ = tag(Flat::regrow(f, n));
  }

  // No spare room: the flat form sized to its entries (none when empty).
  void shrink_to_fit() {
    Flat* f = flat();
    if (f == nullptr || f->count == f->room) return;
    if (f->count == 0) {
      release();
    } else {
      bits_ = tag(Flat::regrow(f, f->count));
    }
  }

  // Turns the map into its node form now (moving every entry once), where
  // entries stay in place across later writes and inserting a node
  // allocates nothing. Strong: on failure the map is unchanged.
  void keep_nodes() {
    if (tree() != nullptr) return;
    bits_ = tag(to_tree(flat()));
  }

 private:
  struct Drop {
    void operator()(Flat* f) const noexcept { Flat::drop(f); }
  };

  // The low bit tells a tree from a flat block; zero is no storage.
  static std::uintptr_t tag(Flat* f) noexcept { return reinterpret_cast<std::uintptr_t>(f); }
  static std::uintptr_t tag(Tree* t) noexcept { return reinterpret_cast<std::uintptr_t>(t) | 1U; }
  Flat* flat() const noexcept { return (bits_ & 1U) ? nullptr : reinterpret_cast<Flat*>(bits_); }
  Tree* tree() const noexcept { return (bits_ & 1U) ? reinterpret_cast<Tree*>(bits_ & ~std::uintptr_t{1}) : nullptr; }

  void release() noexcept {
    if (Tree* t = tree()) {
      delete t;
    } else {
      Flat::drop(flat());
    }
    bits_ = 0;
  }

  // A tree of the entries of `f` (which may be null), which is freed. On
  // failure the entries moved so far go back and `f` is kept.
  static Tree* to_tree(Flat* f) {
    auto t = std::make_unique<Tree>();
    if (f == nullptr) return t.release();
    std::size_t moved = 0;
    try {
      for (; moved < f->count; ++moved) t->emplace_hint(t->end(), std::move((*f)[moved]));
    } catch (...) {
      std::size_t i = 0;
      for (const value_type& e : *t) (*f)[i++] = std::move(const_cast<value_type&>(e));
      throw;
    }
    Flat::drop(f);
    return t.release();
  }

  iterator first() noexcept {
    if (Tree* t = tree()) return iterator(t->cbegin());
    Flat* f = flat();
    return iterator(f ? f->data() : nullptr);
  }
  iterator past() noexcept {
    if (Tree* t = tree()) return iterator(t->cend());
    Flat* f = flat();
    return iterator(f ? f->data() + f->count : nullptr);
  }

  // The first entry of `f` not below `key`.
  template <class K>
  static std::size_t lower(Flat& f, const K& key) {
    std::size_t lo = 0;
    std::size_t hi = f.count;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (view(f[mid].first) < key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  template <class K>
  iterator locate(const K& key) {
    if (Tree* t = tree()) return iterator(t->find(key));
    Flat* f = flat();
    if (f == nullptr) return past();
    const std::size_t at = lower(*f, key);
    return at < f->count && !(key < view((*f)[at].first)) ? iterator(f->data() + at) : past();
  }

  // The entry of `key`, or the one `make()` returns put in its place. The
  // entry is made before anything moves (its arguments may be entries of
  // this map, `key` may view one); `key` is not read after.
  template <class K, class Make>
  std::pair<iterator, bool> put(const K& key, Make&& make) {
    if (Tree* t = tree()) {
      // Keys in ascending order go in at the end without a search.
      auto at = t->end();
      if (!t->empty() && !(view(std::prev(at)->first) < key)) {
        at = t->lower_bound(key);
        if (!(key < view(at->first))) return {iterator(at), false};
      }
      return {iterator(t->emplace_hint(at, make())), true};
    }
    Flat* f = flat();
    const std::size_t n = f ? f->count : 0;
    std::size_t at = n;
    if (n != 0 && !(view((*f)[n - 1].first) < key)) {
      at = lower(*f, key);
      if (!(key < view((*f)[at].first))) return {iterator(f->data() + at), false};
    }
    value_type entry = make();
    if (at < n && n >= kFlatMax) {
      Tree* t = to_tree(f);
      bits_ = tag(t);
      return {iterator(t->insert(std::move(entry)).first), true};
    }
    if (n == (f ? f->room : 0)) {
      // Small maps grow by one entry, so they hold no spare room; longer
      // runs of appends grow by half.
      f = Flat::regrow(f, n < kFlatMax ? n + 1 : n + n / 2);
      bits_ = tag(f);
    }
    f->put_at(at, std::move(entry));
    return {iterator(f->data() + at), true};
  }

  std::uintptr_t bits_ = 0;
};

}  // namespace kestavo

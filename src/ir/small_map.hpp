#pragma once
// A map by text key for the handful of entries a block keeps in each of its
// maps: while small, its entries sorted in one allocation of exactly their
// number behind a short count header, behind one pointer (none while empty),
// so an entry costs no tree node and a map no tree header. Past kFlatMax
// entries it turns into a tree, so a map grown one entry at a time, in any
// key order, stays O(log n) per insert.
//
// It answers as std::map<std::string, V, std::less<>> does (find, emplace,
// insert_or_assign, erase, node handles, ...), iterating in the same key
// order; its entries are `first`/`second` records rather than pairs. While
// small, a write may move every entry: nothing keeps a pointer, reference or
// iterator into one across an insert or an erase.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kestavo {

template <class V>
class SmallMap {
 public:
  struct Entry {
    std::string first;
    V second;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  using key_type = std::string;
  using mapped_type = V;
  using value_type = Entry;
  using size_type = std::size_t;

  // Above this many entries the map is a tree.
  static constexpr size_type kFlatMax = 16;

 private:
  struct Less {
    using is_transparent = void;
    bool operator()(const Entry& a, const Entry& b) const { return a.first < b.first; }
    bool operator()(const Entry& a, std::string_view b) const { return std::string_view(a.first) < b; }
    bool operator()(std::string_view a, const Entry& b) const { return a < std::string_view(b.first); }
  };
  using Tree = std::set<Entry, Less>;

  // Counts and entries in one allocation: the entries follow the header.
  struct Flat {
    std::uint32_t count = 0;
    std::uint32_t room = 0;

    static constexpr std::size_t kHead = (sizeof(std::uint32_t) * 2 + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry);
    static_assert(alignof(Entry) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    static_assert(std::is_nothrow_move_constructible_v<Entry> && std::is_nothrow_move_assignable_v<Entry>);

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    std::size_t capacity() const noexcept { return room; }
    Entry* data() noexcept { return reinterpret_cast<Entry*>(reinterpret_cast<char*>(this) + kHead); }
    const Entry* data() const noexcept { return reinterpret_cast<const Entry*>(reinterpret_cast<const char*>(this) + kHead); }
    Entry& operator[](std::size_t i) noexcept { return data()[i]; }
    const Entry& operator[](std::size_t i) const noexcept { return data()[i]; }
    Entry* begin() noexcept { return data(); }
    Entry* end() noexcept { return data() + count; }

    static Flat* make(std::size_t room) {
      void* at = ::operator new(kHead + room * sizeof(Entry));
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
    struct Drop {
      void operator()(Flat* f) const noexcept { drop(f); }
    };
    using Owned = std::unique_ptr<Flat, Drop>;

    static Flat* copy(const Flat& from) {
      Owned made(make(from.count));
      for (std::size_t i = 0; i < from.count; ++i) {
        ::new (static_cast<void*>(made->data() + i)) Entry(from[i]);
        ++made->count;
      }
      return made.release();
    }
    // A block of `room` entries holding these, moved; this one is freed.
    static Flat* regrow(Flat* f, std::size_t room) {
      Flat* made = make(room);
      std::uninitialized_move_n(f->data(), f->count, made->data());
      made->count = f->count;
      drop(f);
      return made;
    }
    // Puts `entry` at `at`, the entries from there moved up by one; room
    // for it is there.
    void put_at(std::size_t at, Entry&& entry) noexcept {
      Entry* d = data();
      if (at == count) {
        ::new (static_cast<void*>(d + at)) Entry(std::move(entry));
      } else {
        ::new (static_cast<void*>(d + count)) Entry(std::move(d[count - 1]));
        std::move_backward(d + at, d + count - 1, d + count);
        d[at] = std::move(entry);
      }
      ++count;
    }
    void erase_at(std::size_t at) noexcept {
      Entry* d = data();
      std::move(d + at + 1, d + count, d + at);
      std::destroy_at(d + count - 1);
      --count;
    }
  };

  template <bool Const>
  class Iter {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const Entry*, Entry*>;
    using reference = std::conditional_t<Const, const Entry&, Entry&>;

    Iter() = default;
    template <bool C>
      requires(Const && !C)
    Iter(const Iter<C>& other) : flat_(other.flat_), node_(other.node_), tree_(other.tree_) {}

    // A tree's entries are set elements; only their values are written
    // through an iterator, never the key that orders them.
    reference operator*() const { return tree_ ? const_cast<Entry&>(*node_) : *flat_; }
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
    friend class SmallMap;
    template <bool>
    friend class Iter;
    explicit Iter(Entry* flat) : flat_(flat) {}
    explicit Iter(typename Tree::const_iterator node) : node_(node), tree_(true) {}

    Entry* flat_ = nullptr;
    typename Tree::const_iterator node_{};
    bool tree_ = false;
  };

 public:
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  // An entry taken out of a map, to be put into one (or dropped).
  class node_type {
   public:
    node_type() = default;
    bool empty() const noexcept { return !entry_; }
    explicit operator bool() const noexcept { return entry_.has_value(); }
    const std::string& key() const { return entry_->first; }
    V& mapped() { return entry_->second; }
    const V& mapped() const { return entry_->second; }

   private:
    friend class SmallMap;
    explicit node_type(Entry&& entry) : entry_(std::move(entry)) {}
    std::optional<Entry> entry_;
  };

  struct insert_return_type {
    iterator position;
    bool inserted = false;
    node_type node;
  };

  SmallMap() noexcept = default;
  SmallMap(std::initializer_list<Entry> init) {
    for (const Entry& e : init) insert_or_assign(e.first, e.second);
  }
  SmallMap(const SmallMap& other) {
    if (const Flat* f = other.flat()) {
      if (!f->empty()) bits_ = tag(Flat::copy(*f));
    } else if (const Tree* t = other.tree()) {
      bits_ = tag(new Tree(*t));
    }
  }
  SmallMap(SmallMap&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  // Strong: on failure the target is unchanged.
  SmallMap& operator=(const SmallMap& other) {
    if (this != &other) SmallMap(other).swap(*this);
    return *this;
  }
  SmallMap& operator=(SmallMap&& other) noexcept {
    if (this != &other) SmallMap(std::move(other)).swap(*this);
    return *this;
  }
  ~SmallMap() { release(); }

  // --- Reading ---------------------------------------------------------------

  bool empty() const noexcept { return size() == 0; }
  size_type size() const noexcept {
    if (const Flat* f = flat()) return f->size();
    if (const Tree* t = tree()) return t->size();
    return 0;
  }
  iterator begin() noexcept { return first(); }
  iterator end() noexcept { return past(); }
  const_iterator begin() const noexcept { return const_cast<SmallMap*>(this)->first(); }
  const_iterator end() const noexcept { return const_cast<SmallMap*>(this)->past(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }

  template <class K>
  iterator find(const K& key) {
    return locate(std::string_view(key));
  }
  template <class K>
  const_iterator find(const K& key) const {
    return const_cast<SmallMap*>(this)->locate(std::string_view(key));
  }
  template <class K>
  size_type count(const K& key) const {
    return contains(key) ? 1 : 0;
  }
  template <class K>
  bool contains(const K& key) const {
    return find(key) != end();
  }
  template <class K>
  const V& at(const K& key) const {
    const const_iterator it = find(key);
    if (it == end()) throw std::out_of_range("SmallMap::at");
    return it->second;
  }
  template <class K>
  V& at(const K& key) {
    const iterator it = find(key);
    if (it == end()) throw std::out_of_range("SmallMap::at");
    return it->second;
  }

  friend bool operator==(const SmallMap& a, const SmallMap& b) {
    if (a.size() != b.size()) return false;
    for (const_iterator i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (!(*i == *j)) return false;
    }
    return true;
  }

  // --- Writing ---------------------------------------------------------------

  void clear() noexcept { release(); }
  void swap(SmallMap& other) noexcept { std::swap(bits_, other.bits_); }
  // Room for `n` more entries, so that as many inserts of node handles
  // allocate nothing.
  void reserve_more(size_type n) {
    Flat* f = flat();
    if (tree() != nullptr || n == 0) return;
    const size_type want = (f ? f->size() : 0) + n;
    if (want > kFlatMax) return;  // a tree then: each insert allocates its node
    if (f == nullptr) {
      bits_ = tag(Flat::make(want));
    } else if (f->capacity() < want) {
      bits_ = tag(Flat::regrow(f, want));
    }
  }

  // Room for one more entry (as reserve_more(1)).
  void make() { reserve_more(1); }

  template <class K, class... A>
  std::pair<iterator, bool> emplace(K&& key, A&&... a) {
    return try_emplace(std::forward<K>(key), std::forward<A>(a)...);
  }
  template <class K, class... A>
  std::pair<iterator, bool> try_emplace(K&& key, A&&... a) {
    const std::string_view view(key);
    return put(view, [&] { return Entry{std::string(std::forward<K>(key)), V(std::forward<A>(a)...)}; });
  }
  template <class K, class M>
  std::pair<iterator, bool> insert_or_assign(K&& key, M&& value) {
    const std::string_view view(key);
    const iterator found = locate(view);
    if (found != end()) {
      found->second = std::forward<M>(value);
      return {found, false};
    }
    return put(view, [&] { return Entry{std::string(std::forward<K>(key)), V(std::forward<M>(value))}; });
  }
  // The hint only speeds a std::map; here each insert searches.
  template <class K, class M>
  iterator insert_or_assign(const_iterator, K&& key, M&& value) {
    return insert_or_assign(std::forward<K>(key), std::forward<M>(value)).first;
  }
  template <class... A>
  iterator emplace_hint(const_iterator, A&&... a) {
    return emplace(std::forward<A>(a)...).first;
  }
  std::pair<iterator, bool> insert(const Entry& entry) {
    return put(entry.first, [&] { return Entry(entry); });
  }
  std::pair<iterator, bool> insert(Entry&& entry) {
    const std::string_view view(entry.first);
    return put(view, [&] { return std::move(entry); });
  }
  insert_return_type insert(node_type&& node) {
    if (!node) return {end(), false, {}};
    const std::string_view view(node.entry_->first);
    const iterator found = locate(view);
    if (found != end()) return {found, false, std::move(node)};
    const iterator put_at = put(view, [&] { return std::move(*node.entry_); }).first;
    node.entry_.reset();
    return {put_at, true, {}};
  }
  V& operator[](const std::string& key) { return try_emplace(key).first->second; }
  V& operator[](std::string&& key) { return try_emplace(std::move(key)).first->second; }

  iterator erase(const_iterator pos) {
    if (pos.tree_) return iterator(tree()->erase(pos.node_));
    Flat& f = *flat();
    const auto at = static_cast<std::size_t>(pos.flat_ - f.data());
    f.erase_at(at);
    if (f.empty()) {
      release();
      return end();
    }
    return iterator(f.data() + at);
  }
  iterator erase(iterator pos) { return erase(const_iterator(pos)); }
  template <class K>
  size_type erase(const K& key) {
    const iterator found = find(key);
    if (found == end()) return 0;
    erase(found);
    return 1;
  }
  node_type extract(const_iterator pos) {
    if (pos.tree_) return node_type(std::move(tree()->extract(pos.node_).value()));
    node_type node(std::move(*const_cast<Entry*>(pos.flat_)));
    erase(pos);
    return node;
  }

 private:
  // The low bit tells a tree from a flat block; zero is no map.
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

  iterator first() noexcept {
    if (Tree* t = tree()) return iterator(t->cbegin());
    Flat* f = flat();
    return iterator(f ? f->data() : nullptr);
  }
  iterator past() noexcept {
    if (Tree* t = tree()) return iterator(t->cend());
    Flat* f = flat();
    return iterator(f ? f->data() + f->size() : nullptr);
  }
  static std::size_t lower(const Flat& f, std::string_view key) {
    std::size_t lo = 0;
    std::size_t hi = f.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (std::string_view(f[mid].first) < key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  iterator locate(std::string_view key) {
    if (Tree* t = tree()) return iterator(t->find(key));
    Flat* f = flat();
    if (f == nullptr) return past();
    const std::size_t at = lower(*f, key);
    return at < f->size() && (*f)[at].first == key ? iterator(f->data() + at) : past();
  }

  // The entry of `key`, or the one `make()` returns inserted there. The
  // entry is made before anything moves, so its arguments may be entries of
  // this map.
  template <class Make>
  std::pair<iterator, bool> put(std::string_view key, Make&& make) {
    if (Tree* t = tree()) {
      const auto at = t->lower_bound(key);
      if (at != t->end() && at->first == key) return {iterator(at), false};
      return {iterator(t->insert(at, make())), true};
    }
    Flat* f = flat();
    const std::size_t at = f ? lower(*f, key) : 0;
    if (f && at < f->size() && (*f)[at].first == key) return {iterator(f->data() + at), false};
    Entry entry = make();
    if (f && f->size() >= kFlatMax) {
      auto t = std::make_unique<Tree>();
      for (Entry& e : *f) t->emplace_hint(t->end(), std::move(e));
      const auto placed = t->insert(std::move(entry)).first;
      Flat::drop(f);
      bits_ = tag(t.release());
      return {iterator(placed), true};
    }
    if (f == nullptr) {
      f = Flat::make(1);
      bits_ = tag(f);
    } else if (f->size() == f->capacity()) {
      // Grown by one entry at a time: a small map holds no spare room.
      f = Flat::regrow(f, f->size() + 1);
      bits_ = tag(f);
    }
    f->put_at(at, std::move(entry));
    return {iterator(f->data() + at), true};
  }

  std::uintptr_t bits_ = 0;
};

}  // namespace kestavo

#pragma once
// A map that a record mostly leaves empty (a block fills few of its eleven
// maps): a std::map<std::string, V, std::less<>> held behind one pointer,
// made on the first insert. An empty one is that pointer alone; a filled
// one behaves as the map it holds (same entries, order, iterators, node
// stability, insert costs).
//
// It reads as a `const Map&` wherever one is expected (codecs, walks), and
// forwards the map's own calls. Writes that may insert make the map first;
// `clear` releases it. Iterators of an empty one, const or not, belong to
// one shared empty map: they compare equal to each other and are never
// dereferenced, but they are not iterators of the map a later insert makes.

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kestavo {

template <class V>
class RareMap {
 public:
  using Map = std::map<std::string, V, std::less<>>;
  using key_type = typename Map::key_type;
  using mapped_type = typename Map::mapped_type;
  using value_type = typename Map::value_type;
  using size_type = typename Map::size_type;
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;
  using node_type = typename Map::node_type;
  using insert_return_type = typename Map::insert_return_type;

  RareMap() noexcept = default;
  RareMap(const Map& map) { assign_copy(map); }
  RareMap(Map&& map) { assign_moved(std::move(map)); }
  RareMap(std::initializer_list<value_type> init) : RareMap(Map(init)) {}
  RareMap(const RareMap& other) : RareMap(other.get()) {}
  RareMap(RareMap&& other) noexcept = default;
  // Strong: on failure the target is unchanged.
  RareMap& operator=(const RareMap& other) {
    if (this != &other) *this = RareMap(other);
    return *this;
  }
  RareMap& operator=(RareMap&& other) noexcept = default;
  RareMap& operator=(const Map& map) { return *this = RareMap(map); }
  RareMap& operator=(Map&& map) {
    if (map.empty()) {
      map_.reset();
    } else if (map_) {
      *map_ = std::move(map);
    } else {
      assign_moved(std::move(map));
    }
    return *this;
  }
  ~RareMap() = default;

  // The map, or the shared empty one.
  const Map& get() const noexcept { return map_ ? *map_ : empty_map(); }
  operator const Map&() const noexcept { return get(); }

  // --- Reading ---------------------------------------------------------------

  bool empty() const noexcept { return !map_ || map_->empty(); }
  size_type size() const noexcept { return map_ ? map_->size() : 0; }
  const_iterator begin() const noexcept { return get().begin(); }
  const_iterator end() const noexcept { return get().end(); }
  const_iterator cbegin() const noexcept { return get().begin(); }
  const_iterator cend() const noexcept { return get().end(); }
  iterator begin() noexcept { return map_ ? map_->begin() : shared_end(); }
  iterator end() noexcept { return map_ ? map_->end() : shared_end(); }

  template <class K>
  const_iterator find(const K& key) const {
    return get().find(key);
  }
  template <class K>
  iterator find(const K& key) {
    return map_ ? map_->find(key) : shared_end();
  }
  template <class K>
  size_type count(const K& key) const {
    return get().count(key);
  }
  template <class K>
  bool contains(const K& key) const {
    return get().contains(key);
  }
  template <class K>
  const V& at(const K& key) const {
    return get().at(key);
  }
  template <class K>
  V& at(const K& key) {
    return made().at(key);
  }

  friend bool operator==(const RareMap& a, const RareMap& b) { return a.get() == b.get(); }
  friend bool operator==(const RareMap& a, const Map& b) { return a.get() == b; }

  // --- Writing ---------------------------------------------------------------

  void clear() noexcept { map_.reset(); }
  void swap(RareMap& other) noexcept { map_.swap(other.map_); }
  // Makes the map now, so that inserting a node handle allocates nothing.
  void make() { made(); }

  template <class... A>
  auto emplace(A&&... a) {
    return made().emplace(std::forward<A>(a)...);
  }
  template <class K, class... A>
  auto try_emplace(K&& key, A&&... a) {
    return made().try_emplace(std::forward<K>(key), std::forward<A>(a)...);
  }
  template <class K, class M>
  auto insert_or_assign(K&& key, M&& value) {
    return made().insert_or_assign(std::forward<K>(key), std::forward<M>(value));
  }
  // A hint taken before the map was made is no place in it: the insert
  // then searches.
  template <class K, class M>
  iterator insert_or_assign(const_iterator hint, K&& key, M&& value) {
    if (!map_) return made().insert_or_assign(std::forward<K>(key), std::forward<M>(value)).first;
    return map_->insert_or_assign(hint, std::forward<K>(key), std::forward<M>(value));
  }
  template <class... A>
  iterator emplace_hint(const_iterator hint, A&&... a) {
    if (!map_) return made().emplace(std::forward<A>(a)...).first;
    return map_->emplace_hint(hint, std::forward<A>(a)...);
  }
  std::pair<iterator, bool> insert(const value_type& entry) { return made().insert(entry); }
  std::pair<iterator, bool> insert(value_type&& entry) { return made().insert(std::move(entry)); }
  insert_return_type insert(node_type&& node) { return made().insert(std::move(node)); }
  V& operator[](const std::string& key) { return made()[key]; }
  V& operator[](std::string&& key) { return made()[std::move(key)]; }

  // Only an entry of this map can be erased or extracted by position, so
  // the map exists then.
  iterator erase(const_iterator pos) { return map_->erase(pos); }
  iterator erase(iterator pos) { return map_->erase(pos); }
  template <class K>
  size_type erase(const K& key) {
    return map_ ? map_->erase(key) : 0;
  }
  node_type extract(const_iterator pos) { return map_->extract(pos); }

 private:
  // One empty map, never written to, behind every empty RareMap: its
  // iterators and const iterators all compare equal.
  static Map& shared_empty() noexcept {
    static Map empty;
    return empty;
  }
  static const Map& empty_map() noexcept { return shared_empty(); }
  static iterator shared_end() noexcept { return shared_empty().end(); }
  Map& made() {
    if (!map_) map_ = std::make_unique<Map>();
    return *map_;
  }
  void assign_copy(const Map& map) {
    if (!map.empty()) map_ = std::make_unique<Map>(map);
  }
  void assign_moved(Map&& map) {
    if (!map.empty()) map_ = std::make_unique<Map>(std::move(map));
  }

  std::unique_ptr<Map> map_;
};

}  // namespace kestavo

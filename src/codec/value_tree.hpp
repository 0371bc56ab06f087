#pragma once
// Walks of the buffered tree (BufferedValue): equality and teardown, both
// without recursion, so that no depth of nesting can exhaust the call
// stack. A tree type exposes its std::variant as storage() and names its
// containers: Array, a std::vector<V>, and Map, a
// std::vector<std::pair<V, V>> (keys are values).

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kestavo::value_tree {

namespace detail {

template <class V>
using Pending = std::vector<std::pair<const V*, const V*>>;

// Compares two alternatives of the same type: leaves at once, containers by
// size and plain keys, queuing their child values.
template <class V, class T>
bool step(const T& a, const T& b, Pending<V>&) {
  return a == b;
}

template <class V>
bool step(const std::vector<V>& a, const std::vector<V>& b, Pending<V>& pending) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = a.size(); i-- > 0;) pending.emplace_back(&a[i], &b[i]);
  return true;
}

template <class V>
bool step(const std::vector<std::pair<V, V>>& a, const std::vector<std::pair<V, V>>& b, Pending<V>& pending) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = a.size(); i-- > 0;) {
    pending.emplace_back(&a[i].second, &b[i].second);
    pending.emplace_back(&a[i].first, &b[i].first);
  }
  return true;
}

template <class V>
bool holds_nonempty_container(const V& v) {
  if (const auto* a = std::get_if<typename V::Array>(&v.storage())) return !a->empty();
  if (const auto* m = std::get_if<typename V::Map>(&v.storage())) return !m->empty();
  return false;
}

// The containers met while tearing a tree down, moved out of the values
// that held them (which are left empty, and so are destroyed shallowly).
template <class V>
struct Detached {
  using Map = typename V::Map;
  std::vector<typename V::Array> arrays;
  std::vector<Map> maps;

  void take(V& v) {
    if (auto* a = std::get_if<typename V::Array>(&v.storage())) {
      if (!a->empty()) arrays.push_back(std::move(*a));
    } else if (auto* m = std::get_if<Map>(&v.storage())) {
      if (!m->empty()) maps.push_back(std::move(*m));
    }
  }
  void take_children(std::vector<V>& a) {
    for (auto& e : a) take(e);
  }
  void take_children(std::vector<std::pair<V, V>>& m) {
    for (auto& [k, v] : m) {
      take(k);
      take(v);
    }
  }
};

}  // namespace detail

// Deep equality: the same alternatives holding equal leaves (by their own
// ==, so 1 and 1.0 differ and NaN equals nothing), arrays and maps of equal
// size with equal children in order.
template <class V>
bool equal(const V& a, const V& b) {
  detail::Pending<V> pending;
  const V* x = &a;
  const V* y = &b;
  for (;;) {
    if (x->storage().index() != y->storage().index()) return false;
    const bool same = std::visit(
        [&](const auto& l) {
          using T = std::decay_t<decltype(l)>;
          return detail::step<V>(l, std::get<T>(y->storage()), pending);
        },
        x->storage());
    if (!same) return false;
    if (pending.empty()) return true;
    x = pending.back().first;
    y = pending.back().second;
    pending.pop_back();
  }
}

// Whether any child is itself a non-empty container: only then is a walk
// needed to tear the value down.
template <class V>
bool has_nested_container(const V& v) {
  if (const auto* a = std::get_if<typename V::Array>(&v.storage())) {
    for (const auto& e : *a) {
      if (detail::holds_nonempty_container(e)) return true;
    }
  } else if (const auto* m = std::get_if<typename V::Map>(&v.storage())) {
    for (const auto& entry : *m) {
      if (detail::holds_nonempty_container(entry.first) || detail::holds_nonempty_container(entry.second)) {
        return true;
      }
    }
  }
  return false;
}

// Whether the value is a non-empty container: the one check every
// destructor makes before anything else.
template <class V>
inline bool holds_nonempty_container(const V& v) {
  return detail::holds_nonempty_container(v);
}

// Empties every container of the tree below `root` level by level, so the
// destructors that follow meet only shallow values.
template <class V>
void tear_down(V& root) noexcept {
  detail::Detached<V> d;
  d.take(root);
  while (!d.arrays.empty() || !d.maps.empty()) {
    if (!d.arrays.empty()) {
      auto a = std::move(d.arrays.back());
      d.arrays.pop_back();
      d.take_children(a);
    } else {
      auto m = std::move(d.maps.back());
      d.maps.pop_back();
      d.take_children(m);
    }
  }
}

// A deep copy of `src` into the empty value `dst`, level by level. Each
// container is sized before its children are queued, so the places they
// are copied into stay put.
template <class V>
[[gnu::noinline]] void copy(V& dst, const V& src) {
  using Map = typename V::Map;
  std::vector<std::pair<V*, const V*>> pending;
  pending.emplace_back(&dst, &src);
  while (!pending.empty()) {
    auto [to, from] = pending.back();
    pending.pop_back();
    if (const auto* a = std::get_if<typename V::Array>(&from->storage())) {
      auto& out = to->storage().template emplace<typename V::Array>(a->size());
      for (std::size_t i = 0; i < a->size(); ++i) pending.emplace_back(&out[i], &(*a)[i]);
    } else if (const auto* m = std::get_if<Map>(&from->storage())) {
      auto& out = to->storage().template emplace<Map>(m->size());
      for (std::size_t i = 0; i < m->size(); ++i) {
        pending.emplace_back(&out[i].first, &(*m)[i].first);
        pending.emplace_back(&out[i].second, &(*m)[i].second);
      }
    } else {
      to->storage() = from->storage();
    }
  }
}

// What a destructor calls for a non-empty container: a walk only when
// some child is itself a non-empty container. Kept out of line, so that
// destroying a value stays small wherever it is inlined.
template <class V>
[[gnu::noinline]] void release(V& v) noexcept {
  if (has_nested_container(v)) tear_down(v);
}

}  // namespace kestavo::value_tree

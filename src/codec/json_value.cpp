#include "codec/json_value.hpp"

#include <cstring>

namespace kestavo {

namespace {

// Objects up to this size sort on the stack, by insertion.
constexpr std::size_t kSmallObject = 32;

// Allocations of blocks, each a whole array of the values or entries it holds.
template <class T>
T* allocate(std::size_t n) {
  return std::allocator<T>().allocate(n);
}
template <class T>
void deallocate(T* p, std::size_t n) {
  std::allocator<T>().deallocate(p, n);
}

bool owns_container_block(const JsonValue& v) {
  return (v.is_array() && !v.as_array().empty()) || (v.is_object() && !v.as_object().empty());
}

}  // namespace

std::size_t JsonValue::Object::sorted_order(const value_type* first, std::size_t n, std::uint32_t* order) {
  auto by_key = [first](std::uint32_t x, std::uint32_t y) { return key_less(first[x].first, first[y].first); };
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  if (n <= kSmallObject) {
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

JsonValue::Object JsonValue::Object::from_entries(Entries&& entries) {
  Object o;
  if (sorted_unique(entries.data(), entries.size())) {
    o.entries_ = std::move(entries);
    return o;
  }
  const std::unique_ptr<std::uint32_t[]> order(new std::uint32_t[entries.size()]);
  const std::size_t kept = sorted_order(entries.data(), entries.size(), order.get());
  o.entries_.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) o.entries_.push_back(std::move(entries[order[i]]));
  entries.clear();
  return o;
}

void JsonValue::set_text(std::string_view s) {
  if (s.size() <= kShortText) {
    rep_.s = Short{Kind::String, static_cast<std::uint8_t>(s.size()), {}};
    if (!s.empty()) std::memcpy(rep_.s.text, s.data(), s.size());
    return;
  }
  const std::uint32_t size = checked_size(s.size());
  char* text = allocate<char>(size);
  std::memcpy(text, s.data(), size);
  rep_.l = Long{Kind::String, kLongText, size, {.text = text}};
}

JsonValue JsonValue::from_items(JsonValue* first, std::size_t n) {
  JsonValue v;
  if (n == 0) {
    v.rep_.l = Long{Kind::Array, 0, 0, {.items = nullptr}};
    return v;
  }
  const std::uint32_t size = checked_size(n);
  JsonValue* items = allocate<JsonValue>(n);
  for (std::size_t i = 0; i < n; ++i) std::construct_at(items + i, std::move(first[i]));
  v.rep_.l = Long{Kind::Array, 0, size, {.items = items}};
  return v;
}

JsonValue JsonValue::array_of_nulls(std::size_t n) {
  JsonValue v;
  v.rep_.l = Long{Kind::Array, 0, 0, {.items = nullptr}};
  if (n == 0) return v;
  const std::uint32_t size = checked_size(n);
  JsonValue* items = allocate<JsonValue>(n);
  std::uninitialized_value_construct_n(items, n);
  v.rep_.l = Long{Kind::Array, 0, size, {.items = items}};
  return v;
}

JsonValue JsonValue::from_entries(Entry* first, const std::uint32_t* order, std::size_t kept) {
  JsonValue v;
  if (kept == 0) {
    v.rep_.l = Long{Kind::Object, 0, 0, {.entries = nullptr}};
    return v;
  }
  const std::uint32_t size = checked_size(kept);
  Entry* entries = allocate<Entry>(kept);
  // Moving an entry throws nothing.
  for (std::size_t i = 0; i < kept; ++i) {
    std::construct_at(entries + i, std::move(first[order == nullptr ? i : order[i]]));
  }
  v.rep_.l = Long{Kind::Object, 0, size, {.entries = entries}};
  return v;
}

// Sorts positions rather than entries, then moves each kept entry once.
JsonValue JsonValue::from_entries(Entry* first, std::size_t n) {
  if (Object::sorted_unique(first, n)) return from_entries(first, nullptr, n);
  if (n <= kSmallObject) {
    std::uint32_t order[kSmallObject];
    return from_entries(first, order, Object::sorted_order(first, n, order));
  }
  // Left uninitialised: sorted_order writes every entry.
  const std::unique_ptr<std::uint32_t[]> order(new std::uint32_t[n]);
  return from_entries(first, order.get(), Object::sorted_order(first, n, order.get()));
}

void JsonValue::free_block() noexcept {
  switch (kind()) {
    case Kind::String:
      if (rep_.l.length == kLongText) deallocate(rep_.l.p.text, rep_.l.size);
      break;
    case Kind::Array:
      if (rep_.l.size != 0) {
        std::destroy_n(rep_.l.p.items, rep_.l.size);
        deallocate(rep_.l.p.items, rep_.l.size);
      }
      break;
    case Kind::Object:
      if (rep_.l.size != 0) {
        std::destroy_n(rep_.l.p.entries, rep_.l.size);
        deallocate(rep_.l.p.entries, rep_.l.size);
      }
      break;
    default: break;
  }
  set_scalar(Kind::Null, {.u = 0});
}

template <class F>
void JsonValue::for_each_child(F&& f) {
  if (is_array()) {
    for (std::size_t i = 0; i < rep_.l.size; ++i) f(rep_.l.p.items[i]);
  } else if (is_object()) {
    for (std::size_t i = 0; i < rep_.l.size; ++i) f(rep_.l.p.entries[i].second);
  }
}

void JsonValue::release() noexcept {
  bool nested = false;
  for_each_child([&](JsonValue& c) { nested = nested || owns_container_block(c); });
  if (!nested) {
    free_block();
    return;
  }
  // Containers are taken out of their parents before the parents go, level
  // by level, so each block is let go with shallow children only.
  std::vector<JsonValue> detached;
  detached.push_back(std::move(*this));
  while (!detached.empty()) {
    JsonValue v = std::move(detached.back());
    detached.pop_back();
    v.for_each_child([&](JsonValue& c) {
      if (owns_container_block(c)) detached.push_back(std::move(c));
    });
    v.free_block();
  }
}

// Each container is given its block, of null children, before its children
// are queued: the places they are copied into stay put, and what is built
// so far is always a whole value (which its owner lets go should an
// allocation fail).
void JsonValue::copy_from(const JsonValue& src) {
  try {
    copy_levels(src);
  } catch (...) {
    // Not yet a value its owner would let go of.
    if (owns_block()) release();
    throw;
  }
}

void JsonValue::copy_levels(const JsonValue& src) {
  std::vector<std::pair<JsonValue*, const JsonValue*>> pending;
  pending.emplace_back(this, &src);
  while (!pending.empty()) {
    auto [to, from] = pending.back();
    pending.pop_back();
    const std::uint32_t n = from->rep_.l.size;
    if (from->is_array() && n != 0) {
      JsonValue* items = allocate<JsonValue>(n);
      std::uninitialized_value_construct_n(items, n);
      to->rep_.l = Long{Kind::Array, 0, n, {.items = items}};
      for (std::size_t i = n; i-- > 0;) pending.emplace_back(&items[i], &from->rep_.l.p.items[i]);
    } else if (from->is_object() && n != 0) {
      Entry* entries = allocate<Entry>(n);
      std::uninitialized_value_construct_n(entries, n);
      to->rep_.l = Long{Kind::Object, 0, n, {.entries = entries}};
      // Copied in order, so the keys stay sorted.
      for (std::size_t i = n; i-- > 0;) {
        entries[i].first = from->rep_.l.p.entries[i].first;
        pending.emplace_back(&entries[i].second, &from->rep_.l.p.entries[i].second);
      }
    } else if (from->is_string()) {
      to->set_text(from->as_string());
    } else {
      to->rep_ = from->rep_;
    }
  }
}

// Same kinds holding equal leaves (by their own ==, so 1 and 1.0 differ and
// NaN equals nothing), arrays and objects of equal size with equal keys and
// children in order; without recursion.
bool JsonValue::equal(const JsonValue& a, const JsonValue& b) {
  std::vector<std::pair<const JsonValue*, const JsonValue*>> pending;
  const JsonValue* x = &a;
  const JsonValue* y = &b;
  for (;;) {
    if (x->kind() != y->kind()) return false;
    bool same = true;
    switch (x->kind()) {
      case Kind::Null: break;
      case Kind::Bool: same = x->as_bool() == y->as_bool(); break;
      case Kind::UInt: same = x->as_uint() == y->as_uint(); break;
      case Kind::NegInt: same = x->as_negative_int() == y->as_negative_int(); break;
      case Kind::Double: same = x->as_double() == y->as_double(); break;
      case Kind::String: same = x->as_string() == y->as_string(); break;
      case Kind::Array: {
        const auto xs = x->as_array();
        const auto ys = y->as_array();
        same = xs.size() == ys.size();
        for (std::size_t i = xs.size(); same && i-- > 0;) pending.emplace_back(&xs[i], &ys[i]);
        break;
      }
      case Kind::Object: {
        const auto xs = x->as_object();
        const auto ys = y->as_object();
        same = xs.size() == ys.size();
        for (std::size_t i = 0; same && i < xs.size(); ++i) same = xs.begin()[i].first == ys.begin()[i].first;
        for (std::size_t i = xs.size(); same && i-- > 0;) pending.emplace_back(&xs.begin()[i].second, &ys.begin()[i].second);
        break;
      }
    }
    if (!same) return false;
    if (pending.empty()) return true;
    x = pending.back().first;
    y = pending.back().second;
    pending.pop_back();
  }
}

}  // namespace kestavo

/*
 * Stores port records sorted by key, every text interned in one TextStore and the optional
 * expression and default held in side vectors addressed by index, with kNone meaning absent.
 * Records enter through the Builder in any order and are sorted once by settle, or one at a time
 * through emplace at their sorted place. Lookups binary-search the keys, and port_ir rebuilds a
 * full PortIr from an entry only when one is needed.
 */
#include "plan/port_metadata_map.hpp"

#include <algorithm>
#include <stdexcept>

#include "support/sorted_map.hpp"

namespace kestavo {

// Goes through the Builder so that order and duplicate keys are settled by its final sort.
PortMetadataMap::PortMetadataMap(std::initializer_list<std::pair<std::string_view, PortIr>> records) {
  Builder b;
  b.reserve(records.size());
  for (const auto& [key, port] : records) b.add(key, port);
  *this = std::move(b).finish();
}

// Interns each text of the record; when the path equals the key text, the key's id is reused, so
// that path is stored only once.
PortMetadataMap::Entry PortMetadataMap::make_entry(TextId key, const PortIr& port) {
  const PortFields& f = port.port;
  Entry e{.dim = f.dim, .dtype = f.dtype, .signal_kind = port.signal_kind, .manifold = port.manifold};
  e.key = key;
  // The key is nearly always the record's own path.
  e.path = f.path == text(key) ? e.key : texts_.add(f.path);
  e.name = texts_.add(f.name);
  e.unit = texts_.add(f.unit());
  e.description = texts_.add(f.description());
  if (port.expr_id) e.expr_id = texts_.add(*port.expr_id);
  if (port.expr) {
    // The index is the vector's size before the push, which is the new element's position.
    e.expr = static_cast<std::uint32_t>(exprs_.size());
    exprs_.push_back(*port.expr);
  }
  if (port.default_value) {
    e.default_value = static_cast<std::uint32_t>(defaults_.size());
    defaults_.push_back(*port.default_value);
  }
  return e;
}

void PortMetadataMap::settle() {
  // Keeping the later of equal keys gives the constructor and the Builder their rule that a later
  // record wins.
  sort_keeping_last(entries_, [this](const Entry& a, const Entry& b) { return key(a) < key(b); });
  entries_.shrink_to_fit();
  texts_.shrink_to_fit();
  exprs_.shrink_to_fit();
  defaults_.shrink_to_fit();
}

// The entry's expression and default indexes are replaced with positions in this table whenever a
// value is given.
void PortMetadataMap::Builder::add(const Entry& e, std::optional<ExprNode>&& expr,
                                   std::optional<JsonValue>&& default_value) {
  map_.entries_.push_back(e);
  Entry& kept = map_.entries_.back();
  if (expr) {
    kept.expr = static_cast<std::uint32_t>(map_.exprs_.size());
    map_.exprs_.push_back(std::move(*expr));
  }
  if (default_value) {
    kept.default_value = static_cast<std::uint32_t>(map_.defaults_.size());
    map_.defaults_.push_back(std::move(*default_value));
  }
}

PortMetadataMap PortMetadataMap::Builder::finish() && {
  map_.settle();
  return std::move(map_);
}

std::vector<PortMetadataMap::Entry>::const_iterator PortMetadataMap::lower_bound(std::string_view k) const {
  return std::lower_bound(entries_.begin(), entries_.end(), k,
                          [this](const Entry& e, std::string_view k) { return key(e) < k; });
}

const PortMetadataMap::Entry* PortMetadataMap::find(std::string_view k) const {
  const auto it = lower_bound(k);
  return it != entries_.end() && key(*it) == k ? &*it : nullptr;
}

// Assigns into out's existing strings so that a reused record keeps its buffers; an absent
// expression, expression id or default resets the matching optional.
void PortMetadataMap::port_ir(const Entry& e, PortIr& out) const {
  out.port.name.assign(text(e.name));
  out.port.path.assign(text(e.path));
  out.port.dim = e.dim;
  out.port.dtype = e.dtype;
  out.port.texts = PortFields::with_texts(std::string(text(e.unit)), std::string(text(e.description)));
  if (const ExprNode* x = expr(e)) {
    out.expr = *x;
  } else {
    out.expr.reset();
  }
  if (e.expr_id == kNone) {
    out.expr_id.reset();
  } else if (out.expr_id) {
    // An expression id already present is assigned in place to reuse its buffer.
    out.expr_id->assign(text(e.expr_id));
  } else {
    out.expr_id.emplace(text(e.expr_id));
  }
  out.signal_kind = e.signal_kind;
  if (const JsonValue* d = default_value(e)) {
    out.default_value = *d;
  } else {
    out.default_value.reset();
  }
  out.manifold = e.manifold;
}

PortIr PortMetadataMap::port_ir(const Entry& e) const {
  PortIr out;
  port_ir(e, out);
  return out;
}

const PortIr PortMetadataMap::at(std::string_view k) const {
  const Entry* e = find(k);
  if (!e) throw std::out_of_range("PortMetadataMap::at");
  return port_ir(*e);
}

bool PortMetadataMap::emplace(std::string_view k, const PortIr& port) {
  const auto it = lower_bound(k);
  // A held key leaves the table unchanged, unlike the Builder, where the later record replaces it.
  if (it != entries_.end() && key(*it) == k) return false;
  // Adding the texts leaves the entries, and so `it`, in place.
  entries_.insert(it, make_entry(texts_.add(k), port));
  return true;
}

bool operator==(const PortMetadataMap& a, const PortMetadataMap& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const PortMetadataMap::Entry& x = a.entries_[i];
    const PortMetadataMap::Entry& y = b.entries_[i];
    // Comparing rebuilt PortIr values makes two tables equal even when their text and side-vector
    // indexes differ.
    if (a.key(x) != b.key(y) || a.port_ir(x) != b.port_ir(y)) return false;
  }
  return true;
}

}  // namespace kestavo

#pragma once
// The plan's port records by path, held compact: a record refers to its
// texts (key, name, path, unit, description, expression id) by index into
// one text store of the table, a key equal to the record's path is stored
// once, and the rare parts (expression, default) sit beside the records. A
// PortIr, the system description's record, is made only where one is shown
// or written (`port_ir`).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_value.hpp"
#include "ir/expr.hpp"
#include "ir/kind.hpp"
#include "ir/port.hpp"
#include "model/types.hpp"
#include "support/text_store.hpp"

namespace kestavo {

class PortMetadataMap {
 public:
  using TextId = TextStore::Id;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  struct Entry {
    Dimension dim{};
    TextId key = 0;
    TextId name = 0;
    TextId path = 0;
    TextId unit = 0;
    TextId description = 0;
    TextId expr_id = kNone;
    std::uint32_t expr = kNone;           // into the table's expressions
    std::uint32_t default_value = kNone;  // into the table's defaults
    DType dtype = DType::Float;
    std::optional<SignalKind> signal_kind{};
    std::optional<Manifold> manifold{};
  };
  using const_iterator = std::vector<Entry>::const_iterator;

  PortMetadataMap() = default;
  // Records in any order; of equal keys the later one is kept.
  PortMetadataMap(std::initializer_list<std::pair<std::string_view, PortIr>> records);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  const Entry* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  std::string_view text(TextId id) const { return texts_.text(id); }
  std::string_view key(const Entry& e) const { return text(e.key); }
  const ExprNode* expr(const Entry& e) const { return e.expr == kNone ? nullptr : &exprs_[e.expr]; }
  const JsonValue* default_value(const Entry& e) const {
    return e.default_value == kNone ? nullptr : &defaults_[e.default_value];
  }

  // The record as the system description holds it; `out`'s texts are
  // overwritten in place (a writer reuses one record for every entry).
  void port_ir(const Entry& e, PortIr& out) const;
  PortIr port_ir(const Entry& e) const;
  // The record under `key`; a const value, so that it is not mistaken for
  // one held.
  const PortIr at(std::string_view key) const;
  // Adds the record unless its key is held; whether it was added. Places
  // it in key order: for tables built a few records at a time.
  bool emplace(std::string_view key, const PortIr& port);

  // By content: keys, texts and values compared, not their indexes.
  friend bool operator==(const PortMetadataMap& a, const PortMetadataMap& b);

  class Builder;

 private:
  Entry make_entry(TextId key, const PortIr& port);
  std::vector<Entry>::const_iterator lower_bound(std::string_view key) const;
  // Sorted by key bytes, the later of equal keys kept; spare capacity given back.
  void settle();

  std::vector<Entry> entries_;
  TextStore texts_;
  std::vector<ExprNode> exprs_;
  std::vector<JsonValue> defaults_;
};

// Fills a table from records given in any order (materialisation, the
// artifact reader); of equal keys the later one is kept.
class PortMetadataMap::Builder {
 public:
  void reserve(std::size_t records) { map_.entries_.reserve(records); }
  // Room for the records' texts as well (TextStore::reserve).
  void reserve_texts(std::size_t texts, std::size_t bytes) { map_.texts_.reserve(texts, bytes); }
  void add(std::string_view key, const PortIr& port) { add(map_.texts_.add(key), port); }
  PortMetadataMap finish() &&;

  // For a reader that fills records in place: texts go in first, then the
  // entry naming them. An entry whose texts were added but that is then
  // given up drops them with drop_texts_after.
  TextId add_text(std::string_view t) { return map_.texts_.add(t); }
  std::string_view text(TextId id) const { return map_.text(id); }
  TextStore::Mark text_mark() const { return map_.texts_.mark(); }
  void drop_texts_after(const TextStore::Mark& m) { map_.texts_.drop_after(m); }
  // The record under a key already added as a text.
  void add(TextId key, const PortIr& port) { map_.entries_.push_back(map_.make_entry(key, port)); }
  // An entry whose texts were added; its expression and default are taken.
  void add(const Entry& e, std::optional<ExprNode>&& expr, std::optional<JsonValue>&& default_value);

 private:
  PortMetadataMap map_;
};

}  // namespace kestavo

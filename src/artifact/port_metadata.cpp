#include "artifact/port_metadata.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "artifact/packed_table_cbor.hpp"
#include "codec/written_cursor.hpp"
#include "ir/port_record.hpp"

namespace kestavo {

namespace {

using PortLayout = RecordLayout<PortIr>;

constexpr std::size_t kName = field_index<PortIr>("name");
constexpr std::size_t kPath = field_index<PortIr>("path");
constexpr std::size_t kDim = field_index<PortIr>("dim");
constexpr std::size_t kDType = field_index<PortIr>("dtype");
constexpr std::size_t kDescription = field_index<PortIr>("description");
constexpr std::size_t kUnit = field_index<PortIr>("unit");
constexpr std::size_t kExpr = field_index<PortIr>("expr");
constexpr std::size_t kExprId = field_index<PortIr>("expr_id");
constexpr std::size_t kSignalKind = field_index<PortIr>("signal_kind");
constexpr std::size_t kDefaultValue = field_index<PortIr>("default_value");
constexpr std::size_t kManifold = field_index<PortIr>("manifold");
static_assert(kName == 0 && kPath == 1 && kDim == 2 && kDType == 3 && kDescription == 4 && kUnit == 5 &&
                  kExpr == 6 && kExprId == 7 && kSignalKind == 8 && kDefaultValue == 9 && kManifold == 10 &&
                  PortLayout::size == 11,
              "the written port record is read in declaration order");

// The longest field name: the key rule takes every name only when the
// scratch area holds it.
constexpr std::size_t kLongestName = [] {
  std::size_t n = 0;
  for (const FieldSpec& f : PortLayout::specs) n = std::max(n, f.name.size());
  return n;
}();

// Whether a null or undefined stands next, consumed if so.
struct AbsentCodec {
  static CborResult<bool> read(CborReader& r) { return r.read_absent(); }
};

// Each key a constant: its check inlined with the length known.
template <std::size_t F>
[[gnu::always_inline]] inline bool take_key(WrittenCursor& w) {
  return w.key(PortLayout::cbor_key(F));
}

// What a record is read into, kept from one record to the next: what a
// record may leave out is reset when it begins, the rest is all set before
// it is added.
struct PortScratch {
  PortMetadata::Entry e;
  std::optional<ExprNode> expr;
  std::optional<JsonValue> default_value;
};

// A record as the writers put it (its eleven keys in declaration order, the
// map's count in its head, texts and shape held in the reader's window,
// names as texts), filled into the builder under `key`. False, with part of
// it read, for anything else: the caller goes back to the record's start
// and reads it the general way, which takes or refuses it as ever.

bool take_written_port(WrittenCursor& w, PortMetadata::Builder& out, TextStore::Id key, PortScratch& scratch) {
  // The record's map and its shape's list each hold a level.
  if (w.reader().budget_left() < 2 || w.reader().scratch_size() < kLongestName) return false;
  const std::string_view head = w.view();
  if (head.empty() || static_cast<unsigned char>(head[0]) != 0xA0 + PortLayout::size) return false;
  w.advance(1);
  if (!w.enter()) return false;
  PortMetadata::Entry& e = scratch.e;
  std::optional<ExprNode>& expr = scratch.expr;
  std::optional<JsonValue>& default_value = scratch.default_value;
  expr.reset();
  default_value.reset();
  e.key = key;
  e.expr_id = PortMetadata::kNone;
  e.expr = PortMetadata::kNone;
  e.default_value = PortMetadata::kNone;
  e.signal_kind.reset();
  e.manifold.reset();
  std::string_view t;
  if (!take_key<kName>(w) || !w.text(t)) return false;
  e.name = out.add_text(t);
  if (!take_key<kPath>(w) || !w.text(t)) return false;
  e.path = t == out.text(key) ? key : out.add_text(t);
  if (!take_key<kDim>(w) || !DimListCodec::take(w, e.dim) || !take_key<kDType>(w) || !w.name(kDTypeNames, e.dtype)) {
    return false;
  }
  if (!take_key<kDescription>(w) || !w.text(t)) return false;
  e.description = out.add_text(t);
  if (!take_key<kUnit>(w) || !w.text(t)) return false;
  e.unit = out.add_text(t);
  if (!take_key<kExpr>(w)) return false;
  if (!w.absent() && !w.delegate<OptionalCodec<ExprCodec>>(expr)) return false;
  if (!take_key<kExprId>(w)) return false;
  if (!w.absent()) {
    // A null or undefined in a longer head is still absent.
    bool absent = false;
    if (!w.delegate<AbsentCodec>(absent)) return false;
    if (!absent) {
      if (!w.text(t)) return false;
      e.expr_id = out.add_text(t);
    }
  }
  if (!take_key<kSignalKind>(w) || !take_value<FieldCodec<PortIr, kSignalKind>>(w, e.signal_kind)) return false;
  if (!take_key<kDefaultValue>(w)) return false;
  if (!w.optional_number(default_value) && !w.delegate<OptionalJsonValueCodec>(default_value)) return false;
  if (!take_key<kManifold>(w) || !take_value<FieldCodec<PortIr, kManifold>>(w, e.manifold)) return false;
  w.leave();
  out.add(e, std::move(expr), std::move(default_value));
  return true;
}

// Room in the texts for the records still declared, each taken to hold as
// many texts and bytes as the first: records of one plan are much alike, so
// the store mostly fills without a regrowth. Within the read's budget.
void reserve_texts_like_first(CborReader& r, const CborMapCursor& map, PortMetadata::Builder& out) {
  if (map.indefinite || map.remaining == 0) return;
  const TextStore::Mark first = out.text_mark();
  // The store's bounds begin with two entries for the empty text.
  const std::size_t texts = first.bounds - 2;
  if (texts == 0) return;
  const std::uint64_t records = std::min<std::uint64_t>(map.remaining, UINT64_MAX / first.bytes);
  const std::size_t bytes = r.reserve_hint(records * first.bytes, 1);
  out.reserve_texts(bytes / first.bytes * texts, bytes);
}

}  // namespace

void PortMetadataCborCodec::write(CborWriter& w, const PortMetadata& ports) {
  w.map(ports.size());
  PortIr record;  // one record for every entry, its texts' buffers reused
  for (const PortMetadata::Entry& e : ports) {
    w.text(ports.key(e));
    ports.port_ir(e, record);
    RecordCborCodec<PortIr>::write(w, record);
  }
}

// As read_packed_table, each record filled in place when it stands as
// written.
CborResult<PortMetadata> PortMetadataCborCodec::read(CborReader& r) {
  CborMapCursor cursor = KS_TRY(r.begin_map());
  PortMetadata::Builder out;
  PackedTableRoom<PortMetadata> room(r, cursor, out);
  PortScratch scratch;
  bool first = true;
  for (;;) {
    const bool more = KS_TRY(r.next_entry(cursor));
    if (!more) break;
    room.next(r, cursor, out);
    const TextStore::Id key = KS_TRY(read_packed_key(r, out));
    const TextStore::Mark texts = out.text_mark();
    WrittenCursor w(r);
    if (take_written_port(w, out, key, scratch)) {
      w.finish();
      if (first) reserve_texts_like_first(r, cursor, out);
      first = false;
      continue;
    }
    first = false;
    w.abandon();
    out.drop_texts_after(texts);
    const PortIr value = KS_TRY(RecordCborCodec<PortIr>::read(r));
    out.add(key, value);
  }
  return std::move(out).finish();
}

CborResult<PortMetadata> read_port_metadata_by_records(CborReader& r) {
  return read_packed_table<PortMetadata, RecordCborCodec<PortIr>>(r);
}

void write_port_metadata(CborWriter& w, const PortMetadata& ports) {
  w.text("port_metadata");
  PortMetadataCborCodec::write(w, ports);
}

void write_default_values(CborWriter& w, std::string_view key, const DefaultValues& values) {
  w.text(key);
  DefaultValuesCborCodec::write(w, values);
}

}  // namespace kestavo

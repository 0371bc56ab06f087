#include "ir/block_interface_cbor.hpp"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <iterator>
#include <string_view>
#include <tuple>
#include <utility>

#include "codec/record.hpp"
#include "codec/value_description.hpp"
#include "codec/json_value_cbor.hpp"
#include "codec/written_cursor.hpp"
#include "ir/block_interface_record.hpp"
#include "ir/output_source.hpp"
#include "ir/system_ir_record.hpp"
#include "model_codec/types_cbor.hpp"
#include "model_codec/types_json.hpp"

namespace kestavo {
namespace {

struct DTypeNameCodec {
  static void write(CborWriter& w, DType t) { write_dtype(w, t); }
  static CborResult<DType> read(CborReader& r) { return read_dtype_name(r); }
};

// A text only ("state" or "input"): unlike other enumerations, no
// one-entry map.
struct OutputSourceCodec {
  static void write(CborWriter& w, OutputSource s) { w.text(name_of(s)); }
  static CborResult<OutputSource> read(CborReader& r) {
    // The name as the writers put it, matched in place.
    if (const std::size_t i = take_written_name(r, kOutputSourceNames); i != WrittenCursor::kNoVariant) {
      return static_cast<OutputSource>(i);
    }
    const CborHead h = KS_TRY(r.peek_untagged());
    if (h.type != CborHead::Type::Text) return semantic_error(invalid_type_message(CborReader::describe(h), "enum"));
    const std::string name = KS_TRY(r.read_text());
    return static_cast<OutputSource>(KS_TRY(match_variant_name(name, kOutputSourceNames)));
  }
};

}  // namespace

// What an entry carries after the five fields every entry begins with.
template <class Spec>
constexpr auto kSpecMore = std::tuple{};
template <>
constexpr auto kSpecMore<OutputSpec> = std::tuple{field<OutputSourceCodec>("source", &OutputSpec::source, kRequired)};
template <>
constexpr auto kSpecMore<StateSpec> = std::tuple{field<ManifoldNameCodec>("manifold", &StateSpec::manifold, kRequired)};
// The default is optional: missing, null or undefined all read as none.
template <>
constexpr auto kSpecMore<ParamSpec> = std::tuple{field<OptionalJsonValueCodec>("default", &ParamSpec::default_value)};

template <class Spec>
concept InterfaceEntry = std::same_as<Spec, InputSpec> || std::same_as<Spec, OutputSpec> ||
                         std::same_as<Spec, StateSpec> || std::same_as<Spec, DiscreteStateSpec> ||
                         std::same_as<Spec, ParamSpec>;

// An entry's fields: the port's, but its path, then its own.
template <InterfaceEntry Spec>
struct RecordFields<Spec> {
  static constexpr auto fields = std::tuple_cat(
      std::tuple{
          field<TextCodec>("name", &Spec::port, &EntryPort::name, kRequired),
          field<TaggedDimCodec>("dim", &Spec::port, &EntryPort::dim, kRequired),
          field<DTypeNameCodec>("dtype", &Spec::port, &EntryPort::dtype, kRequired),
          field<TextCodec>("unit", &Spec::port, &EntryPort::unit, kRequired),
          field<TextCodec>("description", &Spec::port, &EntryPort::description, kRequired),
      },
      kSpecMore<Spec>);
};

template struct RecordCborCodec<BlockInterfaceSpecs>;

namespace {

using Section = BlockInterface::Section;
using Entry = BlockInterface::Entry;
using InterfaceLayout = RecordLayout<BlockInterfaceSpecs>;

// The entry record of each section.
template <Section S>
using SpecOf = std::tuple_element_t<static_cast<std::size_t>(S),
                                    std::tuple<InputSpec, OutputSpec, StateSpec, DiscreteStateSpec, ParamSpec>>;

static_assert(field_index<BlockInterfaceSpecs>("inputs") == 0 && field_index<BlockInterfaceSpecs>("outputs") == 1 &&
                  field_index<BlockInterfaceSpecs>("states") == 2 &&
                  field_index<BlockInterfaceSpecs>("discrete_states") == 3 &&
                  field_index<BlockInterfaceSpecs>("params") == 4 && InterfaceLayout::size == 5,
              "the sections are written in their order");
// Every entry begins with the five port fields, in this order.
template <class Spec>
constexpr bool kPortFieldsFirst = field_index<Spec>("name") == 0 && field_index<Spec>("dim") == 1 &&
                                  field_index<Spec>("dtype") == 2 && field_index<Spec>("unit") == 3 &&
                                  field_index<Spec>("description") == 4;
static_assert(kPortFieldsFirst<InputSpec> && RecordLayout<InputSpec>::size == 5);
static_assert(kPortFieldsFirst<OutputSpec> && RecordLayout<OutputSpec>::size == 6);
static_assert(kPortFieldsFirst<StateSpec> && RecordLayout<StateSpec>::size == 6);
static_assert(kPortFieldsFirst<DiscreteStateSpec> && RecordLayout<DiscreteStateSpec>::size == 5);
static_assert(kPortFieldsFirst<ParamSpec> && RecordLayout<ParamSpec>::size == 6);

// An entry as its record's field list writes it, from the compact form.
template <Section S>
void write_entry(CborWriter& w, const BlockInterface& iface, const Entry& e) {
  using Layout = RecordLayout<SpecOf<S>>;
  w.begin_record(Layout::size);
  w.record_key(Layout::cbor_key(0));
  w.text(iface.name(e));
  w.record_key(Layout::cbor_key(1));
  TaggedDimCodec::write(w, e.dim());
  w.record_key(Layout::cbor_key(2));
  DTypeNameCodec::write(w, e.dtype);
  w.record_key(Layout::cbor_key(3));
  w.text(iface.unit(e));
  w.record_key(Layout::cbor_key(4));
  w.text(iface.description(e));
  if constexpr (S == Section::Outputs) {
    w.record_key(Layout::cbor_key(5));
    OutputSourceCodec::write(w, iface.source(e));
  } else if constexpr (S == Section::States) {
    w.record_key(Layout::cbor_key(5));
    ManifoldNameCodec::write(w, iface.manifold(e));
  } else if constexpr (S == Section::Params) {
    w.record_key(Layout::cbor_key(5));
    if (const JsonValue* d = iface.default_value(e)) {
      write_json_value(w, *d);
    } else {
      w.null();
    }
  }
}

template <Section S>
void write_section(CborWriter& w, const BlockInterface& iface) {
  const auto entries = iface.section(S);
  w.record_key(InterfaceLayout::cbor_key(static_cast<std::size_t>(S)));
  w.map(entries.size());
  for (const Entry& e : entries) {
    w.text(iface.key(e));
    write_entry<S>(w, iface, e);
  }
}

// The longest field name of an interface or an entry: every name is taken
// by the key rule only when the scratch area holds it.
constexpr std::size_t kLongestName = [] {
  std::size_t n = 0;
  for (const FieldSpec& f : InterfaceLayout::specs) n = std::max(n, f.name.size());
  for (const FieldSpec& f : RecordLayout<ParamSpec>::specs) n = std::max(n, f.name.size());
  for (const FieldSpec& f : RecordLayout<OutputSpec>::specs) n = std::max(n, f.name.size());
  for (const FieldSpec& f : RecordLayout<StateSpec>::specs) n = std::max(n, f.name.size());
  return n;
}();

// Each key a constant: its check inlined with the length known.
template <class Spec, std::size_t F>
[[gnu::always_inline]] inline bool take_key(WrittenCursor& w) {
  return w.key(RecordLayout<Spec>::cbor_key(F));
}

// A text whole in the reader's window, into the interface's buffer.
bool take_text(WrittenCursor& w, BlockInterface& out, BlockInterface::Text& t) {
  std::string_view view;
  if (!w.text(view)) return false;
  t = out.add_text(view);
  return true;
}

// An entry as the writer puts it, under a key above `last`, into `e`: the
// section's one scratch entry, every field of it set here or by append.
template <Section S>
bool take_written_entry(WrittenCursor& w, BlockInterface& out, Entry& e, BlockInterface::Text& last,
                        bool first) {
  using Spec = SpecOf<S>;
  constexpr std::size_t kFields = RecordLayout<Spec>::size;
  std::string_view key;
  if (!w.text(key) || (!first && !(out.text(last) < key))) return false;
  e.key = out.add_text(key);
  last = e.key;
  const std::string_view head = w.view();
  if (head.empty() || static_cast<unsigned char>(head[0]) != 0xA0 + kFields) return false;
  w.advance(1);
  if (!w.enter()) return false;
  std::string_view name;
  if (!take_key<Spec, 0>(w) || !w.text(name)) return false;
  e.name = out.add_name(e.key, name);
  if (!take_key<Spec, 1>(w)) return false;
  Dimension dim;
  if (!TaggedDimCodec::take(w, dim)) return false;
  e.set_dim(dim);
  std::uint8_t dtype = 0;
  if (!take_key<Spec, 2>(w) || !w.name(kDTypeNames, dtype)) return false;
  e.dtype = static_cast<DType>(dtype);
  if (!take_key<Spec, 3>(w) || !take_text(w, out, e.unit) || !take_key<Spec, 4>(w) ||
      !take_text(w, out, e.description)) {
    return false;
  }
  // Only parameters hold a default: the other sections make no room for one.
  if constexpr (S == Section::Params) {
    std::optional<JsonValue> default_value;
    if (!take_key<Spec, 5>(w)) return false;
    if (!w.optional_number(default_value) && !w.delegate<OptionalJsonValueCodec>(default_value)) return false;
    w.leave();
    out.append(S, e, std::move(default_value));
    return true;
  }
  if constexpr (S == Section::Outputs) {
    if (!take_key<Spec, 5>(w) || !w.name(kOutputSourceNames, e.kind)) return false;
  } else if constexpr (S == Section::States) {
    if (!take_key<Spec, 5>(w) || !w.name(kManifoldNames, e.kind)) return false;
  }
  w.leave();
  out.append(S, e);
  return true;
}

template <Section S>
bool take_written_section(WrittenCursor& w, BlockInterface& out) {
  std::uint64_t count = 0;
  if (!w.key(InterfaceLayout::cbor_key(static_cast<std::size_t>(S))) || !w.head(5, count) || !w.enter()) return false;
  BlockInterface::Text last;
  Entry e;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!take_written_entry<S>(w, out, e, last, i == 0)) return false;
  }
  w.leave();
  return true;
}

// An interface as the writers put it, read whole into `out`. False, with
// part of it read, for anything else: the caller goes back to its start and
// reads it the general way.
bool take_written_interface(WrittenCursor& w, BlockInterface& out) {
  // The interface, a section, an entry and a shape's map and list each
  // hold a level.
  if (w.reader().budget_left() < 5 || w.reader().scratch_size() < kLongestName) return false;
  const std::string_view head = w.view();
  if (head.empty() || static_cast<unsigned char>(head[0]) != 0xA0 + InterfaceLayout::size) return false;
  w.advance(1);
  if (!w.enter()) return false;
  if (!take_written_section<Section::Inputs>(w, out) || !take_written_section<Section::Outputs>(w, out) ||
      !take_written_section<Section::States>(w, out) || !take_written_section<Section::DiscreteStates>(w, out) ||
      !take_written_section<Section::Params>(w, out)) {
    return false;
  }
  w.leave();
  return true;
}

}  // namespace

void RecordCborCodec<BlockInterface>::write(CborWriter& w, const BlockInterface& iface) {
  w.begin_record(InterfaceLayout::size);
  write_section<Section::Inputs>(w, iface);
  write_section<Section::Outputs>(w, iface);
  write_section<Section::States>(w, iface);
  write_section<Section::DiscreteStates>(w, iface);
  write_section<Section::Params>(w, iface);
}

namespace {

// The in-place reading into `out`, through `scratch`; false, with the
// reader back where it began and `out` untouched, for any other form.
bool take_written_via(CborReader& r, BlockInterface& scratch, BlockInterface& out) {
  WrittenCursor w(r);
  // Grown once to the largest interface of the plan, not regrown for each.
  scratch.clear();
  if (take_written_interface(w, scratch)) {
    w.finish();
    out = scratch.take_exact();
    return true;
  }
  w.abandon();
  scratch.clear();
  return false;
}

}  // namespace

CborResult<BlockInterface> RecordCborCodec<BlockInterface>::read(CborReader& r) {
  BlockInterface scratch;
  BlockInterface out;
  if (take_written_via(r, scratch, out)) return out;
  return read_block_interface_by_records(r);
}

std::optional<BlockInterface> read_written_block_interface(CborReader& r, BlockInterface& scratch) {
  BlockInterface out;
  if (take_written_via(r, scratch, out)) return out;
  return std::nullopt;
}

std::optional<BlockInterface> read_written_block_interface(CborReader& r) {
  BlockInterface scratch;
  return read_written_block_interface(r, scratch);
}

CborResult<BlockInterfaceMap> BlockInterfacesCborCodec::read(CborReader& r) {
  CborMapCursor cursor = KS_TRY(r.begin_map());
  BlockInterfaceMap out;
  if (!cursor.indefinite) out.reserve(r.reserve_hint(cursor.remaining, sizeof(Entry)));
  BlockInterface scratch;
  for (;;) {
    const bool more = KS_TRY(r.next_entry(cursor));
    if (!more) break;
    reserve_next(r, out, cursor);
    // The key as the writers put it, straight from the reader's window.
    std::string_view in_place;
    std::string key = r.take_text_in_place(in_place) ? std::string(in_place) : KS_TRY(TextCodec::read(r));
    // Read where it is kept (written keys ascend, so at the end): no moves
    // of the interface on the way. A repeated key starts again.
    auto [at, added] = out.try_emplace(std::move(key));
    BlockInterface& value = at->second;
    if (!added) value = BlockInterface{};
    if (!take_written_via(r, scratch, value)) value = KS_TRY(read_block_interface_by_records(r));
  }
  return out;
}

CborResult<BlockInterface> RecordCborCodec<BlockInterface>::read_byte(std::uint8_t b) {
  return fail(byte_refusal(b, InterfaceLayout::expecting()));
}

CborResult<BlockInterface> read_block_interface_by_records(CborReader& r) {
  return BlockInterface(KS_TRY(RecordCborCodec<BlockInterfaceSpecs>::read(r)));
}

void BlockInterfacesCborCodec::write(CborWriter& w, const BlockInterfaceMap& interfaces) {
  MapCodec<BlockInterfaceMap, TextCodec, RecordCborCodec<BlockInterface>>::write(w, interfaces);
}

void write_block_interfaces(CborWriter& w, const BlockInterfaceMap& interfaces) {
  w.text("block_interfaces");
  BlockInterfacesCborCodec::write(w, interfaces);
}

}  // namespace kestavo

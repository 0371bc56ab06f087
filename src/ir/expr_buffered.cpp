#include "ir/expr_buffered.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "ir/kind_json.hpp"
#include "ir/selector_json.hpp"
#include "model_codec/types_json.hpp"

namespace kestavo {

namespace {

RecordError refuse(std::string message) { return RecordError{std::move(message)}; }


constexpr bool named(std::span<const FieldSpec> fields, std::size_t i, std::string_view name) {
  return i < fields.size() && fields[i].name == name;
}
static_assert(named(kListFields, ListField::items, "items"));
static_assert(named(kIndexFields, IndexField::items, "items"));
static_assert(named(kExprFields, ExprField::op, "op") && named(kExprFields, ExprField::args, "args") &&
              named(kExprFields, ExprField::kwargs, "kwargs") && named(kExprFields, ExprField::shape, "shape") &&
              named(kExprFields, ExprField::dtype, "dtype") && named(kExprFields, ExprField::expr_id, "expr_id"));
static_assert(named(kSignalFields, SignalField::name, "name") && named(kSignalFields, SignalField::path, "path") &&
              named(kSignalFields, SignalField::signal_kind, "signal_kind") &&
              named(kSignalFields, SignalField::dim, "dim") && named(kSignalFields, SignalField::dtype, "dtype") &&
              named(kSignalFields, SignalField::unit, "unit") &&
              named(kSignalFields, SignalField::description, "description") &&
              named(kSignalFields, SignalField::expr, "expr") &&
              named(kSignalFields, SignalField::expr_id, "expr_id"));
static_assert(named(kLiteralFields, LiteralField::dtype, "dtype") &&
              named(kLiteralFields, LiteralField::shape, "shape") &&
              named(kLiteralFields, LiteralField::value, "value"));
static_assert(named(kResourceFields, ResourceField::path, "path") &&
              named(kResourceFields, ResourceField::name, "name") &&
              named(kResourceFields, ResourceField::resource_kind, "resource_kind") &&
              named(kResourceFields, ResourceField::output_dim, "output_dim"));

constexpr RecordSpec kListSpec{kListFields, "struct variant ExprNode::List",
                               "struct variant ExprNode::List with 1 element"};
constexpr RecordSpec kIndexSpec{kIndexFields, "struct variant ExprNode::Index",
                                "struct variant ExprNode::Index with 1 element"};
constexpr RecordSpec kExprSpec{kExprFields, "struct variant ExprNode::Expr",
                               "struct variant ExprNode::Expr with 6 elements"};
constexpr RecordSpec kSignalSpec{kSignalFields, "struct variant ExprNode::Signal",
                                 "struct variant ExprNode::Signal with 9 elements"};
constexpr RecordSpec kLiteralSpec{kLiteralFields, "struct variant ExprNode::Literal",
                                  "struct variant ExprNode::Literal with 3 elements"};
constexpr RecordSpec kResourceSpec{kResourceFields, "struct variant ExprNode::Resource",
                                   "struct variant ExprNode::Resource with 4 elements"};

// ---- Where each field stands ------------------------------------------------------

// Per variant, in field order: the place of each field's value.
constexpr std::array<BufferedPlace, 1> kListPlaces = {ExprPlace::nodes};
constexpr std::array<BufferedPlace, 1> kIndexPlaces = {ExprPlace::selectors};
constexpr std::array<BufferedPlace, 6> kExprPlaces = {ExprPlace::text, ExprPlace::nodes, ExprPlace::kwargs,
                                                      ExprPlace::dim,  ExprPlace::text,  ExprPlace::text};
constexpr std::array<BufferedPlace, 9> kSignalPlaces = {ExprPlace::text, ExprPlace::text, ExprPlace::unit_enum,
                                                        ExprPlace::dim,  ExprPlace::text, ExprPlace::text,
                                                        ExprPlace::text, ExprPlace::node, ExprPlace::text};
constexpr std::array<BufferedPlace, 3> kLiteralPlaces = {ExprPlace::text, ExprPlace::dim, ExprPlace::json};
constexpr std::array<BufferedPlace, 4> kResourcePlaces = {ExprPlace::text, ExprPlace::text, ExprPlace::unit_enum,
                                                          ExprPlace::dim};
static_assert(kListPlaces.size() == kListFields.size() && kIndexPlaces.size() == kIndexFields.size() &&
              kExprPlaces.size() == kExprFields.size() && kSignalPlaces.size() == kSignalFields.size() &&
              kLiteralPlaces.size() == kLiteralFields.size() && kResourcePlaces.size() == kResourceFields.size());

std::span<const BufferedPlace> field_places(ExprNode::Kind kind) {
  switch (kind) {
    case ExprNode::Kind::List: return kListPlaces;
    case ExprNode::Kind::Index: return kIndexPlaces;
    case ExprNode::Kind::Expr: return kExprPlaces;
    case ExprNode::Kind::Signal: return kSignalPlaces;
    case ExprNode::Kind::Literal: return kLiteralPlaces;
    case ExprNode::Kind::Resource: return kResourcePlaces;
  }
  return {};
}

// The variant a place names, if it names one.
std::optional<ExprNode::Kind> variant_of(BufferedPlace place) {
  if (place < ExprPlace::variant || place - ExprPlace::variant >= kExprNodeKindNames.size()) return std::nullopt;
  return static_cast<ExprNode::Kind>(place - ExprPlace::variant);
}

BufferedPlace field_place(ExprNode::Kind kind, std::size_t field) {
  const auto places = field_places(kind);
  return field < places.size() ? places[field] : ExprPlace::anything;
}

BufferedPlace element_place(BufferedPlace array, std::uint64_t index) {
  switch (array) {
    case ExprPlace::nodes: return ExprPlace::node;
    case ExprPlace::dim: return ExprPlace::count;
    case ExprPlace::json: return ExprPlace::json;
    default: break;
  }
  // The array form of a node: its tag, then its fields in order.
  const auto kind = variant_of(array);
  if (!kind || index == 0) return ExprPlace::anything;
  return field_place(*kind, static_cast<std::size_t>(std::min<std::uint64_t>(index - 1, kNoField)));
}

BufferedPlace value_place(BufferedPlace map, const BufferedValue& key) {
  switch (map) {
    case ExprPlace::kwargs: return ExprPlace::node;
    case ExprPlace::json: return ExprPlace::json;
    default: break;
  }
  const auto kind = variant_of(map);
  if (!kind) return ExprPlace::anything;
  std::string_view name;
  if (const auto* s = key.get_if<std::string>()) {
    name = *s;
  } else if (const auto* b = key.get_if<BufferedValue::Bytes>()) {
    name = b->data;
  } else {
    return ExprPlace::anything;
  }
  const RecordSpec& spec = expr_variant_spec(*kind);
  for (std::size_t i = 0; i < spec.size(); ++i) {
    if (spec.fields[i].name == name) return field_place(*kind, i);
  }
  return ExprPlace::anything;
}

bool names_tag(const BufferedValue& key) {
  if (const auto* s = key.get_if<std::string>()) return *s == kExprTag.tag_key;
  if (const auto* b = key.get_if<BufferedValue::Bytes>()) return b->data == kExprTag.tag_key;
  return false;
}

// A node's tag, met before its fields, names its variant.
BufferedPlace settle_place(BufferedPlace container, std::uint64_t index, const BufferedValue* key,
                           const BufferedValue& item) {
  if (container != ExprPlace::node) return container;
  if (key != nullptr ? !names_tag(*key) : index != 0) return container;
  auto variant = read_variant_identifier(item, kExprTag.variants, BufferOrigin::Cbor);
  return variant.ok() ? ExprPlace::node_of(*variant) : container;
}

// The kinds of item each place refuses whatever they hold: their refusals
// name the kind alone.
bool refuses_kind(BufferedPlace place, CborHead::Type type) {
  using Type = CborHead::Type;
  const bool bytes = type == Type::Bytes;
  const bool array = type == Type::Array;
  const bool map = type == Type::Map;
  switch (place) {
    case ExprPlace::node: return bytes;
    case ExprPlace::text: return array || map;  // a byte string is a text when it is UTF-8
    case ExprPlace::dim:
    case ExprPlace::nodes:
    case ExprPlace::selectors: return bytes || map;
    case ExprPlace::count: return bytes || array || map;
    case ExprPlace::unit_enum: return array;  // a map may name a variant
    case ExprPlace::kwargs: return bytes || array;
    case ExprPlace::json: return bytes;
    default: return false;
  }
}

constexpr BufferedForm kExprForm{
    .element = element_place, .value = value_place, .settle = settle_place, .refuses = refuses_kind};

}  // namespace

const BufferedForm& expr_form() { return kExprForm; }

// ---- Nodes -------------------------------------------------------------------------
//
// Nodes nest as deep as the input allows, so they are read with an explicit
// stack instead of native recursion. Each frame walks the entries (or
// elements) of one node's content in order, exactly as the shared record
// driver does; a field that holds nodes suspends its frame while each child
// is read depth first, so refusals come in the same order as a recursive
// reader would meet them.

const TagSpec& expr_tag_spec() { return kExprTag; }

const RecordSpec& expr_variant_spec(ExprNode::Kind kind) {
  switch (kind) {
    case ExprNode::Kind::List: return kListSpec;
    case ExprNode::Kind::Index: return kIndexSpec;
    case ExprNode::Kind::Expr: return kExprSpec;
    case ExprNode::Kind::Signal: return kSignalSpec;
    case ExprNode::Kind::Literal: return kLiteralSpec;
    case ExprNode::Kind::Resource: return kResourceSpec;
  }
  return kListSpec;
}

namespace {

using Record = std::variant<ExprNode::List, ExprNode::Index, ExprNode::Expr, ExprNode::Signal, ExprNode::Literal,
                            ExprNode::Resource>;

Record empty_record(ExprNode::Kind kind) {
  switch (kind) {
    case ExprNode::Kind::List: return ExprNode::List{};
    case ExprNode::Kind::Index: return ExprNode::Index{};
    case ExprNode::Kind::Expr: return ExprNode::Expr{};
    case ExprNode::Kind::Signal: return ExprNode::Signal{};
    case ExprNode::Kind::Literal: return ExprNode::Literal{};
    case ExprNode::Kind::Resource: return ExprNode::Resource{};
  }
  return ExprNode::List{};
}

// Which field of a variant holds nodes.
enum class NodeField : std::uint8_t { None, Sequence, Kwargs, Single };

NodeField node_field(ExprNode::Kind kind, std::size_t field) {
  switch (kind) {
    case ExprNode::Kind::List: return NodeField::Sequence;
    case ExprNode::Kind::Expr:
      if (field == ExprField::args) return NodeField::Sequence;
      if (field == ExprField::kwargs) return NodeField::Kwargs;
      return NodeField::None;
    case ExprNode::Kind::Signal: return field == SignalField::expr ? NodeField::Single : NodeField::None;
    default: return NodeField::None;
  }
}

// A field that holds no node.
RecordResult<void> read_plain_field(Record& rec, std::size_t i, BufferedValue& v, BufferOrigin origin) {
  if (auto* r = std::get_if<ExprNode::Index>(&rec)) {
    r->items = KS_TRY(read_buffered_selectors(v, origin));
  } else if (auto* r = std::get_if<ExprNode::Expr>(&rec)) {
    switch (i) {
      case ExprField::op: r->op = KS_TRY(read_buffered_string(v, origin)); break;
      case ExprField::shape: r->shape = KS_TRY(read_buffered_dim_opt(v, origin)); break;
      case ExprField::dtype: r->dtype = KS_TRY(read_buffered_dtype_opt(v, origin)); break;
      case ExprField::expr_id: r->expr_id = KS_TRY(read_buffered_optional_string(v, origin)); break;
    }
  } else if (auto* r = std::get_if<ExprNode::Signal>(&rec)) {
    switch (i) {
      case SignalField::name: r->name = KS_TRY(read_buffered_string(v, origin)); break;
      case SignalField::path: r->path = KS_TRY(read_buffered_string(v, origin)); break;
      case SignalField::signal_kind: r->signal_kind = KS_TRY(read_buffered_signal_kind(v, origin)); break;
      case SignalField::dim: r->dim = KS_TRY(read_buffered_dim(v, origin)); break;
      case SignalField::dtype: r->dtype = KS_TRY(read_buffered_dtype(v, origin)); break;
      case SignalField::unit: r->unit = KS_TRY(read_buffered_string(v, origin)); break;
      case SignalField::description: r->description = KS_TRY(read_buffered_string(v, origin)); break;
      case SignalField::expr_id: r->expr_id = KS_TRY(read_buffered_optional_string(v, origin)); break;
    }
  } else if (auto* r = std::get_if<ExprNode::Literal>(&rec)) {
    switch (i) {
      case LiteralField::dtype: r->dtype = KS_TRY(read_buffered_dtype(v, origin)); break;
      case LiteralField::shape: r->shape = KS_TRY(read_buffered_dim(v, origin)); break;
      case LiteralField::value: r->value = KS_TRY(read_buffered_json_value(v, origin)); break;
    }
  } else if (auto* r = std::get_if<ExprNode::Resource>(&rec)) {
    switch (i) {
      case ResourceField::path: r->path = KS_TRY(read_buffered_string(v, origin)); break;
      case ResourceField::name: r->name = KS_TRY(read_buffered_string(v, origin)); break;
      case ResourceField::resource_kind: r->resource_kind = KS_TRY(read_buffered_resource_kind(v, origin)); break;
      case ResourceField::output_dim: r->output_dim = KS_TRY(read_buffered_dim_opt(v, origin)); break;
    }
  }
  return Ok{};
}

struct Frame {
  explicit Frame(TaggedContent&& c)
      : kind(static_cast<ExprNode::Kind>(c.variant)), content(std::move(c)), record(empty_record(kind)) {}

  ExprNode::Kind kind;
  TaggedContent content;
  Record record;
  std::size_t pos = 0;  // map form: next entry; array form: fields read
  FieldSet seen;
  FieldFinder fields;
  // A field holding nodes, while its children are read.
  std::size_t field = kNoField;
  NodeField holds = NodeField::None;
  BufferedValue::Array items;  // Sequence: the children; Single: the one child
  BufferedValue::Map kwargs;
  std::size_t next = 0;
  std::string kw_name;
  std::vector<ExprNode> done_items;
  ExprNode::Kwargs done_kwargs;
};

// Starts reading field i from v: a plain field is read at once; a field
// holding nodes is set up for its children.
RecordResult<void> begin_field(Frame& f, std::size_t i, BufferedValue& v, BufferOrigin origin) {
  const NodeField holds = node_field(f.kind, i);
  switch (holds) {
    case NodeField::None: return read_plain_field(f.record, i, v, origin);
    case NodeField::Sequence:
      f.items = KS_TRY(read_buffered_sequence(v, origin));
      f.done_items.clear();
      f.done_items.reserve(f.items.size());
      break;
    case NodeField::Kwargs:
      f.kwargs = KS_TRY(read_buffered_map(v, origin));
      f.done_kwargs.clear();
      break;
    case NodeField::Single:
      if (v.is_null()) return Ok{};  // absent
      f.items.clear();
      f.items.push_back(std::move(v));
      break;
  }
  f.field = i;
  f.holds = holds;
  f.next = 0;
  return Ok{};
}

// Takes a finished child into the field in progress.
void deliver(Frame& f, ExprNode&& child) {
  switch (f.holds) {
    case NodeField::Sequence: f.done_items.push_back(std::move(child)); break;
    case NodeField::Kwargs: f.done_kwargs.insert_or_assign(std::move(f.kw_name), std::move(child)); break;
    case NodeField::Single: std::get<ExprNode::Signal>(f.record).expr = std::move(child); break;
    case NodeField::None: break;
  }
}

// The next child of the field in progress, or nullptr when it has no more
// (the field is then stored in the record).
RecordResult<BufferedValue*> next_child(Frame& f, BufferOrigin origin) {
  switch (f.holds) {
    case NodeField::Sequence:
    case NodeField::Single:
      if (f.next < f.items.size()) return &f.items[f.next++];
      break;
    case NodeField::Kwargs:
      if (f.next < f.kwargs.size()) {
        auto& [key, value] = f.kwargs[f.next++];
        f.kw_name = KS_TRY(read_buffered_string(key, origin));
        return &value;
      }
      break;
    case NodeField::None: break;
  }
  if (f.holds == NodeField::Sequence) {
    if (auto* list = std::get_if<ExprNode::List>(&f.record)) {
      list->items = std::move(f.done_items);
    } else {
      std::get<ExprNode::Expr>(f.record).args = std::move(f.done_items);
    }
  } else if (f.holds == NodeField::Kwargs) {
    std::get<ExprNode::Expr>(f.record).kwargs = std::move(f.done_kwargs);
  }
  f.field = kNoField;
  f.holds = NodeField::None;
  f.items.clear();
  f.kwargs.clear();
  return static_cast<BufferedValue*>(nullptr);
}

// Advances a frame to its next field value, one step of the shared record
// driver. Returns the value to start, or nullptr when the content is done
// (after the end-of-record checks).
RecordResult<BufferedValue*> next_value(Frame& f, std::size_t& field, BufferOrigin origin) {
  const RecordSpec& spec = expr_variant_spec(f.kind);
  if (!f.content.is_sequence) {
    BufferedMapAccess access(f.content.entries, origin, f.content.tag_position, f.pos, f.fields);
    field = KS_TRY(next_map_field(access, spec, f.seen));
    f.pos = access.position();
    f.fields = access.fields();
    if (field == kNoField) return static_cast<BufferedValue*>(nullptr);
    return &access.value();
  }
  // The array form: pos counts the fields read, the tag's element (if
  // present) coming before them.
  const std::size_t start = f.content.tag_position == 0 ? 1 : 0;
  BufferedSeqAccess access(f.content.elements, origin, start + f.pos);
  field = KS_TRY(next_seq_field(access, spec, f.pos));
  if (field != kNoField) return &access.next();
  if (access.remaining() > 0) {
    return fail(refuse(invalid_length_message(f.content.elements.size() - start, elements_in_sequence(spec.size()))));
  }
  return static_cast<BufferedValue*>(nullptr);
}

ExprNode build(Frame& f) {
  return std::visit([](auto&& rec) { return ExprNode(std::move(rec)); }, std::move(f.record));
}

}  // namespace

RecordResult<ExprNode> read_buffered_expr(BufferedValue&& value, BufferOrigin origin) {
  TaggedContent content = KS_TRY(split_tagged(std::move(value), kExprTag, origin));
  return read_expr_content(content, origin);
}

RecordResult<ExprNode> read_expr_content(TaggedContent& root, BufferOrigin origin) {
  std::vector<Frame> stack;
  stack.emplace_back(std::move(root));
  for (;;) {
    Frame& f = stack.back();
    BufferedValue* child = nullptr;
    if (f.holds != NodeField::None) {
      child = KS_TRY(next_child(f, origin));
    }
    if (child == nullptr) {
      std::size_t field = kNoField;
      BufferedValue* v = KS_TRY(next_value(f, field, origin));
      if (v != nullptr) {
        KS_TRY_VOID(begin_field(f, field, *v, origin));
        continue;
      }
      // The node is complete: hand it to its parent.
      ExprNode node = build(f);
      stack.pop_back();
      if (stack.empty()) return node;
      deliver(stack.back(), std::move(node));
      continue;
    }
    TaggedContent content = KS_TRY(split_tagged(std::move(*child), kExprTag, origin));
    stack.emplace_back(std::move(content));  // `f` is not used after this
  }
}

}  // namespace kestavo

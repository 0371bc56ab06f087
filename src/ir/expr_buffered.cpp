#include "ir/expr_buffered.hpp"

#include <array>
#include <variant>
#include <vector>

#include "ir/kind_codec.hpp"
#include "ir/selector_codec.hpp"
#include "model/types_codec.hpp"

namespace kestavo {

namespace {

RecordError refuse(std::string message) { return RecordError{std::move(message)}; }

constexpr TagSpec kExprTag{"internally tagged enum ExprNode", kExprNodeKindNames};

constexpr std::array<FieldSpec, 1> kListFields = {{{"items", false}}};
constexpr std::array<FieldSpec, 1> kIndexFields = {{{"items", false}}};
constexpr std::array<FieldSpec, 6> kExprFields = {
    {{"op", true}, {"args", false}, {"kwargs", false}, {"shape", false}, {"dtype", false}, {"expr_id", false}}};
constexpr std::array<FieldSpec, 9> kSignalFields = {{{"name", true},
                                                     {"path", true},
                                                     {"signal_kind", true},
                                                     {"dim", true},
                                                     {"dtype", true},
                                                     {"unit", false},
                                                     {"description", false},
                                                     {"expr", false},
                                                     {"expr_id", false}}};
constexpr std::array<FieldSpec, 3> kLiteralFields = {{{"dtype", true}, {"shape", true}, {"value", true}}};
constexpr std::array<FieldSpec, 4> kResourceFields = {
    {{"path", true}, {"name", true}, {"resource_kind", true}, {"output_dim", false}}};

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

}  // namespace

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
    case ExprNode::Kind::List: return NodeField::Sequence;  // items
    case ExprNode::Kind::Expr:
      if (field == 1) return NodeField::Sequence;  // args
      if (field == 2) return NodeField::Kwargs;
      return NodeField::None;
    case ExprNode::Kind::Signal: return field == 7 ? NodeField::Single : NodeField::None;  // expr
    default: return NodeField::None;
  }
}

// A field that holds no node.
RecordResult<void> read_plain_field(Record& rec, std::size_t i, BufferedValue& v, BufferOrigin origin) {
  if (auto* r = std::get_if<ExprNode::Index>(&rec)) {
    r->items = KS_TRY(deserialize_selectors(v, origin));
  } else if (auto* r = std::get_if<ExprNode::Expr>(&rec)) {
    switch (i) {
      case 0: r->op = KS_TRY(read_buffered_string(v, origin)); break;
      case 3: r->shape = KS_TRY(deserialize_dim_opt(v, origin)); break;
      case 4: r->dtype = KS_TRY(deserialize_dtype_opt(v, origin)); break;
      default: r->expr_id = KS_TRY(read_buffered_optional_string(v, origin)); break;
    }
  } else if (auto* r = std::get_if<ExprNode::Signal>(&rec)) {
    switch (i) {
      case 0: r->name = KS_TRY(read_buffered_string(v, origin)); break;
      case 1: r->path = KS_TRY(read_buffered_string(v, origin)); break;
      case 2:
        r->signal_kind = KS_TRY(deserialize_signal_kind(v, origin));
        break;
      case 3: r->dim = KS_TRY(deserialize_dim(v, origin)); break;
      case 4: r->dtype = KS_TRY(deserialize_dtype(v, origin)); break;
      case 5: r->unit = KS_TRY(read_buffered_string(v, origin)); break;
      case 6: r->description = KS_TRY(read_buffered_string(v, origin)); break;
      default: r->expr_id = KS_TRY(read_buffered_optional_string(v, origin)); break;
    }
  } else if (auto* r = std::get_if<ExprNode::Literal>(&rec)) {
    switch (i) {
      case 0: r->dtype = KS_TRY(deserialize_dtype(v, origin)); break;
      case 1: r->shape = KS_TRY(deserialize_dim(v, origin)); break;
      default: r->value = KS_TRY(read_buffered_json_value(v, origin)); break;
    }
  } else if (auto* r = std::get_if<ExprNode::Resource>(&rec)) {
    switch (i) {
      case 0: r->path = KS_TRY(read_buffered_string(v, origin)); break;
      case 1: r->name = KS_TRY(read_buffered_string(v, origin)); break;
      case 2:
        r->resource_kind = KS_TRY(deserialize_resource_kind(v, origin));
        break;
      default: r->output_dim = KS_TRY(deserialize_dim_opt(v, origin)); break;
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
  std::size_t pos = 0;  // next entry or element of the content
  FieldSet seen;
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

// The field selected by a key of map content, as the shared map access
// selects it.
RecordResult<NextField> field_of_key(const BufferedValue& key, const RecordSpec& spec, BufferOrigin origin) {
  if (const auto* s = key.get_if<std::string>()) return NextField::lookup(find_field(spec, *s));
  if (const auto* b = key.get_if<BufferedValue::Bytes>()) return NextField::lookup(find_field(spec, b->data));
  if (const auto* u = key.get_if<std::uint64_t>()) return NextField::lookup(field_at(spec, *u));
  return fail(refuse(invalid_type_message(describe(key, origin), "field identifier")));
}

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

// Advances a frame to its next field value. Returns the value to start, or
// nullptr when the content is done (after the end-of-record checks).
RecordResult<BufferedValue*> next_value(Frame& f, std::size_t& field, BufferOrigin origin) {
  const RecordSpec& spec = expr_variant_spec(f.kind);
  if (!f.content.is_sequence) {
    auto& entries = f.content.entries;
    while (f.pos < entries.size()) {
      if (f.pos == f.content.tag_position) {  // the tag itself
        ++f.pos;
        continue;
      }
      auto& [key, value] = entries[f.pos++];
      const NextField next = KS_TRY(field_of_key(key, spec, origin));
      if (next.what == NextField::What::Unknown) continue;  // skipped unexamined
      if (f.seen.has(next.index)) return fail(refuse(duplicate_field_message(spec.fields[next.index].name)));
      f.seen.set(next.index);
      field = next.index;
      return &value;
    }
    const std::size_t missing = f.seen.first_missing(spec);
    if (missing != kNoField) return fail(refuse(missing_field_message(spec.fields[missing].name)));
    return static_cast<BufferedValue*>(nullptr);
  }
  // The array form: pos counts content elements, after the tag if present.
  auto& elements = f.content.elements;
  const std::size_t start = f.content.tag_position == 0 ? 1 : 0;
  const std::size_t count = elements.size() - start;
  if (f.pos < spec.size() && f.pos < count) {
    field = f.pos;
    return &elements[start + f.pos++];
  }
  // The fields left take their defaults, up to the first required one.
  for (std::size_t i = f.pos; i < spec.size(); ++i) {
    if (spec.fields[i].required || spec.fields[i].required_in_array) {
      return fail(refuse(invalid_length_message(i, spec.length_expecting)));
    }
  }
  if (count > spec.size()) return fail(refuse(invalid_length_message(count, elements_in_sequence(spec.size()))));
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

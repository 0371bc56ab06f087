#include "ir/expr_buffered.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kestavo {

namespace {

RecordError refuse(std::string message) { return RecordError{std::move(message)}; }

// ---- Where each field stands ------------------------------------------------------

// The place of a value of codec C, an absent value aside.
template <class C>
constexpr BufferedPlace place_of() {
  using Inner = typename Unwrapped<C>::type;
  if constexpr (kHolds<C> == NodeField::Sequence) {
    return ExprPlace::nodes;
  } else if constexpr (kHolds<C> == NodeField::Kwargs) {
    return ExprPlace::kwargs;
  } else if constexpr (kHolds<C> == NodeField::Single) {
    return ExprPlace::node;
  } else if constexpr (std::is_same_v<Inner, TextCodec> || std::is_same_v<Inner, DTypeCodec>) {
    return ExprPlace::text;
  } else if constexpr (std::is_same_v<Inner, DimListCodec>) {
    return ExprPlace::dim;
  } else if constexpr (requires { EnumNames<Inner>::names; }) {
    return ExprPlace::unit_enum;
  } else if constexpr (std::is_same_v<Inner, SelectorsCodec>) {
    return ExprPlace::selectors;
  } else {
    static_assert(std::is_same_v<Inner, LiteralValueCodec>, "a field of another form names its place");
    return ExprPlace::json;
  }
}

// Per variant, in field order: the place of each field's value, and what it
// holds of nodes.
template <class T>
inline constexpr auto kPlaces = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<BufferedPlace, sizeof...(I)>{place_of<FieldCodec<T, I>>()...};
}(std::make_index_sequence<RecordLayout<T>::size>{});
template <class T>
inline constexpr auto kNodeFields = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<NodeField, sizeof...(I)>{kHolds<FieldCodec<T, I>>...};
}(std::make_index_sequence<RecordLayout<T>::size>{});

// The variant a place names, if it names one.
std::optional<ExprNode::Kind> variant_of(BufferedPlace place) {
  if (place < ExprPlace::variant || place - ExprPlace::variant >= kExprNodeKindNames.size()) return std::nullopt;
  return static_cast<ExprNode::Kind>(place - ExprPlace::variant);
}

BufferedPlace field_place(ExprNode::Kind kind, std::size_t field) {
  return visit_variant(kind, [&]<class T>(std::type_identity<T>) {
    return field < kPlaces<T>.size() ? kPlaces<T>[field] : ExprPlace::anything;
  });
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

const RecordSpec& expr_variant_spec(ExprNode::Kind kind) {
  return visit_variant(kind, []<class T>(std::type_identity<T>) -> const RecordSpec& { return RecordLayout<T>::spec; });
}

namespace {

template <class Variants>
struct RecordOfVariants;
template <class... T>
struct RecordOfVariants<std::tuple<T...>> : std::type_identity<std::variant<T...>> {};
using Record = typename RecordOfVariants<ExprVariants>::type;

Record empty_record(ExprNode::Kind kind) {
  return visit_variant(kind, []<class T>(std::type_identity<T>) { return Record(std::in_place_type<T>); });
}

NodeField node_field(ExprNode::Kind kind, std::size_t field) {
  return visit_variant(kind, [&]<class T>(std::type_identity<T>) {
    return field < kNodeFields<T>.size() ? kNodeFields<T>[field] : NodeField::None;
  });
}

// f(field descriptor, the record) for field i of the record held.
template <class F>
auto visit_record_field(Record& rec, std::size_t i, F&& f) {
  return std::visit(
      [&]<class T>(T& r) { return visit_field<T>(i, [&](const auto& field) { return f(field, r); }); }, rec);
}

// A field that holds no node, by its codec.
RecordResult<void> read_plain_field(Record& rec, std::size_t i, BufferedValue& v, BufferOrigin origin) {
  return visit_record_field(rec, i, [&](const auto& field, auto& r) -> RecordResult<void> {
    using C = CodecOf<decltype(field)>;
    if constexpr (kHolds<C> == NodeField::None) field.of(r) = KS_TRY(C::read(v, origin));
    return Ok{};
  });
}

// Stores what a field holding nodes of kind H read.
template <NodeField H, class V>
void store_nodes(Record& rec, std::size_t i, V&& value) {
  visit_record_field(rec, i, [&](const auto& field, auto& r) {
    if constexpr (kHolds<CodecOf<decltype(field)>> == H) field.of(r) = std::forward<V>(value);
  });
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
    case NodeField::Single: store_nodes<NodeField::Single>(f.record, f.field, std::move(child)); break;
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
    store_nodes<NodeField::Sequence>(f.record, f.field, std::move(f.done_items));
  } else if (f.holds == NodeField::Kwargs) {
    store_nodes<NodeField::Kwargs>(f.record, f.field, std::move(f.done_kwargs));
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

#include "ir/expr_buffered.hpp"

#include <array>

#include "error/kestavo_error.hpp"
#include "model/types_cbor.hpp"

namespace kestavo {

namespace {

RecordError refuse(std::string message) { return RecordError{std::move(message)}; }

constexpr TagSpec kExprTag{"internally tagged enum ExprNode", kExprNodeKindNames};
constexpr TagSpec kSelectorTag{"internally tagged enum IndexItem", kIndexItemKindNames};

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

constexpr RecordSpec kListSpec{kListFields, "struct variant ExprNode::List", ""};
constexpr RecordSpec kIndexSpec{kIndexFields, "struct variant ExprNode::Index", ""};
constexpr RecordSpec kExprSpec{kExprFields, "struct variant ExprNode::Expr",
                               "struct variant ExprNode::Expr with 6 elements"};
constexpr RecordSpec kSignalSpec{kSignalFields, "struct variant ExprNode::Signal",
                                 "struct variant ExprNode::Signal with 9 elements"};
constexpr RecordSpec kLiteralSpec{kLiteralFields, "struct variant ExprNode::Literal",
                                  "struct variant ExprNode::Literal with 3 elements"};
constexpr RecordSpec kResourceSpec{kResourceFields, "struct variant ExprNode::Resource",
                                   "struct variant ExprNode::Resource with 4 elements"};

constexpr std::array<FieldSpec, 1> kIntegerFields = {{{"value", true}}};
constexpr std::array<FieldSpec, 3> kSliceFields = {{{"start", false}, {"stop", false}, {"step", false}}};
constexpr RecordSpec kIntegerSpec{kIntegerFields, "struct variant IndexItem::Integer",
                                  "struct variant IndexItem::Integer with 1 element"};
constexpr RecordSpec kSliceSpec{kSliceFields, "struct variant IndexItem::Slice",
                                "struct variant IndexItem::Slice with 3 elements"};

RecordResult<std::vector<ExprNode>> read_node_list(BufferedValue& value, BufferOrigin origin) {
  BufferedValue::Array items = KS_TRY(read_buffered_sequence(value, origin));
  std::vector<ExprNode> out;
  out.reserve(items.size());
  for (BufferedValue& item : items) out.push_back(KS_TRY(read_buffered_expr(std::move(item), origin)));
  return out;
}

RecordResult<ExprNode::Kwargs> read_kwargs(BufferedValue& value, BufferOrigin origin) {
  BufferedValue::Map entries = KS_TRY(read_buffered_map(value, origin));
  ExprNode::Kwargs out;
  for (auto& [key, node] : entries) {
    std::string name = KS_TRY(read_buffered_string(key, origin));
    // A name given twice keeps its last value.
    out.insert_or_assign(std::move(name), KS_TRY(read_buffered_expr(std::move(node), origin)));
  }
  return out;
}

RecordResult<std::optional<std::int64_t>> read_bound(const BufferedValue& value, BufferOrigin origin) {
  if (value.is_null()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(KS_TRY(read_buffered_signed(value, origin)));
}

}  // namespace

// ---- Field codecs -------------------------------------------------------------

RecordResult<Dimension> read_buffered_dim(const BufferedValue& value, BufferOrigin origin) {
  const auto* items = value.get_if<BufferedValue::Array>();
  if (!items) return fail(refuse(invalid_type_message(describe(value, origin), "a sequence")));
  // Every element is checked before the count is judged.
  std::uint64_t counts[2] = {0, 0};
  for (std::size_t i = 0; i < items->size(); ++i) {
    const std::uint64_t v = KS_TRY(read_buffered_unsigned((*items)[i], origin));
    if (i < 2) counts[i] = v;
  }
  auto d = dimension_from_counts(items->size(), counts[0], counts[1]);
  if (!d.ok()) return fail(refuse(d.error().message()));
  return *d;
}

RecordResult<std::optional<Dimension>> read_buffered_dim_opt(const BufferedValue& value, BufferOrigin origin) {
  if (value.is_null()) return std::optional<Dimension>();
  return std::optional<Dimension>(KS_TRY(read_buffered_dim(value, origin)));
}

RecordResult<DType> read_buffered_dtype(BufferedValue& value, BufferOrigin origin) {
  std::string name = KS_TRY(read_buffered_string(value, origin));
  if (name == "Float") return DType::Float;
  if (name == "Bool") return DType::Bool;
  return fail(refuse(KestavoError::InvalidDataType(std::move(name)).message()));
}

RecordResult<std::optional<DType>> read_buffered_dtype_opt(BufferedValue& value, BufferOrigin origin) {
  if (value.is_null()) return std::optional<DType>();
  return std::optional<DType>(KS_TRY(read_buffered_dtype(value, origin)));
}

// ---- Selectors -------------------------------------------------------------------

RecordResult<IndexItem> read_buffered_selector(BufferedValue&& value, BufferOrigin origin) {
  TaggedContent content = KS_TRY(split_tagged(std::move(value), kSelectorTag, origin));
  if (content.variant == static_cast<std::size_t>(IndexItem::Kind::Integer)) {
    std::int64_t v = 0;
    KS_TRY_VOID(read_variant_fields(content, kIntegerSpec, origin,
                                    [&](std::size_t, BufferedValue& field) -> RecordResult<void> {
                                      v = KS_TRY(read_buffered_signed(field, origin));
                                      return Ok{};
                                    }));
    return IndexItem::integer(v);
  }
  // In the sequence form a slice takes all three bounds.
  if (content.is_sequence && content.elements.size() < kSliceFields.size()) {
    return fail(refuse(invalid_length_message(content.elements.size(), kSliceSpec.length_expecting)));
  }
  std::optional<std::int64_t> bounds[3];
  KS_TRY_VOID(read_variant_fields(content, kSliceSpec, origin,
                                  [&](std::size_t i, BufferedValue& field) -> RecordResult<void> {
                                    bounds[i] = KS_TRY(read_bound(field, origin));
                                    return Ok{};
                                  }));
  return IndexItem::slice(bounds[0], bounds[1], bounds[2]);
}

RecordResult<std::vector<IndexItem>> read_buffered_selectors(BufferedValue& value, BufferOrigin origin) {
  BufferedValue::Array items = KS_TRY(read_buffered_sequence(value, origin));
  std::vector<IndexItem> out;
  out.reserve(items.size());
  for (BufferedValue& item : items) out.push_back(KS_TRY(read_buffered_selector(std::move(item), origin)));
  return out;
}

// ---- Nodes -------------------------------------------------------------------------

RecordResult<ExprNode> read_buffered_expr(BufferedValue&& value, BufferOrigin origin) {
  TaggedContent content = KS_TRY(split_tagged(std::move(value), kExprTag, origin));
  return read_expr_content(content, origin);
}

RecordResult<ExprNode> read_expr_content(TaggedContent& content, BufferOrigin origin) {
  switch (static_cast<ExprNode::Kind>(content.variant)) {
    case ExprNode::Kind::List: {
      ExprNode::List rec;
      KS_TRY_VOID(read_variant_fields(content, kListSpec, origin,
                                      [&](std::size_t, BufferedValue& v) -> RecordResult<void> {
                                        rec.items = KS_TRY(read_node_list(v, origin));
                                        return Ok{};
                                      }));
      return ExprNode(std::move(rec));
    }
    case ExprNode::Kind::Index: {
      ExprNode::Index rec;
      KS_TRY_VOID(read_variant_fields(content, kIndexSpec, origin,
                                      [&](std::size_t, BufferedValue& v) -> RecordResult<void> {
                                        rec.items = KS_TRY(read_buffered_selectors(v, origin));
                                        return Ok{};
                                      }));
      return ExprNode(std::move(rec));
    }
    case ExprNode::Kind::Expr: {
      ExprNode::Expr rec;
      KS_TRY_VOID(read_variant_fields(content, kExprSpec, origin,
                                      [&](std::size_t i, BufferedValue& v) -> RecordResult<void> {
                                        switch (i) {
                                          case 0: rec.op = KS_TRY(read_buffered_string(v, origin)); break;
                                          case 1: rec.args = KS_TRY(read_node_list(v, origin)); break;
                                          case 2: rec.kwargs = KS_TRY(read_kwargs(v, origin)); break;
                                          case 3: rec.shape = KS_TRY(read_buffered_dim_opt(v, origin)); break;
                                          case 4: rec.dtype = KS_TRY(read_buffered_dtype_opt(v, origin)); break;
                                          default:
                                            rec.expr_id = KS_TRY(read_buffered_optional_string(v, origin));
                                            break;
                                        }
                                        return Ok{};
                                      }));
      return ExprNode(std::move(rec));
    }
    case ExprNode::Kind::Signal: {
      ExprNode::Signal rec;
      KS_TRY_VOID(read_variant_fields(
          content, kSignalSpec, origin, [&](std::size_t i, BufferedValue& v) -> RecordResult<void> {
            switch (i) {
              case 0: rec.name = KS_TRY(read_buffered_string(v, origin)); break;
              case 1: rec.path = KS_TRY(read_buffered_string(v, origin)); break;
              case 2:
                rec.signal_kind = static_cast<SignalKind>(KS_TRY(read_buffered_unit_enum(v, kSignalKindNames, origin)));
                break;
              case 3: rec.dim = KS_TRY(read_buffered_dim(v, origin)); break;
              case 4: rec.dtype = KS_TRY(read_buffered_dtype(v, origin)); break;
              case 5: rec.unit = KS_TRY(read_buffered_string(v, origin)); break;
              case 6: rec.description = KS_TRY(read_buffered_string(v, origin)); break;
              case 7:
                if (!v.is_null()) rec.expr = KS_TRY(read_buffered_expr(std::move(v), origin));
                break;
              default: rec.expr_id = KS_TRY(read_buffered_optional_string(v, origin)); break;
            }
            return Ok{};
          }));
      return ExprNode(std::move(rec));
    }
    case ExprNode::Kind::Literal: {
      ExprNode::Literal rec;
      KS_TRY_VOID(read_variant_fields(content, kLiteralSpec, origin,
                                      [&](std::size_t i, BufferedValue& v) -> RecordResult<void> {
                                        switch (i) {
                                          case 0: rec.dtype = KS_TRY(read_buffered_dtype(v, origin)); break;
                                          case 1: rec.shape = KS_TRY(read_buffered_dim(v, origin)); break;
                                          default: rec.value = KS_TRY(read_buffered_json_value(v, origin)); break;
                                        }
                                        return Ok{};
                                      }));
      return ExprNode(std::move(rec));
    }
    case ExprNode::Kind::Resource: {
      ExprNode::Resource rec;
      KS_TRY_VOID(read_variant_fields(
          content, kResourceSpec, origin, [&](std::size_t i, BufferedValue& v) -> RecordResult<void> {
            switch (i) {
              case 0: rec.path = KS_TRY(read_buffered_string(v, origin)); break;
              case 1: rec.name = KS_TRY(read_buffered_string(v, origin)); break;
              case 2:
                rec.resource_kind =
                    static_cast<ResourceKind>(KS_TRY(read_buffered_unit_enum(v, kResourceKindNames, origin)));
                break;
              default: rec.output_dim = KS_TRY(read_buffered_dim_opt(v, origin)); break;
            }
            return Ok{};
          }));
      return ExprNode(std::move(rec));
    }
  }
  return fail(refuse("unreachable expression variant"));
}

}  // namespace kestavo

/*
 * Builds expression signal records and literal expression nodes. The name overload of
 * make_expr_signal looks the operation up and passes it to the spec overload, which
 * default-constructs a record and has make_expr_signal_into fill it. make_expr_signal_into draws
 * an id from the process-wide counter, runs operation inference and reconciles the result with any
 * explicit shape and dtype before writing the record and its expression node. literal_from_json
 * reads a shape from the chain of first elements of a JSON value, maps it to a Dimension, refuses
 * ragged arrays and picks Bool or Float from the first leaf.
 */
#include "authoring/expr_signal.hpp"

#include <atomic>
#include <charconv>
#include <limits>
#include <utility>

#include "ir/infer.hpp"

namespace kestavo {

namespace {

// Process-wide, never reset: ids keep growing across builders and models.
std::atomic<std::uint64_t> next_expr_id{1};

constexpr const char* kRagged = "Cannot convert a ragged nested sequence to a Kestavo literal.";

// Every element at each level has the same form as the first one.
bool is_rectangular(const JsonValue& value, std::size_t levels) {
  // Only levels 0, 1 and 2 reach here, because dimension_from_list refuses deeper lists first;
  // level 0 is a plain value.
  if (levels == 0) return true;
  const auto& rows = value.as_array();
  if (rows.empty()) return true;
  // The first row decides whether every row must be an array (two levels) or no row may be one
  // (one level).
  const bool nested = rows.front().is_array();
  const std::size_t width = nested ? rows.front().as_array().size() : 0;
  for (const JsonValue& row : rows) {
    if (row.is_array() != nested) return false;
    if (!nested) continue;
    // For example [[1,2],[3]] gives width 2, and the second row's size of 1 refuses it.
    if (row.as_array().size() != width) return false;
    for (const JsonValue& cell : row.as_array()) {
      // Cells must be leaves: [[1,[2]]] gets the shape [1,2] from its first elements, but the
      // nested [2] is caught here.
      if (cell.is_array()) return false;
    }
  }
  return true;
}

}  // namespace

Result<SignalRecord> make_expr_signal(std::string op, std::vector<ExprNode> args, ExprNode::Kwargs kwargs,
                                  std::optional<Dimension> shape, std::optional<DType> dtype) {
  const OpSpec* spec = find_op(op);
  if (!spec) return fail(KestavoError::InvalidOperation(std::move(op)));
  return make_expr_signal(*spec, std::move(args), std::move(kwargs), shape, dtype);
}

std::optional<KestavoError> make_expr_signal_into(SignalRecord& record, const OpSpec& spec, std::vector<ExprNode> args,
                                                  ExprNode::Kwargs kwargs, std::optional<Dimension> shape,
                                                  std::optional<DType> dtype) {
  std::string op(spec.name);
  // compare_exchange_weak reloads `n` when it fails, so each caller claims a distinct value;
  // relaxed order is enough because the counter orders no other data.
  std::uint64_t n = next_expr_id.load(std::memory_order_relaxed);
  do {
    // The last value is never handed out and the counter never wraps, so an id never repeats.
    if (n == std::numeric_limits<std::uint64_t>::max()) {
      return KestavoError::InvalidExpressionMetadata(std::move(op), "expression ids are exhausted");
    }
  } while (!next_expr_id.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
  // The 'e' prefix plus at most 20 decimal digits of a uint64 fit in 24 chars, so to_chars cannot
  // run out of room; for n = 42 the id is "e42".
  char digits[24] = {'e'};
  const std::to_chars_result written = std::to_chars(digits + 1, digits + sizeof digits, n);
  std::string expr_id(digits, written.ptr);

  MetaResult meta = infer_operation_meta(op, args, kwargs);
  // An inference error passes on its own operation name and message.
  if (!meta) return KestavoError::InvalidExpressionMetadata(meta.error().op, meta.error().message);
  Dimension final_shape;
  DType final_dtype = DType::Float;
  // When inference gives metadata it always wins; explicit values are only checked against it.
  if (const std::optional<ExprMetadata>& m = meta.value()) {
    if (shape && *shape != m->dim) {
      return KestavoError::InvalidExpressionMetadata(
          op, "explicit shape " + shape->to_string() + " conflicts with inferred shape " + m->dim.to_string());
    }
    if (dtype && *dtype != m->dtype) {
      return KestavoError::InvalidExpressionMetadata(op, std::string("explicit dtype ") + to_string(*dtype) +
                                                                  " conflicts with inferred dtype " +
                                                                  to_string(m->dtype));
    }
    final_shape = m->dim;
    final_dtype = m->dtype;
  } else {
    // With no inferred metadata, the caller must give both shape and dtype.
    if (!shape || !dtype) {
      return KestavoError::InvalidExpressionMetadata(op, "output shape and dtype cannot be inferred");
    }
    final_shape = *shape;
    final_dtype = *dtype;
  }

  // The port is named after the operation; the record's id is a copy, and the node gets the moved
  // original.
  record.port.name = op;
  record.kind = SignalKind::Expr;
  record.port.dim = final_shape;
  record.port.dtype = final_dtype;
  record.expr_id = expr_id;
  ExprNode::Expr node{.op = std::move(op),
                      .args = std::move(args),
                      .kwargs = std::move(kwargs),
                      .shape = final_shape,
                      .dtype = final_dtype,
                      .expr_id = std::move(expr_id)};
  // The explicit shape and dtype agree with the inferred ones, so the node's
  // own inference would give the same metadata.
  record.expression = meta.value() ? ExprNode::with_inferred(std::move(node), *meta.value())
                                   : ExprNode(std::move(node));
  // An empty optional means success.
  return std::nullopt;
}

Result<SignalRecord> make_expr_signal(const OpSpec& spec, std::vector<ExprNode> args, ExprNode::Kwargs kwargs,
                                  std::optional<Dimension> shape, std::optional<DType> dtype) {
  SignalRecord record;
  // The record is built in place and only moved out of the Result on success.
  if (std::optional<KestavoError> error =
          make_expr_signal_into(record, spec, std::move(args), std::move(kwargs), shape, dtype)) {
    return fail(std::move(*error));
  }
  return record;
}

std::vector<std::uint64_t> infer_json_shape(const JsonValue& value) {
  std::vector<std::uint64_t> out;
  const JsonValue* at = &value;
  // Follows only first elements: [[true,false],[true,true]] gives [2,2] and [[]] gives [1,0], so
  // ragged arrays are caught later by is_rectangular.
  while (at->is_array()) {
    const auto& items = at->as_array();
    out.push_back(items.size());
    if (items.empty()) break;
    at = &items.front();
  }
  return out;
}

std::optional<Dimension> dimension_from_list(const std::vector<std::uint64_t>& list) {
  switch (list.size()) {
    case 0: return Dimension::scalar();
    // A one-element array collapses to a scalar, while [0] gives Vector(0) and [1,n] stays a
    // matrix.
    case 1: return list[0] == 1 ? Dimension::scalar() : Dimension::vector(list[0]);
    case 2: return Dimension::matrix(list[0], list[1]);
    default: return std::nullopt;
  }
}

Result<ExprNode> literal_from_json(JsonValue value) {
  const std::vector<std::uint64_t> list = infer_json_shape(value);
  const std::optional<Dimension> shape = dimension_from_list(list);
  // The error carries the nesting depth, for example 3 for [[[1]]].
  if (!shape) return fail(KestavoError::InvalidDimension(list.size()));
  if (!is_rectangular(value, list.size())) return fail(KestavoError::TypeConversionError(kRagged));
  const JsonValue* leaf = &value;
  while (leaf->is_array() && !leaf->as_array().empty()) leaf = &leaf->as_array().front();
  const DType dtype = leaf->is_bool() ? DType::Bool : DType::Float;
  return ExprNode(ExprNode::Literal{dtype, *shape, std::move(value)});
}

}  // namespace kestavo

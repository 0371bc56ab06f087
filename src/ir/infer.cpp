/*
 * Computes the shape (a Dimension) and dtype of expression nodes. An operation is looked up by
 * name in the op table, and its row's InferRule picks the routine that combines its arguments'
 * metadata. Lists, literals, signals, resources and indexes each have their own rule. No routine
 * here walks the tree. Each one reads the metadata or the metadata error already kept on its child
 * nodes, so a child's error is passed up unchanged. Every new refusal is built by refuse(op,
 * message) and names the operation.
 */
#include "ir/infer.hpp"

#include <string>

#include "ir/infer_helpers.hpp"
#include "ir/op_table.hpp"
#include "ir/shape_ops.hpp"

namespace kestavo {

namespace infer_detail {

// Builds labels such as "item 3" or "argument 2" for refusal messages.
std::string numbered(std::string_view prefix, std::size_t i) {
  std::string out(prefix);
  out += ' ';
  out += std::to_string(i);
  return out;
}

// Returns a present node's kept metadata without building the label string, so the label is
// formatted only on the failing path through required_meta.
RequiredMeta required_numbered(std::string_view op, const ExprNode* node, Numbered label) {
  if (node) {
    if (const MetadataError* error = node->metadata_error()) return fail(MetadataError(*error));
    if (const auto& meta = node->metadata_value()) return *meta;
  }
  return required_meta(op, node, numbered(label.prefix, label.index));
}

RequiredMeta first_argument_meta(std::string_view op, std::span<const ExprNode> args) {
  return required_meta(op, arg_at(args, 0), "argument 0");
}

// Every item must carry metadata equal to item 0's, both shape and dtype. An empty list reaches
// required_numbered with null and is refused as "missing item 0". For example, a float scalar
// followed by a bool scalar is refused with "item 1 has …, expected …".
RequiredMeta uniform_items(std::string_view op, std::span<const ExprNode> items) {
  const ExprMetadata m0 = KS_TRY(required_numbered(op, items.empty() ? nullptr : &items[0], {"item", 0}));
  for (std::size_t i = 1; i < items.size(); ++i) {
    const ExprMetadata mi = KS_TRY(required_numbered(op, &items[i], {"item", i}));
    if (mi != m0) return refuse(op, numbered("item", i) + " has " + mi.to_string() + ", expected " + m0.to_string());
  }
  return m0;
}

Unexpected<MetadataError> invalid_axis(std::string_view op, std::int64_t axis, const Dimension& dim) {
  return refuse(op, "axis " + std::to_string(axis) + " is invalid for " + dim.to_string());
}

}  // namespace infer_detail

using namespace infer_detail;

namespace {

// Writes the axis in messages as "Some(2)" or "None".
std::string axis_text(std::optional<std::int64_t> axis) {
  return axis ? "Some(" + std::to_string(*axis) + ")" : std::string("None");
}

// A scalar argument broadcasts, so the result takes the first non-scalar shape, and any later
// non-scalar must equal it. The dtype becomes Float as soon as any argument is Float; otherwise it
// stays the first argument's. For example, int scalar, float vector(3), int scalar gives vector(3)
// Float, while vector(3) with vector(4) is refused.
RequiredMeta elementwise(std::string_view op, std::span<const ExprNode> args) {
  // The common case reads the kept metadata in place; a refusal is built by
  // required_meta only when an argument lacks metadata.
  if (args.empty() || !args[0].has_metadata()) return first_argument_meta(op, args);
  ExprMetadata acc = *args[0].metadata_value();
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].has_metadata()) return required_numbered(op, &args[i], {"argument", i});
    const std::optional<ExprMetadata> m = args[i].metadata_value();
    if (acc.dim.is_scalar()) {
      acc.dim = m->dim;
    } else if (!m->dim.is_scalar() && m->dim != acc.dim) {
      return refuse(op, "only scalar broadcast or identical shapes are supported, got " + acc.dim.to_string() +
                            " and " + m->dim.to_string());
    }
    if (m->dtype == DType::Float) acc.dtype = DType::Float;
  }
  return acc;
}

// Replaces only the dtype of a success; a refusal passes through untouched.
RequiredMeta with_dtype(RequiredMeta m, DType dtype) {
  if (m.ok()) m->dtype = dtype;
  return m;
}

// Only a matrix changes: matrix(2,3) becomes matrix(3,2). Scalars and vectors keep their shape.
RequiredMeta infer_transpose(std::span<const ExprNode> args) {
  ExprMetadata m = KS_TRY(first_argument_meta("transpose", args));
  if (m.dim.is_matrix()) m.dim = Dimension::matrix(m.dim.cols(), m.dim.rows());
  return m;
}

// The element count must fit in 64 bits; matrix(2,3) becomes vector(6).
RequiredMeta infer_flatten(std::span<const ExprNode> args) {
  ExprMetadata m = KS_TRY(first_argument_meta("flatten", args));
  std::uint64_t count = 0;
  if (!m.dim.element_count(count)) {
    return refuse("flatten", "cannot flatten " + m.dim.to_string() + "; its element count does not fit in 64 bits");
  }
  m.dim = Dimension::vector(count);
  return m;
}

// The target shape is the literal in argument 1. Both element counts must fit in 64 bits and be
// equal: matrix(2,3) reshapes to vector(6), but reshaping it to vector(5) is refused with "(6
// elements) … (5 elements)".
RequiredMeta infer_reshape(std::span<const ExprNode> args) {
  ExprMetadata m = KS_TRY(first_argument_meta("reshape", args));
  const Dimension target = KS_TRY(literal_shape("reshape", arg_at(args, 1)));
  // Names whichever of the two shapes overflowed the count.
  auto too_large = [&](const Dimension& d) {
    return refuse("reshape", "cannot reshape " + m.dim.to_string() + " to " + target.to_string() +
                                 "; the element count of " + d.to_string() + " does not fit in 64 bits");
  };
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  if (!m.dim.element_count(from)) return too_large(m.dim);
  if (!target.element_count(to)) return too_large(target);
  if (from != to) {
    return refuse("reshape", "cannot reshape " + m.dim.to_string() + " (" + std::to_string(from) + " elements) to " +
                                 target.to_string() + " (" + std::to_string(to) + " elements)");
  }
  m.dim = target;
  return m;
}

RequiredMeta infer_squeeze(std::span<const ExprNode> args, const ExprNode::Kwargs& kwargs) {
  ExprMetadata m = KS_TRY(first_argument_meta("squeeze", args));
  const std::optional<std::int64_t> axis = KS_TRY(literal_optional_axis("squeeze", kwarg(kwargs, "axis")));
  const Dimension d = m.dim;
  std::optional<Dimension> out;
  // A scalar is kept only when no axis is given.
  if (d.is_scalar()) {
    if (!axis) out = d;
  } else if (d.is_vector()) {
    // A length-1 vector becomes a scalar with no axis or with axis 0 or -1. A longer vector is
    // kept only when no axis is given.
    if (d.first() == 1) {
      if (!axis || is_one_of(axis, 0, -1)) out = Dimension::scalar();
    } else if (!axis) {
      out = d;
    }
  } else {
    const std::uint64_t r = d.rows();
    const std::uint64_t c = d.cols();
    // With no axis, every unit dimension is removed: matrix(1,1) becomes a scalar and matrix(1,4)
    // becomes vector(4). A matrix with no unit dimension leaves `out` empty and is refused.
    if (!axis) {
      if (r == 1 && c == 1) {
        out = Dimension::scalar();
      } else if (r == 1) {
        out = Dimension::vector(c);
      } else if (c == 1) {
        out = Dimension::vector(r);
      }
    } else if (r == 1 && is_one_of(axis, 0, -2)) {
      out = Dimension::vector(c);
    } else if (c == 1 && is_one_of(axis, 1, -1)) {
      out = Dimension::vector(r);
    }
  }
  if (!out) return refuse("squeeze", "cannot squeeze axis " + axis_text(axis) + " of " + d.to_string());
  m.dim = *out;
  return m;
}

// "unsqueeze" and "expand_dims".
RequiredMeta infer_unsqueeze(std::string_view op, std::span<const ExprNode> args, const ExprNode::Kwargs& kwargs) {
  ExprMetadata m = KS_TRY(first_argument_meta(op, args));
  const std::optional<std::int64_t> axis = KS_TRY(literal_optional_axis(op, kwarg(kwargs, "axis")));
  // Unlike squeeze, an axis is required here.
  if (!axis) return refuse(op, "axis is required");
  const Dimension d = m.dim;
  if (d.is_matrix()) return refuse(op, "expanding a matrix would create unsupported rank-3 storage");
  // A scalar takes axis 0 or -1 and becomes vector(1). A vector(3) with axis 0 or -2 becomes
  // matrix(1,3), and with axis 1 or -1 it becomes matrix(3,1). Any other axis is invalid.
  if (d.is_scalar() && is_one_of(axis, 0, -1)) {
    m.dim = Dimension::vector(1);
  } else if (d.is_vector() && is_one_of(axis, 0, -2)) {
    m.dim = Dimension::matrix(1, d.first());
  } else if (d.is_vector() && is_one_of(axis, 1, -1)) {
    m.dim = Dimension::matrix(d.first(), 1);
  } else {
    return invalid_axis(op, *axis, d);
  }
  return m;
}

RequiredMeta infer_matmul(std::span<const ExprNode> args) {
  const ExprMetadata left = KS_TRY(required_meta("matmul", arg_at(args, 0), "left operand"));
  const ExprMetadata right = KS_TRY(required_meta("matmul", arg_at(args, 1), "right operand"));
  const std::optional<Dimension> shape = matmul_shape(left.dim, right.dim);
  if (!shape) {
    return refuse("matmul", "incompatible operands (" + left.dim.to_string() + ", " + right.dim.to_string() + ")");
  }
  // The result is Float whatever the operands' dtypes.
  return ExprMetadata{*shape, DType::Float};
}

RequiredMeta infer_get_at(std::span<const ExprNode> args) {
  const ExprMetadata x = KS_TRY(first_argument_meta("get_at", args));
  const ExprMetadata idx = KS_TRY(required_meta("get_at", arg_at(args, 1), "indices"));
  // The result has the shape of the indices and the dtype of the indexed argument.
  return ExprMetadata{idx.dim, x.dtype};
}

RequiredMeta infer_by_row(const OpRow* row, std::string_view op, std::span<const ExprNode> args,
                          const ExprNode::Kwargs& kwargs) {
  // An operation missing from the op table is refused, not guessed.
  if (!row) return refuse(op, "operation has no metadata inference rule");
  using enum InferRule;
  switch (row->rule) {
    case SameAsFirst:
      return first_argument_meta(op, args);
    case Elementwise:
      return elementwise(op, args);
    case Comparison:
      return with_dtype(elementwise(op, args), DType::Bool);
    case LogicNot:
      return with_dtype(first_argument_meta(op, args), DType::Bool);
    case Selection:
      // The condition is not inferred; positions count from the first branch.
      return elementwise(op, args.empty() ? args : args.subspan(1));
    case ScalarFloat:
      // The arguments are not read at all.
      return ExprMetadata{Dimension::scalar(), DType::Float};
    case ShapeConstructor:
      return ExprMetadata{KS_TRY(literal_shape(op, arg_at(args, 0))), DType::Float};
    case Eye: {
      // The size comes from a literal integer in argument 0 and gives an n-by-n matrix.
      const std::uint64_t n = KS_TRY(literal_integer(op, arg_at(args, 0)));
      return ExprMetadata{Dimension::matrix(n, n), DType::Float};
    }
    case Transpose:
      return infer_transpose(args);
    case Flatten:
      return infer_flatten(args);
    case Reshape:
      return infer_reshape(args);
    case Squeeze:
      return infer_squeeze(args, kwargs);
    case Unsqueeze:
      return infer_unsqueeze(op, args, kwargs);
    case Matmul:
      return infer_matmul(args);
    case GetAt:
      return infer_get_at(args);
    case Polyval:
      return required_meta("polyval", arg_at(args, 1), "evaluation points");
    case ResourceCall:
      return required_meta("resource_call", kwarg(kwargs, "resource"), "resource output");
    case Getitem:
      return infer_getitem(args);
    case Stack:
      return infer_stack(args, kwargs);
    case Concatenate:
      return infer_concatenate(args, kwargs);
    case Reduction:
      return infer_reduction(op, args, kwargs);
    case Solve:
      return infer_solve(args);
    case Inv:
      return infer_inv(args);
    case CustomCall:
      // Always refused, whatever the arguments.
      return refuse("custom_call", "cannot persist a Python function object in SystemIR");
  }
  // Reached only by a rule value outside the enumerators handled above.
  return refuse(op, "operation has no metadata inference rule");
}

RequiredMeta infer_by_rule(std::string_view op, std::span<const ExprNode> args, const ExprNode::Kwargs& kwargs) {
  return infer_by_row(find_op_row(op), op, args, kwargs);
}

MetaResult as_meta_result(RequiredMeta m) {
  if (!m.ok()) return fail(std::move(m).error());
  // A success is always wrapped as present metadata.
  return std::optional<ExprMetadata>(*m);
}

// The success value for variants that have no metadata; it is not an error.
constexpr std::optional<ExprMetadata> kNoMetadata;

}  // namespace

// Three outcomes are possible. A null node is refused as "missing <label>". A node carrying an
// error returns a copy of that error, so the message of the operation that first failed survives.
// A node with no metadata is refused as "cannot infer metadata for <label>".
RequiredMeta required_meta(std::string_view op, const ExprNode* node, std::string_view label) {
  if (!node) return refuse(op, "missing " + std::string(label));
  if (const MetadataError* error = node->metadata_error()) return fail(MetadataError(*error));
  const std::optional<ExprMetadata>& meta = node->metadata_value();
  if (!meta) return refuse(op, "cannot infer metadata for " + std::string(label));
  return *meta;
}

// Returns the metadata kept on the node instead of recomputing it.
MetaResult infer_expr_meta(const ExprNode& node) { return node.metadata(); }

MetaResult infer_operation_meta(std::string_view op, std::span<const ExprNode> args,
                                const ExprNode::Kwargs& kwargs) {
  return as_meta_result(infer_by_rule(op, args, kwargs));
}

namespace detail {

// Items of one shape stack along a new first axis. Three scalars give vector(3), and three
// vector(2) items give matrix(3,2). Matrix items would need a third axis and are refused.
MetaResult infer_record(const ExprNode::List& list) {
  const ExprMetadata m0 = KS_TRY(uniform_items("list", list.items));
  const std::uint64_t n = list.items.size();
  if (m0.dim.is_scalar()) return std::optional<ExprMetadata>(ExprMetadata{Dimension::vector(n), m0.dtype});
  if (m0.dim.is_vector()) {
    return std::optional<ExprMetadata>(ExprMetadata{Dimension::matrix(n, m0.dim.first()), m0.dtype});
  }
  return refuse("list", "matrix items would create unsupported rank-3 storage");
}

MetaResult infer_record(const ExprNode::Index&) { return kNoMetadata; }

RequiredMeta infer_expr(const OpRow* row, std::string_view op, std::span<const ExprNode> args,
                        const ExprNode::Kwargs& kwargs, std::optional<Dimension> shape, std::optional<DType> dtype) {
  // Inference must succeed even when both the shape and the dtype are given explicitly.
  const ExprMetadata inferred = KS_TRY(infer_by_row(row, op, args, kwargs));
  // The conflict check runs only when both are explicit. A lone explicit shape or dtype replaces
  // the inferred one unchecked; for example, shape vector(4) over an inferred vector(3) gives
  // vector(4) with the inferred dtype.
  if (shape && dtype) {
    if (*shape != inferred.dim || *dtype != inferred.dtype) {
      return refuse(op, "explicit metadata " + shape->to_string() + "/" + to_string(*dtype) +
                            " conflicts with inferred " + inferred.dim.to_string() + "/" + to_string(inferred.dtype));
    }
  }
  return ExprMetadata{shape.value_or(inferred.dim), dtype.value_or(inferred.dtype)};
}

RequiredMeta infer_signal(SignalKind kind, const Dimension& dim, DType dtype, const ExprNode* expr) {
  // A non-computed signal, or a computed one without an expression, always reports its declared
  // dim and dtype.
  const bool computed = is_computed(kind);
  if (computed && expr) {
    if (const MetadataError* error = expr->metadata_error()) return fail(MetadataError(*error));
    // The declared shape is not compared; it only stands in when the
    // expression has no metadata.
    if (std::optional<ExprMetadata> meta = expr->metadata_value()) return *meta;
  }
  return ExprMetadata{dim, dtype};
}

MetaResult infer_record(const ExprNode::Literal& literal) {
  return std::optional<ExprMetadata>(ExprMetadata{literal.shape, literal.dtype});
}

MetaResult infer_record(const ExprNode::Resource& resource) {
  // A resource without an output dim has no metadata. With one, it is Float of that shape.
  if (!resource.output_dim) return kNoMetadata;
  return std::optional<ExprMetadata>(ExprMetadata{*resource.output_dim, DType::Float});
}

}  // namespace detail

}  // namespace kestavo

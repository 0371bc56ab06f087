/*
 * Works out the result shape and dtype of indexing, stacking, joining, reductions, solving and
 * inverting from the metadata of their arguments, and returns a refusal naming the operation
 * whenever the arguments do not fit. infer_getitem checks integer selectors with checked_integer
 * and measures slice selectors with slice_len. stack and concatenate both take their list through
 * list_items, and they, like the reductions, read their axis with literal_optional_axis. Lengths
 * are combined in 128-bit arithmetic or with overflow checks, so a length that cannot be
 * represented is refused rather than wrapped. matmul_shape gives no message; it only answers none
 * when the operands do not fit.
 */
#include "ir/shape_ops.hpp"

#include <limits>
#include <string>

#include "error/kestavo_error.hpp"
#include "ir/infer.hpp"
#include "ir/infer_helpers.hpp"

namespace kestavo {

using namespace infer_detail;

namespace {

// Slice bounds mix signed selectors with unsigned lengths up to 2^64 - 1;
// 128-bit arithmetic holds every intermediate value exactly.
using Wide = __int128;

// The items of the list that "stack" and "concatenate" take first.
Expected<const std::vector<ExprNode>*, MetadataError> list_items(std::string_view op, std::span<const ExprNode> args) {
  // A missing first argument, a first argument that is not a List node, and an empty list all get
  // the same refusal. The pointer returned points into `args`, so it is only valid while `args`
  // is.
  const ExprNode::List* list = args.empty() ? nullptr : args[0].if_list();
  if (!list || list->items.empty()) return refuse(op, "requires a non-empty list argument");
  return &list->items;
}

// Puts the running shape, the offered shape and the axis into one message, e.g. "cannot
// concatenate (<acc>, <item>, 1); ranks and non-concatenated axes must match".
std::string concat_refusal(const Dimension& acc, const Dimension& item, std::int64_t axis, std::string_view reason) {
  return "cannot concatenate (" + acc.to_string() + ", " + item.to_string() + ", " + std::to_string(axis) + "); " +
         std::string(reason);
}

constexpr std::string_view kMismatch = "ranks and non-concatenated axes must match";
constexpr std::string_view kTooLong = "the joined length does not fit in 64 bits";

}  // namespace

// In 128 bits, -n can be formed even for a length of 2^64 - 1. For length 3, indices -3 through 2
// pass and 3 or -4 are refused. A length of 0 refuses every index.
Expected<void, MetadataError> checked_integer(std::string_view op, std::int64_t index, std::uint64_t length) {
  const Wide i = index;
  const Wide n = length;
  if (i < -n || i >= n) {
    return refuse(op, "index " + std::to_string(index) + " is out of bounds for axis length " + std::to_string(length));
  }
  return Ok{};
}

// An unset step means 1, and only a step of zero is refused. A negative bound counts from the end
// of the axis, and bounds are then clamped to the axis, so a slice that runs past the ends is
// never an error. For example, length 10 with start 1, no stop and step 3 gives start 1 and stop
// 10, so count = (10-1-1)/3+1 = 3, the positions 1, 4 and 7.
Expected<std::uint64_t, MetadataError> slice_len(std::string_view op, std::uint64_t length, const IndexItem& selector) {
  if (!selector.is_slice()) return refuse(op, "expected a slice selector");
  const Wide step = selector.step().value_or(1);
  if (step == 0) return refuse(op, "slice step cannot be zero");
  const Wide n = length;
  auto clamp = [](Wide v, Wide lo, Wide hi) { return v < lo ? lo : (v > hi ? hi : v); };
  Wide count = 0;
  if (step > 0) {
    Wide start = selector.start().value_or(0);
    if (start < 0) start += n;
    start = clamp(start, 0, n);
    Wide stop = selector.stop() ? Wide(*selector.stop()) : n;
    if (stop < 0) stop += n;
    stop = clamp(stop, 0, n);
    // This is the ceiling of (stop - start) / step; when stop <= start the count stays 0.
    if (stop > start) count = (stop - start - 1) / step + 1;
  } else {
    // For a negative step, the start defaults to the last position. Clamping to -1 rather than 0
    // lets a start that is still below zero after wrapping select nothing.
    Wide start = selector.start() ? Wide(*selector.start()) : n - 1;
    if (start < 0) start += n;
    start = clamp(start, -1, n - 1);
    // This -1 is a position, not a count from the end, and is never wrapped. A stop of -1 given by
    // the caller is wrapped to n - 1 instead. For example, length 5 with step -2 and no bounds
    // gives (4-(-1)-1)/2+1 = 3, the positions 4, 2 and 0.
    Wide stop = -1;  // past the first position
    if (selector.stop()) {
      stop = *selector.stop();
      if (stop < 0) stop += n;
    }
    stop = clamp(stop, -1, n - 1);
    if (start > stop) count = (start - stop - 1) / -step + 1;
  }
  // At most `length`, so it fits.
  return static_cast<std::uint64_t>(count);
}

// The rule depends on the value's rank. A scalar takes exactly one integer, 0 or -1, and keeps its
// metadata. A vector takes one selector. A matrix takes one selector, which picks rows and keeps
// all columns, or two selectors. An integer selector removes its axis and a slice keeps it, at its
// sliced length.
RequiredMeta infer_getitem(std::span<const ExprNode> args) {
  constexpr std::string_view op = "getitem";
  ExprMetadata value = KS_TRY(required_meta(op, arg_at(args, 0), "indexed value"));
  if (args.size() < 2) return refuse(op, "missing index");
  const ExprNode::Index* index = args[1].if_index();
  if (!index) return refuse(op, "normal indexing requires a typed Index node");
  const std::vector<IndexItem>& sel = index->items;
  const std::size_t k = sel.size();
  const Dimension d = value.dim;
  auto invalid_count = [&] {
    return refuse(op, "invalid " + std::to_string(k) + "-axis index for " + d.to_string());
  };

  if (d.is_scalar()) {
    if (k != 1) return invalid_count();
    if (sel[0].is_slice()) return refuse(op, "slicing scalar storage is ambiguous; use the signal directly");
    // Indices 0 and -1 are the only in-bounds positions of a one-element axis.
    if (sel[0].value() != 0 && sel[0].value() != -1) {
      return refuse(op, "scalar storage only accepts index 0 or -1, got " + std::to_string(sel[0].value()));
    }
    return value;
  }
  if (d.is_vector()) {
    if (k != 1) return invalid_count();
    if (sel[0].is_integer()) {
      KS_TRY_VOID(checked_integer(op, sel[0].value(), d.first()));
      value.dim = Dimension::scalar();
    } else {
      value.dim = Dimension::vector(KS_TRY(slice_len(op, d.first(), sel[0])));
    }
    return value;
  }

  const std::uint64_t r = d.rows();
  const std::uint64_t c = d.cols();
  if (k == 1) {
    if (sel[0].is_integer()) {
      KS_TRY_VOID(checked_integer(op, sel[0].value(), r));
      // One integer on a matrix picks a whole row, e.g. a 4x3 matrix indexed [2] gives a vector of
      // length 3.
      value.dim = Dimension::vector(c);
    } else {
      value.dim = Dimension::matrix(KS_TRY(slice_len(op, r, sel[0])), c);
    }
    return value;
  }
  // An empty selector list on a matrix ends here too.
  if (k != 2) return invalid_count();
  const IndexItem& s0 = sel[0];
  const IndexItem& s1 = sel[1];
  if (s0.is_integer() && s1.is_integer()) {
    KS_TRY_VOID(checked_integer(op, s0.value(), r));
    KS_TRY_VOID(checked_integer(op, s1.value(), c));
    value.dim = Dimension::scalar();
  } else if (s0.is_integer()) {
    KS_TRY_VOID(checked_integer(op, s0.value(), r));
    value.dim = Dimension::vector(KS_TRY(slice_len(op, c, s1)));
  } else if (s1.is_integer()) {
    // The integer is checked before the slice.
    KS_TRY_VOID(checked_integer(op, s1.value(), c));
    value.dim = Dimension::vector(KS_TRY(slice_len(op, r, s0)));
  } else {
    // When both slices are bad, the refusal names the row slice first.
    const std::uint64_t m = KS_TRY(slice_len(op, r, s0));
    const std::uint64_t p = KS_TRY(slice_len(op, c, s1));
    value.dim = Dimension::matrix(m, p);
  }
  return value;
}

// m0 is the metadata that uniform_items returns for the items. n scalars give a vector of n. n
// vectors of length L give an n x L matrix along axis 0 or -2, or an L x n matrix along axis 1 or
// -1; for example, three vectors of length 4 with axis=1 give a 4x3 matrix.
RequiredMeta infer_stack(std::span<const ExprNode> args, const ExprNode::Kwargs& kwargs) {
  constexpr std::string_view op = "stack";
  const std::vector<ExprNode>& items = *KS_TRY(list_items(op, args));
  const ExprMetadata m0 = KS_TRY(uniform_items(op, items));
  const std::optional<std::int64_t> axis = KS_TRY(literal_optional_axis(op, kwarg(kwargs, "axis")));
  const std::uint64_t n = items.size();
  const Dimension d = m0.dim;
  if (d.is_matrix()) return refuse(op, "stacking matrices would create unsupported rank-3 storage");
  if (d.is_scalar() && (!axis || is_one_of(axis, 0, -1))) return ExprMetadata{Dimension::vector(n), m0.dtype};
  if (d.is_vector() && (!axis || is_one_of(axis, 0, -2))) {
    return ExprMetadata{Dimension::matrix(n, d.first()), m0.dtype};
  }
  if (d.is_vector() && is_one_of(axis, 1, -1)) return ExprMetadata{Dimension::matrix(d.first(), n), m0.dtype};
  // Every case without an axis has already returned, so `axis` holds a value here.
  return invalid_axis(op, *axis, d);
}

// The dtype is Bool only when every item is Bool; otherwise it is Float. The axis defaults to 0.
RequiredMeta infer_concatenate(std::span<const ExprNode> args, const ExprNode::Kwargs& kwargs) {
  constexpr std::string_view op = "concatenate";
  const std::vector<ExprNode>& items = *KS_TRY(list_items(op, args));
  std::vector<ExprMetadata> metas;
  metas.reserve(items.size());
  bool any_matrix = false;
  bool all_bool = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    metas.push_back(KS_TRY(required_numbered(op, &items[i], {"item", i})));
    any_matrix = any_matrix || metas.back().dim.is_matrix();
    all_bool = all_bool && metas.back().dtype == DType::Bool;
  }
  const std::int64_t axis = KS_TRY(literal_optional_axis(op, kwarg(kwargs, "axis"))).value_or(0);
  const DType dtype = all_bool ? DType::Bool : DType::Float;

  // With no matrix present, axis 0 or -1 lays every item end to end, and a scalar counts as length
  // 1. For example, a scalar, a vector of 3 and a vector of 2 give a vector of 6.
  if ((axis == 0 || axis == -1) && !any_matrix) {
    std::uint64_t total = 0;
    for (const ExprMetadata& m : metas) {
      const std::uint64_t count = m.dim.is_scalar() ? 1 : m.dim.first();
      std::uint64_t joined = 0;
      if (__builtin_add_overflow(total, count, &joined)) {
        return refuse(op, concat_refusal(Dimension::vector(total), m.dim, axis, kTooLong));
      }
      total = joined;
    }
    return ExprMetadata{Dimension::vector(total), dtype};
  }
  // A single item is returned exactly as it came, shape and dtype.
  if (metas.size() == 1) return metas[0];

  // The remaining items are folded left to right into `acc`, and each step checks the next item
  // against the shape joined so far.
  Dimension acc = metas[0].dim;
  for (std::size_t i = 1; i < metas.size(); ++i) {
    const Dimension item = metas[i].dim;
    auto mismatch = [&] { return refuse(op, concat_refusal(acc, item, axis, kMismatch)); };
    // A scalar is reached here only with an axis other than 0 or -1, or alongside a matrix, and it
    // can join nothing.
    if (acc.is_scalar()) return mismatch();
    // The two lengths that join: vector lengths, or the rows or columns of
    // matrices that agree on the other axis.
    bool by_rows = false;
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    if (acc.is_vector()) {
      if (!(axis == 0 || axis == -1) || !item.is_vector()) return mismatch();
      left = acc.first();
      right = item.first();
    } else {
      // Matrices join only with matrices, along an axis from -2 to 1. Axis 0 or -2 adds rows and
      // needs equal column counts; axis 1 or -1 adds columns and needs equal row counts. For
      // example, 2x3 and 4x3 along axis 0 give 6x3.
      if (!item.is_matrix() || axis < -2 || axis > 1) return mismatch();
      by_rows = axis == 0 || axis == -2;
      if (by_rows ? item.cols() != acc.cols() : item.rows() != acc.rows()) return mismatch();
      left = by_rows ? acc.rows() : acc.cols();
      right = by_rows ? item.rows() : item.cols();
    }
    std::uint64_t joined = 0;
    if (__builtin_add_overflow(left, right, &joined)) return refuse(op, concat_refusal(acc, item, axis, kTooLong));
    if (acc.is_vector()) {
      acc = Dimension::vector(joined);
    } else {
      acc = by_rows ? Dimension::matrix(joined, acc.cols()) : Dimension::matrix(acc.rows(), joined);
    }
  }
  return ExprMetadata{acc, dtype};
}

// With no axis, or with a scalar input, the result is a scalar. argmax and argmin always give
// Float; the other reductions keep the input's dtype. Reducing a matrix along axis 0 collapses its
// rows and leaves a vector of its column count.
RequiredMeta infer_reduction(std::string_view op, std::span<const ExprNode> args, const ExprNode::Kwargs& kwargs) {
  const ExprMetadata input = KS_TRY(required_meta(op, arg_at(args, 0), "input"));
  const std::optional<std::int64_t> axis = KS_TRY(literal_optional_axis(op, kwarg(kwargs, "axis")));
  const DType dtype = (op == "argmax" || op == "argmin") ? DType::Float : input.dtype;
  const Dimension d = input.dim;
  if (!axis || d.is_scalar()) return ExprMetadata{Dimension::scalar(), dtype};
  if (d.is_vector() && is_one_of(axis, 0, -1)) return ExprMetadata{Dimension::scalar(), dtype};
  if (d.is_matrix() && is_one_of(axis, 0, -2)) return ExprMetadata{Dimension::vector(d.cols()), dtype};
  if (d.is_matrix() && is_one_of(axis, 1, -1)) return ExprMetadata{Dimension::vector(d.rows()), dtype};
  return invalid_axis(op, *axis, d);
}

RequiredMeta infer_solve(std::span<const ExprNode> args) {
  constexpr std::string_view op = "solve";
  const ExprMetadata a = KS_TRY(required_meta(op, arg_at(args, 0), "coefficient matrix"));
  const ExprMetadata b = KS_TRY(required_meta(op, arg_at(args, 1), "right-hand side"));
  if (!a.dim.is_matrix()) return refuse(op, "A must be a matrix, got " + a.dim.to_string());
  const std::uint64_t r = a.dim.rows();
  if (r != a.dim.cols()) {
    return refuse(op, "A must be square, got " + std::to_string(r) + "x" + std::to_string(a.dim.cols()));
  }
  // A scalar right-hand side counts as a leading length of 1. The result keeps b's shape, so a
  // vector b gives a vector and a matrix b gives a matrix.
  const std::uint64_t lead = b.dim.is_scalar() ? 1 : b.dim.first();
  if (lead != r) {
    return refuse(op, "b.shape[0] must equal " + std::to_string(r) + ", got " + std::to_string(lead));
  }
  return ExprMetadata{b.dim, DType::Float};
}

RequiredMeta infer_inv(std::span<const ExprNode> args) {
  const ExprMetadata m = KS_TRY(first_argument_meta("inv", args));
  if (!m.dim.is_matrix() || m.dim.rows() != m.dim.cols()) {
    return refuse("inv", "requires a square matrix, got " + m.dim.to_string());
  }
  return m;
}

// A bare unsigned count is read as rank 1. Every array element is checked before the rank limit,
// so a long array with a non-integer element gets the integer message. A count of 1, [1] and []
// all give a scalar, while [1, n] stays a 1 x n matrix.
Expected<Dimension, MetadataError> literal_shape(std::string_view op, const ExprNode* node) {
  const ExprNode::Literal* literal = node ? node->if_literal() : nullptr;
  if (!literal) return refuse(op, "shape must be a literal");
  const JsonValue& value = literal->value;
  std::uint64_t counts[2] = {0, 0};
  std::size_t rank = 0;
  if (value.is_uint()) {
    counts[0] = value.as_uint();
    rank = 1;
  } else if (value.is_array()) {
    const auto list = value.as_array();
    for (const JsonValue& element : list) {
      if (!element.is_uint()) return refuse(op, "shape must contain non-negative integers");
    }
    if (list.size() > 2) return refuse(op, KestavoError::InvalidDimension(list.size()).message());
    rank = list.size();
    for (std::size_t i = 0; i < rank; ++i) counts[i] = list[i].as_uint();
  } else {
    return refuse(op, "shape must contain non-negative integers");
  }
  if (rank == 0 || (rank == 1 && counts[0] == 1)) return Dimension::scalar();
  if (rank == 1) return Dimension::vector(counts[0]);
  return Dimension::matrix(counts[0], counts[1]);
}

Expected<std::uint64_t, MetadataError> literal_integer(std::string_view op, const ExprNode* node) {
  const ExprNode::Literal* literal = node ? node->if_literal() : nullptr;
  if (!literal) return refuse(op, "matrix size must be an integer literal");
  if (!literal->value.is_uint()) return refuse(op, "matrix size must be a non-negative integer literal");
  return literal->value.as_uint();
}

// An absent node and a null literal both mean no axis. An unsigned value above the int64 maximum
// is refused with the same message as a non-literal.
Expected<std::optional<std::int64_t>, MetadataError> literal_optional_axis(std::string_view op, const ExprNode* node) {
  if (!node) return std::optional<std::int64_t>();
  if (const ExprNode::Literal* literal = node->if_literal()) {
    const JsonValue& value = literal->value;
    if (value.is_null()) return std::optional<std::int64_t>();
    if (value.is_negative_int()) return std::optional<std::int64_t>(value.as_negative_int());
    if (value.is_uint() && value.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::optional<std::int64_t>(static_cast<std::int64_t>(value.as_uint()));
    }
  }
  return refuse(op, "axis must be an integer literal or None");
}

// For example, a 2x3 matrix times a vector of 3 gives a vector of 2, and a scalar times a 1xk
// matrix gives a vector of k, or a scalar when k is 1.
std::optional<Dimension> matmul_shape(const Dimension& l, const Dimension& r) {
  using T = Dimension::Tag;
  switch (l.tag()) {
    case T::Scalar:
      if (r.is_scalar()) return Dimension::scalar();
      if (r.is_vector()) {
        if (r.first() == 1) return Dimension::scalar();
        return std::nullopt;
      }
      if (r.rows() == 1) return r.cols() == 1 ? Dimension::scalar() : Dimension::vector(r.cols());
      return std::nullopt;
    case T::Vector:
      if (r.is_scalar()) {
        if (l.first() == 1) return Dimension::scalar();
        return std::nullopt;
      }
      if (r.is_vector()) {
        if (l.first() == r.first()) return Dimension::scalar();
        return std::nullopt;
      }
      if (l.first() == r.rows()) return Dimension::vector(r.cols());
      return std::nullopt;
    case T::Matrix:
      if (r.is_scalar()) {
        if (l.cols() == 1) return l.rows() == 1 ? Dimension::scalar() : Dimension::vector(l.rows());
        return std::nullopt;
      }
      if (r.is_vector()) {
        if (l.cols() == r.first()) return Dimension::vector(l.rows());
        return std::nullopt;
      }
      if (l.cols() == r.rows()) return Dimension::matrix(l.rows(), r.cols());
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kestavo

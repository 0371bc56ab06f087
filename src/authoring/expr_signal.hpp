#pragma once
// The single constructor of expression signals, and the shape rules of
// literals.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/signal.hpp"
#include "codec/json_value.hpp"
#include "error/kestavo_error.hpp"
#include "ir/expr.hpp"
#include "ir/op_registry.hpp"
#include "model/types.hpp"

namespace kestavo {

// The same for an operation already found in the registry (the operator
// slots keep theirs).
Result<SignalRecord> make_expr_signal(const OpSpec& spec, std::vector<ExprNode> args, ExprNode::Kwargs kwargs,
                                  std::optional<Dimension> shape, std::optional<DType> dtype);

// The same, filling the default-constructed `out` in place; the error, or
// nothing on success (`out` is then complete).
std::optional<KestavoError> make_expr_signal_into(SignalRecord& out, const OpSpec& spec, std::vector<ExprNode> args,
                                                  ExprNode::Kwargs kwargs, std::optional<Dimension> shape,
                                                  std::optional<DType> dtype);

// Checks `op` against the registry, draws the next expression id ("e1",
// "e2", ...; only for a registered name, and before inference, so a failed
// inference still consumes it), infers the result's shape and element type
// and checks them against the explicit ones.
Result<SignalRecord> make_expr_signal(std::string op, std::vector<ExprNode> args, ExprNode::Kwargs kwargs,
                                  std::optional<Dimension> shape, std::optional<DType> dtype);

// The shape list of a JSON value: [] for a non-array, [0] for an empty
// array, else the length followed by the shape of the first element.
std::vector<std::uint64_t> infer_json_shape(const JsonValue& value);

// [] and [1] give Scalar, [n] Vector(n), [m, n] Matrix(m, n); longer lists
// give nothing.
std::optional<Dimension> dimension_from_list(const std::vector<std::uint64_t>& list);

// The literal node of a converted value: a Bool literal when the first leaf
// is a boolean. Refuses three or more levels of nesting and ragged arrays.
Result<ExprNode> literal_from_json(JsonValue value);

}  // namespace kestavo

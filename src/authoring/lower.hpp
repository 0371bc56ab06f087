#pragma once
// Lowers a temporary expression (operators on signals, used where the
// description needs a signal path) into a synthetic "Expr" block: one input
// per distinct signal the expression reads, one output "out" computing the
// expression rewritten to read those inputs, and one connection per input.
//
// The walks are iterative and visit each distinct node once, so deep chains
// and heavily shared trees cost their number of distinct nodes. The index is
// only read: a caller keeps one index current with `insert` and lowers many
// expressions against it, each at a cost independent of the index's size.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error/kestavo_error.hpp"
#include "ir/expr.hpp"
#include "ir/port.hpp"
#include "ir/signal_index.hpp"
#include "ir/system_ir.hpp"
#include "model/types.hpp"

namespace kestavo {

struct SyntheticExprInput {
  PortIr port;         // "in{i}", of kind input, shaped like its source
  std::string source;  // the signal path that feeds it

  friend bool operator==(const SyntheticExprInput&, const SyntheticExprInput&) = default;
};

struct SyntheticExprBlock {
  std::string path;                       // system path, ".", name
  std::string type_id;                    // "Expr"
  ExprNode expr;                          // reads the block's own inputs
  std::vector<SyntheticExprInput> inputs;  // by source path, byte order
  Dimension output_dim;
  DType output_dtype = DType::Float;

  friend bool operator==(const SyntheticExprBlock&, const SyntheticExprBlock&) = default;
};

// Per referenced signal path (byte order), the shape and element type each
// of its signal nodes records, in walk order. A node that other handles also
// hold is met once, so a shared subtree counts once however often it occurs;
// a tree without sharing gives one use per occurrence.
using SignalRefTable = std::map<std::string, std::vector<std::pair<Dimension, DType>>, std::less<>>;

// Source signal path to the port path of the input that replaces it.
struct SubstitutionHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using SubstitutionMap = std::unordered_map<std::string, std::string, SubstitutionHash, std::equal_to<>>;

// Adds the physical signals `expr` reads (non-empty path) to `table`;
// expression and constant signals are looked through.
void collect_signal_refs(const ExprNode& expr, SignalRefTable& table);

// `expr` with every signal whose path `substitutions` maps replaced by a
// reference to the mapped input port. Each rewritten shared subtree is
// built once and shared; unchanged subtrees are kept as they are.
ExprNode substitute_signal_refs(const ExprNode& expr, const SubstitutionMap& substitutions);

// The synthetic block `make_block_path(system_path, name)` for `expr`, every
// signal it reads checked against `index`. Fails, for the first path in
// byte order that fails, with AmbiguousExpressionSignal,
// UnknownExpressionSignal or ExpressionSignalMetadataMismatch (in that order
// of tests), and otherwise with MissingExpressionMetadata when the rewritten
// root states no shape and element type.
Result<SyntheticExprBlock> auto_expr_block(std::string_view name, std::string_view system_path, const ExprNode& expr,
                                           const SignalLookup& index);
// The same over a collected index.
Result<SyntheticExprBlock> auto_expr_block(std::string_view name, std::string_view system_path, const ExprNode& expr,
                                           const IrSignalIndex& index);

// The block description and the connections that feed its inputs, in input
// order.
std::pair<BlockIr, std::vector<ConnectionIr>> synth_to_block_ir(const SyntheticExprBlock& block);

}  // namespace kestavo

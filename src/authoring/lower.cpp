/*
 * Turns an expression into a synthetic block. It collects the physical signals the tree reads and
 * checks each against a signal lookup. It names one input per path in byte order, rewrites the
 * tree to read those inputs, and takes the output shape and type from the rewritten root. Rewriter
 * does the rewrite as an iterative post-order walk over an explicit value stack: it builds a node
 * only when something below it changed and reuses its result for shared records. synth_to_block_ir
 * then turns the synthetic block into a block description plus connections from each source path
 * to its input port.
 */
#include "authoring/lower.hpp"

#include <optional>

#include "ir/expr_walk.hpp"
#include "model/path.hpp"

namespace kestavo {

namespace {

// The part of a port path after its last "::" (the whole path without one).
std::string port_name_of(std::string_view path) {
  // rfind takes the last separator, so "sys::blk::in0" gives "in0"; the +2 skips both colons.
  const auto sep = path.rfind("::");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 2));
}

// Builds the rewritten tree bottom-up: a node is entered (its children
// scheduled), then, once their results sit on top of the value stack, built
// from them. Every occurrence is met; a shared record met again gives its
// kept result.
class Rewriter {
 public:
  // Holds the map by reference, so the map must outlive the rewriter.
  explicit Rewriter(const SubstitutionMap& substitutions) : substitutions_(substitutions) {}

  ExprNode run(const ExprNode& root) {
    // Every-occurrence mode leaves each parent exactly one result per child on the stack; the memo
    // lookup in enter keeps repeated shared records from being rebuilt.
    walk_expr<ExprRepeats::Every>(root, *this);
    // The root's result is the last value pushed by the walk.
    return std::move(values_.back());
  }

  ExprVisit enter(const ExprNode& node) {
    // A shared record already built pushes its kept result and skips its subtree, so a record
    // reused n times is rebuilt once.
    if (node.is_shared()) {
      const auto done = memo_.find(node.identity());
      if (done != memo_.end()) {
        values_.push_back(done->second);
        return ExprVisit::skip();
      }
    }
    // Results come back as the children in walk order.
    if (may_have_children(node.kind())) return ExprVisit::descend();
    // A leaf cannot change, so the node itself is its result.
    values_.push_back(node);
    return ExprVisit::skip();
  }

  // Replaces the node's children, now on top of the value stack, with the
  // rebuilt node (or the node itself when nothing below it changed).
  void leave(const ExprNode& node) {
    ExprNode result = build(node);
    // Only shared records are memoized, keyed by identity, so a later occurrence of the same
    // record reuses this result in enter.
    if (node.is_shared()) memo_.emplace(node.identity(), result);
    values_.push_back(std::move(result));
  }

 private:
  // Returns a pointer into the map, or null when the path is not substituted; the transparent hash
  // lets the view be looked up without building a string.
  const std::string* replacement(std::string_view path) const {
    const auto found = substitutions_.find(path);
    return found == substitutions_.end() ? nullptr : &found->second;
  }

  // An unchanged child result is the very node the parent holds, so equal identity means nothing
  // below it changed.
  static bool same(const ExprNode& a, const ExprNode& b) { return a.identity() == b.identity(); }

  ExprNode build(const ExprNode& node) {
    switch (node.kind()) {
      case ExprNode::Kind::Signal: {
        const ExprNode::SignalView s = node.as_signal();
        std::optional<ExprNode> expr;
        // The rewritten child expression, when the signal has one, is the top value on the stack.
        if (s.expr) {
          expr = std::move(values_.back());
          values_.pop_back();
        }
        const std::string* port_path = replacement(s.path);
        // Not substituted and unchanged below: the original node is returned, keeping its identity
        // for the parent's own check.
        if (!port_path && (!s.expr || same(*expr, *s.expr))) return node;
        // Copies every field of the signal, then overrides the child expression and, when
        // substituted, the name, path and kind.
        auto r = static_cast<ExprNode::Signal>(s);
        r.expr = std::move(expr);
        if (port_path) {
          // The signal now reads as a plain input port; e.g. path "blk::in0" gives name "in0".
          r.name = port_name_of(*port_path);
          r.path = *port_path;
          r.signal_kind = SignalKind::Input;
        }
        return ExprNode(std::move(r));
      }
      case ExprNode::Kind::List: {
        const auto& items = node.as_list().items;
        // The item results are the top items.size() values in item order; e.g. three items on a
        // stack of five start at index 2.
        const std::size_t first = values_.size() - items.size();
        bool changed = false;
        // The || stops comparing after the first change.
        for (std::size_t i = 0; i < items.size(); ++i) changed = changed || !same(values_[first + i], items[i]);
        if (!changed) {
          // Unchanged: the children's results are dropped from the stack before the original node
          // is returned.
          values_.resize(first);
          return node;
        }
        ExprNode::List r;
        r.items.assign(std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(first)),
                       std::make_move_iterator(values_.end()));
        values_.resize(first);
        return ExprNode(std::move(r));
      }
      case ExprNode::Kind::Expr: {
        const ExprNode::ExprView e = node.as_expr();
        // Args sit first on the stack, then kwargs, read in the kwargs map's iteration order.
        const std::size_t first = values_.size() - e.args.size() - e.kwargs.size();
        bool changed = false;
        for (std::size_t i = 0; i < e.args.size(); ++i) changed = changed || !same(values_[first + i], e.args[i]);
        {
          std::size_t i = first + e.args.size();
          for (const auto& entry : e.kwargs) changed = changed || !same(values_[i++], entry.second);
        }
        if (!changed) {
          values_.resize(first);
          return node;
        }
        ExprNode::Expr r;
        r.op = e.op;
        r.args.reserve(e.args.size());
        std::size_t i = first;
        for (; i < first + e.args.size(); ++i) r.args.push_back(std::move(values_[i]));
        r.kwargs.reserve(e.kwargs.size());
        // Kwargs are rebuilt in the same iteration order they were compared in, so each value
        // pairs with its key.
        for (const auto& entry : e.kwargs) r.kwargs.try_emplace(entry.first, std::move(values_[i++]));
        // Shape, dtype and expr_id are copied from the original, not recomputed.
        r.shape = e.shape;
        r.dtype = e.dtype;
        r.expr_id = e.expr_id;
        values_.resize(first);
        return ExprNode(std::move(r));
      }
      case ExprNode::Kind::Index:
      case ExprNode::Kind::Literal:
      case ExprNode::Kind::Resource:
        break;
    }
    return node;
  }

  const SubstitutionMap& substitutions_;
  std::vector<ExprNode> values_;
  std::unordered_map<const void*, ExprNode> memo_;  // results of shared records
};

}  // namespace

void collect_signal_refs(const ExprNode& expr, SignalRefTable& table) {
  walk_expr(expr, [&table](const ExprNode& node) {
    if (!node.is_signal()) return ExprVisit::descend();
    const ExprNode::SignalView s = node.as_signal();
    // Computed and pathless signals are descended into, so the physical signals inside an
    // expression signal are collected instead of the expression itself.
    if (is_computed(s.signal_kind) || s.path.empty()) return ExprVisit::descend();
    // A path seen for the first time starts with an empty use list.
    auto entry = table.find(s.path);
    if (entry == table.end()) entry = table.emplace(s.path, SignalRefTable::mapped_type{}).first;
    entry->second.emplace_back(s.dim, s.dtype);
    // A physical signal is a leaf reference, so nothing below it is visited.
    return ExprVisit::skip();
  });
}

ExprNode substitute_signal_refs(const ExprNode& expr, const SubstitutionMap& substitutions) {
  return Rewriter(substitutions).run(expr);
}

Result<SyntheticExprBlock> auto_expr_block(std::string_view name, std::string_view system_path, const ExprNode& expr,
                                           const SignalLookup& index) {
  // The block path is built before any check, so every failure can name the block.
  std::string block_path = make_block_path(system_path, name);

  SignalRefTable table;
  collect_signal_refs(expr, table);

  std::vector<SyntheticExprInput> inputs;
  inputs.reserve(table.size());
  SubstitutionMap substitutions;
  substitutions.reserve(table.size());
  std::size_t i = 0;
  // Inputs are numbered in the table's byte order: paths "a.x" and "b.y" become in0 and in1.
  for (const auto& [path, uses] : table) {
    if (index.is_duplicate(path)) return fail(KestavoError::AmbiguousExpressionSignal(path, block_path));
    const std::optional<SignalMetadata> declared = index.find(path);
    if (!declared) return fail(KestavoError::UnknownExpressionSignal(path, block_path));
    // Every recorded use must match the declared shape and type exactly; the first mismatch fails
    // the whole lowering.
    for (const auto& [dim, dtype] : uses) {
      if (dim != declared->port.dim || dtype != declared->port.dtype) {
        return fail(
            KestavoError::ExpressionSignalMetadataMismatch(path, dim, dtype, declared->port.dim, declared->port.dtype));
      }
    }
    std::string name = "in" + std::to_string(i);
    std::string port_path = make_port_path(block_path, name);
    // Maps the source path to the new port path for the rewrite below.
    substitutions.emplace(path, port_path);
    // The input copies the declared shape, type, texts and manifold, and keeps its source path for
    // the connection.
    SyntheticExprInput input{.port = {.port = {.name = std::move(name),
                                               .path = std::move(port_path),
                                               .dim = declared->port.dim,
                                               .dtype = declared->port.dtype,
                                               .texts = declared->port.texts},
                                      .signal_kind = SignalKind::Input,
                                      .manifold = declared->manifold},
                             .source = path};
    inputs.push_back(std::move(input));
    ++i;
  }

  ExprNode rewritten = substitute_signal_refs(expr, substitutions);

  // The metadata the root records, taken as it stands: nothing is inferred.
  std::optional<Dimension> output_dim;
  std::optional<DType> output_dtype;
  // Only Expr, Signal and Literal roots supply metadata; any other root kind leaves both empty and
  // fails below.
  if (const auto e = rewritten.if_expr()) {
    output_dim = e->shape;
    output_dtype = e->dtype;
  } else if (const auto s = rewritten.if_signal()) {
    output_dim = s->dim;
    output_dtype = s->dtype;
  } else if (const ExprNode::Literal* l = rewritten.if_literal()) {
    output_dim = l->shape;
    output_dtype = l->dtype;
  }
  if (!output_dim || !output_dtype) return fail(KestavoError::MissingExpressionMetadata(std::move(block_path)));

  SyntheticExprBlock block;
  block.path = std::move(block_path);
  block.type_id = "Expr";
  block.expr = std::move(rewritten);
  block.inputs = std::move(inputs);
  block.output_dim = *output_dim;
  block.output_dtype = *output_dtype;
  return block;
}

Result<SyntheticExprBlock> auto_expr_block(std::string_view name, std::string_view system_path, const ExprNode& expr,
                                           const IrSignalIndex& index) {
  // Adapts the collected index to the lookup interface and delegates.
  return auto_expr_block(name, system_path, expr, IndexLookup(index));
}

std::pair<BlockIr, std::vector<ConnectionIr>> synth_to_block_ir(const SyntheticExprBlock& synthetic) {
  BlockIr block;
  const auto dot = synthetic.path.rfind('.');
  // The block name is the last dotted segment: "top.sub.e1" gives "e1"; a path without a dot is
  // its own name.
  block.name = dot == std::string::npos ? synthetic.path : synthetic.path.substr(dot + 1);
  block.type_id = synthetic.type_id;
  // An empty JSON object: the block takes no configuration.
  block.config = JsonValue(JsonValue::Object{});

  std::vector<ConnectionIr> connections;
  connections.reserve(synthetic.inputs.size());
  for (const SyntheticExprInput& input : synthetic.inputs) {
    // Inputs are keyed by port name; insert_or_assign replaces any port already under that name.
    block.inputs.insert_or_assign(input.port.port.name,
                                  PortDecl{.port = input.port.port, .kind = SignalKind::Input, .manifold = input.port.manifold});
    // Each connection runs from the source signal path to the input's port path, in input order.
    connections.push_back(ConnectionIr{input.source, input.port.port.path});
  }

  // The single output "out" takes the root's shape and type, with a Euclidean manifold.
  block.outputs.emplace("out", PortDecl{.port = {.name = "out",
                                                 .path = make_port_path(synthetic.path, "out"),
                                                 .dim = synthetic.output_dim,
                                                 .dtype = synthetic.output_dtype},
                                        .kind = SignalKind::Output,
                                        .manifold = Manifold::Euclidean});
  // The output's expression is the rewritten tree, which reads the block's own inputs.
  block.output_exprs.emplace("out", synthetic.expr);
  return {std::move(block), std::move(connections)};
}

}  // namespace kestavo

#include "ir/block_interface.hpp"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ir/refs.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

namespace {

// The declaration's port fields but its path.
EntryPort entry_port(const PortDecl& decl) {
  const PortFields& p = decl.port;
  return {.name = p.name, .dim = p.dim, .dtype = p.dtype, .unit = p.unit, .description = p.description};
}

// The sources of a block's outputs, by position in `outputs`, and whether
// its output expressions read one another in a cycle. An output expression
// that reads another output of the block which has an expression reads
// what that expression reads: each expression is walked once, and what it
// reads directly is passed on to every expression that reaches it.
struct OwnOutputs {
  std::vector<OutputSource> sources;
  bool cycle = false;
};

OwnOutputs own_outputs(const BlockIr& block, const std::unordered_set<std::string_view>& input_paths) {
  const std::size_t n = block.outputs.size();
  OwnOutputs out;
  out.sources.assign(n, block.jacobian ? OutputSource::Input : OutputSource::State);
  if (block.output_exprs.empty()) return out;

  // Outputs by their stored path; an expression is looked up by the key.
  std::vector<const ExprNode*> expr_of(n, nullptr);
  std::unordered_map<std::string_view, std::size_t> by_path;
  by_path.reserve(n);
  std::size_t i = 0;
  for (const auto& [key, decl] : block.outputs) {
    if (auto it = block.output_exprs.find(key); it != block.output_exprs.end()) expr_of[i] = &it->second;
    by_path.emplace(decl.port.path, i++);
  }

  // readers[j]: the outputs whose expressions read output j; unread[i]: how
  // many of the outputs that output i reads are not yet settled (below).
  std::vector<std::vector<std::size_t>> readers(n);
  std::vector<std::size_t> unread(n, 0);
  std::vector<std::size_t> todo;
  std::size_t with_expr = 0;
  for (i = 0; i < n; ++i) {
    if (!expr_of[i]) continue;
    ++with_expr;
    const OutputExprReads reads = output_expr_reads(*expr_of[i]);
    for (const std::string_view path : reads.paths) {
      if (!input_paths.contains(path)) continue;
      out.sources[i] = OutputSource::Input;
      break;
    }
    for (const std::string_view path : reads.bare_outputs) {
      const auto read = by_path.find(path);
      if (read == by_path.end() || !expr_of[read->second]) continue;
      readers[read->second].push_back(i);
      ++unread[i];
    }
  }

  if (!block.jacobian) {
    for (i = 0; i < n; ++i)
      if (out.sources[i] == OutputSource::Input) todo.push_back(i);
    while (!todo.empty()) {
      const std::size_t j = todo.back();
      todo.pop_back();
      for (const std::size_t reader : readers[j]) {
        if (out.sources[reader] == OutputSource::Input) continue;
        out.sources[reader] = OutputSource::Input;
        todo.push_back(reader);
      }
    }
  }

  // Peel off the outputs whose reads are all settled; what is left reads
  // itself, directly or through others.
  std::size_t settled = 0;
  for (i = 0; i < n; ++i)
    if (expr_of[i] && unread[i] == 0) todo.push_back(i);
  while (!todo.empty()) {
    const std::size_t j = todo.back();
    todo.pop_back();
    ++settled;
    for (const std::size_t reader : readers[j])
      if (--unread[reader] == 0) todo.push_back(reader);
  }
  out.cycle = settled < with_expr;
  return out;
}

}  // namespace

BlockInterface BlockInterface::from_block_ir(const BlockIr& block) {
  bool output_cycle = false;
  return from_block_ir(block, output_cycle);
}

BlockInterface BlockInterface::from_block_ir(const BlockIr& block, bool& output_cycle) {
  // Matched by the declarations' stored paths, not by their keys.
  std::unordered_set<std::string_view> input_paths;
  input_paths.reserve(block.inputs.size());
  for (const auto& [key, decl] : block.inputs) input_paths.insert(decl.port.path);
  OwnOutputs own = own_outputs(block, input_paths);
  output_cycle = own.cycle;

  // Declarations come in key order: every entry is appended.
  BlockInterface out;
  out.inputs.reserve(block.inputs.size());
  out.outputs.reserve(block.outputs.size());
  out.states.reserve(block.states.size());
  out.discrete_states.reserve(block.discrete_states.size());
  out.params.reserve(block.params.size());
  for (const auto& [key, decl] : block.inputs) out.inputs.insert_or_assign(key, InputSpec{.port = entry_port(decl)});
  std::size_t i = 0;
  for (const auto& [key, decl] : block.outputs)
    out.outputs.insert_or_assign(key, OutputSpec{.port = entry_port(decl), .source = own.sources[i++]});
  for (const auto& [key, decl] : block.states) {
    out.states.insert_or_assign(
        key, StateSpec{.port = entry_port(decl), .manifold = decl.manifold.value_or(Manifold::Euclidean)});
  }
  for (const auto& [key, decl] : block.discrete_states)
    out.discrete_states.insert_or_assign(key, DiscreteStateSpec{.port = entry_port(decl)});
  for (const auto& [key, decl] : block.params)
    out.params.insert_or_assign(key, ParamSpec{.port = entry_port(decl), .default_value = decl.default_value});
  return out;
}

}  // namespace kestavo

#include "ir/block_interface.hpp"

#include <algorithm>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ir/refs.hpp"
#include "ir/system_ir.hpp"
#include "support/text_store.hpp"

namespace kestavo {

namespace {

// The sources of a block's outputs, by position in `outputs`, and whether
// its output expressions read one another in a cycle. An output expression
// that reads another output of the block which has an expression reads
// what that expression reads: each expression is walked once, and what it
// reads directly is passed on to every expression that reaches it.
//
// Derived for every block of a compile, so the working lists live in one
// scratch per thread and are sorted vectors, not hash tables: a block costs
// no allocation once the lists have grown to the largest block met.
struct OwnOutputs {
  std::vector<OutputSource> sources;
  bool cycle = false;

  // Scratch, emptied by each derivation.
  std::vector<std::string_view> input_paths;                   // sorted
  std::vector<std::pair<std::string_view, std::size_t>> by_path;  // sorted by path, then position
  std::vector<const ExprNode*> expr_of;
  std::vector<std::pair<std::size_t, std::size_t>> reads;  // (read output, reader)
  std::vector<std::size_t> reader_of;                      // the readers, by the output read
  std::vector<std::size_t> first_reader;                   // into `reader_of`, by output
  std::vector<std::size_t> unread;
  std::vector<std::size_t> todo;
  OutputExprReads expr_reads;

  // The outputs whose expressions read output j.
  std::span<const std::size_t> readers(std::size_t j) const {
    return std::span(reader_of).subspan(first_reader[j], first_reader[j + 1] - first_reader[j]);
  }
  void derive(const BlockIr& block);
  // The most entries any list has room for.
  std::size_t held() const {
    return std::max({sources.capacity(), input_paths.capacity(), by_path.capacity(), reads.capacity(),
                     expr_reads.paths.capacity(), expr_reads.bare_outputs.capacity()});
  }
};

void OwnOutputs::derive(const BlockIr& block) {
  const std::size_t n = block.outputs.size();
  sources.assign(n, block.jacobian ? OutputSource::Input : OutputSource::State);
  cycle = false;
  if (block.output_exprs.empty()) return;

  // Matched by the declarations' stored paths, not by their keys.
  input_paths.clear();
  for (const auto& [key, decl] : block.inputs) input_paths.push_back(decl.port.path);
  std::sort(input_paths.begin(), input_paths.end());

  // Outputs by their stored path, the first of a path standing for it; an
  // expression is looked up by the key.
  expr_of.assign(n, nullptr);
  by_path.clear();
  std::size_t i = 0;
  for (const auto& [key, decl] : block.outputs) {
    if (auto it = block.output_exprs.find(key); it != block.output_exprs.end()) expr_of[i] = &it->second;
    by_path.emplace_back(decl.port.path, i++);
  }
  std::sort(by_path.begin(), by_path.end());

  // reads: which outputs with an expression each expression reads; unread[i]:
  // how many of the outputs that output i reads are not yet settled (below).
  reads.clear();
  unread.assign(n, 0);
  std::size_t with_expr = 0;
  for (i = 0; i < n; ++i) {
    if (!expr_of[i]) continue;
    ++with_expr;
    output_expr_reads(*expr_of[i], expr_reads);
    for (const std::string_view path : expr_reads.paths) {
      if (!std::binary_search(input_paths.begin(), input_paths.end(), path)) continue;
      sources[i] = OutputSource::Input;
      break;
    }
    for (const std::string_view path : expr_reads.bare_outputs) {
      const auto read = std::lower_bound(by_path.begin(), by_path.end(), path,
                                         [](const auto& entry, std::string_view p) { return entry.first < p; });
      if (read == by_path.end() || read->first != path || !expr_of[read->second]) continue;
      reads.emplace_back(read->second, i);
      ++unread[i];
    }
  }
  // Grouped by the output read: counted, then placed.
  first_reader.assign(n + 1, 0);
  for (const auto& [j, reader] : reads) ++first_reader[j + 1];
  for (std::size_t j = 0; j < n; ++j) first_reader[j + 1] += first_reader[j];
  todo.assign(first_reader.begin(), first_reader.end() - 1);
  reader_of.resize(reads.size());
  for (const auto& [j, reader] : reads) reader_of[todo[j]++] = reader;
  todo.clear();

  if (!block.jacobian) {
    for (i = 0; i < n; ++i)
      if (sources[i] == OutputSource::Input) todo.push_back(i);
    while (!todo.empty()) {
      const std::size_t j = todo.back();
      todo.pop_back();
      for (const std::size_t reader : readers(j)) {
        if (sources[reader] == OutputSource::Input) continue;
        sources[reader] = OutputSource::Input;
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
    for (const std::size_t reader : readers(j))
      if (--unread[reader] == 0) todo.push_back(reader);
  }
  cycle = settled < with_expr;
}

// A declaration's texts through its accessors, an entry's as they stand.
const std::string& unit_of(const PortFields& p) { return p.unit(); }
const std::string& unit_of(const EntryPort& p) { return p.unit; }
const std::string& description_of(const PortFields& p) { return p.description(); }
const std::string& description_of(const EntryPort& p) { return p.description; }

// An entry of `port`'s fields (a declaration's or an entry's) under `key`.
template <class Port>
void append_port(BlockInterface& out, BlockInterface::Section s, std::string_view key, const Port& port,
                 std::uint8_t kind, std::optional<JsonValue>&& default_value) {
  BlockInterface::Entry e{.key = out.add_text(key), .dtype = port.dtype, .kind = kind};
  e.set_dim(port.dim);
  e.name = out.add_name(e.key, port.name);
  e.unit = out.add_text(unit_of(port));
  e.description = out.add_text(description_of(port));
  out.append(s, e, std::move(default_value));
}

}  // namespace

BlockInterface BlockInterface::from_block_ir(const BlockIr& block) {
  bool output_cycle = false;
  return from_block_ir(block, output_cycle);
}

BlockInterface BlockInterface::from_block_ir(const BlockIr& block, bool& output_cycle) {
  thread_local OwnOutputs own;
  // A rare wide block's lists are not kept for the blocks after it.
  constexpr std::size_t kKept = 256;
  struct Trim {
    ~Trim() {
      if (own.held() > kKept) own = OwnOutputs();
    }
  } trim;
  own.derive(block);
  output_cycle = own.cycle;

  // Sized once: every key and text, names equal to their keys left out.
  std::size_t entries = 0;
  std::size_t bytes = 0;
  const auto count = [&](const auto& decls) {
    entries += decls.size();
    for (const auto& [key, decl] : decls) {
      const PortFields& p = decl.port;
      bytes += key.size() + (p.name == key ? 0 : p.name.size()) + p.unit().size() + p.description().size();
    }
  };
  count(block.inputs);
  count(block.outputs);
  count(block.states);
  count(block.discrete_states);
  count(block.params);

  // Declarations come in key order: every entry is appended.
  BlockInterface out;
  out.reserve(entries, bytes);
  const auto add = [&out](Section s, const std::string& key, const PortDecl& decl, std::uint8_t kind,
                          std::optional<JsonValue> default_value) {
    append_port(out, s, key, decl.port, kind, std::move(default_value));
  };
  for (const auto& [key, decl] : block.inputs) add(Section::Inputs, key, decl, 0, std::nullopt);
  std::size_t i = 0;
  for (const auto& [key, decl] : block.outputs)
    add(Section::Outputs, key, decl, static_cast<std::uint8_t>(own.sources[i++]), std::nullopt);
  for (const auto& [key, decl] : block.states)
    add(Section::States, key, decl, static_cast<std::uint8_t>(decl.manifold.value_or(Manifold::Euclidean)),
        std::nullopt);
  for (const auto& [key, decl] : block.discrete_states) add(Section::DiscreteStates, key, decl, 0, std::nullopt);
  for (const auto& [key, decl] : block.params) add(Section::Params, key, decl, 0, decl.default_value.as_optional());
  return out;
}

BlockInterface::BlockInterface(const BlockInterfaceSpecs& specs) {
  const auto add = [this](Section s, const std::string& key, const EntryPort& p, std::uint8_t kind,
                          std::optional<JsonValue> default_value) {
    append_port(*this, s, key, p, kind, std::move(default_value));
  };
  entries_.reserve(specs.inputs.size() + specs.outputs.size() + specs.states.size() + specs.discrete_states.size() +
                   specs.params.size());
  for (const auto& [key, spec] : specs.inputs) add(Section::Inputs, key, spec.port, 0, std::nullopt);
  for (const auto& [key, spec] : specs.outputs)
    add(Section::Outputs, key, spec.port, static_cast<std::uint8_t>(spec.source), std::nullopt);
  for (const auto& [key, spec] : specs.states)
    add(Section::States, key, spec.port, static_cast<std::uint8_t>(spec.manifold), std::nullopt);
  for (const auto& [key, spec] : specs.discrete_states) add(Section::DiscreteStates, key, spec.port, 0, std::nullopt);
  for (const auto& [key, spec] : specs.params) add(Section::Params, key, spec.port, 0, spec.default_value);
}

const BlockInterface::Entry* BlockInterface::find(Section s, std::string_view key) const {
  const std::span<const Entry> entries = section(s);
  const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [this](const Entry& e, std::string_view k) { return text(e.key) < k; });
  return it != entries.end() && text(it->key) == key ? &*it : nullptr;
}

EntryPort BlockInterface::port(const Entry& e) const {
  return {.name = std::string(name(e)),
          .dim = e.dim(),
          .dtype = e.dtype,
          .unit = std::string(unit(e)),
          .description = std::string(description(e))};
}

BlockInterfaceSpecs BlockInterface::specs() const {
  BlockInterfaceSpecs out;
  for (const Entry& e : inputs()) out.inputs.insert_or_assign(std::string(key(e)), InputSpec{.port = port(e)});
  for (const Entry& e : outputs())
    out.outputs.insert_or_assign(std::string(key(e)), OutputSpec{.port = port(e), .source = source(e)});
  for (const Entry& e : states())
    out.states.insert_or_assign(std::string(key(e)), StateSpec{.port = port(e), .manifold = manifold(e)});
  for (const Entry& e : discrete_states())
    out.discrete_states.insert_or_assign(std::string(key(e)), DiscreteStateSpec{.port = port(e)});
  for (const Entry& e : params()) {
    const JsonValue* d = default_value(e);
    out.params.insert_or_assign(std::string(key(e)), ParamSpec{.port = port(e), .default_value = d
                                                                                      ? std::optional<JsonValue>(*d)
                                                                                      : std::nullopt});
  }
  return out;
}

void BlockInterface::reserve(std::size_t entries, std::size_t text_bytes) {
  entries_.reserve(entries);
  texts_.reserve(text_bytes);
}

BlockInterface::Text BlockInterface::add_text(std::string_view t) {
  if (t.empty()) return {};
  return Text{.at = append_text32(texts_, t), .size = static_cast<std::uint32_t>(t.size())};
}

void BlockInterface::append(Section s, const Entry& e, std::optional<JsonValue>&& default_value) {
  append(s, e);
  if (default_value) {
    entries_.back().default_value = static_cast<std::uint32_t>(defaults_.size());
    defaults_.push_back(std::move(*default_value));
  }
}

void BlockInterface::append(Section s, const Entry& e) {
  if (entries_.size() >= kNone) throw std::bad_alloc();
  entries_.push_back(e);
  entries_.back().default_value = kNone;
  for (std::size_t i = static_cast<std::size_t>(s); i < kSections; ++i)
    ends_[i] = static_cast<std::uint32_t>(entries_.size());
}

void BlockInterface::clear() {
  entries_.clear();
  texts_.clear();
  defaults_.clear();
  ends_ = {};
}

BlockInterface BlockInterface::take_exact() {
  BlockInterface out;
  // Copies made by construction: they take exactly the room they need.
  out.entries_ = std::vector<Entry>(entries_);
  out.texts_ = std::string(texts_);
  out.defaults_.reserve(defaults_.size());
  for (JsonValue& d : defaults_) out.defaults_.push_back(std::move(d));
  out.ends_ = ends_;
  clear();
  return out;
}

bool operator==(const BlockInterface& a, const BlockInterface& b) {
  if (a.ends_ != b.ends_) return false;
  for (std::size_t i = 0; i < a.entries_.size(); ++i) {
    const BlockInterface::Entry& x = a.entries_[i];
    const BlockInterface::Entry& y = b.entries_[i];
    if (a.key(x) != b.key(y) || a.name(x) != b.name(y) || x.dim() != y.dim() || x.dtype != y.dtype ||
        a.unit(x) != b.unit(y) || a.description(x) != b.description(y) || x.kind != y.kind) {
      return false;
    }
    const JsonValue* dx = a.default_value(x);
    const JsonValue* dy = b.default_value(y);
    if ((dx == nullptr) != (dy == nullptr) || (dx && !(*dx == *dy))) return false;
  }
  return true;
}

}  // namespace kestavo

#include "compiler/slices.hpp"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

#include "compiler/context.hpp"
#include "ir/refs.hpp"
#include "model/path.hpp"
#include "support/prefetch.hpp"
#include "support/text.hpp"
#include "topology/topology_paths.hpp"

namespace kestavo {
namespace {

// The arguments' records of the roots ahead, prefetched before the walk of
// this root's references, in levels: a root's handle, then its record once
// the handle is in, then its arguments' once the record is. In a large
// model each would otherwise be a miss the walk waits on, one after the
// other.
void prefetch_root_arguments(const std::vector<const ExprNode*>& expressions, std::size_t id) {
  constexpr std::size_t kAhead = kPrefetchRootsAhead;
  if (id + 3 * kAhead < expressions.size()) prefetch(expressions[id + 3 * kAhead]);
  if (id + 2 * kAhead < expressions.size()) prefetch(expressions[id + 2 * kAhead]->identity());
  if (id + kAhead < expressions.size()) {
    const ExprNode& root = *expressions[id + kAhead];
    if (root.identity() != nullptr && root.kind() == ExprNode::Kind::Expr)
      for (const ExprNode& arg : root.as_expr().args) prefetch(arg.identity());
  }
}

constexpr std::string_view kPortSeparator = "::";

// The part after the last "::"; the whole text when there is none.
std::string_view after_last_separator(std::string_view text) {
  const std::size_t at = text.rfind(kPortSeparator);
  return at == std::string_view::npos ? text : text.substr(at + kPortSeparator.size());
}

const ProgramExprMap& expressions_for(const BlockProgram& program, RootKind kind) {
  switch (kind) {
    case RootKind::StateOutput:
      return program.state_outputs;
    case RootKind::InputOutput:
      return program.input_outputs;
    case RootKind::Dynamics:
      return program.dynamics;
    case RootKind::NextStep:
      return program.next_step;
    case RootKind::Constraint:
      return program.constraints;
    case RootKind::Effect:
      break;
  }
  return program.effects;
}

// Outputs and effects are recorded by name; derivatives, updates and
// constraints are keyed by state path and recorded by port name.
std::string_view recorded_name(std::string_view name, RootKind kind) {
  const bool keyed_by_path = kind == RootKind::Dynamics || kind == RootKind::NextStep || kind == RootKind::Constraint;
  return keyed_by_path ? after_last_separator(name) : name;
}

constexpr RootKind kRootKinds[] = {RootKind::StateOutput, RootKind::InputOutput, RootKind::Dynamics,
                                   RootKind::NextStep,    RootKind::Constraint,  RootKind::Effect};

// The set of a block slice (its field) that records a root of each kind, by
// RootKind, and the set of the inputs the roots read.
using BlockSlice = BlockExecutionSlice;
constexpr std::uint8_t kRecordedSet[] = {field_of<BlockSlice, "state_outputs">, field_of<BlockSlice, "input_outputs">,
                                         field_of<BlockSlice, "dynamics">,      field_of<BlockSlice, "next_step">,
                                         field_of<BlockSlice, "constraints">,   field_of<BlockSlice, "effects">};
constexpr std::uint8_t kInputSet = field_of<BlockSlice, "input_routes">;

// Why a root is not in the programs.
std::string missing_root_message(const BlockProgramMap& programs, std::string_view block_path, std::string_view name) {
  if (programs.find(block_path) == programs.end()) {
    return "missing block program for execution slice " + quoted(block_path);
  }
  std::string root(block_path);
  root += kPortSeparator;
  root += name;
  return "missing expression root " + quoted(root);
}

// Distinct texts numbered in the order first met, each found by a hash
// table over views of texts that live elsewhere (program keys, the plan's
// block paths): none is copied, but for the few made here, kept in `made_`.
class PathViews {
 public:
  // Room for this many texts without growing.
  void reserve(std::size_t count) {
    texts_.reserve(count);
    std::size_t slots = 64;
    while (slots < count * 2) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
  }
  std::size_t size() const { return texts_.size(); }
  std::string_view view(PathId id) const { return texts_[id]; }

  PathId find(std::string_view text) const { return find(text, hash_of(text)); }
  // `text` must outlive the table.
  PathId intern(std::string_view text) {
    const std::uint32_t hash = hash_of(text);
    const PathId found = find(text, hash);
    return found != kNoIndex ? found : add(text, hash);
  }
  // The same for a text made by the caller, kept here when new.
  PathId intern_made(std::string text) {
    const std::uint32_t hash = hash_of(text);
    const PathId found = find(text, hash);
    if (found != kNoIndex) return found;
    made_.push_back(std::move(text));
    return add(made_.back(), hash);
  }

 private:
  PathId find(std::string_view text, std::uint32_t hash) const {
    if (slots_.empty()) return kNoIndex;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i].id != kNoIndex; i = (i + 1) & mask) {
      if (slots_[i].hash == hash && texts_[slots_[i].id] == text) return slots_[i].id;
    }
    return kNoIndex;
  }

  struct Slot {
    PathId id = kNoIndex;  // kNoIndex when empty
    std::uint32_t hash = 0;
  };

  static std::uint32_t hash_of(std::string_view text) {
    const std::size_t h = std::hash<std::string_view>{}(text);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }
  PathId add(std::string_view text, std::uint32_t hash) {
    // At most half full, so probes stay short.
    if ((texts_.size() + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 64 : slots_.size() * 2);
    if (texts_.size() >= kNoIndex) throw std::bad_alloc();
    const auto id = static_cast<PathId>(texts_.size());
    texts_.push_back(text);
    place(Slot{id, hash});
    return id;
  }
  void place(Slot slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots_[i].id != kNoIndex) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  void rehash(std::size_t count) {
    std::vector<Slot> old(count);
    old.swap(slots_);
    for (const Slot slot : old) {
      if (slot.id != kNoIndex) place(slot);
    }
  }

  std::vector<std::string_view> texts_;  // by id
  std::vector<Slot> slots_;              // open addressing, a power of two
  std::deque<std::string> made_;
};

// The input and output paths of a plan, each filed as (path, name): the
// path, a block's or a system's, held once in a table of paths, and each
// path's names in a short run ordered by name. A text is looked for at
// each "::" in it as the place where the two parts meet, so that a path or
// a name holding a "::" of its own is found as its whole text would be; of
// several inputs (or outputs) of one text, the last numbered is found.
class PortNames {
 public:
  struct Found {
    std::uint32_t input = kNoIndex;
    std::uint32_t output = kNoIndex;
  };

  // `keys` (the program keys, each once) are the first paths, numbered as
  // given; room for `ports` inputs and outputs.
  PortNames(const std::vector<std::string_view>& keys, std::size_t ports) {
    paths_.reserve(keys.size());
    keys_.reserve(keys.size());
    for (const std::string_view key : keys) {
      // A path with no "::" and no ':' at its end meets a name at one place.
      const bool plain = key.find(kPortSeparator) == std::string_view::npos && !key.ends_with(':');
      keys_.push_back(Key{key, paths_.intern(key), plain});
    }
    pending_.reserve(ports);
    pending_paths_.reserve(ports);
  }
  PathId key_path(std::uint32_t key) const { return keys_[key].path; }
  // Room for this many inputs and outputs.
  void reserve(std::size_t inputs, std::size_t outputs) {
    input_at_.reserve(inputs);
    output_at_.reserve(outputs);
  }

  // `text` must outlive the table.
  PathId path(std::string_view text) { return paths_.intern(text); }
  PathId made_path(std::string text) { return paths_.intern_made(std::move(text)); }
  // Inputs and outputs are each numbered from 0 up, one at a time.
  void add_input(PathId path, std::string_view name, std::uint32_t number) {
    input_at_.push_back(static_cast<std::uint32_t>(pending_.size()));
    add(path, name, number, 0);
  }
  void add_output(PathId path, std::string_view name, std::uint32_t number) {
    output_at_.push_back(static_cast<std::uint32_t>(pending_.size()));
    add(path, name, number, kOutput);
  }
  // After the last add, before any lookup. A context's names are added
  // together under its path, so that each path's names are most often one
  // run already, short enough to be read in place.
  void sort() {
    ranges_.assign(paths_.size(), Range{});
    bool in_place = true;
    for (std::uint32_t i = 0; i < pending_.size() && in_place;) {
      const PathId path = pending_paths_[i];
      std::uint32_t end = i + 1;
      while (end < pending_.size() && pending_paths_[end] == path) ++end;
      in_place = ranges_[path].end == 0 && end - i <= kScanned;
      ranges_[path] = Range{i, end};
      i = end;
    }
    if (in_place) return;
    // Else each path's names copied together, and ordered when many.
    std::vector<std::uint32_t> counts(paths_.size() + 1, 0);
    for (const PathId path : pending_paths_) ++counts[path + 1];
    for (std::size_t p = 0; p + 1 < counts.size(); ++p) counts[p + 1] += counts[p];
    for (std::size_t p = 0; p < ranges_.size(); ++p) ranges_[p] = Range{counts[p], counts[p + 1]};
    names_.resize(pending_.size());
    for (std::size_t i = 0; i < pending_.size(); ++i) names_[counts[pending_paths_[i]]++] = pending_[i];
    const auto before = [](const Name& a, const Name& b) {
      const int order = a.text().compare(b.text());
      return order != 0 ? order < 0 : a.number < b.number;
    };
    for (const Range& range : ranges_) {
      const auto first = names_.begin() + range.begin;
      const auto last = names_.begin() + range.end;
      if (range.end - range.begin > kScanned && !std::is_sorted(first, last, before)) std::sort(first, last, before);
    }
    copied_ = true;
  }
  // The last input and the last output whose path is `text`.
  Found find(std::string_view text) const { return find(text, {}, kNoIndex); }
  // The same for a reference of the program of key `key`, which is most
  // often to a port of its own block: found without hashing.
  Found find_from(std::string_view text, std::uint32_t key) const {
    const Key& own = keys_[key];
    const std::size_t size = own.text.size();
    if (own.plain && text.size() >= size + kPortSeparator.size() && text.substr(size, 2) == kPortSeparator &&
        text.starts_with(own.text)) {
      // With no ':' in the name, the "::" after the path is the text's only one.
      const std::string_view name = text.substr(size + kPortSeparator.size());
      if (name.find(':') == std::string_view::npos) {
        Found found;
        search(own.path, name, found);
        return found;
      }
    }
    return find(text, own.text, own.path);
  }
  // The name input `number` was added with.
  std::string_view input_name(std::uint32_t number) const { return pending_[input_at_[number]].text(); }
  // The last output whose path is that of output `number`.
  std::uint32_t output_like(std::uint32_t number) const {
    const std::uint32_t i = output_at_[number];
    const PathId path = pending_paths_[i];
    const std::string_view head = paths_.view(path);
    const std::string_view name = pending_[i].text();
    // A path with one "::" has one way to be split.
    const bool split_once = head.find(kPortSeparator) == std::string_view::npos && !head.ends_with(':') &&
                            !name.starts_with(':') && name.find(kPortSeparator) == std::string_view::npos;
    if (!split_once) return find(make_port_path(head, name)).output;
    Found found;
    search(path, name, found);
    return found.output;
  }

 private:
  static constexpr std::uint32_t kOutput = 0x80000000u;
  // A path's names up to this many are read one by one, unordered; more
  // are ordered and searched.
  static constexpr std::uint32_t kScanned = 16;
  struct Key {
    std::string_view text;
    PathId path = kNoIndex;
    bool plain = false;
  };
  // Names [begin, end) of a path.
  struct Range {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };
  struct Name {
    const char* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t number = 0;  // kOutput set for an output
    std::string_view text() const { return {data, size}; }
  };

  // `own` is the id of `own_text`, tried without hashing, or kNoIndex.
  Found find(std::string_view text, std::string_view own_text, PathId own) const {
    Found found;
    for (std::size_t at = text.find(kPortSeparator); at != std::string_view::npos;
         at = text.find(kPortSeparator, at + 1)) {
      const std::string_view head = text.substr(0, at);
      const PathId path = own != kNoIndex && head == own_text ? own : paths_.find(head);
      if (path != kNoIndex) search(path, text.substr(at + kPortSeparator.size()), found);
    }
    return found;
  }
  void add(PathId path, std::string_view name, std::uint32_t number, std::uint32_t kind) {
    if (number >= kOutput || name.size() > 0xFFFFFFFFu) throw std::bad_alloc();
    pending_.push_back(Name{name.data(), static_cast<std::uint32_t>(name.size()), number | kind});
    pending_paths_.push_back(path);
  }
  static void keep_last(std::uint32_t& slot, std::uint32_t number) {
    if (slot == kNoIndex || number > slot) slot = number;
  }
  void search(PathId path, std::string_view name, Found& found) const {
    if (path >= ranges_.size()) return;
    const std::vector<Name>& names = copied_ ? names_ : pending_;
    auto it = names.begin() + ranges_[path].begin;
    const auto last = names.begin() + ranges_[path].end;
    const bool ordered = last - it > std::ptrdiff_t{kScanned};
    if (ordered) {
      it = std::lower_bound(it, last, name, [](const Name& n, std::string_view text) { return n.text() < text; });
    }
    for (; it != last; ++it) {
      if (it->text() != name) {
        if (ordered) break;  // past the run of the name
        continue;
      }
      if (it->number & kOutput) {
        keep_last(found.output, it->number & ~kOutput);
      } else {
        keep_last(found.input, it->number);
      }
    }
  }
  PathViews paths_;
  std::vector<Key> keys_;
  std::vector<Name> pending_;         // in the order added
  std::vector<PathId> pending_paths_;  // by pending name
  std::vector<std::uint32_t> input_at_;   // by input number: its pending name
  std::vector<std::uint32_t> output_at_;  // by output number: its pending name
  // By path, then as `sort` orders them, when the pending names are not
  // read in place.
  std::vector<Name> names_;
  bool copied_ = false;
  std::vector<Range> ranges_;  // by path
};

}  // namespace

RootKind output_root_kind(const BlockContextRef& context, std::string_view name) {
  const OutputSourceRange sources = context.get<"output_sources">();
  const auto source = sources.find(name);
  const bool from_input = source != sources.end() && source->second == "input";
  return from_input ? RootKind::InputOutput : RootKind::StateOutput;
}

Result<SliceSources> SliceSources::from_contexts(const Topology& topology, const BlockContexts& contexts) {
  SliceSources sources;
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  for (const BlockContextRef context : contexts) {
    inputs += context.get<"input_routes">().size();
    outputs += context.get<"output_ports">().size();
  }
  sources.input_sources.reserve(inputs);
  sources.output_roots.reserve(outputs);
  TopologyPaths paths(topology);
  for (const BlockContextRef context : contexts) {
    for (const auto& [input, port] : context.get<"input_routes">()) {
      std::string driver = KS_TRY(paths.port(port));
      std::string key(context.get<"block_path">());
      key += kPortSeparator;
      key += input;
      sources.input_sources.insert_or_assign(std::move(key), std::move(driver));
    }
    for (const auto& [output, port] : context.get<"output_ports">()) {
      std::string path = KS_TRY(paths.port(port));
      sources.output_roots.insert_or_assign(
          std::move(path),
          SliceRoot{std::string(context.get<"block_path">()), std::string(output), output_root_kind(context, output)});
    }
  }
  return sources;
}

std::size_t SliceGraph::KeyHash::operator()(const Key& key) const {
  const std::hash<std::string_view> hash;
  std::size_t h = hash(key.block_path);
  h ^= hash(key.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h ^ static_cast<std::size_t>(key.kind);
}

std::size_t SliceGraph::ViewHash::operator()(std::string_view text) const {
  return std::hash<std::string_view>{}(text);
}

std::uint32_t SliceGraph::intern_block(std::string_view block_path) {
  const auto [it, added] = block_ids_.try_emplace(block_path, static_cast<std::uint32_t>(block_paths_.size()));
  if (added) block_paths_.push_back(block_path);
  return it->second;
}

// The node of a root that a reference reached: a root of the programs, or
// a broken node made (once) for it.
SliceGraph::NodeId SliceGraph::reached(const SliceRoot& root) {
  const Key key{root.block_path, root.name, root.kind};
  if (const auto found = node_ids_.find(key); found != node_ids_.end()) return found->second;
  const NodeId id = broken(intern_block(root.block_path), root.block_path, root.name, root.kind);
  node_ids_.emplace(key, id);
  return id;
}

SliceGraph::NodeId SliceGraph::broken(std::uint32_t block, std::string_view block_path, std::string_view name,
                                      RootKind kind) {
  Node node;
  node.block = block;
  node.kind = kind;
  node.error = static_cast<std::int64_t>(errors_.size());
  errors_.push_back(missing_root_message(programs_, block_path, name));
  nodes_.push_back(node);
  return static_cast<NodeId>(nodes_.size() - 1);
}

std::vector<const ExprNode*> SliceGraph::add_roots() {
  // Counted first, so that the arrays are allocated once, at their size.
  std::size_t roots = 0;
  std::array<std::size_t, std::size(kRootKinds)> by_kind{};
  for (const auto& entry : programs_) {
    for (RootKind kind : kRootKinds) {
      const std::size_t count = expressions_for(entry.second, kind).size();
      roots += count;
      by_kind[static_cast<std::size_t>(kind)] += count;
    }
  }
  nodes_.reserve(roots);
  block_paths_.reserve(programs_.size());
  for (std::size_t kind = 0; kind < by_kind.size(); ++kind) roots_by_kind_[kind].reserve(by_kind[kind]);
  std::vector<const ExprNode*> expressions;
  expressions.reserve(roots);
  for (const auto& [block_path, program] : programs_) {
    const auto block = static_cast<std::uint32_t>(block_paths_.size());
    block_paths_.push_back(block_path);
    for (RootKind kind : kRootKinds) {
      for (const auto& [name, expr] : expressions_for(program, kind)) {
        Node node;
        node.block = block;
        node.recorded = recorded_name(name, kind);
        node.kind = kind;
        roots_by_kind_[static_cast<std::size_t>(kind)].push_back(static_cast<NodeId>(nodes_.size()));
        nodes_.push_back(node);
        expressions.push_back(&expr);
      }
    }
  }
  return expressions;
}

void SliceGraph::close_node(NodeId id, std::uint32_t first_input, std::uint32_t first_dependency) {
  Node& node = nodes_[id];
  node.first_input = first_input;
  node.input_count = static_cast<std::uint32_t>(inputs_.size()) - first_input;
  node.first_dependency = first_dependency;
  node.dependency_count = static_cast<std::uint32_t>(dependencies_.size()) - first_dependency;
}

void SliceGraph::order_names(std::size_t roots, const std::vector<std::uint32_t>& block_order) {
  // A block's roots are consecutive nodes, blocks in order; broken nodes,
  // after them, record nothing.
  struct Item {
    std::uint8_t set;
    std::string_view name;
    std::uint32_t* entry;
  };
  const auto before = [](const Item& a, const Item& b) { return a.set != b.set ? a.set < b.set : a.name < b.name; };
  std::vector<std::uint32_t> node_start(block_paths_.size() + 1, 0);
  std::size_t bytes = 0;
  for (std::size_t id = 0; id < roots; ++id) {
    ++node_start[nodes_[id].block + 1];
    bytes += nodes_[id].recorded.size();
  }
  for (std::size_t b = 0; b < block_paths_.size(); ++b) node_start[b + 1] += node_start[b];
  for (const std::string_view path : block_paths_) bytes += path.size();
  for (const std::string_view input : inputs_) bytes += input.size();
  texts_.reserve(bytes);
  const auto add_text = [this](std::string_view text) {
    if (texts_.size() + text.size() > 0xFFFFFFFFu) throw std::bad_alloc();
    const auto offset = static_cast<std::uint32_t>(texts_.size());
    texts_.append(text);
    return offset;
  };
  entries_.reserve(roots + inputs_.size());
  block_names_.assign(block_paths_.size(), BlockNames{});
  input_entries_.assign(inputs_.size(), 0);
  std::vector<Item> items;
  for (const std::uint32_t block : block_order) {
    BlockNames& names = block_names_[block];
    names.path_offset = add_text(block_paths_[block]);
    names.path_size = static_cast<std::uint32_t>(block_paths_[block].size());
    names.first = static_cast<std::uint32_t>(entries_.size());
    items.clear();
    for (std::size_t id = node_start[block]; id < node_start[block + 1]; ++id) {
      Node& node = nodes_[id];
      items.push_back(Item{kRecordedSet[static_cast<std::size_t>(node.kind)], node.recorded, &node.entry});
      for (std::uint32_t i = node.first_input; i < node.first_input + node.input_count; ++i)
        items.push_back(Item{kInputSet, inputs_[i], &input_entries_[i]});
    }
    if (!std::is_sorted(items.begin(), items.end(), before)) std::sort(items.begin(), items.end(), before);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i == 0 || before(items[i - 1], items[i])) {
        entries_.push_back(Entry{add_text(items[i].name), static_cast<std::uint32_t>(items[i].name.size()), items[i].set});
      }
      *items[i].entry = static_cast<std::uint32_t>(entries_.size() - 1);
    }
    names.end = static_cast<std::uint32_t>(entries_.size());
  }
  if (entries_.size() > 0xFFFFFFFFu) throw std::bad_alloc();
  // Slices read the numbers only.
  std::vector<std::string_view>().swap(inputs_);
}

SliceGraph::SliceGraph(const BlockProgramMap& programs, const SliceSources& sources) : programs_(programs) {
  // Every root of the programs first, so that references find them.
  const std::vector<const ExprNode*> expressions = add_roots();
  block_ids_.reserve(block_paths_.size());
  for (std::uint32_t block = 0; block < block_paths_.size(); ++block) block_ids_.emplace(block_paths_[block], block);
  NodeId id = 0;
  for (const auto& [block_path, program] : programs) {
    for (RootKind kind : kRootKinds) {
      for (const auto& [name, expr] : expressions_for(program, kind)) node_ids_.emplace(Key{block_path, name, kind}, id++);
    }
  }
  // Then what each one reads. Broken nodes made on the way come after them.
  std::vector<std::string_view> references;
  for (std::size_t id = 0; id < expressions.size(); ++id) {
    const std::uint32_t first_input = static_cast<std::uint32_t>(inputs_.size());
    const std::uint32_t first_dependency = static_cast<std::uint32_t>(dependencies_.size());
    signal_ref_path_views(*expressions[id], /*follow_outputs=*/false, references);
    for (const std::string_view reference : references) {
      std::string_view path = reference;
      if (const auto input = sources.input_sources.find(path); input != sources.input_sources.end()) {
        if (path.find(kPortSeparator) != std::string_view::npos) {
          inputs_.push_back(after_last_separator(input->first));
        }
        path = input->second;
      }
      // States, parameters, root inputs and inputs not driven by a block
      // output end here.
      const auto producer = sources.output_roots.find(path);
      if (producer == sources.output_roots.end()) continue;
      dependencies_.push_back(reached(producer->second));
    }
    close_node(static_cast<NodeId>(id), first_input, first_dependency);
  }
  std::vector<std::uint32_t> block_order(block_paths_.size());
  for (std::uint32_t block = 0; block < block_order.size(); ++block) block_order[block] = block;
  order_names(expressions.size(), block_order);
}

Result<SliceGraph> SliceGraph::from_plan(const Topology& topology, const ExecutionPlan& plan,
                                         const BlockProgramMap& programs) {
  SliceGraph graph(programs);
  const std::vector<const ExprNode*> expressions = graph.add_roots();
  // Where each program's roots of each kind begin, and end at the next.
  std::vector<NodeId> kind_starts;
  kind_starts.reserve(programs.size() * std::size(kRootKinds) + 1);
  {
    NodeId id = 0;
    for (const auto& entry : programs) {
      for (RootKind kind : kRootKinds) {
        kind_starts.push_back(id);
        id += static_cast<NodeId>(expressions_for(entry.second, kind).size());
      }
    }
    kind_starts.push_back(id);
  }

  // Program keys and the contexts' paths in one table of block paths, the
  // inputs and outputs filed under them by name, so that a reference to a
  // port of its own block is found without hashing, and no port path is
  // made or copied.
  const BlockContexts& contexts = plan.contexts;
  std::size_t input_count = 0, output_count = 0;
  for (const BlockContextRef context : contexts) {
    input_count += context.get<"input_routes">().size();
    output_count += context.get<"output_ports">().size();
  }
  PortNames names(graph.block_paths_, input_count + output_count);
  names.reserve(input_count, output_count);
  std::vector<std::uint32_t> program_of;  // by path id
  program_of.reserve(graph.block_paths_.size());
  const auto set = [](std::vector<std::uint32_t>& by_text, PathId text, std::uint32_t value) {
    if (text >= by_text.size()) by_text.resize(text + 1, kNoIndex);
    by_text[text] = value;
  };
  const auto get = [](const std::vector<std::uint32_t>& by_text, PathId text) {
    return text < by_text.size() ? by_text[text] : kNoIndex;
  };
  for (std::uint32_t block = 0; block < graph.block_paths_.size(); ++block) set(program_of, names.key_path(block), block);

  // The inputs and outputs of every context, numbered in context order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> outputs;  // (context, output) by number
  std::vector<PortId> drivers;                                    // by input number
  // The block owning each driver, the null key for another owner (a
  // block's key is never null): read while the context is at hand rather
  // than when the input is first reached.
  std::vector<BlockId> driver_blocks;  // by input number
  drivers.reserve(input_count);
  driver_blocks.reserve(input_count);
  outputs.reserve(output_count);
  // The first output listing each port, by its slot.
  std::vector<std::uint32_t> output_of_slot;
  output_of_slot.reserve(topology.ports().size() + 1);
  TopologyPaths paths(topology);
  graph.context_blocks_.reserve(contexts.size());
  // The block of each context, as output_at_port asks for it.
  std::vector<BlockId> context_ids;
  context_ids.reserve(contexts.size());
  for (std::uint32_t c = 0; c < contexts.size(); ++c) {
    const BlockContextRef context = contexts[c];
    context_ids.push_back(context.get<"block_id">());
    const PathId block_path = names.path(context.get<"block_path">());
    graph.context_blocks_.push_back(get(program_of, block_path));
    for (const auto& [input, port] : context.get<"input_routes">()) {
      const PortData* driver = topology.port(port);
      if (driver == nullptr) KS_TRY_VOID(paths.port(port));  // its failure
      driver_blocks.push_back(driver != nullptr && driver->owner.is_block() ? driver->owner.block_id()
                                                                              : BlockId::null());
      names.add_input(block_path, input, static_cast<std::uint32_t>(drivers.size()));
      drivers.push_back(port);
    }
    const NamedPortRange output_ports = context.get<"output_ports">();
    for (std::uint32_t o = 0; o < output_ports.size(); ++o) {
      const PortId port = output_ports[o].second;
      const PortData* data = topology.port(port);
      if (data == nullptr) KS_TRY_VOID(paths.port(port));  // its failure
      const auto number = static_cast<std::uint32_t>(outputs.size());
      outputs.emplace_back(c, o);
      // The path is the owner's "::" the port's name; the owner is the
      // context's block when the plan was made from this topology.
      const bool own = data->owner.is_block() && data->owner.block_id() == context.get<"block_id">();
      if (own) {
        names.add_output(block_path, data->name, number);
      } else {
        std::string path = KS_TRY(paths.port(port));
        path.resize(path.size() - data->name.size() - kPortSeparator.size());  // the owner's
        names.add_output(names.made_path(std::move(path)), data->name, number);
      }
      if (port.idx >= output_of_slot.size()) output_of_slot.resize(port.idx + 1, kNoIndex);
      if (output_of_slot[port.idx] == kNoIndex) output_of_slot[port.idx] = number;
    }
  }
  names.sort();

  // The output whose path is the path of `port`, or kNoIndex; `owner` is
  // the block owning the port, null when no block does.
  const auto output_at_port = [&](PortId port, BlockId owner) -> Result<std::uint32_t> {
    const std::uint32_t listed = port.idx < output_of_slot.size() ? output_of_slot[port.idx] : kNoIndex;
    // The path the listing output was filed under: its context's path
    // "::" the port's name.
    if (listed != kNoIndex && !owner.is_null() && owner == context_ids[outputs[listed].first])
      return names.output_like(listed);
    return names.find(KS_TRY(paths.port(port))).output;
  };
  // The node of each output, made when first reached.
  std::vector<NodeId> output_nodes(outputs.size(), kNoIndex);
  const auto output_node = [&](std::uint32_t number) {
    NodeId& node = output_nodes[number];
    if (node != kNoIndex) return node;
    const BlockContextRef context = contexts[outputs[number].first];
    const std::string_view name = context.get<"output_ports">()[outputs[number].second].first;
    const RootKind kind = output_root_kind(context, name);
    const std::uint32_t block = graph.context_blocks_[outputs[number].first];
    if (block != kNoBlock) {
      // Output roots are recorded by their name, in name order.
      const std::size_t range = block * std::size(kRootKinds) + static_cast<std::size_t>(kind);
      const auto first = graph.nodes_.begin() + kind_starts[range];
      const auto last = graph.nodes_.begin() + kind_starts[range + 1];
      const auto found =
          std::lower_bound(first, last, name, [](const Node& n, std::string_view text) { return n.recorded < text; });
      if (found != last && found->recorded == name) return node = static_cast<NodeId>(found - graph.nodes_.begin());
    }
    return node = graph.broken(block == kNoBlock ? 0 : block, context.get<"block_path">(), name, kind);
  };

  // What each root reads, resolved as the sources' graph resolves it.
  constexpr std::uint32_t kUnresolved = kNoIndex - 1;
  std::vector<std::uint32_t> producer_of_input(drivers.size(), kUnresolved);
  std::vector<std::string_view> references;
  for (NodeId id = 0; id < expressions.size(); ++id) {
    prefetch_root_arguments(expressions, id);
    const std::uint32_t first_input = static_cast<std::uint32_t>(graph.inputs_.size());
    const std::uint32_t first_dependency = static_cast<std::uint32_t>(graph.dependencies_.size());
    const std::uint32_t block = graph.nodes_[id].block;
    signal_ref_path_views(*expressions[id], /*follow_outputs=*/false, references);
    for (const std::string_view reference : references) {
      const PortNames::Found found = names.find_from(reference, block);
      std::uint32_t producer = found.output;
      if (found.input != kNoIndex) {
        // The name recorded is what follows the reference's last "::". The
        // reference ends with the input's name, which is the same text when
        // of the same size, and is read again when the names are laid out,
        // in context order.
        const std::string_view recorded = after_last_separator(reference);
        const std::string_view name = names.input_name(found.input);
        graph.inputs_.push_back(name.size() == recorded.size() ? name : recorded);
        std::uint32_t& resolved = producer_of_input[found.input];
        if (resolved == kUnresolved)
          resolved = KS_TRY(output_at_port(drivers[found.input], driver_blocks[found.input]));
        producer = resolved;
      }
      // States, parameters, root inputs and inputs not driven by a block
      // output end here.
      if (producer == kNoIndex) continue;
      graph.dependencies_.push_back(output_node(producer));
    }
    graph.close_node(id, first_input, first_dependency);
  }

  // The observation roots: the output driving each routed root-system
  // output (the first context listing it), then every effect.
  for (const auto& [port, source] : plan.output_routes) {
    if (!source || source->idx >= output_of_slot.size() || output_of_slot[source->idx] == kNoIndex) continue;
    if (topology.port(*source) == nullptr) continue;
    graph.observation_.push_back(output_node(output_of_slot[source->idx]));
  }
  const std::vector<NodeId>& effects = graph.roots_of(RootKind::Effect);
  graph.observation_.insert(graph.observation_.end(), effects.begin(), effects.end());
  // The names laid out by block in the order of its first context, then
  // the blocks no context carries: the order slices are built in.
  std::vector<std::uint32_t> block_order;
  block_order.reserve(graph.block_paths_.size());
  {
    std::vector<bool> placed(graph.block_paths_.size(), false);
    for (const std::uint32_t block : graph.context_blocks_) {
      if (block == kNoBlock || placed[block]) continue;
      placed[block] = true;
      block_order.push_back(block);
    }
    for (std::uint32_t block = 0; block < placed.size(); ++block) {
      if (!placed[block]) block_order.push_back(block);
    }
  }

  graph.order_names(expressions.size(), block_order);
  return graph;
}

std::optional<SliceGraph::NodeId> SliceGraph::find(std::string_view block_path, std::string_view name,
                                                   RootKind kind) const {
  const auto found = node_ids_.find(Key{block_path, name, kind});
  if (found == node_ids_.end()) return std::nullopt;
  return found->second;
}

SliceBuilder::SliceBuilder(const SliceGraph& graph)
    : graph_(graph),
      visited_(graph.nodes_.size(), false),
      recorded_(graph.entries_.size(), false),
      touched_(graph.block_paths_.size(), false) {}

Result<void> SliceBuilder::require(std::string_view block_path, std::string_view name, RootKind kind) {
  const std::optional<SliceGraph::NodeId> node = graph_.find(block_path, name, kind);
  if (!node) return fail(KestavoError::Internal(missing_root_message(graph_.programs_, block_path, name)));
  return require(*node);
}

Result<void> SliceBuilder::require(SliceGraph::NodeId start) {
  pending_.clear();
  pending_.push_back(start);
  while (!pending_.empty()) {
    const SliceGraph::NodeId id = pending_.back();
    pending_.pop_back();
    // Marked before anything can fail, and kept marked if it does.
    if (visited_[id]) continue;
    visited_[id] = true;
    const SliceGraph::Node& node = graph_.nodes_[id];
    if (node.error >= 0) {
      return fail(KestavoError::Internal(graph_.errors_[static_cast<std::size_t>(node.error)]));
    }
    touched_[node.block] = true;
    recorded_[node.entry] = true;
    for (std::uint32_t i = node.first_input; i < node.first_input + node.input_count; ++i)
      recorded_[graph_.input_entries_[i]] = true;
    for (std::uint32_t i = 0; i < node.dependency_count; ++i) {
      const SliceGraph::NodeId next = graph_.dependencies_[node.first_dependency + i];
      if (!visited_[next]) pending_.push_back(next);
    }
  }
  return Ok{};
}

std::vector<std::uint32_t> SliceGraph::block_ids_of(const BlockContexts& contexts) const {
  std::vector<std::uint32_t> ids;
  ids.reserve(contexts.size());
  for (const BlockContextRef context : contexts) {
    const auto block = block_ids_.find(context.get<"block_path">());
    ids.push_back(block == block_ids_.end() ? kNoBlock : block->second);
  }
  return ids;
}

ExecutionSlice SliceBuilder::finish(const BlockContexts& contexts) && {
  return std::move(*this).finish(graph_.block_ids_of(contexts));
}

ExecutionSlice SliceBuilder::finish(const std::vector<std::uint32_t>& context_blocks) && {
  // Each block at the first context that carries it, its recorded names in
  // the graph's order; the names of a block no context carries are
  // dropped. Counted first, so that the result is allocated once.
  std::vector<std::uint32_t> order;
  std::size_t names = 0, path_bytes = 0, name_bytes = 0;
  for (const std::uint32_t block : context_blocks) {
    if (block == SliceGraph::kNoBlock || !touched_[block]) continue;
    touched_[block] = false;
    order.push_back(block);
    const SliceGraph::BlockNames& block_names = graph_.block_names_[block];
    path_bytes += block_names.path_size;
    for (std::uint32_t e = block_names.first; e < block_names.end; ++e) {
      if (!recorded_[e]) continue;
      ++names;
      name_bytes += graph_.entries_[e].size;
    }
  }
  ExecutionSlice result;
  SliceBlocks& blocks = result.blocks;
  blocks.reserve(order.size());
  blocks.reserve_elements<"input_routes">(names);
  blocks.reserve_texts(path_bytes + name_bytes);
  for (const std::uint32_t block : order) {
    const SliceGraph::BlockNames& block_names = graph_.block_names_[block];
    SliceBlocks::RowBuilder row = blocks.begin_row();
    row.set<"block_path">(graph_.text(block_names.path_offset, block_names.path_size));
    // The block's names come ordered by set, each set by field.
    std::uint32_t e = block_names.first;
    PackedLayout<BlockExecutionSlice>::all([&](auto set) {
      if constexpr (PackedLayout<BlockExecutionSlice>::kList<set>) {
        for (; e < block_names.end && graph_.entries_[e].set == set; ++e) {
          if (!recorded_[e]) continue;
          const SliceGraph::Entry& entry = graph_.entries_[e];
          row.add_field<set>(graph_.text(entry.offset, entry.size));
        }
      }
      return true;
    });
    row.finish();
  }
  return result;
}

Result<ExecutionSlice> build_slice(const SliceGraph& graph, const BlockContexts& contexts,
                                   const std::vector<SliceRoot>& roots) {
  SliceBuilder builder(graph);
  for (const SliceRoot& root : roots) KS_TRY_VOID(builder.require(root.block_path, root.name, root.kind));
  return std::move(builder).finish(contexts);
}

Result<ExecutionSlices> build_execution_slices(const Topology& topology, const ExecutionPlan& plan,
                                               const BlockProgramMap& programs) {
  const SliceGraph graph = KS_TRY(SliceGraph::from_plan(topology, plan, programs));
  const std::vector<std::uint32_t>& context_blocks = graph.context_blocks();

  // Roots of the programs by kind; the slices' contents do not depend on
  // the order in which roots are required.
  const auto require_kinds = [&](SliceBuilder& builder, std::initializer_list<RootKind> kinds) -> Result<void> {
    for (RootKind kind : kinds) {
      for (SliceGraph::NodeId node : graph.roots_of(kind)) KS_TRY_VOID(builder.require(node));
    }
    return Ok{};
  };
  const auto require_observed = [&](SliceBuilder& builder) -> Result<void> {
    for (SliceGraph::NodeId node : graph.observation_roots()) KS_TRY_VOID(builder.require(node));
    return Ok{};
  };
  const auto slice = [&](std::initializer_list<RootKind> kinds, bool observed) -> Result<ExecutionSlice> {
    SliceBuilder builder(graph);
    KS_TRY_VOID(require_kinds(builder, kinds));
    if (observed) KS_TRY_VOID(require_observed(builder));
    return std::move(builder).finish(context_blocks);
  };

  using enum RootKind;
  ExecutionSlices slices;
  slices.full = KS_TRY(slice({StateOutput, InputOutput, Dynamics, NextStep, Constraint, Effect}, false));
  slices.continuous = KS_TRY(slice({Dynamics, NextStep}, true));
  slices.dynamics = KS_TRY(slice({Dynamics}, false));
  slices.transition = KS_TRY(slice({NextStep}, false));
  slices.constraint = KS_TRY(slice({Constraint}, false));
  slices.observation = KS_TRY(slice({}, true));
  return slices;
}

}  // namespace kestavo

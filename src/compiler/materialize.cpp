#include "compiler/materialize.hpp"

#include <algorithm>
#include <cassert>
#include <functional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "error/manifold_storage.hpp"
#include "model/path.hpp"
#include "support/prefetch.hpp"

namespace kestavo {
namespace {

// A block's key, read where the arena holds it, at the head of the
// block's port paths, near what the passes read anyway: the description's
// own copy lies far from it in a large model.
std::string_view block_key(const CompileContext& ctx, std::uint32_t b) {
  const CtxBlock& block = ctx.blocks[b];
  return block.port_count == 0 ? block.key
                               : ctx.path(ctx.ports[block.first_port].structural).substr(0, block.key.size());
}

// A block's name within its system: the last component of its key, its
// full path.
std::string_view block_name(const CompileContext& ctx, std::uint32_t b) {
  const std::string_view key = block_key(ctx, b);
  const std::size_t dot = key.rfind('.');
  return dot == std::string_view::npos ? key : key.substr(dot + 1);
}

// Whether a block port of this section carries its declaration's default
// in its record.
bool has_default(PortSection section) {
  return section == PortSection::Param || section == PortSection::State || section == PortSection::DiscreteState;
}

// What the walk over ports in path order (`fill_maps`) reads: the context's
// port, which path order visits out of context order, then what it names in
// the description, which a large one holds scattered: a system port's
// record, then its path's text; a block port's declaration, then its
// default.
KESTAVO_PREFETCH_ENTRY void prefetch_port_records(const CompileContext& ctx, const std::vector<std::uint32_t>& order,
                                                  std::size_t at) {
  constexpr std::size_t kAhead = kPrefetchPortsAhead;
  if (at + 3 * kAhead < order.size()) prefetch(&ctx.ports[order[at + 3 * kAhead]]);
  if (at + 2 * kAhead < order.size()) {
    const CtxPort& port = ctx.ports[order[at + 2 * kAhead]];
    if (port.system_port) {
      prefetch_object(port.system_port);
    } else if (has_default(port.section)) {
      prefetch(&port.decl->default_value);
    }
  }
  if (at + kAhead < order.size()) {
    const CtxPort& port = ctx.ports[order[at + kAhead]];
    if (port.system_port) {
      prefetch(port.system_port->port.path.data());
    } else if (has_default(port.section)) {
      if (const auto& d = port.decl->default_value) prefetch(&*d);
    }
  }
}

// Adds the context's systems, blocks and ports to the topology in the
// context's order (so a port's id is its context index past the ports held
// before); the maps are filled in path order once every port is in, each
// record read again from the context and the block's interface.
class Materializer {
 public:
  Materializer(CompileContext& ctx, Topology& topology, MaterializedMaps& maps)
      : ctx_(ctx),
        topology_(topology),
        maps_(maps),
        first_port_(static_cast<std::uint32_t>(topology.ports().size() + 1)) {}

  Result<void> add_hierarchy(SystemId root) {
    // Systems come depth first; one stays open until the first system past
    // its subtree, and its outputs are added when it closes.
    topology_.reserve(topology_.systems().size() + ctx_.systems.size() - 1,
                      topology_.blocks().size() + ctx_.blocks.size(), topology_.ports().size() + ctx_.ports.size());
    std::vector<SystemId> system_ids(ctx_.systems.size());
    std::vector<std::uint32_t> open;
    for (std::uint32_t s = 0; s < ctx_.systems.size(); ++s) {
      const CtxSystem& system = ctx_.systems[s];
      while (!open.empty() && ctx_.systems[open.back()].subtree_end <= s) {
        KS_TRY_VOID(add_system_ports(open.back(), system_ids[open.back()], false));
        open.pop_back();
      }
      // A parent holds its subsystems under distinct keys.
      system_ids[s] = s == 0 ? root : KS_TRY(topology_.add_new_subsystem(system_ids[system.parent], system.key));
      KS_TRY_VOID(add_system_ports(s, system_ids[s], true));
      Ascending names;
      for (std::uint32_t b = system.first_block; b < system.first_block + system.block_count; ++b)
        KS_TRY_VOID(add_block(b, system_ids[s], names));
      open.push_back(s);
    }
    for (; !open.empty(); open.pop_back()) KS_TRY_VOID(add_system_ports(open.back(), system_ids[open.back()], false));
    fill_maps();
    return Ok{};
  }

  // Without subsystems this is the root's own list, and the walk above
  // added the root's inputs, blocks and outputs: the flat description takes
  // the same road, and refuses an unknown endpoint the same way.
  Result<void> connect() {
    // Every port may be a target: the table of links takes its final room
    // at once rather than doubling its way there.
    if (!ctx_.connections.empty()) topology_.reserve_connections(topology_.ports().size());
    for (const CtxConnection& connection : ctx_.connections) {
      const std::uint32_t source = CompileContext::at(ctx_.structural_port, connection.src);
      const std::uint32_t target = CompileContext::at(ctx_.structural_port, connection.dst);
      if (source == kNoIndex || target == kNoIndex)
        return fail(KestavoError::BuilderError("Connection references unknown port: " + connection.ir->src + " -> " +
                                               connection.ir->dst));
      KS_TRY_VOID(topology_.connect(port_id(source), port_id(target)));
    }
    return Ok{};
  }

  // The declared state defaults, met in port order as the ports were added.
  void take_state_defaults(DefaultValueMap& states, DefaultValueMap& discrete_states) {
    states = DefaultValueMap(std::move(state_defaults_));
    discrete_states = DefaultValueMap(std::move(discrete_state_defaults_));
  }

 private:
  // A hand-written description may map a path twice, which would orphan
  // the earlier port; validated ones never do.
  Result<void> check_unique(std::uint32_t port) const {
    const PathId path = ctx_.ports[port].structural;
    if (ctx_.structural_port[path] == port) return Ok{};
    return fail(KestavoError::BuilderError("Duplicate port path: " + std::string(ctx_.path(path))));
  }

  // Whether the names of one list, so far, came strictly ascending: each
  // is then new to its system, and the topology need not search for it.
  class Ascending {
   public:
    bool next(std::string_view name) {
      ascending_ = ascending_ && (first_ || last_ < name);
      first_ = false;
      last_ = name;
      return ascending_;
    }

   private:
    std::string_view last_;
    bool first_ = true, ascending_ = true;
  };

  Result<void> add_system_ports(std::uint32_t s, SystemId id, bool inputs) {
    const CtxSystem& system = ctx_.systems[s];
    const std::uint32_t first = inputs ? system.first_input : system.first_output;
    const std::uint32_t count = inputs ? system.input_count : system.output_count;
    Ascending names;
    for (std::uint32_t p = first; p < first + count; ++p) {
      const PortIr& port = *ctx_.ports[p].system_port;
      const PortFields& f = port.port;
      const bool known = names.next(f.name);
      [[maybe_unused]] const PortId added =
          KS_TRY(known    ? topology_.add_new_system_port(id, f.name, f.dim, f.dtype, inputs)
                 : inputs ? topology_.add_input_to_system(id, f.name, f.dim, f.dtype)
                          : topology_.add_output_to_system(id, f.name, f.dim, f.dtype));
      assert(added == port_id(p));
      KS_TRY_VOID(check_unique(p));
      // The texts the table adds for its record: a system port is mapped
      // under its own path, which its path and name are kept in.
      paths_ += f.path.size();
      texts_ += f.path.size() + kept_apart(f.path, f.name) + kept_apart(f.path, f.unit()) +
                kept_apart(f.path, f.description());
    }
    return Ok{};
  }

  Result<void> add_block(std::uint32_t b, SystemId system, Ascending& names) {
    const CtxBlock& entry = ctx_.blocks[b];
    const std::string_view name = block_name(ctx_, b);
    const BlockId block =
        KS_TRY(names.next(name) ? topology_.add_new_block(system, name) : topology_.add_block(system, name));
    // Refused by the schedule, after routing, like any other algebraic loop.
    if (entry.output_cycle) KS_TRY_VOID(topology_.mark_output_cycle(block));
    // The interface was derived once, with the context; the ports and
    // their records read it, then the plan keeps it (`fill_maps`).
    const BlockInterfaceRef interface = ctx_.interfaces[b];
    const auto inputs = interface.get<"inputs">();
    const auto outputs = interface.get<"outputs">();
    const auto states = interface.get<"states">();
    const auto discrete_states = interface.get<"discrete_states">();
    const auto params = interface.get<"params">();
    KS_TRY_VOID(topology_.reserve_block_ports(
        block, {inputs.size(), outputs.size(), states.size(), discrete_states.size(), params.size()}));
    next_port_ = entry.first_port;
    for (const auto& [key, e] : inputs) KS_TRY_VOID(add_port(block, key, e, PortKind::input()));
    for (const auto& [key, e] : outputs) KS_TRY_VOID(add_port(block, key, e, PortKind::output(e.get<"source">())));
    for (const auto& [key, e] : states) {
      const Manifold manifold = e.get<"manifold">();
      if (manifold == Manifold::SO3) KS_TRY_VOID(try_get_so3_representation(e.get<"dim">()));
      collect_state_default(state_defaults_);
      KS_TRY_VOID(add_port(block, key, e, PortKind::state(manifold)));
    }
    for (const auto& [key, e] : discrete_states) {
      collect_state_default(discrete_state_defaults_);
      KS_TRY_VOID(add_port(block, key, e, PortKind::discrete_state()));
    }
    for (const auto& [key, e] : params) {
      param_defaults_ += ctx_.ports[next_port_].decl->default_value ? 1 : 0;
      KS_TRY_VOID(add_port(block, key, e, PortKind::param()));
    }
    return Ok{};
  }

  // The default of the state declaration behind the next port, if any,
  // under the declaration's path.
  void collect_state_default(std::vector<DefaultValueMap::value_type>& defaults) {
    const CtxPort& port = ctx_.ports[next_port_];
    if (const auto& d = port.decl->default_value) defaults.emplace_back(ctx_.path(port.stored), *d);
  }

  // What a block port's record carries as its default: a parameter's or a
  // state's, from its declaration (a parameter's interface entry holds the
  // same, written).
  static const JsonValue* block_port_default(const CtxPort& port) {
    if (!has_default(port.section)) return nullptr;
    const auto& d = port.decl->default_value;
    return d ? &*d : nullptr;
  }

  // f(entry) for the interface entry of block port `p`: a block's ports
  // come in the order of its interface's entries, section by section.
  template <class F>
  void visit_entry(std::uint32_t p, F&& f) const {
    const BlockInterfaceRef interface = ctx_.interfaces[ctx_.ports[p].owner];
    std::size_t n = p - ctx_.blocks[ctx_.ports[p].owner].first_port;
    const auto in = [&](const auto& section) {
      if (n >= section.size()) {
        n -= section.size();
        return false;
      }
      f(section[n].second);
      return true;
    };
    (void)(in(interface.get<"inputs">()) || in(interface.get<"outputs">()) || in(interface.get<"states">()) ||
           in(interface.get<"discrete_states">()) || in(interface.get<"params">()));
  }

  template <class Entry>
  Result<void> add_port(BlockId block, std::string_view key, const Entry& e, PortKind kind) {
    const std::uint32_t p = next_port_++;
    // A port that first offers its path is the first of its name in its
    // block: the topology need not search the block. Any other is refused
    // here or by `check_unique`, as the topology's own check finds it.
    const bool first = ctx_.structural_port[ctx_.ports[p].structural] == p;
    const Dimension dim = e.template get<"dim">();
    const DType dtype = e.template get<"dtype">();
    [[maybe_unused]] const PortId id = KS_TRY(first ? topology_.add_new_port_to_block(block, key, kind, dim, dtype)
                                                    : topology_.add_port_to_block(block, key, kind, dim, dtype));
    assert(id == port_id(p));
    KS_TRY_VOID(check_unique(p));
    // The texts of its record (`add_record`): the path, the block key, "::"
    // and the key, which its path and name are kept in; unit, description.
    const std::size_t path = ctx_.blocks[ctx_.ports[p].owner].key.size() + 2 + key.size();
    paths_ += path;
    texts_ += path + e.template get<"unit">().size() + e.template get<"description">().size();
    return Ok{};
  }

  // A system port's record is its own. A block port's has no expression,
  // the signal kind of its section and the manifold of its port kind; its
  // texts go into the table straight from the interface, with no record
  // built in between.
  void add_record(PortMetadataMap& records, std::uint32_t p, std::string_view path) const {
    const CtxPort& port = ctx_.ports[p];
    if (port.system_port) return records.push_back(path, *port.system_port);
    static constexpr SignalKind kKinds[] = {SignalKind::SystemInput, SignalKind::SystemOutput, SignalKind::Input,
                                            SignalKind::Output,      SignalKind::State,        SignalKind::DState,
                                            SignalKind::Param};
    auto row = records.begin_row(path);
    // The structural path is the block key, "::" and the port's key: the
    // key is read from the text at hand, not from the description.
    row.set<"name">(path.substr(ctx_.blocks[port.owner].key.size() + 2));
    row.set<"path">(path);
    row.set<"signal_kind">(kKinds[static_cast<std::size_t>(port.section)]);
    row.set<"default_value">(block_port_default(port));
    visit_entry(p, [&](const auto& e) {
      using Spec = RecordOf<std::remove_cvref_t<decltype(e)>>;
      // The entry's port fields, each into the record's field of the same
      // name; all but the name, which is the key's (above).
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ([&] {
          constexpr std::string_view name = RecordLayout<Spec>::specs[I].name;
          constexpr std::size_t j = field_index<PortIr>(name);
          static_assert(j != kNoField, "each port field of an entry is the port record's field of that name");
          if constexpr (name != "name") row.template set_field<j>(e.template field<I>());
        }(), ...);
      }(std::make_index_sequence<kEntryPortFieldCount<Spec>>{});
      // The manifold of the port's kind: a state's own, Euclidean for others.
      if constexpr (field_index<Spec>("manifold") != kNoField) {
        row.set<"manifold">(e.template get<"manifold">());
      } else {
        row.set<"manifold">(Manifold::Euclidean);
      }
    });
    row.finish();
  }

  // Every map appended in its key order: each key compared once by the
  // sort, not again by a tree descent per insertion.
  void fill_maps() {
    const std::vector<std::uint32_t> order = ports_in_path_order(ctx_);
    // Structural paths are unique (`check_unique`), so the entries come
    // strictly ascending and each map takes its vector as it is.
    PortPathMap& ports = maps_.signal_to_port = PortPathMap();
    PortMetadataMap& records = maps_.port_metadata = PortMetadataMap();
    std::vector<DefaultValueMap::value_type> defaults;
    defaults.reserve(param_defaults_);
    ports.reserve(order.size());
    records.reserve(order.size());
    // Every path once per table, and every text of the records, as the
    // walk counted them: each store is filled in one allocation.
    ports.reserve_texts(paths_);
    records.reserve_texts(texts_);
    for (std::size_t i = 0; i < order.size(); ++i) {
      prefetch_port_records(ctx_, order, i);
      const std::uint32_t p = order[i];
      const std::string_view path = ctx_.path(ctx_.ports[p].structural);
      ports.push_back(path, port_id(p));
      if (ctx_.ports[p].section == PortSection::Param) {
        if (const JsonValue* d = block_port_default(ctx_.ports[p])) defaults.emplace_back(path, *d);
      }
      add_record(records, p, path);
    }
    ports.order_rows();
    records.order_rows();
    maps_.param_defaults = DefaultValueMap(std::move(defaults));
    // In key order, of a repeated key the block met last: what the map
    // keeps of the blocks in context order.
    // The context's rows are handed over whole: no pass reads them after.
    maps_.block_interfaces = BlockInterfaceMap::adopt_rows(std::move(ctx_.interfaces), ctx_.blocks_by_key,
                                                           [this](std::uint32_t b) { return block_key(ctx_, b); });
  }

  // The topology's key of context port `p`.
  PortId port_id(std::uint32_t p) const { return PortId{first_port_ + p, PortMap::kVersion}; }

  // The bytes a keyed table adds for `text` in a row under `key`.
  static std::size_t kept_apart(std::string_view key, std::string_view text) {
    return PortMetadataMap::kept_in_key(key, text) ? 0 : text.size();
  }

  CompileContext& ctx_;
  Topology& topology_;
  MaterializedMaps& maps_;
  std::uint32_t first_port_;  // the key index of context port 0
  // The bytes of the tables' texts, counted as the ports are added.
  std::size_t paths_ = 0, texts_ = 0;
  std::uint32_t next_port_ = 0;
  std::vector<DefaultValueMap::value_type> state_defaults_, discrete_state_defaults_;
  std::size_t param_defaults_ = 0;  // parameter ports that carry a default
};

}  // namespace

namespace {

// One part of a system's path order: a block's ports, a subsystem's own
// ports ("sub::…"), or everything below a subsystem ("sub.…"); `lead` holds
// the first eight bytes of the part's text after "system.", big-endian,
// zero-padded.
struct Part {
  enum Kind : std::uint8_t { Block, Own, Below };
  std::uint64_t lead = 0;
  std::string_view name;  // into the description
  Kind kind = Block;
  std::uint32_t index = 0;  // block or system

  std::string_view tail() const { return kind == Below ? std::string_view(".") : std::string_view("::"); }
};

std::uint64_t lead_of(std::string_view name, std::string_view tail) {
  std::uint64_t lead = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t t = i - std::min(i, name.size());
    const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i])
                            : t < tail.size() ? static_cast<unsigned char>(tail[t])
                                              : 0u;
    lead = (lead << 8) | c;
  }
  return lead;
}

// Byte order of the texts name + tail.
bool part_before(const Part& a, const Part& b) {
  if (a.lead != b.lead) return a.lead < b.lead;
  const std::string_view at = a.tail(), bt = b.tail();
  const std::size_t an = a.name.size() + at.size(), bn = b.name.size() + bt.size();
  for (std::size_t i = 0; i < an && i < bn; ++i) {
    const auto ca = static_cast<unsigned char>(i < a.name.size() ? a.name[i] : at[i - a.name.size()]);
    const auto cb = static_cast<unsigned char>(i < b.name.size() ? b.name[i] : bt[i - b.name.size()]);
    if (ca != cb) return ca < cb;
  }
  return an < bn;
}

}  // namespace

std::vector<std::uint32_t> ports_in_path_order(const CompileContext& ctx) {
  // A system's paths are its own ports' ("system::…") after everything
  // below it ("system.…", as '.' sorts before ':'). Below it, each block's
  // ports and each subsystem's own ports and the rest of its subtree are
  // parts whose texts start with the part's name and "::" or ".": sorting
  // each system's parts, a few at a time, and the few ports of each block
  // or system by their texts, sorts the ports in time linear in the tree,
  // as long as the keys follow the hierarchy and hold no '.' or ':'. The
  // result is checked, and sorted the long way where it fails.
  std::vector<std::uint32_t> order;
  order.reserve(ctx.ports.size());
  // The few ports of one part, each path viewed once.
  std::vector<std::pair<std::string_view, std::uint32_t>> few;
  const auto sort_tail = [&](std::size_t first) {
    few.clear();
    for (std::size_t i = first; i < order.size(); ++i)
      few.emplace_back(ctx.path(ctx.ports[order[i]].structural), order[i]);
    std::sort(few.begin(), few.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < few.size(); ++i) order[first + i] = few[i].second;
  };
  const auto path_before = [&ctx](std::uint32_t a, std::uint32_t b) {
    return ctx.path(ctx.ports[a].structural) < ctx.path(ctx.ports[b].structural);
  };
  std::vector<Part> pending;  // a stack: the next part last
  std::vector<Part> parts;
  if (!ctx.systems.empty()) {
    pending.push_back(Part{.lead = 0, .name = {}, .kind = Part::Own, .index = 0});
    pending.push_back(Part{.lead = 0, .name = {}, .kind = Part::Below, .index = 0});
  }
  while (!pending.empty()) {
    const Part part = pending.back();
    pending.pop_back();
    const std::size_t first = order.size();
    if (part.kind == Part::Block) {
      const CtxBlock& block = ctx.blocks[part.index];
      for (std::uint32_t p = block.first_port; p < block.first_port + block.port_count; ++p) order.push_back(p);
      // By path, which is by key after the block's prefix: the arena's
      // texts lie together, where the keys are spread over the description.
      if (block.port_count > 1) sort_tail(first);
      continue;
    }
    const CtxSystem& system = ctx.systems[part.index];
    if (part.kind == Part::Own) {
      for (std::uint32_t p = system.first_input; p < system.first_input + system.input_count; ++p) order.push_back(p);
      for (std::uint32_t p = system.first_output; p < system.first_output + system.output_count; ++p)
        order.push_back(p);
      if (order.size() - first > 1) sort_tail(first);
      continue;
    }
    parts.clear();
    for (std::uint32_t b = system.first_block; b < system.first_block + system.block_count; ++b) {
      const CtxBlock& block = ctx.blocks[b];
      if (block.port_count == 0) continue;
      const std::string_view name = block_name(ctx, b);
      parts.push_back(Part{.lead = lead_of(name, "::"), .name = name, .kind = Part::Block, .index = b});
    }
    for (std::uint32_t c = part.index + 1; c < system.subtree_end; c = ctx.systems[c].subtree_end) {
      const std::string_view name = ctx.systems[c].key;
      parts.push_back(Part{.lead = lead_of(name, "::"), .name = name, .kind = Part::Own, .index = c});
      parts.push_back(Part{.lead = lead_of(name, "."), .name = name, .kind = Part::Below, .index = c});
    }
    std::sort(parts.begin(), parts.end(), part_before);
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  }
  bool ascending = order.size() == ctx.ports.size();
  std::string_view last;
  for (std::size_t i = 0; ascending && i < order.size(); ++i) {
    const std::string_view path = ctx.path(ctx.ports[order[i]].structural);
    ascending = i == 0 || last < path;
    last = path;
  }
  if (!ascending) {
    order.resize(ctx.ports.size());
    for (std::uint32_t p = 0; p < order.size(); ++p) order[p] = p;
    std::sort(order.begin(), order.end(), path_before);
  }
  return order;
}

std::vector<std::string_view> sorted_names(const BlockIrMap& blocks) {
  // The map orders std::string keys, which compare as unsigned bytes: its
  // order is the sorted order.
  std::vector<std::string_view> names;
  names.reserve(blocks.size());
  for (const auto& [key, block] : blocks) names.push_back(key);
  return names;
}

Result<void> materialize_system(const SystemIr& system, Topology& topology, SystemId id, MaterializedMaps& maps) {
  CompileContext ctx = build_compile_context(system);
  return Materializer(ctx, topology, maps).add_hierarchy(id);
}

Result<void> materialize_topology(CompileContext& ctx, Topology& topology, MaterializedMaps& maps) {
  Materializer materializer(ctx, topology, maps);
  KS_TRY_VOID(materializer.add_hierarchy(topology.root()));
  KS_TRY_VOID(materializer.connect());
  materializer.take_state_defaults(maps.state_defaults, maps.discrete_state_defaults);
  return Ok{};
}

Result<void> materialize_topology(const SystemIr& root, Topology& topology, MaterializedMaps& maps) {
  CompileContext ctx = build_compile_context(root);
  return materialize_topology(ctx, topology, maps);
}

}  // namespace kestavo

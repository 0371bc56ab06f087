#include "plan/execution_plan.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "support/text_store.hpp"

namespace kestavo {
namespace {

// Offsets and counts are 32-bit: a store past them is refused as memory is.
std::uint32_t checked_u32(std::size_t n) {
  if (n > 0xFFFFFFFFu) throw std::bad_alloc();
  return static_cast<std::uint32_t>(n);
}

}  // namespace

void SlicePlan::sort() {
  std::stable_sort(slices.begin(), slices.end(),
                   [](const SliceEntry& a, const SliceEntry& b) { return a.start < b.start; });
}

BlockContext BlockContextRef::owned() const {
  BlockContext c;
  c.block_id = block_id;
  c.block_name = std::string(block_name);
  c.block_path = std::string(block_path);
  const auto ports = [](const NamedPortRange& range) {
    std::vector<NamedPort> out;
    out.reserve(range.size());
    for (const auto& [name, port] : range) out.emplace_back(std::string(name), port);
    return out;
  };
  const auto slices = [](const NamedSliceRange& range) {
    std::vector<NamedSlice> out;
    out.reserve(range.size());
    for (const NamedSliceView s : range) out.push_back(NamedSlice{std::string(s.name), s.offset, s.dim});
    return out;
  };
  c.input_routes = ports(input_routes);
  c.state_slices = slices(state_slices);
  c.discrete_state_slices = slices(discrete_state_slices);
  c.param_slices = slices(param_slices);
  c.output_ports = ports(output_ports);
  c.state_port_ids = ports(state_port_ids);
  c.dstate_port_ids = ports(dstate_port_ids);
  for (const auto& [name, source] : output_sources) c.output_sources.try_emplace(name, source);
  return c;
}

BlockContexts::BlockContexts(std::initializer_list<BlockContext> contexts) {
  reserve(contexts.size());
  for (const BlockContext& c : contexts) push_back(c);
}

BlockContextRef BlockContexts::operator[](std::size_t i) const {
  const Record& r = records_[i];
  const char* t = texts_.data();
  BlockContextRef c;
  c.block_id = r.block_id;
  c.block_name = context_store::text(t, r.block_name);
  c.block_path = context_store::text(t, r.block_path);
  const context_store::Port* port = ports_.data() + r.first_port;
  NamedPortRange* port_lists[] = {&c.input_routes, &c.output_ports, &c.state_port_ids, &c.dstate_port_ids};
  for (std::size_t k = 0; k < 4; ++k) {
    *port_lists[k] = NamedPortRange(port, r.ports[k], t);
    port += r.ports[k];
  }
  const context_store::Slice* slice = slices_.data() + r.first_slice;
  NamedSliceRange* slice_lists[] = {&c.state_slices, &c.discrete_state_slices, &c.param_slices};
  for (std::size_t k = 0; k < 3; ++k) {
    *slice_lists[k] = NamedSliceRange(slice, r.slices[k], t);
    slice += r.slices[k];
  }
  c.output_sources = OutputSourceRange(sources_.data() + r.first_source, r.sources, t);
  return c;
}

BlockContextRef BlockContexts::at(std::size_t i) const {
  if (i >= records_.size()) throw std::out_of_range("BlockContexts::at");
  return (*this)[i];
}

void BlockContexts::push_back(const BlockContext& context) {
  begin_context(context.block_id, context.block_name, context.block_path);
  const auto ports = [&](Ports list, const std::vector<NamedPort>& entries) {
    for (const auto& [name, port] : entries) add_port(list, name, port);
  };
  const auto slices = [&](Slices list, const std::vector<NamedSlice>& entries) {
    for (const NamedSlice& s : entries) add_slice(list, s.name, s.offset, s.dim);
  };
  ports(Ports::InputRoutes, context.input_routes);
  ports(Ports::OutputPorts, context.output_ports);
  ports(Ports::StatePortIds, context.state_port_ids);
  ports(Ports::DstatePortIds, context.dstate_port_ids);
  slices(Slices::State, context.state_slices);
  slices(Slices::DiscreteState, context.discrete_state_slices);
  slices(Slices::Param, context.param_slices);
  for (const auto& [name, source] : context.output_sources) add_source(name, source);
  end_context();
}

context_store::Text BlockContexts::add_text(std::string_view text) {
  return context_store::Text{append_text32(texts_, text), static_cast<std::uint32_t>(text.size())};
}

void BlockContexts::begin_context(BlockId id, std::string_view name, std::string_view path) {
  Record r;
  r.block_id = id;
  r.first_port = checked_u32(ports_.size());
  r.first_slice = checked_u32(slices_.size());
  r.first_source = checked_u32(sources_.size());
  r.block_name = add_text(name);
  r.block_path = add_text(path);
  records_.push_back(r);
}

void BlockContexts::add_port(Ports list, std::string_view name, PortId port) {
  Record& r = records_.back();
  ports_.push_back(context_store::Port{add_text(name), port});
  checked_u32(ports_.size());
  ++r.ports[static_cast<std::size_t>(list)];
}

void BlockContexts::add_slice(Slices list, std::string_view name, std::uint64_t offset, const Dimension& dim) {
  Record& r = records_.back();
  slices_.push_back(context_store::Slice{add_text(name), offset, dim});
  checked_u32(slices_.size());
  ++r.slices[static_cast<std::size_t>(list)];
}

void BlockContexts::add_source(std::string_view name, std::string_view source) {
  Record& r = records_.back();
  const context_store::Text n = add_text(name);
  sources_.push_back(context_store::Source{n, add_text(source)});
  checked_u32(sources_.size());
  ++r.sources;
}

void BlockContexts::end_context() {
  Record& r = records_.back();
  const auto first = sources_.begin() + r.first_source;
  const auto last = first + r.sources;
  const char* t = texts_.data();
  const auto name = [t](const context_store::Source& s) { return context_store::text(t, s.name); };
  const auto before = [&](const context_store::Source& a, const context_store::Source& b) {
    return name(a) < name(b);
  };
  // Written sources come ordered and once each; others are ordered here, the
  // last of equal names kept, as a map assigned in turn would keep it.
  if (std::adjacent_find(first, last, [&](const auto& a, const auto& b) { return !before(a, b); }) == last) return;
  std::stable_sort(first, last, before);
  auto out = first;
  for (auto it = first; it != last; ++it) {
    if (it + 1 != last && name(it[1]) == name(*it)) continue;
    *out++ = *it;
  }
  r.sources = static_cast<std::uint32_t>(out - first);
  sources_.erase(out, last);
}

void BlockContexts::drop_last() {
  const Record& r = records_.back();
  texts_.resize(r.block_name.offset);
  ports_.resize(r.first_port);
  slices_.resize(r.first_slice);
  sources_.resize(r.first_source);
  records_.pop_back();
}

void BlockContexts::reserve_entries(std::size_t ports, std::size_t slices, std::size_t sources) {
  ports_.reserve(ports_.size() + ports);
  slices_.reserve(slices_.size() + slices);
  sources_.reserve(sources_.size() + sources);
}

void BlockContexts::shrink_to_fit() {
  records_.shrink_to_fit();
  ports_.shrink_to_fit();
  slices_.shrink_to_fit();
  sources_.shrink_to_fit();
  texts_.shrink_to_fit();
}

bool operator==(const BlockContexts& a, const BlockContexts& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

}  // namespace kestavo

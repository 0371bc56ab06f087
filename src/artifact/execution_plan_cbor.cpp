#include "artifact/execution_plan_cbor.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "artifact/exact_record.hpp"
#include "artifact/execution_plan_record.hpp"
#include "artifact/id_containers.hpp"
#include "artifact/slice_plan_cbor.hpp"
#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "model_codec/ids_cbor.hpp"

namespace kestavo {
namespace {

using ContextLayout = RecordLayout<BlockContext>;

// The longest key of a context; a reader whose key scratch is shorter takes
// the ordinary path.
constexpr std::size_t kLongestContextKey = [] {
  std::size_t n = 0;
  for (const FieldSpec& spec : ContextLayout::specs) n = std::max(n, spec.name.size());
  return n;
}();

// Bytes looked at for one context in its written form; a longer context
// takes the ordinary path.
constexpr std::size_t kContextWindow = 4096;

// The pieces of a context's written form over the bytes `b` from `at`, each
// added to the context begun in `out` or refused (then the caller takes the
// context back and leaves it whole to the ordinary reader).
class WrittenContext {
 public:
  WrittenContext(std::string_view b, BlockContexts& out) : b_(b), out_(out) {}

  std::size_t at() const { return at_; }

  bool take() {
    using P = BlockContexts::Ports;
    using S = BlockContexts::Slices;
    if (b_.empty() || static_cast<unsigned char>(b_[0]) != (0xA0 | ContextLayout::size)) return false;
    at_ = 1;
    BlockId id;
    std::string_view name;
    std::string_view path;
    if (!(key(0) && this->id(id) && key(1) && text(name) && key(2) && text(path))) return false;
    out_.begin_context(id, name, path);
    begun_ = true;
    // Ports are stored in their list order, which differs from the written
    // one: input routes first, then the three lists after the slices.
    return key(3) && ports(P::InputRoutes) && key(4) && slices(S::State) && key(5) && slices(S::DiscreteState) &&
           key(6) && slices(S::Param) && key(7) && ports(P::OutputPorts) && key(8) && ports(P::StatePortIds) &&
           key(9) && ports(P::DstatePortIds) && key(10) && sources();
  }
  bool begun() const { return begun_; }

 private:
  bool key(std::size_t i) { return exact::take_key(b_, at_, ContextLayout::cbor_key(i)); }
  bool text(std::string_view& out) { return exact::take_text(b_, at_, out); }
  template <class Tag>
  bool id(SlotKey<Tag>& out) {
    StoredId s;
    if (!take_written_id(b_, at_, s)) return false;
    out = SlotKey<Tag>::normalized(s.idx, s.version);
    return true;
  }
  // An array of `count` elements, none of which could fit in fewer bytes
  // than `least`.
  bool array(std::uint64_t& count, std::size_t least) {
    return exact::take_array(b_, at_, count) && count <= (b_.size() - at_) / least;
  }
  bool tuple(std::size_t n) {
    if (at_ >= b_.size() || static_cast<unsigned char>(b_[at_]) != (0x80 | n)) return false;
    ++at_;
    return true;
  }
  bool ports(BlockContexts::Ports list) {
    std::uint64_t count = 0;
    if (!array(count, 1 + 1 + 15)) return false;
    for (; count > 0; --count) {
      std::string_view name;
      PortId port;
      if (!tuple(2) || !text(name) || !id(port)) return false;
      out_.add_port(list, name, port);
    }
    return true;
  }
  bool slices(BlockContexts::Slices list) {
    std::uint64_t count = 0;
    if (!array(count, 1 + 1 + 1 + 9)) return false;
    for (; count > 0; --count) {
      std::string_view name;
      std::uint64_t offset = 0;
      Dimension dim;
      if (!tuple(3) || !text(name) || !exact::take_u64(b_, at_, offset) || !take_written_dimension(b_, at_, dim)) {
        return false;
      }
      out_.add_slice(list, name, offset, dim);
    }
    return true;
  }
  bool sources() {
    std::uint64_t count = 0;
    if (!take_definite_head(b_, at_, 5, count) || count > (b_.size() - at_) / 2) return false;
    for (; count > 0; --count) {
      std::string_view k;
      std::string_view v;
      if (!text(k) || !text(v)) return false;
      // As the ordinary reader: a later entry replaces an earlier equal one.
      out_.add_source(k, v);
    }
    out_.end_context();
    return true;
  }

  std::string_view b_;
  BlockContexts& out_;
  std::size_t at_ = 0;
  bool begun_ = false;
};

// A stored context as RecordCborCodec<BlockContext> writes its value.
void write_context(CborWriter& w, const BlockContextRef& c) {
  w.begin_record(ContextLayout::size);
  const auto key = [&](std::size_t i) { w.record_key(ContextLayout::cbor_key(i)); };
  const auto ports = [&](const NamedPortRange& list) {
    w.array(list.size());
    for (const auto& [name, port] : list) {
      w.array(2);
      w.text(name);
      write_id(w, port);
    }
  };
  const auto slices = [&](const NamedSliceRange& list) {
    w.array(list.size());
    for (const NamedSliceView s : list) {
      w.array(3);
      w.text(s.name);
      w.uint(s.offset);
      write_dimension_tagged(w, s.dim);
    }
  };
  key(0);
  write_id(w, c.block_id);
  key(1);
  w.text(c.block_name);
  key(2);
  w.text(c.block_path);
  key(3);
  ports(c.input_routes);
  key(4);
  slices(c.state_slices);
  key(5);
  slices(c.discrete_state_slices);
  key(6);
  slices(c.param_slices);
  key(7);
  ports(c.output_ports);
  key(8);
  ports(c.state_port_ids);
  key(9);
  ports(c.dstate_port_ids);
  key(10);
  w.map(c.output_sources.size());
  for (const auto& [name, source] : c.output_sources) {
    w.text(name);
    w.text(source);
  }
}

// "contexts": a list of context maps, each tried in its written form first
// and read in place into the stores.
struct ContextListCodec {
  using value_type = BlockContexts;

  static void write(CborWriter& w, const BlockContexts& contexts) {
    w.array(contexts.size());
    for (const BlockContextRef c : contexts) write_context(w, c);
  }
  static CborResult<BlockContexts> read(CborReader& r) {
    using Elem = RecordCborCodec<BlockContext>;
    CborList list = KS_TRY(r.begin_list());
    BlockContexts out;
    if (!list.from_bytes) out.reserve(r.reserve_hint(list.remaining, sizeof(BlockContext)));
    for (;;) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      if (!list.from_bytes && !list.indefinite && out.size() == out.capacity()) {
        out.reserve(reserve_more(r, list.remaining + 1, out.size(), sizeof(BlockContext)));
      }
      if (!list.from_bytes && take_written_context(r, out)) continue;
      out.push_back(KS_TRY(read_list_element<Elem>(r, list)));
    }
    // The stores grew by doubling; their sizes are not declared.
    out.shrink_to_fit();
    return out;
  }
  static CborResult<BlockContexts> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "array")); }
};

}  // namespace

bool take_written_context(CborReader& r, BlockContexts& out) {
  // Levels: the context, a list, a pair or triple, an id or a shape's map,
  // a shape's payload array.
  if (r.budget_left() < 5 || r.scratch_size() < kLongestContextKey) return false;
  WrittenContext form(r.bytes_ahead(kContextWindow), out);
  if (!form.take()) {
    if (form.begun()) out.drop_last();
    return false;
  }
  r.skip_ahead(form.at());
  return true;
}

template <>
struct RecordFields<ExecutionPlan> {
  static constexpr auto fields = std::tuple{
      field<ContextListCodec>("contexts", &ExecutionPlan::contexts, kRequired),
      field<RecordCborCodec<SlicePlan>>("continuous_states_plan", &ExecutionPlan::continuous_states_plan, kRequired),
      field<RecordCborCodec<SlicePlan>>("continuous_tangents_plan", &ExecutionPlan::continuous_tangents_plan, kRequired),
      field<RecordCborCodec<SlicePlan>>("discrete_states_plan", &ExecutionPlan::discrete_states_plan, kRequired),
      field<RecordCborCodec<SlicePlan>>("parameters_plan", &ExecutionPlan::parameters_plan, kRequired),
      field<RecordCborCodec<SlicePlan>>("inputs_plan", &ExecutionPlan::inputs_plan, kRequired),
      field<RecordCborCodec<SlicePlan>>("outputs_plan", &ExecutionPlan::outputs_plan, kRequired),
      field<NamedPortListCodec>("input_port_ids", &ExecutionPlan::input_port_ids, kRequired),
      field<PortRouteListCodec>("output_routes", &ExecutionPlan::output_routes, kRequired),
  };
};

template struct RecordCborCodec<ExecutionPlan>;
template struct RecordCborCodec<BlockContext>;

}  // namespace kestavo

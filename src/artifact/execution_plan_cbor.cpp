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

#include "artifact/execution_plan_record.hpp"
#include "artifact/id_containers.hpp"
#include "artifact/slice_plan_cbor.hpp"
#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "model_codec/ids_cbor.hpp"

namespace kestavo {
namespace {

using ContextLayout = RecordLayout<BlockContext>;

// The pieces of a context's written form, each added to the context begun
// in `out` or refused (then the caller takes the context back and leaves it
// whole to the general reader).
class WrittenContext {
 public:
  WrittenContext(WrittenCursor& c, BlockContexts& out) : c_(c), out_(out) {}

  bool take() {
    using P = BlockContexts::Ports;
    using S = BlockContexts::Slices;
    std::uint64_t n = 0;
    if (!c_.head(5, n) || n != ContextLayout::size || !c_.enter()) return false;
    BlockId id;
    std::string name;
    std::string_view path;
    if (!(key(0) && BlockIdCodec::take(c_, id) && key(1) && TextCodec::take(c_, name) && key(2) && c_.text(path))) {
      return false;
    }
    out_.begin_context(id, name, path);
    begun_ = true;
    // Ports are stored in their list order, which differs from the written
    // one: input routes first, then the three lists after the slices.
    if (!(key(3) && ports(P::InputRoutes) && key(4) && slices(S::State) && key(5) && slices(S::DiscreteState) &&
          key(6) && slices(S::Param) && key(7) && ports(P::OutputPorts) && key(8) && ports(P::StatePortIds) &&
          key(9) && ports(P::DstatePortIds) && key(10) && sources())) {
      return false;
    }
    c_.leave();
    return true;
  }
  bool begun() const { return begun_; }

 private:
  bool key(std::size_t i) { return c_.key(ContextLayout::cbor_key(i)); }
  bool tuple(std::uint64_t size) {
    std::uint64_t n = 0;
    return c_.head(4, n) && n == size && c_.enter();
  }
  bool ports(BlockContexts::Ports list) {
    std::uint64_t count = 0;
    if (!c_.head(4, count) || !c_.enter()) return false;
    for (; count > 0; --count) {
      std::string name;
      PortId port;
      if (!tuple(2) || !TextCodec::take(c_, name) || !PortIdCodec::take(c_, port)) return false;
      c_.leave();
      out_.add_port(list, name, port);
    }
    c_.leave();
    return true;
  }
  bool slices(BlockContexts::Slices list) {
    std::uint64_t count = 0;
    if (!c_.head(4, count) || !c_.enter()) return false;
    for (; count > 0; --count) {
      std::string name;
      std::uint64_t offset = 0;
      Dimension dim;
      if (!tuple(3) || !TextCodec::take(c_, name) || !c_.uint(offset) || !TaggedDimCodec::take(c_, dim)) return false;
      c_.leave();
      out_.add_slice(list, name, offset, dim);
    }
    c_.leave();
    return true;
  }
  bool sources() {
    std::uint64_t count = 0;
    if (!c_.head(5, count) || !c_.enter()) return false;
    for (; count > 0; --count) {
      std::string k;
      std::string_view v;
      if (!TextCodec::take(c_, k) || !c_.text(v)) return false;
      // As the general reader: a later entry replaces an earlier equal one.
      out_.add_source(k, v);
    }
    c_.leave();
    out_.end_context();
    return true;
  }

  WrittenCursor& c_;
  BlockContexts& out_;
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
  WrittenCursor c(r);
  WrittenContext form(c, out);
  if (!form.take()) {
    if (form.begun()) out.drop_last();
    c.abandon();
    return false;
  }
  c.finish();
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

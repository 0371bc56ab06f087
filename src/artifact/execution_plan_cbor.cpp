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
// taken into its field or refused (then the context is left whole to the
// ordinary reader).
class WrittenContext {
 public:
  explicit WrittenContext(std::string_view b) : b_(b) {}

  std::size_t at() const { return at_; }

  bool take(BlockContext& c) {
    if (b_.empty() || static_cast<unsigned char>(b_[0]) != (0xA0 | ContextLayout::size)) return false;
    at_ = 1;
    return key(0) && id(c.block_id) && key(1) && text(c.block_name) && key(2) && text(c.block_path) &&
           key(3) && ports(c.input_routes) && key(4) && slices(c.state_slices) && key(5) &&
           slices(c.discrete_state_slices) && key(6) && slices(c.param_slices) && key(7) &&
           ports(c.output_ports) && key(8) && ports(c.state_port_ids) && key(9) && ports(c.dstate_port_ids) &&
           key(10) && sources(c.output_sources);
  }

 private:
  bool key(std::size_t i) { return exact::take_key(b_, at_, ContextLayout::cbor_key(i)); }
  bool text(std::string& out) {
    std::string_view t;
    if (!exact::take_text(b_, at_, t)) return false;
    // Built, not assigned: a longer text is given its exact capacity.
    out = std::string(t);
    return true;
  }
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
  bool ports(std::vector<NamedPort>& out) {
    std::uint64_t count = 0;
    if (!array(count, 1 + 1 + 15)) return false;
    out.resize(static_cast<std::size_t>(count));
    for (NamedPort& p : out) {
      if (!tuple(2) || !text(p.first) || !id(p.second)) return false;
    }
    return true;
  }
  bool slices(std::vector<NamedSlice>& out) {
    std::uint64_t count = 0;
    if (!array(count, 1 + 1 + 1 + 9)) return false;
    out.resize(static_cast<std::size_t>(count));
    for (NamedSlice& s : out) {
      if (!tuple(3) || !text(s.name) || !exact::take_u64(b_, at_, s.offset) ||
          !take_written_dimension(b_, at_, s.dim)) {
        return false;
      }
    }
    return true;
  }
  bool sources(std::map<std::string, std::string, std::less<>>& out) {
    std::uint64_t count = 0;
    if (!take_definite_head(b_, at_, 5, count) || count > (b_.size() - at_) / 2) return false;
    for (; count > 0; --count) {
      std::string_view k;
      std::string_view v;
      if (!exact::take_text(b_, at_, k) || !exact::take_text(b_, at_, v)) return false;
      // As the ordinary reader: a later entry replaces an earlier equal one.
      out.insert_or_assign(out.end(), std::string(k), std::string(v));
    }
    return true;
  }

  std::string_view b_;
  std::size_t at_ = 0;
};

// "contexts": each context tried in its written form first.
using ContextListCodec = WrittenFirstListCodec<RecordCborCodec<BlockContext>, take_written_context>;

}  // namespace

std::optional<BlockContext> take_written_context(CborReader& r) {
  // Levels: the context, a list, a pair or triple, an id or a shape's map,
  // a shape's payload array.
  if (r.budget_left() < 5 || r.scratch_size() < kLongestContextKey) return std::nullopt;
  WrittenContext form(r.bytes_ahead(kContextWindow));
  BlockContext c;
  if (!form.take(c)) return std::nullopt;
  r.skip_ahead(form.at());
  return c;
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

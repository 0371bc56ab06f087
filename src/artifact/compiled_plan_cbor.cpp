#include "artifact/compiled_plan_cbor.hpp"

#include "artifact/effect_layout_cbor.hpp"
#include "artifact/id_containers.hpp"
#include "artifact/plan_forms_pending.hpp"
#include "artifact/port_metadata.hpp"
#include "artifact/routing_cbor.hpp"
#include "artifact/schedule_cbor.hpp"
#include "artifact/vector_layout_cbor.hpp"
#include "ir/port_cbor.hpp"
#include "codec/json_value_cbor.hpp"
#include "codec/record.hpp"
#include "ir/block_interface.hpp"
#include "plan/diagnostic_cbor.hpp"

namespace kestavo {

namespace {

// A map with text keys whose values go through V; a repeated key keeps the
// later value.
template <class Map, class V>
struct TextKeyedMapCodec {
  static void write(CborWriter& w, const Map& m) {
    w.map(m.size());
    for (const auto& [k, v] : m) {
      w.text(k);
      V::write(w, v);
    }
  }
  static CborResult<Map> read(CborReader& r) {
    CborMapCursor cursor = KS_TRY(r.begin_map());
    Map out;
    for (;;) {
      if (!KS_TRY(r.next_entry(cursor))) break;
      std::string key = KS_TRY(r.read_text());
      out.insert_or_assign(std::move(key), KS_TRY(V::read(r)));
    }
    return out;
  }
};

struct PortIrCodec {
  static void write(CborWriter& w, const PortIr& p) { write_port_ir(w, p); }
  static CborResult<PortIr> read(CborReader& r) { return read_port_ir(r); }
};
struct BlockInterfaceCodec {
  static void write(CborWriter& w, const BlockInterface& i) { i.serialize(w); }
  static CborResult<BlockInterface> read(CborReader& r) { return BlockInterface::deserialize(r); }
};
struct DiagnosticListCodec {
  static void write(CborWriter& w, const std::vector<Diagnostic>& d) { write_diagnostics(w, d); }
  static CborResult<std::vector<Diagnostic>> read(CborReader& r) { return read_diagnostics(r); }
};

}  // namespace

template <>
struct RecordFields<CompiledPlan> {
  static constexpr auto fields = std::tuple{
      field<OptionalCodec<RoutingCborCodec>>("routing", &CompiledPlan::routing),
      field<OptionalCodec<ExecutionScheduleCborCodec>>("schedule", &CompiledPlan::schedule),
      field<OptionalCodec<VectorLayoutCborCodec>>("layout", &CompiledPlan::layout),
      field<OptionalCodec<PendingCborCodec<ExecutionPlan>>>("execution_plan", &CompiledPlan::execution_plan),
      field<ExecutionOrderCborCodec>("execution_order", &CompiledPlan::execution_order, kRequired),
      field<PendingCborCodec<ExecutionSlices>>("execution_slices", &CompiledPlan::execution_slices, kRequired),
      field<PendingCborCodec<std::vector<JacobianPlan>>>("jacobian_plans", &CompiledPlan::jacobian_plans, kRequired),
      field<SignalToPortCodec>("signal_to_port", &CompiledPlan::signal_to_port, kRequired),
      field<TextKeyedMapCodec<PortMetadataMap, PortIrCodec>>("port_metadata", &CompiledPlan::port_metadata,
                                                              kRequired),
      field<TextKeyedMapCodec<DefaultValueMap, JsonValueCodec>>("param_defaults", &CompiledPlan::param_defaults,
                                                                kRequired),
      field<TextKeyedMapCodec<DefaultValueMap, JsonValueCodec>>("state_defaults", &CompiledPlan::state_defaults),
      field<TextKeyedMapCodec<DefaultValueMap, JsonValueCodec>>("discrete_state_defaults",
                                                                &CompiledPlan::discrete_state_defaults),
      field<TextKeyedMapCodec<BlockInterfaceMap, BlockInterfaceCodec>>("block_interfaces", &CompiledPlan::block_interfaces, kRequired),
      field<PendingCborCodec<BlockProgramMap>>("block_programs", &CompiledPlan::block_programs, kRequired),
      field<PendingCborCodec<ResourceIrMap>>("resources", &CompiledPlan::resources, kRequired),
      field<EffectLayoutCborCodec>("effect_layout", &CompiledPlan::effect_layout, kRequired),
      field<DiagnosticListCodec>("diagnostics", &CompiledPlan::diagnostics, kRequired),
  };
};

void write_compiled_plan(CborWriter& w, const CompiledPlan& plan) { write_record_cbor(w, plan); }

CborResult<CompiledPlan> read_compiled_plan(CborReader& r) { return read_record_cbor<CompiledPlan>(r); }

}  // namespace kestavo

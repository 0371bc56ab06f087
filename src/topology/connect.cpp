// The connection rules: the only way a connection enters a topology.

#include <array>
#include <string>

#include "support/text.hpp"
#include "topology/topology.hpp"

namespace kestavo {
namespace {

// The systems a port may be wired within: a block port's system; a system
// port's own system and that system's parent.
struct HomeSystems {
  // Unused slots keep the null key; `count` (1 or 2) says how many are filled, and shares reads
  // only those.
  std::array<SystemId, 2> ids{SystemId::null(), SystemId::null()};
  int count = 0;

  // For example, a block in system S has home {S}, and a port of subsystem T under S has home {T,
  // S}; the two share S, so they may be wired.
  bool shares(const HomeSystems& other) const {
    for (int i = 0; i < count; ++i)
      for (int j = 0; j < other.count; ++j)
        if (ids[i] == other.ids[j]) return true;
    return false;
  }
};

// The root's ports get only their own system, since the root has no parent. A system port whose
// system is not found is not refused here; it gets just that key.
Result<HomeSystems> home_systems(const Topology& topology, const PortData& port) {
  HomeSystems home;
  if (port.owner.is_block()) {
    const BlockData* block = topology.block(port.owner.block_id());
    if (!block) return fail(KestavoError::BlockNotFound(port.owner.block_id()));
    home.ids[home.count++] = block->parent;
    return home;
  }
  const SystemId system = port.owner.system_id();
  home.ids[home.count++] = system;
  if (const SystemData* data = topology.system(system); data && data->parent)
    home.ids[home.count++] = *data->parent;
  return home;
}

// "DType mismatch: src \"Root.a::y\" (Float) != tgt \"Root.b::u\" (Bool)".
std::string mismatch(const char* what, const std::string& src_path, const std::string& src_value,
                     const std::string& tgt_path, const std::string& tgt_value) {
  std::string out = what;
  out += " mismatch: src ";
  append_debug_quoted(out, src_path);
  out += " (";
  out += src_value;
  out += ") != tgt ";
  append_debug_quoted(out, tgt_path);
  out += " (";
  out += tgt_value;
  out += ')';
  return out;
}

}  // namespace

// The checks run in a fixed order and the first failure is returned; only after all pass is the
// link recorded, so a refused call leaves the topology as it was.
Result<void> Topology::connect(PortId source, PortId target) {
  const PortData* src = ports_.get(source);
  if (!src) return fail(KestavoError::PortNotFound(source));
  const PortData* tgt = ports_.get(target);
  if (!tgt) return fail(KestavoError::PortNotFound(target));

  // Paths are computed only for a refusal; the reason may quote them.
  std::string src_path, tgt_path;
  // If either path cannot be built, its error is returned in place of the ConnectionError.
  auto paths = [&]() -> Result<void> {
    src_path = KS_TRY(get_port_path(source));
    tgt_path = KS_TRY(get_port_path(target));
    return Ok{};
  };
  // The paths are moved out, so paths() must run once before each refuse.
  auto refuse = [&](std::string reason) -> Result<void> {
    return fail(KestavoError::ConnectionError(std::move(src_path), source, std::move(tgt_path), target,
                                              std::move(reason)));
  };

  using Tag = PortKind::Tag;
  if (!src->kind.is(Tag::Output) && !src->kind.is(Tag::SystemInput) && !src->kind.is(Tag::SystemOutput)) {
    KS_TRY_VOID(paths());
    return refuse("Source port must be an Output, SystemInput or SystemOutput port.");
  }
  if (!tgt->kind.is(Tag::Input) && !tgt->kind.is(Tag::SystemInput) && !tgt->kind.is(Tag::SystemOutput)) {
    KS_TRY_VOID(paths());
    return refuse("Target port must be an Input, SystemInput or SystemOutput port.");
  }

  const HomeSystems src_home = KS_TRY(home_systems(*this, *src));
  const HomeSystems tgt_home = KS_TRY(home_systems(*this, *tgt));
  if (!src_home.shares(tgt_home)) {
    KS_TRY_VOID(paths());
    return refuse("Source and target ports must belong to blocks/systems within the same parent system.");
  }

  // Links are keyed by target, so a target has one driver while a source may drive many targets.
  if (connections_.contains(target)) {
    KS_TRY_VOID(paths());
    return refuse("Target port is already connected.");
  }

  if (src->dtype != tgt->dtype) {
    KS_TRY_VOID(paths());
    // The argument to refuse is built before its body moves the paths, so mismatch still reads
    // them.
    return refuse(mismatch("DType", src_path, to_string(src->dtype), tgt_path, to_string(tgt->dtype)));
  }
  if (!src->dim.is_compatible(tgt->dim)) {
    KS_TRY_VOID(paths());
    return refuse(mismatch("Dimension", src_path, src->dim.to_string(), tgt_path, tgt->dim.to_string()));
  }

  // This stores target to source, the direction resolve_source walks back from a port toward the
  // port that produces its value.
  connections_.insert(target, source);
  return Ok{};
}

}  // namespace kestavo

#include "ir/signal_index.hpp"

#include <utility>

#include "error/kestavo_error.hpp"
#include "error/manifold_storage.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

namespace {

// The storage form of an SO3 signal; none for any other manifold, and none
// (the lookup's error dropped) for a shape that is no SO3 storage form.
std::optional<SO3Representation> representation_of(const std::optional<Manifold>& manifold, const Dimension& dim) {
  if (manifold != Manifold::SO3) return std::nullopt;
  auto found = try_get_so3_representation(dim);
  if (!found.ok()) return std::nullopt;
  return *found;
}

}  // namespace

SignalMetadata SignalMetadata::from_block_port(const PortDecl& decl, SignalKind kind) {
  return {.port = decl.port,
          .kind = kind,
          .manifold = decl.manifold,
          .representation = representation_of(decl.manifold, decl.port.dim)};
}

SignalMetadata SignalMetadata::from_system_port(const PortIr& port, SignalKind kind) {
  return {.port = port.port,
          .kind = kind,
          .manifold = port.manifold,
          .representation = representation_of(port.manifold, port.port.dim)};
}

void IrSignalIndex::insert(SignalMetadata metadata) {
  // One lookup: the key is copied from `metadata.port.path` before the
  // record is moved in, and nothing is moved when the path is already held.
  auto [it, inserted] = signals.try_emplace(metadata.port.path, std::move(metadata));
  if (!inserted) duplicates.insert(it->first);
}

const SignalMetadata* IrSignalIndex::get(std::string_view path) const {
  auto it = signals.find(path);
  return it == signals.end() ? nullptr : &it->second;
}

std::optional<SignalMetadata> IndexLookup::find(std::string_view path) const {
  const SignalMetadata* found = index_.get(path);
  if (found == nullptr) return std::nullopt;
  return *found;
}

bool IndexLookup::is_duplicate(std::string_view path) const {
  return index_.duplicates.find(path) != index_.duplicates.end();
}

void collect_signals(const SystemIr& system, IrSignalIndex& index) {
  // Room for every port at once: one counting pass costs far less than the
  // rehashes of a growing table.
  std::size_t ports = 0;
  for_each_system_depth_first(system, [&](const SystemIr& s) {
    ports += s.system_inputs.size() + s.system_outputs.size();
    for (const auto& [key, block] : s.blocks) {
      for (const auto& [map, kind] : kBlockPortMaps) ports += (block.*map).size();
    }
  });
  index.signals.reserve(index.signals.size() + ports);
  for_each_system_depth_first(system, [&](const SystemIr& s) {
    for (const PortIr& port : s.system_inputs) index.insert(SignalMetadata::from_system_port(port, SignalKind::SystemInput));
    for (const PortIr& port : s.system_outputs)
      index.insert(SignalMetadata::from_system_port(port, SignalKind::SystemOutput));
    for (const auto& [key, block] : s.blocks) {
      for (const auto& [map, kind] : kBlockPortMaps) {
        for (const auto& [name, decl] : block.*map) index.insert(SignalMetadata::from_block_port(decl, kind));
      }
    }
  });
}

}  // namespace kestavo

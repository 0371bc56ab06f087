/*
 * Maps snake_case names back to signal and resource kinds; a name not in the tables gives no kind.
 */
#include "ir/kind.hpp"

namespace kestavo {

std::optional<SignalKind> signal_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kSignalKindNames.size(); ++i) {
    // The cast relies on each enumerator's value equalling its position in kSignalKindNames.
    if (kSignalKindNames[i] == name) return static_cast<SignalKind>(i);
  }
  return std::nullopt;
}

std::optional<ResourceKind> resource_kind_from_name(std::string_view name) {
  if (name == kResourceKindNames[0]) return ResourceKind::Interpolator;
  return std::nullopt;
}

}  // namespace kestavo

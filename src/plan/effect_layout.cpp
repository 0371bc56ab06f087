/*
 * Defines EffectLayout's defaulted equality, comparing the path map, the path list and the total.
 */
#include "plan/effect_layout.hpp"

namespace kestavo {

bool operator==(const EffectLayout&, const EffectLayout&) = default;

}  // namespace kestavo

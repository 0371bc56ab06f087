/*
 * Defines JacobianPlan's defaulted equality, comparing request, expression and leaf inputs.
 */
#include "plan/jacobian_plan.hpp"

namespace kestavo {

bool operator==(const JacobianPlan&, const JacobianPlan&) = default;

}  // namespace kestavo

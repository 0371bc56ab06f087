#include "plan/execution_slices.hpp"

namespace kestavo {

SliceNameSet& BlockExecutionSlice::set_for(RootKind kind) {
  return const_cast<SliceNameSet&>(static_cast<const BlockExecutionSlice*>(this)->set_for(kind));
}

const SliceNameSet& BlockExecutionSlice::set_for(RootKind kind) const {
  switch (kind) {
    case RootKind::StateOutput:
      return state_outputs;
    case RootKind::InputOutput:
      return input_outputs;
    case RootKind::Dynamics:
      return dynamics;
    case RootKind::NextStep:
      return next_step;
    case RootKind::Constraint:
      return constraints;
    case RootKind::Effect:
      break;
  }
  return effects;
}

}  // namespace kestavo

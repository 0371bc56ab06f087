#pragma once
// The declaration functions _ks_* and the `>>` connection of signals.

#include "error/kestavo_error.hpp"
#include "python/py.hpp"

namespace kestavo::py {

extern PyMethodDef ks_connect_def;
extern PyMethodDef ks_constrain_def;
extern PyMethodDef ks_dstate_def;
extern PyMethodDef ks_dynamics_def;
extern PyMethodDef ks_effects_def;
extern PyMethodDef ks_input_def;
extern PyMethodDef ks_jacobian_def;
extern PyMethodDef ks_next_step_def;
extern PyMethodDef ks_output_def;
extern PyMethodDef ks_param_def;
extern PyMethodDef ks_resource_def;
extern PyMethodDef ks_state_def;
extern PyMethodDef ks_system_output_def;

// nb_rshift of PySignal (through `binary`): `a >> b` connects a to b and
// returns a new handle of b.
Result<PyObject*> signal_rshift(PyObject* a, PyObject* b);

}  // namespace kestavo::py

#pragma once
// PyBlockProgram and PyBlockProgramEntry, and the plan accessors that make
// them.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec block_program_class;
extern const ClassSpec block_program_entry_class;

// PyCompiledPlan.block_programs (a getter body for the call wrapper): block
// path to PyBlockProgram.
PyObject* compiled_plan_block_programs(PyObject* plan);

// PyCompiledPlan.block_program($self, block_path), for the plan's method
// table.
PyMethodDef compiled_plan_block_program_def();

}  // namespace kestavo::py

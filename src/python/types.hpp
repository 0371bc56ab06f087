#pragma once
// The module's heap types, held in one process-wide table.
//
// The module is made once per process (see module.cpp), so each type object
// is created once and stays for the life of the process. The table holds
// plain pointers, never an object with a destructor: nothing is released
// after the interpreter has been finalised.

#include <cstddef>

#include "python/py.hpp"

namespace kestavo::py {

// One entry per class of the module. A new class adds its entry here.
enum class TypeId : std::size_t {
  BlockHandle,
  OpSpec,
  Resource,
  Signal,
  SubsystemHandle,
  SystemIr,
  IrBuilder,
  BlockInterface,
  PortSpec,
  // Compiler and plan views.
  Compiler,
  Diagnostic,
  BlockExecutionSlice,
  BlockProgram,
  BlockProgramEntry,
  CompiledPlan,
  ExecutionSlice,
  ExprNode,
  IndexItem,
  JacobianPlan,
  PortMetadata,
  BlockContext,
  EffectLayout,
  ExecutionSchedule,
  ManifoldSegment,
  ModelDimensions,
  Routing,
  SignalMapping,
  SlicePlan,
  VariableRefPlan,
  VariableSpacePlan,
  VectorLayout,
  // Iterators, never bound in the module: made on first use.
  SignalMappingIterator,
  EffectLayoutIterator,
  SlicePlanIterator,
  ExecutionScheduleIterator,
  // Not a class of the module's surface: the error of a missing signal under
  // attribute access, a KeyError that is also an AttributeError. Made the
  // first time it is raised.
  SignalAttributeError,
  Count,  // not a class
};

// The type of `id` (borrowed). Only valid once the module body has built it;
// every object of the module is made after that.
PyTypeObject* heap_type(TypeId id);

// Stores a new reference to `type` as the type of `id`.
void set_heap_type(TypeId id, PyObject* type);

// Drops every stored type: the module body failed and its module is dropped,
// so a later import builds them again.
void clear_heap_types();

}  // namespace kestavo::py

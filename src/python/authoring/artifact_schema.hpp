#pragma once
// The artifact schema dictionary: a normalised dict of a whole system
// description, built straight from the records (no JSON text between), and
// the `_artifact_schema` methods that return it.
//
// Each record's dict is derived from its field list (python/record_form.hpp).
// Subsystems are walked with an explicit stack, and expressions through
// expr_tree_to_py, so descriptions nested to any depth convert.

#include "ir/system_ir.hpp"
#include "python/py.hpp"

namespace kestavo::py {

// A new reference, or null with the exception set (the SO3 storage refusal
// is a ValueError for InvalidManifold).
PyObject* system_ir_to_artifact_schema(const SystemIr& system, bool include_exprs);

// The body of `_artifact_schema($self, *, include_exprs=True)` of
// PyIrBuilder and PySystemIr: `include_exprs` is the bound keyword (null
// when not given: true) and must be a bool.
PyObject* artifact_schema_method(const SystemIr& system, PyObject* include_exprs);

// The docstring both methods carry.
extern const char* const kArtifactSchemaDoc;

}  // namespace kestavo::py

#pragma once
// The artifact schema dictionary: a normalised dict of a whole system
// description, built straight from the records (no JSON text between), and
// the `_artifact_schema` methods that return it.
//
// Subsystems are walked with an explicit stack, and expressions through
// expr_node_to_py, so descriptions nested to any depth convert.

#include "ir/port.hpp"
#include "ir/system_ir.hpp"
#include "python/py.hpp"

namespace kestavo::py {

// Each returns a new reference, or null with the exception set (the SO3
// storage refusal is a ValueError for InvalidManifold).
PyObject* system_ir_to_artifact_schema(const SystemIr& system, bool include_exprs);
PyObject* port_decls_to_py_dict(const PortDeclMap& decls);
PyObject* port_ir_to_py_dict(const PortIr& port);
// Expands the trees uncounted: system_ir_to_artifact_schema counts every
// expression of the description first, and refuses as the JSON writer does.
PyObject* expr_nodes_to_py_dict(const ExprNodeMap& exprs);

// The body of `_artifact_schema($self, *, include_exprs=True)` of
// PyIrBuilder and PySystemIr: `include_exprs` is the bound keyword (null
// when not given: true) and must be a bool.
PyObject* artifact_schema_method(const SystemIr& system, PyObject* include_exprs);

// The docstring both methods carry.
extern const char* const kArtifactSchemaDoc;

}  // namespace kestavo::py

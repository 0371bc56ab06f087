#pragma once
// The class PySystemIr: a frozen system description, made by
// PyIrBuilder.finalize or read from JSON.

#include <optional>
#include <string>

#include "ir/system_ir.hpp"
#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

struct FrozenSystemIr {
  SystemIr description;               // never changed after creation
  std::optional<std::string> source;  // the exact JSON text it was read from
};

extern const ClassSpec system_ir_class;

// A new PySystemIr without source text; null with the exception set.
PyObject* new_system_ir(SystemIr&& description);

}  // namespace kestavo::py

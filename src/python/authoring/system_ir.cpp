// PySystemIr: the read-only Python wrapper of one system description.

#include "python/authoring/system_ir.hpp"

#include <string>

#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"

namespace kestavo::py {

namespace {

const FrozenSystemIr& frozen_of(PyObject* self) { return record_of<FrozenSystemIr>(self); }

PyObject* get_name(PyObject* self) { return new_str(frozen_of(self).description.name); }

PyObject* get_block_count(PyObject* self) { return PyLong_FromSize_t(frozen_of(self).description.blocks.size()); }

PyObject* system_ir_repr(PyObject* self) {
  const SystemIr& ir = frozen_of(self).description;
  return new_str("SystemIR(name='" + ir.name + "', blocks=" + std::to_string(ir.blocks.size()) + ")");
}

PyMethodDef system_ir_methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef system_ir_getset[] = {
    {"name", getter<get_name>, nullptr, "The description's name.", nullptr},
    {"block_count", getter<get_block_count>, nullptr, "The number of top-level blocks of the description.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

const ClassSpec system_ir_class{TypeId::SystemIr, "PySystemIr",
                                "A frozen system description: made by PyIrBuilder.finalize or read with "
                                "PySystemIr.from_json.",
                                [](TypeBuilder& t) {
                                  t.holds<FrozenSystemIr>()
                                      .methods(system_ir_methods)
                                      .getset(system_ir_getset)
                                      .repr(unary<system_ir_repr>);
                                }};

PyObject* new_system_ir(SystemIr&& description) {
  return new_native(TypeId::SystemIr, FrozenSystemIr{std::move(description), std::nullopt});
}

}  // namespace kestavo::py

#pragma once
// The classes PyBlockHandle and PySubsystemHandle: what closing a block or
// subsystem scope returns.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec block_handle_class;
extern const ClassSpec subsystem_handle_class;

}  // namespace kestavo::py

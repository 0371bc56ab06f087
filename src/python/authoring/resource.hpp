#pragma once
// The class PyResource: the Python handle of one declared resource.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec resource_class;

}  // namespace kestavo::py

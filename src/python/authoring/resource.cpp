// PyResource: the handle of a declared resource (a table that expressions
// evaluate at coordinates).

#include "python/authoring/resource.hpp"

#include "python/native.hpp"

namespace kestavo::py {

const ClassSpec resource_class{TypeId::Resource, "PyResource",
                               "A declared resource, such as an interpolation table.",
                               [](TypeBuilder& t) { t.holds<PyResource>(); }};

}  // namespace kestavo::py

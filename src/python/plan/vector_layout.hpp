#pragma once
// The layout views: PyVectorLayout, PySignalMapping (and its iterator),
// PyModelDimensions and PyManifoldSegment, and the plan's `layout` getter.

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

extern const ClassSpec vector_layout_class;
extern const ClassSpec signal_mapping_class;
extern const ClassSpec model_dimensions_class;
extern const ClassSpec manifold_segment_class;

// Body of the getter PyCompiledPlan.layout (bound through getter<>): a new
// PyVectorLayout, or None without a layout.
PyObject* plan_layout(PyObject* compiled_plan);

}  // namespace kestavo::py

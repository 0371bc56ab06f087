#pragma once
// The layout pass: VectorLayout::from_topology, declared with the layout
// record and defined in layout.cpp.

#include "plan/vector_layout.hpp"

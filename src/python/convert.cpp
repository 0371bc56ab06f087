/*
 * Builds Python int lists from shapes, and a dimension goes through its to_vec form first.
 */
#include "python/convert.hpp"


namespace kestavo::py {

PyObject* new_shape_list(const std::vector<std::uint64_t>& shape) {
  return new_list_of(shape, [](std::uint64_t n) { return PyLong_FromUnsignedLongLong(n); });
}

PyObject* new_dim_list(const Dimension& dim) { return new_shape_list(dim.to_vec()); }

}  // namespace kestavo::py

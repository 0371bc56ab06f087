/*
 * Gives the plan's exact counts, output sources and slice entries their Python forms. Each returns
 * a new reference, or null with the exception set, and a slice entry's size is derived from its
 * shape.
 */
#include "python/plan/plan_forms.hpp"

#include "python/plan/layout_values.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

PyObject* to_py(ExactCount n, DictContext&) { return new_exact_int(n); }

PyObject* to_py(OutputSource source, DictContext&) { return fixed_text(name_of(source)); }

PyObject* to_py(const SliceEntry& e, DictContext&) {
  // The tuple's size field is the exact element count of the shape, not a stored number, so it
  // stays exact past 64 bits.
  return new_tuple_of([&] { return PyLong_FromUnsignedLongLong(e.start); },
                      [&] { return new_exact_int(exact_element_count(e.dim)); }, [&] { return new_dim_list(e.dim); },
                      [&] { return new_str(e.key); });
}

}  // namespace kestavo::py

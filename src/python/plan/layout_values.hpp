#pragma once
// Python forms shared by the layout views: exact ints, shape lists, layout
// triples, and the classes whose type objects are made on first use.

#include <cstdint>
#include <string_view>

#include "model/types.hpp"
#include "plan/exact_count.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

// New references, or null with the exception set.
PyObject* new_exact_int(ExactCount value);
// (start, size, shape).
PyObject* new_layout_triple(std::uint64_t start, const Dimension& dim);
// dict[path] = (start, size, shape); false with the exception set.
bool set_layout_item(PyObject* dict, std::string_view path, std::uint64_t start, const Dimension& dim);

// The __iter__ of every iterator class: the iterator itself.
PyObject* iterator_self(PyObject* self);

// An iterator class over Cursor records: __iter__ is the iterator itself,
// __next__ is `Next`.
template <class Cursor, auto Next>
constexpr ClassSpec iterator_spec(TypeId id, const char* name, const char* doc) {
  return {.id = id, .name = name, .doc = doc, .define = [](TypeBuilder& t) {
            t.holds<Cursor>()
                .template slot<unary<iterator_self>>(Py_tp_iter)
                .template slot<unary<Next>>(Py_tp_iternext);
          }};
}

// The type of `spec`, built and stored the first time it is asked for
// (borrowed); null with the exception set.
PyTypeObject* lazy_class(const ClassSpec& spec);

}  // namespace kestavo::py

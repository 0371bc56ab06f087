#pragma once
// Python values to expression nodes and JSON values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "codec/json_value.hpp"
#include "ir/expr.hpp"
#include "python/py.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

// The items of a sequence that a conversion walks: a list or tuple
// (subclasses included) by position in its own storage, any other sequence
// through its iterator, taken whole first. Nothing is reserved from what a
// __len__ claims. A list that changes size while its items convert (Python
// code run by a conversion can change it) is refused rather than cut short.
class SequenceItems {
 public:
  // False with the exception set when iterating the sequence fails. `seq`
  // is borrowed and must outlive the walk.
  bool read(PyObject* seq);
  std::size_t size() const { return size_; }
  // The item at `i` < size(), held.
  PyRef item(std::size_t i) const;
  // After each item's conversion: false with RuntimeError "list changed size
  // during conversion" when the list no longer has the size it had.
  bool unchanged() const;

 private:
  PyObject* seq_ = nullptr;
  std::vector<PyRef> taken_;  // the items of a sequence read through its iterator
  std::size_t size_ = 0;
};

// A signal becomes its node, a resource handle its resource node, a list or
// tuple with a non-literal item a list node; anything else a literal. Empty
// with the Python exception set on failure.
std::optional<ExprNode> py_to_expr_node(PyObject* obj);

// Empty with the Python exception set on failure.
std::optional<JsonValue> py_to_json_value(PyObject* obj);

// The attribute `attr` of a slice object as a signed 64-bit bound; None
// leaves `out` absent. False with the exception set.
bool optional_bound(PyObject* slice, const char* attr, std::optional<std::int64_t>& out);

bool is_signal(PyObject* obj);

// Lists, tuples and whatever collections.abc.Sequence admits (str included).
// False with an exception set when the check itself fails.
bool is_sequence(PyObject* obj);
bool is_resource(PyObject* obj);

}  // namespace kestavo::py

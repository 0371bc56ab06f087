/*
 * Sets the RuntimeError that a refused shared or exclusive borrow raises, and both functions
 * return false.
 */
#include "python/borrow.hpp"

namespace kestavo::py {

bool refuse_exclusive_borrow() {
  PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
  return false;
}

bool refuse_shared_borrow() {
  PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
  return false;
}

}  // namespace kestavo::py

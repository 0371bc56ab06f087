#pragma once
// The one place the Python header is included. We stay within the stable ABI
// of 3.11.

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030B0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

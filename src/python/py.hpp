#pragma once
// The one place the Python header is included. The module is built for the
// stable ABI of 3.11 and later (an abi3 extension), so only the limited API
// is visible.

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030B0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

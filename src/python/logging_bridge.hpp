#pragma once
// The last step of the import: the bridge to Python's logging module.
//
// Nothing in the system writes log records, and no library it links has a
// log destination of its own, so the bridge carries nothing: it imports
// `logging` and keeps it for the life of the process. No forwarding, no
// logger cache, no native logging API.

#include "python/py.hpp"

namespace kestavo::py {

// False with the exception of the failed import set.
bool install_logging_bridge(PyObject* module);

}  // namespace kestavo::py

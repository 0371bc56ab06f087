#pragma once
// The registry's operation names as JSON text, for Python code that asks
// which operations exist.

#include <string>

namespace kestavo {

// A compact JSON array of every registered operation name, in ascending byte
// order: ["abs","acos",...]. Writing strings cannot fail; only memory can.
std::string registered_ops_json();

}  // namespace kestavo

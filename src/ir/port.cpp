#include "ir/port.hpp"

namespace kestavo {

// Expression nodes are immutable, so the copied handle behaves as a deep copy.
PortIr PortIr::clone() const { return *this; }

}  // namespace kestavo

/*
 * Formats expression metadata as text by joining the dimension's and the element type's own
 * strings.
 */
#include "ir/metadata.hpp"

namespace kestavo {

std::string ExprMetadata::to_string() const {
  std::string out = "ExprMetadata { dim: ";
  out += dim.to_string();
  out += ", dtype: ";
  out += kestavo::to_string(dtype);
  out += " }";
  return out;
}

}  // namespace kestavo

/*
 * Implements the Dimension queries and the names of the element-type, manifold and SO3 enums. Each
 * Dimension method switches on the tag and reads a_ and b_ as a length or as rows and columns. A
 * tag outside the three cases falls through to a false or empty result.
 */
#include "model/types.hpp"

namespace kestavo {

bool Dimension::element_count(std::uint64_t& out) const {
  switch (tag_) {
    case Tag::Scalar: out = 1; return true;
    case Tag::Vector: out = a_; return true;
    // For example, Matrix(2^32, 2^32) overflows 64 bits, so the count is refused.
    case Tag::Matrix: return !__builtin_mul_overflow(a_, b_, &out);
  }
  return false;
}

std::vector<std::uint64_t> Dimension::to_vec() const {
  switch (tag_) {
    case Tag::Scalar: return {1};
    case Tag::Vector: return {a_};
    case Tag::Matrix: return {a_, b_};
  }
  return {};
}

bool Dimension::is_compatible(const Dimension& other) const {
  // A scalar also matches Vector(1) and Matrix(1, 1) in either order. Vector(1) and Matrix(1, 1)
  // do not match each other, since neither is a scalar.
  if (*this == other) return true;
  auto single = [](const Dimension& d) {
    return (d.is_vector() && d.a_ == 1) || (d.is_matrix() && d.a_ == 1 && d.b_ == 1);
  };
  return (is_scalar() && single(other)) || (other.is_scalar() && single(*this));
}

std::string Dimension::to_string() const {
  switch (tag_) {
    case Tag::Scalar: return "Scalar";
    case Tag::Vector: return "Vector(" + std::to_string(a_) + ")";
    case Tag::Matrix:
      return "Matrix(" + std::to_string(a_) + ", " + std::to_string(b_) + ")";
  }
  return {};
}

const char* to_string(DType t) { return t == DType::Bool ? "Bool" : "Float"; }
const char* to_string(Manifold m) { return m == Manifold::SO3 ? "SO3" : "Euclidean"; }
const char* to_string(SO3Representation r) {
  return r == SO3Representation::RotationMatrix ? "RotationMatrix" : "Quaternion";
}

}  // namespace kestavo

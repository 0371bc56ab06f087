#pragma once
// Shapes, element types, manifolds and SO3 storage forms: the vocabulary in
// which every record, message and view describes a signal.

#include <cstdint>
#include <string>
#include <vector>


namespace kestavo {

class Dimension {
 public:
  enum class Tag : std::uint8_t { Scalar = 0, Vector = 1, Matrix = 2 };

  constexpr Dimension() = default;
  static constexpr Dimension scalar() { return Dimension(); }
  static constexpr Dimension vector(std::uint64_t n) { return Dimension(Tag::Vector, n, 0); }
  static constexpr Dimension matrix(std::uint64_t rows, std::uint64_t cols) {
    return Dimension(Tag::Matrix, rows, cols);
  }
  // Rebuilds a dimension from the parts of one (tag(), first(), second()),
  // for records that store them packed.
  static constexpr Dimension from_parts(Tag tag, std::uint64_t first, std::uint64_t second) {
    return Dimension(tag, first, second);
  }

  constexpr Tag tag() const { return tag_; }
  constexpr bool is_scalar() const { return tag_ == Tag::Scalar; }
  constexpr bool is_vector() const { return tag_ == Tag::Vector; }
  constexpr bool is_matrix() const { return tag_ == Tag::Matrix; }
  // Vector length, or matrix rows. Zero for a scalar.
  constexpr std::uint64_t first() const { return a_; }
  // Matrix columns. Zero otherwise.
  constexpr std::uint64_t second() const { return b_; }
  constexpr std::uint64_t rows() const { return a_; }
  constexpr std::uint64_t cols() const { return b_; }

  // Element count; false when r * c does not fit in 64 bits.
  bool element_count(std::uint64_t& out) const;

  // Scalar -> [1], Vector(n) -> [n], Matrix(r, c) -> [r, c].
  std::vector<std::uint64_t> to_vec() const;
  bool is_compatible(const Dimension& other) const;
  std::string to_string() const;

  friend constexpr bool operator==(const Dimension&, const Dimension&) = default;

 private:
  constexpr Dimension(Tag t, std::uint64_t a, std::uint64_t b) : tag_(t), a_(a), b_(b) {}
  Tag tag_ = Tag::Scalar;
  std::uint64_t a_ = 0;
  std::uint64_t b_ = 0;
};

enum class DType : std::uint8_t { Float = 0, Bool = 1 };
enum class Manifold : std::uint8_t { Euclidean = 0, SO3 = 1 };
enum class SO3Representation : std::uint8_t { Quaternion = 0, RotationMatrix = 1 };

const char* to_string(DType);
const char* to_string(Manifold);
const char* to_string(SO3Representation);

}  // namespace kestavo

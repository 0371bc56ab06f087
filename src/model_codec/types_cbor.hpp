#pragma once
// CBOR forms of shapes, element types and manifolds:
//   - the list form of a shape ([1] for Scalar, [n], [rows, cols]) and the
//     names of element types and manifolds, used by port records,
//     expressions and resources;
//   - the tagged form of a shape ({"Scalar": []}, {"Vector": n},
//     {"Matrix": [rows, cols]}), used inside the plan's layout records.
// A field uses one of the two forms, never both.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_record.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/written_cursor.hpp"
#include "model/types.hpp"

namespace kestavo {

// ---- List form and names ----------------------------------------------------
void write_dim_list(CborWriter& w, const Dimension& d);
// Every element is read (by the integer rule) before the count is judged.
CborResult<Dimension> read_dim_list(CborReader& r);

void write_dtype(CborWriter& w, DType t);
// A text "Float" or "Bool"; any other text is refused with the
// InvalidDataType message quoting it.
CborResult<DType> read_dtype(CborReader& r);

void write_manifold(CborWriter& w, Manifold m);

// ---- Tagged form -------------------------------------------------------------
void write_dimension_tagged(CborWriter& w, const Dimension& d);

inline constexpr std::array<std::string_view, 3> kDimensionVariants = {"Scalar", "Vector", "Matrix"};

// The tagged form as a field or element codec (codec/cbor_containers.hpp).
struct TaggedDimCodec {
  static constexpr std::string_view written_kind = "tagged shape";
  using value_type = Dimension;
  static constexpr const auto& written_names = kDimensionVariants;
  static void write(CborWriter& w, const Dimension& d) { write_dimension_tagged(w, d); }
  static CborResult<Dimension> read(CborReader& r) { return read_written_first<TaggedDimCodec>(r); }
  static CborResult<Dimension> read_general(CborReader& r);
  // {"Scalar": []}, {"Vector": n} or {"Matrix": [rows, cols]}, the payload
  // as the writer gives it.
  static bool take(WrittenCursor& c, Dimension& d) {
    std::uint64_t n = 0;
    if (!c.head(5, n) || n != 1 || !c.enter()) return false;
    std::uint64_t counts[2] = {0, 0};
    switch (c.variant(kDimensionVariants)) {
      case 0:
        if (!c.head(4, n) || n != 0 || !c.enter()) return false;
        c.leave();
        d = Dimension::scalar();
        break;
      case 1:
        if (!c.uint(counts[0])) return false;
        d = Dimension::vector(counts[0]);
        break;
      case 2:
        if (!c.head(4, n) || n != 2 || !c.enter() || !c.uint(counts[0]) || !c.uint(counts[1])) return false;
        c.leave();
        d = Dimension::matrix(counts[0], counts[1]);
        break;
      default:
        return false;
    }
    c.leave();
    return true;
  }
  static CborResult<Dimension> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "enum Dimension")); }
};

}  // namespace kestavo

#pragma once
// CBOR forms of shapes, element types and manifolds:
//   - the list form of a shape ([1] for Scalar, [n], [rows, cols]) and the
//     names of element types and manifolds, used by port records,
//     expressions and resources;
//   - the tagged form of a shape ({"Scalar": []}, {"Vector": n},
//     {"Matrix": [rows, cols]}), used inside the plan's layout records.
// A field uses one of the two forms, never both.

#include <cstdint>
#include <optional>
#include <span>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_record.hpp"
#include "codec/cbor_writer.hpp"
#include "model/types.hpp"

namespace kestavo {

// ---- List form and names ----------------------------------------------------
void write_dim_list(CborWriter& w, const Dimension& d);
void write_dim_list_opt(CborWriter& w, const std::optional<Dimension>& d);
// Every element is read (by the integer rule) before the count is judged.
CborResult<Dimension> read_dim_list(CborReader& r);
// Null or undefined is absent.
CborResult<std::optional<Dimension>> read_dim_list_opt(CborReader& r);

void write_dtype(CborWriter& w, DType t);
void write_dtype_opt(CborWriter& w, std::optional<DType> t);
// A text "Float" or "Bool"; any other text is refused with the
// InvalidDataType message quoting it.
CborResult<DType> read_dtype(CborReader& r);
CborResult<std::optional<DType>> read_dtype_opt(CborReader& r);

void write_manifold_opt(CborWriter& w, std::optional<Manifold> m);
// Null or undefined is absent; otherwise a text "Euclidean" or "SO3", any
// other text refused with the InvalidManifold "Unsupported manifold" message.
CborResult<std::optional<Manifold>> read_manifold_opt(CborReader& r);

// Variant-name readers of the value types themselves (an unknown name gives
// the unknown-variant message, another kind of item "enum").
void write_manifold(CborWriter& w, Manifold m);
CborResult<Manifold> read_manifold_name(CborReader& r);
CborResult<DType> read_dtype_name(CborReader& r);
void write_so3_representation_opt(CborWriter& w, std::optional<SO3Representation> rep);
CborResult<std::optional<SO3Representation>> read_so3_representation_opt(CborReader& r);

// ---- Tagged form -------------------------------------------------------------
void write_dimension_tagged(CborWriter& w, const Dimension& d);
// The one-entry map holds a level of the nesting budget, and the array of a
// Scalar or Matrix payload one more.
CborResult<Dimension> read_dimension_tagged(CborReader& r);
// The form the writer gives a shape, at b[at] of bytes a reader showed
// (CborReader::bytes_ahead): the shape, and `at` moved past it; false for
// any other form. A reader taking it needs two levels of nesting budget and
// a key scratch of six bytes.
inline constexpr std::size_t kWrittenDimensionLongest = 2 + 6 + 1 + 9 + 9;
bool take_written_dimension(std::string_view b, std::size_t& at, Dimension& d);

// The tagged form as a field or element codec (codec/cbor_containers.hpp).
struct TaggedDimCodec {
  using value_type = Dimension;
  static void write(CborWriter& w, const Dimension& d) { write_dimension_tagged(w, d); }
  static CborResult<Dimension> read(CborReader& r) { return read_dimension_tagged(r); }
  static CborResult<Dimension> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "enum Dimension")); }
};

}  // namespace kestavo

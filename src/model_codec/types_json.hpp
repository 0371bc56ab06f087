#pragma once
// Field codecs of shapes, element types and manifolds, and the variant-name
// codecs of the value types themselves, for JSON text and for buffered
// values (the second phase of tagged records, JSON or CBOR); and the codec
// structs of record field lists (codec/record.hpp), which join these to the
// CBOR forms.
//
// Shapes travel in list form: [1] for Scalar, [n] for Vector(n), [r, c] for
// Matrix(r, c). Reading takes [] and [1] as Scalar, so Vector(1) comes back
// as Scalar.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/buffered_reader.hpp"
#include "codec/json_reader.hpp"
#include "codec/json_writer.hpp"
#include "codec/record.hpp"
#include "error/kestavo_error.hpp"
#include "model/types.hpp"
#include "model_codec/types_cbor.hpp"

namespace kestavo {

inline constexpr std::string_view kDTypeNames[] = {"Float", "Bool"};
inline constexpr std::string_view kManifoldNames[] = {"Euclidean", "SO3"};
inline constexpr std::string_view kSO3RepresentationNames[] = {"Quaternion", "RotationMatrix"};

// The shape of a list of at most two counts, of which the first `count`
// are given.
constexpr Dimension dimension_of_counts(std::uint64_t count, std::uint64_t first, std::uint64_t second) {
  if (count == 2) return Dimension::matrix(first, second);
  return count == 0 || first == 1 ? Dimension::scalar() : Dimension::vector(first);
}
// The shape of a list of counts: `count` elements, of which the first two
// are given. More than two elements is InvalidDimension.
Result<Dimension> dimension_from_list(std::uint64_t count, std::uint64_t first, std::uint64_t second);
// "Float" or "Bool" exactly, else InvalidDataType.
Result<DType> dtype_from_name(std::string_view name);
// "Euclidean" or "SO3" exactly, else InvalidManifold.
Result<Manifold> manifold_from_name(std::string_view name);

// ---- JSON writing ---------------------------------------------------------
void write_dim_json(JsonWriter& w, const Dimension& dim);
void write_dtype_json(JsonWriter& w, DType dtype);
void write_json(JsonWriter& w, Manifold manifold);

// ---- In-memory JSON values (the same forms) ----------------------------------
JsonValue dim_to_json_value(const Dimension& dim);
JsonValue dim_opt_to_json_value(const std::optional<Dimension>& dim);
JsonValue dtype_to_json_value(DType dtype);
JsonValue manifold_opt_to_json_value(const std::optional<Manifold>& manifold);

// ---- JSON reading -----------------------------------------------------------
JsonResult<Dimension> read_dim_json(JsonReader& r);
JsonResult<std::vector<Dimension>> read_dim_vec_json(JsonReader& r);
JsonResult<DType> read_dtype_json(JsonReader& r);

// ---- Buffered reading -------------------------------------------------------
RecordResult<Dimension> read_buffered_dim(BufferedValue& value, BufferOrigin origin);
RecordResult<DType> read_buffered_dtype(BufferedValue& value, BufferOrigin origin);

// ---- Codecs for record field lists ---------------------------------------------

// A shape in list form.
struct DimListCodec {
  static constexpr std::string_view written_kind = "shape";
  static void write(JsonWriter& w, const Dimension& d) { write_dim_json(w, d); }
  static JsonResult<Dimension> read(JsonReader& r) { return read_dim_json(r); }
  static void write(CborWriter& w, const Dimension& d) { write_dim_list(w, d); }
  static CborResult<Dimension> read(CborReader& r) { return read_dim_list(r); }
  static RecordResult<Dimension> read(BufferedValue& v, BufferOrigin origin) { return read_buffered_dim(v, origin); }
  // An array of at most two unsigned heads that makes a shape.
  static bool take(WrittenCursor& c, Dimension& d) {
    std::uint64_t n = 0;
    std::uint64_t counts[2] = {0, 0};
    if (!c.head(4, n) || n > 2 || !c.enter()) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!c.uint(counts[i])) return false;
    }
    c.leave();
    d = dimension_of_counts(n, counts[0], counts[1]);
    return true;
  }
};

// An element type by its name ("Float", "Bool"); another text is
// InvalidDataType.
struct DTypeCodec {
  static constexpr std::string_view written_kind = "names";
  using value_type = DType;
  static constexpr const auto& written_names = kDTypeNames;
  static void write(JsonWriter& w, DType t) { write_dtype_json(w, t); }
  static JsonResult<DType> read(JsonReader& r) { return read_dtype_json(r); }
  static void write(CborWriter& w, DType t) { write_dtype(w, t); }
  // The written name first (read_dtype), else a text by the text rule.
  static CborResult<DType> read(CborReader& r) { return read_dtype(r); }
  static CborResult<DType> read_general(CborReader& r);
  static RecordResult<DType> read(BufferedValue& v, BufferOrigin origin) { return read_buffered_dtype(v, origin); }
  static bool take(WrittenCursor& c, DType& t) { return c.name(kDTypeNames, t); }
};

// A manifold by its name ("Euclidean", "SO3"); another text is
// InvalidManifold.
struct ManifoldCodec {
  static constexpr std::string_view written_kind = "names";
  using value_type = Manifold;
  static constexpr const auto& written_names = kManifoldNames;
  static void write(JsonWriter& w, Manifold m) { write_json(w, m); }
  static JsonResult<Manifold> read(JsonReader& r);
  static void write(CborWriter& w, Manifold m) { write_manifold(w, m); }
  // The written name first, else a text by the text rule.
  static CborResult<Manifold> read(CborReader& r) { return read_written_first<ManifoldCodec>(r); }
  static CborResult<Manifold> read_general(CborReader& r);
  static bool take(WrittenCursor& c, Manifold& m) { return c.name(kManifoldNames, m); }
};

// A manifold as its variant name ("Euclidean", "SO3"); another text is an
// unknown variant.
using ManifoldNameCodec = EnumNameCodec<Manifold, kManifoldNames>;

// "Quaternion" or "RotationMatrix".
using SO3RepresentationCodec = EnumNameCodec<SO3Representation, kSO3RepresentationNames>;

}  // namespace kestavo

#pragma once
// Field lists of the Jacobian request, the resource and the connection
// (codec/record.hpp), shared by the description's JSON form and the plan's
// CBOR forms of resources and Jacobian requests. Shapes here always travel
// in list form.

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "codec/record.hpp"
#include "ir/kind_codec.hpp"
#include "ir/system_ir.hpp"
#include "model/types_codec.hpp"

namespace kestavo {

// A manifold as its variant name ("Euclidean", "SO3"); another text is an
// unknown variant.
struct ManifoldNameCodec {
  using value_type = Manifold;
  static void write(JsonWriter& w, Manifold m) { serialize(w, m); }
  static JsonResult<Manifold> read(JsonReader& r) { return deserialize_manifold_variant(r); }
  static void write(CborWriter& w, Manifold m) { write_manifold(w, m); }
  static CborResult<Manifold> read(CborReader& r) { return read_manifold_name(r); }
};

// "Quaternion" or "RotationMatrix".
struct SO3RepresentationCodec {
  static void write(JsonWriter& w, SO3Representation rep) { serialize(w, rep); }
  static JsonResult<SO3Representation> read(JsonReader& r) { return deserialize_so3_representation(r); }
  static void write(CborWriter& w, SO3Representation rep) { w.text(to_string(rep)); }
  static CborResult<SO3Representation> read(CborReader& r) {
    return static_cast<SO3Representation>(KS_TRY(read_cbor_unit_variant(r, kSO3RepresentationNames)));
  }
};

// A list of shapes, each in list form.
struct DimListVecCodec {
  static void write(JsonWriter& w, const std::vector<Dimension>& dims) {
    w.begin_array();
    for (std::size_t i = 0; i < dims.size(); ++i) {
      if (i > 0) w.comma();
      serialize_dim(w, dims[i]);
    }
    w.end_array();
  }
  static JsonResult<std::vector<Dimension>> read(JsonReader& r) { return deserialize_dim_vec(r); }
  static void write(CborWriter& w, const std::vector<Dimension>& dims) {
    w.array(dims.size());
    for (const Dimension& d : dims) write_dim_list(w, d);
  }
  // Every element is read before any is judged as a shape, so a malformed
  // later element is reported before an element of too many counts.
  static CborResult<std::vector<Dimension>> read(CborReader& r);
};

template <>
struct RecordFields<JacobianRequestIr> {
  static constexpr std::string_view expecting = "struct JacobianRequestIr";
  static constexpr std::string_view length_expecting = "struct JacobianRequestIr with 12 elements";
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &JacobianRequestIr::name, kRequired),
      field<TextCodec>("scope_path", &JacobianRequestIr::scope_path, kRequired),
      field<TextCodec>("block_path", &JacobianRequestIr::block_path, kRequired),
      field<TextCodec>("result_path", &JacobianRequestIr::result_path, kRequired),
      field<TextCodec>("output_path", &JacobianRequestIr::output_path, kRequired),
      field<TextCodec>("wrt_path", &JacobianRequestIr::wrt_path, kRequired),
      field<DimListCodec>("output_dim", &JacobianRequestIr::output_dim, kRequired),
      field<DimListCodec>("wrt_dim", &JacobianRequestIr::wrt_dim, kRequired),
      field<ManifoldNameCodec>("output_manifold", &JacobianRequestIr::output_manifold, kRequired),
      field<ManifoldNameCodec>("wrt_manifold", &JacobianRequestIr::wrt_manifold, kRequired),
      field<OptionalCodec<SO3RepresentationCodec>>("output_representation",
                                                   &JacobianRequestIr::output_representation, kRequiredInArray),
      field<OptionalCodec<SO3RepresentationCodec>>("wrt_representation", &JacobianRequestIr::wrt_representation,
                                                   kRequiredInArray),
  };
};

template <>
struct RecordFields<ResourceIr> {
  static constexpr std::string_view expecting = "struct ResourceIr";
  static constexpr std::string_view length_expecting = "struct ResourceIr with 11 elements";
  static constexpr auto fields = std::tuple{
      field<TextCodec>("path", &ResourceIr::path, kRequired),
      field<TextCodec>("name", &ResourceIr::name, kRequired),
      field<ResourceKindCodec>("kind", &ResourceIr::kind, kRequired),
      field<JsonValueCodec>("data", &ResourceIr::data),
      field<DimListVecCodec>("input_dims", &ResourceIr::input_dims),
      field<OptionalCodec<DimListCodec>>("output_dim", &ResourceIr::output_dim),
      field<OptionalCodec<DimListCodec>>("value_shape", &ResourceIr::value_shape),
      field<OptionalCodec<DimListCodec>>("grid_shape", &ResourceIr::grid_shape),
      field<OptionalCodec<TextCodec>>("method", &ResourceIr::method),
      field<OptionalCodec<U64Codec>>("n_out", &ResourceIr::n_out),
      field<OptionalCodec<DimListCodec>>("output_shape", &ResourceIr::output_shape),
  };
};

template <>
struct RecordFields<ConnectionIr> {
  static constexpr std::string_view expecting = "struct ConnectionIr";
  static constexpr std::string_view length_expecting = "struct ConnectionIr with 2 elements";
  static constexpr auto fields = std::tuple{
      field<TextCodec>("src", &ConnectionIr::src, kRequired),
      field<TextCodec>("dst", &ConnectionIr::dst, kRequired),
  };
};

}  // namespace kestavo

/*
 * Binds each IR record type to an ordered tuple of named fields so that the generic record readers
 * and writers of codec/record.hpp can handle Jacobian requests, resources, connections, blocks and
 * whole systems without hand-written code per record. Each RecordFields specialisation pairs an
 * expecting text with its fields, and each field joins a key, a member pointer and the codec that
 * moves that member; some fields also carry a flag. Records nest through container codecs: a
 * system holds maps of blocks and resources, a list of connections, lists of ports and a map of
 * subsystems, and a block holds maps of port declarations and expressions plus an optional
 * request. Shapes pass through DimListCodec for one and DimListVecCodec for many.
 */
#pragma once
// Field lists of the Jacobian request, the resource, the connection, the
// block and the system (codec/record.hpp), shared by the description's JSON
// form, the plan's CBOR forms of resources and Jacobian requests, and the
// description's Python dicts. Shapes here always travel in list form.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "codec/json_containers.hpp"
#include "codec/json_value.hpp"
#include "codec/record.hpp"
#include "ir/expr_codec.hpp"
#include "ir/kind_json.hpp"
#include "ir/port_record.hpp"
#include "ir/schema_text_codec.hpp"
#include "ir/system_ir.hpp"
#include "model_codec/types_json.hpp"

namespace kestavo {

// A list of shapes, each in list form.
struct DimListVecCodec {
  static constexpr std::string_view written_kind = "shapes";
  // Writes [] for an empty list; a comma is written before each element after the first, never
  // before the first.
  static void write(JsonWriter& w, const std::vector<Dimension>& dims) {
    w.begin_array();
    for (std::size_t i = 0; i < dims.size(); ++i) {
      if (i > 0) w.comma();
      write_dim_json(w, dims[i]);
    }
    w.end_array();
  }
  // Reading delegates wholly to read_dim_vec_json.
  static JsonResult<std::vector<Dimension>> read(JsonReader& r) { return read_dim_vec_json(r); }
  // Writes a definite-length array of the shapes, each in list form, so {Scalar, Matrix(2, 3)}
  // writes [[1], [2, 3]].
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
  // Every field carries a flag. The name, five paths, two shapes and two manifolds are kRequired,
  // while the two SO3 representations are optional values flagged kRequiredInArray instead.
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
  // Only path, name and kind carry kRequired. data holds any JSON value, input_dims holds a list
  // of shapes through DimListVecCodec, and each other shape field holds at most one shape in list
  // form.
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
  // Both ends are texts flagged kRequired.
  static constexpr auto fields = std::tuple{
      field<TextCodec>("src", &ConnectionIr::src, kRequired),
      field<TextCodec>("dst", &ConnectionIr::dst, kRequired),
  };
};

namespace system_ir_codecs {

// The description's JSON forms of its maps and lists. A map read keeps the
// later entry of a repeated key.
using PortDeclMapCodec = JsonObjectCodec<PortDeclMap, RecordJsonCodec<PortDecl>>;
using ExprMapCodec = JsonObjectCodec<ExprNodeMap, ExprCodec>;
using TextMapCodec = JsonObjectCodec<SortedMap<std::string, std::string>, TextCodec>;
using ResourceMapCodec = JsonObjectCodec<ResourceIrMap, RecordJsonCodec<ResourceIr>>;
using ConnectionListCodec = JsonArrayCodec<ConnectionIr, RecordJsonCodec<ConnectionIr>>;
using PortIrListCodec = JsonArrayCodec<PortIr, RecordJsonCodec<PortIr>>;
using BlockMapCodec = JsonObjectCodec<BlockIrMap, RecordJsonCodec<BlockIr>>;

// A block's request, or null; read as an optional one.
using RequestCodec = RecordJsonCodec<JacobianRequestIr>;
using BoxedRequestCodec = BoxedFieldCodec<RequestCodec, OptionalCodec<RequestCodec>>;

// A block read without "config" holds null (a new block holds {}).
JsonValue absent_config();

// Read only: the writer walks subsystems with its own stack.
struct SubsystemMapCodec {
  // Gives a read and a kind but no write, unlike DimListVecCodec, which has both.
  static constexpr std::string_view written_kind = "map";
  using written_records = std::tuple<SystemIr>;
  static JsonResult<SystemIrMap> read(JsonReader& r);
};

}  // namespace system_ir_codecs

template <>
struct RecordFields<BlockIr> {
  static constexpr std::string_view expecting = "struct BlockIr";
  // Only name and type_id carry kRequired. config goes through ReadDefault with absent_config
  // supplying the value for a missing key. Five port-declaration maps and five expression maps
  // follow, then the effect_output_paths text map and the boxed jacobian request.
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &BlockIr::name, kRequired),
      field<TextCodec>("type_id", &BlockIr::type_id, kRequired),
      field<ReadDefault<JsonValueCodec, system_ir_codecs::absent_config>>("config", &BlockIr::config),
      field<system_ir_codecs::PortDeclMapCodec>("inputs", &BlockIr::inputs),
      field<system_ir_codecs::PortDeclMapCodec>("states", &BlockIr::states),
      field<system_ir_codecs::PortDeclMapCodec>("discrete_states", &BlockIr::discrete_states),
      field<system_ir_codecs::PortDeclMapCodec>("params", &BlockIr::params),
      field<system_ir_codecs::PortDeclMapCodec>("outputs", &BlockIr::outputs),
      field<system_ir_codecs::ExprMapCodec>("output_exprs", &BlockIr::output_exprs),
      field<system_ir_codecs::ExprMapCodec>("dynamics", &BlockIr::dynamics),
      field<system_ir_codecs::ExprMapCodec>("next_step", &BlockIr::next_step),
      field<system_ir_codecs::ExprMapCodec>("constraints", &BlockIr::constraints),
      field<system_ir_codecs::ExprMapCodec>("effects", &BlockIr::effects),
      field<system_ir_codecs::TextMapCodec>("effect_output_paths", &BlockIr::effect_output_paths),
      field<system_ir_codecs::BoxedRequestCodec>("jacobian", &BlockIr::jacobian),
  };
};

template <>
struct RecordFields<SystemIr> {
  static constexpr std::string_view expecting = "struct SystemIr";
  // Only schema and name carry kRequired, and the schema text goes through SchemaTextCodec.
  // subsystems is read as a map of further SystemIr records through SubsystemMapCodec, and
  // resources as a map of ResourceIr records.
  static constexpr auto fields = std::tuple{
      field<SchemaTextCodec>("schema", &SystemIr::schema, kRequired),
      field<TextCodec>("name", &SystemIr::name, kRequired),
      field<system_ir_codecs::BlockMapCodec>("blocks", &SystemIr::blocks),
      field<system_ir_codecs::SubsystemMapCodec>("subsystems", &SystemIr::subsystems),
      field<system_ir_codecs::ConnectionListCodec>("connections", &SystemIr::connections),
      field<system_ir_codecs::PortIrListCodec>("system_inputs", &SystemIr::system_inputs),
      field<system_ir_codecs::PortIrListCodec>("system_outputs", &SystemIr::system_outputs),
      field<system_ir_codecs::ResourceMapCodec>("resources", &SystemIr::resources),
  };
};

}  // namespace kestavo

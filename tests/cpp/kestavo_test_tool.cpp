// Writes CBOR produced by the core for a fixed set of cases, one file per
// case, so that tests in Python can check the bytes with an independent
// decoder.
//
//   kestavo_test_tool cbor-cases OUTDIR
//   kestavo_test_tool artifact-cases OUTDIR   (artifacts of compiled models)
//   kestavo_test_tool artifact-generated BLOCKS FILE   (a generated model's artifact)

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "artifact/artifact.hpp"
#include "codec/cbor_writer.hpp"
#include "compiler/compile.hpp"
#include "testing/hierarchical_model.hpp"
#include "testing/small_model.hpp"
#include "testing/system_ir_generator.hpp"
#include "codec/json_value_cbor.hpp"
#include "plan/diagnostic_cbor.hpp"
#include "ir/block_interface.hpp"
#include "ir/expr_cbor.hpp"
#include "ir/resource_cbor.hpp"
#include "artifact/port_metadata.hpp"
#include "ir/port_cbor.hpp"
#include "model_codec/ids_cbor.hpp"
#include "model_codec/types_cbor.hpp"

using namespace kestavo;

namespace {

// Builds a signal node of the given kind and dimension, with a path that puts the name under
// Root.plant.
ExprNode signal(const char* name, SignalKind kind, Dimension dim) {
  ExprNode::Signal s;
  s.name = name;
  s.path = std::string("Root.plant::") + name;
  s.signal_kind = kind;
  s.dim = dim;
  return ExprNode(std::move(s));
}

// One expression that nests index, literal, resource, list and expression nodes under a signal,
// with kwargs, shapes, dtype, unit and a shared expr_id, so a single file exercises many of
// write_expr's fields.
ExprNode sample_tree() {
  ExprNode::Index idx;
  // An integer selector of -1, and a slice with only its stop set, leaving start and step absent.
  idx.items = {IndexItem::integer(-1), IndexItem::slice(std::nullopt, 3, std::nullopt)};
  ExprNode::Expr getitem;
  getitem.op = "getitem";
  getitem.args = {signal("x", SignalKind::State, Dimension::vector(4)), ExprNode(idx)};
  ExprNode::Literal lit;
  // The array mixes floats with an integer, so the written literal has to keep both kinds apart.
  lit.value = JsonValue(JsonValue::Array{JsonValue(1.0), JsonValue(-2), JsonValue(0.1)});
  lit.shape = Dimension::vector(3);
  ExprNode::Resource res;
  res.path = "Root";
  res.name = "table";
  res.output_dim = Dimension::matrix(2, 2);
  ExprNode::Expr add;
  add.op = "add";
  // The resource enters the expression only wrapped in a list node.
  add.args = {ExprNode(getitem), ExprNode(lit), ExprNode(ExprNode::List{{ExprNode(res)}})};
  add.kwargs.emplace("axis", signal("k", SignalKind::Param, Dimension::scalar()));
  add.shape = Dimension::vector(3);
  add.dtype = DType::Float;
  add.expr_id = "e1";
  ExprNode::Signal out;
  out.name = "add";
  out.signal_kind = SignalKind::Expr;
  out.dim = Dimension::vector(3);
  out.unit = "m";
  // Non-ASCII text given as raw UTF-8 bytes, so the decoder has to handle multibyte text.
  out.description = "sum \xC3\xA9";
  out.expr = ExprNode(add);
  out.expr_id = "e1";
  return ExprNode(std::move(out));
}

using Case = std::pair<const char*, std::function<void(CborWriter&)>>;

// Each case pairs a file name with a callback that writes one CBOR item; main writes each into
// NAME.cbor in the output directory.
std::vector<Case> cases() {
  std::vector<Case> out;
  out.emplace_back("id_3v1", [](CborWriter& w) { write_id(w, PortId{3, 1}); });
  // Besides a small id, the null id and a larger index are written.
  out.emplace_back("id_null", [](CborWriter& w) { write_id(w, PortId::null()); });
  out.emplace_back("id_300v7", [](CborWriter& w) { write_id(w, BlockId{300, 7}); });
  // Error, warning and info entries are added out of level order; into_sorted consumes the
  // collector, and its sorted result is what gets written.
  out.emplace_back("diagnostics", [](CborWriter& w) {
    DiagnosticCollector c;
    c.error_at("kestavo::check::unconnected", "port is not connected", "Root.a::u");
    c.diagnostics().push_back(Diagnostic{DiagnosticLevel::Warning, "kestavo::check::w", "w", std::nullopt, "fix"});
    c.diagnostics().push_back(Diagnostic{DiagnosticLevel::Info, "kestavo::check::i", "i", std::nullopt, std::nullopt});
    DiagnosticsCborCodec::write(w, std::move(c).into_sorted());
  });
  // An empty list written through the same codec.
  out.emplace_back("diagnostics_empty", [](CborWriter& w) { DiagnosticsCborCodec::write(w, {}); });
  out.emplace_back("shapes_tagged", [](CborWriter& w) {
    // Dimensions range from scalar through a zero-length vector and a maximal-length vector to a
    // matrix, all in the tagged form.
    const Dimension shapes[] = {Dimension::scalar(), Dimension::vector(0), Dimension::vector(300),
                                Dimension::vector(~std::uint64_t{0}), Dimension::matrix(2, 3)};
    w.array(std::size(shapes));
    for (const auto& d : shapes) write_dimension_tagged(w, d);
  });
  // Similar dimensions in the list form, including a one-element vector and a one-column matrix.
  out.emplace_back("shapes_list", [](CborWriter& w) {
    const Dimension shapes[] = {Dimension::scalar(), Dimension::vector(1), Dimension::vector(7),
                                Dimension::matrix(3, 1)};
    w.array(std::size(shapes));
    for (const auto& d : shapes) write_dim_list(w, d);
  });
  out.emplace_back("expr_add", [](CborWriter& w) {
    ExprNode::Expr e;
    e.op = "add";
    write_expr(w, ExprNode(std::move(e)));
  });
  out.emplace_back("expr_tree", [](CborWriter& w) { write_expr(w, sample_tree()); });
  // One state port with a manifold and a default value, and one system input with only name and
  // path set, both keyed by path.
  out.emplace_back("port_metadata", [](CborWriter& w) {
    PortMetadataMap ports;
    PortIr p;
    p.port.name = "q";
    p.port.path = "Root.body::q";
    p.port.dim = Dimension::vector(4);
    p.signal_kind = SignalKind::State;
    p.default_value = JsonValue(JsonValue::Array{JsonValue(1.0), JsonValue(0), JsonValue(0), JsonValue(0)});
    p.manifold = Manifold::SO3;
    ports.emplace(p.port.path, p);
    PortIr u;
    u.port.name = "u";
    u.port.path = "Root::u";
    u.signal_kind = SignalKind::SystemInput;
    ports.emplace(u.port.path, u);
    w.map(1);  // the key "port_metadata" and its table, as one map
    w.text("port_metadata");
    PortMetadataCborCodec::write(w, ports);
  });
  // One resource with only path and name set and one with every optional field set, both keyed by
  // path.
  out.emplace_back("resources", [](CborWriter& w) {
    ResourceIrMap resources;
    ResourceIr plain;
    plain.path = "Root.plain";
    plain.name = "plain";
    resources.emplace(plain.path, plain);
    ResourceIr full;
    full.path = "Root.sub.table";
    full.name = "table";
    JsonValue::Object data;
    data["values"] = JsonValue(JsonValue::Array{JsonValue(0.5), JsonValue(0.1), JsonValue(-2)});
    data["grid_points"] = JsonValue(JsonValue::Array{JsonValue(0), JsonValue(1.0)});
    full.data = JsonValue(std::move(data));
    full.input_dims = {Dimension::scalar(), Dimension::vector(1), Dimension::matrix(2, 3)};
    full.output_dim = Dimension::vector(3);
    full.value_shape = Dimension::matrix(4, 5);
    full.grid_shape = Dimension::vector(6);
    full.method = "cubic";
    full.n_out = 300;
    full.output_shape = Dimension::scalar();
    resources.emplace(full.path, full);
    w.map(1);  // the key "resources" and its map, as one map
    w.text("resources");
    ResourcesCborCodec::write(w, resources);
  });
  // One interface with each kind of spec and an output sourced from an input, beside a default
  // interface whose maps are all empty.
  out.emplace_back("block_interfaces", [](CborWriter& w) {
    BlockInterface example;
    example.inputs.emplace("u", InputSpec{.port = {.name = "u",
                                                   .dim = Dimension::vector(3),
                                                   .dtype = DType::Float,
                                                   .unit = "m"}});
    example.outputs.emplace("y", OutputSpec{.port = {.name = "y",
                                                     .dim = Dimension::vector(1),
                                                     .dtype = DType::Bool,
                                                     .unit = "N",
                                                     .description = "out"},
                                            .source = OutputSource::Input});
    example.states.emplace("q", StateSpec{.port = {.name = "q",
                                                   .dim = Dimension::matrix(3, 3),
                                                   .dtype = DType::Float},
                                          .manifold = Manifold::SO3});
    example.discrete_states.emplace("n", DiscreteStateSpec{.port = {.name = "n",
                                                                    .dim = Dimension::scalar(),
                                                                    .dtype = DType::Float}});
    example.params.emplace("k", ParamSpec{.port = {.name = "k",
                                                   .dim = Dimension::scalar(),
                                                   .dtype = DType::Float},
                                          .default_value = JsonValue(0.5)});
    // A parameter without default_value, beside k, which has one.
    example.params.emplace("p", ParamSpec{.port = {.name = "p", .dim = Dimension::scalar(), .dtype = DType::Float}});
    const BlockInterfaceMap interfaces = {{"Root.b", example}, {"Root.empty", BlockInterface{}}};
    w.map(1);  // the key "block_interfaces" and its map, as one map
    w.text("block_interfaces");
    BlockInterfacesCborCodec::write(w, interfaces);
  });
  out.emplace_back("json_value", [](CborWriter& w) {
    JsonValue::Object obj;
    obj["b"] = JsonValue(1);
    obj["a"] = JsonValue(2);
    // 2.0 and 2 check that floats and integers stay apart, and the uint64 maximum and int64
    // minimum test the integer range at both ends; null, bool and text complete the set.
    obj["c"] = JsonValue(JsonValue::Array{JsonValue(2.0), JsonValue(2), JsonValue(), JsonValue(true),
                                          JsonValue(~std::uint64_t{0}),
                                          JsonValue(std::numeric_limits<std::int64_t>::min()), JsonValue("t")});
    write_json_value(w, JsonValue(obj));
  });
  out.emplace_back("integers", [](CborWriter& w) {
    // Values on each side of the CBOR head's argument widths, such as 23 and 24 or 255 and 256,
    // for both positive and negative integers, up to the int64 extremes.
    const std::int64_t values[] = {0, 23, 24, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL,
                                   -1, -24, -25, -256, -257, -65537, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};
    // The array has one more element than values, because the last one is written separately.
    w.array(std::size(values) + 1);
    for (auto v : values) w.int64(v);
    // The largest uint64 lies outside int64, so it goes through uint rather than int64.
    w.uint(~std::uint64_t{0});
  });
  out.emplace_back("floats", [](CborWriter& w) {
    // Signed zeros, values near the limits and subnormal ranges of narrower IEEE formats,
    // infinities and a NaN, each passed to float64. The independent decoder checks the bytes
    // written for each.
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             1.5,
                             -2.5,
                             65504.0,
                             std::ldexp(1.0, -24),
                             std::ldexp(1023.0, -24),
                             std::ldexp(1.0, -14),
                             std::ldexp(1.0, -25),
                             65505.0,
                             65536.0,
                             100000.0,
                             std::ldexp(1.0, 128) - std::ldexp(1.0, 104),
                             std::ldexp(1.0, -149),
                             std::ldexp(1.0, -126),
                             0.1,
                             1e-7,
                             1e300,
                             std::ldexp(1.0, 128),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::bit_cast<double>(std::uint64_t{0x7FF8000000000000})};
    w.array(std::size(values));
    for (double v : values) w.float64(v);
  });
  return out;
}

// Returns false when the file cannot be opened or the write fails; both show in the stream's state
// after writing.
bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Compiled models as artifacts: the small and the hierarchical test models,
// a generated one, and a model that fails validation (diagnostics only).
int artifact_cases(const std::string& dir) {
  SystemIr small = test::small_model();
  // The small model gets its query added before it is compiled.
  test::add_small_model_query(small);
  test::GeneratedSystemShape shape;
  // A generated model of 60 blocks spread over 3 subsystems.
  shape.blocks = 60;
  shape.subsystems = 3;
  SystemIr broken = test::small_model();
  // With the blocks cleared, the new connection's source names a port that no block provides.
  broken.blocks.clear();
  broken.connections.push_back(ConnectionIr{"Root.nowhere::y", "Root::out"});
  const std::pair<const char*, SystemIr> models[] = {
      {"small", std::move(small)},
      {"hierarchical", test::hierarchical_model()},
      {"generated", test::generate_system_ir(shape)},
      {"diagnostics", std::move(broken)},
  };
  for (const auto& [name, model] : models) {
    Result<CompiledPlan> plan = compile_system_ir_inner(model);
    // Any compile error, the broken model's included, stops the tool with exit code 1 and the
    // message on stderr, so compilation has to return a plan even when validation finds problems.
    if (!plan.ok()) {
      std::fprintf(stderr, "%s: %s\n", name, plan.error().message().c_str());
      return 1;
    }
    ArtifactResult<std::string> bytes = write_artifact(*plan);
    // A failure in either the artifact writer or the file write stops the tool; each file is named
    // after its case.
    if (!bytes.ok() || !write_file(dir + "/" + name + ".artifact", *bytes)) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
    // Each name written goes to stdout, so the caller can see which files exist.
    std::printf("%s\n", name);
  }
  return 0;
}

int artifact_generated(const char* blocks, const std::string& file) {
  test::GeneratedSystemShape shape;
  // Only the block count comes from the command line; the other shape fields keep their defaults.
  shape.blocks = std::stoul(blocks);
  Result<CompiledPlan> plan = compile_system_ir_inner(test::generate_system_ir(shape));
  if (!plan.ok()) return 1;
  ArtifactResult<std::string> bytes = write_artifact(*plan);
  // Exit code 0 only when both the artifact and the file were written.
  return bytes.ok() && write_file(file, *bytes) ? 0 : 1;
}

}  // namespace

// Dispatches on the subcommand and the argument count: returns 2 on bad usage, 1 on any failed
// case, and 0 once every file is written.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "artifact-cases") return artifact_cases(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "artifact-generated") return artifact_generated(argv[2], argv[3]);
  if (argc != 3 || std::string(argv[1]) != "cbor-cases") {
    std::fprintf(stderr, "usage: %s cbor-cases|artifact-cases OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[2];
  for (const auto& [name, write] : cases()) {
    std::string bytes;
    // Each case writes into a fresh string, which then becomes the whole file.
    CborWriter w(bytes);
    write(w);
    std::ofstream f(dir + "/" + name + ".cbor", std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state covers both opening and writing, so one check catches either failure.
    if (!f) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
    std::printf("%s\n", name);
  }
  return 0;
}

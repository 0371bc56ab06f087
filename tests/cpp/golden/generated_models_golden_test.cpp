// Golden digests of generated models compiled in C++: the description's
// JSON, the artifact's CBOR document and the compressed artifact, so that a
// change of the core that alters one byte of them fails here, without the
// Python module. The tables live in tests/cpp/golden/; see golden_table.hpp
// for how they are regenerated.

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <utility>
#include <vector>

#include "artifact/artifact.hpp"
#include "artifact/zstd_stream.hpp"
#include "compiler/compile.hpp"
#include "plan/plan_summary.hpp"
#include "testing/golden_table.hpp"
#include "testing/hierarchical_model.hpp"
#include "testing/small_model.hpp"
#include "testing/system_ir_generator.hpp"

namespace kestavo {
namespace {

using test::digest_field;
using test::escaped;

SystemIr generated(std::size_t blocks, std::size_t subsystems, std::size_t resources) {
  test::GeneratedSystemShape shape;
  shape.blocks = blocks;
  shape.subsystems = subsystems;
  shape.resources_per_subsystem = resources;
  return test::generate_system_ir(shape);
}

std::vector<std::pair<std::string, SystemIr>> models() {
  SystemIr small = test::small_model();
  test::add_small_model_query(small);
  SystemIr broken = test::small_model();
  broken.blocks.clear();
  broken.connections.push_back(ConnectionIr{"Root.nowhere::y", "Root::out"});
  std::vector<std::pair<std::string, SystemIr>> out;
  out.emplace_back("generated_1_in_1", generated(1, 1, 0));
  out.emplace_back("generated_7_in_3", generated(7, 3, 2));
  out.emplace_back("generated_50_in_4", generated(50, 4, 3));
  out.emplace_back("tree_0", test::generate_tree_system_ir(0, 3));
  out.emplace_back("tree_13_fanout_3", test::generate_tree_system_ir(13, 3));
  out.emplace_back("tree_30_fanout_8", test::generate_tree_system_ir(30, 8));
  out.emplace_back("small_with_query", std::move(small));
  out.emplace_back("hierarchical", test::hierarchical_model());
  out.emplace_back("diagnostics", std::move(broken));
  return out;
}

std::string decompressed(std::string_view artifact) {
  ZstdStreamDecoder decoder(artifact);
  std::string out;
  while (decoder.fill(out)) {
  }
  EXPECT_FALSE(decoder.failure().has_value());
  return out;
}

// One model's outputs: the plan's summary, the description's JSON, the
// artifact's document and compressed bytes, each also checked to come back
// the same through its reader.
struct Outputs {
  std::string summary;
  std::string json;
  std::string document;
  std::string artifact;
};

Outputs outputs_of(const std::string& name, const SystemIr& system) {
  Outputs out;
  Result<std::string> json = system.write_json();
  EXPECT_TRUE(json.ok()) << name;
  if (!json.ok()) return out;
  out.json = *json;
  JsonResult<SystemIr> reread = SystemIr::read_json(out.json);
  EXPECT_TRUE(reread.ok()) << name;
  if (!reread.ok()) return out;
  EXPECT_EQ(reread->write_json().value(), out.json) << name;

  Result<CompiledPlan> plan = compile_system_ir_inner(system);
  EXPECT_TRUE(plan.ok()) << name;
  if (!plan.ok()) return out;
  out.summary = compiled_plan_repr(*plan);
  out.document = encode_artifact_document(*plan).value();
  out.artifact = write_artifact(*plan).value();
  EXPECT_EQ(decompressed(out.artifact), out.document) << name;
  // The same plan compiled from the description read back, and restored
  // from either form, writes the same bytes.
  EXPECT_EQ(encode_artifact_document(compile_system_ir_inner(*std::move(reread)).value()).value(), out.document)
      << name;
  EXPECT_EQ(write_artifact(read_artifact(out.artifact).value()).value(), out.artifact) << name;
  EXPECT_EQ(encode_artifact_document(read_artifact_document(out.document).value()).value(), out.document) << name;
  return out;
}

// Computed once for both tests.
const std::vector<std::pair<std::string, Outputs>>& all_outputs() {
  static const std::vector<std::pair<std::string, Outputs>> outputs = [] {
    std::vector<std::pair<std::string, Outputs>> out;
    for (const auto& [name, system] : models()) out.emplace_back(name, outputs_of(name, system));
    return out;
  }();
  return outputs;
}

TEST(GeneratedModelsGolden, DescriptionsAndArtifactDocuments) {
  std::vector<std::string> lines;
  for (const auto& [name, out] : all_outputs()) {
    lines.push_back(name + "\tsummary\t" + escaped(out.summary));
    lines.push_back(name + "\tjson\t" + digest_field(out.json) + "\t" + escaped(out.json.substr(0, 60)));
    lines.push_back(name + "\tdocument\t" + digest_field(out.document));
  }
  test::expect_golden_table("generated_models.txt", lines);
}

// The compressed bytes depend on libzstd too: they are pinned with the
// version that wrote them, and compared only under that version.
TEST(GeneratedModelsGolden, CompressedArtifacts) {
  const std::string version = ZSTD_versionString();
  const std::string golden =
      test::read_file(std::string(KESTAVO_GOLDEN_DIR) + "/generated_artifacts_zst.txt");
  const std::string header = "libzstd\t" + version;
  if (golden.compare(0, header.size() + 1, header + "\n") != 0 && std::getenv("KESTAVO_GOLDEN_OUT") == nullptr) {
    GTEST_SKIP() << "the compressed goldens were written with another libzstd than " << version;
  }
  std::vector<std::string> lines = {header};
  for (const auto& [name, out] : all_outputs()) {
    lines.push_back(name + "\tartifact\t" + digest_field(out.artifact));
  }
  test::expect_golden_table("generated_artifacts_zst.txt", lines);
}

}  // namespace
}  // namespace kestavo

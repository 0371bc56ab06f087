#include "ir/op_registry_json.hpp"

#include "codec/json_writer.hpp"
#include "ir/op_registry.hpp"

namespace kestavo {

std::string registered_ops_json() {
  std::string out;
  JsonWriter writer(out);
  writer.begin_array();
  bool first = true;
  // The registry is ordered by name bytes, so no sort is needed here.
  for (const auto& [name, spec] : *OP_REGISTRY) {
    if (!first) writer.comma();
    first = false;
    writer.string(name);
  }
  writer.end_array();
  return out;
}

}  // namespace kestavo

#pragma once
// The hierarchical description of a model: a system owns its blocks,
// connections, boundary ports, resources and, by value, its subsystems.
//
// Records are plain values with their fields in declaration order (the order
// every written form uses). Copies are deep: expression nodes are immutable,
// so a copy shares them and still behaves as a deep copy. Every map that is
// iterated for output is ordered by the bytes of its keys.
//
// A builder can nest subsystems far deeper than any file, so nothing here
// recurses once per nesting level: copy, comparison, destruction and the
// hierarchy queries walk with explicit stacks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_error.hpp"
#include "codec/json_value.hpp"
#include "error/kestavo_error.hpp"
#include "ir/expr.hpp"
#include "ir/kind.hpp"
#include "ir/port.hpp"
#include "ir/schema_text.hpp"
#include "ir/signal_index.hpp"
#include "model/types.hpp"
#include "support/boxed.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

class JsonReader;
class JsonWriter;

struct ConnectionIr {
  std::string src;  // the driving port's signal path
  std::string dst;  // the driven port's signal path

  friend bool operator==(const ConnectionIr&, const ConnectionIr&) = default;
};

// The derivative request carried by a synthetic "Jacobian" block.
struct JacobianRequestIr {
  std::string name;
  std::string scope_path;
  std::string block_path;
  std::string result_path;
  std::string output_path;
  std::string wrt_path;
  Dimension output_dim;
  Dimension wrt_dim;
  Manifold output_manifold = Manifold::Euclidean;
  Manifold wrt_manifold = Manifold::Euclidean;
  std::optional<SO3Representation> output_representation;
  std::optional<SO3Representation> wrt_representation;

  // A JSON object value with a key per field (members in key order);
  // an absent representation is null. No request fails to convert.
  Result<JsonValue> to_value() const;

  friend bool operator==(const JacobianRequestIr&, const JacobianRequestIr&) = default;
};

// A declared resource; every field holds what was declared.
struct ResourceIr {
  std::string path;
  std::string name;
  ResourceKind kind = ResourceKind::Interpolator;
  JsonValue data;
  std::vector<Dimension> input_dims;
  std::optional<Dimension> output_dim;
  std::optional<Dimension> value_shape;
  std::optional<Dimension> grid_shape;
  std::optional<std::string> method;
  std::optional<std::uint64_t> n_out;
  std::optional<Dimension> output_shape;

  friend bool operator==(const ResourceIr&, const ResourceIr&) = default;
};

// Expressions by output name, state path or effect name.
using ExprNodeMap = SortedMap<std::string, ExprNode>;

// A block as declared. A new block has an empty object as its configuration
// (a description read without one holds null), empty maps and no request.
// A block fills few of its maps: each is one pointer until it is filled.
struct BlockIr {
  std::string name;
  std::string type_id;
  JsonValue config = JsonValue(JsonValue::Object{});
  PortDeclMap inputs;
  PortDeclMap states;
  PortDeclMap discrete_states;
  PortDeclMap params;
  PortDeclMap outputs;
  ExprNodeMap output_exprs;  // by output name
  ExprNodeMap dynamics;      // by continuous-state path
  ExprNodeMap next_step;     // by discrete-state path
  ExprNodeMap constraints;   // by continuous-state path
  ExprNodeMap effects;       // by effect name
  SortedMap<std::string, std::string> effect_output_paths;  // effect name to public path
  Boxed<JacobianRequestIr> jacobian;  // held apart: only query blocks have one

  friend bool operator==(const BlockIr&, const BlockIr&) = default;
};

// A block's port maps with the kind of signal each declares, in the order
// the signal index visits them.
inline constexpr std::array<std::pair<PortDeclMap BlockIr::*, SignalKind>, 5> kBlockPortMaps = {{
    {&BlockIr::inputs, SignalKind::Input},
    {&BlockIr::outputs, SignalKind::Output},
    {&BlockIr::states, SignalKind::State},
    {&BlockIr::discrete_states, SignalKind::DState},
    {&BlockIr::params, SignalKind::Param},
}};

struct SystemIr;

using BlockIrMap = SortedMap<std::string, BlockIr>;
using SystemIrMap = SortedMap<std::string, SystemIr>;
using ResourceIrMap = SortedMap<std::string, ResourceIr>;

// A description's members, held apart from the special members that walk
// its tree (SystemIr), so that they can be checked against its field list
// as a plain struct's are.
struct SystemIrFields {
  SchemaText schema;  // kSystemIrSchema unless a read gave another text
  std::string name;
  BlockIrMap blocks;         // by full block path
  SystemIrMap subsystems;    // by local name
  std::vector<ConnectionIr> connections;
  std::vector<PortIr> system_inputs;
  std::vector<PortIr> system_outputs;
  ResourceIrMap resources;    // by resource path
};

struct SystemIr : SystemIrFields {
  // A new description: the schema set, everything else empty.
  SystemIr() = default;
  SystemIr(const SystemIr& other);
  SystemIr(SystemIr&& other) noexcept = default;
  // Strong guarantee: on failure the target is unchanged.
  SystemIr& operator=(const SystemIr& other);
  // Safe also when `other` lives inside this description's own tree.
  SystemIr& operator=(SystemIr&& other) noexcept;
  // Walks any nesting depth without recursion and allocates nothing for
  // the walk, so it cannot fail.
  ~SystemIr();

  // Field by field, subsystems included.
  friend bool operator==(const SystemIr& a, const SystemIr& b);

  // The hierarchy queries. Each walks depth-first: a system's own items,
  // then each subsystem completely, in map order. The lists refer into this
  // description; the maps hold copies, a later key replacing an earlier one.
  ResourceIrMap all_resources() const;
  std::vector<std::reference_wrapper<const ConnectionIr>> all_connections() const;
  std::vector<std::reference_wrapper<const PortIr>> all_system_inputs() const;
  std::vector<std::reference_wrapper<const PortIr>> all_system_outputs() const;

  // A new index of every signal declared in the hierarchy.
  IrSignalIndex signal_index() const;

  // The JSON interchange form (system_ir_json.hpp): compact text, every key
  // written. Fails only when the expressions, written out as trees, would
  // exceed kMaxWrittenExprNodes nodes.
  Result<std::string> write_json() const;
  // Exactly one document: the root as an object or an array, white space
  // around it allowed.
  static JsonResult<SystemIr> read_json(std::string_view text);

 private:
  struct OwnFieldsTag {};

 public:
  // Copies every field but `subsystems` (a step of the iterative copy; the
  // tag cannot be named outside).
  SystemIr(OwnFieldsTag, const SystemIr& other);

 private:
  void swap_fields(SystemIr& other) noexcept;
};

// Inserts a copy of every block of the hierarchy into `out` under its key,
// unchanged; a key seen again replaces the earlier entry.
void collect_blocks(const SystemIr& system, BlockIrMap& out);

// Calls `visit` on `root` and every system below it, depth-first: a system
// before its subsystems, each subsystem's whole tree before the next one.
template <class Visit>
void for_each_system_depth_first(const SystemIr& root, Visit&& visit) {
  using Range = std::pair<SystemIrMap::const_iterator, SystemIrMap::const_iterator>;
  visit(root);
  if (root.subsystems.empty()) return;
  std::vector<Range> stack;
  stack.emplace_back(root.subsystems.begin(), root.subsystems.end());
  while (!stack.empty()) {
    Range& top = stack.back();
    if (top.first == top.second) {
      stack.pop_back();
      continue;
    }
    const SystemIr& system = top.first->second;
    ++top.first;
    visit(system);
    if (!system.subsystems.empty()) stack.emplace_back(system.subsystems.begin(), system.subsystems.end());
  }
}

}  // namespace kestavo

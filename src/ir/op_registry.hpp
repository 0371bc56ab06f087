#pragma once
// The registry of operations an expression may name: argument bounds and
// how each is lowered. Built once, on first use, and never changed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestavo {

enum class OpLowering : std::uint8_t { Builtin = 0, Backend = 1, Alias = 2 };

// "builtin", "backend", "alias".
std::string_view to_string(OpLowering lowering);

struct OpSpec {
  std::string_view name;
  std::uint64_t min_args = 1;
  std::optional<std::uint64_t> max_args;  // none: no upper bound
  OpLowering lowering = OpLowering::Backend;
  // For an alias, the operation it stands for; for a backend operation, the
  // backend's own name where it differs.
  std::optional<std::string_view> backend_name;
};

// Keys compare as unsigned bytes, so a name sorts before its extensions.
using OpRegistry = std::map<std::string, OpSpec, std::less<>>;

// The process-wide registry. The first access builds it (under a one-time
// guard, so concurrent first uses see one registry); reads take no lock.
const OpRegistry& op_registry();

// Lookup by exact name; null when the name is not registered.
const OpSpec* find_op(std::string_view name);

// `OP_REGISTRY->find("add")`, `for (auto& [name, spec] : *OP_REGISTRY)`.
struct OpRegistryAccess {
  const OpRegistry& operator*() const { return op_registry(); }
  const OpRegistry* operator->() const { return &op_registry(); }
};
inline constexpr OpRegistryAccess OP_REGISTRY{};

}  // namespace kestavo

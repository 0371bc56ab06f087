#include "ir/op_registry.hpp"

#include <array>

namespace kestavo {

namespace {

using enum OpLowering;
constexpr std::optional<std::uint64_t> kUnbounded = std::nullopt;

// In definition order.
constexpr std::array<OpSpec, 90> kOpTable = {{
    {"const", 1, 1, Builtin, {}},
    {"add", 2, 2, Builtin, {}},
    {"sub", 2, 2, Builtin, {}},
    {"mul", 2, 2, Builtin, {}},
    {"truediv", 2, 2, Builtin, {}},
    {"matmul", 2, 2, Builtin, {}},
    {"pow", 2, 2, Alias, "power"},
    {"neg", 1, 1, Builtin, {}},
    {"getitem", 2, 2, Builtin, {}},
    {"resource_call", 1, kUnbounded, Builtin, {}},
    {"vector", 1, 1, Backend, {}},
    {"matrix", 1, 1, Backend, {}},
    {"scalar", 1, 1, Backend, {}},
    {"zeros", 1, 1, Backend, {}},
    {"zeros_like", 1, 1, Backend, {}},
    {"ones", 1, 1, Backend, {}},
    {"ones_like", 1, 1, Backend, {}},
    {"eye", 1, 1, Backend, {}},
    {"reshape", 2, 2, Backend, {}},
    {"concatenate", 1, kUnbounded, Backend, {}},
    {"stack", 1, kUnbounded, Backend, {}},
    {"flatten", 1, 1, Backend, {}},
    {"squeeze", 1, 2, Backend, {}},
    {"unsqueeze", 1, 2, Backend, {}},
    {"expand_dims", 1, 2, Backend, {}},
    {"sin", 1, 1, Backend, {}},
    {"cos", 1, 1, Backend, {}},
    {"tan", 1, 1, Backend, {}},
    {"asin", 1, 1, Backend, {}},
    {"acos", 1, 1, Backend, {}},
    {"atan", 1, 1, Backend, {}},
    {"atan2", 2, 2, Backend, {}},
    {"sinh", 1, 1, Backend, {}},
    {"cosh", 1, 1, Backend, {}},
    {"tanh", 1, 1, Backend, {}},
    {"asinh", 1, 1, Backend, {}},
    {"acosh", 1, 1, Backend, {}},
    {"atanh", 1, 1, Backend, {}},
    {"exp", 1, 1, Backend, {}},
    {"log", 1, 1, Backend, {}},
    {"log10", 1, 1, Backend, {}},
    {"sqrt", 1, 1, Backend, {}},
    {"power", 2, 2, Backend, {}},
    {"abs", 1, 1, Backend, {}},
    {"sign", 1, 1, Backend, {}},
    {"ceil", 1, 1, Backend, {}},
    {"floor", 1, 1, Backend, {}},
    {"round", 1, 1, Backend, {}},
    {"max", 2, 2, Backend, "maximum"},
    {"min", 2, 2, Backend, "minimum"},
    {"clip", 3, 3, Backend, {}},
    {"smooth_abs", 2, 2, Backend, {}},
    {"smooth_norm", 2, 2, Backend, {}},
    {"smooth_positive", 2, 2, Backend, {}},
    {"smooth_clip", 4, 4, Backend, {}},
    {"regularized_divide", 3, 3, Backend, {}},
    {"smooth_sqrt", 2, 2, Backend, {}},
    {"transpose", 1, 1, Builtin, {}},
    {"dot", 2, 2, Backend, {}},
    {"cross", 2, 2, Backend, {}},
    {"hadamard", 2, 2, Backend, {}},
    {"norm", 1, 2, Backend, {}},
    {"det", 1, 1, Backend, {}},
    {"inv", 1, 1, Backend, {}},
    {"solve", 2, 2, Backend, {}},
    {"where", 3, 3, Alias, "if_else"},
    {"if_else", 3, 3, Backend, {}},
    {"logic_and", 2, 2, Backend, {}},
    {"logic_or", 2, 2, Backend, {}},
    {"logic_not", 1, 1, Backend, {}},
    {"sum", 1, 2, Backend, {}},
    {"mean", 1, 2, Backend, {}},
    {"prod", 1, 2, Backend, {}},
    {"max_reduce", 1, 2, Backend, {}},
    {"min_reduce", 1, 2, Backend, {}},
    {"argmax", 1, 2, Backend, {}},
    {"argmin", 1, 2, Backend, {}},
    {"greater_than", 2, 2, Backend, {}},
    {"less_than", 2, 2, Backend, {}},
    {"greater_equal", 2, 2, Backend, {}},
    {"less_equal", 2, 2, Backend, {}},
    {"get_at", 2, 2, Backend, {}},
    {"update_at", 3, 3, Backend, {}},
    {"add_at", 3, 3, Backend, {}},
    {"polyval", 2, 2, Backend, {}},
    {"stop_gradient", 1, 1, Backend, {}},
    {"ste", 2, 2, Backend, {}},
    {"custom_call", 1, kUnbounded, Backend, {}},
    {"radians", 1, 1, Backend, {}},
    {"degrees", 1, 1, Backend, {}},
}};

OpRegistry build_registry() {
  OpRegistry registry;
  // A repeated name would replace the stored value and keep the stored key.
  for (const OpSpec& spec : kOpTable) registry.insert_or_assign(std::string(spec.name), spec);
  return registry;
}

}  // namespace

std::string_view to_string(OpLowering lowering) {
  switch (lowering) {
    case OpLowering::Builtin: return "builtin";
    case OpLowering::Backend: return "backend";
    case OpLowering::Alias: return "alias";
  }
  return "backend";
}

const OpRegistry& op_registry() {
  // Function-local statics are initialised once; concurrent first callers wait.
  static const OpRegistry registry = build_registry();
  return registry;
}

const OpSpec* find_op(std::string_view name) {
  const OpRegistry& registry = op_registry();
  auto it = registry.find(name);
  return it == registry.end() ? nullptr : &it->second;
}

}  // namespace kestavo

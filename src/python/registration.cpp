#include "python/module.hpp"

#include <array>

#include "python/op_spec.hpp"

namespace kestavo::py {

std::span<const RegisterFn> registration_steps() {
  static constexpr std::array<RegisterFn, 2> steps = {
      // Authoring classes.
      register_op_spec_class,
      // Expression and registry functions.
      register_op_registry_functions,
  };
  return steps;
}

}  // namespace kestavo::py

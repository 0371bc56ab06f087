#include "python/module.hpp"

namespace kestavo::py {

std::span<const RegisterFn> registration_steps() {
  return {};
}

}  // namespace kestavo::py

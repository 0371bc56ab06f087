/*
 * Defines three Python functions that raise the system's own errors for a value a block's method
 * did not produce: a missing derivative, a missing next-step value or a missing output. Each
 * function takes a block path and a name, both as strings. The single template raise_hook serves
 * all three. It is instantiated with an error factory and with the Signature whose argument names
 * are reported when a conversion fails.
 */
#include "python/authoring/runtime_hooks.hpp"

#include <string>

#include "error/kestavo_error.hpp"
#include "python/call.hpp"

namespace kestavo::py {

namespace {

// Both arguments as strings, block_path first; then the error of `Make`.
template <KestavoError (*Make)(std::string, std::string), const auto& Sig>
PyObject* raise_hook(PyObject*, const Bound<2>& args) {
  // Views into the Python strings, copied into owned strings below before the error factory takes
  // them by value.
  std::string_view block_path;
  std::string_view name;
  // Sig.names gives the argument name that a failed string extraction reports, for example
  // 'state_name' or 'port_name'; the function then returns null with that exception set.
  if (!extract_str(Sig.names[0], args[0], block_path) || !extract_str(Sig.names[1], args[1], name)) return nullptr;
  return raise_error(Make(std::string(block_path), std::string(name)));
}

// Each signature takes both arguments positionally and requires both, so a call with one argument
// fails before raise_hook runs.
constexpr Signature<2> kMissingDerivative{.function = "raise_missing_derivative_error",
                                          .names = {"block_path", "state_name"},
                                          .positional = 2,
                                          .required_positional = 2};
constexpr Signature<2> kMissingNextState{.function = "raise_missing_next_state_error",
                                         .names = {"block_path", "state_name"},
                                         .positional = 2,
                                         .required_positional = 2};
constexpr Signature<2> kMissingOutput{.function = "raise_missing_output_error",
                                      .names = {"block_path", "port_name"},
                                      .positional = 2,
                                      .required_positional = 2};

}  // namespace

// Both functions return null with an exception set whether or not the arguments convert; they
// never return a value.
PyMethodDef raise_missing_derivative_error_def =
    fastcall_def<kMissingDerivative, raise_hook<KestavoError::MissingDerivativeError, kMissingDerivative>>(
        "raise_missing_derivative_error(block_path, state_name)\n--\n\nRaises the error of a derivative that "
        "compute_derivatives() did not return.");

PyMethodDef raise_missing_next_state_error_def =
    fastcall_def<kMissingNextState, raise_hook<KestavoError::MissingNextStateError, kMissingNextState>>(
        "raise_missing_next_state_error(block_path, state_name)\n--\n\nRaises the error of a next-step value "
        "that compute_next_step() did not return.");

PyMethodDef raise_missing_output_error_def =
    fastcall_def<kMissingOutput, raise_hook<KestavoError::MissingOutputError, kMissingOutput>>(
        "raise_missing_output_error(block_path, port_name)\n--\n\nRaises the error of an output that the "
        "block's output method did not return.");

}  // namespace kestavo::py

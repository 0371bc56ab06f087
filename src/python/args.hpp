#pragma once
// Argument binding for METH_FASTCALL | METH_KEYWORDS callables, with the
// interpreter's usual error texts.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "python/py.hpp"

namespace kestavo::py {

// What bind_arguments reads of a signature.
struct SignatureView {
  std::string_view function;
  std::span<const std::string_view> names;
  std::size_t positional;
  std::size_t required_positional;
  std::size_t required_keyword;
};

// A callable's parameters, declared once as a constant:
//   constexpr Signature<3> kJacobian{.function = "_ks_jacobian",
//                                    .names = {"output_signal", "wrt_signal", "name"},
//                                    .positional = 2,
//                                    .required_positional = 2};
template <std::size_t N>
struct Signature {
  static_assert(N <= 16, "bind_arguments lists at most 16 missing names");
  static constexpr std::size_t count = N;
  // As it appears in messages: "get_op_spec" or "PyCompiledPlan.from_artifact_bytes"
  // (a string literal: the part after the last '.' becomes the method's name).
  std::string_view function;
  // Positional-or-keyword parameters first, then keyword-only ones.
  std::array<std::string_view, N> names;
  std::size_t positional = N;           // how many of `names` may be given by position
  std::size_t required_positional = 0;  // the first ones of those that must be given
  std::size_t required_keyword = 0;     // the first keyword-only ones that must be given

  constexpr SignatureView view() const {
    return {.function = function,
            .names = names,
            .positional = positional,
            .required_positional = required_positional,
            .required_keyword = required_keyword};
  }
  // The name the callable is bound under: the text after the last '.'.
  constexpr const char* bare_name() const {
    const std::size_t dot = function.rfind('.');
    return function.data() + (dot == std::string_view::npos ? 0 : dot + 1);
  }
};

// A callable of one parameter that must be given, by position or by name.
constexpr Signature<1> one_required(std::string_view function, std::string_view name) {
  return {.function = function, .names = {name}, .positional = 1, .required_positional = 1};
}

// Binds the arguments to `out` (one borrowed slot per name, null when not
// given). On failure sets TypeError and returns false.
bool bind_arguments(const SignatureView& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject** out);

// Borrowed UTF-8 view of a str argument, or the cast error naming `arg`.
bool extract_str(std::string_view arg, PyObject* obj, std::string_view& out);

}  // namespace kestavo::py

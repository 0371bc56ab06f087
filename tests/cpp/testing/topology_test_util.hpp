#pragma once
// Unwrapping results in topology tests: a failure ends the test with the
// error's text instead of touching an empty value.

#include <stdexcept>
#include <string>
#include <utility>

#include "error/kestavo_error.hpp"

namespace kestavo::testing_util {

template <class T>
T must(Result<T> r) {
  if (!r.ok()) throw std::runtime_error("unexpected error: " + r.error().debug());
  return std::move(r).value();
}

inline void must(Result<void> r) {
  if (!r.ok()) throw std::runtime_error("unexpected error: " + r.error().debug());
}

// "Variant { fields }" of the error, or "ok".
template <class T>
std::string error_debug(const Result<T>& r) {
  return r.ok() ? std::string("ok") : r.error().debug();
}

template <class T>
std::string error_message(const Result<T>& r) {
  return r.ok() ? std::string("ok") : r.error().message();
}

// The debug text of the error for connections among system ports that loop
// back without reaching a driving port.
inline std::string cycle_text(const std::string& src, int src_idx, const std::string& tgt, int tgt_idx) {
  return "ConnectionError { src_port_name: \"" + src + "\", src_port_id: PortId(" + std::to_string(src_idx) +
         "v1), tgt_port_name: \"" + tgt + "\", tgt_port_id: PortId(" + std::to_string(tgt_idx) +
         "v1), reason: \"Connections among system ports form a cycle without a driving port.\" }";
}

}  // namespace kestavo::testing_util

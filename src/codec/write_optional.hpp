#pragma once
// The one way both writers put an optional value: the value, or null.

#include <optional>

namespace kestavo {

// `write(w, *v)`, or `w.null()` when v is empty.
template <class Writer, class T, class Write>
void write_optional(Writer& w, const std::optional<T>& v, Write&& write) {
  if (v) {
    write(w, *v);
  } else {
    w.null();
  }
}

}  // namespace kestavo

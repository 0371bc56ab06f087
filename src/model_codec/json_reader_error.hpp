#pragma once
// A field reader's refusal (a KestavoError raised while checking a value, for
// example a shape) as a JSON reader error. It lives here, above codec/ and
// error/, so that neither of them depends on the other.

#include "codec/json_error.hpp"
#include "error/kestavo_error.hpp"

namespace kestavo {

// The error's display text, positioned later by the enclosing reader.
JsonError json_reader_error(KestavoError&& error);

}  // namespace kestavo

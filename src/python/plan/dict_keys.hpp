#pragma once
// The keys and fixed texts of the dicts built from descriptions and
// expressions, made once as interned strings. Millions of dicts share them,
// instead of making each key anew for every entry.

#include <cstddef>
#include <string_view>

#include "python/py.hpp"

namespace kestavo::py {

// Every key, named as it is written.
#define KESTAVO_DICT_KEYS(X) \
  X(kind) \
  X(items) \
  X(op) \
  X(args) \
  X(kwargs) \
  X(shape) \
  X(dtype) \
  X(expr_id) \
  X(name) \
  X(path) \
  X(signal_kind) \
  X(dim) \
  X(unit) \
  X(description) \
  X(expr) \
  X(value) \
  X(resource_kind) \
  X(output_dim) \
  X(start) \
  X(stop) \
  X(step) \
  X(schema) \
  X(blocks) \
  X(connections) \
  X(system_inputs) \
  X(system_outputs) \
  X(resources) \
  X(subsystems) \
  X(key) \
  X(type_id) \
  X(config) \
  X(inputs) \
  X(outputs) \
  X(states) \
  X(discrete_states) \
  X(params) \
  X(effect_output_paths) \
  X(output_exprs) \
  X(dynamics) \
  X(next_step) \
  X(constraints) \
  X(effects) \
  X(jacobian) \
  X(src) \
  X(dst) \
  X(default_value) \
  X(manifold) \
  X(representation) \
  X(data) \
  X(input_dims) \
  X(value_shape) \
  X(grid_shape) \
  X(method) \
  X(n_out) \
  X(output_shape)

#define KESTAVO_DICT_KEY_ENUMERATOR(name) name,
enum class Key : std::size_t { KESTAVO_DICT_KEYS(KESTAVO_DICT_KEY_ENUMERATOR) Count };
#undef KESTAVO_DICT_KEY_ENUMERATOR

// Borrowed interned str of the key's name; null with the exception set
// when it could not be made.
PyObject* key_object(Key key);

// An interned str of a fixed text (a kind, element type or manifold name),
// kept for the life of the process. New reference, or null.
PyObject* fixed_text(std::string_view text);

// dict[key] = value, taking over `value` (which may be null: a failed
// conversion). False with the exception set.
bool put(PyObject* dict, Key key, PyObject* value);

}  // namespace kestavo::py

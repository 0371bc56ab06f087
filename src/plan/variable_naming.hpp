#pragma once
// Readable names for the variables of one flat vector: the short name where
// it is unique within the vector, else a name qualified by the owner's path.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestavo {

// The text after the last "::"; without one, after the last "."; with
// neither, the whole path.
std::string short_variable_name(std::string_view path);

// The owner path without a leading "Root" segment, ".", then the port name;
// the whole path when it has no "::".
std::string qualified_variable_name(std::string_view path);

// One name per key, in order: the short name when no other distinct key has
// the same short name, else the qualified name. A repeated key gets the same
// name each time and does not clash with itself.
std::vector<std::string> assign_variable_names(std::span<const std::string_view> keys);

}  // namespace kestavo

#pragma once
// Small pieces of plan records as new Python objects, shared by the views.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/types.hpp"
#include "python/convert.hpp"
#include "python/py.hpp"

namespace kestavo::py {

// A list of str in the given order.
PyObject* new_str_list(const std::vector<std::string>& items);

// The text, or None.
PyObject* new_optional_str(const std::optional<std::string_view>& text);

}  // namespace kestavo::py

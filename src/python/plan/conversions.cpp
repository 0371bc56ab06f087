/*
 * Small helpers that turn plan text into new Python objects: a list of str, built by
 * new_text_list, and an optional string view as a str or as None.
 */
#include "python/plan/conversions.hpp"

#include "python/convert.hpp"
#include "python/plan/layout_values.hpp"
#include "python/plan/plan_view_values.hpp"

namespace kestavo::py {

PyObject* new_str_list(const std::vector<std::string>& items) { return new_text_list(items); }

PyObject* new_optional_str(const std::optional<std::string_view>& text) {
  if (!text) Py_RETURN_NONE;
  return new_str(*text);
}

}  // namespace kestavo::py

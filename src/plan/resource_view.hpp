#pragma once
// A resource as the plan's resources view hands it over: the fields an
// interpolator needs, lifted out of the resource's data.

#include <cstdint>
#include <optional>
#include <string_view>

#include "codec/json_value.hpp"
#include "ir/system_ir.hpp"
#include "model/types.hpp"

namespace kestavo {

inline constexpr std::string_view kDefaultResourceMethod = "linear";

struct ResourceView {
  std::string_view kind;  // lower case
  std::string_view path;
  std::string_view name;
  const JsonValue* data = nullptr;         // null for JSON null
  const JsonValue* grid_points = nullptr;  // the member of an object `data`
  const JsonValue* values = nullptr;
  std::string_view method;  // the resource's, or "linear"
  std::optional<std::uint64_t> n_out;
  const Dimension* output_shape = nullptr;
};

// Points into `resource`, which must outlive the view.
ResourceView resource_view(const ResourceIr& resource);

}  // namespace kestavo

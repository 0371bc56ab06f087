/*
 * Builds a ResourceView of pointers and views into a ResourceIr, lifting grid_points and values
 * out of its JSON data.
 */
#include "plan/resource_view.hpp"

namespace kestavo {

namespace {

const JsonValue* member(const JsonValue& data, std::string_view key) {
  // Data that is not an object, or that lacks the key, yields null rather than an error.
  if (!data.is_object()) return nullptr;
  const auto object = data.as_object();
  auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

}  // namespace

ResourceView resource_view(const ResourceIr& resource) {
  ResourceView view;
  view.kind = name_of(resource.kind);
  view.path = resource.path;
  view.name = resource.name;
  if (!resource.data.is_null()) view.data = &resource.data;
  view.grid_points = member(resource.data, "grid_points");
  view.values = member(resource.data, "values");
  // A resource with no method of its own reports kDefaultResourceMethod.
  view.method = resource.method ? std::string_view(*resource.method) : kDefaultResourceMethod;
  view.n_out = resource.n_out;
  if (resource.output_shape) view.output_shape = &*resource.output_shape;
  return view;
}

}  // namespace kestavo

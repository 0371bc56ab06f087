#pragma once
// The Python side of a record, derived from its field list
// (codec/record.hpp): its dict form and the getters of a view over it. The
// field list stays the one place that names a field, its member and its
// codec; what differs in Python is declared per record, beside the Python
// code that uses it, as a specialisation of PyForm (every member optional):
//
//   template <>
//   struct PyForm<PortDecl> {
//     // The dict's keys in this order, by field name (default: the field
//     // list's order); it names every field once, or does not compile.
//     static constexpr std::array order{"name", "path", "dim", ...};
//     // Or: the field list's order without these fields.
//     static constexpr std::array leave_out{"expr", "expr_id"};
//     // A key other than the field's name.
//     static constexpr std::array renames{Rename{"name", "key"}};
//     // Keys sorted by their bytes, as in a JSON object.
//     static constexpr bool sorted_keys = true;
//     // An absent optional field has no key (default: None).
//     static constexpr bool omit_absent = true;
//     // A field converted otherwise than by its type's to_py.
//     static constexpr std::tuple convert{py_field("method", method_or_linear)};
//     // Keys that are no field, set after the fields (a representation
//     // derived from manifold and shape); false with the exception set.
//     static bool extra(PyObject* dict, const PortDecl& p);
//   };
//
// record_to_py(rec) makes the dict; a field whose type has a PyForm nests
// as a dict, maps as dicts, vectors as lists. A view's getters come from a
// table of ViewGetter entries (see view_getset below).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/field_names.hpp"
#include "codec/json_value.hpp"
#include "codec/packed_records.hpp"
#include "codec/record.hpp"
#include "ir/kind.hpp"
#include "ir/system_ir.hpp"
#include "model/types.hpp"
#include "support/boxed.hpp"
#include "support/sorted_map.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/json_value.hpp"
#include "python/py.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

// Specialised once per record that has a Python form (see above).
template <class T>
struct PyForm;

template <class T>
concept HasPyForm = requires { sizeof(PyForm<T>); };

struct Rename {
  std::string_view field;
  std::string_view key;
};

// What one conversion of a whole description carries along.
struct DictContext {
  // Expression maps are left empty when false.
  bool include_exprs = true;
  // Nested dicts made empty and left for the caller's loop to fill (a
  // system's subsystems, walked without native recursion): the record and
  // its dict, borrowed from the result.
  struct Deferred {
    const void* record;
    PyObject* dict;
  };
  std::vector<Deferred>* deferred = nullptr;
};

template <class Value>
struct FieldConvert {
  std::string_view field;
  PyObject* (*fn)(const Value&, DictContext&);
};

// An entry of PyForm<T>::convert: field `name` goes through `fn`.
template <class Value>
constexpr FieldConvert<Value> py_field(std::string_view name, PyObject* (*fn)(const Value&, DictContext&)) {
  return {name, fn};
}

// An interned str of a fixed text (a kind, element type or manifold name),
// kept for the life of the process. New reference, or null.
PyObject* fixed_text(std::string_view text);

// An interned str kept in `slot` once made (borrowed), for keys; null with
// the exception set.
PyObject* interned_key(PyObject*& slot, std::string_view text);

// ---- One to_py per field type ----------------------------------------------------
// A new reference, or null with the exception set.

inline PyObject* to_py(const std::string& s, DictContext&) { return new_str(s); }
inline PyObject* to_py(std::string_view s, DictContext&) { return new_str(s); }
inline PyObject* to_py(const Dimension& dim, DictContext&) { return new_dim_list(dim); }
// A dtype by its name, the one str object of that name.
inline PyObject* dtype_text(DType v) { return fixed_text(to_string(v)); }
inline PyObject* to_py(DType v, DictContext&) { return dtype_text(v); }
inline PyObject* to_py(Manifold v, DictContext&) { return fixed_text(to_string(v)); }
inline PyObject* to_py(SO3Representation v, DictContext&) { return fixed_text(to_string(v)); }
inline PyObject* to_py(SignalKind v, DictContext&) { return fixed_text(name_of(v)); }
inline PyObject* to_py(ResourceKind v, DictContext&) { return fixed_text(name_of(v)); }
inline PyObject* to_py(std::uint64_t n, DictContext&) { return PyLong_FromUnsignedLongLong(n); }
inline PyObject* to_py(std::int64_t n, DictContext&) { return PyLong_FromLongLong(n); }
inline PyObject* to_py(const JsonValue& v, DictContext&) { return json_value_to_py(v); }
// The tree in the view's dict form, or nothing with include_exprs off
// (python/authoring/expr_dict.cpp).
PyObject* to_py(const SortedMap<std::string, ExprNode>& exprs, DictContext& ctx);

template <class V>
PyObject* to_py(const std::optional<V>& v, DictContext& ctx);
template <class V>
PyObject* to_py(const Boxed<V>& v, DictContext& ctx);
template <class V>
PyObject* to_py(const std::vector<V>& items, DictContext& ctx);
template <class V>
PyObject* to_py(const SortedMap<std::string, V>& map, DictContext& ctx);
template <class V, class Less>
PyObject* to_py(const std::set<V, Less>& items, DictContext& ctx);
template <HasPyForm T>
PyObject* to_py(const T& rec, DictContext& ctx);

template <class V>
PyObject* to_py(const std::optional<V>& v, DictContext& ctx) {
  if (!v) Py_RETURN_NONE;
  return to_py(*v, ctx);
}

template <class V>
PyObject* to_py(const Boxed<V>& v, DictContext& ctx) {
  if (!v) Py_RETURN_NONE;
  return to_py(*v, ctx);
}

// A list of the items, in the range's order.
template <class Range>
PyObject* list_to_py(const Range& items, DictContext& ctx) {
  return new_list_of(items, [&](const auto& v) { return to_py(v, ctx); });
}

template <class V>
PyObject* to_py(const std::vector<V>& items, DictContext& ctx) {
  return list_to_py(items, ctx);
}

// A set as the list of its members, in the set's order.
template <class V, class Less>
PyObject* to_py(const std::set<V, Less>& items, DictContext& ctx) {
  return list_to_py(items, ctx);
}

// A dict of the entries of a map keyed by text, in the map's order.
template <class Map>
PyObject* text_map_to_py(const Map& map, DictContext& ctx) {
  return new_text_dict(map, [&](const auto& v) { return to_py(v, ctx); });
}

template <class V>
PyObject* to_py(const SortedMap<std::string, V>& map, DictContext& ctx) {
  return text_map_to_py(map, ctx);
}


// A list field of a row of a compact store: a list, or a dict for a map.
template <class List>
PyObject* to_py(const PackedRange<List>& range, DictContext& ctx) {
  if constexpr (List::kByKey) {
    return text_map_to_py(range, ctx);
  } else {
    return list_to_py(range, ctx);
  }
}

// ---- The dict form ---------------------------------------------------------------

namespace record_form_detail {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

template <class>
inline constexpr bool is_optional = false;
template <class V>
inline constexpr bool is_optional<std::optional<V>> = true;
template <class V>
inline constexpr bool is_optional<Boxed<V>> = true;

template <class T>
constexpr std::size_t field_named(std::string_view name) {
  const std::size_t i = field_index<T>(name);
  if (i == kNoField) throw "a Python form names a field the record does not have";
  return i;
}

// The dict key of field i.
template <class T>
constexpr std::string_view key_name(std::size_t i) {
  if constexpr (requires { PyForm<T>::renames; }) {
    for (const Rename& r : PyForm<T>::renames) {
      if (field_named<T>(r.field) == i) return r.key;
    }
  }
  return RecordLayout<T>::specs[i].name;
}

template <class T>
constexpr std::size_t key_count() {
  if constexpr (requires { PyForm<T>::order; }) {
    return PyForm<T>::order.size();
  } else if constexpr (requires { PyForm<T>::leave_out; }) {
    return RecordLayout<T>::size - PyForm<T>::leave_out.size();
  } else {
    return RecordLayout<T>::size;
  }
}

// The fields that have keys, in the dict's order.
template <class T>
constexpr std::array<std::size_t, key_count<T>()> key_order() {
  std::array<std::size_t, key_count<T>()> out{};
  if constexpr (requires { PyForm<T>::order; }) {
    // An order names every field once (a field added to the list must find
    // its place in the dict, not go missing from it); leave_out drops
    // fields. A name that is no field is reported, and stands for field 0.
    static_assert(kNamesEachField<T, PyForm<T>::order>);
    for (std::size_t k = 0; k < out.size(); ++k) {
      const std::size_t i = field_index<T>(PyForm<T>::order[k]);
      out[k] = i == kNoField ? 0 : i;
    }
  } else {
    std::size_t k = 0;
    for (std::size_t i = 0; i < RecordLayout<T>::size; ++i) {
      bool left_out = false;
      if constexpr (requires { PyForm<T>::leave_out; }) {
        for (std::string_view name : PyForm<T>::leave_out) left_out = left_out || field_named<T>(name) == i;
      }
      if (!left_out) out[k++] = i;
    }
  }
  if constexpr (requires { PyForm<T>::sorted_keys; }) {
    if (PyForm<T>::sorted_keys) {
      std::sort(out.begin(), out.end(), [](std::size_t a, std::size_t b) { return key_name<T>(a) < key_name<T>(b); });
    }
  }
  return out;
}

template <class T>
inline constexpr auto kKeyOrder = key_order<T>();

template <class T>
constexpr bool omit_absent() {
  if constexpr (requires { PyForm<T>::omit_absent; }) {
    return PyForm<T>::omit_absent;
  } else {
    return false;
  }
}

// The index of field i's entry in PyForm<T>::convert, or kNone.
template <class T, std::size_t I, std::size_t J = 0>
constexpr std::size_t convert_of() {
  if constexpr (!requires { PyForm<T>::convert; }) {
    return kNone;
  } else if constexpr (J == std::tuple_size_v<std::remove_cvref_t<decltype(PyForm<T>::convert)>>) {
    return kNone;
  } else if constexpr (field_named<T>(std::get<J>(PyForm<T>::convert).field) == I) {
    return J;
  } else {
    return convert_of<T, I, J + 1>();
  }
}

// The interned key of field I (borrowed).
template <class T, std::size_t I>
PyObject* field_key() {
  static PyObject* slot = nullptr;
  return interned_key(slot, key_name<T>(I));
}

}  // namespace record_form_detail

// Field I of `rec` (a record or a view of one, such as a row of a compact
// store) as Python: by its PyForm conversion, else by to_py.
template <class T, std::size_t I, class R = T>
PyObject* field_to_py(const R& rec, DictContext& ctx) {
  namespace d = record_form_detail;
  decltype(auto) value = field_value<I>(rec);
  constexpr std::size_t j = d::convert_of<T, I>();
  if constexpr (j != d::kNone) {
    return std::get<j>(PyForm<T>::convert).fn(value, ctx);
  } else {
    return to_py(value, ctx);
  }
}

// Sets the entries of `rec` in `dict` (a new dict, or one made empty ahead);
// false with the exception set.
template <HasPyForm T>
bool fill_record_dict(PyObject* dict, const T& rec, DictContext& ctx) {
  namespace d = record_form_detail;
  const bool ok = [&]<std::size_t... K>(std::index_sequence<K...>) {
    auto put = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
      if constexpr (d::omit_absent<T>()) {
        using V = std::remove_cvref_t<decltype(field_value<I>(rec))>;
        if constexpr (d::is_optional<V>) {
          if (!field_value<I>(rec)) return true;
        }
      }
      PyRef value = PyRef::steal(field_to_py<T, I>(rec, ctx));
      if (!value) return false;
      PyObject* key = d::field_key<T, I>();
      return key && PyDict_SetItem(dict, key, value.get()) == 0;
    };
    return (put(std::integral_constant<std::size_t, d::kKeyOrder<T>[K]>{}) && ...);
  }(std::make_index_sequence<d::kKeyOrder<T>.size()>{});
  if (!ok) return false;
  if constexpr (requires { PyForm<T>::extra(dict, rec); }) {
    return PyForm<T>::extra(dict, rec);
  } else {
    return true;
  }
}

// The record as a new dict; null with the exception set.
template <HasPyForm T>
PyObject* to_py(const T& rec, DictContext& ctx) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict || !fill_record_dict(dict.get(), rec, ctx)) return nullptr;
  return dict.release();
}

template <HasPyForm T>
PyObject* record_to_py(const T& rec) {
  DictContext ctx;
  return to_py(rec, ctx);
}

// ---- View getters ----------------------------------------------------------------

// One getter of a view: the field of the viewed record named `field`
// (`name` when empty), converted as in the dict form; or, for what is no
// field, a getter of its own (own_getter).
struct ViewGetter {
  const char* name;
  const char* doc;
  std::string_view field = {};
  ::getter own = nullptr;
  bool is_own = false;
};

constexpr ViewGetter own_getter(const char* name, const char* doc, ::getter fn) {
  return {.name = name, .doc = doc, .field = {}, .own = fn, .is_own = true};
}

namespace record_form_detail {

template <auto Project, const auto& Getters, std::size_t K>
PyObject* field_getter(PyObject* self, void*) noexcept {
  using Projected = std::remove_cvref_t<decltype(Project(self))>;
  using Record = RecordOf<Projected>;
  constexpr const ViewGetter& g = Getters[K];
  constexpr std::size_t i = field_named<Record>(g.field.empty() ? std::string_view(g.name) : g.field);
  return guarded([&] {
    DictContext ctx;
    return field_to_py<Record, i>(Project(self), ctx);
  });
}

template <auto Project, const auto& Getters, std::size_t K>
constexpr PyGetSetDef getset_entry() {
  constexpr const ViewGetter& g = Getters[K];
  if constexpr (g.is_own) {
    return readonly(g.name, g.own, g.doc);
  } else {
    return readonly(g.name, &field_getter<Project, Getters, K>, g.doc);
  }
}

}  // namespace record_form_detail

// The getset table of a view over the record Project(self) returns (or a
// view of one, such as a row of a compact store), in the order of
// `Getters`, closed by the null entry.
template <auto Project, const auto& Getters>
std::array<PyGetSetDef, std::size(Getters) + 1> view_getset() {
  return [&]<std::size_t... K>(std::index_sequence<K...>) {
    return std::array<PyGetSetDef, std::size(Getters) + 1>{
        record_form_detail::getset_entry<Project, Getters, K>()...,
        PyGetSetDef{}};
  }(std::make_index_sequence<std::size(Getters)>{});
}

}  // namespace kestavo::py

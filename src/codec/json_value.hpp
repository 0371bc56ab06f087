#pragma once
// The generic JSON value carried by literals, defaults, configurations and
// resource data. Integers stay apart from floats; objects are ordered by the
// bytes of their keys, each key once.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "codec/value_tree.hpp"

namespace kestavo {

class JsonValue {
 public:
  struct Null {
    friend bool operator==(Null, Null) = default;
  };
  using Array = std::vector<JsonValue>;
  // std::string compares as unsigned bytes, which is the order we write in.
  using Object = std::map<std::string, JsonValue, std::less<>>;
  // NegInt holds only negative values; non-negative integers are UInt.
  using Storage = std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

  JsonValue() = default;
  JsonValue(Null) {}
  JsonValue(bool b) : v_(b) {}
  JsonValue(std::uint64_t u) : v_(u) {}
  // Normalises: a non-negative value becomes an unsigned integer.
  JsonValue(std::int64_t i) {
    if (i >= 0) v_ = static_cast<std::uint64_t>(i); else v_ = i;
  }
  JsonValue(int i) : JsonValue(static_cast<std::int64_t>(i)) {}
  JsonValue(double d) : v_(d) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  JsonValue(Array a) : v_(std::move(a)) {}
  JsonValue(Object o) : v_(std::move(o)) {}

  // Deep values are copied without recursion.
  JsonValue(const JsonValue& other) {
    if (value_tree::holds_nonempty_container(other)) {
      value_tree::copy(*this, other);
    } else {
      v_ = other.v_;
    }
  }
  JsonValue(JsonValue&&) noexcept = default;
  JsonValue& operator=(const JsonValue& other) {
    if (this != &other) *this = JsonValue(other);
    return *this;
  }
  JsonValue& operator=(JsonValue&&) noexcept = default;
  // Deep values are torn down without recursion.
  ~JsonValue() {
    if (value_tree::holds_nonempty_container(*this)) value_tree::release(*this);
  }

  bool is_null() const { return std::holds_alternative<Null>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_uint() const { return std::holds_alternative<std::uint64_t>(v_); }
  bool is_negative_int() const { return std::holds_alternative<std::int64_t>(v_); }
  bool is_integer() const { return is_uint() || is_negative_int(); }
  bool is_double() const { return std::holds_alternative<double>(v_); }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_array() const { return std::holds_alternative<Array>(v_); }
  bool is_object() const { return std::holds_alternative<Object>(v_); }

  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_negative_int() const { return std::get<std::int64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  const Storage& storage() const { return v_; }
  Storage& storage() { return v_; }

  // Integer 1 and float 1.0 differ.
  friend bool operator==(const JsonValue& a, const JsonValue& b) { return value_tree::equal(a, b); }

 private:
  Storage v_;
};

}  // namespace kestavo

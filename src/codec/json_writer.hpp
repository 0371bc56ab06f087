#pragma once
// The compact JSON writer: no white space, standard escapes only, floats in
// the shortest form that reads back (always with a decimal point or an
// exponent), objects of JSON values in ascending byte order of their keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.hpp"
#include "codec/write_optional.hpp"

namespace kestavo {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  std::string& out() { return out_; }

  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void unsigned_integer(std::uint64_t v);
  void signed_integer(std::int64_t v);
  // A non-finite value is written as null.
  void floating(double v);
  void string(std::string_view utf8);
  // Any JSON value, however deep, without recursion.
  void value(const JsonValue& v);
  // The value through `write(JsonWriter&, const T&)`, or null when absent.
  template <class T, class Write>
  void optional(const std::optional<T>& v, Write&& write) {
    write_optional(*this, v, write);
  }

  void begin_object() { out_.push_back('{'); }
  void end_object() { out_.push_back('}'); }
  void begin_array() { out_.push_back('['); }
  void end_array() { out_.push_back(']'); }
  void comma() { out_.push_back(','); }
  // A key and its colon; `first` is false for every key after the first.
  void key(std::string_view name, bool first = false) {
    if (!first) out_.push_back(',');
    string(name);
    out_.push_back(':');
  }

 private:
  std::string& out_;
};

// The compact text of one JSON value.
std::string to_json_text(const JsonValue& v);
// Appends a JSON string with the standard escapes.
void append_json_string(std::string& out, std::string_view utf8);

}  // namespace kestavo

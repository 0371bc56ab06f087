/*
 * Builds the English texts of refusals: descriptions of a found value (boolean, integer, float,
 * string) and messages joining such a description with what was expected, plus missing, duplicate,
 * unknown-variant and length wording. Record readers combine them, so
 * invalid_type_message(describe_bool(true), "struct PortIr") gives "invalid type: boolean `true`,
 * expected struct PortIr", and a required field absent from an array at position 2 gives "invalid
 * length 2, expected " followed by the spec's length text.
 */
#include "codec/value_description.hpp"

#include <cmath>

#include "codec/float_text.hpp"
#include "support/text.hpp"

namespace kestavo {

std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string describe_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string describe_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string describe_float(double value, FloatStyle style) {
  std::string out = "floating point `";
  // Only finite values under the Json style take JSON float text; infinities, NaN and the plain
  // style all go through append_plain_float.
  if (style == FloatStyle::Json && std::isfinite(value)) {
    append_json_float(out, value);
  } else {
    append_plain_float(out, value);
  }
  out.push_back('`');
  return out;
}

std::string describe_string(std::string_view utf8) {
  std::string out = "string ";
  append_debug_quoted(out, utf8);
  return out;
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_length_message(std::uint64_t length, std::string_view expected) {
  std::string out = "invalid length ";
  out.append(std::to_string(length)).append(", expected ").append(expected);
  return out;
}

std::string missing_field_message(std::string_view field) {
  std::string out = "missing field `";
  out.append(field).push_back('`');
  return out;
}

std::string duplicate_field_message(std::string_view field) {
  std::string out = "duplicate field `";
  out.append(field).push_back('`');
  return out;
}

std::string join_variant_names(std::span<const std::string_view> names) {
  std::string out;
  auto quoted = [&out](std::string_view name) { out.append("`").append(name).append("`"); };
  // Names are backquoted: one gives "`a`", two give "`a` or `b`", three or more give "one of `a`,
  // `b`, `c`".
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `";
  out.append(name).append("`, expected ").append(join_variant_names(names));
  return out;
}

std::string elements_in_sequence(std::uint64_t count) {
  // Only a count of 1 takes the singular; 0 gives "0 elements in sequence".
  return count == 1 ? std::string("1 element in sequence") : std::to_string(count) + " elements in sequence";
}

std::string variant_index_expected(std::uint64_t count) {
  // For 3 variants this reads "variant index 0 <= i < 3".
  return "variant index 0 <= i < " + std::to_string(count);
}

}  // namespace kestavo

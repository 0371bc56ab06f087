#pragma once
// The texts with which every record reader refuses a value: the short
// description of the value met (integer `5`, string "abc", map, ...) and the
// message templates built around it. Shared by the JSON and CBOR readers.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>


namespace kestavo {

// How a float is spelled inside a description: the JSON reader uses the JSON
// writer's form, the CBOR decoder the plain decimal form.
enum class FloatStyle : std::uint8_t { Json, Plain };

std::string describe_bool(bool value);                             // boolean `true`
std::string describe_unsigned(std::uint64_t value);                // integer `5`
std::string describe_signed(std::int64_t value);                   // integer `-5`
std::string describe_float(double value, FloatStyle style);        // floating point `1.5`
std::string describe_string(std::string_view utf8);                // string "a\"b"
inline constexpr std::string_view kDescribeBytes = "byte array";
inline constexpr std::string_view kDescribeSequence = "sequence";
inline constexpr std::string_view kDescribeMap = "map";
inline constexpr std::string_view kDescribeJsonNull = "null";
inline constexpr std::string_view kDescribeOption = "Option value";

// "invalid type: {found}, expected {expected}"
std::string invalid_type_message(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value_message(std::string_view found, std::string_view expected);
// "invalid length {length}, expected {expected}"
std::string invalid_length_message(std::uint64_t length, std::string_view expected);
std::string missing_field_message(std::string_view field);    // missing field `x`
std::string duplicate_field_message(std::string_view field);  // duplicate field `x`

// The accepted names, each in backquotes: one alone, two joined by " or ",
// more after "one of " separated by ", ".
std::string join_variant_names(std::span<const std::string_view> names);
// "unknown variant `{name}`, expected {joined names}"
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names);

// "1 element in sequence" or "{n} elements in sequence".
std::string elements_in_sequence(std::uint64_t count);
// "variant index 0 <= i < {count}"
std::string variant_index_expected(std::uint64_t count);

}  // namespace kestavo

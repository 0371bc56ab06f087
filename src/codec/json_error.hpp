#pragma once
// The error of the JSON reader: a message and, once known, the line and
// column at which the reader noticed the problem.

#include <cstdint>
#include <string>

#include "codec/record_reader.hpp"
#include "support/result.hpp"

namespace kestavo {

struct JsonError {
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  // Refusals raised while interpreting already buffered content carry no
  // position until the enclosing reader gives them its own.
  bool has_position = false;

  static JsonError custom(std::string message) { return JsonError{std::move(message)}; }
  // A refusal of the shared record reader, still without position.
  static JsonError from(RecordError&& e) { return JsonError{std::move(e.message)}; }

  // The message followed by " at line {} column {}" when positioned.
  std::string to_string() const;

  // What a failed access reports (support/result.hpp).
  friend std::string error_text(const JsonError& e) { return e.to_string(); }
};

template <class T>
using JsonResult = Expected<T, JsonError>;

}  // namespace kestavo

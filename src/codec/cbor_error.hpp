#pragma once
// The CBOR decoder's error: one of four kinds. Readers of the compiled-plan
// artifact, and of everything CBOR in it, return these; the artifact's entry
// point turns one into the text of a ValueError through debug().

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kestavo {

class CborError {
 public:
  enum class Kind : std::uint8_t {
    EndOfInput,      // the input ended inside an item
    Syntax,          // a malformed item; carries the byte offset at fault
    Semantic,        // a well-formed item of the wrong kind or value; carries a message
    RecursionLimit,  // the nesting budget is used up
  };

  static CborError end_of_input() { return CborError(Kind::EndOfInput, 0, {}); }
  static CborError syntax(std::uint64_t offset) { return CborError(Kind::Syntax, offset, {}); }
  static CborError semantic(std::string message) { return CborError(Kind::Semantic, 0, std::move(message)); }
  static CborError recursion_limit() { return CborError(Kind::RecursionLimit, 0, {}); }

  Kind kind() const { return kind_; }
  std::uint64_t offset() const { return offset_; }
  const std::string& message() const { return message_; }

  // The text form the artifact's callers see:
  //   Io(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" })
  //   Syntax(17)
  //   Semantic(None, "missing field `plan`")
  //   RecursionLimitExceeded
  std::string debug() const;

  // What a failed access reports (support/result.hpp).
  friend std::string error_text(const CborError& e) { return e.debug(); }
  friend bool operator==(const CborError&, const CborError&) = default;

 private:
  CborError(Kind k, std::uint64_t offset, std::string message)
      : kind_(k), offset_(offset), message_(std::move(message)) {}
  Kind kind_;
  std::uint64_t offset_;
  std::string message_;
};

template <class T>
using CborResult = Expected<T, CborError>;

// A message between double quotes with ", \, tab, line feed, carriage return
// and NUL escaped by a backslash and other control characters as \u{hex}.
std::string quote_debug(std::string_view text);

// The decoder's fixed refusal texts (the templates shared with the JSON
// reader are in codec/value_description.hpp).
namespace cbor_msg {
inline constexpr std::string_view kNegative = "unexpected negative integer";
inline constexpr std::string_view kTooLarge = "integer too large";
inline constexpr std::string_view kBigintTooLarge = "bigint too large";
// Names of the integer types in refusals.
inline constexpr std::string_view kU32 = "u32";
inline constexpr std::string_view kU128 = "u128";
inline constexpr std::string_view kI128 = "i128";
}  // namespace cbor_msg

inline Unexpected<CborError> semantic_error(std::string message) {
  return fail(CborError::semantic(std::move(message)));
}

}  // namespace kestavo

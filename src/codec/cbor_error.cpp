/*
 * Renders a CborError as the text its callers see, in one fixed form per kind; a semantic message
 * goes through the same debug quoting that quote_debug offers.
 */
#include "codec/cbor_error.hpp"

#include "support/text.hpp"


namespace kestavo {

std::string CborError::debug() const {
  switch (kind_) {
    case Kind::EndOfInput:
      return "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })";
    case Kind::Syntax:
      return "Syntax(" + std::to_string(offset_) + ")";
    case Kind::Semantic:
      return "Semantic(None, " + quote_debug(message_) + ")";
    case Kind::RecursionLimit:
      return "RecursionLimitExceeded";
  }
  return {};
}

std::string quote_debug(std::string_view text) {
  std::string out;
  append_debug_quoted(out, text);
  return out;
}

}  // namespace kestavo

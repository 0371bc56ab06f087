#pragma once
// UTF-8 checks and the quoted debug form of texts, shared by every message
// that shows a text or a byte string.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestavo {

// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0 when the
// bytes there are not one; `n` (at least 1) is the number of bytes available.
std::size_t utf8_sequence_length(const unsigned char* p, std::size_t n);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);

// Bytes shown as text: every maximal ill-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends the text between double quotes, with \" \\ \t \n \r \0 escaped,
// other control characters (C0, DEL, C1) as \u{hex}, and ill-formed UTF-8
// replaced by U+FFFD; everything else, non-ASCII included, as itself.
void append_debug_quoted(std::string& out, std::string_view text);

// The text between single quotes, as it stands: how diagnostics name a path.
std::string quoted(std::string_view text);

}  // namespace kestavo

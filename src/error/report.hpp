#pragma once
// The text of the Python exception a KestavoError becomes: a report of its
// code, message and help, drawn with Unicode marks and ANSI colours. Nothing
// here touches Python; the binding layer raises the pending exception.

#include <cstddef>
#include <string>
#include <string_view>

#include "error/kestavo_error.hpp"

namespace kestavo {

struct PendingException {
  PythonExceptionClass cls;
  std::string text;
};

// What starts an output line, and how many columns it takes on screen
// (colour sequences take none).
struct LeadIn {
  std::string_view text;
  std::size_t columns;
};

// Appends `text` filled to `width` columns, each output line being its lead-in,
// its text and a line feed; `first` leads the first line, `later` all others.
// A line feed in the text always ends a line, and a line that fits is written
// whole. A longer line breaks at spaces, which are dropped at the break; a
// word longer than the room breaks between two characters. Every code point
// counts one column; an escape sequence (ESC '[' ... final byte) counts none
// and is never split (one right after a break stays on the earlier line).
void fill_text(std::string& out, std::string_view text, std::size_t width, LeadIn first, LeadIn later);

// The report with colours, or the fallback below when it would be blank.
// Consumes the error.
PendingException into_python_exception(KestavoError&& error);

// Message, code and help without colours.
std::string fallback_text(const KestavoError& error);

}  // namespace kestavo

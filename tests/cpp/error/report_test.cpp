#include "error/report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestavo {
namespace {

// ANSI colour and reset sequences plus the report's lead-ins: MARK opens the message, BAR each
// later message line, HELP the first help line and HELP_MORE later ones. MARK and BAR take four
// visible columns, HELP and HELP_MORE eight.
#define RED "\x1b[31m"
#define CYAN "\x1b[36m"
#define RESET "\x1b[0m"
#define MARK "  " RED "×" RESET " "
#define BAR "  " RED "│" RESET " "
#define HELP CYAN "  help: " RESET
#define HELP_MORE "        "

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Proves that breaking long words never splits a multi-byte UTF-8 code point.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // Length from the lead byte: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx three, 11110xxx four;
    // anything else, such as a stray continuation byte, is invalid.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Nothing wraps here, and no line feed follows the help; the mark and the help lead-in are spelled
// out byte for byte instead of through the macros.
TEST(Report, PortNotFound) {
  PendingException p = into_python_exception(KestavoError::PortNotFound(PortId{3, 1}));
  EXPECT_EQ(p.cls, PythonExceptionClass::ValueError);
  EXPECT_EQ(p.text,
            RED "kestavo::topology::port_not_found" RESET "\n"
                "\n"
                "  " RED "\xc3\x97" RESET " Port (ID: PortId(3v1)) not found\n"
                "\x1b[36m  help: \x1b[0m"
                "Ensure the port ID is correct. Valid PortId can be obtained via add_*_port() methods");
}

// A line feed in the message starts a new line with the bar lead-in, not the mark.
TEST(Report, LineFeedInMessageContinuesAfterTheBar) {
  PendingException p = into_python_exception(KestavoError::BuilderError("first line\nsecond line"));
  EXPECT_EQ(p.text,
            RED "kestavo::ffi::builder_error" RESET "\n\n"
            MARK "Builder error: first line\n"
            "  " RED "\xe2\x94\x82" RESET " second line\n"
            HELP "This is an internal builder error. Check the builder scope and state before calling this method.");
}

// Line feeds in help start lines indented by eight spaces, the help lead-in's width, instead of
// repeating the lead-in.
TEST(Report, MultiLineHelpIndentsLaterLines) {
  PendingException p = into_python_exception(KestavoError::UnconnectedBlockInput(PortId{3, 1}, "u"));
  EXPECT_EQ(p.text,
            RED "kestavo::compiler::unconnected_block_input" RESET "\n\n"
            MARK "Unconnected block input: Port 'u' (ID: PortId(3v1)) has no source connection\n"
            HELP "All block inputs must be connected to either:\n"
            "        - Another block's output\n"
            "        - A system input (via connect)");
}

TEST(Report, LongMessageWrapsAtSpacesOntoBarLines) {
  // Fifty ten-column words: "Builder error: " takes 15 columns, so the first
  // line holds 16 words (190 columns) and each later line 17 (187 columns).
  std::vector<std::string> words;
  for (int i = 0; i < 50; ++i) words.push_back("word" + std::to_string(100000 + i));
  auto join = [&](std::size_t from, std::size_t to) {
    std::string s;
    for (std::size_t i = from; i < to; ++i) s += (i == from ? "" : " ") + words[i];
    return s;
  };
  PendingException p = into_python_exception(KestavoError::BuilderError(join(0, 50)));
  std::string expected = RED "kestavo::ffi::builder_error" RESET "\n\n";
  expected += MARK "Builder error: " + join(0, 16) + "\n";
  expected += BAR + join(16, 33) + "\n";
  expected += BAR + join(33, 50) + "\n";
  expected += HELP "This is an internal builder error. Check the builder scope and state before calling this method.";
  EXPECT_EQ(p.text, expected);
}

// Worked limit: 15 + 179 = 194 columns fit after the mark. At 180 the word no longer fits, so the
// line breaks after the label, dropping the space, and the 180-column word fits whole on a bar
// line.
TEST(Report, MessageOf194ColumnsFitsAnd195Wraps) {
  // "Builder error: " is 15 columns.
  PendingException fits = into_python_exception(KestavoError::BuilderError(repeat("x", 179)));
  EXPECT_NE(fits.text.find(MARK "Builder error: " + repeat("x", 179) + "\n" HELP), std::string::npos);

  PendingException wraps = into_python_exception(KestavoError::BuilderError(repeat("x", 180)));
  EXPECT_NE(wraps.text.find(MARK "Builder error:\n" BAR + repeat("x", 180) + "\n" HELP), std::string::npos);
}

// The 202-column quoted name fits no line, so it moves down and is cut at the room: quote plus 193
// on bar lines, quote plus 189 in help, with the other 7 and 11 letters going on with the
// following text.
TEST(Report, OverLongWordsBreakInsideInMessageAndHelp) {
  std::string name = repeat("p", 200);
  PendingException p = into_python_exception(KestavoError::MissingOutputError("b", name));
  EXPECT_EQ(p.text,
            RED "kestavo::runtime::missing_output" RESET "\n\n"
            MARK "Missing output in block 'b': output\n"
            BAR "'" + repeat("p", 193) + "\n"
            BAR + repeat("p", 7) + "' was not computed\n"
            HELP "Ensure compute_input_dep_outputs() or compute_state_dep_outputs() returns a dict containing key\n"
            HELP_MORE "'" + repeat("p", 189) + "\n"
            HELP_MORE + repeat("p", 11) + "'");
}

TEST(Report, OverLongWordBreaksAtACharacterBoundary) {
  // Four code points of 1, 2, 3 and 4 bytes; 60 of them make 240 columns.
  const std::string unit = "a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e";
  PendingException p = into_python_exception(KestavoError::BuilderError(repeat(unit, 60)));
  // 194 columns are 48 units and two code points more.
  EXPECT_EQ(p.text,
            RED "kestavo::ffi::builder_error" RESET "\n\n"
            MARK "Builder error:\n"
            BAR + repeat(unit, 48) + "a\xc3\xa9\n"
            BAR "\xe2\x82\xac\xf0\x9d\x84\x9e" + repeat(unit, 11) + "\n"
            HELP "This is an internal builder error. Check the builder scope and state before calling this method.");
  // The cut falls between code points, so the second piece holds the other 46 of the 240 columns
  // and the report stays valid UTF-8.
  EXPECT_TRUE(is_valid_utf8(p.text));
}

// No colour or marks: the message, then labelled code and help lines indented by two spaces.
TEST(Report, FallbackText) {
  EXPECT_EQ(fallback_text(KestavoError::PortNotFound(PortId{3, 1})),
            "Port (ID: PortId(3v1)) not found\n"
            "  code: kestavo::topology::port_not_found\n"
            "  help: Ensure the port ID is correct. Valid PortId can be obtained via add_*_port() methods");
}

// Awkward inputs (a trailing line feed, a trailing space in a name, a message of spaces only)
// still give a report that starts with the coloured code and ends without a trailing line feed or
// space.
TEST(Report, TextStartsWithTheCodeAndEndsWithoutWhiteSpace) {
  std::vector<KestavoError> errors;
  errors.push_back(KestavoError::SystemNotFound(SystemId{1, 1}));
  errors.push_back(KestavoError::UnconnectedSystemInput(PortId{3, 1}, "u"));
  errors.push_back(KestavoError::UnconnectedSystemOutput(PortId{3, 1}, "y"));
  errors.push_back(KestavoError::InvalidDimension(3));
  errors.push_back(KestavoError::AlgebraicLoop("a -> b -> a\n"));
  errors.push_back(KestavoError::MissingDerivativeError("Root.plant", "x "));
  errors.push_back(KestavoError::Internal("   "));
  for (KestavoError& e : errors) {
    // Copied first because the error is moved into into_python_exception on the next line.
    std::string code(e.code());
    PendingException p = into_python_exception(std::move(e));
    SCOPED_TRACE(code);
    EXPECT_EQ(p.text.rfind(RED + code + RESET "\n\n", 0), 0u);
    ASSERT_FALSE(p.text.empty());
    EXPECT_NE(p.text.back(), '\n');
    EXPECT_NE(p.text.back(), ' ');
    EXPECT_TRUE(is_valid_utf8(p.text));
  }
}

// The final line feed leaves an empty bar line whose lead-in ends in a space, so white space
// before a line feed can occur inside a report, only not at its end.
TEST(Report, LineFeedAtTheEndOfAMessageLeavesABarLine) {
  PendingException p = into_python_exception(KestavoError::AlgebraicLoop("a -> b -> a\n"));
  EXPECT_EQ(p.text,
            RED "kestavo::compiler::algebraic_loop" RESET "\n\n"
            MARK "Algebraic loop detected: a -> b -> a\n"
            BAR "\n"
            HELP "Algebraic loops are typically caused by circular dependencies between input-dependent outputs.\n"
            HELP_MORE "Check the output 'source' field or add delay blocks to break the loop.");
}

TEST(Report, ExceptionClasses) {
  EXPECT_EQ(into_python_exception(KestavoError::TypeConversionError("x")).cls, PythonExceptionClass::TypeError);
  EXPECT_EQ(into_python_exception(KestavoError::SignalNotFound("y", "block 'g'")).cls,
            PythonExceptionClass::KeyError);
  EXPECT_EQ(into_python_exception(KestavoError::MissingOutputError("b", "y")).cls,
            PythonExceptionClass::ValueError);
  EXPECT_EQ(into_python_exception(KestavoError::AlgebraicLoop("a")).cls, PythonExceptionClass::ValueError);
}

// The filler on its own, with small widths.
std::string fill(std::string_view text, std::size_t width) {
  std::string out;
  fill_text(out, text, width, LeadIn{"> ", 2}, LeadIn{". ", 2});
  return out;
}

TEST(FillText, LinesThatFitAreWrittenWhole) {
  // Seven columns plus the lead-in fit width 9 exactly, so inner and trailing spaces survive;
  // empty text still writes one lead-in line, and a blank line in the text gets a lead-in of its
  // own.
  EXPECT_EQ(fill("ab  cd ", 9), "> ab  cd \n");
  EXPECT_EQ(fill("", 9), "> \n");
  EXPECT_EQ(fill("ab\n\ncd", 9), "> ab\n. \n. cd\n");
}

TEST(FillText, BreaksAtSpacesAndDropsThem) {
  // With a room of 5, the run of three spaces becomes the break and is dropped, as are trailing
  // spaces that would spill onto a further line.
  EXPECT_EQ(fill("aa bb   cc dd", 7), "> aa bb\n. cc dd\n");
  EXPECT_EQ(fill("aa bb cc    ", 7), "> aa bb\n. cc\n");
}

TEST(FillText, KeepsLeadingSpacesOfTheFirstLineOnly) {
  // Leading spaces count toward the first line's room: '  aa' takes 4 of 5 columns, so bb moves
  // down.
  EXPECT_EQ(fill("  aa bb cc", 7), ">   aa\n. bb cc\n");
}

TEST(FillText, BreaksOverLongWordsAndContinuesAfterThem) {
  EXPECT_EQ(fill("abcdefgh", 5), "> abc\n. def\n. gh\n");
  // An over-long word starts its own line, is cut into room-wide pieces, and the next words follow
  // its last piece; two-byte code points count one column each.
  EXPECT_EQ(fill("x abcdefg y", 5), "> x\n. abc\n. def\n. g y\n");
  EXPECT_EQ(fill("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 4), "> \xc3\xa9\xc3\xa9\n. \xc3\xa9\xc3\xa9\n");
}

TEST(FillText, LeadInsOfDifferentWidths) {
  std::string out;
  // The lead-ins' declared widths, 2 and 4, count instead of their byte lengths, leaving 6 columns
  // on the first line and 4 on later ones.
  fill_text(out, "aaaa bbbb cccc", 8, LeadIn{"\x1b[1m*\x1b[0m ", 2}, LeadIn{"    ", 4});
  EXPECT_EQ(out, "\x1b[1m*\x1b[0m aaaa\n    bbbb\n    cccc\n");
}

TEST(FillText, EscapeSequencesTakeNoColumnsAndStayWhole) {
  // Fits: three columns of text, whatever the sequences around it.
  EXPECT_EQ(fill(RED "abc" RESET, 5), "> " RED "abc" RESET "\n");
  EXPECT_EQ(fill(RED "ab" RESET " " RED "cd" RESET, 5), "> " RED "ab" RESET "\n. " RED "cd" RESET "\n");
  // An over-long word breaks after its columns; a sequence right after the
  // last column stays on the line, one before the next column moves with it.
  EXPECT_EQ(fill(RED "abc" RESET RED "def" RESET, 5), "> " RED "abc" RESET RED "\n. def" RESET "\n");
  EXPECT_EQ(fill("ab" RED "cdef", 5), "> ab" RED "c\n. def\n");
  // Sequences with parameters, an intermediate byte, and one cut short.
  EXPECT_EQ(fill("\x1b[1;38;5;196mab\x1b[ q", 4), "> \x1b[1;38;5;196mab\x1b[ q\n");
  // A sequence cut short at the end of the text takes no columns and is kept whole.
  EXPECT_EQ(fill("abc\x1b[1;3", 5), "> abc\x1b[1;3\n");
  // A bare escape character is one column.
  EXPECT_EQ(fill("ab\x1b" "c", 5), "> ab\x1b\n. c\n");
}

// 20 coloured units make the quoted name 62 visible columns, 81 with the label, so it fits on the
// mark line despite its many escape bytes.
TEST(Report, ColouredOperationNameFillsByItsVisibleColumns) {
  const std::string name = repeat(RED "red" RESET, 20);
  const PendingException p = into_python_exception(KestavoError::InvalidOperation(name));
  EXPECT_EQ(p.text, RED "kestavo::ffi::invalid_operation" RESET "\n\n" MARK "Invalid operation: '" + name +
                        "'\n" HELP "Use registered_ops() to list all valid Kestavo operations");
  // 70 visible columns of name: two lines at the width of 194, the second
  // starting after the sequence that ends the first.
  const std::string longer = repeat(RED "red" RESET, 70);
  // 70 units make 212 visible columns with quotes, over the 194-column room, so the word gets its
  // own bar line and 18 columns go to the second.
  const PendingException q = into_python_exception(KestavoError::InvalidOperation(longer));
  const std::string word = "'" + longer + "'";
  // Finds the byte offset just past the 194th visible column, skipping each colour sequence
  // through its m without counting it, then takes any sequences right after that column as well,
  // matching the filler's cut.
  std::size_t cut = 0;
  for (std::size_t visible = 0; visible < 194;) {
    if (word[cut] == '\x1b') {
      cut = word.find('m', cut) + 1;
    } else {
      ++visible;
      ++cut;
    }
  }
  while (word.compare(cut, 1, "\x1b") == 0) cut = word.find('m', cut) + 1;
  EXPECT_EQ(q.text, RED "kestavo::ffi::invalid_operation" RESET "\n\n" MARK "Invalid operation:\n" BAR +
                        word.substr(0, cut) + "\n" BAR + word.substr(cut) + "\n" HELP +
                        "Use registered_ops() to list all valid Kestavo operations");
}

TEST(FillText, SpacesOnlyLineLongerThanTheRoom) {
  // Seven spaces exceed the three-column room yet give a single lead-in line, with no extra
  // continuation lines.
  EXPECT_EQ(fill("       ", 5), "> \n");
}

}  // namespace
}  // namespace kestavo

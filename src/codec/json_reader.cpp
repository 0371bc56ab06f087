#include "codec/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if !defined(__cpp_lib_to_chars)
#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#endif

#include "codec/tree_builder.hpp"
#include "codec/value_description.hpp"
#include "support/text.hpp"

namespace kestavo {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kKeyMustBeAString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

std::string s(std::string_view v) { return std::string(v); }

// A byte after which an element surely starts (or is refused as one):
// neither white space nor the end of the array.
bool value_start(char c) { return c != ']' && c != ' ' && c != '\n' && c != '\t' && c != '\r'; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Whether a decimal number text whose conversion fell out of the double
// range is too large (rather than too small).
bool overflows(const char* first, const char* last) {
  const char* p = first;
  if (p < last && *p == '-') ++p;
  std::int64_t position = 0;  // decimal exponent of the first non-zero digit
  bool found = false;
  std::int64_t int_digits = 0;
  for (; p < last && is_digit(*p); ++p) {
    if (found) {
      ++int_digits;
    } else if (*p != '0') {
      found = true;
    }
  }
  if (found) position = int_digits;
  if (p < last && *p == '.') {
    ++p;
    std::int64_t zeros = 0;
    for (; p < last && is_digit(*p); ++p) {
      if (!found) {
        if (*p == '0') {
          ++zeros;
        } else {
          found = true;
          position = -(zeros + 1);
        }
      }
    }
  }
  if (!found) return false;
  std::int64_t exponent = 0;
  if (p < last && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // The reader accepts exponents up to 2^31 - 1, and the digit count
    // behind `position` is bounded by the input size: the sum below fits.
    for (; p < last && is_digit(*p); ++p) {
      if (exponent <= std::numeric_limits<std::int32_t>::max()) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return position + exponent >= 0;
}

}  // namespace

// ---- Errors -----------------------------------------------------------------

JsonError JsonReader::error_at(const char* upto, std::string message) const {
  std::uint64_t line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q < upto; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  JsonError e{std::move(message)};
  e.line = line;
  e.column = static_cast<std::uint64_t>(upto - line_start);
  e.has_position = true;
  return e;
}

JsonError JsonReader::error(std::string message) const { return error_at(p_, std::move(message)); }

JsonError JsonReader::peek_error(std::string message) const {
  return error_at(p_ < end_ ? p_ + 1 : end_, std::move(message));
}

JsonError JsonReader::fix(JsonError e) const {
  if (e.has_position) return e;
  return error(std::move(e.message));
}

JsonError JsonReader::invalid_type(std::string_view expecting) {
  std::string found;
  switch (peek()) {
    case 'n':
    case 't':
    case 'f': {
      const int first = peek();
      eat();
      auto r = parse_ident(first == 'n' ? "ull" : first == 't' ? "rue" : "alse");
      if (!r.ok()) return std::move(r).error();
      found = first == 'n' ? std::string(kDescribeJsonNull) : describe_bool(first == 't');
      break;
    }
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      const bool positive = peek() != '-';
      if (!positive) eat();
      auto n = parse_number(positive);
      if (!n.ok()) return std::move(n).error();
      switch (n->kind) {
        case JsonNumber::Kind::Unsigned: found = describe_unsigned(n->u); break;
        case JsonNumber::Kind::Negative: found = describe_signed(n->i); break;
        case JsonNumber::Kind::Float: found = describe_float(n->f, FloatStyle::Json); break;
      }
      break;
    }
    case '"': {
      eat();
      auto text = parse_str();
      if (!text.ok()) return std::move(text).error();
      found = describe_string(*text);
      break;
    }
    case '[': found = kDescribeSequence; break;
    case '{': found = kDescribeMap; break;
    default: return peek_error(s(kExpectedValue));
  }
  return error(invalid_type_message(found, expecting));
}

int JsonReader::skip_ws() {
  while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
  return peek();
}

JsonError JsonReader::depth_error() const { return peek_error(s(kRecursionLimit)); }

// ---- Tokens -----------------------------------------------------------------

JsonResult<void> JsonReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (p_ == end_) return fail(error(s(kEofValue)));
    const char c = *p_++;
    if (c != expected) return fail(error(s(kExpectedIdent)));
  }
  return Ok{};
}

JsonResult<JsonNumber> JsonReader::parse_any_number(int c) {
  if (c != '-' && !is_digit(c)) return fail(peek_error(s(kExpectedValue)));
  if (c == '-') eat();
  return parse_number(c != '-');
}

JsonResult<void> JsonReader::parse_colon() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return Ok{};
  }
  if (c < 0) return fail(peek_error(s(kEofObject)));
  return fail(peek_error(s(kExpectedColon)));
}

JsonResult<std::uint16_t> JsonReader::decode_hex_escape() {
  if (end_ - p_ < 4) {
    p_ = end_;
    return fail(error(s(kEofString)));
  }
  int value = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(static_cast<unsigned char>(p_[k]));
    if (h < 0) ok = false;
    value = value * 16 + (h < 0 ? 0 : h);
  }
  p_ += 4;
  if (!ok) return fail(error(s(kInvalidEscape)));
  return static_cast<std::uint16_t>(value);
}

JsonResult<void> JsonReader::parse_unicode_escape() {
  std::uint32_t n = KS_TRY(decode_hex_escape());
  // A trailing surrogate cannot start a character.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail(error(s(kLoneSurrogate)));
  if (n < 0xD800 || n > 0xDBFF) {
    push_utf8(scratch_, n);
    return Ok{};
  }
  // A leading surrogate must be followed by an escaped trailing one.
  if (p_ == end_) return fail(error(s(kEofString)));
  if (*p_ != '\\') {
    ++p_;
    return fail(error(s(kUnexpectedEndOfHex)));
  }
  ++p_;
  if (p_ == end_) return fail(error(s(kEofString)));
  if (*p_ != 'u') {
    ++p_;
    return fail(error(s(kUnexpectedEndOfHex)));
  }
  ++p_;
  const std::uint32_t n2 = KS_TRY(decode_hex_escape());
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(error(s(kLoneSurrogate)));
  push_utf8(scratch_, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return Ok{};
}

JsonResult<void> JsonReader::parse_escape() {
  if (p_ == end_) return fail(error(s(kEofString)));
  const char c = *p_++;
  switch (c) {
    case '"': scratch_.push_back('"'); break;
    case '\\': scratch_.push_back('\\'); break;
    case '/': scratch_.push_back('/'); break;
    case 'b': scratch_.push_back('\b'); break;
    case 'f': scratch_.push_back('\f'); break;
    case 'n': scratch_.push_back('\n'); break;
    case 'r': scratch_.push_back('\r'); break;
    case 't': scratch_.push_back('\t'); break;
    case 'u': return parse_unicode_escape();
    default: return fail(error(s(kInvalidEscape)));
  }
  return Ok{};
}

JsonResult<std::string_view> JsonReader::parse_str() {
  scratch_.clear();
  const char* start = p_;
  bool copied = false;
  for (;;) {
    // Runs of plain ASCII are the common case.
    p_ = skip_plain(p_, end_);
    if (p_ == end_) return fail(error(s(kEofString)));
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      std::string_view text;
      if (!copied) {
        text = std::string_view(start, static_cast<std::size_t>(p_ - start));
      } else {
        scratch_.append(start, p_);
        text = scratch_;
      }
      ++p_;
      return text;
    }
    if (c == '\\') {
      scratch_.append(start, p_);
      copied = true;
      ++p_;
      KS_TRY_VOID(parse_escape());
      start = p_;
      continue;
    }
    if (c < 0x20) {
      ++p_;
      return fail(error(s(kControlCharacter)));
    }
    KS_TRY_VOID(skip_utf8());
  }
}

JsonResult<void> JsonReader::skip_utf8() {
  const std::size_t len =
      utf8_sequence_length(reinterpret_cast<const unsigned char*>(p_), static_cast<std::size_t>(end_ - p_));
  if (len == 0) {
    ++p_;
    return fail(error(s(kInvalidUnicode)));
  }
  p_ += len;
  return Ok{};
}

JsonResult<void> JsonReader::ignore_escape() {
  if (p_ == end_) return fail(error(s(kEofString)));
  const char c = *p_++;
  switch (c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return Ok{};
    // Skipped text is not decoded, so a lone surrogate does no harm here.
    case 'u': KS_TRY(decode_hex_escape()); return Ok{};
    default: return fail(error(s(kInvalidEscape)));
  }
}

JsonResult<void> JsonReader::ignore_str() {
  for (;;) {
    p_ = skip_plain(p_, end_);
    if (p_ == end_) return fail(error(s(kEofString)));
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return Ok{};
    }
    if (c == '\\') {
      ++p_;
      KS_TRY_VOID(ignore_escape());
      continue;
    }
    if (c < 0x20) return fail(error(s(kControlCharacter)));
    KS_TRY_VOID(skip_utf8());
  }
}

namespace {

// The double nearest to a JSON number's text; false when it is out of range
// (it overflows, or rounds to zero).
bool decimal_to_double(const char* first, const char* last, double& value) {
#if defined(__cpp_lib_to_chars)
  return std::from_chars(first, last, value).ec != std::errc::result_out_of_range;
#else
  // A C++ library without a floating-point from_chars: the C library's
  // conversion, in the C locale whatever the process has set.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string text(first, last);
  errno = 0;
  value = strtod_l(text.c_str(), nullptr, c_locale);
  // ERANGE also marks results in the subnormal range, which are kept.
  return errno != ERANGE || (value != 0 && std::isfinite(value));
#endif
}

}  // namespace

JsonResult<double> JsonReader::finish_float(const char* start, bool nonzero_digits) {
  double value = 0;
  if (!decimal_to_double(start, p_, value)) {
    if (nonzero_digits && overflows(start, p_)) return fail(error(s(kNumberOutOfRange)));
    return *start == '-' ? -0.0 : 0.0;
  }
  return value;
}

JsonResult<JsonNumber> JsonReader::parse_number(bool positive) {
  // The text of the number, sign included, for an exact conversion.
  const char* start = positive ? p_ : p_ - 1;
  if (p_ == end_) return fail(error(s(kEofValue)));
  const char first = *p_++;
  std::uint64_t significand = 0;
  bool nonzero = false;
  bool is_float = false;
  if (first == '0') {
    if (is_digit(peek())) return fail(peek_error(s(kInvalidNumber)));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    nonzero = true;
    while (is_digit(peek())) {
      const std::uint64_t digit = static_cast<std::uint64_t>(*p_ - '0');
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        // Beyond 64 bits: the integer is read as a float.
        is_float = true;
        while (is_digit(peek())) ++p_;
        break;
      }
      significand = significand * 10 + digit;
      ++p_;
    }
  } else {
    return fail(error(s(kInvalidNumber)));
  }
  if (peek() == '.') {
    is_float = true;
    ++p_;
    bool any = false;
    while (is_digit(peek())) {
      nonzero |= *p_ != '0';
      any = true;
      ++p_;
    }
    if (!any) {
      if (p_ < end_) return fail(peek_error(s(kInvalidNumber)));
      return fail(peek_error(s(kEofValue)));
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++p_;
    bool positive_exp = true;
    if (peek() == '+') {
      ++p_;
    } else if (peek() == '-') {
      positive_exp = false;
      ++p_;
    }
    if (p_ == end_) return fail(error(s(kEofValue)));
    const char d = *p_++;
    if (!is_digit(d)) return fail(error(s(kInvalidNumber)));
    std::int64_t exp = d - '0';
    while (is_digit(peek())) {
      ++p_;
      exp = exp * 10 + (p_[-1] - '0');
      if (exp > std::numeric_limits<std::int32_t>::max()) {
        // An exponent beyond any range: infinite unless the value is zero.
        if (nonzero && positive_exp) return fail(error(s(kNumberOutOfRange)));
        while (is_digit(peek())) ++p_;
        JsonNumber n;
        n.kind = JsonNumber::Kind::Float;
        n.f = positive ? 0.0 : -0.0;
        return n;
      }
    }
  }
  JsonNumber n;
  if (!is_float) {
    if (positive) {
      n.kind = JsonNumber::Kind::Unsigned;
      n.u = significand;
      return n;
    }
    // -0 and integers below the signed 64-bit range are floats.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      n.kind = JsonNumber::Kind::Negative;
      n.i = static_cast<std::int64_t>(0 - significand);
      return n;
    }
  }
  n.kind = JsonNumber::Kind::Float;
  n.f = KS_TRY(finish_float(start, nonzero));
  return n;
}

JsonResult<void> JsonReader::ignore_number() {
  if (p_ == end_) return fail(error(s(kInvalidNumber)));
  const char first = *p_++;
  if (first == '0') {
    if (is_digit(peek())) return fail(peek_error(s(kInvalidNumber)));
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) ++p_;
  } else {
    return fail(error(s(kInvalidNumber)));
  }
  if (peek() == '.') {
    ++p_;
    bool any = false;
    while (is_digit(peek())) {
      ++p_;
      any = true;
    }
    if (!any) return fail(peek_error(s(kInvalidNumber)));
  }
  if (peek() == 'e' || peek() == 'E') {
    ++p_;
    if (peek() == '+' || peek() == '-') ++p_;
    if (p_ == end_ || !is_digit(*p_)) {
      if (p_ < end_) ++p_;
      return fail(error(s(kInvalidNumber)));
    }
    while (is_digit(peek())) ++p_;
  }
  return Ok{};
}

// ---- Arrays and objects -----------------------------------------------------

// A list's elements need no more than a comma between them; an object's
// entries must each start with a key.
JsonResult<bool> JsonReader::has_next(bool& first, char close) {
  const bool map = close == '}';
  const int c = peek_ws();
  if (c < 0) return fail(peek_error(s(map ? kEofObject : kEofList)));
  if (c == close) return false;
  int next = c;
  if (first) {
    first = false;
  } else if (c == ',') {
    eat();
    next = peek_ws();
    if (next == close) return fail(peek_error(s(kTrailingComma)));
    if (next < 0) return fail(peek_error(s(kEofValue)));
  } else {
    return fail(peek_error(s(map ? kExpectedObjectCommaOrEnd : kExpectedListCommaOrEnd)));
  }
  if (map && next != '"') return fail(peek_error(s(kKeyMustBeAString)));
  return true;
}

// A comma before the close is reported where the close stands in a list,
// and at once in an object.
JsonResult<void> JsonReader::end_container(char close) {
  const bool map = close == '}';
  const int c = peek_ws();
  if (c == close) {
    eat();
    return Ok{};
  }
  if (c == ',') {
    if (map) return fail(peek_error(s(kTrailingComma)));
    eat();
    return fail(peek_error(s(peek_ws() == close ? kTrailingComma : kTrailingCharacters)));
  }
  if (c < 0) return fail(peek_error(s(map ? kEofObject : kEofList)));
  return fail(peek_error(s(kTrailingCharacters)));
}

JsonResult<void> JsonReader::end() {
  if (peek_ws() >= 0) return fail(peek_error(s(kTrailingCharacters)));
  return Ok{};
}

// ---- Values -----------------------------------------------------------------

// read_tree builds each kind of tree through its TreeTraits, without
// recursion: the open arrays and objects wait in a TreeBuilder, which
// allocates each container once, at its size, when it closes. The tokens
// are taken in the order a recursive descent takes them, so errors and
// their positions are the same.

template <class Tree>
JsonResult<Tree> JsonReader::read_tree() {
  using T = TreeTraits<Tree>;
  struct Cursor {
    bool first = true;  // no element or entry read yet
  };
  using Builder = TreeBuilder<Tree, Cursor>;
  Builder b;
  // Built in place and returned as is (see read_cbor_tree).
  JsonResult<Tree> result{Tree()};
  Tree done;
  for (;;) {
    // One value, or the opening of a container.
    bool have = true;
    const int c = peek_ws();
    switch (c) {
      case -1: return fail(peek_error(s(kEofValue)));
      case 'n': eat(); KS_TRY_VOID(parse_ident("ull")); done = Tree(); break;
      case 't': eat(); KS_TRY_VOID(parse_ident("rue")); done = T::make(true); break;
      case 'f': eat(); KS_TRY_VOID(parse_ident("alse")); done = T::make(false); break;
      case '"': eat(); done = T::make(std::string(KS_TRY(parse_str()))); break;
      case '[':
      case '{':
        KS_TRY_VOID(enter());
        eat();
        if (c == '[') {
          b.open_array(Cursor{});
        } else {
          b.open_map(Cursor{});
        }
        have = false;
        break;
      default: done = KS_TRY(parse_any_number(c)).visit([](auto v) { return T::make(v); });
    }
    // Attach finished values, close what ends, and stop before the next value.
    for (;;) {
      if (have) {
        if (b.place(std::move(done), *result)) return result;
        have = false;
      }
      auto& top = b.top();
      const bool more = KS_TRY(has_next(top.at.first, top.map ? '}' : ']'));
      if (!more) {
        // At the closing bracket.
        leave();
        eat();
        b.close(done);
        have = true;
        continue;
      }
      if (top.map) {
        eat();
        const std::string_view key = KS_TRY(parse_str());
        if constexpr (Builder::kKeysAreItems) {
          b.attach(T::make(std::string(key)));
        } else {
          b.set_key(std::string(key));
        }
        KS_TRY_VOID(parse_colon());
      }
      break;
    }
  }
}

namespace {

// The stacks of JsonReader::read_value: the children of every open array
// and object wait here until it closes. A thread keeps them between reads
// (up to a bound), so that small values allocate nothing else.
struct ValueStacks {
  struct Open {
    std::size_t start;    // of its children on `items` or `entries`
    std::size_t pending;  // objects: the entry a child container fills
    bool map;
    bool first;  // nothing read inside yet
  };
  std::vector<Open> open;
  std::vector<JsonValue> items;
  std::vector<JsonValue::Entry> entries;
  std::string key;  // a key decoded from escapes, kept while its value is read

  // Per size, the keys of the last object of that size that came unsorted
  // and the order they sort into: documents repeat a few shapes, and an
  // object of a known shape needs no sort.
  static constexpr std::size_t kShapes = 16;
  struct Shape {
    std::string keys;  // one after another
    std::uint32_t ends[kShapes];
    std::uint32_t order[kShapes];
    std::size_t kept = 0;  // 0: none yet
  };
  Shape shapes[kShapes + 1];

  JsonValue make_object(std::size_t start) {
    using Object = JsonValue::Object;
    JsonValue::Entry* first = entries.data() + start;
    const std::size_t n = entries.size() - start;
    if (n < 2 || n > kShapes) return JsonValue::from_entries(first, n);
    Shape& shape = shapes[n];
    if (shape.kept != 0) {
      std::size_t i = 0;
      for (std::uint32_t at = 0; i < n; at = shape.ends[i++]) {
        const std::string_view known(shape.keys.data() + at, shape.ends[i] - at);
        if (!Object::key_equal(first[i].first, known)) break;
      }
      if (i == n) return JsonValue::from_entries(first, shape.order, shape.kept);
    }
    if (Object::sorted_unique(first, n)) return JsonValue::from_entries(first, n);
    shape.kept = Object::sorted_order(first, n, shape.order);
    shape.keys.clear();
    for (std::size_t i = 0; i < n; ++i) {
      shape.keys += first[i].first;
      shape.ends[i] = static_cast<std::uint32_t>(shape.keys.size());
    }
    return JsonValue::from_entries(first, shape.order, shape.kept);
  }

  bool busy = false;

  // What a thread keeps between reads at most.
  static constexpr std::size_t kSpareBytes = std::size_t{256} << 10;
  static ValueStacks& spare() {
    static thread_local ValueStacks s;
    return s;
  }
  // Emptied for the next read; memory beyond the bound is let go.
  void release() {
    open.clear();
    items.clear();
    entries.clear();
    const std::size_t bytes = open.capacity() * sizeof(Open) + items.capacity() * sizeof(JsonValue) +
                              entries.capacity() * sizeof(JsonValue::Entry) + key.capacity();
    if (bytes > kSpareBytes) {
      std::vector<Open>().swap(open);
      std::vector<JsonValue>().swap(items);
      std::vector<JsonValue::Entry>().swap(entries);
      std::string().swap(key);
    }
    busy = false;
  }
};

}  // namespace

// The same walk as read_tree, each value built once where it belongs: a
// leaf straight into its parent's stack, a container when it closes.
JsonResult<JsonValue> JsonReader::read_value() {
  // The thread's stacks; a read never starts another, but should one ever,
  // it gets stacks of its own.
  std::unique_ptr<ValueStacks> own;
  ValueStacks* stacks = &ValueStacks::spare();
  if (stacks->busy) {
    own = std::make_unique<ValueStacks>();
    stacks = own.get();
  }
  stacks->busy = true;
  struct Release {
    ValueStacks& st;
    ~Release() { st.release(); }
  } release{*stacks};
  ValueStacks& st = *stacks;
  // Built in place and returned as is (see read_cbor_tree).
  JsonResult<JsonValue> result{JsonValue()};
  JsonValue& root = *result;
  std::string_view key;  // of the value being read, inside an object
  // A string without escapes, control or non-ASCII bytes is taken in place
  // at once; any other is left to parse_str (which also tells what is wrong
  // with it). After the opening quote.
  auto plain_str = [this](std::string_view& out) {
    for (const char* q = p_; q < end_; ++q) {
      const unsigned char b = static_cast<unsigned char>(*q);
      if (b == '"') {
        out = std::string_view(p_, static_cast<std::size_t>(q - p_));
        p_ = q + 1;
        return true;
      }
      if (b == '\\' || b < 0x20 || b >= 0x80) return false;
    }
    return false;
  };
  // Puts a finished leaf where it belongs; true when it is the whole value.
  auto place = [&](auto&&... args) {
    if (st.open.empty()) {
      root = JsonValue(std::forward<decltype(args)>(args)...);
      return true;
    }
    if (!st.open.back().map) {
      st.items.emplace_back(std::forward<decltype(args)>(args)...);
    } else {
      st.entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<decltype(args)>(args)...));
    }
    return false;
  };
  for (;;) {
    // One value, or the opening of a container.
    bool done = false;
    // Values mostly follow their `,`, `:` or bracket at once.
    const int c = p_ < end_ && static_cast<unsigned char>(*p_) > ' ' ? static_cast<unsigned char>(*p_) : peek_ws();
    switch (c) {
      case -1: return fail(peek_error(s(kEofValue)));
      case 'n': eat(); KS_TRY_VOID(parse_ident("ull")); done = place(); break;
      case 't': eat(); KS_TRY_VOID(parse_ident("rue")); done = place(true); break;
      case 'f': eat(); KS_TRY_VOID(parse_ident("alse")); done = place(false); break;
      case '"': {
        eat();
        std::string_view text;
        if (!plain_str(text)) text = KS_TRY(parse_str());
        done = place(text);
        break;
      }
      case '[':
      case '{': {
        KS_TRY_VOID(enter());
        eat();
        if (!st.open.empty() && st.open.back().map) {
          // Its entry waits for it.
          st.open.back().pending = st.entries.size();
          st.entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
        }
        const bool map = c == '{';
        st.open.push_back(ValueStacks::Open{
            .start = map ? st.entries.size() : st.items.size(), .pending = 0, .map = map, .first = true});
        break;
      }
      default: done = KS_TRY(parse_any_number(c)).visit(place);
    }
    if (done) return result;
    // Close what ends here, and stop before the next value.
    for (;;) {
      ValueStacks::Open& top = st.open.back();
      // What has_next_key and has_next_element take, in the plain cases.
      if (top.map) {
        bool more;
        if (!top.first && end_ - p_ >= 2 && p_[0] == ',' && p_[1] == '"') {
          ++p_;
          more = true;
        } else if (top.first && p_ < end_ && *p_ == '"') {
          top.first = false;
          more = true;
        } else {
          more = KS_TRY(has_next_key(top.first));
        }
        if (more) {
          eat();
          if (!plain_str(key)) {
            key = KS_TRY(parse_str());
            if (key.data() < begin_ || key.data() >= end_) {
              // Decoded into the scratch text, which the value may reuse.
              st.key.assign(key);
              key = st.key;
            }
          }
          if (p_ < end_ && *p_ == ':') {
            ++p_;
          } else {
            KS_TRY_VOID(parse_colon());
          }
          break;
        }
      } else {
        bool more;
        if (!top.first && end_ - p_ >= 2 && p_[0] == ',' && value_start(p_[1])) {
          ++p_;
          more = true;
        } else if (top.first && p_ < end_ && value_start(*p_)) {
          top.first = false;
          more = true;
        } else {
          more = KS_TRY(has_next_element(top.first));
        }
        if (more) break;
      }
      // At the closing bracket.
      leave();
      eat();
      const ValueStacks::Open closing = top;
      st.open.pop_back();
      // The container goes into its waiting entry, becomes the next
      // element, or is the whole value.
      auto put = [&](JsonValue&& container) {
        if (st.open.empty()) {
          root = std::move(container);
        } else if (st.open.back().map) {
          st.entries[st.open.back().pending].second = std::move(container);
        } else {
          st.items.push_back(std::move(container));
        }
      };
      if (closing.map) {
        auto& entries = st.entries;
        JsonValue o = st.make_object(closing.start);
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(closing.start), entries.end());
        put(std::move(o));
      } else {
        auto& items = st.items;
        JsonValue a = JsonValue::from_items(items.data() + closing.start, items.size() - closing.start);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(closing.start), items.end());
        put(std::move(a));
      }
      if (st.open.empty()) return result;
    }
  }
}

JsonResult<BufferedValue> JsonReader::read_buffered() { return read_tree<BufferedValue>(); }

JsonResult<void> JsonReader::skip_value() {
  // Open containers, innermost last: '[' or '{'. Skipped values do not
  // count toward the nesting limit.
  std::string open;
  for (;;) {
    // One value.
    const int c = peek_ws();
    bool opened = false;
    switch (c) {
      case -1: return fail(peek_error(s(kEofValue)));
      case 'n': eat(); KS_TRY_VOID(parse_ident("ull")); break;
      case 't': eat(); KS_TRY_VOID(parse_ident("rue")); break;
      case 'f': eat(); KS_TRY_VOID(parse_ident("alse")); break;
      case '"': eat(); KS_TRY_VOID(ignore_str()); break;
      case '[':
      case '{':
        eat();
        open.push_back(static_cast<char>(c));
        opened = true;
        break;
      default:
        if (c == '-') {
          eat();
          KS_TRY_VOID(ignore_number());
        } else if (is_digit(c)) {
          KS_TRY_VOID(ignore_number());
        } else {
          return fail(peek_error(s(kExpectedValue)));
        }
    }
    // Close what ends here; find where the next value starts.
    bool accept_comma = !opened;
    for (;;) {
      if (open.empty()) return Ok{};
      const char frame = open.back();
      const int d = peek_ws();
      if (d < 0) return fail(peek_error(s(frame == '[' ? kEofList : kEofObject)));
      if (accept_comma && d == ',') {
        eat();
        break;
      }
      if ((frame == '[' && d == ']') || (frame == '{' && d == '}')) {
        eat();
        open.pop_back();
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        return fail(peek_error(s(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd)));
      }
      break;
    }
    if (open.back() == '{') {
      const int k = peek_ws();
      if (k < 0) return fail(peek_error(s(kEofObject)));
      if (k != '"') return fail(peek_error(s(kKeyMustBeAString)));
      eat();
      KS_TRY_VOID(ignore_str());
      KS_TRY_VOID(parse_colon());
    }
  }
}

// ---- Typed values -----------------------------------------------------------

JsonResult<std::string> JsonReader::read_string(std::string_view expecting) {
  const int c = peek_ws();
  if (c < 0) return fail(peek_error(s(kEofValue)));
  if (c == '"') {
    eat();
    return std::string(KS_TRY(parse_str()));
  }
  return fail(fix(invalid_type(expecting)));
}

JsonResult<bool> JsonReader::read_null() {
  if (peek_ws() != 'n') return false;
  eat();
  KS_TRY_VOID(parse_ident("ull"));
  return true;
}

JsonResult<JsonNumber> JsonReader::read_number(std::string_view type_name) {
  const int c = peek_ws();
  if (c < 0) return fail(peek_error(s(kEofValue)));
  if (c != '-' && !is_digit(c)) return fail(fix(invalid_type(type_name)));
  if (c == '-') eat();
  return parse_number(c != '-');
}

JsonResult<std::uint64_t> JsonReader::read_unsigned(std::string_view type_name) {
  const JsonNumber n = KS_TRY(read_number(type_name));
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned: return n.u;
    case JsonNumber::Kind::Negative: return fail(error(invalid_value_message(describe_signed(n.i), type_name)));
    case JsonNumber::Kind::Float: break;
  }
  return fail(error(invalid_type_message(describe_float(n.f, FloatStyle::Json), type_name)));
}

JsonResult<std::size_t> JsonReader::read_variant_name(std::span<const std::string_view> names) {
  const int c = peek_ws();
  if (c < 0) return fail(peek_error(s(kEofValue)));
  if (c != '"') return fail(fix(invalid_type("variant identifier")));
  eat();
  const std::string_view name = KS_TRY(parse_str());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return fail(error(unknown_variant_message(name, names)));
}

JsonResult<std::size_t> JsonReader::read_unit_enum(std::span<const std::string_view> names) {
  const int c = peek_ws();
  if (c == '"') return read_variant_name(names);
  if (c < 0) return fail(peek_error(s(kEofValue)));
  if (c != '{') return fail(peek_error(s(kExpectedValue)));
  KS_TRY_VOID(enter());
  eat();
  const std::size_t variant = KS_TRY(read_variant_name(names));
  KS_TRY_VOID(parse_colon());
  // The payload must be a unit: null.
  const int u = peek_ws();
  if (u < 0) return fail(peek_error(s(kEofValue)));
  if (u == 'n') {
    eat();
    KS_TRY_VOID(parse_ident("ull"));
  } else {
    return fail(fix(invalid_type("unit")));
  }
  leave();
  const int close = peek_ws();
  if (close == '}') {
    eat();
    return variant;
  }
  if (close < 0) return fail(error(s(kEofObject)));
  return fail(error(s(kExpectedValue)));
}

JsonResult<TaggedContent> JsonReader::read_tagged(const TagSpec& spec) {
  TaggedContent out;
  KS_TRY_VOID(read_container(
      spec.expecting,
      [&]() -> JsonResult<void> {
        out.is_sequence = true;
        bool first = true;
        if (!KS_TRY(has_next_element(first))) return fail(JsonError::custom(missing_field_message(spec.tag_key)));
        out.variant = KS_TRY(read_variant_name(spec.variants));
        for (;;) {
          const bool more = KS_TRY(has_next_element(first));
          if (!more) return Ok{};
          out.elements.push_back(KS_TRY(read_buffered()));
        }
      },
      [&]() -> JsonResult<void> {
        bool first = true;
        bool tagged = false;
        for (;;) {
          const bool more = KS_TRY(has_next_key(first));
          if (!more) break;
          eat();
          const std::string_view key = KS_TRY(parse_str());
          if (key == spec.tag_key) {
            if (tagged) return fail(JsonError::custom(duplicate_field_message(spec.tag_key)));
            KS_TRY_VOID(parse_colon());
            out.variant = KS_TRY(read_variant_name(spec.variants));
            tagged = true;
          } else {
            BufferedValue k{BufferedValue::Storage(std::string(key))};
            KS_TRY_VOID(parse_colon());
            BufferedValue v = KS_TRY(read_buffered());
            out.entries.emplace_back(std::move(k), std::move(v));
          }
        }
        if (!tagged) return fail(JsonError::custom(missing_field_message(spec.tag_key)));
        return Ok{};
      }));
  return out;
}

}  // namespace kestavo

#pragma once
// The pull reader of JSON text.
//
// Each reading function takes one value at the cursor in a given form (a
// string, an unsigned integer, a record, any value, ...) and either returns
// it or a JsonError. Syntax errors carry the position at once; refusals of
// content (wrong type, missing field, a field codec's error) are positioned
// by the reading function that raised them or, when they were raised outside
// any (interpreting buffered content), by the first enclosing one, at the
// point where it stands when the error passes through it.
//
// Positions: line counted from 1; the column counts the bytes of that line
// up to and including the last byte the reader consumed, or, for errors about
// the next byte, up to and including that byte.
//
// Nesting: every array or object opened while reading costs one level; at
// most 127 may be open at once ("recursion limit exceeded" at the 128th).
// Values skipped under unknown keys are walked with an explicit stack and
// cost nothing.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "codec/buffered_reader.hpp"
#include "codec/buffered_value.hpp"
#include "codec/json_error.hpp"
#include "codec/json_value.hpp"
#include "codec/record_reader.hpp"

namespace kestavo {

// A number as read: non-negative integer, negative integer, or float.
struct JsonNumber {
  enum class Kind : std::uint8_t { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  // `on(value)` with the value of its kind.
  template <class On>
  auto visit(On&& on) const {
    switch (kind) {
      case Kind::Unsigned: return on(u);
      case Kind::Negative: return on(i);
      case Kind::Float: break;
    }
    return on(f);
  }
};

class JsonReader {
 public:
  static constexpr int kMaxDepth = 127;

  explicit JsonReader(std::string_view input)
      : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {}
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // ---- Cursor -------------------------------------------------------------
  // The next byte, or -1 at the end of the input.
  int peek() const { return p_ < end_ ? static_cast<unsigned char>(*p_) : -1; }
  void eat() { ++p_; }
  // Skips white space (space, tab, line feed, carriage return); the next byte.
  [[gnu::always_inline]] int peek_ws() {
    // Compact text has none: a byte above the space is never white space.
    if (p_ < end_ && static_cast<unsigned char>(*p_) > ' ') return static_cast<unsigned char>(*p_);
    return skip_ws();
  }
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

  // A point to come back to: a reader that tries a quicker way through a
  // value may return here and read it again the exact way.
  struct Mark {
    const char* p;
    int remaining_depth;
  };
  Mark mark() const { return Mark{p_, remaining_depth_}; }
  void reset(const Mark& m) {
    p_ = m.p;
    remaining_depth_ = m.remaining_depth;
  }

  // ---- Errors -------------------------------------------------------------
  // Positioned after the bytes consumed so far.
  JsonError error(std::string message) const;
  // Positioned to include the next byte, the one the reader looked at.
  JsonError peek_error(std::string message) const;
  // Gives an error without position the current one.
  JsonError fix(JsonError e) const;
  // The invalid-type refusal for the value at the cursor: scalars are read
  // to be described (and consumed), arrays and objects are not.
  JsonError invalid_type(std::string_view expecting);

  // ---- Nesting --------------------------------------------------------------
  // Takes one level for an array or object about to be opened at the cursor.
  JsonResult<void> enter() {
    if (--remaining_depth_ == 0) return fail(depth_error());
    return Ok{};
  }
  void leave() { ++remaining_depth_; }

  // ---- Quick reading ----------------------------------------------------------
  // For a reader that tries a quicker way through a value and, at anything
  // unexpected, goes back to a mark and reads the value the exact way (which
  // alone words refusals): nothing here builds an error, false (or -1) only
  // means "not this way", and the cursor is then left anywhere.

  // Opens an array or object ('[' or '{') at the cursor, taking one level.
  bool quick_open(char open) {
    if (peek_ws() != static_cast<unsigned char>(open) || remaining_depth_ <= 1) return false;
    --remaining_depth_;
    ++p_;
    return true;
  }
  // Gives the level back and takes the closing ']' or '}'.
  bool quick_close(char close) {
    ++remaining_depth_;
    if (peek_ws() != static_cast<unsigned char>(close)) return false;
    ++p_;
    return true;
  }
  // Before the next entry of an open object: 1 at the opening quote of its
  // key, 0 before the closing brace, -1 otherwise.
  int quick_entry(bool& first) {
    int c = peek_ws();
    if (c == '}') return 0;
    if (!first) {
      if (c != ',') return -1;
      ++p_;
      c = peek_ws();
    }
    first = false;
    return c == '"' ? 1 : -1;
  }
  // At a key: the key, and the colon taken.
  bool quick_key(std::string_view& key) {
    if (!quick_string(key) || peek_ws() != ':') return false;
    ++p_;
    return true;
  }
  // The next entry's key and colon (quick_entry, then quick_key).
  int quick_key(bool& first, std::string_view& key) {
    const int next = quick_entry(first);
    if (next <= 0) return next;
    return quick_key(key) ? 1 : -1;
  }
  // At a key: takes it and its colon when they are exactly `k`'s text,
  // which a reader expecting a given key tries before reading a key.
  bool quick_take(const KeyText& k) {
    if (!at(k)) return false;
    p_ += k.size;
    return true;
  }
  // The same, leaving the colon to be taken.
  bool quick_take_key(const KeyText& k) {
    if (!at(k)) return false;
    p_ += k.size - 1;
    return true;
  }
  // Before the next element of an open array: 1 when one follows, 0 before
  // the closing bracket, -1 otherwise.
  int quick_element(bool& first) {
    const int c = peek_ws();
    if (c == ']') return 0;
    if (first) {
      first = false;
      return 1;
    }
    if (c != ',') return -1;
    ++p_;
    return peek_ws() == ']' ? -1 : 1;
  }
  // A string at the cursor: its decoded text, valid until the next string.
  bool quick_string(std::string_view& out) {
    if (peek_ws() != '"') return false;
    const char* start = ++p_;
    const char* q = skip_plain(start, end_);
    if (q < end_ && *q == '"') {
      out = std::string_view(start, static_cast<std::size_t>(q - start));
      p_ = q + 1;
      return true;
    }
    // Escapes, other than ASCII, or no end: the full decoder.
    auto text = parse_str();
    if (!text.ok()) return false;
    out = *text;
    return true;
  }
  // null at the cursor: taken, true; anything else is left, false.
  bool quick_null() {
    if (peek_ws() != 'n' || end_ - p_ < 4 || std::memcmp(p_, "null", 4) != 0) return false;
    p_ += 4;
    return true;
  }
  // An integer of at most 19 digits, without fraction or exponent.
  bool quick_unsigned(std::uint64_t& out) {
    int c = peek_ws();
    if (c < '0' || c > '9') return false;
    const char* start = p_;
    std::uint64_t v = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') v = v * 10 + static_cast<std::uint64_t>(*p_++ - '0');
    const std::size_t digits = static_cast<std::size_t>(p_ - start);
    if (digits > 19 || (digits > 1 && *start == '0')) return false;
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    out = v;
    return true;
  }

  // ---- Tokens ---------------------------------------------------------------
  // After the opening quote: the decoded text, valid until the next string.
  JsonResult<std::string_view> parse_str();
  // After the first letter of null/true/false: the rest of the word.
  JsonResult<void> parse_ident(std::string_view rest);
  // At the first digit (after a consumed minus sign when negative).
  JsonResult<JsonNumber> parse_number(bool positive);
  // At `c`, the next character: a number, or no value at all.
  JsonResult<JsonNumber> parse_any_number(int c);
  JsonResult<void> parse_colon();

  // ---- Values -------------------------------------------------------------
  // Any value as a JsonValue (objects sorted by key, a repeated key keeps
  // its last value).
  JsonResult<JsonValue> read_value();
  // Any value as a buffered value (map entries kept in order).
  JsonResult<BufferedValue> read_buffered();
  // Skips one well-formed value without building it.
  JsonResult<void> skip_value();

  // A string; anything else is an invalid type expecting `expecting`.
  JsonResult<std::string> read_string(std::string_view expecting = "a string");
  // null (consumed, true) or anything else (left in place, false).
  JsonResult<bool> read_null();
  // An integer of the given type name ("usize", "i64", ...).
  JsonResult<std::uint64_t> read_unsigned(std::string_view type_name = kUnsignedTypeName);
  // Any number; anything else is an invalid type expecting `type_name`.
  JsonResult<JsonNumber> read_number(std::string_view type_name);

  // A string naming one of `names` (the identifier of a variant); any other
  // value is an invalid type expecting "variant identifier".
  JsonResult<std::size_t> read_variant_name(std::span<const std::string_view> names);
  // An enumeration without payload: a name, or an object of one entry whose
  // key is the name and whose value is null.
  JsonResult<std::size_t> read_unit_enum(std::span<const std::string_view> names);
  // First phase of a tagged record: the tag (a string; read at once) and the
  // other entries or elements as buffered values.
  JsonResult<TaggedContent> read_tagged(const TagSpec& spec);

  // An array whose elements `on_element(JsonReader&)` reads one by one.
  template <class OnElement>
  JsonResult<void> read_seq(std::string_view expecting, OnElement&& on_element);
  // An object: `on_entry(std::string key, JsonReader&)` reads each value.
  template <class OnEntry>
  JsonResult<void> read_map(std::string_view expecting, OnEntry&& on_entry);
  // A record as an object (fields by key) or an array (fields in order);
  // `on_field(std::size_t field, JsonReader&)` reads each value present.
  template <class OnField>
  JsonResult<void> read_struct(const RecordSpec& spec, OnField&& on_field);

  // After the document: only white space may follow.
  JsonResult<void> end();

  // Pieces of arrays and objects, in the words of their errors.
  // Whether another element (close ']') or entry (close '}') follows.
  JsonResult<bool> has_next(bool& first, char close);
  JsonResult<bool> has_next_element(bool& first) { return has_next(first, ']'); }
  JsonResult<bool> has_next_key(bool& first) { return has_next(first, '}'); }
  JsonResult<void> end_container(char close);

 private:
  // The array or object at the cursor, its body read by on_array() or
  // on_object() (nullptr: that form is refused) inside one level of
  // nesting, then its closing bracket; anything else is an invalid type
  // expecting `expecting`. Refusals without position take the cursor's.
  template <class OnArray, class OnObject>
  JsonResult<void> read_container(std::string_view expecting, OnArray&& on_array, OnObject&& on_object);

  JsonError error_at(const char* upto, std::string message) const;
  JsonError depth_error() const;
  // Whether the text at the cursor begins with `k`'s.
  bool at(const KeyText& k) const {
    if constexpr (std::endian::native == std::endian::little) {
      if (k.size == 0 || end_ - p_ < 16) return false;
      std::uint64_t w[2];
      std::memcpy(w, p_, 16);
      return (((w[0] ^ k.word[0]) & k.mask[0]) | ((w[1] ^ k.word[1]) & k.mask[1])) == 0;
    } else {
      return false;
    }
  }
  int skip_ws();
  // The first byte from p on that a string cannot hold as it stands (a
  // quote, a backslash, a control or non-ASCII byte), or end.
  static const char* skip_plain(const char* p, const char* end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    if constexpr (std::endian::native == std::endian::little) {
      // Eight bytes at a time; a borrow only marks bytes above a byte that
      // is marked rightly, so the lowest mark is always a true one.
      while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t quote = w ^ (kOnes * '"');
        const std::uint64_t backslash = w ^ (kOnes * '\\');
        const std::uint64_t marks =
            (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | (w - kOnes * 0x20) | w) & kHighs;
        if (marks != 0) return p + (std::countr_zero(marks) >> 3);
        p += 8;
      }
    }
    while (p < end) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++p;
    }
    return p;
  }
  JsonResult<void> parse_escape();
  JsonResult<void> parse_unicode_escape();
  JsonResult<std::uint16_t> decode_hex_escape();
  // Past the UTF-8 character at the cursor.
  JsonResult<void> skip_utf8();
  JsonResult<void> ignore_str();
  JsonResult<void> ignore_escape();
  JsonResult<void> ignore_number();
  JsonResult<double> finish_float(const char* start, bool nonzero_digits);
  // One generic value, as a JsonValue or as a BufferedValue.
  template <class Tree>
  JsonResult<Tree> read_tree();
  const char* begin_;
  const char* p_;
  const char* end_;
  int remaining_depth_ = kMaxDepth + 1;
  std::string scratch_;
};

// ---- Record access adapters for the shared record reader ------------------

class JsonMapAccess {
 public:
  using Error = JsonError;
  static JsonError make_error(std::string message) { return JsonError::custom(std::move(message)); }

  explicit JsonMapAccess(JsonReader& r) : r_(r) {}
  Expected<NextField, JsonError> next_field(const RecordSpec& spec) {
    const bool more = KS_TRY(r_.has_next_key(first_));
    if (!more) return NextField::end();
    // The key the writer puts next, recognised as it stands.
    const std::size_t guess = fields_.guess();
    if (guess < spec.key_texts.size() && r_.quick_take_key(spec.key_texts[guess])) {
      fields_.found(guess);
      return NextField::field(guess);
    }
    r_.eat();  // the opening quote
    const std::string_view key = KS_TRY(r_.parse_str());
    return NextField::lookup(fields_.find(spec, key));
  }
  Expected<void, JsonError> begin_value() { return r_.parse_colon(); }
  Expected<void, JsonError> skip_value() {
    KS_TRY_VOID(r_.parse_colon());
    return r_.skip_value();
  }
  JsonReader& reader() { return r_; }

 private:
  JsonReader& r_;
  bool first_ = true;
  FieldFinder fields_;
};

class JsonSeqAccess {
 public:
  using Error = JsonError;
  static JsonError make_error(std::string message) { return JsonError::custom(std::move(message)); }

  explicit JsonSeqAccess(JsonReader& r) : r_(r) {}
  Expected<bool, JsonError> has_next() { return r_.has_next_element(first_); }
  JsonReader& reader() { return r_; }

 private:
  JsonReader& r_;
  bool first_ = true;
};

// ---- Templates --------------------------------------------------------------

template <class OnArray, class OnObject>
JsonResult<void> JsonReader::read_container(std::string_view expecting, OnArray&& on_array, OnObject&& on_object) {
  constexpr bool arrays = !std::is_null_pointer_v<std::remove_cvref_t<OnArray>>;
  constexpr bool objects = !std::is_null_pointer_v<std::remove_cvref_t<OnObject>>;
  const int c = peek_ws();
  if (c < 0) return fail(peek_error("EOF while parsing a value"));
  JsonResult<void> result = Ok{};
  if ((arrays && c == '[') || (objects && c == '{')) {
    KS_TRY_VOID(enter());
    eat();
    JsonResult<void> body = [&]() -> JsonResult<void> {
      if constexpr (!objects) {
        return on_array();
      } else if constexpr (!arrays) {
        return on_object();
      } else {
        return c == '[' ? on_array() : on_object();
      }
    }();
    leave();
    JsonResult<void> closing = end_container(c == '[' ? ']' : '}');
    result = !body.ok() ? std::move(body) : std::move(closing);
  } else {
    result = fail(invalid_type(expecting));
  }
  if (!result.ok()) return fail(fix(std::move(result).error()));
  return Ok{};
}

template <class OnElement>
JsonResult<void> JsonReader::read_seq(std::string_view expecting, OnElement&& on_element) {
  return read_container(
      expecting,
      [&]() -> JsonResult<void> {
        bool first = true;
        for (;;) {
          const bool more = KS_TRY(has_next_element(first));
          if (!more) return Ok{};
          KS_TRY_VOID(on_element(*this));
        }
      },
      nullptr);
}

template <class OnEntry>
JsonResult<void> JsonReader::read_map(std::string_view expecting, OnEntry&& on_entry) {
  return read_container(expecting, nullptr, [&]() -> JsonResult<void> {
    bool first = true;
    for (;;) {
      const bool more = KS_TRY(has_next_key(first));
      if (!more) return Ok{};
      eat();  // the opening quote
      std::string key(KS_TRY(parse_str()));
      KS_TRY_VOID(parse_colon());
      KS_TRY_VOID(on_entry(std::move(key), *this));
    }
  });
}

template <class OnField>
JsonResult<void> JsonReader::read_struct(const RecordSpec& spec, OnField&& on_field) {
  return read_container(
      spec.expecting,
      [&] {
        JsonSeqAccess access(*this);
        return read_record_seq(access, spec, [&](std::size_t i, JsonSeqAccess& a) { return on_field(i, a.reader()); });
      },
      [&] {
        JsonMapAccess access(*this);
        return read_record_map(access, spec, [&](std::size_t i, JsonMapAccess& a) { return on_field(i, a.reader()); });
      });
}

// Reads one whole document: `read(JsonReader&)` for the value, then nothing
// but white space. An error still without position is given the one where
// the reader stopped.
template <class Read>
auto read_json_document(std::string_view text, Read&& read) -> decltype(read(std::declval<JsonReader&>())) {
  JsonReader reader(text);
  auto value = read(reader);
  if (!value.ok()) return fail(reader.fix(std::move(value).error()));
  auto closing = reader.end();
  if (!closing.ok()) return fail(std::move(closing).error());
  return value;
}

}  // namespace kestavo

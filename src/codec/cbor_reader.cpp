/*
 * Decodes CBOR from a whole input or from a streaming source whose bytes pass through a window
 * that refill compacts and fills. Heads are parsed by parse_long_head without consuming them; the
 * raw head calls report a Fault that fault_error turns into a CborError. Typed readers, string
 * readers and container cursors build on these heads, and several take the writers' forms straight
 * from the window when no head is peeked. A container takes one nesting level on entry and gives
 * it back on leave, reserve_hint bounds memory reserved ahead of reading, and skip_after passes
 * over any item with its own stack.
 */
#include "codec/cbor_reader.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>

#include "codec/cbor_exact.hpp"
#include "codec/half_float.hpp"
#include "codec/value_description.hpp"

namespace kestavo {

namespace {
using Type = CborHead::Type;

constexpr unsigned __int128 kU64Max = ~std::uint64_t{0};

Unexpected<CborError> eof() { return fail(CborError::end_of_input()); }
// A syntax fault carries the absolute offset of the head or chunk at fault.
Unexpected<CborError> syntax_at(std::uint64_t offset) { return fail(CborError::syntax(offset)); }

// Strings longer than this pass through a streaming reader's window in
// pieces; shorter ones are held whole.
constexpr std::size_t kContiguousMax = std::size_t{64} << 10;
// A streaming reader drops bytes it no longer needs once this many gather.
constexpr std::size_t kCompactBytes = std::size_t{32} << 10;

// UTF-8 checked piece by piece: a sequence may be split between pieces.
class Utf8Stream {
 public:
  // A lead byte sets how many continuation bytes follow and the range the first one must fall in:
  // after E0 it is A0 to BF (no overlong forms), after ED 80 to 9F (no surrogates), after F0 90 to
  // BF, after F4 80 to 8F (nothing above U+10FFFF); later ones use 80 to BF.
  void feed(std::string_view s) {
    for (char c : s) {
      const auto b = static_cast<std::uint8_t>(c);
      if (need_ == 0) {
        if (b < 0x80) continue;
        lo_ = 0x80;
        hi_ = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
          need_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
          need_ = 2;
          if (b == 0xE0) lo_ = 0xA0;
          if (b == 0xED) hi_ = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
          need_ = 3;
          if (b == 0xF0) lo_ = 0x90;
          if (b == 0xF4) hi_ = 0x8F;
        } else {
          // C0, C1, F5 and above and a stray continuation byte are refused; once ok_ is false it
          // is never set back to true.
          ok_ = false;
          return;
        }
      } else {
        if (b < lo_ || b > hi_) {
          ok_ = false;
          return;
        }
        lo_ = 0x80;
        hi_ = 0xBF;
        --need_;
      }
    }
  }
  // A sequence still open after the last piece also fails.
  bool valid() const { return ok_ && need_ == 0; }

 private:
  int need_ = 0;
  std::uint8_t lo_ = 0x80;
  std::uint8_t hi_ = 0xBF;
  bool ok_ = true;
};

std::string known_simple_refusal() { return invalid_type_message("simple", "known simple value"); }
std::string break_refusal() { return invalid_type_message("break", "non-break"); }
}  // namespace

// Digits come out least significant first into the buffer (the largest value has 39 digits, within
// 40) and are copied out reversed.
std::string u128_to_string(unsigned __int128 v) {
  if (v == 0) return "0";
  char buf[40];
  int n = 0;
  while (v != 0) {
    buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

// m is a CBOR negative argument, so the value is -1 - m, printed as "-" followed by m + 1; for
// example m = 0 gives "-1". The largest m is handled on its own because m + 1 would wrap to 0.
std::string negative_to_string(unsigned __int128 m) {
  const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
  if (m == max) return "-340282366920938463463374607431768211456";  // -2^128
  std::string out = "-";
  out += u128_to_string(m + 1);
  return out;
}

CborReader::CborReader(std::string_view input, std::uint32_t nesting_budget, std::size_t scratch_size)
    : input_(input), budget_(nesting_budget), scratch_size_(scratch_size) {}

CborReader::CborReader(CborSource& source, std::uint32_t nesting_budget, std::size_t scratch_size)
    : source_(&source), budget_(nesting_budget), scratch_size_(scratch_size) {}

// The absolute position of the next byte; refill never drops bytes at or after any pinned
// position.
void CborReader::add_pin() { pins_.push_back(base_ + pos_); }

// Returns whether at least n bytes past pos_ are now in the window; with no source there is
// nothing to fill and it returns false.
bool CborReader::refill(std::size_t n) {
  if (source_ == nullptr) return false;
  // Bytes before the read position and before every mark held are dropped.
  std::uint64_t keep = base_ + pos_;
  for (std::uint64_t pin : pins_) keep = std::min(keep, pin);
  const auto drop = static_cast<std::size_t>(keep - base_);
  // Compaction runs only when enough can be dropped: with 10 KiB used, dropping 6 KiB moves the
  // bytes (6 * 2 >= 10), while dropping 2 KiB does not (below both kCompactBytes and half the
  // window).
  if (drop > 0 && (drop >= kCompactBytes || drop * 2 >= window_used_)) {
    // The room past the held bytes stays: the source writes into it.
    std::memmove(window_.data(), window_.data() + drop, window_used_ - drop);
    window_used_ -= drop;
    base_ += drop;
    pos_ -= drop;
    // peeked_end_ is an index into the window, so it shifts with the bytes; it is clamped to 0
    // when it lay in the dropped part.
    peeked_end_ = peeked_end_ >= drop ? peeked_end_ - drop : 0;
  }
  bool enough = true;
  // fill_in_place may add fewer bytes than asked, so it is called until n bytes are held past pos_
  // or it reports no more.
  while (window_used_ - pos_ < n) {
    if (!source_->fill_in_place(window_, window_used_)) {
      enough = false;
      break;
    }
  }
  // input_ is set again every time, as compaction and filling may both have changed the window's
  // bytes.
  input_ = std::string_view(window_.data(), window_used_);
  return enough;
}

template <class Piece>
CborResult<void> CborReader::take_pieces(std::uint64_t n, Piece&& piece) {
  assert(!has_peeked_ && "content follows a consumed head");
  if (source_ == nullptr && n > input_.size() - pos_) return eof();
  while (n > 0) {
    if (pos_ == input_.size() && !refill(1)) return eof();
    const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, input_.size() - pos_));
    piece(input_.substr(pos_, k));
    pos_ += k;
    n -= k;
  }
  return Ok{};
}

// The content is taken as one view when the window already holds it, when it is at most
// kContiguousMax and a refill brings it in, or when there is no source (take then reports a short
// input); only longer streamed strings go piece by piece through Utf8Stream.
CborResult<void> CborReader::string_content(std::uint64_t n, bool text, std::uint64_t offset, std::string* out) {
  if (n <= input_.size() - pos_ || (n <= kContiguousMax && refill(static_cast<std::size_t>(n))) ||
      source_ == nullptr) {
    std::string_view content = KS_TRY(take(n));
    // A text that is not valid UTF-8 is a syntax fault at its head's offset; all-ASCII content
    // skips the full check.
    if (text && !all_ascii(content) && !is_valid_utf8(content)) return syntax_at(offset);
    if (out != nullptr) out->append(content);
    return Ok{};
  }
  Utf8Stream utf8;
  KS_TRY_VOID(take_pieces(n, [&](std::string_view piece) {
    if (text) utf8.feed(piece);
    if (out != nullptr) out->append(piece);
  }));
  if (text && !utf8.valid()) return syntax_at(offset);
  return Ok{};
}

// ---------------------------------------------------------------------------
// Heads

CborReader::Fault CborReader::parse_long_head(CborHead& h) {
  // Up to 9 bytes are asked for, the longest head (one initial byte and eight argument bytes); the
  // refill's result is not needed because the length checks below report the end of input.
  if (source_ != nullptr && input_.size() - pos_ < 9) refill(9);
  const std::size_t start = pos_;
  std::size_t p = start;
  // Absolute offset: base_ counts the bytes already dropped from the window.
  h.offset = base_ + start;
  h.indefinite = false;
  if (p >= input_.size()) return Fault::EndOfInput;
  const auto initial = static_cast<std::uint8_t>(input_[p++]);
  const std::uint8_t major = initial >> 5;
  const std::uint8_t info = initial & 0x1F;
  std::uint64_t arg = info;
  // Info 24 to 27 puts the argument in the next 1, 2, 4 or 8 bytes, big-endian; info 25, for
  // example, reads two bytes.
  if (info >= 24) {
    if (info <= 27) {
      const std::size_t len = std::size_t{1} << (info - 24);
      if (input_.size() - p < len) return Fault::EndOfInput;
      arg = 0;
      for (std::size_t i = 0; i < len; ++i) arg = (arg << 8) | static_cast<std::uint8_t>(input_[p + i]);
      p += len;
    } else if (info <= 30 || major == 0 || major == 1 || major == 6) {
      fault_offset_ = base_ + start;
      return Fault::Syntax;
    }
  }
  static constexpr CborHead::Type kTypes[8] = {CborHead::Type::UInt,  CborHead::Type::NegInt, CborHead::Type::Bytes,
                                               CborHead::Type::Text,  CborHead::Type::Array,  CborHead::Type::Map,
                                               CborHead::Type::Tag,   CborHead::Type::Simple};
  h.type = kTypes[major];
  h.arg = arg;
  // Info 31 is a break for major 7 and otherwise opens an indefinite string, array or map; the
  // argument is zeroed either way.
  if (info == 31) {
    if (major == 7) {
      h.type = Type::Break;
    } else {
      h.indefinite = true;
    }
    h.arg = 0;
  } else if (major == 7 && info == 24 && arg < 32) {
    // A simple value below 32 has only the one-byte form.
    fault_offset_ = base_ + start;
    return Fault::Syntax;
  } else if (major == 7 && info >= 25) {
    h.type = Type::Float;
    if (info == 25) {
      h.f = half_to_double(static_cast<std::uint16_t>(arg));
    } else if (info == 26) {
      h.f = single_to_double(static_cast<std::uint32_t>(arg));
    } else {
      h.f = std::bit_cast<double>(arg);
    }
  }
  // pos_ is left where it was; peeked_end_ records where the head ends, and the caller decides
  // whether to move past it.
  peeked_end_ = p;
  return Fault::None;
}

// Only a syntax fault carries an offset, the one parse_long_head stored; every other fault is
// reported as the end of input.
CborError CborReader::fault_error(Fault f) const {
  return f == Fault::Syntax ? CborError::syntax(fault_offset_) : CborError::end_of_input();
}

// Tags are consumed and dropped until a head of another type comes, which is consumed too.
CborResult<CborHead> CborReader::next_untagged() {
  CborHead h;
  for (;;) {
    const Fault f = next_raw(h);
    if (f != Fault::None) return fail(fault_error(f));
    if (h.type != Type::Tag) return h;
  }
}

// Unlike next_untagged, the final head stays peeked; only the tags before it are consumed.
CborResult<CborHead> CborReader::peek_untagged() {
  for (;;) {
    CborHead h = KS_TRY(peek());
    if (h.type != Type::Tag) return h;
    KS_TRY(next());
  }
}

// The view points into the window, so a later refill may move its bytes; a length not already held
// and above kContiguousMax is reported as the end of input without refilling.
CborResult<std::string_view> CborReader::take(std::uint64_t n) {
  assert(!has_peeked_ && "content follows a consumed head");
  if (n > input_.size() - pos_ && (n > kContiguousMax || !refill(static_cast<std::size_t>(n)))) return eof();
  std::string_view out = input_.substr(pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return out;
}

// ---------------------------------------------------------------------------
// Budget and reservations

CborResult<void> CborReader::recursion_limit() { return fail(CborError::recursion_limit()); }

// Grants the smallest of the declared count, what kReserveCapBytes holds, the bytes left in a
// whole input, and what remains of an allowance that grows with input read, less everything
// reserved before. Each grant is added to reserved_, so all containers of one read share the
// allowance; a map that declares 2^40 entries near the end of a small whole input gets no more
// than the bytes that remain.
std::size_t CborReader::reserve_hint(std::uint64_t declared, std::size_t element_size) {
  const std::uint64_t size = std::max<std::size_t>(element_size, 1);
  const std::uint64_t by_cap = kReserveCapBytes / size;
  // Every element takes at least one byte of input.
  // (A streaming reader cannot know what remains.)
  const std::uint64_t by_input = source_ != nullptr ? declared : input_.size() - pos_;
  // Bytes read so far, times 64: no overflow for any document that fits in
  // memory, and saturated beyond.
  std::uint64_t allowance = 0;
  if (__builtin_mul_overflow(position(), std::uint64_t{kReserveBytesPerInputByte}, &allowance) ||
      __builtin_add_overflow(allowance, std::uint64_t{kReserveCapBytes}, &allowance)) {
    allowance = ~std::uint64_t{0};
  }
  // Once reserved_ reaches the allowance, hints are 0 until more input has been read.
  const std::uint64_t by_budget = allowance > reserved_ ? (allowance - reserved_) / size : 0;
  const std::uint64_t n = std::min({declared, by_cap, by_input, by_budget});
  reserved_ += n * size;
  return static_cast<std::size_t>(n);
}

// ---------------------------------------------------------------------------
// Strings

CborResult<void> CborReader::read_string_after(const CborHead& head, std::string& out) {
  // Appends the content to out: a definite string at once, an indefinite one chunk by chunk until
  // its break.
  const bool text = head.type == Type::Text;
  if (!head.indefinite) return string_content(head.arg, text, head.offset, &out);
  for (;;) {
    CborHead chunk = KS_TRY(next());
    if (chunk.type == Type::Break) return Ok{};
    // Each chunk must be a definite string of the same major type; anything else, an indefinite
    // chunk included, is a syntax fault at that chunk.
    if (chunk.type != head.type || chunk.indefinite) return syntax_at(chunk.offset);
    KS_TRY_VOID(string_content(chunk.arg, text, chunk.offset, &out));
  }
}

CborResult<std::optional<std::string_view>> CborReader::try_read_key_after(const CborHead& head) {
  // A head that is not a definite text or byte string, or is longer than scratch_size_, gives no
  // key with nothing read, and the caller reads it another way.
  if ((head.type != Type::Text && head.type != Type::Bytes) || head.indefinite || head.arg > scratch_size_) {
    return std::optional<std::string_view>{};
  }
  std::string_view content = KS_TRY(take(head.arg));
  if (head.type == Type::Text && !all_ascii(content) && !is_valid_utf8(content)) return syntax_at(head.offset);
  // Keys are read into the one scratch area, allocated once per read.
  if (scratch_.capacity() < scratch_size_) scratch_.reserve(scratch_size_);
  // The view returned points into scratch_, so it holds only until the next key is read.
  scratch_.assign(content);
  return std::optional<std::string_view>{std::string_view(scratch_)};
}

CborResult<std::string_view> CborReader::read_key_after(const CborHead& head) {
  std::optional<std::string_view> key = KS_TRY(try_read_key_after(head));
  if (!key) return semantic_error(invalid_type_message(describe(head), "str or bytes"));
  return *key;
}

CborResult<void> CborReader::skip_string_after(const CborHead& head) {
  const bool text = head.type == Type::Text;
  // Definite content is passed over with UTF-8 still checked for texts; indefinite chunks follow
  // the same rules as in read_string_after.
  if (!head.indefinite) return string_content(head.arg, text, head.offset, nullptr);
  for (;;) {
    CborHead chunk = KS_TRY(next());
    if (chunk.type == Type::Break) return Ok{};
    if (chunk.type != head.type || chunk.indefinite) return syntax_at(chunk.offset);
    KS_TRY_VOID(string_content(chunk.arg, text, chunk.offset, nullptr));
  }
}

// ---------------------------------------------------------------------------
// Typed readers

CborResult<unsigned __int128> CborReader::read_bignum_magnitude(const CborHead& bytes_head) {
  // Leading zero bytes are ignored; at most 16 significant bytes remain.
  unsigned __int128 m = 0;
  // Each significant byte is shifted into m big-endian: bytes 00 01 00 give m = 256 from two
  // significant bytes. A 17th significant byte sets too_large, and the remaining bytes are still
  // consumed so the reader stays in step.
  int significant = 0;
  bool too_large = false;
  auto add = [&](std::string_view part) {
    for (char c : part) {
      const auto b = static_cast<std::uint8_t>(c);
      if (too_large || (significant == 0 && b == 0)) continue;
      if (++significant > 16) {
        too_large = true;
        continue;
      }
      m = (m << 8) | b;
    }
  };
  if (!bytes_head.indefinite) {
    KS_TRY_VOID(take_pieces(bytes_head.arg, add));
    if (too_large) return semantic_error(std::string(cbor_msg::kBigintTooLarge));
    return m;
  }
  // An indefinite byte string is read chunk by chunk until its break, and the too-large refusal
  // comes right after the chunk that overflowed.
  for (;;) {
    CborHead chunk = KS_TRY(next());
    if (chunk.type == Type::Break) return m;
    if (chunk.type != Type::Bytes || chunk.indefinite) return syntax_at(chunk.offset);
    KS_TRY_VOID(take_pieces(chunk.arg, add));
    if (too_large) return semantic_error(std::string(cbor_msg::kBigintTooLarge));
  }
}

// Only tag 2 or 3 followed by a definite byte string of at most 16 bytes yields a magnitude;
// otherwise nothing is returned and the following head stays peeked.
CborResult<std::optional<unsigned __int128>> CborReader::try_read_small_bignum_after(const CborHead& tag) {
  if (tag.type != Type::Tag || (tag.arg != 2 && tag.arg != 3)) return std::optional<unsigned __int128>{};
  CborHead b = KS_TRY(peek());
  if (b.type != Type::Bytes || b.indefinite || b.arg > 16) return std::optional<unsigned __int128>{};
  KS_TRY(next());
  return std::optional<unsigned __int128>{KS_TRY(read_bignum_magnitude(b))};
}

// Tags other than 2 and 3 are dropped. A bignum tag must be followed by a byte string of any
// length, and tag 3 marks the magnitude negative; for a NegInt head the magnitude is the raw
// argument, so the value is -1 - magnitude.
CborResult<CborInteger> CborReader::read_integer() {
  CborHead h = KS_TRY(next());
  while (h.type == Type::Tag && h.arg != 2 && h.arg != 3) h = KS_TRY(next());
  switch (h.type) {
    case Type::UInt: return CborInteger{false, h.arg};
    case Type::NegInt: return CborInteger{true, h.arg};
    case Type::Tag: {
      CborHead b = KS_TRY(next());
      if (b.type != Type::Bytes) return semantic_error(invalid_type_message(describe(b), "bytes"));
      unsigned __int128 m = KS_TRY(read_bignum_magnitude(b));
      return CborInteger{h.arg == 3, m};
    }
    default:
      return semantic_error(invalid_type_message(describe(h), "integer"));
  }
}

// The fast path reads from pos_ itself, so it runs only while no head is peeked.
CborResult<std::uint64_t> CborReader::read_u64() {
  // An unsigned head as the writers put it, held in the window; anything
  // else takes the integer rule below.
  if (!has_peeked_) {
    std::size_t at = pos_;
    std::uint64_t v = 0;
    if (take_definite_head(input_, at, 0, v)) {
      pos_ = at;
      return v;
    }
  }
  CborInteger v = KS_TRY(read_integer());
  if (v.negative) return semantic_error(std::string(cbor_msg::kNegative));
  // A positive bignum of 2^64 or more does not fit a u64 and is refused as too large.
  if (v.magnitude > kU64Max) return semantic_error(std::string(cbor_msg::kTooLarge));
  return static_cast<std::uint64_t>(v.magnitude);
}

CborResult<std::uint32_t> CborReader::read_u32() {
  std::uint64_t v = KS_TRY(read_u64());
  // A value above the u32 range is refused with its digits.
  if (v > 0xFFFFFFFFu) {
    return semantic_error(invalid_value_message("integer `" + std::to_string(v) + "`", cbor_msg::kU32));
  }
  return static_cast<std::uint32_t>(v);
}

CborResult<std::string> CborReader::read_text() {
  // A definite text held whole in the window, as the writers put it.
  std::string_view content;
  // When the fast path does not take it, tags are skipped and a text of either length form is
  // read.
  if (take_text_in_place(content)) return std::string(content);
  CborHead h = KS_TRY(next_untagged());
  if (h.type != Type::Text) return semantic_error(invalid_type_message(describe(h), "string"));
  std::string out;
  KS_TRY_VOID(read_string_after(h, out));
  return out;
}

// Returns true with the head consumed for null or undefined, and false with the item unread for
// anything else.
CborResult<bool> CborReader::read_absent() {
  // A one-byte head decides without looking at it as a head (which would
  // turn the fast paths of the reader that follows off).
  if (!has_peeked_ && pos_ < input_.size()) {
    const auto initial = static_cast<std::uint8_t>(input_[pos_]);
    // F6 and F7 are the one-byte null and undefined heads.
    if (initial == 0xF6 || initial == 0xF7) {
      ++pos_;
      return true;
    }
    // Any other head with info below 24 is a complete one-byte head that cannot be null or
    // undefined, so false is returned without parsing it.
    if ((initial & 0x1F) < 24) return false;
  }
  // Longer or already peeked heads go through peek, which leaves a non-null head peeked for the
  // next reader.
  CborHead h = KS_TRY(peek());
  if (!h.is_null_or_undefined()) return false;
  KS_TRY(next());
  return true;
}

// ---------------------------------------------------------------------------
// Maps and lists

CborResult<CborMapCursor> CborReader::begin_map(std::string_view expected) {
  // A definite map with its count in the head, the writers' form.
  if (!has_peeked_ && pos_ < input_.size() && budget_ > 0) {
    const auto initial = static_cast<std::uint8_t>(input_[pos_]);
    // A3, for example, opens a definite map of three entries; the budget is checked first, so a
    // spent budget falls through to the general path.
    if (initial >= 0xA0 && initial < 0xB8) {
      ++pos_;
      --budget_;
      return CborMapCursor{false, std::uint64_t{initial} - 0xA0};
    }
  }
  CborHead h = KS_TRY(next_untagged());
  return begin_map_after(h, expected);
}

CborResult<CborMapCursor> CborReader::begin_map_after(const CborHead& h, std::string_view expected) {
  // enter takes one nesting level; when it fails, no cursor is returned.
  if (h.type != Type::Map) return semantic_error(invalid_type_message(describe(h), expected));
  KS_TRY_VOID(enter());
  return CborMapCursor{h.indefinite, h.arg};
}

// An indefinite container peeks the next head: a break is consumed and ends it, and any other head
// stays peeked for the entry. A definite one counts down. At the end, leave gives back the level
// taken on entry.
CborResult<bool> CborReader::next_in_container(bool indefinite, std::uint64_t& remaining) {
  if (indefinite) {
    CborHead h = KS_TRY(peek());
    if (h.type != Type::Break) return true;
    KS_TRY(next());
  } else if (remaining > 0) {
    --remaining;
    return true;
  }
  leave();
  return false;
}


CborResult<CborList> CborReader::begin_list(std::string_view expected) {
  // A definite array with its count in the head, the writers' form.
  if (!has_peeked_ && pos_ < input_.size() && budget_ > 0) {
    const auto initial = static_cast<std::uint8_t>(input_[pos_]);
    // 80 to 97 are definite arrays counting 0 to 23 items in the head, taken with the same budget
    // check as maps.
    if (initial >= 0x80 && initial < 0x98) {
      ++pos_;
      --budget_;
      CborList list;
      list.remaining = std::uint64_t{initial} - 0x80;
      return list;
    }
  }
  CborHead h = KS_TRY(next_untagged());
  return begin_list_after(h, expected);
}

CborResult<CborList> CborReader::begin_list_after(const CborHead& h, std::string_view expected) {
  CborList list;
  if (h.type == Type::Array) {
    KS_TRY_VOID(enter());
    list.indefinite = h.indefinite;
    list.remaining = h.arg;
    return list;
  }
  // A byte string stands in for a list of small integers and takes no nesting level; an indefinite
  // one starts with no bytes until next_byte_chunk opens its first chunk.
  if (h.type == Type::Bytes) {
    list.from_bytes = true;
    list.indefinite = h.indefinite;
    list.remaining = h.indefinite ? 0 : h.arg;
    return list;
  }
  return semantic_error(invalid_type_message(describe(h), expected));
}

CborResult<bool> CborReader::next_byte_chunk(CborList& list) {
  CborHead chunk = KS_TRY(next());
  // A break ends the indefinite string, and indefinite is cleared so no further chunk is sought.
  if (chunk.type == Type::Break) {
    list.indefinite = false;
    return false;
  }
  if (chunk.type != Type::Bytes || chunk.indefinite) return syntax_at(chunk.offset);
  list.remaining = chunk.arg;
  return true;
}

CborResult<bool> CborReader::next_element_slow(CborList& list) {
  if (list.from_bytes) {
    // Empty chunks are passed over until one holds bytes or the string ends; each element is one
    // byte taken from the input.
    while (list.remaining == 0) {
      if (!list.indefinite || !KS_TRY(next_byte_chunk(list))) return false;
    }
    list.byte = static_cast<std::uint8_t>(KS_TRY(take(1))[0]);
    --list.remaining;
    return true;
  }
  if (!list.indefinite) {
    // A definite array at its end (next_element took every other case).
    leave();
    // Marking the ended list as a byte list with nothing left makes later calls report the end
    // without leaving a level again.
    list.from_bytes = true;
    return false;
  }
  const bool more = KS_TRY(next_in_container(list.indefinite, list.remaining));
  if (more) return true;
  // Ended: from here on the list reports no element (and gives no level back twice).
  list.remaining = 0;
  list.indefinite = false;
  list.from_bytes = true;
  return false;
}

// Consumes the rest of a byte list without holding it and returns how many bytes were left across
// every remaining chunk.
CborResult<std::uint64_t> CborReader::finish_byte_list(CborList& list) {
  std::uint64_t count = 0;
  for (;;) {
    if (list.remaining > 0) KS_TRY_VOID(take_pieces(list.remaining, [](std::string_view) {}));
    count += list.remaining;
    list.remaining = 0;
    if (!list.indefinite || !KS_TRY(next_byte_chunk(list))) return count;
  }
}

CborResult<void> CborReader::finish_list(CborList& list) {
  if (list.from_bytes) {
    KS_TRY_VOID(finish_byte_list(list));
    return Ok{};
  }
  for (;;) {
    bool more = KS_TRY(next_element(list));
    if (!more) return Ok{};
    // Each element left is skipped whole, nested containers included.
    KS_TRY_VOID(skip());
  }
}

// ---------------------------------------------------------------------------
// Skipping

CborResult<void> CborReader::skip() {
  CborHead h = KS_TRY(next());
  return skip_after(h);
}

// Each pass consumes one item: leaves are finished at once, while a container takes a nesting
// level and pushes a frame. The inner loop then finds the next head, popping each finished
// container and giving its level back, so deep nesting costs heap frames rather than call stack.
CborResult<void> CborReader::skip_after(const CborHead& first) {
  struct Frame {
    std::uint64_t remaining;  // entries of a map, items of an array
    bool indefinite;
    bool map;
    bool in_value;  // a map's key has been read, its value is next
  };
  std::vector<Frame> stack;
  CborHead h = first;
  Fault fault = Fault::None;
  for (;;) {
    // Consume the item whose head is h (its content, or open it).
    while (h.type == Type::Tag) {
      if ((fault = next_raw(h)) != Fault::None) return fail(fault_error(fault));
    }
    switch (h.type) {
      case Type::UInt:
      case Type::NegInt:
      case Type::Float:
      case Type::Tag:
        break;
      case Type::Simple:
        // Simple values that the head does not report as known are refused even while skipping.
        if (!h.is_known_simple()) return semantic_error(known_simple_refusal());
        break;
      case Type::Break:
        return semantic_error(break_refusal());
      case Type::Bytes:
      case Type::Text:
        KS_TRY_VOID(skip_string_after(h));
        break;
      case Type::Array:
      case Type::Map:
        KS_TRY_VOID(enter());
        stack.push_back(Frame{.remaining = h.arg, .indefinite = h.indefinite, .map = h.type == Type::Map, .in_value = false});
        break;
    }
    // Find the next head to consume, closing finished containers.
    for (;;) {
      if (stack.empty()) return Ok{};
      Frame& top = stack.back();
      // A map frame counts entries, not items: the key already took the count or the break check,
      // so its value is read next without either.
      if (top.map && top.in_value) {
        top.in_value = false;  // a break here is refused as an item
      } else if (top.indefinite) {
        CborHead p;
        if ((fault = peek_raw(p)) != Fault::None) return fail(fault_error(fault));
        if (p.type == Type::Break) {
          next_raw(p);
          stack.pop_back();
          leave();
          continue;
        }
        if (top.map) top.in_value = true;
      } else if (top.remaining == 0) {
        stack.pop_back();
        leave();
        continue;
      } else {
        --top.remaining;
        if (top.map) top.in_value = true;
      }
      if ((fault = next_raw(h)) != Fault::None) return fail(fault_error(fault));
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Descriptions

std::string CborReader::describe(const CborHead& h) {
  // Names a head for refusal texts without reading past it; strings and containers are named by
  // kind only.
  switch (h.type) {
    case Type::UInt: return "integer `" + std::to_string(h.arg) + "`";
    case Type::NegInt: return "integer `" + negative_to_string(h.arg) + "`";
    case Type::Float: return describe_float(h.f, FloatStyle::Plain);
    case Type::Simple:
      switch (h.arg) {
        case 20: return "boolean `false`";
        case 21: return "boolean `true`";
        case 22: return "null";
        case 23: return "undefined";
        default: return "simple";
      }
    case Type::Bytes: return "bytes";
    case Type::Text: return "string";
    case Type::Array: return "sequence";
    case Type::Map: return "map";
    case Type::Break: return "break";
    case Type::Tag: return "tag";
  }
  return {};
}

// Unlike describe, this may read on: a text's content is read to be described, as is a small
// bignum's magnitude. Null and undefined are named "Option value", and any other tag is named
// "enum" with its content unread.
CborResult<std::string> CborReader::describe_any_after(const CborHead& h) {
  switch (h.type) {
    case Type::Simple:
      if (h.is_null_or_undefined()) return std::string("Option value");
      if (!h.is_known_simple()) return semantic_error(known_simple_refusal());
      return describe(h);
    case Type::Break:
      return semantic_error(break_refusal());
    case Type::Text: {
      std::string text;
      KS_TRY_VOID(read_string_after(h, text));
      return describe_string(text);
    }
    case Type::Bytes: return std::string("byte array");
    case Type::NegInt:
      // Below the signed 64-bit range the value is taken as a 128-bit one.
      if (h.arg > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return "integer `" + negative_to_string(h.arg) + "` as " + std::string(cbor_msg::kI128);
      }
      return describe(h);
    case Type::Tag: {
      const std::optional<unsigned __int128> m = KS_TRY(try_read_small_bignum_after(h));
      if (!m) return std::string("enum");
      if (h.arg == 2) return "integer `" + u128_to_string(*m) + "` as " + std::string(cbor_msg::kU128);
      // -1 - m must still be a signed 128-bit value.
      if (*m > (~static_cast<unsigned __int128>(0) >> 1)) return semantic_error(std::string(cbor_msg::kTooLarge));
      return "integer `" + negative_to_string(*m) + "` as " + std::string(cbor_msg::kI128);
    }
    default:
      return describe(h);
  }
}

}  // namespace kestavo

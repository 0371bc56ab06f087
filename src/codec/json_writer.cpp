/*
 * Turns a JsonValue into compact JSON text. value() walks the tree depth first with an explicit
 * stack of open arrays and objects. It writes scalars through the typed methods and commas and
 * keys through comma() and key(). append_json_string escapes each text, and to_json_text wraps a
 * writer around a fresh string.
 */
#include "codec/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "codec/float_text.hpp"

namespace kestavo {
namespace {

// Bytes that must be escaped: the quotation mark, the reverse solidus and
// the control characters.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

void append_json_string(std::string& out, std::string_view utf8) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  // `run` marks the start of bytes needing no escape, so each stretch is copied with one append;
  // bytes of 0x80 and up pass through unchanged.
  const char* run = p;
  for (; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!needs_escape(c)) continue;
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
  }
  out.append(run, end);
  out.push_back('"');
}

void JsonWriter::unsigned_integer(std::uint64_t v) {
  // 24 bytes hold UINT64_MAX's 20 digits, or INT64_MIN's 19 digits and its sign.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::signed_integer(std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::floating(double v) {
  // NaN and the infinities have no JSON form, so they are written as null.
  if (!std::isfinite(v)) {
    null();
    return;
  }
  append_json_float(out_, v);
}

void JsonWriter::string(std::string_view utf8) { append_json_string(out_, utf8); }

void JsonWriter::value(const JsonValue& root) {
  // Each frame is an open array or object and the position of its next
  // member; scalars are written at once.
  struct Frame {
    const JsonValue* container;
    std::size_t next;
  };
  std::vector<Frame> stack;
  const JsonValue* current = &root;
  // Each pass writes `current` if one is set, then advances the innermost open container to its
  // next member or closes it.
  for (;;) {
    if (current) {
      switch (current->kind()) {
        case JsonValue::Kind::Null: null(); break;
        case JsonValue::Kind::Bool: boolean(current->as_bool()); break;
        case JsonValue::Kind::UInt: unsigned_integer(current->as_uint()); break;
        case JsonValue::Kind::NegInt: signed_integer(current->as_negative_int()); break;
        case JsonValue::Kind::Double: floating(current->as_double()); break;
        case JsonValue::Kind::String: string(current->as_string()); break;
        case JsonValue::Kind::Array:
          begin_array();
          stack.push_back(Frame{current, 0});
          break;
        case JsonValue::Kind::Object:
          begin_object();
          stack.push_back(Frame{current, 0});
          break;
      }
      current = nullptr;
    }
    if (stack.empty()) return;
    // Taken afresh each pass: pushing a child's frame may reallocate the stack.
    Frame& top = stack.back();
    // Read before `next` is incremented: position 0 means no comma goes before this member.
    const bool first = top.next == 0;
    if (top.container->is_array()) {
      const auto a = top.container->as_array();
      if (top.next == a.size()) {
        end_array();
        stack.pop_back();
        continue;
      }
      if (!first) comma();
      current = &a[top.next++];
    } else {
      const auto o = top.container->as_object();
      if (top.next == o.size()) {
        end_object();
        stack.pop_back();
        continue;
      }
      // Entries go out in their stored order; key() writes the comma unless this is the first
      // entry.
      const JsonValue::Entry& e = o.begin()[top.next++];
      key(e.first, first);
      current = &e.second;
    }
  }
}

std::string to_json_text(const JsonValue& v) {
  std::string out;
  JsonWriter(out).value(v);
  return out;
}

}  // namespace kestavo

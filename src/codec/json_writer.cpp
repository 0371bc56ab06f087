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
    JsonValue::Array::const_iterator next_item;
    JsonValue::Object::const_iterator next_member;
    bool first = true;
  };
  std::vector<Frame> stack;
  const JsonValue* current = &root;
  for (;;) {
    if (current) {
      const auto& st = current->storage();
      switch (st.index()) {
        case 0: null(); break;
        case 1: boolean(std::get<bool>(st)); break;
        case 2: unsigned_integer(std::get<std::uint64_t>(st)); break;
        case 3: signed_integer(std::get<std::int64_t>(st)); break;
        case 4: floating(std::get<double>(st)); break;
        case 5: string(std::get<std::string>(st)); break;
        case 6: {
          begin_array();
          const auto& a = std::get<JsonValue::Array>(st);
          stack.push_back(Frame{.container = current, .next_item = a.begin(), .next_member = {}, .first = true});
          break;
        }
        case 7: {
          begin_object();
          const auto& o = std::get<JsonValue::Object>(st);
          stack.push_back(Frame{.container = current, .next_item = {}, .next_member = o.begin(), .first = true});
          break;
        }
      }
      current = nullptr;
    }
    if (stack.empty()) return;
    Frame& top = stack.back();
    if (top.container->is_array()) {
      const auto& a = top.container->as_array();
      if (top.next_item == a.end()) {
        end_array();
        stack.pop_back();
        continue;
      }
      if (!top.first) comma();
      top.first = false;
      current = &*top.next_item++;
    } else {
      const auto& o = top.container->as_object();
      if (top.next_member == o.end()) {
        end_object();
        stack.pop_back();
        continue;
      }
      key(top.next_member->first, top.first);
      top.first = false;
      current = &top.next_member->second;
      ++top.next_member;
    }
  }
}

std::string to_json_text(const JsonValue& v) {
  std::string out;
  JsonWriter(out).value(v);
  return out;
}

}  // namespace kestavo

#include "codec/json_value_cbor.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "codec/value_description.hpp"

namespace kestavo {

void write_json_value(CborWriter& w, const JsonValue& root) {
  struct Frame {
    const JsonValue* value;
    std::size_t index;                         // next array element
    JsonValue::Object::const_iterator entry;  // next object entry
  };
  std::vector<Frame> stack;
  const JsonValue* v = &root;
  for (;;) {
    // Write v, or open it.
    if (v->is_null()) {
      w.null();
    } else if (v->is_bool()) {
      w.boolean(v->as_bool());
    } else if (v->is_uint()) {
      w.uint(v->as_uint());
    } else if (v->is_negative_int()) {
      w.int64(v->as_negative_int());
    } else if (v->is_double()) {
      w.float64(v->as_double());
    } else if (v->is_string()) {
      w.text(v->as_string());
    } else if (v->is_array()) {
      w.array(v->as_array().size());
      stack.push_back(Frame{v, 0, {}});
    } else {
      w.map(v->as_object().size());
      stack.push_back(Frame{v, 0, v->as_object().begin()});
    }
    // Find the next value to write.
    v = nullptr;
    while (!stack.empty() && v == nullptr) {
      Frame& top = stack.back();
      if (top.value->is_array()) {
        const auto& items = top.value->as_array();
        if (top.index < items.size()) {
          v = &items[top.index++];
        } else {
          stack.pop_back();
        }
      } else {
        if (top.entry != top.value->as_object().end()) {
          w.text(top.entry->first);
          v = &top.entry->second;
          ++top.entry;
        } else {
          stack.pop_back();
        }
      }
    }
    if (v == nullptr) return;
  }
}

namespace {
using Type = CborHead::Type;

constexpr std::string_view kOutOfRange = "JSON number out of range";

struct Frame {
  Frame(bool obj, std::uint64_t n, bool indef) : object(obj), remaining(n), indefinite(indef) {}

  // An array or an object under construction.
  bool object;
  JsonValue::Array items;
  JsonValue::Object entries;
  std::uint64_t remaining;
  bool indefinite;
  std::optional<std::string> key;  // an object's key waiting for its value
};

// A bignum: tag 2 or 3 before a definite byte string of at most 16 bytes.
CborResult<void> read_bignum(CborReader& r, const CborHead& tag, JsonValue& out) {
  CborHead b = KS_TRY(r.next());
  std::string content;
  KS_TRY_VOID(r.read_string_after(b, content));
  unsigned __int128 m = 0;
  for (char c : content) m = (m << 8) | static_cast<std::uint8_t>(c);
  if (tag.arg == 2) {
    if (m > std::numeric_limits<std::uint64_t>::max()) return semantic_error(std::string(kOutOfRange));
    out = JsonValue(static_cast<std::uint64_t>(m));
    return Ok{};
  }
  if (m > (~static_cast<unsigned __int128>(0) >> 1)) return semantic_error(std::string(cbor_msg::kTooLarge));
  if (m > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) {
    return semantic_error(std::string(kOutOfRange));
  }
  out = JsonValue(static_cast<std::int64_t>(-1 - static_cast<std::int64_t>(m)));
  return Ok{};
}

// Reads the item whose head is h into `out` and says true, or opens a
// container frame for it and says false.
CborResult<bool> read_leaf_or_open(CborReader& r, const CborHead& h, std::vector<Frame>& stack, JsonValue& out) {
  switch (h.type) {
    case Type::UInt: out = JsonValue(h.arg); return true;
    case Type::NegInt:
      if (h.arg > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return semantic_error(std::string(kOutOfRange));
      }
      out = JsonValue(static_cast<std::int64_t>(-1 - static_cast<std::int64_t>(h.arg)));
      return true;
    case Type::Float:
      out = std::isfinite(h.f) ? JsonValue(h.f) : JsonValue();
      return true;
    case Type::Simple:
      switch (h.arg) {
        case 20: out = JsonValue(false); return true;
        case 21: out = JsonValue(true); return true;
        case 22:
        case 23: out = JsonValue(); return true;
        default: return semantic_error(invalid_type_message("simple", "known simple value"));
      }
    case Type::Break: return semantic_error(invalid_type_message("break", "non-break"));
    case Type::Text: {
      std::string s;
      KS_TRY_VOID(r.read_string_after(h, s));
      out = JsonValue(std::move(s));
      return true;
    }
    case Type::Bytes: return semantic_error(invalid_type_message(kDescribeBytes, "any valid JSON value"));
    case Type::Tag: {
      if (h.arg == 2 || h.arg == 3) {
        CborHead b = KS_TRY(r.peek());
        if (b.type == Type::Bytes && !b.indefinite && b.arg <= 16) {
          KS_TRY_VOID(read_bignum(r, h, out));
          return true;
        }
      }
      return semantic_error(invalid_type_message("enum", "any valid JSON value"));
    }
    case Type::Array: {
      KS_TRY_VOID(r.enter());
      stack.emplace_back(false, h.arg, h.indefinite);
      stack.back().items.reserve(r.reserve_hint(h.arg, sizeof(JsonValue)));
      return false;
    }
    case Type::Map:
      KS_TRY_VOID(r.enter());
      stack.emplace_back(true, h.arg, h.indefinite);
      return false;
  }
  return semantic_error(invalid_type_message("enum", "any valid JSON value"));
}

}  // namespace

CborResult<JsonValue> read_json_value(CborReader& r) {
  std::vector<Frame> stack;
  JsonValue done;
  // Built in place and returned as is (moving a finished value into a new
  // result draws a false uninitialised-use warning from g++ 12).
  CborResult<JsonValue> result{JsonValue()};
  CborHead h = KS_TRY(r.next());
  for (;;) {
    bool have = KS_TRY(read_leaf_or_open(r, h, stack, done));
    for (;;) {
      if (have) {
        if (stack.empty()) {
          *result = std::move(done);
          return result;
        }
        Frame& top = stack.back();
        if (!top.object) {
          top.items.push_back(std::move(done));
        } else {
          top.entries.insert_or_assign(std::move(*top.key), std::move(done));
          top.key.reset();
        }
        have = false;
      }
      Frame& top = stack.back();
      bool closed = false;
      if (top.indefinite) {
        CborHead p = KS_TRY(r.peek());
        if (p.type == Type::Break) {
          KS_TRY(r.next());
          closed = true;
        }
      } else if (top.remaining == 0) {
        closed = true;
      } else {
        --top.remaining;
      }
      if (closed) {
        if (top.object) {
          done = JsonValue(std::move(top.entries));
        } else {
          done = JsonValue(std::move(top.items));
        }
        have = true;
        stack.pop_back();
        r.leave();
        continue;
      }
      if (top.object) {
        // Object keys: tags passed over, a text of any length and form.
        CborHead k = KS_TRY(r.next_untagged());
        if (k.type != Type::Text) return semantic_error(invalid_type_message(CborReader::describe(k), "string"));
        std::string key;
        KS_TRY_VOID(r.read_string_after(k, key));
        top.key = std::move(key);
      }
      h = KS_TRY(r.next());
      break;
    }
  }
}

}  // namespace kestavo

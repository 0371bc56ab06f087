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
  JsonValue value;  // an array or an object under construction
  std::uint64_t remaining;
  bool indefinite;
  std::optional<std::string> key;  // an object's key waiting for its value
};

// A bignum: tag 2 or 3 before a definite byte string of at most 16 bytes.
CborResult<JsonValue> read_bignum(CborReader& r, const CborHead& tag) {
  CborHead b = KS_TRY(r.next());
  std::string content;
  KS_TRY_VOID(r.read_string_after(b, content));
  unsigned __int128 m = 0;
  for (char c : content) m = (m << 8) | static_cast<std::uint8_t>(c);
  if (tag.arg == 2) {
    if (m > std::numeric_limits<std::uint64_t>::max()) return semantic_error(std::string(kOutOfRange));
    return JsonValue(static_cast<std::uint64_t>(m));
  }
  if (m > (~static_cast<unsigned __int128>(0) >> 1)) return semantic_error(std::string(cbor_msg::kTooLarge));
  if (m > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) {
    return semantic_error(std::string(kOutOfRange));
  }
  return JsonValue(static_cast<std::int64_t>(-1 - static_cast<std::int64_t>(m)));
}

// A leaf value, or nullopt after opening a container frame.
CborResult<std::optional<JsonValue>> read_leaf_or_open(CborReader& r, const CborHead& h, std::vector<Frame>& stack) {
  using Opt = std::optional<JsonValue>;
  switch (h.type) {
    case Type::UInt: return Opt(JsonValue(h.arg));
    case Type::NegInt:
      if (h.arg > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return semantic_error(std::string(kOutOfRange));
      }
      return Opt(JsonValue(static_cast<std::int64_t>(-1 - static_cast<std::int64_t>(h.arg))));
    case Type::Float:
      if (!std::isfinite(h.f)) return Opt(JsonValue());
      return Opt(JsonValue(h.f));
    case Type::Simple:
      switch (h.arg) {
        case 20: return Opt(JsonValue(false));
        case 21: return Opt(JsonValue(true));
        case 22:
        case 23: return Opt(JsonValue());
        default: return semantic_error(invalid_type_message("simple", "known simple value"));
      }
    case Type::Break: return semantic_error(invalid_type_message("break", "non-break"));
    case Type::Text: {
      std::string s;
      KS_TRY_VOID(r.read_string_after(h, s));
      return Opt(JsonValue(std::move(s)));
    }
    case Type::Bytes: return semantic_error(invalid_type_message(kDescribeBytes, "any valid JSON value"));
    case Type::Tag: {
      if (h.arg == 2 || h.arg == 3) {
        CborHead b = KS_TRY(r.peek());
        if (b.type == Type::Bytes && !b.indefinite && b.arg <= 16) return Opt(KS_TRY(read_bignum(r, h)));
      }
      return semantic_error(invalid_type_message("enum", "any valid JSON value"));
    }
    case Type::Array: {
      KS_TRY_VOID(r.enter());
      JsonValue::Array items;
      items.reserve(r.reserve_hint(h.arg, sizeof(JsonValue)));
      stack.push_back(Frame{JsonValue(std::move(items)), h.arg, h.indefinite, {}});
      return Opt();
    }
    case Type::Map:
      KS_TRY_VOID(r.enter());
      stack.push_back(Frame{JsonValue(JsonValue::Object{}), h.arg, h.indefinite, {}});
      return Opt();
  }
  return semantic_error(invalid_type_message("enum", "any valid JSON value"));
}

}  // namespace

CborResult<JsonValue> read_json_value(CborReader& r) {
  std::vector<Frame> stack;
  CborHead h = KS_TRY(r.next());
  for (;;) {
    std::optional<JsonValue> done = KS_TRY(read_leaf_or_open(r, h, stack));
    for (;;) {
      if (done) {
        if (stack.empty()) return std::move(*done);
        Frame& top = stack.back();
        if (top.value.is_array()) {
          top.value.as_array().push_back(std::move(*done));
        } else {
          top.value.as_object().insert_or_assign(std::move(*top.key), std::move(*done));
          top.key.reset();
        }
        done.reset();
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
        done = std::move(top.value);
        stack.pop_back();
        r.leave();
        continue;
      }
      if (top.value.is_object()) {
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

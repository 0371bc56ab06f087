/*
 * Converts JsonValue trees to and from CBOR. write_json_value walks a value depth-first with its
 * own stack of frames. It writes each leaf at once, and opens each array or map with its count
 * before its children; a map writes each key before its value. The readers pass the first head to
 * read_cbor_tree with JsonRules, which decides the leaves and keys: the written form takes no
 * tags, while the other form accepts bignums that fit 64 bits. append_json_value reuses one writer
 * and one buffer per thread, and EncodedJson decodes its stored bytes whenever they are asked for.
 */
#include "codec/json_value_cbor.hpp"

#include <cassert>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/cbor_tree.hpp"
#include "codec/value_description.hpp"

namespace kestavo {

void write_json_value(CborWriter& w, const JsonValue& root) {
  struct Frame {
    const JsonValue* value;
    // Index of the next child to visit, so a frame resumes where it left off after a nested
    // container is done.
    std::size_t next;  // element or entry
  };
  std::vector<Frame> stack;
  const JsonValue* v = &root;
  for (;;) {
    // Write v, or open it.
    switch (v->kind()) {
      case JsonValue::Kind::Null: w.null(); break;
      case JsonValue::Kind::Bool: w.boolean(v->as_bool()); break;
      case JsonValue::Kind::UInt: w.uint(v->as_uint()); break;
      case JsonValue::Kind::NegInt: w.int64(v->as_negative_int()); break;
      case JsonValue::Kind::Double: w.float64(v->as_double()); break;
      case JsonValue::Kind::String: w.text(v->as_string()); break;
      case JsonValue::Kind::Array:
        w.array(v->as_array().size());
        // An empty array still pushes a frame; the search below pops it at once.
        stack.push_back(Frame{v, 0});
        break;
      case JsonValue::Kind::Object:
        w.map(v->as_object().size());
        stack.push_back(Frame{v, 0});
        break;
    }
    // Find the next value to write.
    v = nullptr;
    // For [1,[2]]: array(2) is written, then 1, then array(1), then 2; both frames then run out
    // and are popped, which leaves v null.
    while (!stack.empty() && v == nullptr) {
      Frame& top = stack.back();
      if (top.value->is_array()) {
        const auto items = top.value->as_array();
        if (top.next < items.size()) {
          v = &items[top.next++];
        } else {
          stack.pop_back();
        }
      } else {
        const auto entries = top.value->as_object();
        if (top.next < entries.size()) {
          const JsonValue::Entry& e = entries.begin()[top.next++];
          // The key goes out just before the value is written on the next pass, so entries come
          // out as key/value pairs in key order.
          w.text(e.first);
          v = &e.second;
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

// What a JSON value accepts besides arrays and maps; in the written form
// only, no tag at all.
template <bool kWrittenForm>
struct JsonRules {
  static CborResult<void> read_leaf(CborReader& r, const CborHead& h, JsonValue& out) {
    switch (h.type) {
      case Type::UInt: out = JsonValue(h.arg); return Ok{};
      case Type::NegInt:
        // A CBOR negative integer means -1-arg, so arg 0 gives -1; an arg above the int64 maximum
        // would fall below the int64 minimum.
        if (h.arg > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return semantic_error(std::string(kOutOfRange));
        }
        out = JsonValue(static_cast<std::int64_t>(-1 - static_cast<std::int64_t>(h.arg)));
        return Ok{};
      case Type::Float:
        // NaN and infinities become null.
        out = std::isfinite(h.f) ? JsonValue(h.f) : JsonValue();
        return Ok{};
      case Type::Simple:
        switch (h.arg) {
          case 20: out = JsonValue(false); return Ok{};
          case 21: out = JsonValue(true); return Ok{};
          // Simple values 22 and 23 are CBOR null and undefined; both read as null.
          case 22:
          case 23: out = JsonValue(); return Ok{};
          default: return semantic_error(invalid_type_message("simple", "known simple value"));
        }
      case Type::Break: return semantic_error(invalid_type_message("break", "non-break"));
      case Type::Text: {
        std::string s;
        KS_TRY_VOID(r.read_string_after(h, s));
        out = JsonValue(std::move(s));
        return Ok{};
      }
      case Type::Bytes: return semantic_error(invalid_type_message(kDescribeBytes, "any valid JSON value"));
      case Type::Tag: {
        // In the written form a tag falls through to the error at the end.
        if constexpr (kWrittenForm) break;
        // A bignum within 64 bits.
        const std::optional<unsigned __int128> m = KS_TRY(r.try_read_small_bignum_after(h));
        if (!m) break;
        // Tag 2 is a positive bignum; otherwise the value is negative, -1-m.
        if (h.arg == 2) {
          if (*m > std::numeric_limits<std::uint64_t>::max()) return semantic_error(std::string(kOutOfRange));
          out = JsonValue(static_cast<std::uint64_t>(*m));
          return Ok{};
        }
        // A magnitude of 2^127 or more is reported as too large; anything past the int64 maximum
        // is out of range.
        if (*m > (~static_cast<unsigned __int128>(0) >> 1)) return semantic_error(std::string(cbor_msg::kTooLarge));
        if (*m > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) {
          return semantic_error(std::string(kOutOfRange));
        }
        out = JsonValue(static_cast<std::int64_t>(-1 - static_cast<std::int64_t>(*m)));
        return Ok{};
      }
      case Type::Array:
      case Type::Map:
        break;  // read by the tree reader
    }
    return semantic_error(invalid_type_message("enum", "any valid JSON value"));
  }

  // Object keys: tags passed over, a text of any length and form.
  static CborResult<void> read_key(CborReader& r, std::string& key) {
    // The written form reads the head as it stands, so a tagged key fails the text check; the
    // other form skips tags before the key.
    CborHead k = KS_TRY(kWrittenForm ? r.next() : r.next_untagged());
    if (k.type != Type::Text) return semantic_error(invalid_type_message(CborReader::describe(k), "string"));
    return r.read_string_after(k, key);
  }
};

}  // namespace

void append_json_value(std::string& out, const JsonValue& value) {
  thread_local std::string bytes;
  thread_local std::optional<CborWriter> w;
  // The writer is bound to bytes once per thread; clearing bytes each call leaves only this value
  // in it.
  if (!w) w.emplace(bytes);
  bytes.clear();
  try {
    write_json_value(*w, value);
  } catch (...) {
    // Left part way into a container: the next value gets a new writer.
    w.reset();
    throw;
  }
  // The bytes are appended only on success, so a throw leaves out unchanged.
  out.append(bytes);
}

std::optional<JsonValue> EncodedJson::value() const {
  if (cbor.empty()) return std::nullopt;
  // Bytes of our own writer: read back whatever their depth.
  CborReader r(cbor, 0xFFFFFFFFu);
  CborResult<JsonValue> v = read_json_value(r);
  // Debug builds stop here; other builds report no value.
  assert(v.ok());
  if (!v.ok()) return std::nullopt;
  return std::move(v).value();
}

// Decodes first, so empty bytes equal an empty optional.
bool operator==(const EncodedJson& a, const std::optional<JsonValue>& b) { return a.value() == b; }

void write_encoded_json(CborWriter& w, const EncodedJson& value) {
  if (const std::optional<JsonValue> v = value.value()) {
    write_json_value(w, *v);
  } else {
    w.null();
  }
}

CborResult<JsonValue> read_json_value(CborReader& r) {
  CborHead h = KS_TRY(r.next());
  return read_cbor_tree<JsonValue, JsonRules<false>>(r, h);
}

CborResult<JsonValue> read_written_json_value(CborReader& r) {
  CborHead h = KS_TRY(r.next());
  return read_cbor_tree<JsonValue, JsonRules<true>>(r, h);
}

}  // namespace kestavo

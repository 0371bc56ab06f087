#include "codec/cbor_buffered.hpp"

#include "codec/value_description.hpp"

#include <limits>
#include <optional>
#include <vector>

namespace kestavo {

namespace {
using Type = CborHead::Type;

constexpr std::string_view kTaggedRefusal = "untagged and internally tagged enums do not support enum input";

// A wide integer met where "any value" is expected.
std::string wide_integer(std::string digits, std::string_view type) {
  return invalid_type_message("integer `" + digits + "` as " + std::string(type), "any value");
}

struct Frame {
  BufferedValue value;  // an Array or a Map under construction
  std::uint64_t remaining;
  bool indefinite;
  bool map;
  std::optional<BufferedValue> key;  // a map's key waiting for its value
};

// Reads the leaf item whose head is h, or returns nullopt after opening a
// container frame for it.
CborResult<std::optional<BufferedValue>> read_leaf_or_open(CborReader& r, const CborHead& h,
                                                           std::vector<Frame>& stack) {
  switch (h.type) {
    case Type::UInt:
      return std::optional<BufferedValue>(BufferedValue(BufferedValue::Storage(h.arg)));
    case Type::NegInt:
      if (h.arg > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return semantic_error(wide_integer(negative_to_string(h.arg), cbor_msg::kI128));
      }
      return std::optional<BufferedValue>(
          BufferedValue(BufferedValue::Storage(static_cast<std::int64_t>(-1 - static_cast<std::int64_t>(h.arg)))));
    case Type::Float:
      return std::optional<BufferedValue>(BufferedValue(BufferedValue::Storage(h.f)));
    case Type::Simple:
      switch (h.arg) {
        case 20: return std::optional<BufferedValue>(BufferedValue(BufferedValue::Storage(false)));
        case 21: return std::optional<BufferedValue>(BufferedValue(BufferedValue::Storage(true)));
        case 22:
        case 23: return std::optional<BufferedValue>(BufferedValue());
        default: return semantic_error(invalid_type_message("simple", "known simple value"));
      }
    case Type::Break:
      return semantic_error(invalid_type_message("break", "non-break"));
    case Type::Text: {
      std::string s;
      KS_TRY_VOID(r.read_string_after(h, s));
      return std::optional<BufferedValue>(BufferedValue(BufferedValue::Storage(std::move(s))));
    }
    case Type::Bytes: {
      BufferedValue::Bytes b;
      KS_TRY_VOID(r.read_string_after(h, b.data));
      return std::optional<BufferedValue>(BufferedValue(BufferedValue::Storage(std::move(b))));
    }
    case Type::Tag: {
      if (h.arg == 2 || h.arg == 3) {
        CborHead b = KS_TRY(r.peek());
        if (b.type == Type::Bytes && !b.indefinite && b.arg <= 16) {
          KS_TRY(r.next());
          std::string content;
          KS_TRY_VOID(r.read_string_after(b, content));
          unsigned __int128 m = 0;
          for (char c : content) m = (m << 8) | static_cast<std::uint8_t>(c);
          if (h.arg == 2) return semantic_error(wide_integer(u128_to_string(m), cbor_msg::kU128));
          if (m > (~static_cast<unsigned __int128>(0) >> 1)) {
            return semantic_error(std::string(cbor_msg::kTooLarge));
          }
          return semantic_error(wide_integer(negative_to_string(m), cbor_msg::kI128));
        }
      }
      return semantic_error(std::string(kTaggedRefusal));
    }
    case Type::Array: {
      KS_TRY_VOID(r.enter());
      BufferedValue::Array items;
      items.reserve(r.reserve_hint(h.arg, sizeof(BufferedValue)));
      stack.push_back(Frame{BufferedValue(BufferedValue::Storage(std::move(items))), h.arg, h.indefinite, false, {}});
      return std::optional<BufferedValue>();
    }
    case Type::Map: {
      KS_TRY_VOID(r.enter());
      BufferedValue::Map entries;
      entries.reserve(r.reserve_hint(h.arg, sizeof(BufferedValue::Map::value_type)));
      stack.push_back(Frame{BufferedValue(BufferedValue::Storage(std::move(entries))), h.arg, h.indefinite, true, {}});
      return std::optional<BufferedValue>();
    }
  }
  return semantic_error(std::string(kTaggedRefusal));
}

}  // namespace

CborResult<BufferedValue> read_buffered(CborReader& reader) {
  CborHead h = KS_TRY(reader.next());
  return read_buffered_after(reader, h);
}

CborResult<BufferedValue> read_buffered_after(CborReader& reader, const CborHead& first) {
  std::vector<Frame> stack;
  CborHead h = first;
  for (;;) {
    std::optional<BufferedValue> done = KS_TRY(read_leaf_or_open(reader, h, stack));
    // Attach finished values to their parents, closing containers that end.
    for (;;) {
      if (done) {
        if (stack.empty()) return std::move(*done);
        Frame& top = stack.back();
        if (!top.map) {
          top.value.as<BufferedValue::Array>().push_back(std::move(*done));
        } else if (!top.key) {
          top.key = std::move(*done);
        } else {
          top.value.as<BufferedValue::Map>().emplace_back(std::move(*top.key), std::move(*done));
          top.key.reset();
        }
        done.reset();
      }
      if (stack.empty()) break;  // not reached: a finished root returns above
      Frame& top = stack.back();
      const bool want_value = top.map && top.key.has_value();
      bool closed = false;
      if (!want_value) {
        if (top.indefinite) {
          CborHead p = KS_TRY(reader.peek());
          if (p.type == Type::Break) {
            KS_TRY(reader.next());
            closed = true;
          }
        } else if (top.remaining == 0) {
          closed = true;
        } else {
          --top.remaining;
        }
      }
      if (closed) {
        done = std::move(top.value);
        stack.pop_back();
        reader.leave();
        continue;
      }
      h = KS_TRY(reader.next());
      break;
    }
  }
}

}  // namespace kestavo

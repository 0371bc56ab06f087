#include "codec/cbor_buffered.hpp"

#include "codec/value_description.hpp"

#include <limits>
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
  Frame(bool m, std::uint64_t n, bool indef) : map(m), indefinite(indef), remaining(n) {}

  // An array or a map under construction.
  bool map;
  bool indefinite;
  bool has_key = false;  // a map's key waits for its value
  std::uint64_t remaining;
  BufferedValue::Array items;
  BufferedValue::Map entries;
  BufferedValue key;
};

// Reads the item whose head is h into `out` and says true, or opens a
// container frame for it and says false.
CborResult<bool> read_leaf_or_open(CborReader& r, const CborHead& h, std::vector<Frame>& stack, BufferedValue& out) {
  auto& v = out.storage();
  switch (h.type) {
    case Type::UInt:
      v = h.arg;
      return true;
    case Type::NegInt:
      if (h.arg > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return semantic_error(wide_integer(negative_to_string(h.arg), cbor_msg::kI128));
      }
      v = static_cast<std::int64_t>(-1 - static_cast<std::int64_t>(h.arg));
      return true;
    case Type::Float:
      v = h.f;
      return true;
    case Type::Simple:
      switch (h.arg) {
        case 20: v = false; return true;
        case 21: v = true; return true;
        case 22:
        case 23: v = BufferedValue::Null{}; return true;
        default: return semantic_error(invalid_type_message("simple", "known simple value"));
      }
    case Type::Break:
      return semantic_error(invalid_type_message("break", "non-break"));
    case Type::Text: {
      v = std::string();
      KS_TRY_VOID(r.read_string_after(h, std::get<std::string>(v)));
      return true;
    }
    case Type::Bytes: {
      v = BufferedValue::Bytes{};
      KS_TRY_VOID(r.read_string_after(h, std::get<BufferedValue::Bytes>(v).data));
      return true;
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
    case Type::Array:
      KS_TRY_VOID(r.enter());
      stack.emplace_back(false, h.arg, h.indefinite);
      stack.back().items.reserve(r.reserve_hint(h.arg, sizeof(BufferedValue)));
      return false;
    case Type::Map:
      KS_TRY_VOID(r.enter());
      stack.emplace_back(true, h.arg, h.indefinite);
      stack.back().entries.reserve(r.reserve_hint(h.arg, sizeof(BufferedValue::Map::value_type)));
      return false;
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
  CborResult<BufferedValue> result{BufferedValue()};
  BufferedValue done;
  CborHead h = first;
  for (;;) {
    bool have = KS_TRY(read_leaf_or_open(reader, h, stack, done));
    // Attach finished values to their parents, closing containers that end.
    for (;;) {
      if (have) {
        if (stack.empty()) {
          *result = std::move(done);
          return result;
        }
        Frame& top = stack.back();
        if (!top.map) {
          top.items.push_back(std::move(done));
        } else if (!top.has_key) {
          top.key = std::move(done);
          top.has_key = true;
        } else {
          top.entries.emplace_back(std::move(top.key), std::move(done));
          top.has_key = false;
        }
        have = false;
      }
      Frame& top = stack.back();
      bool closed = false;
      if (!(top.map && top.has_key)) {
        if (top.indefinite) {
          CborHead p;
          if (const auto f = reader.peek_raw(p); f != CborReader::Fault::None) return fail(reader.fault_error(f));
          if (p.type == Type::Break) {
            reader.next_raw(p);
            closed = true;
          }
        } else if (top.remaining == 0) {
          closed = true;
        } else {
          --top.remaining;
        }
      }
      if (closed) {
        if (top.map) {
          done.storage() = std::move(top.entries);
        } else {
          done.storage() = std::move(top.items);
        }
        have = true;
        stack.pop_back();
        reader.leave();
        continue;
      }
      if (const auto f = reader.next_raw(h); f != CborReader::Fault::None) return fail(reader.fault_error(f));
      break;
    }
  }
}

}  // namespace kestavo

#include "codec/cbor_buffered.hpp"

#include <limits>
#include <optional>

#include "codec/cbor_tree.hpp"
#include "codec/value_description.hpp"

namespace kestavo {

namespace {
using Type = CborHead::Type;

// Shared by tags that are not small bignums and by every head that reaches the end of read_leaf's
// switch.
constexpr std::string_view kTaggedRefusal = "untagged and internally tagged enums do not support enum input";

// A wide integer met where "any value" is expected.
std::string wide_integer(std::string digits, std::string_view type) {
  // The description passed on is "integer `{digits}` as {type}", with "any value" as what was
  // expected.
  return invalid_type_message("integer `" + digits + "` as " + std::string(type), "any value");
}

// What a buffered value accepts besides arrays and maps.
struct BufferedRules {
  static CborResult<void> read_leaf(CborReader& r, const CborHead& h, BufferedValue& out) {
    auto& v = out.storage();
    switch (h.type) {
      case Type::UInt:
        v = h.arg;
        return Ok{};
      case Type::NegInt:
        // A negative head stands for -1 - arg, so an arg above the int64 maximum gives a value
        // below the int64 range; for example arg 2^63 stands for -2^63 - 1, which is refused as an
        // i128.
        if (h.arg > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return semantic_error(wide_integer(negative_to_string(h.arg), cbor_msg::kI128));
        }
        // With arg 0 this gives -1, and with arg at the int64 maximum it gives the int64 minimum,
        // so the arithmetic stays in range.
        v = static_cast<std::int64_t>(-1 - static_cast<std::int64_t>(h.arg));
        return Ok{};
      case Type::Float:
        v = h.f;
        return Ok{};
      case Type::Simple:
        // 20 and 21 are false and true; null (22) and undefined (23) both become Null; every other
        // simple value is refused.
        switch (h.arg) {
          case 20: v = false; return Ok{};
          case 21: v = true; return Ok{};
          case 22:
          case 23: v = BufferedValue::Null{}; return Ok{};
          default: return semantic_error(invalid_type_message("simple", "known simple value"));
        }
      case Type::Break:
        return semantic_error(invalid_type_message("break", "non-break"));
      case Type::Text: {
        // The variant is set to an empty text first, so read_string_after appends straight into
        // the held string, joining indefinite chunks and checking UTF-8.
        v = std::string();
        return r.read_string_after(h, std::get<std::string>(v));
      }
      case Type::Bytes: {
        v = BufferedValue::Bytes{};
        return r.read_string_after(h, std::get<BufferedValue::Bytes>(v).data);
      }
      case Type::Tag: {
        // A magnitude comes back only for tag 2 or 3 over a definite byte string of at most 16
        // bytes; any other tag is refused with its content unread.
        const std::optional<unsigned __int128> m = KS_TRY(r.try_read_small_bignum_after(h));
        if (!m) return semantic_error(std::string(kTaggedRefusal));
        // Tag 2 is a positive bignum, reported as a u128 and never held.
        if (h.arg == 2) return semantic_error(wide_integer(u128_to_string(*m), cbor_msg::kU128));
        // Tag 3 stands for -1 - m; an m above the signed 128-bit maximum cannot be described as an
        // i128, so it is refused as too large.
        if (*m > (~static_cast<unsigned __int128>(0) >> 1)) return semantic_error(std::string(cbor_msg::kTooLarge));
        return semantic_error(wide_integer(negative_to_string(*m), cbor_msg::kI128));
      }
      case Type::Array:
      case Type::Map:
        break;  // read by the tree reader
    }
    return semantic_error(std::string(kTaggedRefusal));
  }
};

// The same, told by a form where each item stands.
struct PlacedRules : BufferedRules {
  using Place = BufferedPlace;
  // Borrowed from read_buffered's caller for the length of the read.
  const BufferedForm* form;

  Place element(Place array, std::uint64_t index) const { return form->element(array, index); }
  Place value(Place map, const BufferedValue& key) const { return form->value(map, key); }
  // Later elements see the container's new place, for example once a tag has named a variant.
  void settle(Place& container, std::uint64_t index, const BufferedValue* key, const BufferedValue& item) const {
    container = form->settle(container, index, key, item);
  }
  bool refuses(const CborHead& h, Place place) const { return form->refuses(place, h.type); }
  // The held tree keeps the refused item's kind, as an empty text, byte string, array or map, or
  // Null for any other type, although its content was never read.
  static void stand_in(const CborHead& h, BufferedValue& out) {
    auto& v = out.storage();
    switch (h.type) {
      case Type::Text: v = std::string(); break;
      case Type::Bytes: v = BufferedValue::Bytes{}; break;
      case Type::Array: v = BufferedValue::Array{}; break;
      case Type::Map: v = BufferedValue::Map{}; break;
      default: v = BufferedValue::Null{}; break;
    }
  }
};

}  // namespace

CborResult<BufferedValue> read_buffered(CborReader& reader, const BufferedForm* form, BufferedPlace place, bool* cut) {
  CborHead h = KS_TRY(reader.next());
  // Without a form, the place and cut arguments are not used.
  if (form == nullptr) return read_cbor_tree<BufferedValue, BufferedRules>(reader, h);
  // PlacedRules is built as an aggregate: its empty base first, then the form pointer.
  return read_cbor_tree<BufferedValue>(reader, h, PlacedRules{{}, form}, place, cut);
}

}  // namespace kestavo

#pragma once
// The shared record reader over CBOR maps, and the decoder's form of an
// enumeration without data.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "codec/cbor_reader.hpp"
#include "codec/record_reader.hpp"

namespace kestavo {

// A byte of a byte string standing for a list, refused where `expected`
// was due: the byte is described as the small integer it stands for.
CborError byte_refusal(std::uint8_t byte, std::string_view expected);

// Map access for read_record_map: keys by the key rule (tags passed over,
// a text or byte string of definite length within the scratch area),
// unknown keys' values skipped whole.
class CborMapAccess {
 public:
  using Error = CborError;
  static CborError make_error(std::string message) { return CborError::semantic(std::move(message)); }

  CborMapAccess(CborReader& reader, CborMapCursor& map) : reader_(reader), map_(map) {}

  // Records read often are tried in their written form before they come
  // here (RecordFields<T>::written_first).
  CborResult<NextField> next_field(const RecordSpec& spec);
  CborResult<void> begin_value() { return Ok{}; }
  CborResult<void> skip_value() { return reader_.skip(); }
  CborReader& reader() { return reader_; }

 private:
  CborReader& reader_;
  CborMapCursor& map_;
  FieldFinder fields_;
};

// Reads one record from a map (tags before it passed over; any other item
// refused as an invalid type expecting `expected`); the map holds a level
// of the nesting budget while it is read. on_field(index, reader) reads the
// value of each field met.
template <class OnField>
CborResult<void> read_cbor_record(CborReader& reader, const RecordSpec& spec, OnField&& on_field,
                                  std::string_view expected = "map") {
  CborMapCursor map = KS_TRY(reader.begin_map(expected));
  CborMapAccess access(reader, map);
  return read_record_map(access, spec, [&](std::size_t i, CborMapAccess& a) { return on_field(i, a.reader()); });
}

// A record refusal from the buffered readers, as the decoder reports it.
inline CborError to_cbor_error(RecordError&& e) { return CborError::semantic(std::move(e.message)); }

#define KS_TRY_RECORD(expr)                                                         \
  ({                                                                                \
    auto ks_try_record_ = (expr);                                                   \
    if (!ks_try_record_.ok())                                                       \
      return ::kestavo::fail(::kestavo::to_cbor_error(std::move(ks_try_record_).error())); \
    std::move(ks_try_record_).value();                                              \
  })

// An enumeration value without data. Tags before it are passed over. The
// writers produce the variant's name as a text (definite, within the
// scratch area; a longer or indefinite one is refused expecting "str or
// bytes"). A one-entry map whose key names the variant (a text or byte
// string) is also taken, provided its value is a unit, null or undefined
// (else "invalid type: {found}, expected unit"), so the map is read whole.
// Anything else, a byte string included, is an invalid type expecting
// "enum"; a name of no variant gives the unknown-variant message.
// The name standing next as written (WrittenCursor::variant) is taken
// first; read_cbor_unit_variant_general is the rule without that fast path.
CborResult<std::size_t> read_cbor_unit_variant(CborReader& reader, std::span<const std::string_view> names);
CborResult<std::size_t> read_cbor_unit_variant_general(CborReader& reader, std::span<const std::string_view> names);

// The index of `name` among `names`, or the unknown-variant refusal (a byte
// string's bytes shown as text with invalid sequences replaced).
CborResult<std::size_t> match_variant_name(std::string_view name, std::span<const std::string_view> names);

}  // namespace kestavo

// Reads arbitrary bytes as a generic CBOR value in the three ways the
// readers do: as a JSON value, as a buffered value, and as a buffered value
// turned into a JSON value. A JSON value read must write back to bytes that
// read again to the same value; copies convert as their originals do.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/buffered_reader.hpp"
#include "codec/cbor_buffered.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/json_value_cbor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestavo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    CborReader reader(input);
    auto value = read_json_value(reader);
    if (reader.reserved_bytes() >
        CborReader::kReserveCapBytes + CborReader::kReserveBytesPerInputByte * input.size()) {
      __builtin_trap();
    }
    if (value.ok()) {
      std::string bytes;
      CborWriter w(bytes);
      write_json_value(w, *value);
      CborReader again(bytes);
      auto back = read_json_value(again);
      if (!back.ok() || again.remaining() != 0 || !(*back == *value)) __builtin_trap();
    } else {
      (void)value.error().debug();
    }
  }
  CborReader reader(input);
  auto buffered = read_buffered(reader);
  if (!buffered.ok()) return 0;
  // A copy converts as the original does (JSON values hold no NaN, so
  // their equality is reflexive).
  BufferedValue copy = *buffered;
  auto converted = read_buffered_json_value(*buffered, BufferOrigin::Cbor);
  auto converted_copy = read_buffered_json_value(copy, BufferOrigin::Cbor);
  if (converted.ok() != converted_copy.ok()) __builtin_trap();
  if (!converted.ok()) {
    if (converted.error().message != converted_copy.error().message) __builtin_trap();
    return 0;
  }
  const JsonValue same = *converted;
  if (!(same == *converted) || !(*converted_copy == *converted)) __builtin_trap();
  return 0;
}

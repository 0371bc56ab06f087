// Reads arbitrary bytes as a list of diagnostics in its CBOR form. Whatever
// is read must write back and read again to the same list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "plan/diagnostic_cbor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestavo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CborReader reader(input);
  auto list = DiagnosticsCborCodec::read(reader);
  if (!list.ok()) {
    (void)list.error().debug();
    return 0;
  }
  std::string bytes;
  CborWriter w(bytes);
  DiagnosticsCborCodec::write(w, *list);
  CborReader again(bytes);
  auto back = DiagnosticsCborCodec::read(again);
  if (!back.ok() || *back != *list || again.remaining() != 0) __builtin_trap();
  return 0;
}

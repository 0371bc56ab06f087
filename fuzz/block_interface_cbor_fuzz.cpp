// Reads arbitrary bytes as one block interface in CBOR; every outcome must be
// an interface or an error. An interface read must write bytes that read
// back to an interface writing the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "ir/block_interface_cbor.hpp"

namespace {

std::string write(const kestavo::BlockInterface& iface) {
  std::string out;
  kestavo::CborWriter w(out);
  kestavo::RecordCborCodec<kestavo::BlockInterface>::write(w, iface);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kestavo::CborReader reader(bytes);
  auto iface = kestavo::RecordCborCodec<kestavo::BlockInterface>::read(reader);
  if (!iface.ok()) return 0;
  const std::string first = write(*iface);
  kestavo::CborReader again_reader(first);
  auto again = kestavo::RecordCborCodec<kestavo::BlockInterface>::read(again_reader);
  if (!again.ok() || again_reader.remaining() != 0 || write(*again) != first) std::abort();
  return 0;
}

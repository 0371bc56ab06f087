// Reads arbitrary bytes as a plan map. Whatever is read must write back and
// read again to the same plan (compared through its written bytes, which
// are the same on every run).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "artifact/compiled_plan_cbor.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestavo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CborReader reader(input, 2046);
  auto plan = read_compiled_plan(reader);
  if (!plan.ok()) {
    (void)plan.error().debug();
    return 0;
  }
  std::string bytes;
  CborWriter w(bytes);
  write_compiled_plan(w, *plan);
  CborReader again(bytes, 2046);
  auto back = read_compiled_plan(again);
  if (!back.ok() || again.remaining() != 0) __builtin_trap();
  std::string rewritten;
  CborWriter w2(rewritten);
  write_compiled_plan(w2, *back);
  if (rewritten != bytes) __builtin_trap();
  return 0;
}

// Reads arbitrary bytes as a JSON value, as a buffered value and by skipping;
// the three must agree on whether the text is well formed (up to the nesting
// limit, which only the first two apply), and a value read must write back
// to text that reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codec/json_reader.hpp"
#include "codec/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kestavo::read_json_document(text, [](kestavo::JsonReader& r) { return r.read_value(); });
  auto buffered = kestavo::read_json_document(text, [](kestavo::JsonReader& r) { return r.read_buffered(); });
  if (value.ok() != buffered.ok()) std::abort();
  if (!value.ok()) {
    if (value.error().to_string() != buffered.error().to_string()) std::abort();
    return 0;
  }
  auto skipped = kestavo::read_json_document(text, [](kestavo::JsonReader& r) -> kestavo::JsonResult<int> {
    KS_TRY_VOID(r.skip_value());
    return 0;
  });
  if (!skipped.ok()) std::abort();
  const std::string written = kestavo::to_json_text(*value);
  auto again = kestavo::read_json_document(written, [](kestavo::JsonReader& r) { return r.read_value(); });
  if (!again.ok() || !(*again == *value) || kestavo::to_json_text(*again) != written) std::abort();
  return 0;
}

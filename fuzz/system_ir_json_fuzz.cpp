// Reads arbitrary bytes as a system description document; every outcome must
// be a description or an error. A description read must write to text that
// reads back to a description writing the same text. (Only one refusal is
// allowed on that second read: the writer fills in empty maps the input left
// out, which may open one level more than the reader allows.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ir/system_ir_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto system = kestavo::SystemIr::read_json(text);
  if (!system.ok()) return 0;
  auto written = system->write_json();
  if (!written.ok()) std::abort();  // a read description is a tree, far below the node limit
  auto again = kestavo::SystemIr::read_json(*written);
  if (!again.ok()) {
    if (again.error().message != "recursion limit exceeded") std::abort();
    return 0;
  }
  auto rewritten = again->write_json();
  if (!rewritten.ok() || *rewritten != *written || !(*again == *kestavo::SystemIr::read_json(*rewritten))) {
    std::abort();
  }
  return 0;
}

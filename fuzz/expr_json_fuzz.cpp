// Reads arbitrary bytes as an expression document; every outcome must be a
// node or an error, the same whether the reader goes straight through the
// text or through the buffered content. A node read must write back to text
// that reads back to the same node, and then to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ir/expr_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto node = kestavo::parse_expr_json(text);
  auto exact = kestavo::read_json_document(text, [](kestavo::JsonReader& r) {
    return kestavo::read_expr_buffered_json(r);
  });
  if (node.ok() != exact.ok()) std::abort();
  if (!node.ok()) {
    if (node.error().to_string() != exact.error().to_string()) std::abort();
    return 0;
  }
  if (!(*node == *exact)) std::abort();
  const std::string written = kestavo::to_expr_json(*node);
  auto again = kestavo::parse_expr_json(written);
  if (!again.ok() || !(*again == *node) || kestavo::to_expr_json(*again) != written) std::abort();
  return 0;
}

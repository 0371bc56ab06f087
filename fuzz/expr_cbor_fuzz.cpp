// Reads arbitrary bytes as an expression in its CBOR form, the direct way
// and the buffered way, which must agree in every outcome. Whatever is read
// must write back to bytes that read again to the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "ir/expr_cbor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestavo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CborReader reader(input);
  auto node = read_expr(reader);
  CborReader exact_reader(input);
  auto exact = read_expr_buffered(exact_reader);
  if (node.ok() != exact.ok()) __builtin_trap();
  if (!node.ok()) {
    if (node.error().debug() != exact.error().debug()) __builtin_trap();
    return 0;
  }
  if (!(*node == *exact) || reader.position() != exact_reader.position()) __builtin_trap();
  std::string first;
  CborWriter w1(first);
  write_expr(w1, *node);
  CborReader again(first);
  auto back = read_expr(again);
  if (!back.ok() || again.remaining() != 0) __builtin_trap();
  std::string second;
  CborWriter w2(second);
  write_expr(w2, *back);
  if (first != second) __builtin_trap();
  return 0;
}

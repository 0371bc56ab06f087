#pragma once
// The artifact's frame of a whole content, made by the product's frame
// writer in one piece: the compressed input of the reader tests.

#include <string>
#include <string_view>

#include "artifact/zstd_stream.hpp"

namespace kestavo::test {

inline std::string zstd_frame(std::string_view content) {
  ZstdFrameWriter frame;
  frame.consume(content);
  return frame.finish().value();
}

}  // namespace kestavo::test

#pragma once
// Shared blocks for the nodes of one read.

#include <cstddef>

namespace kestavo {

// While one lives, the operation and signal nodes this thread builds are
// placed one after the other in shared blocks rather than in an allocation
// each: a read of many small trees then allocates once per block. A block
// is freed when the last of its nodes goes (on any thread) and the slab
// has moved on from it. Nothing else about a node changes. A slab made
// inside another stands for it until it goes.
class ExprNodeSlab {
 public:
  ExprNodeSlab();
  ~ExprNodeSlab();
  ExprNodeSlab(const ExprNodeSlab&) = delete;
  ExprNodeSlab& operator=(const ExprNodeSlab&) = delete;

  // Bytes of a block; a node larger than a sixteenth of it is allocated
  // alone.
  static constexpr std::size_t kBlockBytes = std::size_t{8} << 10;

  // Room for `bytes` at a multiple of 8, the block's handle just in front,
  // or null when the node is to be allocated alone.
  void* place(std::size_t bytes);
  // One node fewer in the block whose handle is `handle`.
  static void release(const void* handle) noexcept;

 private:
  struct Block;
  Block* block_ = nullptr;
  std::size_t used_ = 0;
  ExprNodeSlab* outer_;
};

}  // namespace kestavo

#include "codec/cbor_containers.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "artifact/execution_slices_cbor.hpp"

namespace kestavo {
namespace {

// Lists longer than one reservation may hold: each time the reserved room
// is used up the reader is asked again for the rest of the declared count,
// so the list ends with no room to spare.
TEST(CborContainers, ReadListsEndWithExactCapacity) {
  constexpr std::size_t kPerReservation = CborReader::kReserveCapBytes / sizeof(std::uint64_t);
  for (const std::size_t n : {std::size_t{1}, std::size_t{3}, kPerReservation + 1, 2 * kPerReservation + 5}) {
    std::string doc;
    CborWriter w(doc);
    w.array(n);
    for (std::size_t i = 0; i < n; ++i) w.uint(i % 24);
    CborReader r(doc);
    const CborResult<std::vector<std::uint64_t>> list = ListCodec<U64Codec>::read(r);
    ASSERT_TRUE(list.ok()) << n;
    EXPECT_EQ(list->size(), n);
    EXPECT_EQ(list->capacity(), n);
    EXPECT_EQ(list->back(), (n - 1) % 24);
  }
}

TEST(CborContainers, ReadSliceBlocksEndWithExactCapacity) {
  constexpr std::size_t kPerReservation = CborReader::kReserveCapBytes / SliceBlocks::kRowBytes;
  ExecutionSlice slice;
  for (std::size_t i = 0; i < kPerReservation + 7; ++i) {
    slice.blocks.push_back(BlockExecutionSlice{.block_path = "b" + std::to_string(i), .effects = {"e"}});
  }
  std::string doc;
  CborWriter w(doc);
  RecordCborCodec<ExecutionSlice>::write(w, slice);
  CborReader r(doc);
  const CborResult<ExecutionSlice> back = RecordCborCodec<ExecutionSlice>::read(r);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, slice);
  EXPECT_EQ(back->blocks.capacity(), kPerReservation + 7);
}

}  // namespace
}  // namespace kestavo

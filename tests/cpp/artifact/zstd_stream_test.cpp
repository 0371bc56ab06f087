/*
 * Tests the streaming zstd writer and decoder against frames built in one piece by a test helper.
 * The writer must give the same bytes whatever size the pieces fed to it are. Its frames must
 * carry no content size, checksum or dictionary id. The decoder must read consecutive frames, pass
 * over skippable ones and report exact failure messages. Each decoder step may produce at most
 * kOutputStep bytes, and fill_in_place must grow a caller's buffer only when too little room is
 * left.
 */
#include "artifact/zstd_stream.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>

#include "testing/zstd_frame.hpp"

namespace kestavo {
namespace {

// Deterministic content: indices divisible by 7 take the top byte of a linear congruential
// sequence, and every other index cycles through 'a'..'m' by i % 13. For example, index 1 is 'b'
// and index 14 is arbitrary.
std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((i % 7 == 0) ? (x >> 24) : 'a' + (i % 13));
  }
  return s;
}

// Everything one full decode produced: the output joined in order, the failure message if one was
// reported, and the largest single step so tests can bound step size.
struct Decoded {
  std::string content;
  std::string failure;  // empty when none
  std::size_t largest_step = 0;
};

// Calls fill until it returns false and only then reads failure(), so output decoded before an
// error is still kept in content.
Decoded decode(std::string_view input) {
  ZstdStreamDecoder d(input);
  Decoded out;
  std::string step;
  while (d.fill(step)) {
    out.largest_step = std::max(out.largest_step, step.size());
    out.content += step;
    // Clearing step after each round makes its size reflect one fill call alone.
    step.clear();
  }
  if (d.failure()) out.failure = d.failure()->message;
  return out;
}

// A frame from the one-shot API with checksum and content size.
std::string checked_frame(std::string_view content) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  // ZSTD_compressBound is the worst-case compressed size, so one ZSTD_compress2 call fits, and the
  // string is then cut down to the n bytes written.
  std::string out(ZSTD_compressBound(content.size()), '\0');
  const std::size_t n = ZSTD_compress2(c, out.data(), out.size(), content.data(), content.size());
  ZSTD_freeCCtx(c);
  out.resize(n);
  return out;
}

// The content is 3 MiB plus 12345 bytes, so every piece size except the whole leaves a short last
// piece; for example, 3158073 % 1000 = 73.
TEST(ZstdStream, FrameFromPiecesEqualsTheFrameOfTheWhole) {
  const std::string content = patterned((std::size_t{3} << 20) + 12345);
  const std::string whole = test::zstd_frame(content);
  for (std::size_t piece : {std::size_t{1000}, std::size_t{4096}, std::size_t{131072}, std::size_t{1} << 20,
                            content.size()}) {
    ZstdFrameWriter frame;
    for (std::size_t at = 0; at < content.size(); at += piece) {
      frame.consume(std::string_view(content).substr(at, piece));
    }
    EXPECT_EQ(frame.finish().value(), whole) << piece;
  }
  // A writer that consumed nothing must still finish with the frame of empty content.
  ZstdFrameWriter empty;
  EXPECT_EQ(empty.finish().value(), test::zstd_frame(""));
}

// Covers empty, small and multi-block content; ZSTD_CONTENTSIZE_UNKNOWN confirms the header has no
// content size.
TEST(ZstdStream, OneFrameWithoutSizeChecksumOrDictionary) {
  for (std::size_t n : {std::size_t{0}, std::size_t{23}, std::size_t{200000}}) {
    const std::string content = patterned(n);
    const std::string frame = test::zstd_frame(content);
    ASSERT_GE(frame.size(), 5u);
    // Magic number, then a frame header descriptor with no flag set.
    EXPECT_EQ(frame.substr(0, 5), std::string("\x28\xB5\x2F\xFD\x00", 5)) << n;
    EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);
    EXPECT_EQ(ZSTD_getDictID_fromFrame(frame.data(), frame.size()), 0u);
    const Decoded d = decode(frame);
    EXPECT_EQ(d.failure, "");
    EXPECT_EQ(d.content, content);
    EXPECT_LE(d.largest_step, ZstdStreamDecoder::kOutputStep);
  }
}

// Mixes a frame without checksum, a skippable frame and a checksummed one-shot frame, so the
// decoder must go on past each frame end instead of stopping after the first.
TEST(ZstdStream, ReadsFramesOneAfterAnother) {
  const std::string a = patterned(70000);
  const std::string b = "second";
  // A skippable frame between them is passed over.
  const std::string skippable = std::string("\x50\x2A\x4D\x18\x03\x00\x00\x00xyz", 11);
  const std::string input = test::zstd_frame(a) + skippable + checked_frame(b);
  const Decoded d = decode(input);
  EXPECT_EQ(d.failure, "");
  EXPECT_EQ(d.content, a + b);
}

// Truncation at any point, including empty input, gives "incomplete frame". Bytes after a complete
// frame that start no frame give the descriptor message. Flipping the last byte, which lies in the
// checksum, fails the checksum check.
TEST(ZstdStream, Failures) {
  const std::string frame = test::zstd_frame(patterned(5000));
  std::string bad_checksum = checked_frame("checked content");
  bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 0x55);
  const struct {
    const char* name;
    std::string input;
    const char* failure;
  } cases[] = {
      {"empty", "", "incomplete frame"},
      {"cut inside the header", frame.substr(0, 3), "incomplete frame"},
      {"cut inside the frame", frame.substr(0, frame.size() - 1), "incomplete frame"},
      {"zero bytes after a frame", frame + std::string(8, '\0'), "Unknown frame descriptor"},
      {"no frame at all", "\xA2\x6Eschema_version\x08", "Unknown frame descriptor"},
      {"checksum mismatch", bad_checksum, "Restored data doesn't match checksum"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.input).failure, c.failure) << c.name;
  }
}

// fill_in_place writes at offset used in buffer, keeping the held prefix, and advances used. Bytes
// past used count as free room, so each case checks how much the buffer grows for that room.
TEST(ZstdStream, WritesInPlaceAfterTheContentHeld) {
  const std::string content = patterned(300000);
  const std::string frame = test::zstd_frame(content);
  const std::string held = "held before";
  const struct {
    const char* name;
    std::size_t room;  // bytes past the content at the start
  } cases[] = {{"no room", 0}, {"short room", 1000}, {"room for two steps", 2 * ZstdStreamDecoder::kOutputStep}};
  for (const auto& c : cases) {
    ZstdStreamDecoder d(frame);
    std::string buffer = held + std::string(c.room, '?');
    std::size_t used = held.size();
    std::size_t steps = 0;
    for (;;) {
      const std::size_t size_before = buffer.size();
      const std::size_t used_before = used;
      if (!d.fill_in_place(buffer, used)) break;
      ++steps;
      EXPECT_GT(used, used_before) << c.name;
      EXPECT_LE(used - used_before, ZstdStreamDecoder::kOutputStep) << c.name;
      // The buffer grows only when the room is shorter than a step, to a step.
      const bool short_room = size_before - used_before < ZstdStreamDecoder::kOutputStep;
      EXPECT_EQ(buffer.size(), short_room ? used_before + ZstdStreamDecoder::kOutputStep : size_before) << c.name;
    }
    EXPECT_EQ(d.failure(), std::nullopt) << c.name;
    // Each step adds at most kOutputStep bytes, so the step count cannot be lower than content
    // size divided by the step.
    EXPECT_GE(steps, content.size() / ZstdStreamDecoder::kOutputStep) << c.name;
    EXPECT_EQ(buffer.substr(0, used), held + content) << c.name;
  }
}

// drain consumes the rest of the input after one step; produced() still counts all 100000 decoded
// bytes, and the trailing byte surfaces as a failure.
TEST(ZstdStream, DrainDropsTheRest) {
  const std::string input = test::zstd_frame(patterned(100000)) + "\x01";
  ZstdStreamDecoder d(input);
  std::string first;
  ASSERT_TRUE(d.fill(first));
  d.drain();
  EXPECT_TRUE(d.finished());
  ASSERT_TRUE(d.failure().has_value());
  EXPECT_EQ(d.failure()->message, "Unknown frame descriptor");
  EXPECT_EQ(d.produced(), 100000u);
}

}  // namespace
}  // namespace kestavo

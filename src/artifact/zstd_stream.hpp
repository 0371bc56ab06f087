#pragma once
// The artifact's compression layer over libzstd: one frame at level 3
// without dictionary, checksum or content size on the way out; frames read
// back one after another, in steps, on the way in. Failures carry the
// library's own error name; running out of memory throws std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "support/result.hpp"

typedef struct ZSTD_DCtx_s ZSTD_DCtx;
typedef struct ZSTD_CCtx_s ZSTD_CCtx;

namespace kestavo {

// A failure of the compression layer: the library's error name, or
// "incomplete frame".
struct ZstdError {
  std::string message;
  friend bool operator==(const ZstdError&, const ZstdError&) = default;
};

template <class T>
using ZstdResult = Expected<T, ZstdError>;

inline constexpr std::string_view kIncompleteFrame = "incomplete frame";

// The artifact's frame, made from content handed over piece by piece (as a
// CBOR writer's sink): the pieces go straight into the compressor and the
// frame grows in the output string, so the content is never held whole. The
// frame's bytes do not depend on how the content is cut into pieces.
class ZstdFrameWriter final : public CborSink {
 public:
  ZstdFrameWriter();
  ~ZstdFrameWriter() override;
  ZstdFrameWriter(const ZstdFrameWriter&) = delete;
  ZstdFrameWriter& operator=(const ZstdFrameWriter&) = delete;

  void consume(std::string_view bytes) override;
  // Ends the frame: the whole frame, or the library's first failure.
  ZstdResult<std::string> finish();

 private:
  // Runs the compressor over `in` in `mode` until it is taken (or, at the
  // end, until the frame is complete).
  void run(std::string_view in, int mode);

  ZSTD_CCtx* cctx_ = nullptr;
  std::string out_;
  std::size_t used_ = 0;  // bytes of out_ that hold the frame
  std::optional<ZstdError> failure_;
};

// Decompresses `input` step by step: each fill() appends at most 64 KiB of
// content. Frames that follow a complete one are read on and joined. At the
// end of the input, or at the first error, fill() returns false and
// failure() tells which (none, the library's error, or an incomplete frame).
class ZstdStreamDecoder final : public CborSource {
 public:
  static constexpr std::size_t kOutputStep = 65536;

  explicit ZstdStreamDecoder(std::string_view input);
  ~ZstdStreamDecoder() override;
  ZstdStreamDecoder(const ZstdStreamDecoder&) = delete;
  ZstdStreamDecoder& operator=(const ZstdStreamDecoder&) = delete;

  bool fill(std::string& out) override;
  // Decompresses straight into the room past `used`, which grows to a whole
  // step only when it is shorter.
  bool fill_in_place(std::string& out, std::size_t& used) override;
  // Decompresses what is left of the input and drops it.
  void drain();
  // After the end: whether the input was read whole without error.
  const std::optional<ZstdError>& failure() const { return failure_; }
  bool finished() const { return finished_; }
  // Content bytes produced so far.
  std::uint64_t produced() const { return produced_; }

 private:
  ZSTD_DCtx* dctx_ = nullptr;
  std::string_view input_;
  std::size_t in_pos_ = 0;
  std::size_t piece_size_ = 0;  // the library's recommended input step
  bool frame_complete_ = false;
  bool finished_ = false;
  std::optional<ZstdError> failure_;
  std::uint64_t produced_ = 0;
};

}  // namespace kestavo

/*
 * Wraps libzstd in two streaming objects. A writer compresses content handed to it piece by piece
 * into one frame, and a decoder reads concatenated frames from a fixed input in bounded steps.
 * Each keeps its first library failure in failure_, after which it does no more work; allocation
 * failures throw std::bad_alloc instead. finish() ends the writer and moves its buffer out.
 */
#include "artifact/zstd_stream.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>
#include <new>

namespace kestavo {

namespace {

constexpr int kLevel = 3;

// The library's failures become its error names; its allocation failures
// are ours.
ZstdError library_error(std::size_t code) {
  // Checked first so that memory exhaustion inside the library surfaces as an exception, like our
  // own allocation failures, rather than as a ZstdError.
  if (ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation) throw std::bad_alloc();
  return ZstdError{ZSTD_getErrorName(code)};
}

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// A context set up for the artifact's frame: level 3, no dictionary.
ZstdResult<std::unique_ptr<ZSTD_CCtx, CCtxFree>> artifact_cctx() {
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) throw std::bad_alloc();
  std::size_t rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, kLevel);
  if (ZSTD_isError(rc)) return fail(library_error(rc));
  rc = ZSTD_CCtx_loadDictionary(cctx.get(), nullptr, 0);
  if (ZSTD_isError(rc)) return fail(library_error(rc));
  return cctx;
}

}  // namespace

ZstdFrameWriter::ZstdFrameWriter() {
  ZstdResult<std::unique_ptr<ZSTD_CCtx, CCtxFree>> cctx = artifact_cctx();
  if (cctx.ok()) {
    // From here the writer owns the raw context and the destructor frees it. On failure cctx_
    // stays null and every later call returns early on failure_.
    cctx_ = cctx->release();
  } else {
    failure_ = std::move(cctx).error();
  }
}

ZstdFrameWriter::~ZstdFrameWriter() { ZSTD_freeCCtx(cctx_); }

void ZstdFrameWriter::run(std::string_view content, int mode) {
  if (failure_) return;
  const auto directive = static_cast<ZSTD_EndDirective>(mode);
  ZSTD_inBuffer in{content.data(), content.size(), 0};
  for (;;) {
    // The frame grows inside out_, which is kept at its full size.
    if (out_.size() - used_ < ZSTD_CStreamOutSize()) {
      // Doubles the buffer but always leaves at least one recommended output block free. For
      // example, with out_ empty and used_ 0 it grows to exactly ZSTD_CStreamOutSize().
      out_.resize(std::max(out_.size() * 2, used_ + ZSTD_CStreamOutSize()));
    }
    ZSTD_outBuffer out{out_.data() + used_, out_.size() - used_, 0};
    const std::size_t rc = ZSTD_compressStream2(cctx_, &out, &in, directive);
    if (ZSTD_isError(rc)) {
      failure_ = library_error(rc);
      return;
    }
    used_ += out.pos;
    // Continue mode stops once all input is taken. In end mode rc counts bytes still to flush, so
    // the loop repeats until rc is 0 and the frame is closed.
    if (directive == ZSTD_e_continue ? in.pos == in.size : rc == 0) return;
  }
}

void ZstdFrameWriter::consume(std::string_view bytes) { run(bytes, ZSTD_e_continue); }

ZstdResult<std::string> ZstdFrameWriter::finish() {
  // Started in continue mode even when empty: the frame then records no
  // content size.
  run({}, ZSTD_e_continue);
  run({}, ZSTD_e_end);
  if (failure_) return fail(*failure_);
  out_.resize(used_);
  return std::move(out_);
}

ZstdStreamDecoder::ZstdStreamDecoder(std::string_view input) : input_(input) {
  dctx_ = ZSTD_createDCtx();
  if (dctx_ == nullptr) throw std::bad_alloc();
  piece_size_ = ZSTD_DStreamInSize();
  std::size_t rc = ZSTD_DCtx_reset(dctx_, ZSTD_reset_session_only);
  if (!ZSTD_isError(rc)) rc = ZSTD_DCtx_loadDictionary(dctx_, nullptr, 0);
  if (ZSTD_isError(rc)) {
    ZSTD_freeDCtx(dctx_);
    dctx_ = nullptr;
    throw std::bad_alloc();
  }
}

ZstdStreamDecoder::~ZstdStreamDecoder() { ZSTD_freeDCtx(dctx_); }

bool ZstdStreamDecoder::fill(std::string& out) {
  std::size_t used = out.size();
  const bool more = fill_in_place(out, used);
  out.resize(used);
  return more;
}

bool ZstdStreamDecoder::fill_in_place(std::string& out, std::size_t& used) {
  while (!finished_) {
    if (in_pos_ == input_.size()) {
      finished_ = true;
      // Input ran out. This is a clean end only if the last frame read had completed; otherwise
      // the data stopped mid-frame.
      if (!frame_complete_) failure_ = ZstdError{std::string(kIncompleteFrame)};
      return false;
    }
    if (frame_complete_) {
      // More input after a complete frame: the next frame starts.
      const std::size_t rc = ZSTD_DCtx_reset(dctx_, ZSTD_reset_session_only);
      if (ZSTD_isError(rc)) {
        failure_ = library_error(rc);
        finished_ = true;
        return false;
      }
      frame_complete_ = false;
    }
    const std::size_t piece = std::min(piece_size_, input_.size() - in_pos_);
    ZSTD_inBuffer in{input_.data() + in_pos_, piece, 0};
    if (out.size() - used < kOutputStep) out.resize(used + kOutputStep);
    ZSTD_outBuffer step{out.data() + used, kOutputStep, 0};
    const std::size_t rc = ZSTD_decompressStream(dctx_, &step, &in);
    used += step.pos;
    in_pos_ += in.pos;
    if (ZSTD_isError(rc)) {
      failure_ = library_error(rc);
      finished_ = true;
      return false;
    }
    produced_ += step.pos;
    // rc 0 means a frame just ended. The next call either stops at end of input or resets the
    // context for a following frame.
    if (rc == 0) frame_complete_ = true;
    if (step.pos > 0) return true;
  }
  return false;
}

void ZstdStreamDecoder::drain() {
  std::string sink;
  while (fill(sink)) sink.clear();
}

}  // namespace kestavo

#pragma once
// A document handed to a streaming reader a few bytes at a time, so that
// every item can be split between two fills. Used by the tests and the
// fuzz targets.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "codec/cbor_reader.hpp"

namespace kestavo::test {

class PieceSource final : public CborSource {
 public:
  // `in_place`: pieces are written into the reader's room, as a
  // decompressor does, and the room left after each is filled with bytes
  // no document may hold there (a reader that looks past its content
  // reads them).
  PieceSource(std::string_view doc, std::size_t piece, bool in_place = false)
      : doc_(doc), piece_(piece), in_place_(in_place) {}
  bool fill(std::string& out) override {
    if (pos_ == doc_.size()) return false;
    const std::size_t n = std::min(piece_, doc_.size() - pos_);
    out.append(doc_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  bool fill_in_place(std::string& out, std::size_t& used) override {
    if (!in_place_) return CborSource::fill_in_place(out, used);
    if (pos_ == doc_.size()) return false;
    const std::size_t n = std::min(piece_, doc_.size() - pos_);
    if (out.size() - used < n) out.resize(used + n + kSpareRoom);
    out.replace(used, n, doc_.substr(pos_, n));
    used += n;
    pos_ += n;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(used), out.end(), '\xFF');
    return true;
  }

 private:
  static constexpr std::size_t kSpareRoom = 5;
  std::string_view doc_;
  std::size_t piece_;
  bool in_place_;
  std::size_t pos_ = 0;
};

}  // namespace kestavo::test

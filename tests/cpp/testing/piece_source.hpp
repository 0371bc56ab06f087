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
  PieceSource(std::string_view doc, std::size_t piece) : doc_(doc), piece_(piece) {}
  bool fill(std::string& out) override {
    if (pos_ == doc_.size()) return false;
    const std::size_t n = std::min(piece_, doc_.size() - pos_);
    out.append(doc_.substr(pos_, n));
    pos_ += n;
    return true;
  }

 private:
  std::string_view doc_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

}  // namespace kestavo::test

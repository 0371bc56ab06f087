#pragma once
// Texts kept end to end in one buffer and named by a 32-bit index: what a
// table of many short texts holds instead of a std::string (32 bytes, and
// a heap block past 15 bytes) per text. Index 0 is the empty text.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace kestavo {

// Appends `text` to `bytes`, a buffer whose texts are named by 32-bit
// offsets: the offset where it starts. A buffer past 4 GiB is refused as
// memory is.
inline std::uint32_t append_text32(std::string& bytes, std::string_view text) {
  if (text.size() > 0xFFFFFFFFu - bytes.size()) throw std::bad_alloc();
  const auto at = static_cast<std::uint32_t>(bytes.size());
  bytes.append(text);
  return at;
}

class TextStore {
 public:
  using Id = std::uint32_t;

  std::string_view text(Id id) const {
    return std::string_view(bytes_).substr(bounds_[id], bounds_[id + 1] - bounds_[id]);
  }
  Id add(std::string_view text) {
    if (text.empty()) return 0;
    append_text32(bytes_, text);
    bounds_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    return static_cast<Id>(bounds_.size() - 2);
  }
  // Room for this many more non-empty texts of this many bytes in all: a
  // caller that knows them fills the store without a regrowth, and exactly
  // sized, its shrink_to_fit has nothing to give back.
  void reserve(std::size_t texts, std::size_t bytes) {
    bytes_.reserve(bytes_.size() + bytes);
    bounds_.reserve(bounds_.size() + texts);
  }
  // Gives back the spare capacity of growth once the texts are all in.
  void shrink_to_fit() {
    bytes_.shrink_to_fit();
    bounds_.shrink_to_fit();
  }

 private:
  // Text i is bytes_[bounds_[i], bounds_[i + 1]).
  std::string bytes_;
  std::vector<std::uint32_t> bounds_{0, 0};
};

}  // namespace kestavo

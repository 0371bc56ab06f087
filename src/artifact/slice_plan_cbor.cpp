#include "artifact/slice_plan_cbor.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include "artifact/slice_plan_record.hpp"

namespace kestavo {

std::optional<SliceEntry> take_written_slice_entry(CborReader& r) {
  // Bytes looked at; a longer entry takes the ordinary path.
  constexpr std::size_t kWindow = 1024;
  // The triple, the shape's map and its payload array each take a level;
  // the shape's key is six bytes.
  if (r.budget_left() < 3 || r.scratch_size() < 6) return std::nullopt;
  const std::string_view b = r.bytes_ahead(kWindow);
  std::size_t at = 1;
  SliceEntry entry;
  std::string_view key;
  if (b.empty() || b[0] != '\x83' || !exact::take_u64(b, at, entry.start) ||
      !take_written_dimension(b, at, entry.dim) || !exact::take_text(b, at, key)) {
    return std::nullopt;
  }
  entry.key = std::string(key);
  r.skip_ahead(at);
  return entry;
}

template struct RecordCborCodec<SlicePlan>;

}  // namespace kestavo

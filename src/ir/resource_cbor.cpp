#include "ir/resource_cbor.hpp"

#include <cstdint>
#include <vector>

#include "codec/value_description.hpp"
#include "ir/system_ir_record.hpp"

namespace kestavo {

template struct RecordCborCodec<ResourceIr>;

CborResult<std::vector<Dimension>> DimListVecCodec::read(CborReader& r) {
  // The counts of each element (and its first two numbers), judged only
  // once the whole list has been read.
  struct Counts {
    std::uint64_t count = 0;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
  };
  std::vector<Counts> elements;
  CborList list = KS_TRY(r.begin_list());
  if (!list.from_bytes) elements.reserve(r.reserve_hint(list.remaining, sizeof(Counts)));
  for (;;) {
    const bool more = KS_TRY(r.next_element(list));
    if (!more) break;
    if (list.from_bytes) {
      return semantic_error(invalid_type_message(describe_unsigned(r.take_byte(list)), "array"));
    }
    CborList numbers = KS_TRY(r.begin_list());
    Counts c;
    for (;;) {
      const bool more_numbers = KS_TRY(r.next_element(numbers));
      if (!more_numbers) break;
      const std::uint64_t v = numbers.from_bytes ? r.take_byte(numbers) : KS_TRY(r.read_u64());
      if (c.count == 0) c.first = v;
      if (c.count == 1) c.second = v;
      ++c.count;
      // Past two counts only their number matters: a byte string's rest is
      // passed over in pieces, not walked byte by byte.
      if (c.count == 2 && numbers.from_bytes) {
        c.count += KS_TRY(r.finish_byte_list(numbers));
        break;
      }
    }
    elements.push_back(c);
  }
  std::vector<Dimension> out;
  out.reserve(elements.size());
  for (const Counts& c : elements) {
    Result<Dimension> d = dimension_from_list(c.count, c.first, c.second);
    if (!d.ok()) return semantic_error(d.error().message());
    out.push_back(*d);
  }
  return out;
}

}  // namespace kestavo

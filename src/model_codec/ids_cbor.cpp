#include "model_codec/ids_cbor.hpp"

#include <optional>
#include <string_view>
#include <tuple>

#include "codec/cbor_exact.hpp"
#include "codec/record.hpp"

namespace kestavo {

template <>
struct RecordFields<StoredId> {
  static constexpr auto fields = std::tuple{
      field<U32Codec>("idx", &StoredId::idx, kRequired),
      field<U32Codec>("version", &StoredId::version, kRequired),
  };
};

void write_id_fields(CborWriter& w, std::uint32_t idx, std::uint32_t version) {
  // The record's form, written without its generic walk: ids are the
  // commonest record of a plan.
  w.begin_flat(CborMajor::Map, 2);
  w.put_counted_bytes(RecordLayout<StoredId>::cbor_key(0));
  w.put_counted_uint(idx);
  w.put_counted_bytes(RecordLayout<StoredId>::cbor_key(1));
  w.put_counted_uint(version);
}

namespace {

// The written form {"idx": n, "version": v} at the read position, taken
// whole; nullopt, with nothing consumed, for anything else.
std::optional<StoredId> take_written_id(CborReader& r) {
  if (r.budget_left() == 0 || r.scratch_size() < 7) return std::nullopt;
  const std::string_view b = r.bytes_ahead(kWrittenIdLongest);
  std::size_t at = 0;
  StoredId id;
  if (!take_written_id(b, at, id)) return std::nullopt;
  r.skip_ahead(at);
  return id;
}

}  // namespace

CborResult<StoredId> read_id_fields(CborReader& r) {
  if (std::optional<StoredId> id = take_written_id(r)) return *id;
  return read_record_cbor<StoredId>(r);
}

}  // namespace kestavo

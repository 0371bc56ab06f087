#include "model_codec/ids_cbor.hpp"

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

CborResult<StoredId> read_other_id_fields(CborReader& r) { return read_record_cbor<StoredId>(r); }

}  // namespace kestavo

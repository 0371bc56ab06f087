#include "model_codec/ids_cbor.hpp"

#include <tuple>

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
  write_record_cbor(w, StoredId{idx, version});
}

CborResult<StoredId> read_id_fields(CborReader& r) { return read_record_cbor<StoredId>(r); }

}  // namespace kestavo

#include "model_codec/ids_cbor.hpp"

namespace kestavo {

void write_id_fields(CborWriter& w, std::uint32_t idx, std::uint32_t version) {
  // The record's form, written without its generic walk: ids are the
  // commonest record of a plan.
  w.begin_flat(CborMajor::Map, 2);
  w.put_counted_bytes(RecordLayout<StoredId>::cbor_key(0));
  w.put_counted_uint(idx);
  w.put_counted_bytes(RecordLayout<StoredId>::cbor_key(1));
  w.put_counted_uint(version);
}

}  // namespace kestavo

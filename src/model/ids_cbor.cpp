/*
 * Writes an id as the two-entry CBOR map of idx then version. It reads one back with
 * read_cbor_record against a two-field spec, storing each value, read as an unsigned 32-bit
 * integer, into idx or version by field position.
 */
#include "model/ids_cbor.hpp"

#include <array>

#include "codec/cbor_record.hpp"

namespace kestavo {

namespace {
constexpr std::array<FieldSpec, 2> kIdFields = {{{"idx", true}, {"version", true}}};
constexpr RecordSpec kIdSpec{kIdFields, "map", ""};
}  // namespace

void write_id_fields(CborWriter& w, std::uint32_t idx, std::uint32_t version) {
  w.map(2);
  w.text("idx");
  w.uint(idx);
  w.text("version");
  w.uint(version);
}

CborResult<StoredId> read_id_fields(CborReader& r) {
  StoredId id;
  KS_TRY_VOID(read_cbor_record(r, kIdSpec, [&](std::size_t field, CborReader& rr) -> CborResult<void> {
    const std::uint32_t v = KS_TRY(rr.read_u32());
    (field == 0 ? id.idx : id.version) = v;
    return Ok{};
  }));
  return id;
}

}  // namespace kestavo

/*
 * Compiles the diagnostic's CBOR record codec once, for every unit that declares it extern.
 */
#include "plan/diagnostic_cbor.hpp"

#include "plan/diagnostic_record.hpp"

namespace kestavo {

template struct RecordCborCodec<Diagnostic>;

}  // namespace kestavo

/*
 * Instantiates the record CBOR codecs for the signal mapping and vector layout.
 */
#include "artifact/vector_layout_cbor.hpp"

#include "artifact/vector_layout_record.hpp"

namespace kestavo {

template struct RecordCborCodec<SignalMapping>;

template struct RecordCborCodec<VectorLayout>;

}  // namespace kestavo

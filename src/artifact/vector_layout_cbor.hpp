#pragma once
// CBOR form of the vector layout: a map of the signal mappings and the
// manifold mapping. A signal mapping is {"port_layout": {port id: [offset,
// shape]}, "total_size": n}, the manifold mapping {"port_manifolds": {port
// id: manifold name}}. The [offset, shape] array (shape in its tagged form)
// is the offset-and-shape pair, which the effect layout uses too.


#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "model_codec/types_cbor.hpp"
#include "plan/vector_layout.hpp"

namespace kestavo {

// The offset-and-shape pair of any record with the two members (offset,
// shape), in this order. A byte string standing for the pair reads its
// first byte as the offset and refuses its second where a shape was due.
template <class T>
using OffsetShapeCodec = PairCodec<T, U64Codec, TaggedDimCodec>;

extern template struct RecordCborCodec<SignalMapping>;

// Every key required; nothing is checked between the mappings.
extern template struct RecordCborCodec<VectorLayout>;

}  // namespace kestavo

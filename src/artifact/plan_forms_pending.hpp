#pragma once
// Provisional codecs for plan parts whose forms are not in this tree yet:
// an empty map on the way out, the item skipped on the way in.

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"

namespace kestavo {

template <class T>
struct PendingCborCodec {
  static void write(CborWriter& w, const T&) { w.map(0); }
  static CborResult<T> read(CborReader& r) {
    KS_TRY_VOID(r.skip());
    return T{};
  }
};

}  // namespace kestavo

// A struct written as a tuple (TupleCodec, here of two elements) has one
// member per element: where it does not, the build stops naming the struct
// and the member without an element (by its position and type), or the
// element without a member (by its position). Its compact store's packing
// (PACKED) binds the members too, and stops the same way.
//
// A member added: the struct has three.
// build: -DMEMBERS=3
// first: tuple_codec_lacks_member<kestavo::compile_fail::SlotOf<std::
// first: 2, bool>
// expect: give the codec one, in the member's place
// build: -DMEMBERS=3 -DPACKED
// first: tuple_codec_lacks_member<kestavo::compile_fail::SlotOf<std::
// first: 2, bool>
// A member removed, then both: an element past the members, the second,
// then the first.
// build: -DMEMBERS=1
// first: tuple_codec_element_past_members<kestavo::compile_fail::SlotOf<std::
// first: 1>
// expect: remove it, or add its member to the struct
// build: -DMEMBERS=1 -DPACKED
// first: tuple_codec_element_past_members<kestavo::compile_fail::SlotOf<std::
// first: 1>
// build: -DMEMBERS=0
// first: tuple_codec_element_past_members<kestavo::compile_fail::SlotOf<std::
// first: 0>
#include <cstdint>
#include <string>

#include "codec/cbor_containers.hpp"
#include "codec/packed_records.hpp"

namespace kestavo::compile_fail {
// Over its text type, as a compact store rebinds it.
template <class Text>
struct SlotOf {
#if MEMBERS > 0
  Text name;
#endif
#if MEMBERS > 1
  std::uint64_t at = 0;
#endif
#if MEMBERS > 2
  bool extra = false;
#endif
};
using Slot = SlotOf<std::string>;
using SlotCodec = TupleCodec<Slot, TextCodec, U64Codec>;
}  // namespace kestavo::compile_fail

#ifdef PACKED
void pack(std::string& texts, const kestavo::compile_fail::Slot& s) {
  (void)kestavo::Packing<kestavo::compile_fail::SlotCodec>::pack(texts, s);
}
#else
void write(kestavo::CborWriter& w, const kestavo::compile_fail::Slot& s) {
  kestavo::compile_fail::SlotCodec::write(w, s);
}
kestavo::CborResult<kestavo::compile_fail::Slot> read(kestavo::CborReader& r) {
  return kestavo::compile_fail::SlotCodec::read(r);
}
#endif

// Reads arbitrary bytes as one block interface in CBOR, as the plan reads
// it: into the compact store, in its written form straight in, else the
// general way. Every outcome must be an interface or an error. An interface
// read must write (as a row of the store) bytes that read back to an
// interface writing the same bytes. The store's reading must also agree
// with the general record reader: over the whole buffer, in pieces of a few
// bytes, and with a small nesting budget and scratch area, each pair of
// outcomes (the interface written again, or the refusal, with where reading
// stopped) is the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "ir/block_interface.hpp"
#include "testing/piece_source.hpp"

namespace {

using namespace kestavo;

std::string write(const BlockInterface& iface) {
  const BlockInterfaces stored = {iface};
  std::string out;
  CborWriter w(out);
  write_record_cbor(w, stored[0]);
  return out;
}

CborResult<BlockInterface> read_stored(CborReader& r) {
  BlockInterfaces stored;
  KS_TRY_VOID(read_row(r, stored));
  return stored[0].owned();
}

template <class Read>
std::string outcome(CborReader& r, Read&& read) {
  auto v = read(r);
  const std::string out = v.ok() ? write(*v) : v.error().debug();
  return out + " @" + std::to_string(r.position()) + " " + std::to_string(r.budget_left());
}

const auto in_place = [](CborReader& r) { return read_stored(r); };
const auto by_records = [](CborReader& r) { return RecordCborCodec<BlockInterface>::read(r); };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    CborReader reader(bytes);
    auto iface = read_stored(reader);
    if (iface.ok()) {
      const std::string first = write(*iface);
      CborReader again_reader(first);
      auto again = read_stored(again_reader);
      if (!again.ok() || again_reader.remaining() != 0 || write(*again) != first) std::abort();
    }
  }
  {
    CborReader a(bytes, 64);
    CborReader b(bytes, 64);
    if (outcome(a, in_place) != outcome(b, by_records)) __builtin_trap();
  }
  // The least the written form takes, and less.
  for (const auto& [budget, scratch] : {std::pair<std::uint32_t, std::size_t>{5, 15}, {4, 12}}) {
    CborReader a(bytes, budget, scratch);
    CborReader b(bytes, budget, scratch);
    if (outcome(a, in_place) != outcome(b, by_records)) __builtin_trap();
  }
  {
    test::PieceSource sa(bytes, 3);
    test::PieceSource sb(bytes, 3);
    CborReader a(sa, 64);
    CborReader b(sb, 64);
    if (outcome(a, in_place) != outcome(b, by_records)) __builtin_trap();
  }
  return 0;
}

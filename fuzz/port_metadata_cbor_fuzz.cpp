// Reads arbitrary bytes as the plan's port table twice: through its reader,
// which takes records standing as written in place, and record by record
// through the general record reader; over the whole buffer, in pieces of a
// few bytes, and with a small nesting budget and scratch area. Each pair of
// outcomes (the table written again, or the refusal, with where reading
// stopped) must be the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "artifact/port_metadata.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "testing/piece_source.hpp"

namespace {

using namespace kestavo;

using test::PieceSource;

template <class Read>
std::string outcome(CborReader& r, Read&& read) {
  auto v = read(r);
  std::string out = v.ok() ? std::string() : v.error().debug();
  if (v.ok()) {
    CborWriter w(out);
    PortMetadataCborCodec::write(w, *v);
  }
  return out + " @" + std::to_string(r.position()) + " " + std::to_string(r.budget_left());
}

const auto in_place = [](CborReader& r) { return PortMetadataCborCodec::read(r); };
const auto by_records = [](CborReader& r) { return PortMetadataCborCodec::read_general(r); };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    CborReader a(input, 64);
    CborReader b(input, 64);
    if (outcome(a, in_place) != outcome(b, by_records)) __builtin_trap();
  }
  {
    CborReader a(input, 3, 12);
    CborReader b(input, 3, 12);
    if (outcome(a, in_place) != outcome(b, by_records)) __builtin_trap();
  }
  {
    PieceSource sa(input, 3);
    PieceSource sb(input, 3);
    CborReader a(sa, 64);
    CborReader b(sb, 64);
    if (outcome(a, in_place) != outcome(b, by_records)) __builtin_trap();
  }
  return 0;
}

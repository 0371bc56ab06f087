#pragma once
// The block program's field list (codec/record.hpp), shared by its CBOR form
// and its Python view.

#include <tuple>

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "ir/expr_codec.hpp"
#include "plan/block_program.hpp"

namespace kestavo {

// SortedMapCodec's form for a program's packed maps: the entries are read
// straight into the map and put in order once at the end.
template <class Map, class KeyC, class ValC>
struct PackedMapCodec {
  using value_type = Map;
  using Entry = typename Map::value_type;

  static void write(CborWriter& w, const Map& map) { MapCodec<Map, KeyC, ValC>::write(w, map); }
  static CborResult<Map> read(CborReader& r) {
    CborMapCursor cursor = KS_TRY(r.begin_map());
    Map out;
    if (!cursor.indefinite) out.reserve(r.reserve_hint(cursor.remaining, sizeof(Entry)));
    for (;;) {
      const bool more = KS_TRY(r.next_entry(cursor));
      if (!more) break;
      auto key = KS_TRY(KeyC::read(r));
      auto value = KS_TRY(ValC::read(r));
      out.append(Entry(std::move(key), std::move(value)));
    }
    out.settle();
    return out;
  }
  static CborResult<Map> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "map")); }
};

// Maps keyed by text (texts only, of any length); a repeated key keeps its
// later value.
using ProgramExprMapCodec = PackedMapCodec<ProgramExprMap, TextCodec, ExprCodec>;
using ProgramTextMapCodec = PackedMapCodec<ProgramTextMap, TextCodec, TextCodec>;

template <>
struct RecordFields<BlockProgram> {
  static constexpr auto fields = std::tuple{
      field<TextCodec>("path", &BlockProgram::path, kRequired),
      field<ProgramExprMapCodec>("state_outputs", &BlockProgram::state_outputs, kRequired),
      field<ProgramExprMapCodec>("input_outputs", &BlockProgram::input_outputs, kRequired),
      field<ProgramExprMapCodec>("dynamics", &BlockProgram::dynamics, kRequired),
      field<ProgramExprMapCodec>("next_step", &BlockProgram::next_step, kRequired),
      field<ProgramExprMapCodec>("constraints", &BlockProgram::constraints, kRequired),
      field<ProgramExprMapCodec>("effects", &BlockProgram::effects, kRequired),
      field<ProgramTextMapCodec>("effect_output_paths", &BlockProgram::effect_output_paths, kRequired),
  };
};

}  // namespace kestavo

#pragma once
// The block program's field list (codec/record.hpp), shared by its CBOR form
// and its Python view.

#include <tuple>

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "ir/expr_codec.hpp"
#include "plan/block_program.hpp"

namespace kestavo {

// MapCodec's form for a program's packed maps: the entries are read
// straight into the map and put in order once at the end.
template <class Map, class KeyC, class ValC>
struct PackedMapCodec : MapCodec<Map, KeyC, ValC> {
  static CborResult<Map> read(CborReader& r) {
    CborMapCursor cursor = KS_TRY(r.begin_map());
    Map out;
    if (!cursor.indefinite) out.reserve(r.reserve_hint(cursor.remaining, sizeof(typename Map::value_type)));
    for (;;) {
      if (!KS_TRY(r.next_entry(cursor))) break;
      auto key = KS_TRY(KeyC::read(r));
      auto value = KS_TRY(ValC::read(r));
      out.append({std::move(key), std::move(value)});
    }
    out.settle();
    return out;
  }
  // Keys by their take, values by theirs or, without one, by their reader.
  static bool take(WrittenCursor& c, Map& out) {
    std::uint64_t n = 0;
    if (!c.head(5, n) || !c.enter()) return false;
    out.reserve(c.reserve_hint(n, sizeof(typename Map::value_type)));
    for (; n > 0; --n) {
      typename Map::value_type entry;
      if (!take_value<KeyC>(c, entry.first) || !take_value<ValC>(c, entry.second)) return false;
      out.append(std::move(entry));
    }
    c.leave();
    out.settle();
    return true;
  }
};

// Maps keyed by text (texts only, of any length); a repeated key keeps its
// later value.
using ProgramExprMapCodec = PackedMapCodec<ProgramExprMap, TextCodec, ExprCodec>;
using ProgramTextMapCodec = PackedMapCodec<ProgramTextMap, TextCodec, TextCodec>;

template <>
struct RecordFields<BlockProgram> {
  static constexpr bool written_first = true;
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

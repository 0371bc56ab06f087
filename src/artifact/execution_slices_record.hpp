#pragma once
// The field list of a block's part of an execution slice (codec/record.hpp),
// shared by its CBOR form and its Python view.

#include <string>
#include <string_view>
#include <tuple>

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "plan/execution_slices.hpp"

namespace kestavo {

// An ordered set of texts: written in its (byte) order, read in any order
// with repeats merged.
struct NameSetCodec {
  static void write(CborWriter& w, const SliceNameSet& set) {
    w.array(set.size());
    for (const std::string& name : set) w.text(name);
  }
  static CborResult<SliceNameSet> read(CborReader& r) {
    CborList list = KS_TRY(r.begin_list());
    SliceNameSet out;
    for (;;) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      out.insert(KS_TRY(read_list_element<TextCodec>(r, list)));
    }
    return out;
  }
};

template <>
struct RecordFields<BlockExecutionSlice> {
  static constexpr std::string_view expecting = "struct BlockExecutionSlice";
  static constexpr auto fields = std::tuple{
      field<TextCodec>("block_path", &BlockExecutionSlice::block_path, kRequired),
      field<NameSetCodec>("input_routes", &BlockExecutionSlice::input_routes, kRequired),
      field<NameSetCodec>("state_outputs", &BlockExecutionSlice::state_outputs, kRequired),
      field<NameSetCodec>("input_outputs", &BlockExecutionSlice::input_outputs, kRequired),
      field<NameSetCodec>("dynamics", &BlockExecutionSlice::dynamics, kRequired),
      field<NameSetCodec>("next_step", &BlockExecutionSlice::next_step, kRequired),
      field<NameSetCodec>("constraints", &BlockExecutionSlice::constraints, kRequired),
      field<NameSetCodec>("effects", &BlockExecutionSlice::effects, kRequired),
  };
};

}  // namespace kestavo

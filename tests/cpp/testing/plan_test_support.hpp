#pragma once
// Plan records for tests: a block context with every field set to a
// distinct value other than its default, and the block programs' map read
// the general way, key by key and program by program.

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "artifact/block_program_cbor.hpp"
#include "plan/execution_plan.hpp"

namespace kestavo::test {

// Texts past ASCII; the path ends with `idx`, so contexts of one list differ.
inline BlockContext full_context(std::uint32_t idx) {
  BlockContext c;
  c.block_id = BlockId{idx, 3};
  c.block_name = "car\xC3\xA9";
  c.block_path = "Root.fleet.car\xC3\xA9" + std::to_string(idx);
  c.input_routes = {{"u", PortId{7, 1}}, {"v", PortId{9, 5}}};
  c.state_slices = {{"x", 0, Dimension::scalar()}, {"p", 2, Dimension::vector(3)}};
  c.discrete_state_slices = {{"k", 400, Dimension::matrix(2, 5)}};
  c.param_slices = {{"m", std::numeric_limits<std::uint64_t>::max(), Dimension::vector(70000)},
                    {"n", 1, Dimension::scalar()}};
  c.output_ports = {{"y", PortId{11, 1}}};
  c.state_port_ids = {{"x", PortId{12, 1}}, {"p", PortId{0xFFFFFFFE, 9}}};
  c.dstate_port_ids = {{"k", PortId{14, 7}}};
  c.output_sources = {{"w", "other"}, {"y", "state"}, {"z", "input"}};
  return c;
}

// What the programs' map read must agree with in every outcome.
inline CborResult<BlockProgramMap> read_programs_generally(CborReader& r) {
  CborMapCursor cursor = KS_TRY(r.begin_map());
  std::vector<BlockProgram> programs;
  std::vector<std::string> keys;
  for (;;) {
    if (!KS_TRY(r.next_entry(cursor))) break;
    keys.push_back(KS_TRY(TextCodec::read(r)));
    programs.push_back(KS_TRY(RecordCborCodec<BlockProgram>::read_general(r)));
  }
  return BlockProgramMap::from_read(std::move(programs), std::move(keys));
}

}  // namespace kestavo::test

#pragma once
// Two products read straight off the description being compiled: the block
// programs (each block's expressions by role) and the effect layout.

#include "compiler/context.hpp"
#include "error/kestavo_error.hpp"
#include "ir/block_interface.hpp"
#include "ir/system_ir.hpp"
#include "plan/block_program.hpp"
#include "plan/effect_layout.hpp"

namespace kestavo {

// One program per block of the hierarchy, under its block key (a key met
// again deeper in the tree replaces the earlier block, as `collect_blocks`
// does). Outputs are filed by the source the block's interface gives them;
// an expression naming no declared output counts as a state output. A block
// with a Jacobian request also gets the input output "value": a list of
// one input signal node per input, in key order. Leaves `system` unchanged.
BlockProgramMap build_block_programs(const SystemIr& system);
// The same for the description of `ctx`, reading each block's interface
// from `interfaces` (by block key, as materialising that context leaves
// them) instead of deriving it again; a block missing there has its
// interface derived.
BlockProgramMap build_block_programs(const CompileContext& ctx, const BlockInterfaceMap& interfaces);

// The effect layout of the whole hierarchy. Slots are assigned depth-first,
// a system's own blocks before its subsystems, blocks and effects in key
// order, so the offsets are the same on every run. Fails with BuilderError
// when the total number of elements does not fit in 64 bits.
Result<EffectLayout> build_effect_layout(const SystemIr& system);

// Appends the effects of `system` and of every description below it to
// `layout` (a repeated path keeps the later slot; both sizes count). On
// failure `layout` is left as it was.
Result<void> collect_effect_layout(const SystemIr& system, EffectLayout& layout);

}  // namespace kestavo

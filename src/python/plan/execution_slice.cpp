// PyExecutionSlice and PyBlockExecutionSlice: the blocks one generated
// kernel runs and the expression roots each of them keeps.

#include "python/plan/execution_slice.hpp"

#include "plan/execution_slices.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/plan_view_values.hpp"

namespace kestavo::py {

namespace {

// Both views read the shared, immutable plan in place.
struct SliceView {
  SharedPlan plan;
  const ExecutionSlice* slice;
};

struct BlockSliceView {
  SharedPlan plan;
  const SliceBlocks* blocks;
  const BlockExecutionSlice* block;
};

PyObject* get_blocks(PyObject* self) {
  const SliceView& v = record_of<SliceView>(self);
  const SliceBlocks& blocks = v.slice->blocks;
  return new_list(blocks.size(), [&](std::size_t i) {
    return new_native(TypeId::BlockExecutionSlice, BlockSliceView{v.plan, &blocks, &blocks[i]});
  });
}

PyObject* get_block_path(PyObject* self) {
  const BlockSliceView& v = record_of<BlockSliceView>(self);
  return new_str(v.blocks->path_of(*v.block));
}

// One set's names as a list, in the set's (byte) order.
template <SliceSet Set>
PyObject* get_names(PyObject* self) {
  const BlockSliceView& v = record_of<BlockSliceView>(self);
  const SliceBlocks::Names names = v.blocks->names_of(*v.block, Set);
  return new_list(names.size(), [&](std::size_t i) { return new_str(names[i].name); });
}

PyGetSetDef slice_getset[] = {
    readonly("blocks", getter<get_blocks>, "The blocks of the kernel, in execution order."),
    {},
};

// The sets are ordered by the bytes of their members, so their order is the
// lists' order.
PyGetSetDef block_slice_getset[] = {
    readonly("block_path", getter<get_block_path>, "The block's path."),
    readonly("input_routes", getter<get_names<SliceSet::InputRoutes>>,
             "Names of the block's inputs that the kept expressions read, sorted."),
    readonly("state_outputs", getter<get_names<SliceSet::StateOutputs>>,
             "Keys of the program's state outputs the kernel needs, sorted."),
    readonly("input_outputs", getter<get_names<SliceSet::InputOutputs>>,
             "Keys of the program's input outputs the kernel needs, sorted."),
    readonly("dynamics", getter<get_names<SliceSet::Dynamics>>,
             "Keys of the dynamics expressions the kernel needs, sorted."),
    readonly("next_step", getter<get_names<SliceSet::NextStep>>,
             "Keys of the next-step expressions the kernel needs, sorted."),
    readonly("constraints", getter<get_names<SliceSet::Constraints>>,
             "Keys of the constraint expressions the kernel needs, sorted."),
    readonly("effects", getter<get_names<SliceSet::Effects>>,
             "Keys of the effect expressions the kernel needs, sorted."),
    {},
};

}  // namespace

const ClassSpec execution_slice_class{
    .id = TypeId::ExecutionSlice, .name = "PyExecutionSlice",
    .doc = "The blocks one generated kernel evaluates, in execution order.",
    .define = [](TypeBuilder& t) { t.holds<SliceView>().getset(slice_getset); }};

const ClassSpec block_execution_slice_class{
    .id = TypeId::BlockExecutionSlice, .name = "PyBlockExecutionSlice",
    .doc = "The expression roots one block keeps in one generated kernel, and the inputs they read.",
    .define = [](TypeBuilder& t) { t.holds<BlockSliceView>().getset(block_slice_getset); }};

PyObject* plan_slice(PyObject* compiled_plan, ExecutionSlice ExecutionSlices::*field) {
  const SharedPlan& shared = shared_plan_of(compiled_plan);
  return new_native(TypeId::ExecutionSlice, SliceView{shared, &(shared->execution_slices.*field)});
}

}  // namespace kestavo::py

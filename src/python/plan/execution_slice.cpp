// PyExecutionSlice and PyBlockExecutionSlice: the blocks one generated
// kernel runs and the expression roots each of them keeps.

#include "python/plan/execution_slice.hpp"

#include <cstddef>

#include "plan/execution_slices.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

namespace {

// Both views read the shared, immutable plan in place.
struct SliceView {
  // Keeps the plan alive, and with it the slice that `slice` points into.
  SharedPlan plan;
  const ExecutionSlice* slice;
};

struct BlockSliceView {
  SharedPlan plan;
  // A pointer to the block list plus an index, not to the element; block_slice_of indexes it on
  // each read.
  const SliceBlocks* blocks;
  std::size_t index;
};

// Makes a new list on every access: one block view per block, in the slice's order, all sharing
// the same plan.
PyObject* get_blocks(PyObject* self) {
  const SliceView& v = record_of<SliceView>(self);
  const SliceBlocks& blocks = v.slice->blocks;
  return new_list(blocks.size(), [&](std::size_t i) {
    return new_native(TypeId::BlockExecutionSlice, BlockSliceView{v.plan, &blocks, i});
  });
}

// `index` is always below the list size, because get_blocks makes views only for indices 0 to
// size-1.
BlockSliceRef block_slice_of(PyObject* self) {
  const BlockSliceView& v = record_of<BlockSliceView>(self);
  return (*v.blocks)[v.index];
}

PyGetSetDef slice_getset[] = {
    readonly("blocks", getter<get_blocks>, "The blocks of the kernel, in execution order."),
    {},
};

// Every getter is a field of the block slice, by name; a set converts as a
// list in its (byte) order.
constexpr ViewGetter kBlockSliceGetters[] = {
    {"block_path", "The block's path."},
    {"input_routes", "Names of the block's inputs that the kept expressions read, sorted."},
    {"state_outputs", "Keys of the program's state outputs the kernel needs, sorted."},
    {"input_outputs", "Keys of the program's input outputs the kernel needs, sorted."},
    {"dynamics", "Keys of the dynamics expressions the kernel needs, sorted."},
    {"next_step", "Keys of the next-step expressions the kernel needs, sorted."},
    {"constraints", "Keys of the constraint expressions the kernel needs, sorted."},
    {"effects", "Keys of the effect expressions the kernel needs, sorted."},
};

// Builds the getset table from kBlockSliceGetters, each entry reading the named field of the slice
// that block_slice_of returns.
auto block_slice_getset = view_getset<block_slice_of, kBlockSliceGetters>();

}  // namespace

const ClassSpec execution_slice_class{
    .id = TypeId::ExecutionSlice, .name = "PyExecutionSlice",
    .doc = "The blocks one generated kernel evaluates, in execution order.",
    .define = [](TypeBuilder& t) { t.holds<SliceView>().getset(slice_getset); }};

const ClassSpec block_execution_slice_class{
    .id = TypeId::BlockExecutionSlice, .name = "PyBlockExecutionSlice",
    .doc = "The expression roots one block keeps in one generated kernel, and the inputs they read.",
    .define = [](TypeBuilder& t) { t.holds<BlockSliceView>().getset(block_slice_getset.data()); }};

// The member pointer chooses which of the plan's execution slices to expose. The view points into
// the shared plan rather than holding a copy.
PyObject* plan_slice(PyObject* compiled_plan, ExecutionSlice ExecutionSlices::*field) {
  const SharedPlan& shared = shared_plan_of(compiled_plan);
  return new_native(TypeId::ExecutionSlice, SliceView{shared, &(shared->execution_slices.*field)});
}

}  // namespace kestavo::py

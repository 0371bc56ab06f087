// PyExecutionSlice and PyBlockExecutionSlice: the blocks one generated
// kernel runs and the expression roots each of them keeps.

#include "python/plan/execution_slice.hpp"

#include "artifact/execution_slices_record.hpp"
#include "plan/execution_slices.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/plan_view_values.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

namespace {

// Both views read the shared, immutable plan in place.
struct SliceView {
  SharedPlan plan;
  const ExecutionSlice* slice;
};

struct BlockSliceView {
  SharedPlan plan;
  const BlockExecutionSlice* block;
};

PyObject* get_blocks(PyObject* self) {
  const SliceView& v = record_of<SliceView>(self);
  const auto& blocks = v.slice->blocks;
  return new_list(blocks.size(), [&](std::size_t i) {
    return new_native(TypeId::BlockExecutionSlice, BlockSliceView{v.plan, &blocks[i]});
  });
}

const BlockExecutionSlice& block_of(PyObject* self) { return *record_of<BlockSliceView>(self).block; }

PyGetSetDef slice_getset[] = {
    readonly("blocks", getter<get_blocks>, "The blocks of the kernel, in execution order."),
    {},
};

// The sets are ordered by the bytes of their members, so their order is the
// lists' order.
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

auto block_slice_getset = view_getset<block_of, kBlockSliceGetters>();

template <ExecutionSlice ExecutionSlices::*Field>
PyObject* plan_slice(PyObject* plan) {
  const SharedPlan& shared = shared_plan_of(plan);
  return new_native(TypeId::ExecutionSlice, SliceView{shared, &(shared->execution_slices.*Field)});
}

}  // namespace

const ClassSpec execution_slice_class{
    .id = TypeId::ExecutionSlice, .name = "PyExecutionSlice",
    .doc = "The blocks one generated kernel evaluates, in execution order.",
    .define = [](TypeBuilder& t) { t.holds<SliceView>().getset(slice_getset); }};

const ClassSpec block_execution_slice_class{
    .id = TypeId::BlockExecutionSlice, .name = "PyBlockExecutionSlice",
    .doc = "The expression roots one block keeps in one generated kernel, and the inputs they read.",
    .define = [](TypeBuilder& t) { t.holds<BlockSliceView>().getset(block_slice_getset.data()); }};

PyObject* compiled_plan_full_slice(PyObject* plan) { return plan_slice<&ExecutionSlices::full>(plan); }
PyObject* compiled_plan_continuous_slice(PyObject* plan) { return plan_slice<&ExecutionSlices::continuous>(plan); }
PyObject* compiled_plan_dynamics_slice(PyObject* plan) { return plan_slice<&ExecutionSlices::dynamics>(plan); }
PyObject* compiled_plan_transition_slice(PyObject* plan) { return plan_slice<&ExecutionSlices::transition>(plan); }
PyObject* compiled_plan_constraint_slice(PyObject* plan) { return plan_slice<&ExecutionSlices::constraint>(plan); }
PyObject* compiled_plan_observation_slice(PyObject* plan) {
  return plan_slice<&ExecutionSlices::observation>(plan);
}

}  // namespace kestavo::py

// PyBlockProgram and PyBlockProgramEntry: one block's compiled expressions,
// grouped by the role they play.

#include "python/plan/block_program.hpp"

#include <string_view>
#include <tuple>

#include "artifact/block_program_record.hpp"
#include "plan/block_program.hpp"
#include "plan/program_view.hpp"
#include "python/args.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/expr_node.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

namespace {

// Both views read the shared, immutable plan in place.
struct ProgramView {
  // Keeps the plan alive, so that program stays valid.
  SharedPlan plan;
  // Points into the plan's block_programs; valid while plan is held because the plan is never
  // changed.
  const BlockProgram* program;
};

struct EntryView {
  // A copy of the shared plan, so an entry outlives the PyBlockProgram that listed it.
  SharedPlan plan;
  // Points at an element of one of the program's expression maps, inside the plan that plan keeps
  // alive.
  const ProgramExprMap::value_type* entry;  // key and expression
};

const BlockProgram& program_of(PyObject* self) { return *record_of<ProgramView>(self).program; }
const ProgramExprMap::value_type& entry_of(PyObject* self) { return *record_of<EntryView>(self).entry; }

// Key to a new PyExprNode (the dict form of the tree is the description's).
PyObject* expr_node_dict(const ProgramExprMap& map, DictContext&) {
  // Each call builds a new dict with a new PyExprNode for every key, so results are not cached
  // between reads.
  return new_text_dict(map, [](const auto& node) { return new_py_expr_node(node); });
}

// Takes a pointer to a member, so one function serves dynamics, next_step and constraints.
template <ProgramExprMap BlockProgram::*Field>
PyObject* get_entries(PyObject* self) {
  const ProgramView& v = record_of<ProgramView>(self);
  const ProgramExprMap& map = v.program->*Field;
  // The list follows the map's iteration order, and every element holds its own copy of the shared
  // plan.
  return new_list_of(map, [&](const auto& entry) {
    return new_native(TypeId::BlockProgramEntry, EntryView{v.plan, &entry});
  });
}

PyObject* get_entry_path(PyObject* self) { return new_str(entry_of(self).first); }
// program_entry_name splits the path as the "name" getter's doc describes, so "a::b" gives "b".
PyObject* get_entry_name(PyObject* self) { return new_str(program_entry_name(entry_of(self).first)); }
PyObject* get_entry_expr(PyObject* self) { return new_py_expr_node(entry_of(self).second); }

}  // namespace

// Only these three fields are converted by expr_node_dict; the other getters in kProgramGetters
// use the default conversion of their field.
template <>
struct PyForm<BlockProgram> {
  static constexpr std::tuple convert{py_field("state_outputs", expr_node_dict),
                                      py_field("input_outputs", expr_node_dict), py_field("effects", expr_node_dict)};
};

namespace {

constexpr ViewGetter kProgramGetters[] = {
    {"path", "The block's path."},
    {"state_outputs", "Outputs computed from state alone: output key to PyExprNode."},
    {"input_outputs", "Outputs that depend on inputs: output key to PyExprNode."},
    own_getter("dynamics_entries", "Continuous-state derivative expressions, as PyBlockProgramEntry objects.",
               getter<get_entries<&BlockProgram::dynamics>>),
    own_getter("next_step_entries", "Discrete-state next-step expressions, as PyBlockProgramEntry objects.",
               getter<get_entries<&BlockProgram::next_step>>),
    own_getter("constraint_entries", "Constraint expressions, as PyBlockProgramEntry objects.",
               getter<get_entries<&BlockProgram::constraints>>),
    {"effects", "Effect key to PyExprNode."},
    {"effect_output_paths", "Effect key to the path of its output."},
};

auto program_getset = view_getset<program_of, kProgramGetters>();

// The empty entry at the end marks the table's end, as CPython requires for getset tables.
PyGetSetDef entry_getset[] = {
    readonly("path", getter<get_entry_path>, "The path of the signal the expression belongs to."),
    readonly("name", getter<get_entry_name>,
             "The text after the last '::' of the path (empty when it ends with one), or the whole path without one."),
    readonly("expr", getter<get_entry_expr>, "The expression, as a new PyExprNode."),
    {},
};

constexpr Signature<1> kBlockProgram = one_required("PyCompiledPlan.block_program", "block_path");

PyObject* block_program(PyObject* plan, const Bound<1>& args) {
  std::string_view path;
  if (!extract_str("block_path", args[0], path)) return nullptr;
  const SharedPlan& shared = shared_plan_of(plan);
  // The path must match a key exactly; no prefix or partial match is tried.
  auto it = shared->block_programs.find(path);
  // An absent block gives None, not an error.
  if (it == shared->block_programs.end()) Py_RETURN_NONE;
  // The view shares ownership of the plan, so it stays valid after the PyCompiledPlan is freed.
  return new_native(TypeId::BlockProgram, ProgramView{shared, &it->second});
}

}  // namespace

const ClassSpec block_program_class{
    .id = TypeId::BlockProgram, .name = "PyBlockProgram",
    .doc = "One block's compiled expressions, grouped by the role they play.",
    .define = [](TypeBuilder& t) { t.holds<ProgramView>().getset(program_getset.data()); }};

const ClassSpec block_program_entry_class{
    .id = TypeId::BlockProgramEntry, .name = "PyBlockProgramEntry",
    .doc = "One path-named expression of a block program.",
    .define = [](TypeBuilder& t) { t.holds<EntryView>().getset(entry_getset); }};

PyObject* compiled_plan_block_programs(PyObject* plan) {
  const SharedPlan& shared = shared_plan_of(plan);
  // A new dict on every call, keyed by block path; each value is a new PyBlockProgram that shares
  // the plan.
  return new_text_dict(shared->block_programs, [&](const BlockProgram& program) {
    return new_native(TypeId::BlockProgram, ProgramView{shared, &program});
  });
}

PyMethodDef compiled_plan_block_program_def() {
  // The "$self" in the text signature tells inspect that the first argument is bound, so only
  // block_path is shown.
  return fastcall_def<kBlockProgram, block_program>(
      "block_program($self, block_path)\n--\n\nThe PyBlockProgram of the block with exactly this path, or None "
      "when the plan has none.");
}

}  // namespace kestavo::py

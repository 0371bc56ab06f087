#pragma once
// The calling thread's current builder: a strong reference in the thread
// state's dict, so it is read under the interpreter lock and released when
// the thread ends. There is no process-wide current builder.

#include "python/py.hpp"

namespace kestavo::py {

// The builder in the calling thread's slot (borrowed), or null when the slot
// is empty. Null with an exception set only when the lookup itself failed.
PyObject* current_builder();

// Makes sure the slot exists, so that set_current_builder and
// clear_current_builder change an existing entry and cannot fail. False with
// the exception set.
bool reserve_current_builder_slot();

// Stores `builder`, releasing the builder held before (after
// reserve_current_builder_slot).
void set_current_builder(PyObject* builder);

// Empties the slot, whatever it holds.
void clear_current_builder();

// Whether a declaration on this thread is running with the slot's builder:
// begin_system and end_system of every builder are refused meanwhile.
bool current_builder_in_use();

// Marks the slot in use for the life of the object.
class CurrentBuilderUse {
 public:
  CurrentBuilderUse();
  ~CurrentBuilderUse();
  CurrentBuilderUse(const CurrentBuilderUse&) = delete;
  CurrentBuilderUse& operator=(const CurrentBuilderUse&) = delete;
};

}  // namespace kestavo::py

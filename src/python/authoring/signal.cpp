// PySignal: the handle of a declared port or of an expression on signals.

#include "python/authoring/signal.hpp"

#include "python/native.hpp"

namespace kestavo::py {

const ClassSpec signal_class{TypeId::Signal, "PySignal",
                             "A signal of the model: a declared port, or an expression written with operators on "
                             "signals.",
                             [](TypeBuilder& t) { t.holds<PySignal>(); }};

PyObject* new_signal(PySignal&& record) { return new_native(TypeId::Signal, std::move(record)); }

}  // namespace kestavo::py

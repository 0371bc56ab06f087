#include "python/plan/diagnostic.hpp"

#include <optional>
#include <string>
#include <utility>

#include "plan/diagnostic.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

namespace {

const char* level_text(DiagnosticLevel level) {
  switch (level) {
    case DiagnosticLevel::Warning: return "warning";
    case DiagnosticLevel::Info: return "info";
    case DiagnosticLevel::Error: break;
  }
  return "error";
}

// The record of a PyDiagnostic: the plan's diagnostic with its level as text.
struct DiagnosticView {
  std::string level;
  std::string code;
  std::string message;
  std::optional<std::string> location;
  std::optional<std::string> help;
};

const DiagnosticView& view_of(PyObject* self) { return record_of<DiagnosticView>(self); }

PyObject* diagnostic_repr(PyObject* self) {
  const DiagnosticView& d = view_of(self);
  return new_str("PyDiagnostic(level='" + d.level + "', code='" + d.code + "', message='" + d.message + "')");
}

PyGetSetDef diagnostic_getset[] = {
    {"level", member<&DiagnosticView::level>, nullptr, "The diagnostic level: \"error\", \"warning\" or \"info\".",
     nullptr},
    {"code", member<&DiagnosticView::code>, nullptr, "The stable diagnostic code.", nullptr},
    {"message", member<&DiagnosticView::message>, nullptr, "The user-facing message text.", nullptr},
    {"location", member<&DiagnosticView::location>, nullptr, "Where the problem is in the source; None when absent.",
     nullptr},
    {"help", member<&DiagnosticView::help>, nullptr, "An optional suggestion for a fix; None when absent.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

const ClassSpec diagnostic_class{TypeId::Diagnostic, "PyDiagnostic",
                                 "A compile diagnostic entry visible to Python.", [](TypeBuilder& t) {
                                   t.holds<DiagnosticView>().getset(diagnostic_getset).repr(unary<diagnostic_repr>);
                                 }};

PyObject* plan_diagnostics_list(PyObject* compiled_plan) {
  const std::vector<Diagnostic>& diagnostics = shared_plan_of(compiled_plan)->diagnostics;
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(diagnostics.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const Diagnostic& d = diagnostics[i];
    PyObject* item = new_native(TypeId::Diagnostic,
                                DiagnosticView{level_text(d.level), d.code, d.message, d.location, d.help});
    if (!item) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

}  // namespace kestavo::py

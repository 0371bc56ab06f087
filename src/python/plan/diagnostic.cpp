/*
 * Exposes a plan's diagnostics to Python as PyDiagnostic objects, each holding its own copy of one
 * Diagnostic. plan_diagnostics_list copies the plan's diagnostics into a new list, in stored
 * order. The getters read from that copy, and the PyForm override shows the level in lower case.
 */
#include "python/plan/diagnostic.hpp"

#include <optional>
#include <string>

#include "plan/diagnostic.hpp"
#include "plan/diagnostic_record.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

namespace {

// Error, and any value outside the three named levels, both reach the final return, so the result
// is never null.
const char* level_name(DiagnosticLevel level) {
  switch (level) {
    case DiagnosticLevel::Warning: return "warning";
    case DiagnosticLevel::Info: return "info";
    case DiagnosticLevel::Error: break;
  }
  return "error";
}

PyObject* level_text(const DiagnosticLevel& level, DictContext&) { return new_str(level_name(level)); }

}  // namespace

// A diagnostic's level reads in lower case.
template <>
struct PyForm<Diagnostic> {
  static constexpr std::tuple convert{py_field("level", level_text)};
};

namespace {

// A PyDiagnostic holds its own copy of the plan's diagnostic.
const Diagnostic& view_of(PyObject* self) { return record_of<Diagnostic>(self); }

PyObject* diagnostic_repr(PyObject* self) {
  const Diagnostic& d = view_of(self);
  // Fields are joined as they are, e.g. PyDiagnostic(level='warning', code='C', message='m').
  return new_str(std::string("PyDiagnostic(level='") + level_name(d.level) + "', code='" + d.code + "', message='" +
                 d.message + "')");
}

constexpr ViewGetter kDiagnosticGetters[] = {
    {"level", "The diagnostic level: \"error\", \"warning\" or \"info\"."},
    {"code", "The stable diagnostic code."},
    {"message", "The user-facing message text."},
    {"location", "Where the problem is in the source; None when absent."},
    {"help", "An optional suggestion for a fix; None when absent."},
};

// Built from view_of and the table above, so every getter reads the instance's own Diagnostic.
auto diagnostic_getset = view_getset<view_of, kDiagnosticGetters>();

}  // namespace

const ClassSpec diagnostic_class{
    .id = TypeId::Diagnostic, .name = "PyDiagnostic",
    .doc = "A compile diagnostic entry visible to Python.",
    .define = [](TypeBuilder& t) {
      t.holds<Diagnostic>().getset(diagnostic_getset.data()).repr(unary<diagnostic_repr>);
    }};

PyObject* plan_diagnostics_list(PyObject* compiled_plan) {
  const std::vector<Diagnostic>& diagnostics = shared_plan_of(compiled_plan)->diagnostics;
  // Diagnostic(d) copies each entry, so a PyDiagnostic does not depend on the plan object staying
  // alive.
  return new_list_of(diagnostics, [](const Diagnostic& d) { return new_native(TypeId::Diagnostic, Diagnostic(d)); });
}

}  // namespace kestavo::py

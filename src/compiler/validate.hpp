#pragma once
// Checks a system description before anything is built from it. Every
// problem becomes a diagnostic; the pass never fails and never stops early.

#include <vector>

#include "compiler/context.hpp"
#include "ir/system_ir.hpp"
#include "plan/diagnostic.hpp"

namespace kestavo {

// Runs every check on the flattened hierarchy, in a fixed order of steps,
// and returns the findings errors first, then warnings, then infos, each
// group in the order found. Only reads the description. Looks operations up
// in the registry, which the caller is expected to have built.
std::vector<Diagnostic> validate(const CompileContext& ctx);
// The same on a context built for the purpose.
std::vector<Diagnostic> validate(const SystemIr& system);

}  // namespace kestavo

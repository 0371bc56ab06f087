#pragma once
// The declaration writes of the authoring API, without Python: what each
// `_ks_*` function does once its arguments are converted and the current
// builder is found. Every function here runs on the builder the binding
// layer holds exclusively; an error it returns marks the builder failed
// there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/ir_builder.hpp"
#include "authoring/resource.hpp"
#include "authoring/signal.hpp"
#include "codec/json_value.hpp"
#include "error/kestavo_error.hpp"
#include "ir/expr.hpp"
#include "ir/system_ir.hpp"
#include "model/types.hpp"

namespace kestavo {

// --- Argument rules --------------------------------------------------------------

// [] and [1] give Scalar, [n] Vector(n), [m, n] Matrix(m, n); three or more
// items InvalidDimension with their count.
Result<Dimension> dim_from_vec(const std::vector<std::uint64_t>& items);
// Exactly "Float" or "Bool".
Result<DType> parse_dtype(std::string_view text);
// Exactly "Euclidean" or "SO3".
Result<Manifold> parse_manifold(std::string_view text);

// --- Ports ------------------------------------------------------------------------

enum class PortRole : std::uint8_t { Input, Param, State, DState, Output };

// "ks.input", "ks.param", "ks.state", "ks.dstate", "ks.output".
std::string_view context_of(PortRole role);

struct PortArgs {
  PortFields port{};  // `path` is left empty: the scope gives it
  std::optional<JsonValue> default_value{};  // parameters and states
  Manifold manifold = Manifold::Euclidean;  // a state's argument; SO3 for an output of an SO3 signal
  std::optional<ExprNode> output_expr{};      // an output's expression, stored as given
};

// Writes the port into the current description (a block port in a block
// scope; a system input for `Input` in a system or subsystem scope) and
// returns its handle; a block port also enters the block's signal table.
Result<SignalRecord> declare_port(IrBuilder& builder, PortRole role, PortArgs args);

// --- System outputs -------------------------------------------------------------

// Exports `node` (the exported signal's expression node) as the public
// output `args.name` of the current system or subsystem: wired directly for
// a port reference, otherwise through a lowered "_expr_{name}_{n}" block.
Result<SignalRecord> declare_system_output(IrBuilder& builder, PortArgs args, ExprNode node);

// --- Connections --------------------------------------------------------------------

// Connects `src` to `dst` in the current system or subsystem; a temporary
// source is lowered into an "_expr_connect_{n}" block first.
Result<void> connect_signals(IrBuilder& builder, const SignalRecord& src, const SignalRecord& dst);

// --- Equations --------------------------------------------------------------------

enum class EquationRole : std::uint8_t { Dynamics, Constraints, NextStep };

// "ks.dynamics", "ks.constrain", "ks.next_step".
std::string_view context_of(EquationRole role);

// The open block the equations of `role` go into; refused outside a block
// scope.
Result<BlockIr*> equation_block(IrBuilder& builder, EquationRole role);

// Stores `expr` under the signal path `path`, replacing an entry there.
void store_equation(BlockIr& block, EquationRole role, std::string path, ExprNode expr);

// Effects by name, converted. In a block scope they go into the block's
// effects; in a system or subsystem scope each becomes an "Effect" block
// with its public effect path, which may be declared once per description.
Result<void> declare_effects(IrBuilder& builder, std::vector<std::pair<std::string, ExprNode>> items);

// --- Jacobian queries -------------------------------------------------------------

// Declares the tangent Jacobian of `output` with respect to `wrt` as a
// "Jacobian" block of the current system or subsystem; returns the handle
// of its "value" output.
Result<SignalRecord> declare_jacobian(IrBuilder& builder, const SignalRecord& output, const SignalRecord& wrt,
                                  std::optional<std::string> name);

// --- Resources ----------------------------------------------------------------------

// Stores `resource` in the current description (any scope) and returns its
// handle.
ResourceRecord declare_resource(IrBuilder& builder, ResourceIr resource);

}  // namespace kestavo

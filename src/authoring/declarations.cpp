/*
 * Implements the builder writes behind the authoring declarations: ports, system outputs,
 * connections, equations, effects, Jacobian queries and resources. Each function reads the
 * innermost scope frame to tell a block scope from a system or subsystem scope. When the scope
 * does not fit, it refuses with a builder error naming its context, such as "ks.export".
 * Expressions that are not plain port references are lowered into synthetic blocks, named from the
 * builder's counter and wired from their "out" port to the target port. Fallible steps propagate
 * through KS_TRY.
 */
#include "authoring/declarations.hpp"

#include <array>

#include "authoring/expr_signal.hpp"
#include "authoring/lower.hpp"
#include "codec/record_members.hpp"
#include "error/manifold_storage.hpp"
#include "model/path.hpp"

namespace kestavo {

namespace {

KestavoError builder_error(std::string_view ctx, std::string_view text) {
  // Context and text are joined with no separator, so each caller's text supplies its own leading
  // ": ".
  std::string message(ctx);
  message.append(text);
  return KestavoError::BuilderError(std::move(message));
}

// The innermost frame, or null with an empty stack.
const ScopeFrame* innermost(const IrBuilder& builder) {
  const auto& stack = builder.scope_stack();
  return stack.empty() ? nullptr : &stack.back();
}

// The scope path of the innermost frame when it is a system or subsystem
// frame; refused with "{ctx}: only valid inside @ks.system or a subsystem."
Result<std::string> system_scope(const IrBuilder& builder, std::string_view ctx) {
  const ScopeFrame* frame = innermost(builder);
  // No scope at all and a block frame are refused alike; any other frame kind counts as a system
  // or subsystem scope.
  if (!frame || frame->kind == ScopeKind::Block) {
    return fail(builder_error(ctx, ": only valid inside @ks.system or a subsystem."));
  }
  return std::string(frame->scope_path());
}

// Example: tag "speed" with n 3 gives "_expr_speed_3".
std::string synthetic_name(std::string_view tag, std::uint64_t n) {
  std::string name = "_expr_";
  name.append(tag).append("_").append(std::to_string(n));
  return name;
}

// Lowers `node` into the synthetic block `name` of the scope and stores it;
// returns its path.
Result<std::string> lower_into(IrBuilder& builder, std::string_view name, std::string_view scope_path,
                               const ExprNode& node) {
  // The node is lowered against the builder's current signal index; the returned path is the one
  // under which the builder registers the block.
  SyntheticExprBlock block = KS_TRY(auto_expr_block(name, scope_path, node, builder.signal_index()));
  return builder.register_synthetic_block(block);
}

// Whether an exported signal is a plain reference to a declared port.
bool wires_directly(const ExprNode& root) {
  // Walks down the chain of signal nodes. A signal without an expression is direct unless its kind
  // is computed. A signal carrying an expression is followed only when it is an Expr or Output
  // signal. Any non-signal node ends the walk with false.
  const ExprNode* node = &root;
  while (true) {
    const auto signal = node->if_signal();
    if (!signal) return false;
    if (!signal->expr) return !is_computed(signal->signal_kind);
    if (signal->signal_kind != SignalKind::Expr && signal->signal_kind != SignalKind::Output) return false;
    node = &*signal->expr;
  }
}

}  // namespace

// --- Argument rules --------------------------------------------------------------

Result<Dimension> dim_from_vec(const std::vector<std::uint64_t>& items) {
  // The shape rule lives in dimension_from_list; only the item count reaches the error.
  if (const std::optional<Dimension> dim = dimension_from_list(items)) return *dim;
  return fail(KestavoError::InvalidDimension(items.size()));
}

Result<DType> parse_dtype(std::string_view text) {
  if (text == "Float") return DType::Float;
  if (text == "Bool") return DType::Bool;
  return fail(KestavoError::InvalidDataType(std::string(text)));
}

Result<Manifold> parse_manifold(std::string_view text) {
  if (text == "Euclidean") return Manifold::Euclidean;
  if (text == "SO3") return Manifold::SO3;
  std::string message = "Unsupported manifold '";
  message.append(text).append("'. Supported manifolds are 'Euclidean' and 'SO3'.");
  return fail(KestavoError::InvalidManifold(std::move(message)));
}

// --- Ports ------------------------------------------------------------------------

std::string_view context_of(PortRole role) {
  switch (role) {
    case PortRole::Input: return "ks.input";
    case PortRole::Param: return "ks.param";
    case PortRole::State: return "ks.state";
    case PortRole::DState: return "ks.dstate";
    case PortRole::Output: return "ks.output";
  }
  // Reached only for a value outside the enumeration; it falls back to the input context.
  return "ks.input";
}

Result<SignalRecord> declare_port(IrBuilder& builder, PortRole role, PortArgs args) {
  const std::string_view ctx = context_of(role);
  const ScopeFrame* frame = innermost(builder);
  if (!frame) {
    // With no scope at all, an input reports the missing scope, while the other roles report that
    // they belong inside a block.
    if (role == PortRole::Input) return fail(builder_error(ctx, ": no active scope."));
    return fail(builder_error(ctx, ": only valid inside @ks.block."));
  }
  if (frame->kind != ScopeKind::Block) {
    if (role != PortRole::Input) return fail(builder_error(ctx, ": only valid inside @ks.block."));
    // Outside a block only inputs are accepted. They become system inputs pathed under the
    // system's scope and are stored Euclidean whatever manifold was passed.
    args.port.path = make_port_path(frame->scope_path(), args.port.name);
    SignalRecord signal{.port = args.port, .kind = SignalKind::SystemInput};
    builder.append_system_port(
        PortIr{.port = std::move(args.port), .signal_kind = SignalKind::SystemInput, .manifold = Manifold::Euclidean},
        SignalKind::SystemInput);
    return signal;
  }

  BlockIr* block = KS_TRY(builder.current_block_mut());
  // The block frame's path is both the block's key and the prefix of the port path.
  const std::string& key = frame->path;
  args.port.path = make_port_path(key, args.port.name);
  // By role; states and outputs keep their manifold, other ports are
  // stored Euclidean and show none.
  constexpr std::array<SignalKind, 5> kKinds = {SignalKind::Input, SignalKind::Param, SignalKind::State,
                                                SignalKind::DState, SignalKind::Output};
  // Indexes by the enum's underlying value, so kKinds must keep PortRole's order: Input, Param,
  // State, DState, Output.
  const SignalKind kind = kKinds[static_cast<std::size_t>(role)];
  const bool has_manifold = role == PortRole::State || role == PortRole::Output;
  const Manifold stored = has_manifold ? args.manifold : Manifold::Euclidean;
  std::optional<Manifold> shown;
  if (has_manifold) shown = args.manifold;
  // Every member of the declaration, each from the arguments.
  static_assert(WholeInitialiser<PortDecl, 4>::checked);
  PortDecl decl{.port = args.port, .kind = kind, .manifold = stored, .default_value = args.default_value};
  SignalRecord signal{
      .port = std::move(args.port), .kind = kind, .default_value = std::move(args.default_value), .manifold = shown};
  // A separate copy goes into the signal table because `signal` is returned to the caller and its
  // name is still read below.
  SignalRecord entry = signal;
  // Everything is made; the writes below only replace entries.
  builder.put_block_port(*block, key, kind, std::move(decl));
  if (role == PortRole::Output && args.output_expr) {
    // An output expression replaces any earlier one for the same name. Without output_expr, an
    // expression already stored there is left in place.
    block->output_exprs.insert_or_assign(signal.port.name, std::move(*args.output_expr));
  }
  builder.block_signals_mut().insert_or_assign(signal.port.name, std::move(entry));
  return signal;
}

// --- System outputs -------------------------------------------------------------

Result<SignalRecord> declare_system_output(IrBuilder& builder, PortArgs args, ExprNode node) {
  // Refused inside a block frame or with no scope at all.
  const std::string scope_path = KS_TRY(system_scope(builder, "ks.export"));
  args.port.path = make_port_path(scope_path, args.port.name);
  if (wires_directly(node)) {
    const std::string_view source = node.as_signal().path;
    // A direct reference with an empty path adds no connection, but the port is still appended
    // below with its expression.
    if (!source.empty()) builder.append_connection(ConnectionIr{std::string(source), args.port.path});
  } else {
    // Example: exporting "pos" when the counter yields 3 lowers into "_expr_pos_3", whose "out"
    // port feeds the export's port path.
    const std::uint64_t n = KS_TRY(builder.next_synthetic_number());
    const std::string block_path = KS_TRY(lower_into(builder, synthetic_name(args.port.name, n), scope_path, node));
    builder.append_connection(ConnectionIr{make_port_path(block_path, "out"), args.port.path});
  }
  // The handle copies the port before it is moved into PortIr. The handle keeps the manifold but
  // not the expression.
  SignalRecord signal{.port = args.port, .kind = SignalKind::SystemOutput, .manifold = args.manifold};
  PortIr port{.port = std::move(args.port),
              .expr = std::move(node),
              .signal_kind = SignalKind::SystemOutput,
              .manifold = args.manifold};
  builder.append_system_port(std::move(port), SignalKind::SystemOutput);
  return signal;
}

// --- Connections --------------------------------------------------------------------

Result<void> connect_signals(IrBuilder& builder, const SignalRecord& src, const SignalRecord& dst) {
  const std::string scope_path = KS_TRY(system_scope(builder, "ks.connect"));
  // Only an input can be driven; the source may be of any kind.
  if (dst.kind != SignalKind::Input && dst.kind != SignalKind::SystemInput) {
    return fail(KestavoError::BuilderError("ks.connect: destination must be a block input or subsystem input signal."));
  }
  // A source with a path is a physical signal and is wired directly, whatever its kind.
  if (!src.port.path.empty()) {
    builder.append_connection(ConnectionIr{src.port.path, dst.port.path});
    return Ok{};
  }
  // A pathless source must be computed so that its expression can be lowered. A pathless plain
  // port has nothing to lower.
  if (!is_computed(src.kind)) {
    return fail(KestavoError::BuilderError("ks.connect: source signal has no path \xE2\x80\x94 cannot connect."));
  }
  const std::uint64_t n = KS_TRY(builder.next_synthetic_number());
  const std::string block_path =
      KS_TRY(lower_into(builder, synthetic_name("connect", n), scope_path, src.to_expr_node()));
  builder.append_connection(ConnectionIr{make_port_path(block_path, "out"), dst.port.path});
  return Ok{};
}

// --- Equations --------------------------------------------------------------------

std::string_view context_of(EquationRole role) {
  switch (role) {
    case EquationRole::Dynamics: return "ks.dynamics";
    case EquationRole::Constraints: return "ks.constrain";
    case EquationRole::NextStep: return "ks.next_step";
  }
  return "ks.dynamics";
}

Result<BlockIr*> equation_block(IrBuilder& builder, EquationRole role) {
  const ScopeFrame* frame = innermost(builder);
  // Unlike ports, equations have no system-scope form, so any non-block frame is refused.
  if (!frame || frame->kind != ScopeKind::Block) {
    return fail(builder_error(context_of(role), ": only valid inside @ks.block."));
  }
  return builder.current_block_mut();
}

void store_equation(BlockIr& block, EquationRole role, std::string path, ExprNode expr) {
  // Every role other than Dynamics and Constraints lands in next_step.
  ExprNodeMap& map = role == EquationRole::Dynamics      ? block.dynamics
                     : role == EquationRole::Constraints ? block.constraints
                                                         : block.next_step;
  map.insert_or_assign(std::move(path), std::move(expr));
}

Result<void> declare_effects(IrBuilder& builder, std::vector<std::pair<std::string, ExprNode>> items) {
  const ScopeFrame* frame = innermost(builder);
  if (!frame) return fail(KestavoError::BuilderError("ks.effects: no active system or block scope."));
  // In a block, effects are stored as given, and a repeated name replaces the earlier entry. No
  // duplicate check is made here, unlike the system branch below.
  if (frame->kind == ScopeKind::Block) {
    BlockIr* block = KS_TRY(builder.current_block_mut());
    for (auto& [name, expr] : items) block->effects.insert_or_assign(std::move(name), std::move(expr));
    return Ok{};
  }
  const std::string scope_path(frame->scope_path());
  for (auto& [name, expr] : items) {
    std::string public_path = make_port_path(scope_path, name);
    // Checked item by item as the loop runs. If a later item is refused, blocks for earlier items
    // of the same call have already been inserted.
    if (builder.effect_path_declared(public_path)) {
      return fail(KestavoError::BuilderError("ks.effects: effect '" + public_path + "' is already declared."));
    }
    const std::uint64_t n = KS_TRY(builder.next_synthetic_number());
    std::string tag = "effect_";
    tag += name;
    SyntheticExprBlock lowered =
        KS_TRY(auto_expr_block(synthetic_name(tag, n), scope_path, expr, builder.signal_index()));
    // The lowered block becomes an Effect block. Its synthetic outputs are dropped, and the
    // expression is kept as an effect under the plain name, which is mapped to the public path.
    auto [block, connections] = synth_to_block_ir(lowered);
    block.type_id = "Effect";
    block.outputs.clear();
    block.output_exprs.clear();
    block.effects.insert_or_assign(name, lowered.expr);
    block.effect_output_paths.insert_or_assign(std::move(name), std::move(public_path));
    builder.insert_block(std::move(lowered.path), std::move(block), std::move(connections));
  }
  return Ok{};
}

// --- Jacobian queries -------------------------------------------------------------

namespace {

KestavoError bad_query(std::string query_path, std::string reason) {
  return KestavoError::InvalidJacobianQuery(std::move(query_path), std::move(reason));
}

bool visible_from(std::string_view scope_path, std::string_view path) {
  // Strict descendant test: the path must be longer than the scope and continue with '.' or '::'.
  // For example, scope "sys" accepts "sys.a" and "sys::b" but not "sys" or "system.a".
  if (path.size() <= scope_path.size() || path.substr(0, scope_path.size()) != scope_path) return false;
  const std::string_view rest = path.substr(scope_path.size());
  return rest.front() == '.' || rest.substr(0, 2) == "::";
}

// An absent manifold counts as not SO3, so only SO3-ness is compared, never Euclidean against
// none.
bool is_so3(const std::optional<Manifold>& manifold) { return manifold == Manifold::SO3; }

// A handle is stale when its dimension, dtype or SO3-ness no longer matches the index entry for
// its path.
bool stale(const SignalRecord& handle, const SignalMetadata& entry) {
  return !(handle.port.dim == entry.port.dim) || handle.port.dtype != entry.port.dtype ||
         is_so3(handle.manifold) != is_so3(entry.manifold);
}

}  // namespace

Result<SignalRecord> declare_jacobian(IrBuilder& builder, const SignalRecord& output, const SignalRecord& wrt,
                                  std::optional<std::string> name) {
  const std::string scope_path = KS_TRY(system_scope(builder, "ks.jacobian"));
  if (name && name->empty()) return fail(bad_query(scope_path, "name must not be empty"));
  // An empty name is refused. An absent one gets a synthetic name such as "_expr_jacobian_4",
  // which has no '.' or '::' and so passes the check below.
  if (!name) name = synthetic_name("jacobian", KS_TRY(builder.next_synthetic_number()));
  std::string block_path = make_block_path(scope_path, *name);
  if (name->find('.') != std::string::npos || name->find("::") != std::string::npos) {
    return fail(bad_query(block_path, "name must be a local identifier without '.' or '::'"));
  }
  if (builder.ir().blocks.find(block_path) != builder.ir().blocks.end()) {
    return fail(bad_query(block_path, "a block with this name already exists in the current system"));
  }
  // Temporary expressions have no path and so cannot be looked up in the signal index.
  if (output.port.path.empty() || wrt.port.path.empty()) {
    return fail(bad_query(block_path, "output and wrt must be physical signals, not temporary expressions"));
  }
  if (!visible_from(scope_path, output.port.path) || !visible_from(scope_path, wrt.port.path)) {
    return fail(bad_query(block_path, "signals must be visible descendants of '" + scope_path + "', got output='" +
                                          output.port.path + "', wrt='" + wrt.port.path + "'"));
  }
  const SignalLookup& index = builder.signal_index();
  const std::optional<SignalMetadata> out_entry = index.find(output.port.path);
  if (!out_entry) return fail(bad_query(block_path, "unknown output signal '" + output.port.path + "'"));
  const std::optional<SignalMetadata> wrt_entry = index.find(wrt.port.path);
  if (!wrt_entry) return fail(bad_query(block_path, "unknown wrt signal '" + wrt.port.path + "'"));
  if (stale(output, *out_entry)) {
    return fail(bad_query(block_path, "stale output metadata for '" + output.port.path + "'"));
  }
  if (stale(wrt, *wrt_entry)) return fail(bad_query(block_path, "stale wrt metadata for '" + wrt.port.path + "'"));
  // Checked after the staleness tests, so the handles' dtypes agree with the index.
  if (output.port.dtype == DType::Bool || wrt.port.dtype == DType::Bool) {
    return fail(bad_query(block_path, "output and wrt must both have Float dtype"));
  }
  // Anything not SO3, including no manifold at all, is taken as Euclidean.
  const Manifold out_manifold = is_so3(output.manifold) ? Manifold::SO3 : Manifold::Euclidean;
  const Manifold wrt_manifold = is_so3(wrt.manifold) ? Manifold::SO3 : Manifold::Euclidean;
  // The matrix is sized by tangent dimensions, not stored ones; rows come from the output and
  // columns from wrt.
  const Dimension out_tangent = KS_TRY(try_get_tangent_dim(out_manifold, output.port.dim));
  const Dimension wrt_tangent = KS_TRY(try_get_tangent_dim(wrt_manifold, wrt.port.dim));
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  // element_count reports overflow through its return value and writes the count into rows or
  // cols.
  if (!out_tangent.element_count(rows)) {
    return fail(bad_query(block_path, "the element count of " + output.port.path + " does not fit in 64 bits"));
  }
  if (!wrt_tangent.element_count(cols)) {
    return fail(bad_query(block_path, "the element count of " + wrt.port.path + " does not fit in 64 bits"));
  }

  JacobianRequestIr request{.name = *name,
                            .scope_path = scope_path,
                            .block_path = block_path,
                            .result_path = make_port_path(block_path, "value"),
                            .output_path = output.port.path,
                            .wrt_path = wrt.port.path,
                            .output_dim = output.port.dim,
                            .wrt_dim = wrt.port.dim,
                            .output_manifold = out_manifold,
                            .wrt_manifold = wrt_manifold,
                            .output_representation = out_entry->representation,
                            .wrt_representation = wrt_entry->representation};
  // The request is serialised into the block's config before it is moved into block.jacobian, so
  // the block carries it in both forms.
  JsonValue config = KS_TRY(request.to_value());
  // The block's output and the handle given back differ only in their description.
  PortFields port{.name = "value",
                  .path = request.result_path,
                  .dim = Dimension::matrix(rows, cols),
                  .dtype = DType::Float};
  PortDecl value{.port = port, .kind = SignalKind::Output, .manifold = Manifold::Euclidean};
  value.port.set_description("d(" + output.port.path + ") / d(" + wrt.port.path + ") in tangent coordinates");
  BlockIr block;
  block.name = *name;
  block.type_id = "Jacobian";
  block.config = std::move(config);
  block.outputs.emplace("value", std::move(value));
  SignalRecord result{.port = std::move(port), .kind = SignalKind::Output, .manifold = Manifold::Euclidean};
  result.port.set_description("System-level tangent Jacobian");
  block.jacobian = std::move(request);
  // The existence check above left this path free; the block has no inputs and one Euclidean
  // "value" output.
  builder.insert_block(std::move(block_path), std::move(block));
  return result;
}

// --- Resources ----------------------------------------------------------------------

ResourceRecord declare_resource(IrBuilder& builder, ResourceIr resource) {
  // The handle is copied from the resource's fields before the resource is moved into the builder.
  ResourceRecord handle{
      .path = resource.path, .name = resource.name, .kind = resource.kind, .output_dim = resource.output_dim};
  builder.put_resource(std::move(resource));
  return handle;
}

}  // namespace kestavo

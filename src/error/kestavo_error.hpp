/*
 * Defines the core's single error value from the one row table above. Each row becomes a Kind
 * enumerator and a static factory that takes that row's fields. The factories go through the
 * private make, which stores the arguments as Field alternatives in declaration order; that
 * positional vector, read together with kind_, is all the state a KestavoError has. The text
 * accessors fill the row's templates through fill, which finds a value by its field name through
 * field. Errors can only be moved, Result<T> carries one on failure, and python_exception_class
 * picks the Python exception family that into_python_exception raises with the rendered report.
 */
#pragma once
// The one error type of the core. Each variant carries the facts of one kind
// of failure and knows three texts about them: a one-line message, a stable
// diagnostic code and a help text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// Errors carry identifiers and shapes.
#include "model/ids.hpp"
#include "model/types.hpp"
#include "support/result.hpp"

// Every variant, one row each, in tag order (the order is part of the
// contract: tags are 0, 1, 2, ...):
//   X(Variant, message template, code, help template, (type, field)...)
// Fields are listed in declaration order. A "{field}" in a template stands
// for that field's text form; the .cpp checks at compile time that every
// placeholder names a field of its row.
#define KESTAVO_ERROR_VARIANTS(X) \
  X(SystemAlreadyExists, \
    "System '{system_name}' (ID: {system_id}) already exists", \
    "kestavo::topology::system_already_exists", \
    "Create a system with a different name, or use get_child_system to retrieve an existing system", \
    (std::string, system_name), (SystemId, system_id)) \
  X(SystemNotFound, \
    "System (ID: {system_id}) not found", \
    "kestavo::topology::system_not_found", \
    "Ensure the system ID is correct. Valid SystemId can be obtained via get_root_id() or add_subsystem()", \
    (SystemId, system_id)) \
  X(SubsystemNotInSystem, \
    "Subsystem '{subsystem_name}' not found in system '{system_name}' (ID: {system_id})", \
    "kestavo::topology::subsystem_not_in_system", \
    "First create the subsystem using add_subsystem()", \
    (std::string, subsystem_name), (std::string, system_name), (SystemId, system_id)) \
  X(BlockAlreadyExists, \
    "Block '{block_name}' already exists in system '{system_name}' (ID: {system_id})", \
    "kestavo::topology::block_already_exists", \
    "Block names must be unique within each system. Use a different name", \
    (std::string, block_name), (std::string, system_name), (SystemId, system_id)) \
  X(BlockNotFound, \
    "Block (ID: {block_id}) not found", \
    "kestavo::topology::block_not_found", \
    "Ensure the block ID is correct. Valid BlockId can be obtained via add_block()", \
    (BlockId, block_id)) \
  X(BlockNotInSystem, \
    "Block '{block_name}' not found in system '{system_name}' (ID: {system_id})", \
    "kestavo::topology::block_not_in_system", \
    "First create the block in this system using add_block()", \
    (std::string, block_name), (std::string, system_name), (SystemId, system_id)) \
  X(PortAlreadyExists, \
    "Port '{port_name}' already exists on block '{block_name}' (ID: {block_id})", \
    "kestavo::topology::port_already_exists", \
    "Port names must be unique within each block. Use a different name", \
    (std::string, port_name), (std::string, block_name), (BlockId, block_id)) \
  X(PortNotFound, \
    "Port (ID: {port_id}) not found", \
    "kestavo::topology::port_not_found", \
    "Ensure the port ID is correct. Valid PortId can be obtained via add_*_port() methods", \
    (PortId, port_id)) \
  X(PortNotInBlock, \
    "Port '{port_name}' not found on block '{block_name}' (ID: {block_id})", \
    "kestavo::topology::port_not_in_block", \
    "First add the port using add_input_port/add_output_port or similar methods", \
    (std::string, port_name), (std::string, block_name), (BlockId, block_id)) \
  X(PortNotInSystem, \
    "Port '{port_name}' not found on system '{system_name}' (ID: {system_id})", \
    "kestavo::topology::port_not_in_system", \
    "First add the port using add_system_input/add_system_output methods", \
    (std::string, port_name), (std::string, system_name), (SystemId, system_id)) \
  X(InvalidPortExpose, \
    "Port '{port_name}' (ID: {port_id}) cannot be exposed for system '{system_name}' (ID: {system_id}): {reason}", \
    "kestavo::topology::invalid_port_expose", \
    "Check the reason", \
    (PortId, port_id), (std::string, port_name), (std::string, system_name), (SystemId, system_id), (std::string, reason)) \
  X(ConnectionError, \
    "Connection error: Port '{src_port_name}' (ID: {src_port_id}) cannot connect to port '{tgt_port_name}' (ID: {tgt_port_id}): {reason}", \
    "kestavo::topology::connection_error", \
    "Check the reason", \
    (std::string, src_port_name), (PortId, src_port_id), (std::string, tgt_port_name), (PortId, tgt_port_id), (std::string, reason)) \
  X(UnconnectedSystemInput, \
    "Unconnected system input: Port '{port_name}' (ID: {port_id}) has no incoming connection", \
    "kestavo::compiler::unconnected_system_input", \
    "Non-root system inputs must have incoming connections.\n" "Either connect to this system input or remove it if unused.", \
    (PortId, port_id), (std::string, port_name)) \
  X(UnconnectedSystemOutput, \
    "Unconnected system output: Port '{port_name}' (ID: {port_id}) has no incoming connection", \
    "kestavo::compiler::unconnected_system_output", \
    "System outputs must have incoming connections.\n" "Connect a block output to this system output.", \
    (PortId, port_id), (std::string, port_name)) \
  X(UnconnectedBlockInput, \
    "Unconnected block input: Port '{port_name}' (ID: {port_id}) has no source connection", \
    "kestavo::compiler::unconnected_block_input", \
    "All block inputs must be connected to either:\n" "- Another block's output\n" "- A system input (via connect)", \
    (PortId, port_id), (std::string, port_name)) \
  X(InvalidDimension, \
    "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got {dimension}D", \
    "kestavo::types::invalid_dimension", \
    "Dimensions must be positive integers. Use [] for scalars, [n] for vectors, [m, n] for matrices", \
    (std::uint64_t, dimension)) \
  X(InvalidManifold, \
    "Invalid manifold: {message}", \
    "kestavo::types::invalid_manifold", \
    "Supported continuous state manifolds are 'Euclidean' and 'SO3'. SO3 states must use dim=(4,) unit-quaternion storage.", \
    (std::string, message)) \
  X(InvalidDataType, \
    "Invalid data type: Unsupported data type '{data_type}'", \
    "kestavo::types::invalid_data_type", \
    "Supported data types are 'Float' and 'Bool'", \
    (std::string, data_type)) \
  X(BuilderError, \
    "Builder error: {message}", \
    "kestavo::ffi::builder_error", \
    "This is an internal builder error. Check the builder scope and state before calling this method.", \
    (std::string, message)) \
  X(UnknownExpressionSignal, \
    "Expression references unknown signal '{signal_path}' while creating '{block_path}'", \
    "kestavo::lower::unknown_expression_signal", \
    "Use a signal declared in the current system or one of its completed subsystems.", \
    (std::string, signal_path), (std::string, block_path)) \
  X(AmbiguousExpressionSignal, \
    "Signal '{signal_path}' is declared more than once while creating '{block_path}'", \
    "kestavo::lower::ambiguous_expression_signal", \
    "Every physical signal must have one unique absolute SystemIR path.", \
    (std::string, signal_path), (std::string, block_path)) \
  X(ExpressionSignalMetadataMismatch, \
    "Expression metadata for '{signal_path}' does not match SystemIR: expression has {expr_dim}/{expr_dtype}, declaration has {declared_dim}/{declared_dtype}", \
    "kestavo::lower::expression_signal_metadata_mismatch", \
    "Rebuild the expression from the signal handle declared by the active Kestavo system.", \
    (std::string, signal_path), (Dimension, expr_dim), (DType, expr_dtype), (Dimension, declared_dim), (DType, declared_dtype)) \
  X(MissingExpressionMetadata, \
    "Cannot determine output dimension or dtype for synthetic expression block '{block_path}'", \
    "kestavo::lower::missing_expression_metadata", \
    "Declare the expression through Kestavo signal operations with an explicit shape and dtype.", \
    (std::string, block_path)) \
  X(InvalidJacobianQuery, \
    "Invalid system Jacobian query '{query_path}': {reason}", \
    "kestavo::compiler::invalid_jacobian_query", \
    "Declare ks.jacobian() in a system scope using visible physical Float signals. SO3 signals must use quaternion or 3x3 rotation-matrix storage.", \
    (std::string, query_path), (std::string, reason)) \
  X(JacobianNoDependency, \
    "Jacobian query '{query_path}' output '{output_path}' does not depend on '{wrt_path}'", \
    "kestavo::compiler::jacobian_no_dependency", \
    "Choose a wrt signal in the output dependency closure; Kestavo does not silently emit a zero Jacobian.", \
    (std::string, query_path), (std::string, output_path), (std::string, wrt_path)) \
  X(InvalidSignalKind, \
    "Invalid signal kind: '{kind}'", \
    "kestavo::ffi::invalid_signal_kind", \
    "Supported signal kinds are: 'input', 'state', 'dstate', 'param', 'output', 'system_input', 'system_output', 'expr', 'const'", \
    (std::string, kind)) \
  X(InvalidResourceKind, \
    "Invalid resource kind: '{kind}'", \
    "kestavo::ffi::invalid_resource_kind", \
    "Supported resource kinds are: 'interpolator'", \
    (std::string, kind)) \
  X(InvalidOperation, \
    "Invalid operation: '{operation}'", \
    "kestavo::ffi::invalid_operation", \
    "Use registered_ops() to list all valid Kestavo operations", \
    (std::string, operation)) \
  X(InvalidExpressionMetadata, \
    "Invalid expression metadata for operation '{operation}': {message}", \
    "kestavo::ir::invalid_expression_metadata", \
    "Check operand shapes, axis values, and the operation's backend capability.", \
    (std::string, operation), (std::string, message)) \
  X(SerializationError, \
    "Serialization error: {message}", \
    "kestavo::ffi::serialization_error", \
    "Check the data being serialized or deserialized for correctness", \
    (std::string, message)) \
  X(TypeConversionError, \
    "Type conversion error: {message}", \
    "kestavo::ffi::type_conversion_error", \
    "Ensure the Python object type is compatible with Kestavo's type system", \
    (std::string, message)) \
  X(SignalNotFound, \
    "Signal '{name}' not found on {location}", \
    "kestavo::ffi::signal_not_found", \
    "List available signals on the block using the block handle's signals attribute", \
    (std::string, name), (std::string, location)) \
  X(AlgebraicLoop, \
    "Algebraic loop detected: {message}", \
    "kestavo::compiler::algebraic_loop", \
    "Algebraic loops are typically caused by circular dependencies between input-dependent outputs.\n" "Check the output 'source' field or add delay blocks to break the loop.", \
    (std::string, message)) \
  X(MissingOutputError, \
    "Missing output in block '{block_path}': output '{port_name}' was not computed", \
    "kestavo::runtime::missing_output", \
    "Ensure compute_input_dep_outputs() or compute_state_dep_outputs() returns a dict containing key '{port_name}'", \
    (std::string, block_path), (std::string, port_name)) \
  X(MissingDerivativeError, \
    "Missing derivative in block '{block_path}': derivative for state '{state_name}' was not computed", \
    "kestavo::runtime::missing_derivative", \
    "Ensure compute_derivatives() returns a dict containing key '{state_name}'", \
    (std::string, block_path), (std::string, state_name)) \
  X(MissingNextStateError, \
    "Missing next step in block '{block_path}': next step for discrete state '{state_name}' was not computed", \
    "kestavo::runtime::missing_next_step", \
    "Ensure compute_next_step() returns a dict containing key '{state_name}'", \
    (std::string, block_path), (std::string, state_name)) \
  X(Internal, \
    "Internal compiler error: {message}", \
    "kestavo::internal::error", \
    "This is a bug in kestavo_core. Please report it.", \
    (std::string, message))

// Applies m to each "(type, name)" pair of a row, separated by commas.
// Rows have one to five fields.
#define KS_ERR_MAP_1(m, a) m a
// Each level emits one pair as "m a" and passes the rest down a level. Because a is itself
// parenthesised, "m a" becomes a macro call: KS_ERR_MAP_2(KS_ERR_PARAM, (std::string, x),
// (SystemId, y)) gives "std::string x, SystemId y".
#define KS_ERR_MAP_2(m, a, ...) m a, KS_ERR_MAP_1(m, __VA_ARGS__)
#define KS_ERR_MAP_3(m, a, ...) m a, KS_ERR_MAP_2(m, __VA_ARGS__)
#define KS_ERR_MAP_4(m, a, ...) m a, KS_ERR_MAP_3(m, __VA_ARGS__)
#define KS_ERR_MAP_5(m, a, ...) m a, KS_ERR_MAP_4(m, __VA_ARGS__)
// The row's pairs push the candidate names to the right, so the sixth slot holds the level that
// matches the count. With three pairs, _4 and _5 take MAP_5 and MAP_4, and name takes
// KS_ERR_MAP_3.
#define KS_ERR_MAP_PICK(_1, _2, _3, _4, _5, name, ...) name
// The trailing unused gives the variadic tail of KS_ERR_MAP_PICK at least one argument even when a
// row has a single field, which picks KS_ERR_MAP_1.
#define KS_ERR_MAP(m, ...)                                                            \
  KS_ERR_MAP_PICK(__VA_ARGS__, KS_ERR_MAP_5, KS_ERR_MAP_4, KS_ERR_MAP_3, KS_ERR_MAP_2, \
                  KS_ERR_MAP_1, unused)(m, __VA_ARGS__)

// KS_ERR_PARAM makes a by-value parameter declaration. KS_ERR_MOVE makes the matching argument, so
// a text field is moved from the parameter into storage instead of copied again.
#define KS_ERR_PARAM(type, name) type name
#define KS_ERR_MOVE(type, name) std::move(name)
// Keeps only the variant name. The trailing comma after the last row is allowed inside an enum
// body.
#define KS_ERR_ENUMERATOR(variant, ...) variant,
// The message, code and help columns are ignored here. The PortNotFound row expands to static
// KestavoError PortNotFound(PortId port_id) { return make(Kind::PortNotFound, std::move(port_id));
// }.
#define KS_ERR_FACTORY(variant, message, code, help, ...)            \
  static KestavoError variant(KS_ERR_MAP(KS_ERR_PARAM, __VA_ARGS__)) { \
    return make(Kind::variant, KS_ERR_MAP(KS_ERR_MOVE, __VA_ARGS__));  \
  }

namespace kestavo {

// A KestavoError can only come from a factory or a move, because its only other constructor is
// private and copying is deleted.
class KestavoError {
 public:
  // The enumerators follow row order, so a tag is its row's index: SystemAlreadyExists is 0,
  // SystemNotFound is 1, and Internal, the 37th row, is 36. Inserting a row anywhere but the end
  // renumbers every later tag. The uint8_t base has room for up to 256 rows.
  enum class Kind : std::uint8_t { KESTAVO_ERROR_VARIANTS(KS_ERR_ENUMERATOR) };

  // One field's value; a variant's fields are held in declaration order.
  using Field = std::variant<std::string, SystemId, BlockId, PortId, Dimension, DType, std::uint64_t>;

  // Factories, one per variant, named after it and taking its fields in
  // declaration order, e.g. KestavoError::PortNotFound(PortId).
  KESTAVO_ERROR_VARIANTS(KS_ERR_FACTORY)

  // Moved, never copied: the conversion into an exception consumes it.
  KestavoError(const KestavoError&) = delete;
  KestavoError& operator=(const KestavoError&) = delete;
  // Noexcept, so containers of errors move rather than attempt the deleted copy when they grow.
  KestavoError(KestavoError&&) noexcept = default;
  KestavoError& operator=(KestavoError&&) noexcept = default;
  ~KestavoError() = default;

  // The tag selects the row, and with it the templates, the code and the Python exception class.
  Kind kind() const { return kind_; }
  std::string_view variant_name() const;

  // The display text: the variant's template with its fields filled in.
  std::string message() const;
  // The code column has no placeholders, so a code depends only on kind_ and never on the fields.
  std::string_view code() const;
  // Filled like message: some help texts name fields. MissingOutputError's help repeats
  // '{port_name}', for instance.
  std::string help() const;
  // "PortNotFound { port_id: PortId(3v1) }"; texts quoted and escaped.
  std::string debug() const;

  // The text field of that name, or null when the variant has none.
  const std::string* text_field(std::string_view name) const;

  // What a failed access reports (support/result.hpp).
  friend std::string error_text(const KestavoError& e) { return e.message(); }

 private:
  // fields_ starts empty. Only make appends to it, so a constructed error always has exactly its
  // row's fields.
  explicit KestavoError(Kind kind) : kind_(kind) {}

  // F are the factory's argument types. Each std::move(name) yields an rvalue of the declared
  // field type, so std::remove_cvref_t<F> is exactly one of Field's alternatives. A type that is
  // not an alternative fails to compile at std::in_place_type.
  template <class... F>
  static KestavoError make(Kind kind, F&&... fields) {
    // Built in place and returned by move or elision, since the copy constructor is deleted.
    KestavoError e(kind);
    // One allocation for the row's one to five fields, so the emplacements below never reallocate.
    e.fields_.reserve(sizeof...(F));
    (e.fields_.emplace_back(std::in_place_type<std::remove_cvref_t<F>>, std::forward<F>(fields)), ...);
    // The comma fold above runs left to right, so fields_[i] is the row's i-th field. For
    // ConnectionError, fields_[0] is src_port_name and fields_[3] is tgt_port_id.
    return e;
  }

  // Replaces each "{name}" in tmpl with the text form of the field of that name. The compile-time
  // check means every placeholder in a row's templates resolves.
  std::string fill(std::string_view tmpl) const;
  // fields_ holds values without names, so a name can only be matched to a position through the
  // row of kind_.
  const Field* field(std::string_view name) const;

  // Used together with fields_: the same index means a different field under another kind.
  Kind kind_;
  // Positional, in the order of the row's "(type, field)" pairs, and sized to the row's field
  // count.
  std::vector<Field> fields_;
};

// Variadic, so the commas inside a row's templates and field pairs do not matter. Each row expands
// to "+1".
#define KS_ERR_COUNT_ONE(...) +1
// The rows expand to 0 +1 +1 ... and give 37, the number of variants and one past the largest Kind
// tag.
inline constexpr std::size_t kKestavoErrorVariantCount = 0 KESTAVO_ERROR_VARIANTS(KS_ERR_COUNT_ONE);
#undef KS_ERR_COUNT_ONE
#undef KS_ERR_FACTORY
#undef KS_ERR_ENUMERATOR
#undef KS_ERR_MOVE
#undef KS_ERR_PARAM

// A failed access reports through error_text above, which gives the error's message.
template <class T>
using Result = Expected<T, KestavoError>;

// Only three Python families exist. Several kinds share each one, and the finer kind is carried by
// the diagnostic code in the report.
enum class PythonExceptionClass : std::uint8_t { TypeError, KeyError, ValueError };

// Used by into_python_exception, which pairs this class with the rendered report text.
PythonExceptionClass python_exception_class(KestavoError::Kind kind);

}  // namespace kestavo

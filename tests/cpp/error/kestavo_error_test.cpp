/*
 * Checks KestavoError against a table that pins, for each variant, its numeric kind, variant name,
 * message, diagnostic code and help text. It then checks formatting details the table can't show:
 * decimal dimension counts, shape printing, empty and unescaped text fields, the escaped debug
 * form, lookup of text fields by name, travel through Result and KS_TRY, and the Python exception
 * class per kind. One loop drives the table, so a new variant needs a row appended in tag order
 * and a raised expected variant count, together.
 */
#include "error/kestavo_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace kestavo {
namespace {

// KestavoError is move-only: copying fails to compile, so code that hands an error away has to
// std::move it.
static_assert(!std::is_copy_constructible_v<KestavoError>);
static_assert(!std::is_copy_assignable_v<KestavoError>);
// Moves are noexcept, so a std::vector<KestavoError> can grow by moving its elements.
static_assert(std::is_nothrow_move_constructible_v<KestavoError>);
static_assert(std::is_nothrow_move_assignable_v<KestavoError>);
// Result<T> is an alias, not a new type, so anything that takes Expected<int, KestavoError>
// accepts a Result<int> unchanged.
static_assert(std::is_same_v<Result<int>, Expected<int, KestavoError>>);

// One expected outcome per built error: tag is the numeric Kind value, variant is what
// variant_name() must return, and message, code and help are the exact strings of the matching
// accessors.
struct Row {
  unsigned tag;
  const char* variant;
  // A plain function pointer suffices because each table entry is a capture-less lambda, which
  // converts to one; each call builds a fresh error, so the table never holds a move-only value.
  KestavoError (*make)();
  const char* message;
  const char* code;
  const char* help;
};

// Rows 0 to 36 cover the variants in Kind order, one each, which the first loop of the test below
// checks by index; later rows repeat variants with other arguments. Adjacent string literals in
// the help column join into one string with embedded line feeds, so the UnconnectedBlockInput help
// is three lines.
const Row kRows[] = {
    {0, "SystemAlreadyExists", [] { return KestavoError::SystemAlreadyExists("Root", SystemId{1, 1}); },
     "System 'Root' (ID: SystemId(1v1)) already exists",
     "kestavo::topology::system_already_exists",
     "Create a system with a different name, or use get_child_system to retrieve an existing system"},
    {1, "SystemNotFound", [] { return KestavoError::SystemNotFound(SystemId{1, 1}); },
     "System (ID: SystemId(1v1)) not found",
     "kestavo::topology::system_not_found",
     "Ensure the system ID is correct. Valid SystemId can be obtained via get_root_id() or add_subsystem()"},
    {2, "SubsystemNotInSystem", [] { return KestavoError::SubsystemNotInSystem("plant", "Root", SystemId{1, 1}); },
     "Subsystem 'plant' not found in system 'Root' (ID: SystemId(1v1))",
     "kestavo::topology::subsystem_not_in_system",
     "First create the subsystem using add_subsystem()"},
    {3, "BlockAlreadyExists", [] { return KestavoError::BlockAlreadyExists("gain", "Root", SystemId{1, 1}); },
     "Block 'gain' already exists in system 'Root' (ID: SystemId(1v1))",
     "kestavo::topology::block_already_exists",
     "Block names must be unique within each system. Use a different name"},
    {4, "BlockNotFound", [] { return KestavoError::BlockNotFound(BlockId{2, 3}); },
     "Block (ID: BlockId(2v3)) not found",
     "kestavo::topology::block_not_found",
     "Ensure the block ID is correct. Valid BlockId can be obtained via add_block()"},
    {5, "BlockNotInSystem", [] { return KestavoError::BlockNotInSystem("gain", "Root", SystemId{1, 1}); },
     "Block 'gain' not found in system 'Root' (ID: SystemId(1v1))",
     "kestavo::topology::block_not_in_system",
     "First create the block in this system using add_block()"},
    {6, "PortAlreadyExists", [] { return KestavoError::PortAlreadyExists("y", "gain", BlockId{2, 3}); },
     "Port 'y' already exists on block 'gain' (ID: BlockId(2v3))",
     "kestavo::topology::port_already_exists",
     "Port names must be unique within each block. Use a different name"},
    {7, "PortNotFound", [] { return KestavoError::PortNotFound(PortId{3, 1}); },
     "Port (ID: PortId(3v1)) not found",
     "kestavo::topology::port_not_found",
     "Ensure the port ID is correct. Valid PortId can be obtained via add_*_port() methods"},
    {8, "PortNotInBlock", [] { return KestavoError::PortNotInBlock("y", "gain", BlockId{2, 3}); },
     "Port 'y' not found on block 'gain' (ID: BlockId(2v3))",
     "kestavo::topology::port_not_in_block",
     "First add the port using add_input_port/add_output_port or similar methods"},
    {9, "PortNotInSystem", [] { return KestavoError::PortNotInSystem("y", "Root", SystemId{1, 1}); },
     "Port 'y' not found on system 'Root' (ID: SystemId(1v1))",
     "kestavo::topology::port_not_in_system",
     "First add the port using add_system_input/add_system_output methods"},
    {10, "InvalidPortExpose", [] { return KestavoError::InvalidPortExpose(PortId{3, 1}, "y", "Root", SystemId{1, 1}, "port is already connected"); },
     "Port 'y' (ID: PortId(3v1)) cannot be exposed for system 'Root' (ID: SystemId(1v1)): port is already connected",
     "kestavo::topology::invalid_port_expose",
     "Check the reason"},
    {11, "ConnectionError", [] { return KestavoError::ConnectionError("y", PortId{3, 1}, "u", PortId{4, 5}, "port is already connected"); },
     "Connection error: Port 'y' (ID: PortId(3v1)) cannot connect to port 'u' (ID: PortId(4v5)): port is already connected",
     "kestavo::topology::connection_error",
     "Check the reason"},
    {12, "UnconnectedSystemInput", [] { return KestavoError::UnconnectedSystemInput(PortId{3, 1}, "y"); },
     "Unconnected system input: Port 'y' (ID: PortId(3v1)) has no incoming connection",
     "kestavo::compiler::unconnected_system_input",
     "Non-root system inputs must have incoming connections.\n" "Either connect to this system input or remove it if unused."},
    {13, "UnconnectedSystemOutput", [] { return KestavoError::UnconnectedSystemOutput(PortId{3, 1}, "y"); },
     "Unconnected system output: Port 'y' (ID: PortId(3v1)) has no incoming connection",
     "kestavo::compiler::unconnected_system_output",
     "System outputs must have incoming connections.\n" "Connect a block output to this system output."},
    {14, "UnconnectedBlockInput", [] { return KestavoError::UnconnectedBlockInput(PortId{3, 1}, "y"); },
     "Unconnected block input: Port 'y' (ID: PortId(3v1)) has no source connection",
     "kestavo::compiler::unconnected_block_input",
     "All block inputs must be connected to either:\n" "- Another block's output\n" "- A system input (via connect)"},
    {15, "InvalidDimension", [] { return KestavoError::InvalidDimension(3); },
     "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D",
     "kestavo::types::invalid_dimension",
     "Dimensions must be positive integers. Use [] for scalars, [n] for vectors, [m, n] for matrices"},
    {16, "InvalidManifold", [] { return KestavoError::InvalidManifold("went wrong"); },
     "Invalid manifold: went wrong",
     "kestavo::types::invalid_manifold",
     "Supported continuous state manifolds are 'Euclidean' and 'SO3'. SO3 states must use dim=(4,) unit-quaternion storage."},
    {17, "InvalidDataType", [] { return KestavoError::InvalidDataType("Int"); },
     "Invalid data type: Unsupported data type 'Int'",
     "kestavo::types::invalid_data_type",
     "Supported data types are 'Float' and 'Bool'"},
    {18, "BuilderError", [] { return KestavoError::BuilderError("went wrong"); },
     "Builder error: went wrong",
     "kestavo::ffi::builder_error",
     "This is an internal builder error. Check the builder scope and state before calling this method."},
    {19, "UnknownExpressionSignal", [] { return KestavoError::UnknownExpressionSignal("a.b::y", "Root.plant"); },
     "Expression references unknown signal 'a.b::y' while creating 'Root.plant'",
     "kestavo::lower::unknown_expression_signal",
     "Use a signal declared in the current system or one of its completed subsystems."},
    {20, "AmbiguousExpressionSignal", [] { return KestavoError::AmbiguousExpressionSignal("a.b::y", "Root.plant"); },
     "Signal 'a.b::y' is declared more than once while creating 'Root.plant'",
     "kestavo::lower::ambiguous_expression_signal",
     "Every physical signal must have one unique absolute SystemIR path."},
    {21, "ExpressionSignalMetadataMismatch", [] { return KestavoError::ExpressionSignalMetadataMismatch("a.b::y", Dimension::vector(3), DType::Float, Dimension::scalar(), DType::Float); },
     "Expression metadata for 'a.b::y' does not match SystemIR: expression has Vector(3)/Float, declaration has Scalar/Float",
     "kestavo::lower::expression_signal_metadata_mismatch",
     "Rebuild the expression from the signal handle declared by the active Kestavo system."},
    {22, "MissingExpressionMetadata", [] { return KestavoError::MissingExpressionMetadata("Root.plant"); },
     "Cannot determine output dimension or dtype for synthetic expression block 'Root.plant'",
     "kestavo::lower::missing_expression_metadata",
     "Declare the expression through Kestavo signal operations with an explicit shape and dtype."},
    {23, "InvalidJacobianQuery", [] { return KestavoError::InvalidJacobianQuery("Root::J", "port is already connected"); },
     "Invalid system Jacobian query 'Root::J': port is already connected",
     "kestavo::compiler::invalid_jacobian_query",
     "Declare ks.jacobian() in a system scope using visible physical Float signals. SO3 signals must use quaternion or 3x3 rotation-matrix storage."},
    {24, "JacobianNoDependency", [] { return KestavoError::JacobianNoDependency("Root::J", "Root.plant::y", "Root.plant::u"); },
     "Jacobian query 'Root::J' output 'Root.plant::y' does not depend on 'Root.plant::u'",
     "kestavo::compiler::jacobian_no_dependency",
     "Choose a wrt signal in the output dependency closure; Kestavo does not silently emit a zero Jacobian."},
    {25, "InvalidSignalKind", [] { return KestavoError::InvalidSignalKind("stat"); },
     "Invalid signal kind: 'stat'",
     "kestavo::ffi::invalid_signal_kind",
     "Supported signal kinds are: 'input', 'state', 'dstate', 'param', 'output', 'system_input', 'system_output', 'expr', 'const'"},
    {26, "InvalidResourceKind", [] { return KestavoError::InvalidResourceKind("stat"); },
     "Invalid resource kind: 'stat'",
     "kestavo::ffi::invalid_resource_kind",
     "Supported resource kinds are: 'interpolator'"},
    {27, "InvalidOperation", [] { return KestavoError::InvalidOperation("frobnicate"); },
     "Invalid operation: 'frobnicate'",
     "kestavo::ffi::invalid_operation",
     "Use registered_ops() to list all valid Kestavo operations"},
    {28, "InvalidExpressionMetadata", [] { return KestavoError::InvalidExpressionMetadata("frobnicate", "went wrong"); },
     "Invalid expression metadata for operation 'frobnicate': went wrong",
     "kestavo::ir::invalid_expression_metadata",
     "Check operand shapes, axis values, and the operation's backend capability."},
    {29, "SerializationError", [] { return KestavoError::SerializationError("went wrong"); },
     "Serialization error: went wrong",
     "kestavo::ffi::serialization_error",
     "Check the data being serialized or deserialized for correctness"},
    {30, "TypeConversionError", [] { return KestavoError::TypeConversionError("went wrong"); },
     "Type conversion error: went wrong",
     "kestavo::ffi::type_conversion_error",
     "Ensure the Python object type is compatible with Kestavo's type system"},
    {31, "SignalNotFound", [] { return KestavoError::SignalNotFound("x", "block 'gain'"); },
     "Signal 'x' not found on block 'gain'",
     "kestavo::ffi::signal_not_found",
     "List available signals on the block using the block handle's signals attribute"},
    {32, "AlgebraicLoop", [] { return KestavoError::AlgebraicLoop("went wrong"); },
     "Algebraic loop detected: went wrong",
     "kestavo::compiler::algebraic_loop",
     "Algebraic loops are typically caused by circular dependencies between input-dependent outputs.\n" "Check the output 'source' field or add delay blocks to break the loop."},
    {33, "MissingOutputError", [] { return KestavoError::MissingOutputError("Root.plant", "y"); },
     "Missing output in block 'Root.plant': output 'y' was not computed",
     "kestavo::runtime::missing_output",
     "Ensure compute_input_dep_outputs() or compute_state_dep_outputs() returns a dict containing key 'y'"},
    {34, "MissingDerivativeError", [] { return KestavoError::MissingDerivativeError("Root.plant", "q"); },
     "Missing derivative in block 'Root.plant': derivative for state 'q' was not computed",
     "kestavo::runtime::missing_derivative",
     "Ensure compute_derivatives() returns a dict containing key 'q'"},
    {35, "MissingNextStateError", [] { return KestavoError::MissingNextStateError("Root.plant", "q"); },
     "Missing next step in block 'Root.plant': next step for discrete state 'q' was not computed",
     "kestavo::runtime::missing_next_step",
     "Ensure compute_next_step() returns a dict containing key 'q'"},
    {36, "Internal", [] { return KestavoError::Internal("went wrong"); },
     "Internal compiler error: went wrong",
     "kestavo::internal::error",
     "This is a bug in kestavo_core. Please report it."},
    // Further rows: other values in the same variants.
    {7, "PortNotFound", [] { return KestavoError::PortNotFound(PortId{9, 5}); },
     "Port (ID: PortId(9v5)) not found",
     "kestavo::topology::port_not_found",
     "Ensure the port ID is correct. Valid PortId can be obtained via add_*_port() methods"},
    {7, "PortNotFound", [] { return KestavoError::PortNotFound(PortId::null()); },
     "Port (ID: PortId(null)) not found",
     "kestavo::topology::port_not_found",
     "Ensure the port ID is correct. Valid PortId can be obtained via add_*_port() methods"},
    {35, "MissingNextStateError", [] { return KestavoError::MissingNextStateError("Root.ctrl.pid", "integral"); },
     "Missing next step in block 'Root.ctrl.pid': next step for discrete state 'integral' was not computed",
     "kestavo::runtime::missing_next_step",
     "Ensure compute_next_step() returns a dict containing key 'integral'"},
    {36, "Internal", [] { return KestavoError::Internal("oops"); },
     "Internal compiler error: oops",
     "kestavo::internal::error",
     "This is a bug in kestavo_core. Please report it."},
};

// Runs every row, so a variant whose tag, name, message, code or help drifts fails with its
// variant name attached by SCOPED_TRACE.
TEST(KestavoError, EveryVariantHasItsTagMessageCodeAndHelp) {
  // ASSERT ends the test on a changed count before the loop below indexes kRows by that count.
  ASSERT_EQ(kKestavoErrorVariantCount, 37u);
  // The first rows are the variants in tag order, one each.
  for (unsigned tag = 0; tag < kKestavoErrorVariantCount; ++tag) EXPECT_EQ(kRows[tag].tag, tag);
  // Covers the extra rows too: the PortId::null() row expects the ID to print as PortId(null), and
  // the MissingNextStateError rows show the state name reused in both message and help.
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.variant);
    KestavoError e = row.make();
    // Kind converts to its underlying integer, so each enumerator is tied to a fixed number and
    // reordering Kind fails here.
    EXPECT_EQ(static_cast<unsigned>(e.kind()), row.tag);
    EXPECT_EQ(e.variant_name(), row.variant);
    EXPECT_EQ(e.message(), row.message);
    EXPECT_EQ(e.code(), row.code);
    EXPECT_EQ(e.help(), row.help);
  }
}

// Dimension counts print in plain decimal followed by D.
TEST(KestavoError, InvalidDimensionWritesTheCountInDecimal) {
  EXPECT_EQ(KestavoError::InvalidDimension(3).message(),
            "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D");
  // 18446744073709551615 is the largest 64-bit unsigned value, so the count must print whole,
  // without narrowing or a sign.
  EXPECT_EQ(KestavoError::InvalidDimension(18446744073709551615u).message(),
            "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 18446744073709551615D");
}

// Dimensions print as Scalar, Vector(n) or Matrix(r, c) and element types by enumerator name,
// expression side first and declaration side second.
TEST(KestavoError, MetadataMismatchPrintsShapesAndElementTypes) {
  KestavoError e = KestavoError::ExpressionSignalMetadataMismatch(
      "a.b::y", Dimension::vector(3), DType::Float, Dimension::matrix(3, 3), DType::Bool);
  EXPECT_EQ(e.message(),
            "Expression metadata for 'a.b::y' does not match SystemIR: expression has Vector(3)/Float, "
            "declaration has Matrix(3, 3)/Bool");
}

// An empty name is inserted as it is, leaving the quotes with nothing between them.
TEST(KestavoError, EmptyTextFieldLeavesEmptyQuotes) {
  EXPECT_EQ(KestavoError::InvalidSignalKind("").message(), "Invalid signal kind: ''");
}

// Quotes, line feeds, backslashes and brace-wrapped words in a text field reach message() byte for
// byte; braces are not read as placeholders to fill.
TEST(KestavoError, TextFieldsAreInsertedUnchanged) {
  EXPECT_EQ(KestavoError::BuilderError("say \"hi\"\nthen 'go' {port_name}\\").message(),
            "Builder error: say \"hi\"\nthen 'go' {port_name}\\");
  // The same holds in help(): the port name given as the second argument lands inside key '...'
  // unchanged, even though it looks like another field's placeholder.
  EXPECT_EQ(KestavoError::MissingOutputError("b", "{state_name}").help(),
            "Ensure compute_input_dep_outputs() or compute_state_dep_outputs() returns a dict containing "
            "key '{state_name}'");
}

// debug() renders a variant like a struct: its name, then field names with values in braces, text
// fields in double quotes and IDs, counts and dimensions unquoted.
TEST(KestavoError, DebugText) {
  EXPECT_EQ(KestavoError::PortNotFound(PortId{3, 1}).debug(), "PortNotFound { port_id: PortId(3v1) }");
  EXPECT_EQ(KestavoError::InvalidDimension(3).debug(), "InvalidDimension { dimension: 3 }");
  EXPECT_EQ(KestavoError::UnconnectedBlockInput(PortId{3, 1}, "u").debug(),
            "UnconnectedBlockInput { port_id: PortId(3v1), port_name: \"u\" }");
  EXPECT_EQ(KestavoError::ExpressionSignalMetadataMismatch("a.b::y", Dimension::vector(3), DType::Float,
                                                           Dimension::scalar(), DType::Bool)
                .debug(),
            "ExpressionSignalMetadataMismatch { signal_path: \"a.b::y\", expr_dim: Vector(3), expr_dtype: Float, "
            "declared_dim: Scalar, declared_dtype: Bool }");
  EXPECT_EQ(KestavoError::SystemAlreadyExists("Root", SystemId{1, 1}).debug(),
            "SystemAlreadyExists { system_name: \"Root\", system_id: SystemId(1v1) }");
}

TEST(KestavoError, DebugTextEscapesTexts) {
  EXPECT_EQ(KestavoError::BuilderError("a\"b\\c\nd\te\x01 'f' \xc3\x97").debug(),
            "BuilderError { message: \"a\\\"b\\\\c\\nd\\te\\u{1} 'f' \xc3\x97\" }");
}

// text_field() finds a text field by its name and returns a pointer to the stored string, or
// nullptr when the variant has no text field of that name.
TEST(KestavoError, TextFieldByName) {
  KestavoError e = KestavoError::MissingOutputError("Root.plant", "y");
  ASSERT_NE(e.text_field("block_path"), nullptr);
  EXPECT_EQ(*e.text_field("block_path"), "Root.plant");
  EXPECT_EQ(*e.text_field("port_name"), "y");
  // state_name is not a field of MissingOutputError, so the lookup finds nothing.
  EXPECT_EQ(e.text_field("state_name"), nullptr);
  // port_id is a field but holds an ID, not text, so it is reported as absent too.
  EXPECT_EQ(KestavoError::PortNotFound(PortId{3, 1}).text_field("port_id"), nullptr);
}

// fail() wraps a KestavoError into a failed Result; KS_TRY either yields the success value or
// returns the error from the enclosing lambda, here forward.
TEST(KestavoError, TravelsThroughResult) {
  auto refuse = []() -> Result<int> { return fail(KestavoError::InvalidDataType("Int")); };
  // refuse always fails, so KS_TRY returns its error at once and the + 1 is never evaluated.
  auto forward = [&]() -> Result<int> { return KS_TRY(refuse()) + 1; };
  Result<int> r = forward();
  ASSERT_FALSE(r.ok());
  // The message survives its pass through two Result-returning functions unchanged.
  EXPECT_EQ(r.error().message(), "Invalid data type: Unsupported data type 'Int'");
}

// TypeConversionError maps to TypeError and SignalNotFound to KeyError; the loop below checks that
// each other kind gives ValueError.
TEST(KestavoError, PythonExceptionClasses) {
  using K = KestavoError::Kind;
  EXPECT_EQ(python_exception_class(K::TypeConversionError), PythonExceptionClass::TypeError);
  EXPECT_EQ(python_exception_class(K::SignalNotFound), PythonExceptionClass::KeyError);
  EXPECT_EQ(python_exception_class(K::MissingOutputError), PythonExceptionClass::ValueError);
  EXPECT_EQ(python_exception_class(K::AlgebraicLoop), PythonExceptionClass::ValueError);
  // Casting each tag below the variant count to Kind reaches every enumerator, so a newly added
  // kind is expected to give ValueError unless it joins the exceptions on the next lines.
  for (unsigned tag = 0; tag < kKestavoErrorVariantCount; ++tag) {
    auto kind = static_cast<K>(tag);
    if (kind == K::TypeConversionError || kind == K::SignalNotFound) continue;
    EXPECT_EQ(python_exception_class(kind), PythonExceptionClass::ValueError) << tag;
  }
}

}  // namespace
}  // namespace kestavo

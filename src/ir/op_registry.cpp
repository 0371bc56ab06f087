/*
 * Holds the single table of operations, checks at compile time that its names are distinct, and
 * builds from it a fixed hash index of row numbers that find_op_row probes. The name-keyed
 * registry map is built from the same rows only on the first call to op_registry. find_op answers
 * from the index without touching the map. Both views therefore describe the same specs, and the
 * table's row order is the order in which the index is filled.
 */
#include "ir/op_registry.hpp"

#include <array>

#include "ir/op_table.hpp"

namespace kestavo {

namespace op_table_detail {

namespace {

using enum OpLowering;
using enum InferRule;
// A max_args of nullopt means no upper bound; it is used by rows such as resource_call and
// concatenate that take any number of arguments from their minimum up.
constexpr std::optional<std::uint64_t> kUnbounded = std::nullopt;
}  // namespace

// In definition order.
constexpr std::array<OpRow, kRows> kOpTable = {{
    {{"const", 1, 1, Builtin, {}},                  SameAsFirst},
    {{"add", 2, 2, Builtin, {}},                    Elementwise},
    {{"sub", 2, 2, Builtin, {}},                    Elementwise},
    {{"mul", 2, 2, Builtin, {}},                    Elementwise},
    {{"truediv", 2, 2, Builtin, {}},                Elementwise},
    {{"matmul", 2, 2, Builtin, {}},                 Matmul},
    {{"pow", 2, 2, Alias, "power"},                 Elementwise},
    {{"neg", 1, 1, Builtin, {}},                    SameAsFirst},
    {{"getitem", 2, 2, Builtin, {}},                Getitem},
    {{"resource_call", 1, kUnbounded, Builtin, {}}, ResourceCall},
    {{"vector", 1, 1, Backend, {}},                 SameAsFirst},
    {{"matrix", 1, 1, Backend, {}},                 SameAsFirst},
    {{"scalar", 1, 1, Backend, {}},                 SameAsFirst},
    {{"zeros", 1, 1, Backend, {}},                  ShapeConstructor},
    {{"zeros_like", 1, 1, Backend, {}},             SameAsFirst},
    {{"ones", 1, 1, Backend, {}},                   ShapeConstructor},
    {{"ones_like", 1, 1, Backend, {}},              SameAsFirst},
    {{"eye", 1, 1, Backend, {}},                    Eye},
    {{"reshape", 2, 2, Backend, {}},                Reshape},
    {{"concatenate", 1, kUnbounded, Backend, {}},   Concatenate},
    {{"stack", 1, kUnbounded, Backend, {}},         Stack},
    {{"flatten", 1, 1, Backend, {}},                Flatten},
    {{"squeeze", 1, 2, Backend, {}},                Squeeze},
    {{"unsqueeze", 1, 2, Backend, {}},              Unsqueeze},
    {{"expand_dims", 1, 2, Backend, {}},            Unsqueeze},
    {{"sin", 1, 1, Backend, {}},                    SameAsFirst},
    {{"cos", 1, 1, Backend, {}},                    SameAsFirst},
    {{"tan", 1, 1, Backend, {}},                    SameAsFirst},
    {{"asin", 1, 1, Backend, {}},                   SameAsFirst},
    {{"acos", 1, 1, Backend, {}},                   SameAsFirst},
    {{"atan", 1, 1, Backend, {}},                   SameAsFirst},
    {{"atan2", 2, 2, Backend, {}},                  Elementwise},
    {{"sinh", 1, 1, Backend, {}},                   SameAsFirst},
    {{"cosh", 1, 1, Backend, {}},                   SameAsFirst},
    {{"tanh", 1, 1, Backend, {}},                   SameAsFirst},
    {{"asinh", 1, 1, Backend, {}},                  SameAsFirst},
    {{"acosh", 1, 1, Backend, {}},                  SameAsFirst},
    {{"atanh", 1, 1, Backend, {}},                  SameAsFirst},
    {{"exp", 1, 1, Backend, {}},                    SameAsFirst},
    {{"log", 1, 1, Backend, {}},                    SameAsFirst},
    {{"log10", 1, 1, Backend, {}},                  SameAsFirst},
    {{"sqrt", 1, 1, Backend, {}},                   SameAsFirst},
    {{"power", 2, 2, Backend, {}},                  Elementwise},
    {{"abs", 1, 1, Backend, {}},                    SameAsFirst},
    {{"sign", 1, 1, Backend, {}},                   SameAsFirst},
    {{"ceil", 1, 1, Backend, {}},                   SameAsFirst},
    {{"floor", 1, 1, Backend, {}},                  SameAsFirst},
    {{"round", 1, 1, Backend, {}},                  SameAsFirst},
    {{"max", 2, 2, Backend, "maximum"},             Elementwise},
    {{"min", 2, 2, Backend, "minimum"},             Elementwise},
    {{"clip", 3, 3, Backend, {}},                   Elementwise},
    {{"smooth_abs", 2, 2, Backend, {}},             Elementwise},
    {{"smooth_norm", 2, 2, Backend, {}},            ScalarFloat},
    {{"smooth_positive", 2, 2, Backend, {}},        Elementwise},
    {{"smooth_clip", 4, 4, Backend, {}},            Elementwise},
    {{"regularized_divide", 3, 3, Backend, {}},     Elementwise},
    {{"smooth_sqrt", 2, 2, Backend, {}},            Elementwise},
    {{"transpose", 1, 1, Builtin, {}},              Transpose},
    {{"dot", 2, 2, Backend, {}},                    ScalarFloat},
    {{"cross", 2, 2, Backend, {}},                  Elementwise},
    {{"hadamard", 2, 2, Backend, {}},               Elementwise},
    {{"norm", 1, 2, Backend, {}},                   ScalarFloat},
    {{"det", 1, 1, Backend, {}},                    ScalarFloat},
    {{"inv", 1, 1, Backend, {}},                    Inv},
    {{"solve", 2, 2, Backend, {}},                  Solve},
    {{"where", 3, 3, Alias, "if_else"},             Selection},
    {{"if_else", 3, 3, Backend, {}},                Selection},
    {{"logic_and", 2, 2, Backend, {}},              Comparison},
    {{"logic_or", 2, 2, Backend, {}},               Comparison},
    {{"logic_not", 1, 1, Backend, {}},              LogicNot},
    {{"sum", 1, 2, Backend, {}},                    Reduction},
    {{"mean", 1, 2, Backend, {}},                   Reduction},
    {{"prod", 1, 2, Backend, {}},                   Reduction},
    {{"max_reduce", 1, 2, Backend, {}},             Reduction},
    {{"min_reduce", 1, 2, Backend, {}},             Reduction},
    {{"argmax", 1, 2, Backend, {}},                 Reduction},
    {{"argmin", 1, 2, Backend, {}},                 Reduction},
    {{"greater_than", 2, 2, Backend, {}},           Comparison},
    {{"less_than", 2, 2, Backend, {}},              Comparison},
    {{"greater_equal", 2, 2, Backend, {}},          Comparison},
    {{"less_equal", 2, 2, Backend, {}},             Comparison},
    {{"get_at", 2, 2, Backend, {}},                 GetAt},
    {{"update_at", 3, 3, Backend, {}},              SameAsFirst},
    {{"add_at", 3, 3, Backend, {}},                 SameAsFirst},
    {{"polyval", 2, 2, Backend, {}},                Polyval},
    {{"stop_gradient", 1, 1, Backend, {}},          SameAsFirst},
    {{"ste", 2, 2, Backend, {}},                    SameAsFirst},
    {{"custom_call", 1, kUnbounded, Backend, {}},   CustomCall},
    {{"radians", 1, 1, Backend, {}},                SameAsFirst},
    {{"degrees", 1, 1, Backend, {}},                SameAsFirst},
}};

// Compares every pair of names once at compile time. With 90 rows that is 90*89/2 = 4005
// comparisons, and the first duplicate found returns false.
constexpr bool names_unique() {
  for (std::size_t i = 0; i < kOpTable.size(); ++i) {
    for (std::size_t j = i + 1; j < kOpTable.size(); ++j) {
      if (kOpTable[i].spec.name == kOpTable[j].spec.name) return false;
    }
  }
  return true;
}
// The index finds the first row of a name and the registry keeps the last.
static_assert(names_unique(), "one row per operation");

// Keeps the index under half full. With 90 rows in 256 slots, at least 166 slots stay empty, so
// every probe run ends at an empty slot. Row numbers also stay below 128 and so never reach the
// 0xFF empty marker.
static_assert(kRows < kSlots / 2);

// Inserts the rows in table order, each at the slot its name hashes to or, on a collision, at the
// next empty slot going forward. Lookups probe the same sequence, so insertion order decides where
// a colliding name lands.
constexpr std::array<std::uint8_t, kSlots> kOpIndex = [] {
  std::array<std::uint8_t, kSlots> index{};
  // Slots start as the empty marker rather than zero, because zero is the row number of the first
  // row.
  index.fill(kEmptySlot);
  for (std::size_t row = 0; row < kOpTable.size(); ++row) {
    // Probing wraps modulo kSlots, so a name hashing to a taken slot 255 continues at slot 0.
    std::size_t slot = slot_of(kOpTable[row].spec.name);
    while (index[slot] != kEmptySlot) slot = (slot + 1) % kSlots;
    // The row number fits in one byte because the assertion above keeps kRows below 128.
    index[slot] = static_cast<std::uint8_t>(row);
  }
  return index;
}();

}  // namespace op_table_detail

namespace {

using op_table_detail::kOpTable;

// Copies each row's spec into the map under its name. Ordering by name bytes is what lets
// registered_ops_json list names without sorting.
OpRegistry build_registry() {
  OpRegistry registry;
  // A repeated name would replace the stored value and keep the stored key.
  for (const OpRow& row : kOpTable) registry.insert_or_assign(std::string(row.spec.name), row.spec);
  return registry;
}

}  // namespace

std::string_view to_string(OpLowering lowering) {
  switch (lowering) {
    case OpLowering::Builtin: return "builtin";
    case OpLowering::Backend: return "backend";
    case OpLowering::Alias: return "alias";
  }
  // A value outside the three enumerators reaches here and is reported as backend, the same text
  // as Backend.
  return "backend";
}

// Returns a reference to one map shared by all callers. It is never changed after being built, so
// the reference stays valid for the rest of the program.
const OpRegistry& op_registry() {
  // Function-local statics are initialised once; concurrent first callers wait.
  static const OpRegistry registry = build_registry();
  return registry;
}

// Answers through the compile-time index rather than the map, so a lookup never builds the
// registry. The pointer refers into the static table and stays valid for the program's whole run.
const OpSpec* find_op(std::string_view name) {
  const OpRow* row = find_op_row(name);
  return row ? &row->spec : nullptr;
}

}  // namespace kestavo

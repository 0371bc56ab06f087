#pragma once
// The JSON interchange form of a system description: one compact document,
// every record an object of all its fields in declaration order, maps as
// objects in ascending byte order of their keys, lists as arrays.
//
// Reading takes each record as an object (unknown keys skipped, a repeated
// field refused, required fields checked in declaration order) or as an
// array of its fields in order; at most 127 arrays or objects may be open at
// once. Writing applies no nesting limit, so a description nested deeper than
// that is written but cannot be read back.
//
// Expressions are shared graphs in memory but trees in the text: a node used
// twice is written twice. The writer counts the nodes it would write, before
// writing, and refuses a description that needs more than
// kMaxWrittenExprNodes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_reader.hpp"
#include "codec/json_writer.hpp"
#include "error/kestavo_error.hpp"
#include "ir/system_ir.hpp"
#include "ir/written_nodes.hpp"

namespace kestavo {

// The expressions of a description that a writer expands: all of them, or
// only the blocks' (the artifact schema dictionary leaves out those of
// system ports).
enum class WrittenExprs { All, BlocksOnly };

// The expression nodes that writing `which` expressions of `system` writes
// (a shared node once per use), or cap + 1 when more than `cap`. Visits
// each distinct node once.
std::uint64_t written_expr_nodes(const SystemIr& system, std::uint64_t cap, WrittenExprs which = WrittenExprs::All);
// Nothing, or too_many_written_nodes() when those nodes would exceed
// kMaxWrittenExprNodes.
Result<void> check_written_expr_nodes(const SystemIr& system, WrittenExprs which);

// The text of a description; fails only with SerializationError
// "Serialization failed: {reason}" (too many expression nodes).
Result<std::string> system_ir_to_json_text(const SystemIr& system);
// One document; a reader failure is SerializationError
// "Invalid SystemIR JSON: {reader text}".
Result<SystemIr> system_ir_from_json_text(std::string_view text);
// SerializationError "Invalid SystemIR JSON: {message} at line {} column {}".
KestavoError invalid_system_ir_json(const JsonError& error);

}  // namespace kestavo

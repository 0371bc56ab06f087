#pragma once
// The JSON form of expression trees.
//
// Writing: one compact object per node, "kind" first, then every field of
// the variant in declaration order, absent options as null. The writer keeps
// its own stack, so trees of any depth (a chain of a million additions) are
// written without deep native recursion.
//
// Reading: the outermost node's tag is read from the text while its other
// entries are buffered; the variant's fields are then read from the buffer,
// and every child node from its buffered value (where the tag may also be
// the variant index). Depth is bounded by the JSON reader's nesting limit.

#include <string>
#include <string_view>

#include "codec/json_reader.hpp"
#include "codec/json_writer.hpp"
#include "ir/expr.hpp"
#include "ir/written_nodes.hpp"

namespace kestavo {

void write_json(JsonWriter& w, const ExprNode& node);
// The compact text of one node.
std::string to_expr_json(const ExprNode& node);
// The same text, counted first and refused with too_many_written_nodes()
// when the tree written out would exceed kMaxWrittenExprNodes nodes: the
// form for text that a user's graph decides the size of.
Result<std::string> expr_json_text(const ExprNode& node);

// The outermost node of a read, at the reader's position. Refusals found in
// the buffered content come back without a position; the enclosing reader
// positions them.
JsonResult<ExprNode> read_expr_json(JsonReader& r);
// The same read always through the buffered content: the way that words
// every refusal, which the direct way falls back on (and which tests compare
// it with).
JsonResult<ExprNode> read_expr_buffered_json(JsonReader& r);

// One whole JSON document holding one node.
JsonResult<ExprNode> parse_expr_json(std::string_view text);

}  // namespace kestavo

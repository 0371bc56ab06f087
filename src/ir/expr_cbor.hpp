#pragma once
// CBOR form of expression trees. A node is a map whose first key is "kind"
// (the variant's tag text) followed by every field of the variant in
// declaration order; absent options are null, dimensions use the list form,
// a literal's value the JSON value form.

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "ir/expr.hpp"

namespace kestavo {

// Appends exactly one item for the node. Iterative: a tree of any depth is
// written without deep native recursion.
void write_expr(CborWriter& w, const ExprNode& node);

// Reads exactly one item as the outermost node of a read: a map (the tag
// entry "kind" anywhere, every other entry held back as a buffered value)
// or an array (the tag first). The tag is a text or byte string, tags in
// front of it passed over. The held content is then read as the variant's
// fields; nested nodes come from buffered values and may name their variant
// by index.
//
// Bytes in the writer's own form are read straight into nodes; anything
// else, and every refusal, is read again the exact way, read_expr_buffered.
CborResult<ExprNode> read_expr(CborReader& r);
CborResult<ExprNode> read_expr_buffered(CborReader& r);

}  // namespace kestavo

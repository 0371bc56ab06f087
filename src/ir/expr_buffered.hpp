#pragma once
// The second phase of reading expression nodes, JSON and CBOR alike, with an
// explicit stack: the tag is known and the node's other entries wait in a
// buffered value, from which the variant's fields are taken (moved, not
// copied). Every nested node is read this way, and may name its variant by
// a text, a byte string or its index.
//
// Nodes nest as deep as the decoder's nesting budget allows (a thousand
// levels in the plan's CBOR), deeper than native recursion can safely go
// under every build; here no input depth reaches the call stack.

#include <cstddef>

#include "codec/buffered_reader.hpp"
#include "codec/cbor_buffered.hpp"
#include "ir/expr.hpp"
#include "ir/expr_record.hpp"

namespace kestavo {

inline constexpr TagSpec kExprTag{"internally tagged enum ExprNode", kExprNodeKindNames};

// The record of each variant.
const RecordSpec& expr_variant_spec(ExprNode::Kind kind);

// Where a held item stands in a node's form, for refusing from its head an
// item that no content could make acceptable there (BufferedForm). A node
// whose variant is known names it, so that its fields are known; a node
// whose tag comes after its fields refuses none of them early.
struct ExprPlace {
  enum : BufferedPlace { anything, node, text, dim, count, unit_enum, nodes, kwargs, selectors, json, variant };
  static constexpr BufferedPlace node_of(std::size_t kind) { return variant + static_cast<BufferedPlace>(kind); }
};
const BufferedForm& expr_form();

// A node from a buffered value: a map with the tag entry "kind" anywhere,
// or an array with the tag first.
RecordResult<ExprNode> read_buffered_expr(BufferedValue&& value, BufferOrigin origin);
// The fields of the variant content.variant from the held content.
RecordResult<ExprNode> read_expr_content(TaggedContent& content, BufferOrigin origin);

}  // namespace kestavo

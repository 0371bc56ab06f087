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

#include <array>
#include <cstddef>

#include "codec/buffered_reader.hpp"
#include "codec/cbor_buffered.hpp"
#include "ir/expr.hpp"

namespace kestavo {

// Field positions of each variant (declaration order), shared by every
// reader of nodes and checked against the field tables where they are
// defined.
struct ListField {
  enum : std::size_t { items };
};
struct IndexField {
  enum : std::size_t { items };
};
struct ExprField {
  enum : std::size_t { op, args, kwargs, shape, dtype, expr_id };
};
struct SignalField {
  enum : std::size_t { name, path, signal_kind, dim, dtype, unit, description, expr, expr_id };
};
struct LiteralField {
  enum : std::size_t { dtype, shape, value };
};
struct ResourceField {
  enum : std::size_t { path, name, resource_kind, output_dim };
};

// A signal's field `i` through the reader's own readers of each form:
// string, dim, dtype, signal_kind, optional_node, optional_string.
template <class Reader>
bool read_signal_field(Reader& r, ExprNode::Signal& s, std::size_t i) {
  switch (i) {
    case SignalField::name: return r.string(s.name);
    case SignalField::path: return r.string(s.path);
    case SignalField::signal_kind: return r.signal_kind(s.signal_kind);
    case SignalField::dim: return r.dim(s.dim);
    case SignalField::dtype: return r.dtype(s.dtype);
    case SignalField::unit: return r.string(s.unit);
    case SignalField::description: return r.string(s.description);
    case SignalField::expr: return r.optional_node(s.expr);
    case SignalField::expr_id: return r.optional_string(s.expr_id);
  }
  return false;
}

inline constexpr TagSpec kExprTag{"internally tagged enum ExprNode", kExprNodeKindNames};

// The field table of each variant, in declaration order.
inline constexpr std::array<FieldSpec, 1> kListFields = {{{"items", false}}};
inline constexpr std::array<FieldSpec, 1> kIndexFields = {{{"items", false}}};
inline constexpr std::array<FieldSpec, 6> kExprFields = {
    {{"op", true}, {"args", false}, {"kwargs", false}, {"shape", false}, {"dtype", false}, {"expr_id", false}}};
inline constexpr std::array<FieldSpec, 9> kSignalFields = {{{"name", true},
                                                            {"path", true},
                                                            {"signal_kind", true},
                                                            {"dim", true},
                                                            {"dtype", true},
                                                            {"unit", false},
                                                            {"description", false},
                                                            {"expr", false},
                                                            {"expr_id", false}}};
inline constexpr std::array<FieldSpec, 3> kLiteralFields = {{{"dtype", true}, {"shape", true}, {"value", true}}};
inline constexpr std::array<FieldSpec, 4> kResourceFields = {
    {{"path", true}, {"name", true}, {"resource_kind", true}, {"output_dim", false}}};

// The tag of a node and the record of each variant, shared by every
// reader of nodes.
const TagSpec& expr_tag_spec();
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

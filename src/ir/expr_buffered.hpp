#pragma once
// The second phase of reading expression nodes and index selectors, JSON
// and CBOR alike: the tag is known and the node's other entries wait in a
// buffered value, from which the variant's fields are taken (moved, not
// copied). Every nested node is read this way, and may name its variant by
// a text, a byte string or its index.

#include <optional>
#include <vector>

#include "codec/buffered_reader.hpp"
#include "ir/expr.hpp"
#include "ir/selector.hpp"
#include "model/types.hpp"

namespace kestavo {

// A node from a buffered value: a map with the tag entry "kind" anywhere,
// or an array with the tag first.
RecordResult<ExprNode> read_buffered_expr(BufferedValue&& value, BufferOrigin origin);
// The fields of the variant content.variant from the held content.
RecordResult<ExprNode> read_expr_content(TaggedContent& content, BufferOrigin origin);

// The selectors of an Index node: a sequence of selectors.
RecordResult<std::vector<IndexItem>> read_buffered_selectors(BufferedValue& value, BufferOrigin origin);
RecordResult<IndexItem> read_buffered_selector(BufferedValue&& value, BufferOrigin origin);

// Field codecs over buffered values: the list form of a shape, an element
// type name, and their optional forms (null is absent).
RecordResult<Dimension> read_buffered_dim(const BufferedValue& value, BufferOrigin origin);
RecordResult<std::optional<Dimension>> read_buffered_dim_opt(const BufferedValue& value, BufferOrigin origin);
RecordResult<DType> read_buffered_dtype(BufferedValue& value, BufferOrigin origin);
RecordResult<std::optional<DType>> read_buffered_dtype_opt(BufferedValue& value, BufferOrigin origin);

}  // namespace kestavo

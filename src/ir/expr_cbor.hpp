#pragma once
// CBOR form of expression trees. A node is a map whose first key is "kind"
// (the variant's tag text) followed by every field of the variant's field
// list in declaration order (ir/expr_record.hpp); absent options are null,
// dimensions use the list form, a literal's value the JSON value form.

#include <array>
#include <cstddef>
#include <optional>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/written_cursor.hpp"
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
// Bytes in the writer's own form are read straight into nodes, field by
// field from the field lists; anything else, and every refusal, is read
// again the exact way, read_expr_buffered.
CborResult<ExprNode> read_expr(CborReader& r);
// A node in the writer's own form within a take of the cursor's (the
// written form of a record holding expressions); false for anything else,
// whose whole take the caller then gives up.
bool take_expr(WrittenCursor& c, ExprNode& out);

// Signals without an expression read within one scope (one block program):
// while a share lives, a signal that read_expr or take_expr reads on this
// thread in the writer's own form and that equals in every field one read
// before in the scope is that node again, shared as a compiled plan shares
// it. A few are kept, looked at one by one. A share made inside another
// stands for it until it goes.
class ExprReadShare {
 public:
  ExprReadShare();
  ~ExprReadShare();
  ExprReadShare(const ExprReadShare&) = delete;
  ExprReadShare& operator=(const ExprReadShare&) = delete;

  // The node kept with these fields, or null.
  const ExprNode* find(const ExprNode::SignalView& fields) const;
  void keep(const ExprNode& node);

 private:
  static constexpr std::size_t kMaxKept = 8;
  // In place: a share is made for every program read.
  std::array<std::optional<ExprNode>, kMaxKept> kept_;
  std::size_t count_ = 0;
  ExprReadShare* outer_;
};

CborResult<ExprNode> read_expr_buffered(CborReader& r);

}  // namespace kestavo

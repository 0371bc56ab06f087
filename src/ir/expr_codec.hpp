#pragma once
// The codec of an expression tree standing as a field of a record
// (codec/record.hpp): the tree's own JSON and CBOR forms.

#include <string_view>

#include "codec/record.hpp"
#include "ir/expr.hpp"
#include "ir/expr_cbor.hpp"
#include "ir/expr_json.hpp"

namespace kestavo {

struct ExprCodec {
  static constexpr std::string_view written_kind = "expression";
  using written_records = ExprVariants;
  static constexpr const auto& written_names = kExprNodeKindNames;
  static void write(JsonWriter& w, const ExprNode& node) { write_json(w, node); }
  static JsonResult<ExprNode> read(JsonReader& r) { return read_expr_json(r); }
  static void write(CborWriter& w, const ExprNode& node) { write_expr(w, node); }
  static CborResult<ExprNode> read(CborReader& r) { return read_expr(r); }
  static bool take(WrittenCursor& c, ExprNode& node) { return take_expr(c, node); }
};

}  // namespace kestavo

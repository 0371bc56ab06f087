#include "ir/expr_cbor.hpp"

#include <vector>

#include "codec/cbor_buffered.hpp"
#include "codec/cbor_record.hpp"
#include "codec/json_value_cbor.hpp"
#include "codec/value_description.hpp"
#include "ir/expr_buffered.hpp"
#include "ir/kind_cbor.hpp"
#include "ir/selector_cbor.hpp"
#include "model/types_cbor.hpp"

namespace kestavo {

namespace {

void write_text(CborWriter& w, const std::string& s) { w.text(s); }

constexpr std::string_view kExprTagExpecting = "internally tagged enum ExprNode";

void write_kind(CborWriter& w, ExprNode::Kind kind) {
  w.text("kind");
  w.text(name_of(kind));
}

// A node being written whose child nodes are not all written yet.
struct Frame {
  const ExprNode* node;
  int stage = 0;
  std::size_t index = 0;
  ExprNode::Kwargs::const_iterator kwarg{};
};

}  // namespace

void write_expr(CborWriter& w, const ExprNode& root) {
  std::vector<Frame> stack;
  stack.push_back(Frame{&root});
  while (!stack.empty()) {
    // `top` is not used after a child is pushed (the push may move the stack).
    Frame& top = stack.back();
    const ExprNode& node = *top.node;
    const ExprNode* child = nullptr;
    switch (node.kind()) {
      case ExprNode::Kind::List: {
        const auto& rec = node.as_list();
        if (top.stage == 0) {
          w.map(2);
          write_kind(w, node.kind());
          w.text("items");
          w.array(rec.items.size());
          top.stage = 1;
        }
        if (top.index < rec.items.size()) child = &rec.items[top.index++];
        break;
      }
      case ExprNode::Kind::Index: {
        const auto& rec = node.as_index();
        w.map(2);
        write_kind(w, node.kind());
        w.text("items");
        write_selectors(w, rec.items);
        break;
      }
      case ExprNode::Kind::Expr: {
        const auto& rec = node.as_expr();
        if (top.stage == 0) {
          w.map(7);
          write_kind(w, node.kind());
          w.text("op");
          w.text(rec.op);
          w.text("args");
          w.array(rec.args.size());
          top.stage = 1;
        }
        if (top.stage == 1) {
          if (top.index < rec.args.size()) {
            child = &rec.args[top.index++];
            break;
          }
          w.text("kwargs");
          w.map(rec.kwargs.size());
          top.kwarg = rec.kwargs.begin();
          top.stage = 2;
        }
        if (top.kwarg != rec.kwargs.end()) {
          w.text(top.kwarg->first);
          child = &top.kwarg->second;
          ++top.kwarg;
          break;
        }
        w.text("shape");
        write_dim_list_opt(w, rec.shape);
        w.text("dtype");
        write_dtype_opt(w, rec.dtype);
        w.text("expr_id");
        w.optional(rec.expr_id, write_text);
        break;
      }
      case ExprNode::Kind::Signal: {
        const auto& rec = node.as_signal();
        if (top.stage == 0) {
          w.map(10);
          write_kind(w, node.kind());
          w.text("name");
          w.text(rec.name);
          w.text("path");
          w.text(rec.path);
          w.text("signal_kind");
          write_signal_kind(w, rec.signal_kind);
          w.text("dim");
          write_dim_list(w, rec.dim);
          w.text("dtype");
          write_dtype(w, rec.dtype);
          w.text("unit");
          w.text(rec.unit);
          w.text("description");
          w.text(rec.description);
          w.text("expr");
          top.stage = 1;
          if (rec.expr) {
            child = &*rec.expr;
            break;
          }
          w.null();
        }
        w.text("expr_id");
        w.optional(rec.expr_id, write_text);
        break;
      }
      case ExprNode::Kind::Literal: {
        const auto& rec = node.as_literal();
        w.map(4);
        write_kind(w, node.kind());
        w.text("dtype");
        write_dtype(w, rec.dtype);
        w.text("shape");
        write_dim_list(w, rec.shape);
        w.text("value");
        write_json_value(w, rec.value);
        break;
      }
      case ExprNode::Kind::Resource: {
        const auto& rec = node.as_resource();
        w.map(5);
        write_kind(w, node.kind());
        w.text("path");
        w.text(rec.path);
        w.text("name");
        w.text(rec.name);
        w.text("resource_kind");
        write_resource_kind(w, rec.resource_kind);
        w.text("output_dim");
        write_dim_list_opt(w, rec.output_dim);
        break;
      }
    }
    if (child) {
      stack.push_back(Frame{child});
    } else {
      stack.pop_back();  // the node is complete
    }
  }
}

namespace {

using Type = CborHead::Type;

bool is_tag_key(const BufferedValue& key) {
  if (const auto* t = key.get_if<std::string>()) return *t == "kind";
  if (const auto* b = key.get_if<BufferedValue::Bytes>()) return b->data == "kind";
  return false;
}

// The outermost node's variant identifier, read straight from the decoder:
// a text or byte string within the scratch area (tags before it passed over).
CborResult<std::size_t> read_outer_tag(CborReader& r) {
  CborHead h = KS_TRY(r.next_untagged());
  std::string_view name = KS_TRY(r.read_key_after(h));
  return match_variant_name(name, kExprNodeKindNames);
}

}  // namespace

CborResult<ExprNode> read_expr(CborReader& r) {
  CborHead h = KS_TRY(r.next());
  TaggedContent content;
  if (h.type == Type::Map) {
    KS_TRY_VOID(r.enter());
    CborMapCursor map{h.indefinite, h.arg};
    bool tagged = false;
    content.entries.reserve(r.reserve_hint(h.arg, sizeof(BufferedValue::Map::value_type)));
    for (;;) {
      const bool more = KS_TRY(r.next_entry(map));
      if (!more) break;
      BufferedValue key = KS_TRY(read_buffered(r));
      if (is_tag_key(key)) {
        if (tagged) return semantic_error(duplicate_field_message("kind"));
        content.variant = KS_TRY(read_outer_tag(r));
        tagged = true;
        continue;
      }
      BufferedValue value = KS_TRY(read_buffered(r));
      content.entries.emplace_back(std::move(key), std::move(value));
    }
    if (!tagged) return semantic_error(missing_field_message("kind"));
  } else if (h.type == Type::Array) {
    KS_TRY_VOID(r.enter());
    CborList list;
    list.indefinite = h.indefinite;
    list.remaining = h.arg;
    if (!KS_TRY(r.next_element(list))) return semantic_error(missing_field_message("kind"));
    content.variant = KS_TRY(read_outer_tag(r));
    content.is_sequence = true;
    content.elements.reserve(r.reserve_hint(list.remaining, sizeof(BufferedValue)));
    for (;;) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      content.elements.push_back(KS_TRY(read_buffered(r)));
    }
  } else {
    std::string found = KS_TRY(r.describe_any_after(h));
    return semantic_error(invalid_type_message(found, kExprTagExpecting));
  }
  return KS_TRY_RECORD(read_expr_content(content, BufferOrigin::Cbor));
}

}  // namespace kestavo

#include "ir/expr_json.hpp"

#include <vector>

#include "ir/kind_codec.hpp"
#include "ir/selector_codec.hpp"
#include "model/types_codec.hpp"

namespace kestavo {
namespace {

// ---- Writing ------------------------------------------------------------------

void write_optional_string(JsonWriter& w, const std::optional<std::string>& s) {
  if (s) {
    w.string(*s);
  } else {
    w.null();
  }
}

// A node being written and how far: `stage` counts the child lists done.
struct WriteFrame {
  explicit WriteFrame(const ExprNode* n) : node(n) {}
  const ExprNode* node;
  int stage = 0;
  std::size_t index = 0;
  ExprNode::Kwargs::const_iterator kwarg;
};

}  // namespace

void serialize(JsonWriter& w, const ExprNode& root) {
  std::string& out = w.out();
  std::vector<WriteFrame> stack;
  stack.push_back(WriteFrame(&root));
  while (!stack.empty()) {
    WriteFrame& f = stack.back();
    const ExprNode& node = *f.node;
    switch (node.kind()) {
      case ExprNode::Kind::List: {
        const auto& items = node.as_list().items;
        if (f.stage == 0) {
          out += "{\"kind\":\"list\",\"items\":[";
          f.stage = 1;
        }
        if (f.index < items.size()) {
          if (f.index > 0) w.comma();
          stack.push_back(WriteFrame(&items[f.index++]));
          continue;
        }
        out += "]}";
        stack.pop_back();
        break;
      }
      case ExprNode::Kind::Index: {
        out += "{\"kind\":\"index\",\"items\":";
        serialize_selectors(w, node.as_index().items);
        w.end_object();
        stack.pop_back();
        break;
      }
      case ExprNode::Kind::Expr: {
        const auto& e = node.as_expr();
        if (f.stage == 0) {
          out += "{\"kind\":\"expr\",\"op\":";
          w.string(e.op);
          out += ",\"args\":[";
          f.stage = 1;
        }
        if (f.stage == 1) {
          if (f.index < e.args.size()) {
            if (f.index > 0) w.comma();
            stack.push_back(WriteFrame(&e.args[f.index++]));
            continue;
          }
          out += "],\"kwargs\":{";
          f.stage = 2;
          f.kwarg = e.kwargs.begin();
        }
        if (f.kwarg != e.kwargs.end()) {
          w.key(f.kwarg->first, f.kwarg == e.kwargs.begin());
          const ExprNode* child = &f.kwarg->second;
          ++f.kwarg;
          stack.push_back(WriteFrame(child));
          continue;
        }
        out += "},\"shape\":";
        serialize_dim_opt(w, e.shape);
        out += ",\"dtype\":";
        serialize_dtype_opt(w, e.dtype);
        out += ",\"expr_id\":";
        write_optional_string(w, e.expr_id);
        w.end_object();
        stack.pop_back();
        break;
      }
      case ExprNode::Kind::Signal: {
        const auto& s = node.as_signal();
        if (f.stage == 0) {
          out += "{\"kind\":\"signal\",\"name\":";
          w.string(s.name);
          out += ",\"path\":";
          w.string(s.path);
          out += ",\"signal_kind\":";
          serialize(w, s.signal_kind);
          out += ",\"dim\":";
          serialize_dim(w, s.dim);
          out += ",\"dtype\":";
          serialize_dtype(w, s.dtype);
          out += ",\"unit\":";
          w.string(s.unit);
          out += ",\"description\":";
          w.string(s.description);
          out += ",\"expr\":";
          f.stage = 1;
          if (s.expr) {
            stack.push_back(WriteFrame(&*s.expr));
            continue;
          }
          w.null();
        }
        out += ",\"expr_id\":";
        write_optional_string(w, s.expr_id);
        w.end_object();
        stack.pop_back();
        break;
      }
      case ExprNode::Kind::Literal: {
        const auto& l = node.as_literal();
        out += "{\"kind\":\"literal\",\"dtype\":";
        serialize_dtype(w, l.dtype);
        out += ",\"shape\":";
        serialize_dim(w, l.shape);
        out += ",\"value\":";
        w.value(l.value);
        w.end_object();
        stack.pop_back();
        break;
      }
      case ExprNode::Kind::Resource: {
        const auto& r = node.as_resource();
        out += "{\"kind\":\"resource\",\"path\":";
        w.string(r.path);
        out += ",\"name\":";
        w.string(r.name);
        out += ",\"resource_kind\":";
        serialize(w, r.resource_kind);
        out += ",\"output_dim\":";
        serialize_dim_opt(w, r.output_dim);
        w.end_object();
        stack.pop_back();
        break;
      }
    }
  }
}

std::string to_expr_json(const ExprNode& node) {
  std::string out;
  JsonWriter w(out);
  serialize(w, node);
  return out;
}

// ---- Reading ------------------------------------------------------------------

namespace {

constexpr TagSpec kExprTag{"internally tagged enum ExprNode", kExprNodeKindNames};

constexpr FieldSpec kListFields[] = {{"items"}};
constexpr FieldSpec kIndexFields[] = {{"items"}};
constexpr FieldSpec kExprFields[] = {{"op", true}, {"args"}, {"kwargs"}, {"shape"}, {"dtype"}, {"expr_id"}};
constexpr FieldSpec kSignalFields[] = {{"name", true}, {"path", true}, {"signal_kind", true},
                                       {"dim", true},  {"dtype", true}, {"unit"},
                                       {"description"}, {"expr"},       {"expr_id"}};
constexpr FieldSpec kLiteralFields[] = {{"dtype", true}, {"shape", true}, {"value", true}};
constexpr FieldSpec kResourceFields[] = {{"path", true}, {"name", true}, {"resource_kind", true}, {"output_dim"}};

constexpr RecordSpec kListSpec{kListFields, "struct variant ExprNode::List",
                               "struct variant ExprNode::List with 1 element"};
constexpr RecordSpec kIndexSpec{kIndexFields, "struct variant ExprNode::Index",
                                "struct variant ExprNode::Index with 1 element"};
constexpr RecordSpec kExprSpec{kExprFields, "struct variant ExprNode::Expr",
                               "struct variant ExprNode::Expr with 6 elements"};
constexpr RecordSpec kSignalSpec{kSignalFields, "struct variant ExprNode::Signal",
                                 "struct variant ExprNode::Signal with 9 elements"};
constexpr RecordSpec kLiteralSpec{kLiteralFields, "struct variant ExprNode::Literal",
                                  "struct variant ExprNode::Literal with 3 elements"};
constexpr RecordSpec kResourceSpec{kResourceFields, "struct variant ExprNode::Resource",
                                   "struct variant ExprNode::Resource with 4 elements"};

RecordResult<std::vector<ExprNode>> read_nodes(BufferedValue& value, BufferOrigin origin) {
  BufferedValue::Array elements = KS_TRY(read_buffered_sequence(value, origin));
  std::vector<ExprNode> nodes;
  nodes.reserve(elements.size());
  for (BufferedValue& element : elements) nodes.push_back(KS_TRY(deserialize_expr(element, origin)));
  return nodes;
}

RecordResult<ExprNode::Kwargs> read_kwargs(BufferedValue& value, BufferOrigin origin) {
  BufferedValue::Map entries = KS_TRY(read_buffered_map(value, origin));
  ExprNode::Kwargs kwargs;
  for (auto& [key, node] : entries) {
    std::string name = KS_TRY(read_buffered_string(key, origin));
    kwargs.insert_or_assign(std::move(name), KS_TRY(deserialize_expr(node, origin)));
  }
  return kwargs;
}

RecordResult<std::optional<ExprNode>> read_optional_node(BufferedValue& value, BufferOrigin origin) {
  if (value.is_null()) return std::optional<ExprNode>();
  return std::optional<ExprNode>(KS_TRY(deserialize_expr(value, origin)));
}

}  // namespace

RecordResult<ExprNode> build_expr(TaggedContent& content, BufferOrigin origin) {
  switch (static_cast<ExprNode::Kind>(content.variant)) {
    case ExprNode::Kind::List: {
      ExprNode::List list;
      KS_TRY_VOID(read_variant_fields(content, kListSpec, origin, [&](std::size_t, BufferedValue& v) -> RecordResult<void> {
        list.items = KS_TRY(read_nodes(v, origin));
        return Ok{};
      }));
      return ExprNode(std::move(list));
    }
    case ExprNode::Kind::Index: {
      ExprNode::Index index;
      KS_TRY_VOID(read_variant_fields(content, kIndexSpec, origin, [&](std::size_t, BufferedValue& v) -> RecordResult<void> {
        index.items = KS_TRY(deserialize_selectors(v, origin));
        return Ok{};
      }));
      return ExprNode(std::move(index));
    }
    case ExprNode::Kind::Expr: {
      ExprNode::Expr e;
      KS_TRY_VOID(read_variant_fields(content, kExprSpec, origin, [&](std::size_t i, BufferedValue& v) -> RecordResult<void> {
        switch (i) {
          case 0: e.op = KS_TRY(read_buffered_string(v, origin)); break;
          case 1: e.args = KS_TRY(read_nodes(v, origin)); break;
          case 2: e.kwargs = KS_TRY(read_kwargs(v, origin)); break;
          case 3: e.shape = KS_TRY(deserialize_dim_opt(v, origin)); break;
          case 4: e.dtype = KS_TRY(deserialize_dtype_opt(v, origin)); break;
          case 5: e.expr_id = KS_TRY(read_buffered_optional_string(v, origin)); break;
        }
        return Ok{};
      }));
      return ExprNode(std::move(e));
    }
    case ExprNode::Kind::Signal: {
      ExprNode::Signal s;
      KS_TRY_VOID(read_variant_fields(content, kSignalSpec, origin, [&](std::size_t i, BufferedValue& v) -> RecordResult<void> {
        switch (i) {
          case 0: s.name = KS_TRY(read_buffered_string(v, origin)); break;
          case 1: s.path = KS_TRY(read_buffered_string(v, origin)); break;
          case 2: s.signal_kind = KS_TRY(deserialize_signal_kind(v, origin)); break;
          case 3: s.dim = KS_TRY(deserialize_dim(v, origin)); break;
          case 4: s.dtype = KS_TRY(deserialize_dtype(v, origin)); break;
          case 5: s.unit = KS_TRY(read_buffered_string(v, origin)); break;
          case 6: s.description = KS_TRY(read_buffered_string(v, origin)); break;
          case 7: s.expr = KS_TRY(read_optional_node(v, origin)); break;
          case 8: s.expr_id = KS_TRY(read_buffered_optional_string(v, origin)); break;
        }
        return Ok{};
      }));
      return ExprNode(std::move(s));
    }
    case ExprNode::Kind::Literal: {
      ExprNode::Literal l;
      KS_TRY_VOID(read_variant_fields(content, kLiteralSpec, origin, [&](std::size_t i, BufferedValue& v) -> RecordResult<void> {
        switch (i) {
          case 0: l.dtype = KS_TRY(deserialize_dtype(v, origin)); break;
          case 1: l.shape = KS_TRY(deserialize_dim(v, origin)); break;
          case 2: l.value = KS_TRY(read_buffered_json_value(v, origin)); break;
        }
        return Ok{};
      }));
      return ExprNode(std::move(l));
    }
    case ExprNode::Kind::Resource: {
      ExprNode::Resource r;
      KS_TRY_VOID(read_variant_fields(content, kResourceSpec, origin, [&](std::size_t i, BufferedValue& v) -> RecordResult<void> {
        switch (i) {
          case 0: r.path = KS_TRY(read_buffered_string(v, origin)); break;
          case 1: r.name = KS_TRY(read_buffered_string(v, origin)); break;
          case 2: r.resource_kind = KS_TRY(deserialize_resource_kind(v, origin)); break;
          case 3: r.output_dim = KS_TRY(deserialize_dim_opt(v, origin)); break;
        }
        return Ok{};
      }));
      return ExprNode(std::move(r));
    }
  }
  return fail(RecordError{"invalid variant"});
}

RecordResult<ExprNode> deserialize_expr(BufferedValue& value, BufferOrigin origin) {
  TaggedContent content = KS_TRY(split_tagged(std::move(value), kExprTag, origin));
  return build_expr(content, origin);
}

JsonResult<ExprNode> deserialize_expr(JsonReader& r) {
  TaggedContent content = KS_TRY(r.read_tagged(kExprTag));
  auto node = build_expr(content, BufferOrigin::Json);
  if (!node.ok()) return fail(JsonError::from(std::move(node).error()));
  return std::move(node).value();
}

JsonResult<ExprNode> parse_expr_json(std::string_view text) {
  return read_json_document(text, [](JsonReader& r) { return deserialize_expr(r); });
}

}  // namespace kestavo

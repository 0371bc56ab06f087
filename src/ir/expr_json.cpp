#include "ir/expr_json.hpp"

#include <optional>
#include <span>
#include <vector>

#include "ir/expr_buffered.hpp"
#include "ir/kind_codec.hpp"
#include "ir/selector_codec.hpp"
#include "model/types_codec.hpp"

namespace kestavo {
namespace {

// ---- Writing ------------------------------------------------------------------

void write_string(JsonWriter& w, std::string_view s) { w.string(s); }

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
        w.optional(e.expr_id, write_string);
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
        w.optional(s.expr_id, write_string);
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

// ---- Direct reading ---------------------------------------------------------
//
// Nodes with their keys in the writer's order or in any other (sorted keys
// among them) are read straight into nodes, without the buffered detour:
// when "kind" is not first, the first key says which variant to read and the
// tag, when it comes, must confirm it. This path gives up at the first thing
// it does not expect (a tag naming another variant or given as an index, a
// repeated field, a missing one, any error) and the text is then read again
// the exact way, which alone words refusals; so whenever it succeeds it
// yields the node the exact way would.

namespace {

class DirectReader {
 public:
  explicit DirectReader(JsonReader& r) : r_(r) {}

  // A node, or nothing when the exact way must decide.
  std::optional<ExprNode> node() {
    if (r_.peek_ws() != '{' || !r_.enter().ok()) return std::nullopt;
    r_.eat();
    bool first = true;
    if (next_key(first) != Next::Key) return std::nullopt;
    Start start;
    ExprNode::Kind kind{};
    if (key_ == expr_tag_spec().tag_key) {
      if (!tag(kind)) return std::nullopt;
    } else if (key_ == "items") {
      // A list's or an index's only field, before the tag (as in sorted
      // keys), and the tag must come next. The items are read as nodes;
      // when they are not, they are held from the start and the tag says
      // how to read them. Once that fails too, nothing is retried again.
      if (abandoned_ || !r_.parse_colon().ok()) return std::nullopt;
      const JsonReader::Mark items_start = r_.mark();
      std::vector<ExprNode> nodes_read;
      std::optional<BufferedValue> held;
      if (!nodes(nodes_read)) {
        if (abandoned_) return std::nullopt;
        abandoned_ = true;
        r_.reset(items_start);
        auto items = r_.read_buffered();
        if (!items.ok()) return std::nullopt;
        held = std::move(items).value();
      }
      if (next_key(first) != Next::Key || key_ != expr_tag_spec().tag_key || !tag(kind)) {
        abandoned_ = true;
        return std::nullopt;
      }
      std::optional<ExprNode> out;
      if (!held) {
        if (kind == ExprNode::Kind::List) out = ExprNode(ExprNode::List{std::move(nodes_read)});
        // No selectors at all read as no nodes at all.
        if (kind == ExprNode::Kind::Index && nodes_read.empty()) out = ExprNode(ExprNode::Index{});
      } else {
        out = held_items(kind, *held);
        if (out) abandoned_ = false;
      }
      if (!out) {
        abandoned_ = true;
        return std::nullopt;
      }
      start.seen.set(ListField::items);
      if (!fields(first, expr_variant_spec(kind), start, [](std::size_t) { return false; })) return std::nullopt;
      return close(std::move(out));
    } else {
      // The tag comes later: the first key tells which variant to read;
      // the tag must confirm it, or the exact way decides.
      const std::optional<ExprNode::Kind> guess = guess_kind(key_);
      if (!guess) return std::nullopt;
      kind = *guess;
      start.first_key = key_;
      start.expected_tag = static_cast<int>(kind);
    }
    std::optional<ExprNode> out;
    switch (kind) {
      case ExprNode::Kind::List: out = list(first, start); break;
      case ExprNode::Kind::Index: out = index(first, start); break;
      case ExprNode::Kind::Expr: out = expr(first, start); break;
      case ExprNode::Kind::Signal: out = signal(first, start); break;
      case ExprNode::Kind::Literal: out = literal(first, start); break;
      case ExprNode::Kind::Resource: out = resource(first, start); break;
    }
    return close(std::move(out));
  }

 private:
  enum class Next : std::uint8_t { Key, End, Error };
  // The next key of the open object, in key_.
  Next next_key(bool& first) {
    auto more = r_.has_next_key(first);
    if (!more.ok()) return Next::Error;
    if (!*more) return Next::End;
    r_.eat();
    auto key = r_.parse_str();
    if (!key.ok()) return Next::Error;
    key_ = *key;
    return Next::Key;
  }

  // Where a node's members are when its fields are read: fields already
  // read, and, when the tag was not first, the key already read and the
  // variant the tag must name.
  struct Start {
    FieldSet seen;
    std::optional<std::string_view> first_key;
    int expected_tag = -1;
  };

  // The variant a node whose first key is not the tag is read as: the one
  // whose fields, in sorted order, begin with that key.
  static std::optional<ExprNode::Kind> guess_kind(std::string_view key) {
    if (key == "args" || key == "op" || key == "kwargs" || key == "expr_id") return ExprNode::Kind::Expr;
    if (key == "description" || key == "dim" || key == "expr" || key == "signal_kind" || key == "unit") {
      return ExprNode::Kind::Signal;
    }
    if (key == "dtype" || key == "shape" || key == "value") return ExprNode::Kind::Literal;
    if (key == "name" || key == "path" || key == "output_dim" || key == "resource_kind") return ExprNode::Kind::Resource;
    return std::nullopt;
  }

  bool tag(ExprNode::Kind& kind) { return tag_of(r_, kind); }

  std::optional<ExprNode> close(std::optional<ExprNode>&& out) {
    if (!out) return std::nullopt;
    r_.leave();
    if (!r_.end_map().ok()) return std::nullopt;
    return std::move(out);
  }

  // A list or an index from items held before its tag, read as the exact
  // way reads them.
  static std::optional<ExprNode> held_items(ExprNode::Kind kind, BufferedValue& items) {
    if (kind == ExprNode::Kind::Index) {
      auto selectors = deserialize_selectors(items, BufferOrigin::Json);
      if (!selectors.ok()) return std::nullopt;
      return ExprNode(ExprNode::Index{std::move(selectors).value()});
    }
    if (kind != ExprNode::Kind::List) return std::nullopt;
    auto elements = read_buffered_sequence(items, BufferOrigin::Json);
    if (!elements.ok()) return std::nullopt;
    ExprNode::List list;
    list.items.reserve(elements->size());
    for (BufferedValue& element : *elements) {
      auto child = read_buffered_expr(std::move(element), BufferOrigin::Json);
      if (!child.ok()) return std::nullopt;
      list.items.push_back(std::move(child).value());
    }
    return ExprNode(std::move(list));
  }

  // The shared record driver's access to the remaining members of a node:
  // a tag is only taken where it confirms the variant being read, and
  // unknown members are held as the exact way holds them, with its checks.
  // Any error means giving up.
  class MemberAccess {
   public:
    struct Error {};
    static Error make_error(std::string) { return {}; }

    MemberAccess(JsonReader& r, bool& first, Start& start) : r_(r), first_(first), start_(start) {}
    Expected<NextField, Error> next_field(const RecordSpec& spec) {
      for (;;) {
        std::string_view key;
        if (start_.first_key) {
          key = *start_.first_key;
          start_.first_key.reset();
        } else {
          auto more = r_.has_next_key(first_);
          if (!more.ok()) return fail(Error{});
          if (!*more) {
            if (start_.expected_tag >= 0) return fail(Error{});
            return NextField::end();
          }
          r_.eat();
          auto parsed = r_.parse_str();
          if (!parsed.ok()) return fail(Error{});
          key = *parsed;
        }
        if (key != expr_tag_spec().tag_key) return NextField::lookup(fields_.find(spec, key));
        ExprNode::Kind kind{};
        if (start_.expected_tag < 0 || !DirectReader::tag_of(r_, kind) || static_cast<int>(kind) != start_.expected_tag) {
          return fail(Error{});
        }
        start_.expected_tag = -1;
      }
    }
    Expected<void, Error> begin_value() {
      if (!r_.parse_colon().ok()) return fail(Error{});
      return Ok{};
    }
    Expected<void, Error> skip_value() {
      if (!r_.parse_colon().ok() || !r_.read_buffered().ok()) return fail(Error{});
      return Ok{};
    }

   private:
    JsonReader& r_;
    bool& first_;
    Start& start_;
    FieldFinder fields_;
  };

  static bool tag_of(JsonReader& r, ExprNode::Kind& kind) {
    if (!r.parse_colon().ok() || r.peek_ws() != '"') return false;
    auto variant = r.read_variant_name(expr_tag_spec().variants);
    if (!variant.ok()) return false;
    kind = static_cast<ExprNode::Kind>(*variant);
    return true;
  }

  // Reads the remaining members of a node as the fields of `spec`:
  // on_field(index) reads each value, false giving up.
  template <class OnField>
  bool fields(bool& first, const RecordSpec& spec, Start& start, OnField&& on_field) {
    MemberAccess access(r_, first, start);
    FieldSet seen = start.seen;
    for (;;) {
      auto next = next_map_field(access, spec, seen);
      if (!next.ok()) return false;
      if (*next == kNoField) return true;
      if (!on_field(*next)) return false;
    }
  }

  template <class T>
  static bool take(JsonResult<T>&& result, T& out) {
    if (!result.ok()) return false;
    out = std::move(result).value();
    return true;
  }

  bool string(std::string& out) { return take(r_.read_string(), out); }
  bool optional_string(std::optional<std::string>& out) {
    auto null = r_.read_null();
    if (!null.ok()) return false;
    if (*null) return true;
    std::string s;
    if (!string(s)) return false;
    out = std::move(s);
    return true;
  }
  bool nodes(std::vector<ExprNode>& out) {
    if (r_.peek_ws() != '[' || !r_.enter().ok()) return false;
    r_.eat();
    bool first = true;
    for (;;) {
      auto more = r_.has_next_element(first);
      if (!more.ok()) return false;
      if (!*more) break;
      std::optional<ExprNode> child = node();
      if (!child) return false;
      out.push_back(std::move(*child));
    }
    r_.leave();
    return r_.end_seq().ok();
  }
  bool kwargs(ExprNode::Kwargs& out) {
    if (r_.peek_ws() != '{' || !r_.enter().ok()) return false;
    r_.eat();
    bool first = true;
    for (;;) {
      const Next next = next_key(first);
      if (next == Next::Error) return false;
      if (next == Next::End) break;
      std::string name(key_);
      if (!r_.parse_colon().ok()) return false;
      std::optional<ExprNode> child = node();
      if (!child) return false;
      out.insert_or_assign(std::move(name), std::move(*child));
    }
    r_.leave();
    return r_.end_map().ok();
  }
  template <class T>
  bool buffered(T& out, RecordResult<T> (*read)(BufferedValue&, BufferOrigin)) {
    auto value = r_.read_buffered();
    if (!value.ok()) return false;
    auto result = read(*value, BufferOrigin::Json);
    if (!result.ok()) return false;
    out = std::move(result).value();
    return true;
  }
  template <class Kind>
  bool kind(Kind& out, std::span<const std::string_view> names,
            RecordResult<Kind> (*read)(const BufferedValue&, BufferOrigin)) {
    if (r_.peek_ws() == '"') {
      auto v = r_.read_variant_name(names);
      if (!v.ok()) return false;
      out = static_cast<Kind>(*v);
      return true;
    }
    auto value = r_.read_buffered();
    if (!value.ok()) return false;
    auto result = read(*value, BufferOrigin::Json);
    if (!result.ok()) return false;
    out = *result;
    return true;
  }

  std::optional<ExprNode> list(bool& first, Start& start) {
    ExprNode::List l;
    if (!fields(first, expr_variant_spec(ExprNode::Kind::List), start, [&](std::size_t) { return nodes(l.items); })) return std::nullopt;
    return ExprNode(std::move(l));
  }
  std::optional<ExprNode> index(bool& first, Start& start) {
    ExprNode::Index x;
    if (!fields(first, expr_variant_spec(ExprNode::Kind::Index), start, [&](std::size_t) { return buffered(x.items, &deserialize_selectors); })) {
      return std::nullopt;
    }
    return ExprNode(std::move(x));
  }
  std::optional<ExprNode> expr(bool& first, Start& start) {
    ExprNode::Expr e;
    const bool ok = fields(first, expr_variant_spec(ExprNode::Kind::Expr), start, [&](std::size_t i) {
      switch (i) {
        case ExprField::op: return string(e.op);
        case ExprField::args: return nodes(e.args);
        case ExprField::kwargs: return kwargs(e.kwargs);
        case ExprField::shape: return take(deserialize_dim_opt(r_), e.shape);
        case ExprField::dtype: return take(deserialize_dtype_opt(r_), e.dtype);
        case ExprField::expr_id: return optional_string(e.expr_id);
      }
      return false;
    });
    if (!ok) return std::nullopt;
    return ExprNode(std::move(e));
  }
  std::optional<ExprNode> signal(bool& first, Start& start) {
    ExprNode::Signal s;
    const bool ok = fields(first, expr_variant_spec(ExprNode::Kind::Signal), start, [&](std::size_t i) {
      switch (i) {
        case SignalField::name: return string(s.name);
        case SignalField::path: return string(s.path);
        case SignalField::signal_kind: return kind(s.signal_kind, kSignalKindNames, &deserialize_signal_kind);
        case SignalField::dim: return take(deserialize_dim(r_), s.dim);
        case SignalField::dtype: return take(deserialize_dtype(r_), s.dtype);
        case SignalField::unit: return string(s.unit);
        case SignalField::description: return string(s.description);
        case SignalField::expr: {
          auto null = r_.read_null();
          if (!null.ok()) return false;
          if (*null) return true;
          s.expr = node();
          return s.expr.has_value();
        }
        case SignalField::expr_id: return optional_string(s.expr_id);
      }
      return false;
    });
    if (!ok) return std::nullopt;
    return ExprNode(std::move(s));
  }
  std::optional<ExprNode> literal(bool& first, Start& start) {
    ExprNode::Literal l;
    const bool ok = fields(first, expr_variant_spec(ExprNode::Kind::Literal), start, [&](std::size_t i) {
      switch (i) {
        case LiteralField::dtype: return take(deserialize_dtype(r_), l.dtype);
        case LiteralField::shape: return take(deserialize_dim(r_), l.shape);
        case LiteralField::value: return take(r_.read_value(), l.value);
      }
      return false;
    });
    if (!ok) return std::nullopt;
    return ExprNode(std::move(l));
  }
  std::optional<ExprNode> resource(bool& first, Start& start) {
    ExprNode::Resource x;
    const bool ok = fields(first, expr_variant_spec(ExprNode::Kind::Resource), start, [&](std::size_t i) {
      switch (i) {
        case ResourceField::path: return string(x.path);
        case ResourceField::name: return string(x.name);
        case ResourceField::resource_kind: return kind(x.resource_kind, kResourceKindNames, &deserialize_resource_kind);
        case ResourceField::output_dim: return take(deserialize_dim_opt(r_), x.output_dim);
      }
      return false;
    });
    if (!ok) return std::nullopt;
    return ExprNode(std::move(x));
  }

  JsonReader& r_;
  std::string_view key_;
  // Set when held items could not be read either: the whole text is then
  // left to the exact way, without retrying at every enclosing level.
  bool abandoned_ = false;
};

}  // namespace

JsonResult<ExprNode> deserialize_expr(JsonReader& r) {
  const JsonReader::Mark start = r.mark();
  if (std::optional<ExprNode> node = DirectReader(r).node()) return std::move(*node);
  r.reset(start);
  return deserialize_expr_buffered(r);
}

JsonResult<ExprNode> deserialize_expr_buffered(JsonReader& r) {
  TaggedContent content = KS_TRY(r.read_tagged(expr_tag_spec()));
  auto node = read_expr_content(content, BufferOrigin::Json);
  if (!node.ok()) return fail(JsonError::from(std::move(node).error()));
  return std::move(node).value();
}

JsonResult<ExprNode> parse_expr_json(std::string_view text) {
  return read_json_document(text, [](JsonReader& r) { return deserialize_expr(r); });
}

}  // namespace kestavo

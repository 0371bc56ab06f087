#include "ir/expr_cbor.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/cbor_buffered.hpp"
#include "codec/cbor_exact.hpp"
#include "codec/cbor_record.hpp"
#include "codec/json_value_cbor.hpp"
#include "codec/record.hpp"
#include "codec/value_description.hpp"
#include "ir/expr_buffered.hpp"
#include "ir/kind_cbor.hpp"
#include "ir/selector_cbor.hpp"
#include "ir/selector_json.hpp"
#include "model_codec/types_cbor.hpp"
#include "model_codec/types_json.hpp"
#include "support/text.hpp"

namespace kestavo {

namespace {

void write_text(CborWriter& w, std::string_view s) { w.text(s); }

constexpr std::string_view kExprTagExpecting = "internally tagged enum ExprNode";
// Never said: a content cut at a refused item is always refused.
constexpr std::string_view kCutReadWhole = "an item refused from its head was read";

// A node's map head (a record's: keys written with key()) and tag entry:
// its size and every name come from the variant's field table.
void begin_node(CborWriter& w, ExprNode::Kind kind) {
  w.begin_record(expr_variant_spec(kind).size() + 1);
  w.record_key_text(kExprTag.tag_key);
  w.text(name_of(kind));
}

// Field i of a variant's field table, its name encoded once at compile time.
template <const auto& Fields, std::size_t I>
void key(CborWriter& w) {
  constexpr std::string_view k = CborKeyTexts<Fields>::key(I);
  w.record_key(k);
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
          begin_node(w, node.kind());
          key<kListFields, ListField::items>(w);
          w.array(rec.items.size());
          top.stage = 1;
        }
        if (top.index < rec.items.size()) child = &rec.items[top.index++];
        break;
      }
      case ExprNode::Kind::Index: {
        const auto& rec = node.as_index();
        begin_node(w, node.kind());
        key<kIndexFields, IndexField::items>(w);
        write_selectors(w, rec.items);
        break;
      }
      case ExprNode::Kind::Expr: {
        const auto& rec = node.as_expr();
        if (top.stage == 0) {
          begin_node(w, node.kind());
          key<kExprFields, ExprField::op>(w);
          w.text(rec.op);
          key<kExprFields, ExprField::args>(w);
          w.array(rec.args.size());
          top.stage = 1;
        }
        if (top.stage == 1) {
          if (top.index < rec.args.size()) {
            child = &rec.args[top.index++];
            break;
          }
          key<kExprFields, ExprField::kwargs>(w);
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
        key<kExprFields, ExprField::shape>(w);
        write_dim_list_opt(w, rec.shape);
        key<kExprFields, ExprField::dtype>(w);
        write_dtype_opt(w, rec.dtype);
        key<kExprFields, ExprField::expr_id>(w);
        w.optional(rec.expr_id, write_text);
        break;
      }
      case ExprNode::Kind::Signal: {
        const auto& rec = node.as_signal();
        if (top.stage == 0) {
          begin_node(w, node.kind());
          key<kSignalFields, SignalField::name>(w);
          w.text(rec.name);
          key<kSignalFields, SignalField::path>(w);
          w.text(rec.path);
          key<kSignalFields, SignalField::signal_kind>(w);
          write_signal_kind(w, rec.signal_kind);
          key<kSignalFields, SignalField::dim>(w);
          write_dim_list(w, rec.dim);
          key<kSignalFields, SignalField::dtype>(w);
          write_dtype(w, rec.dtype);
          key<kSignalFields, SignalField::unit>(w);
          w.text(rec.unit);
          key<kSignalFields, SignalField::description>(w);
          w.text(rec.description);
          key<kSignalFields, SignalField::expr>(w);
          top.stage = 1;
          if (rec.expr) {
            child = &*rec.expr;
            break;
          }
          w.null();
        }
        key<kSignalFields, SignalField::expr_id>(w);
        w.optional(rec.expr_id, write_text);
        break;
      }
      case ExprNode::Kind::Literal: {
        const auto& rec = node.as_literal();
        begin_node(w, node.kind());
        key<kLiteralFields, LiteralField::dtype>(w);
        write_dtype(w, rec.dtype);
        key<kLiteralFields, LiteralField::shape>(w);
        write_dim_list(w, rec.shape);
        key<kLiteralFields, LiteralField::value>(w);
        write_json_value(w, rec.value);
        break;
      }
      case ExprNode::Kind::Resource: {
        const auto& rec = node.as_resource();
        begin_node(w, node.kind());
        key<kResourceFields, ResourceField::path>(w);
        w.text(rec.path);
        key<kResourceFields, ResourceField::name>(w);
        w.text(rec.name);
        key<kResourceFields, ResourceField::resource_kind>(w);
        write_resource_kind(w, rec.resource_kind);
        key<kResourceFields, ResourceField::output_dim>(w);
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

// ---- Direct reading ---------------------------------------------------------
//
// A node in the writer's form (a map whose first key is the text "kind", a
// text tag, text keys, plain forms of every field) is read straight into
// nodes. Anything else, any error, or nesting deeper than kMaxDirectDepth
// (the buffered way has no native recursion; this way does) gives up, and
// the item is read again the exact way, which alone words refusals.

namespace {

constexpr int kMaxDirectDepth = 48;

// The type of a head by its major type (a one-byte head: no float or break).
constexpr Type kMajorTypes[8] = {Type::UInt, Type::NegInt, Type::Bytes, Type::Text,
                                 Type::Array, Type::Map, Type::Tag, Type::Simple};

// Whether the N bytes at `a` are those at `b`, compared a word at a time:
// the writers' fixed bytes are looked for at every node.
template <std::size_t N>
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b) {
  std::size_t i = 0;
  for (; i + 8 <= N; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i + 4 <= N; i += 4) {
    std::uint32_t x, y;
    std::memcpy(&x, a + i, 4);
    std::memcpy(&y, b + i, 4);
    if (x != y) return false;
  }
  for (; i < N; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whether a text is ASCII; those of signals are short, and are looked at
// with two loads (overlapping) instead of a call.
[[gnu::always_inline]] inline bool ascii_text(std::string_view s) {
  const std::size_t n = s.size();
  if (n > 16) return all_ascii(s);
  const char* p = s.data();
  std::uint64_t bits = 0;
  if (n >= 8) {
    std::uint64_t a, z;
    std::memcpy(&a, p, 8);
    std::memcpy(&z, p + n - 8, 8);
    bits = a | z;
  } else if (n >= 4) {
    std::uint32_t a, z;
    std::memcpy(&a, p, 4);
    std::memcpy(&z, p + n - 4, 4);
    bits = a | z;
  } else {
    for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
  }
  return (bits & 0x8080808080808080u) == 0;
}

// The writers' first bytes of a signal and of an operation node: the map
// head of exactly their entries, the tag key and the tag.
static_assert(kSignalFields.size() == 9 && kExprFields.size() == 6);
constexpr char kSignalStart[] = "\xAA\x64kind\x66signal";
constexpr char kExprStart[] = "\xA7\x64kind\x64"
                              "expr";

// Argument handles and texts of the nodes being read, kept from one read to
// the next so that a read allocates for its nodes only.
struct DirectScratch {
  std::vector<ExprNode> nodes;
  std::string texts;
};

class DirectCborReader {
 public:
  DirectCborReader(CborReader& r, DirectScratch& s, ExprReadShare* share) : r_(r), s_(s), share_(share) {}

  std::optional<ExprNode> node() {
    if (depth_ >= kMaxDirectDepth) return std::nullopt;
    // The bytes held ahead: the writers' first bytes are looked for there,
    // and the read that follows looks at its first entries in what is left
    // of them (nothing is read in between).
    std::string_view ahead = r_.bytes_ahead(kInPlaceWindow + kPrefixBytes);
    if (take_prefix(ahead, kSignalStart)) return exact(&DirectCborReader::exact_signal, ahead);
    if (take_prefix(ahead, kExprStart)) return exact(&DirectCborReader::exact_expr, ahead);
    auto h = r_.next();
    if (!h.ok() || h->type != Type::Map || !r_.enter().ok()) return std::nullopt;
    CborMapCursor map{h->indefinite, h->arg};
    auto more = r_.next_entry(map);
    if (!more.ok() || !*more) return std::nullopt;
    std::string_view key;
    if (!r_.take_text_if("kind") && (!text_key(key) || key != "kind")) return std::nullopt;
    std::size_t variant = kExprNodeKindNames.size();
    for (std::size_t i = 0; i < kExprNodeKindNames.size() && variant == kExprNodeKindNames.size(); ++i) {
      if (r_.take_text_if(kExprNodeKindNames[i])) variant = i;
    }
    if (variant == kExprNodeKindNames.size()) {
      auto vh = r_.next();
      if (!vh.ok() || vh->type != Type::Text || vh->indefinite) return std::nullopt;
      auto name = r_.read_key_after(*vh);
      if (!name.ok()) return std::nullopt;
      for (std::size_t i = 0; i < kExprNodeKindNames.size(); ++i) {
        if (kExprNodeKindNames[i] == *name) variant = i;
      }
    }
    ++depth_;
    std::optional<ExprNode> out;
    switch (variant) {
      case static_cast<std::size_t>(ExprNode::Kind::List): out = list(map); break;
      case static_cast<std::size_t>(ExprNode::Kind::Index): out = index(map); break;
      case static_cast<std::size_t>(ExprNode::Kind::Expr): out = expr(map); break;
      case static_cast<std::size_t>(ExprNode::Kind::Signal): out = signal(map); break;
      case static_cast<std::size_t>(ExprNode::Kind::Literal): out = literal(map); break;
      case static_cast<std::size_t>(ExprNode::Kind::Resource): out = resource(map); break;
      default: break;
    }
    --depth_;
    return out;
  }

 private:
  template <class Reader>
  friend bool kestavo::read_signal_field(Reader& r, ExprNode::Signal& s, std::size_t i);

  // A definite text key within the scratch area.
  bool text_key(std::string_view& out) {
    auto h = r_.next();
    if (!h.ok() || h->type != Type::Text || h->indefinite) return false;
    auto key = r_.read_key_after(*h);
    if (!key.ok()) return false;
    out = *key;
    return true;
  }

  class MemberAccess {
   public:
    struct Error {};
    static Error make_error(std::string) { return {}; }

    MemberAccess(DirectCborReader& d, CborMapCursor& map) : d_(d), map_(map) {}
    Expected<NextField, Error> next_field(const RecordSpec& spec) {
      auto more = d_.r_.next_entry(map_);
      if (!more.ok()) return fail(Error{});
      if (!*more) return NextField::end();
      const std::size_t guess = fields_.guess();
      if (guess < spec.fields.size() && d_.r_.take_text_if(spec.fields[guess].name)) {
        fields_.found(guess);
        return NextField::field(guess);
      }
      std::string_view key;
      if (!d_.text_key(key) || key == "kind") return fail(Error{});
      return NextField::lookup(fields_.find(spec, key));
    }
    Expected<void, Error> begin_value() { return Ok{}; }
    // Unknown entries are held as the exact way holds them, with its checks.
    Expected<void, Error> skip_value() {
      if (!read_buffered(d_.r_).ok()) return fail(Error{});
      return Ok{};
    }

   private:
    DirectCborReader& d_;
    CborMapCursor& map_;
    FieldFinder fields_;
  };

  template <class OnField>
  bool fields(CborMapCursor& map, const RecordSpec& spec, OnField&& on_field) {
    MemberAccess access(*this, map);
    auto done = read_record_map(access, spec, [&](std::size_t i, MemberAccess&) -> Expected<void, MemberAccess::Error> {
      if (!on_field(i)) return fail(MemberAccess::Error{});
      return Ok{};
    });
    return done.ok();
  }

  // The initial byte of the next head when it is the whole head (its
  // argument within it), or -1. Deciding from it leaves the head unparsed,
  // so the typed readers that follow keep their fast paths.
  int one_byte_head() {
    const std::string_view b = r_.bytes_ahead(1);
    if (b.empty()) return -1;
    const auto initial = static_cast<unsigned char>(b[0]);
    return (initial & 0x1F) < 24 ? initial : -1;
  }
  // The next head, when it is of `type` (and definite), left unread.
  bool peek_is(Type type) {
    if (const int initial = one_byte_head(); initial >= 0) return kMajorTypes[initial >> 5] == type;
    auto h = r_.peek();
    return h.ok() && h->type == type && !h->indefinite;
  }
  bool peek_null() {
    if (const int initial = one_byte_head(); initial >= 0) return initial == 0xF6;
    auto h = r_.peek();
    return h.ok() && h->is_null();
  }
  bool skip_null() { return r_.next().ok(); }

  template <class T>
  static bool take(CborResult<T>&& result, T& out) {
    if (!result.ok()) return false;
    out = std::move(result).value();
    return true;
  }

  bool string(std::string& out) {
    // A text whose head is one byte: the text rule reads it the same way.
    if (const int initial = one_byte_head(); initial >= 0x60 && initial < 0x78) return take(r_.read_text(), out);
    auto h = r_.next();
    if (!h.ok() || h->type != Type::Text || h->indefinite) return false;
    out.clear();
    return r_.read_string_after(*h, out).ok();
  }
  bool optional_string(std::optional<std::string>& out) {
    if (peek_null()) return skip_null();
    std::string s;
    if (!string(s)) return false;
    out = std::move(s);
    return true;
  }
  // The list form with untagged counts only: the dimension rule passes over
  // a tag in front of a count, which the buffered way refuses.
  bool dim(Dimension& out) {
    if (!peek_is(Type::Array)) return false;
    auto h = r_.next();
    if (!h.ok() || !r_.enter().ok()) return false;
    CborList list;
    list.remaining = h->arg;
    std::uint64_t count = 0;
    std::uint64_t counts[2] = {0, 0};
    for (;;) {
      auto more = r_.next_element(list);
      if (!more.ok()) return false;
      if (!*more) break;
      auto c = r_.next();
      if (!c.ok() || c->type != Type::UInt) return false;
      if (count < 2) counts[count] = c->arg;
      ++count;
    }
    auto d = dimension_from_list(count, counts[0], counts[1]);
    if (!d.ok()) return false;
    out = *d;
    return true;
  }
  bool optional_dim(std::optional<Dimension>& out) {
    if (peek_null()) return skip_null();
    Dimension d;
    if (!dim(d)) return false;
    out = d;
    return true;
  }
  // The names' rules pass over tags, which the buffered way refuses: the
  // head is looked at first, so that only an untagged text reaches them.
  bool dtype(DType& out) { return peek_is(Type::Text) && take(read_dtype(r_), out); }
  bool signal_kind(SignalKind& out) { return peek_is(Type::Text) && take(read_signal_kind(r_), out); }
  bool optional_node(std::optional<ExprNode>& out) {
    if (peek_null()) return skip_null();
    out = node();
    return out.has_value();
  }
  bool optional_dtype(std::optional<DType>& out) {
    if (peek_null()) return skip_null();
    DType d{};
    if (!dtype(d)) return false;
    out = d;
    return true;
  }
  // The elements of an array of nodes, pushed onto the shared scratch
  // stack (nested reads leave it as they found it).
  bool push_nodes() {
    auto h = r_.next();
    if (!h.ok() || h->type != Type::Array || !r_.enter().ok()) return false;
    CborList list;
    list.indefinite = h->indefinite;
    list.remaining = h->arg;
    for (;;) {
      auto more = r_.next_element(list);
      if (!more.ok()) return false;
      if (!*more) return true;
      std::optional<ExprNode> child = node();
      if (!child) return false;
      s_.nodes.push_back(std::move(*child));
    }
  }
  bool nodes(std::vector<ExprNode>& out) {
    const std::size_t base = s_.nodes.size();
    const bool ok = push_nodes();
    if (ok) out.assign(std::make_move_iterator(s_.nodes.begin() + base), std::make_move_iterator(s_.nodes.end()));
    s_.nodes.resize(base);
    return ok;
  }
  bool kwargs(ExprNode::Kwargs& out) {
    auto h = r_.next();
    if (!h.ok() || h->type != Type::Map || !r_.enter().ok()) return false;
    CborMapCursor map{h->indefinite, h->arg};
    for (;;) {
      auto more = r_.next_entry(map);
      if (!more.ok()) return false;
      if (!*more) return true;
      std::string_view key;
      if (!text_key(key)) return false;
      std::string name(key);
      std::optional<ExprNode> child = node();
      if (!child) return false;
      out.insert_or_assign(std::move(name), std::move(*child));
    }
  }
  // Selectors are small: they are held and converted as the exact way
  // converts them. An item refused from its head is left to the exact way.
  template <class T, class Convert>
  bool held(T& out, BufferedPlace place, Convert convert) {
    bool cut = false;
    auto value = read_buffered(r_, &expr_form(), place, &cut);
    if (!value.ok() || cut) return false;
    auto result = convert(*value, BufferOrigin::Cbor);
    if (!result.ok()) return false;
    out = std::move(result).value();
    return true;
  }

  std::optional<ExprNode> list(CborMapCursor& map) {
    ExprNode::List l;
    if (!fields(map, expr_variant_spec(ExprNode::Kind::List), [&](std::size_t) { return nodes(l.items); })) return std::nullopt;
    return ExprNode(std::move(l));
  }
  std::optional<ExprNode> index(CborMapCursor& map) {
    ExprNode::Index x;
    const bool ok = fields(map, expr_variant_spec(ExprNode::Kind::Index), [&](std::size_t) {
      return held(x.items, ExprPlace::selectors, [](BufferedValue& v, BufferOrigin o) { return read_buffered_selectors(v, o); });
    });
    if (!ok) return std::nullopt;
    return ExprNode(std::move(x));
  }
  std::optional<ExprNode> expr(CborMapCursor& map) {
    std::string op;
    ExprNode::Kwargs kwargs_read;
    std::optional<std::string> expr_id;
    ExprNode::ExprParts parts;
    // The arguments stay on the scratch stack until the node is built.
    const std::size_t base = s_.nodes.size();
    std::size_t end = base;
    const bool ok = fields(map, expr_variant_spec(ExprNode::Kind::Expr), [&](std::size_t i) {
      switch (i) {
        case ExprField::op: return string(op);
        case ExprField::args: {
          const bool read = push_nodes();
          end = s_.nodes.size();
          return read;
        }
        case ExprField::kwargs: return kwargs(kwargs_read);
        case ExprField::shape: return optional_dim(parts.shape);
        case ExprField::dtype: return optional_dtype(parts.dtype);
        case ExprField::expr_id: return optional_string(expr_id);
      }
      return false;
    });
    std::optional<ExprNode> out;
    if (ok) {
      parts.op = op;
      parts.args = std::span<const ExprNode>(s_.nodes.data() + base, end - base);
      parts.kwargs = &kwargs_read;
      if (expr_id) parts.expr_id = *expr_id;
      out.emplace(parts);
    }
    s_.nodes.resize(base);
    return out;
  }
  std::optional<ExprNode> signal(CborMapCursor& map) {
    ExprNode::Signal s;
    const bool ok = fields(map, expr_variant_spec(ExprNode::Kind::Signal),
                           [&](std::size_t i) { return read_signal_field(*this, s, i); });
    if (!ok) return std::nullopt;
    return ExprNode(std::move(s));
  }
  std::optional<ExprNode> literal(CborMapCursor& map) {
    ExprNode::Literal l;
    const bool ok = fields(map, expr_variant_spec(ExprNode::Kind::Literal), [&](std::size_t i) {
      switch (i) {
        case LiteralField::dtype: return dtype(l.dtype);
        case LiteralField::shape: return dim(l.shape);
        // A value may be large: read straight into its tree in the written
        // form (which the exact way takes as the same value), any other
        // form left to the exact way.
        case LiteralField::value: return take(read_written_json_value(r_), l.value);
      }
      return false;
    });
    if (!ok) return std::nullopt;
    return ExprNode(std::move(l));
  }
  std::optional<ExprNode> resource(CborMapCursor& map) {
    ExprNode::Resource x;
    const bool ok = fields(map, expr_variant_spec(ExprNode::Kind::Resource), [&](std::size_t i) {
      switch (i) {
        case ResourceField::path: return string(x.path);
        case ResourceField::name: return string(x.name);
        case ResourceField::resource_kind: return peek_is(Type::Text) && take(read_resource_kind(r_), x.resource_kind);
        case ResourceField::output_dim: return optional_dim(x.output_dim);
      }
      return false;
    });
    if (!ok) return std::nullopt;
    return ExprNode(std::move(x));
  }

  // ---- The writers' exact forms ----------------------------------------------
  // A signal or an operation as write_expr puts it: a map of exactly its
  // entries, the tag first, every field in declaration order, one-byte key
  // heads. Taken when its first bytes are these; after that, any difference
  // gives the whole read up (the exact way then reads the item again).

  static constexpr std::size_t kPrefixBytes = std::max(sizeof kSignalStart, sizeof kExprStart) - 1;
  // When the bytes `ahead` begin with `prefix`, consumes them; `ahead` is
  // then what follows.
  template <std::size_t N>
  bool take_prefix(std::string_view& ahead, const char (&prefix)[N]) {
    if (ahead.size() < N - 1 || !same_bytes<N - 1>(ahead.data(), prefix)) return false;
    r_.skip_ahead(N - 1);
    ahead.remove_prefix(N - 1);
    return true;
  }
  // The map's level is taken and, once its last entry is read, given back
  // as the general way's end of map would. `ahead` is the bytes held after
  // the map's head and tag, until the read reads.
  std::optional<ExprNode> exact(std::optional<ExprNode> (DirectCborReader::*read)(std::string_view),
                                std::string_view ahead) {
    if (!r_.enter().ok()) return std::nullopt;
    ++depth_;
    std::optional<ExprNode> out = (this->*read)(ahead);
    --depth_;
    if (out) r_.leave();
    return out;
  }
  // A definite text appended to the shared text scratch; its length.
  bool text(std::size_t& length) {
    // A text held whole (as the writers put it) is copied without parsing
    // its head apart; the text rule takes it the same way.
    if (std::string_view held; r_.take_text_in_place(held)) {
      s_.texts.append(held);
      length = held.size();
      return true;
    }
    auto h = r_.next();
    if (!h.ok() || h->type != Type::Text || h->indefinite) return false;
    const std::size_t before = s_.texts.size();
    if (!r_.read_string_after(*h, s_.texts).ok()) return false;
    length = s_.texts.size() - before;
    return true;
  }
  bool optional_text(std::optional<std::size_t>& length) {
    if (peek_null()) return skip_null();
    std::size_t n = 0;
    if (!text(n)) return false;
    length = n;
    return true;
  }
  // A text appended to the text scratch: where it is, kept while the scratch
  // may still grow.
  struct HeldText {
    std::size_t at = 0;
    std::size_t size = 0;
  };
  bool text(HeldText& held) {
    held.at = s_.texts.size();
    return text(held.size);
  }
  std::string_view held_text(const HeldText& held) const {
    return std::string_view(s_.texts.data() + held.at, held.size);
  }
  // The texts appended from `at` on, one after the other.
  std::string_view text_at(std::size_t& at, std::size_t length) const {
    const std::string_view out(s_.texts.data() + at, length);
    at += length;
    return out;
  }

  // ---- In place ----------------------------------------------------------------
  // A signal's entries from "name" to "description" in the writers' form,
  // read from the bytes held without parsing heads one by one: short text
  // heads, valid UTF-8, the names of a kind and a dtype, a dimension list
  // of one or two counts. The four texts are appended to the text scratch.
  // Nothing is consumed otherwise, and the entries are read the usual way.

  // Where the signal's bytes are looked for at once.
  static constexpr std::size_t kInPlaceWindow = 256;

  class InPlace {
   public:
    explicit InPlace(std::string_view bytes) : b_(bytes) {}
    std::size_t used() const { return at_; }

    // A key with its one-byte head, as the literal's bytes.
    template <std::size_t N>
    [[gnu::always_inline]] bool key(const char (&k)[N]) {
      if (b_.size() - at_ < N - 1 || !same_bytes<N - 1>(b_.data() + at_, k)) return false;
      at_ += N - 1;
      return true;
    }
    [[gnu::always_inline]] bool text(std::string_view& out) {
      if (at_ >= b_.size()) return false;
      const auto initial = static_cast<unsigned char>(b_[at_]);
      std::size_t head = 1;
      std::size_t n = 0;
      if (initial >= 0x60 && initial < 0x78) {
        n = initial - 0x60;
      } else if (initial == 0x78 && b_.size() - at_ >= 2) {
        head = 2;
        n = static_cast<unsigned char>(b_[at_ + 1]);
      } else {
        return false;
      }
      // The text rule's checks, written out: this runs for every text of
      // every signal read.
      const std::size_t at = at_ + head;
      if (n > b_.size() - at) return false;
      const std::string_view content(b_.data() + at, n);
      if (!ascii_text(content) && !is_valid_utf8(content)) return false;
      out = content;
      at_ = at + n;
      return true;
    }
    // One of `names` (each shorter than 24 bytes), with its one-byte head,
    // as the literal's bytes; any other form is left to the name's rule.
    template <std::size_t N>
    bool name(const std::array<std::string_view, N>& names, std::size_t& out) {
      if (at_ >= b_.size()) return false;
      const auto initial = static_cast<unsigned char>(b_[at_]);
      if (initial < 0x60 || initial >= 0x78) return false;
      const std::size_t n = initial - 0x60;
      if (b_.size() - at_ - 1 < n) return false;
      const char* text = b_.data() + at_ + 1;
      for (std::size_t i = 0; i < N; ++i) {
        if (names[i].size() == n && kestavo::same_bytes(names[i].data(), text, n)) {
          out = i;
          at_ += 1 + n;
          return true;
        }
      }
      return false;
    }
    // A dtype by the names the dtype rule takes, in that form; anything
    // else is left to that rule.
    bool dtype(DType& out) {
      if (key("\x65""Float")) {
        out = DType::Float;
        return true;
      }
      if (key("\x64""Bool")) {
        out = DType::Bool;
        return true;
      }
      return false;
    }
    // A null, taken.
    bool null() {
      if (at_ >= b_.size() || static_cast<unsigned char>(b_[at_]) != 0xF6) return false;
      ++at_;
      return true;
    }
    bool count(std::uint64_t& out) {
      if (at_ >= b_.size()) return false;
      const auto initial = static_cast<unsigned char>(b_[at_]);
      if (initial < 0x18) {
        out = initial;
        ++at_;
        return true;
      }
      std::size_t size = 0;
      switch (initial) {
        case 0x18: size = 1; break;
        case 0x19: size = 2; break;
        case 0x1A: size = 4; break;
        case 0x1B: size = 8; break;
        default: return false;
      }
      if (b_.size() - at_ - 1 < size) return false;
      out = 0;
      for (std::size_t i = 1; i <= size; ++i) out = out << 8 | static_cast<unsigned char>(b_[at_ + i]);
      at_ += 1 + size;
      return true;
    }
    bool dim(Dimension& out) {
      if (at_ >= b_.size()) return false;
      const auto initial = static_cast<unsigned char>(b_[at_]);
      if (initial != 0x81 && initial != 0x82) return false;
      ++at_;
      const std::uint64_t n = initial - 0x80;
      std::uint64_t counts[2] = {0, 0};
      for (std::uint64_t i = 0; i < n; ++i) {
        if (!count(counts[i])) return false;
      }
      auto d = dimension_from_list(n, counts[0], counts[1]);
      if (!d.ok()) return false;
      out = *d;
      return true;
    }

   private:
    std::string_view b_;
    std::size_t at_ = 0;
  };

  // When the last two entries, a null expression and a null expression id,
  // follow, the whole signal is read: `leaf` is its node, made from the
  // bytes in place. Otherwise the key of the expression is taken when it
  // follows and the key rule would take it (`expr_key`).
  bool signal_head_in_place(std::string_view ahead, ExprNode::SignalView& view, HeldText (&held)[4],
                            std::optional<ExprNode>& leaf, bool& expr_key) {
    // The dimension list takes a level of nesting, as read the usual way.
    if (r_.budget_left() == 0) return false;
    InPlace in(ahead);
    std::string_view texts[4];
    std::size_t kind = 0;
    if (!(in.key("\x64name") && in.text(texts[0]) && in.key("\x64path") && in.text(texts[1]) &&
          in.key("\x6bsignal_kind") && in.name(kSignalKindNames, kind) && in.key("\x63""dim") && in.dim(view.dim) &&
          in.key("\x65""dtype") && in.dtype(view.dtype) && in.key("\x64unit") && in.text(texts[2]) &&
          in.key("\x6b""description") && in.text(texts[3]))) {
      return false;
    }
    view.signal_kind = static_cast<SignalKind>(kind);
    // The views are into the reader's bytes: read nothing before they are
    // copied.
    if (in.key("\x64""expr\xF6\x67""expr_id\xF6")) {
      view.name = texts[0];
      view.path = texts[1];
      view.unit = texts[2];
      view.description = texts[3];
      leaf = leaf_node(view);
    } else {
      // The four texts with the keys between them, in one copy.
      const char* first = texts[0].data();
      const std::size_t at = s_.texts.size();
      s_.texts.append(first, static_cast<std::size_t>(texts[3].data() + texts[3].size() - first));
      for (std::size_t i = 0; i < 4; ++i) {
        held[i] = {at + static_cast<std::size_t>(texts[i].data() - first), texts[i].size()};
      }
      expr_key = r_.scratch_size() >= 4 && in.key("\x64""expr");
    }
    r_.skip_ahead(in.used());
    return true;
  }

  // A signal without an expression: the one equal to it kept in the share,
  // else a new node, then kept.
  ExprNode leaf_node(const ExprNode::SignalView& view) {
    if (!share_) return ExprNode(view);
    if (const ExprNode* kept = share_->find(view)) return *kept;
    ExprNode node(view);
    share_->keep(node);
    return node;
  }

  std::optional<ExprNode> exact_signal(std::string_view ahead) {
    const std::size_t base = s_.texts.size();
    ExprNode::SignalView view{};
    HeldText held[4];
    std::optional<std::size_t> expr_id;
    std::optional<ExprNode> computed;
    std::optional<ExprNode> leaf;
    bool expr_key = false;
    const bool in_place = signal_head_in_place(ahead, view, held, leaf, expr_key);
    if (leaf) return leaf;
    const bool head = in_place ||
                      (r_.take_text_if("name") && text(held[0]) && r_.take_text_if("path") && text(held[1]) &&
                       r_.take_text_if("signal_kind") && signal_kind(view.signal_kind) && r_.take_text_if("dim") &&
                       dim(view.dim) && r_.take_text_if("dtype") && dtype(view.dtype) && r_.take_text_if("unit") &&
                       text(held[2]) && r_.take_text_if("description") && text(held[3]));
    const bool ok = head && (expr_key || r_.take_text_if("expr")) && optional_node(computed) &&
                    (expr_id_in_place(expr_id) || (r_.take_text_if("expr_id") && optional_text(expr_id)));
    std::optional<ExprNode> out;
    if (ok) {
      // Nested nodes have left the scratch as they found it; the id was
      // appended last.
      view.name = held_text(held[0]);
      view.path = held_text(held[1]);
      view.unit = held_text(held[2]);
      view.description = held_text(held[3]);
      if (expr_id) view.expr_id = std::string_view(s_.texts).substr(s_.texts.size() - *expr_id);
      view.expr = computed ? &*computed : nullptr;
      if (computed) {
        out.emplace(view);
      } else {
        out = leaf_node(view);
      }
    }
    s_.texts.resize(base);
    return out;
  }
  // A signal's last entry, its expression id, in the writers' form, read
  // from the bytes held (the key as the key rule takes it): a null, or a
  // text appended to the text scratch. Nothing is consumed otherwise.
  bool expr_id_in_place(std::optional<std::size_t>& length) {
    if (r_.scratch_size() < 7) return false;
    InPlace in(r_.bytes_ahead(kInPlaceWindow));
    if (!in.key("\x67""expr_id")) return false;
    if (!in.null()) {
      std::string_view id;
      if (!in.text(id)) return false;
      s_.texts.append(id);
      length = id.size();
    }
    r_.skip_ahead(in.used());
    return true;
  }
  // An operation's op entry and the key of its arguments in the writers'
  // form, read from the bytes held (the keys as the key rule takes them):
  // the op is appended to the text scratch. Nothing is consumed otherwise.
  bool op_head_in_place(std::string_view ahead, std::size_t& op) {
    if (r_.scratch_size() < 4) return false;
    InPlace in(ahead);
    std::string_view text;
    if (!(in.key("\x62op") && in.text(text) && in.key("\x64""args"))) return false;
    s_.texts.append(text);
    op = text.size();
    r_.skip_ahead(in.used());
    return true;
  }
  // An operation's entries after its arguments in the writers' form, read
  // from the bytes held: no keyword arguments, a shape of one or two counts
  // or null, a dtype or null, a short expression id or null. The node is
  // made from `parts` (its op and arguments set) in place; nothing is
  // consumed otherwise.
  std::optional<ExprNode> expr_tail_in_place(ExprNode::ExprParts& parts) {
    // The keyword map and the shape list take a level of nesting.
    if (r_.budget_left() == 0) return std::nullopt;
    InPlace in(r_.bytes_ahead(kInPlaceWindow));
    if (!in.key("\x66kwargs\xA0\x65shape")) return std::nullopt;
    if (!in.null()) {
      Dimension shape;
      if (!in.dim(shape)) return std::nullopt;
      parts.shape = shape;
    }
    if (!in.key("\x65""dtype")) return std::nullopt;
    if (!in.null()) {
      DType dtype{};
      if (!in.dtype(dtype)) return std::nullopt;
      parts.dtype = dtype;
    }
    if (!in.key("\x67""expr_id")) return std::nullopt;
    if (!in.null()) {
      std::string_view id;
      if (!in.text(id)) return std::nullopt;
      parts.expr_id = id;
    }
    // The id is a view into the reader's bytes: the node copies it first.
    std::optional<ExprNode> out(std::in_place, parts);
    r_.skip_ahead(in.used());
    return out;
  }

  std::optional<ExprNode> exact_expr(std::string_view ahead) {
    const std::size_t text_base = s_.texts.size();
    const std::size_t base = s_.nodes.size();
    std::size_t op = 0;
    std::optional<std::size_t> expr_id;
    ExprNode::Kwargs kwargs_read;
    ExprNode::ExprParts parts;
    const bool head =
        (op_head_in_place(ahead, op) || (r_.take_text_if("op") && text(op) && r_.take_text_if("args"))) && push_nodes();
    if (head) {
      std::size_t at = text_base;
      parts.op = text_at(at, op);
      parts.args = std::span<const ExprNode>(s_.nodes.data() + base, s_.nodes.size() - base);
      std::optional<ExprNode> whole = expr_tail_in_place(parts);
      if (whole) {
        s_.nodes.resize(base);
        s_.texts.resize(text_base);
        return whole;
      }
      parts.shape.reset();
      parts.dtype.reset();
      parts.expr_id.reset();
    }
    const bool ok = head && r_.take_text_if("kwargs") && kwargs(kwargs_read) && r_.take_text_if("shape") &&
                    optional_dim(parts.shape) && r_.take_text_if("dtype") && optional_dtype(parts.dtype) &&
                    r_.take_text_if("expr_id") && optional_text(expr_id);
    std::optional<ExprNode> out;
    if (ok) {
      std::size_t at = text_base;
      parts.op = text_at(at, op);
      if (expr_id) parts.expr_id = text_at(at, *expr_id);
      // The arguments are all that is left on the node scratch above `base`.
      parts.args = std::span<const ExprNode>(s_.nodes.data() + base, s_.nodes.size() - base);
      parts.kwargs = &kwargs_read;
      out.emplace(parts);
    }
    s_.nodes.resize(base);
    s_.texts.resize(text_base);
    return out;
  }

  CborReader& r_;
  DirectScratch& s_;
  ExprReadShare* share_;
  int depth_ = 0;
};

}  // namespace

namespace {
thread_local ExprReadShare* t_share = nullptr;
}  // namespace

ExprReadShare::ExprReadShare() : outer_(t_share) { t_share = this; }
ExprReadShare::~ExprReadShare() { t_share = outer_; }

const ExprNode* ExprReadShare::find(const ExprNode::SignalView& fields) const {
  if (fields.expr != nullptr) return nullptr;
  // Texts of signals are short: compared without a call.
  const auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
  };
  for (std::size_t i = 0; i < count_; ++i) {
    const ExprNode& node = *kept_[i];
    const ExprNode::SignalView k = node.as_signal();
    // The kind and the path's length first: most kept nodes differ there.
    if (k.signal_kind == fields.signal_kind && k.path.size() == fields.path.size() && same(k.path, fields.path) &&
        same(k.name, fields.name) && k.dim == fields.dim && k.dtype == fields.dtype && same(k.unit, fields.unit) &&
        same(k.description, fields.description) && k.expr == nullptr && k.expr_id == fields.expr_id) {
      return &node;
    }
  }
  return nullptr;
}

void ExprReadShare::keep(const ExprNode& node) {
  if (count_ < kMaxKept) kept_[count_++] = node;
}

CborResult<ExprNode> read_expr(CborReader& r) {
  thread_local DirectScratch scratch;
  // Left over only when an allocation failed mid-read.
  scratch.nodes.clear();
  scratch.texts.clear();
  const CborReader::Mark start = r.mark();
  std::optional<ExprNode> node = DirectCborReader(r, scratch, t_share).node();
  // What a crafted item made it reserve is not kept for the next read.
  constexpr std::size_t kKeptBytes = std::size_t{64} << 10;
  if (scratch.nodes.capacity() * sizeof(ExprNode) > kKeptBytes) std::vector<ExprNode>().swap(scratch.nodes);
  if (scratch.texts.capacity() > kKeptBytes) std::string().swap(scratch.texts);
  if (node) {
    r.release(start);
    return std::move(*node);
  }
  r.reset(start);
  return read_expr_buffered(r);
}

CborResult<ExprNode> read_expr_buffered(CborReader& r) {
  CborHead h = KS_TRY(r.next());
  TaggedContent content;
  // Set when an item was refused from its head: the content ends there.
  bool cut = false;
  const BufferedForm* form = &expr_form();
  if (h.type == Type::Map) {
    KS_TRY_VOID(r.enter());
    CborMapCursor map{h.indefinite, h.arg};
    bool tagged = false;
    content.entries.reserve(r.reserve_hint(h.arg, sizeof(BufferedValue::Map::value_type)));
    while (!cut) {
      const bool more = KS_TRY(r.next_entry(map));
      if (!more) break;
      BufferedValue key = KS_TRY(read_buffered(r));
      if (is_tag_key(key)) {
        if (tagged) return semantic_error(duplicate_field_message("kind"));
        content.variant = KS_TRY(read_outer_tag(r));
        tagged = true;
        continue;
      }
      // Fields are known once the tag is.
      const BufferedPlace place = tagged ? form->value(ExprPlace::node_of(content.variant), key) : ExprPlace::anything;
      BufferedValue value = KS_TRY(read_buffered(r, form, place, &cut));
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
    while (!cut) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      const BufferedPlace place = form->element(ExprPlace::node_of(content.variant), content.elements.size() + 1);
      content.elements.push_back(KS_TRY(read_buffered(r, form, place, &cut)));
    }
  } else {
    std::string found = KS_TRY(r.describe_any_after(h));
    return semantic_error(invalid_type_message(found, kExprTagExpecting));
  }
  auto node = read_expr_content(content, BufferOrigin::Cbor);
  // A cut content is refused at the item that cut it, if not before.
  if (cut && node.ok()) return semantic_error(std::string(kCutReadWhole));
  return KS_TRY_RECORD(std::move(node));
}

}  // namespace kestavo

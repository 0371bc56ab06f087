#include "ir/expr_json.hpp"

#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/record.hpp"
#include "ir/expr_buffered.hpp"
#include "ir/expr_record.hpp"
#include "ir/expr_tree_writer.hpp"
#include "ir/kind_json.hpp"
#include "ir/selector_json.hpp"
#include "model_codec/types_json.hpp"

namespace kestavo {
namespace {

using namespace std::string_view_literals;

// ---- Writing ------------------------------------------------------------------

// `{"kind":"variant"`: a node's opening and tag entry, built once per variant.
void open_node(std::string& out, ExprNode::Kind kind) {
  static const std::array<std::string, kExprNodeKindNames.size()> kOpenings = [] {
    std::array<std::string, kExprNodeKindNames.size()> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      texts[i] = "{\"" + std::string(kExprTag.tag_key) + "\":\"" + std::string(kExprNodeKindNames[i]) + "\"";
    }
    return texts;
  }();
  out += kOpenings[static_cast<std::size_t>(kind)];
}

// A node as an object whose first member is its tag.
struct JsonForm {
  template <class T>
  static void begin_node(JsonWriter& w) {
    open_node(w.out(), RecordFields<T>::kind);
  }
  static void end_node(JsonWriter& w) { w.end_object(); }
  template <class T, std::size_t I>
  static void key(JsonWriter& w) {
    w.out() += RecordLayout<T>::json_key(I);
  }
  static void begin_list(JsonWriter& w, std::size_t) { w.out() += '['; }
  static void list_item(JsonWriter& w, std::size_t i) {
    if (i > 0) w.comma();
  }
  static void end_list(JsonWriter& w) { w.out() += ']'; }
  static void begin_map(JsonWriter& w, std::size_t) { w.out() += '{'; }
  static void map_key(JsonWriter& w, std::string_view name, bool first) { w.key(name, first); }
  static void end_map(JsonWriter& w) { w.out() += '}'; }
  static void absent(JsonWriter& w) { w.null(); }
};

}  // namespace

void write_json(JsonWriter& w, const ExprNode& root) { write_expr_tree<JsonForm>(w, root); }

std::string to_expr_json(const ExprNode& node) {
  std::string out;
  JsonWriter w(out);
  write_json(w, node);
  return out;
}

Result<std::string> expr_json_text(const ExprNode& node) {
  KS_TRY_VOID(check_written_nodes(node));
  return to_expr_json(node);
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

constexpr std::string_view name_of_entry(std::string_view name) { return name; }
constexpr std::string_view name_of_entry(const FieldSpec& field) { return field.name; }

// The position of the entry of `Names` (names, or fields by name) that is
// exactly `text`, or kNoField. The names are constants, so each test is a
// length comparison and a few loads rather than a call.
template <const auto& Names, std::size_t I = 0>
[[gnu::always_inline]] inline std::size_t index_named(std::string_view text) {
  if constexpr (I == Names.size()) {
    return kNoField;
  } else {
    constexpr std::string_view name = name_of_entry(Names[I]);
    if (text.size() == name.size() && std::memcmp(text.data(), name.data(), name.size()) == 0) return I;
    return index_named<Names, I + 1>(text);
  }
}

// The keys of a variant's members as read: its fields by position, then
// the tag. Text in the writer's order or with sorted keys has each key
// follow the one before in one of two known orders, so the key expected
// next is tried as it stands before any key is read and looked up.
template <const auto& Fields>
struct MemberKeys {
  static constexpr std::size_t kTag = Fields.size();
  // Before any member.
  static constexpr std::size_t kStart = Fields.size() + 1;

  static constexpr std::string_view name(std::size_t i) { return i == kTag ? kExprTag.tag_key : Fields[i].name; }

  static constexpr std::array<KeyText, kTag + 1> text = [] {
    std::array<KeyText, kTag + 1> out{};
    for (std::size_t i = 0; i <= kTag; ++i) out[i] = KeyText::of(name(i));
    return out;
  }();
  // The member after each in the writer's order (the tag first, then the
  // fields), and in sorted order; kStart after the last.
  static constexpr std::array<std::size_t, kStart + 1> next_written = [] {
    std::array<std::size_t, kStart + 1> out{};
    for (std::size_t i = 0; i < kTag; ++i) out[i] = i + 1 < kTag ? i + 1 : kStart;
    out[kTag] = 0;
    out[kStart] = kTag;
    return out;
  }();
  static constexpr std::array<std::size_t, kStart + 1> next_sorted = [] {
    std::array<std::size_t, kStart + 1> out{};
    for (std::size_t i = 0; i <= kStart; ++i) {
      std::size_t best = kStart;
      for (std::size_t j = 0; j <= kTag; ++j) {
        if (i != kStart && !(name(i) < name(j))) continue;
        if (best == kStart || name(j) < name(best)) best = j;
      }
      out[i] = best;
    }
    return out;
  }();
};

// The names dtype_from_name takes, by value.
constexpr std::array<std::string_view, 2> kDTypeNameList = {kDTypeNames[0], kDTypeNames[1]};
static_assert(std::size(kDTypeNames) == 2 && static_cast<std::size_t>(DType::Float) == 0 &&
              static_cast<std::size_t>(DType::Bool) == 1);

template <const auto& Fields>
constexpr std::uint64_t kRequiredFields = [] {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    if (Fields[i].required) mask |= std::uint64_t{1} << i;
  }
  return mask;
}();

constexpr std::array<std::string_view, 1> kTagKey = {kExprTag.tag_key};
constexpr KeyText kTagText = KeyText::of(kExprTag.tag_key);

// Children gathered while nodes are read (DirectReader::nodes), kept on
// each thread between documents, so that reading many small trees (as a
// system description holds) does not grow it anew each time.
std::vector<ExprNode>& pending_children() {
  thread_local std::vector<ExprNode> children;
  return children;
}
// Beyond this many, the stack is given back once a document is read.
constexpr std::size_t kKeptChildren = 4096;

class DirectReader {
 public:
  explicit DirectReader(JsonReader& r) : r_(r), children_(pending_children()) {}
  DirectReader(const DirectReader&) = delete;
  DirectReader& operator=(const DirectReader&) = delete;
  ~DirectReader() {
    if (children_.empty() && children_.capacity() > kKeptChildren) std::vector<ExprNode>().swap(children_);
  }

  // A node, or nothing when the exact way must decide.
  std::optional<ExprNode> node() {
    if (!r_.quick_open('{')) return std::nullopt;
    bool first = true;
    if (r_.quick_entry(first) != 1) return std::nullopt;
    Start start;
    ExprNode::Kind kind{};
    std::string_view key;
    if (r_.quick_take(kTagText)) {
      if (!tag(kind)) return std::nullopt;
    } else if (!r_.quick_key(key)) {
      return std::nullopt;
    } else if (index_named<kTagKey>(key) != kNoField) {
      if (!tag(kind)) return std::nullopt;
    } else if (index_named<kListFields>(key) == ListField::items) {
      // A list's or an index's only field, before the tag (as in sorted
      // keys), and the tag must come next. The items are read as nodes;
      // when they are not, they are held from the start and the tag says
      // how to read them. Once that fails too, nothing is retried again.
      if (abandoned_) return std::nullopt;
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
      if (r_.quick_key(first, key) != 1 || index_named<kTagKey>(key) == kNoField || !tag(kind)) {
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
      start.seen = std::uint64_t{1} << ListField::items;
      const auto none = [](std::size_t) { return false; };
      const bool ok = kind == ExprNode::Kind::List ? fields<kListFields>(first, start, none)
                                                   : fields<kIndexFields>(first, start, none);
      if (!ok) return std::nullopt;
      return close(std::move(out));
    } else {
      // The tag comes later: the first key tells which variant to read;
      // the tag must confirm it, or the exact way decides.
      const std::optional<ExprNode::Kind> guess = guess_kind(key);
      if (!guess) return std::nullopt;
      kind = *guess;
      start.first_key = key;
      start.expected_tag = static_cast<int>(kind);
    }
    std::optional<ExprNode> out =
        visit_variant(kind, [&]<class T>(std::type_identity<T>) { return record<T>(first, start); });
    return close(std::move(out));
  }

 private:
  // Where a node's members are when its fields are read: fields already
  // read (a bit each), and, when the tag was not first, the key already
  // read (its colon taken) and the variant the tag must name.
  struct Start {
    std::uint64_t seen = 0;
    std::optional<std::string_view> first_key;
    int expected_tag = -1;
  };

  // The variant a node whose first key is not the tag is read as: the one
  // whose fields, in sorted order, begin with that key.
  static constexpr std::array<std::string_view, 4> kExprFirstKeys = {"args", "op", "kwargs", "expr_id"};
  static constexpr std::array<std::string_view, 5> kSignalFirstKeys = {"description", "dim", "expr", "signal_kind",
                                                                       "unit"};
  static constexpr std::array<std::string_view, 3> kLiteralFirstKeys = {"dtype", "shape", "value"};
  static constexpr std::array<std::string_view, 4> kResourceFirstKeys = {"name", "path", "output_dim",
                                                                         "resource_kind"};
  static std::optional<ExprNode::Kind> guess_kind(std::string_view key) {
    if (index_named<kExprFirstKeys>(key) != kNoField) return ExprNode::Kind::Expr;
    if (index_named<kSignalFirstKeys>(key) != kNoField) return ExprNode::Kind::Signal;
    if (index_named<kLiteralFirstKeys>(key) != kNoField) return ExprNode::Kind::Literal;
    if (index_named<kResourceFirstKeys>(key) != kNoField) return ExprNode::Kind::Resource;
    return std::nullopt;
  }

  // A member's position (MemberKeys), or kNoField for an unknown key.
  template <const auto& Fields>
  static std::size_t member_named(std::string_view key) {
    const std::size_t i = index_named<Fields>(key);
    if (i != kNoField) return i;
    return index_named<kTagKey>(key) != kNoField ? MemberKeys<Fields>::kTag : kNoField;
  }

  // The tag's value, a variant's name.
  bool tag(ExprNode::Kind& kind) {
    std::string_view name;
    if (!r_.quick_string(name)) return false;
    const std::size_t i = index_named<kExprNodeKindNames>(name);
    if (i == kNoField) return false;
    kind = static_cast<ExprNode::Kind>(i);
    return true;
  }

  std::optional<ExprNode> close(std::optional<ExprNode>&& out) {
    if (!out || !r_.quick_close('}')) return std::nullopt;
    return std::move(out);
  }

  // A list or an index from items held before its tag, read as the exact
  // way reads them.
  static std::optional<ExprNode> held_items(ExprNode::Kind kind, BufferedValue& items) {
    if (kind == ExprNode::Kind::Index) {
      auto selectors = read_buffered_selectors(items, BufferOrigin::Json);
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

  // Reads the remaining members of a node as the fields of `Fields`, as
  // the shared record driver does: on_field(index) reads each value, false
  // giving up. A tag is only taken where it confirms the variant being
  // read; unknown members are held as the exact way holds them, with its
  // checks; a repeated or missing field means giving up.
  template <const auto& Fields, class OnField>
  bool fields(bool& first, Start& start, OnField&& on_field) {
    using Keys = MemberKeys<Fields>;
    std::uint64_t seen = start.seen;
    // The member met last, Keys::kTag when the tag came first.
    std::size_t last = start.first_key ? Keys::kStart : Keys::kTag;
    for (;;) {
      std::size_t i = kNoField;
      if (start.first_key) {
        i = member_named<Fields>(*start.first_key);
        start.first_key.reset();
      } else {
        const int next = r_.quick_entry(first);
        if (next < 0) return false;
        if (next == 0) break;
        // The order met last is tried first.
        const std::size_t written = Keys::next_written[last];
        const std::size_t sorted = Keys::next_sorted[last];
        const std::size_t guess = sorted_ ? sorted : written;
        const std::size_t other = sorted_ ? written : sorted;
        if (guess != Keys::kStart && r_.quick_take(Keys::text[guess])) {
          i = guess;
        } else if (other != guess && other != Keys::kStart && r_.quick_take(Keys::text[other])) {
          i = other;
          sorted_ = !sorted_;
        } else {
          std::string_view key;
          if (!r_.quick_key(key)) return false;
          i = member_named<Fields>(key);
        }
      }
      if (i != kNoField) last = i;
      if (i == Keys::kTag) {
        ExprNode::Kind kind{};
        if (start.expected_tag < 0 || !tag(kind) || static_cast<int>(kind) != start.expected_tag) return false;
        start.expected_tag = -1;
        continue;
      }
      if (i == kNoField) {
        if (!r_.read_buffered().ok()) return false;
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << i;
      if ((seen & bit) != 0) return false;
      seen |= bit;
      if (!on_field(i)) return false;
    }
    return start.expected_tag < 0 && (seen & kRequiredFields<Fields>) == kRequiredFields<Fields>;
  }

  template <class T>
  static bool take(JsonResult<T>&& result, T& out) {
    if (!result.ok()) return false;
    out = std::move(result).value();
    return true;
  }

  bool string(std::string& out) {
    std::string_view text;
    if (!r_.quick_string(text)) return false;
    out.assign(text);
    return true;
  }
  // The children are gathered on one stack shared by every level, so each
  // node's list is allocated once, at its final size.
  bool nodes(std::vector<ExprNode>& out) {
    if (!r_.quick_open('[')) return false;
    const std::size_t base = children_.size();
    bool first = true;
    for (;;) {
      const int next = r_.quick_element(first);
      if (next == 0) break;
      std::optional<ExprNode> child;
      if (next > 0) child = node();
      if (!child) {
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(base), children_.end());
        return false;
      }
      children_.push_back(std::move(*child));
    }
    const auto from = children_.begin() + static_cast<std::ptrdiff_t>(base);
    out.assign(std::make_move_iterator(from), std::make_move_iterator(children_.end()));
    children_.erase(from, children_.end());
    return r_.quick_close(']');
  }
  bool kwargs(ExprNode::Kwargs& out) {
    if (!r_.quick_open('{')) return false;
    bool first = true;
    for (;;) {
      std::string_view key;
      const int next = r_.quick_key(first, key);
      if (next < 0) return false;
      if (next == 0) break;
      std::string name(key);
      std::optional<ExprNode> child = node();
      if (!child) return false;
      out.insert_or_assign(std::move(name), std::move(*child));
    }
    return r_.quick_close('}');
  }
  bool dim(Dimension& out) {
    if (!r_.quick_open('[')) return false;
    std::uint64_t count = 0;
    std::uint64_t sizes[2] = {0, 0};
    bool first = true;
    for (;;) {
      const int next = r_.quick_element(first);
      if (next < 0) return false;
      if (next == 0) break;
      std::uint64_t n = 0;
      if (!r_.quick_unsigned(n)) return false;
      if (count < 2) sizes[count] = n;
      ++count;
    }
    if (!r_.quick_close(']')) return false;
    auto d = dimension_from_list(count, sizes[0], sizes[1]);
    if (!d.ok()) return false;
    out = *d;
    return true;
  }
  bool dtype(DType& out) {
    std::string_view name;
    if (!r_.quick_string(name)) return false;
    const std::size_t i = index_named<kDTypeNameList>(name);
    if (i == kNoField) return false;
    out = static_cast<DType>(i);
    return true;
  }
  bool optional_node(std::optional<ExprNode>& out) {
    if (r_.quick_null()) return true;
    out = node();
    return out.has_value();
  }
  // A value held as the exact way holds it, then read by codec C.
  template <class C, class V>
  bool buffered(V& out) {
    auto value = r_.read_buffered();
    if (!value.ok()) return false;
    auto result = C::read(*value, BufferOrigin::Json);
    if (!result.ok()) return false;
    out = std::move(result).value();
    return true;
  }
  // A variant's name, or else held.
  template <class C, class E>
  bool kind(E& out) {
    if (r_.peek_ws() != '"') return buffered<C>(out);
    std::string_view name;
    if (!r_.quick_string(name)) return false;
    const std::size_t i = index_named<EnumNames<C>::names>(name);
    if (i == kNoField) return false;
    out = static_cast<E>(i);
    return true;
  }

  // A field's value by its codec.
  template <class C, class V>
  bool value(V& out) {
    if constexpr (kHolds<C> == NodeField::Sequence) {
      return nodes(out);
    } else if constexpr (kHolds<C> == NodeField::Kwargs) {
      return kwargs(out);
    } else if constexpr (kHolds<C> == NodeField::Single) {
      return optional_node(out);
    } else if constexpr (kIsOptional<C>) {
      return r_.quick_null() || value<typename Unwrapped<C>::type>(out.emplace());
    } else if constexpr (std::is_same_v<C, TextCodec>) {
      return string(out);
    } else if constexpr (std::is_same_v<C, DimListCodec>) {
      return dim(out);
    } else if constexpr (std::is_same_v<C, DTypeCodec>) {
      return dtype(out);
    } else if constexpr (requires { EnumNames<C>::names; }) {
      return kind<C>(out);
    } else if constexpr (std::is_same_v<C, SelectorsCodec>) {
      return buffered<C>(out);
    } else {
      return take(C::read(r_), out);
    }
  }

  // The remaining members of a node of variant T.
  template <class T>
  std::optional<ExprNode> record(bool& first, Start& start) {
    T rec{};
    const bool ok = fields<RecordLayout<T>::specs>(first, start, [&](std::size_t i) {
      return visit_field<T>(i, [&](const auto& f) { return value<CodecOf<decltype(f)>>(f.of(rec)); });
    });
    if (!ok) return std::nullopt;
    return ExprNode(std::move(rec));
  }

  JsonReader& r_;
  // Children of the nodes being read, innermost node's last.
  std::vector<ExprNode>& children_;
  // Whether the keys met last followed sorted order rather than the
  // writer's: that order is tried first.
  bool sorted_ = false;
  // Set when held items could not be read either: the whole text is then
  // left to the exact way, without retrying at every enclosing level.
  bool abandoned_ = false;
};

}  // namespace

JsonResult<ExprNode> read_expr_json(JsonReader& r) {
  const JsonReader::Mark start = r.mark();
  if (std::optional<ExprNode> node = DirectReader(r).node()) return std::move(*node);
  r.reset(start);
  return read_expr_buffered_json(r);
}

JsonResult<ExprNode> read_expr_buffered_json(JsonReader& r) {
  TaggedContent content = KS_TRY(r.read_tagged(kExprTag));
  auto node = read_expr_content(content, BufferOrigin::Json);
  if (!node.ok()) return fail(JsonError::from(std::move(node).error()));
  return std::move(node).value();
}

JsonResult<ExprNode> parse_expr_json(std::string_view text) {
  return read_json_document(text, [](JsonReader& r) { return read_expr_json(r); });
}

}  // namespace kestavo

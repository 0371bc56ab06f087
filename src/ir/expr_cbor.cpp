#include "ir/expr_cbor.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/cbor_buffered.hpp"
#include "codec/cbor_exact.hpp"
#include "codec/cbor_record.hpp"
#include "codec/field_names.hpp"
#include "codec/record.hpp"
#include "codec/value_description.hpp"
#include "codec/written_cursor.hpp"
#include "ir/expr_buffered.hpp"
#include "ir/expr_record.hpp"
#include "ir/expr_tree_writer.hpp"

namespace kestavo {

namespace {

using Type = CborHead::Type;

constexpr std::string_view kExprTagExpecting = "internally tagged enum ExprNode";
// Never said: a content cut at a refused item is always refused.
constexpr std::string_view kCutReadWhole = "an item refused from its head was read";

// A node as a map of its fields after the tag entry, counted.
struct CborForm {
  template <class T>
  static void begin_node(CborWriter& w) {
    w.begin_record(RecordLayout<T>::size + 1);
    w.record_key_text(kExprTag.tag_key);
    w.text(name_of(RecordFields<T>::kind));
  }
  static void end_node(CborWriter&) {}
  template <class T, std::size_t I>
  static void key(CborWriter& w) {
    w.record_key(RecordLayout<T>::cbor_key(I));
  }
  static void begin_list(CborWriter& w, std::size_t n) { w.array(n); }
  static void list_item(CborWriter&, std::size_t) {}
  static void end_list(CborWriter&) {}
  static void begin_map(CborWriter& w, std::size_t n) { w.map(n); }
  static void map_key(CborWriter& w, std::string_view name, bool) { w.text(name); }
  static void end_map(CborWriter&) {}
  static void absent(CborWriter& w) { w.null(); }
};

}  // namespace

void write_expr(CborWriter& w, const ExprNode& root) { write_expr_tree<CborForm>(w, root); }

CborResult<std::vector<IndexItem>> SelectorsCodec::read(CborReader& r) {
  bool cut = false;
  BufferedValue held = KS_TRY(read_buffered(r, &expr_form(), ExprPlace::selectors, &cut));
  auto items = read_buffered_selectors(held, BufferOrigin::Cbor);
  if (cut && items.ok()) return semantic_error(std::string(kCutReadWhole));
  return KS_TRY_RECORD(std::move(items));
}

// ---- The written form ---------------------------------------------------------
//
// A node as write_expr puts it (a map of exactly its entries, the tag entry
// first, then every field of its variant in order, each in its codec's
// written form) is read straight into nodes, field by field from the
// variant's field list. Anything else, or nesting deeper than
// kMaxDirectDepth (this way recurses natively; the buffered way does not),
// gives the whole read up, and the buffered way reads the item again and
// words any refusal.

namespace {

constexpr int kMaxDirectDepth = 48;

constexpr std::array<FieldSpec, 1> kTagField = {{{kExprTag.tag_key}}};
constexpr std::string_view kTagKey = CborKeyTexts<kTagField>::key(0);

// A text taken from the window, held by its place in the document: the
// node is built from it once its fields are read, wherever the reader's
// bytes have moved meanwhile.
struct HeldText {
  std::uint64_t at = 0;
  std::size_t size = 0;
};
// Nodes read onto the scratch stack.
struct NodeRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// How a field is held while its node is read: texts by place, a sequence
// of nodes on the scratch stack, anything else as its value.
template <class C, class Member>
struct HeldOf : std::type_identity<Member> {};
template <class Member>
struct HeldOf<TextCodec, Member> : std::type_identity<HeldText> {};
template <class Member>
struct HeldOf<OptionalCodec<TextCodec>, Member> : std::type_identity<std::optional<HeldText>> {};
template <class Member>
struct HeldOf<ExprNodesCodec, Member> : std::type_identity<NodeRange> {};

template <class T, std::size_t I>
using MemberOf = std::remove_cvref_t<decltype(std::get<I>(RecordLayout<T>::fields).of(std::declval<T&>()))>;

template <class T, class Seq = std::make_index_sequence<RecordLayout<T>::size>>
struct HeldFields;
template <class T, std::size_t... I>
struct HeldFields<T, std::index_sequence<I...>> {
  using type = std::tuple<typename HeldOf<FieldCodec<T, I>, MemberOf<T, I>>::type...>;
};

// Handles of the nodes being read, kept from one read to the next so that a
// read allocates for its nodes only.
using NodeScratch = std::vector<ExprNode>;

class WrittenNodeReader {
 public:
  WrittenNodeReader(WrittenCursor& c, NodeScratch& nodes, ExprReadShare* share)
      : c_(c), nodes_(nodes), share_(share) {}

  std::optional<ExprNode> node();

 private:
  // The fields of variant T, then the node built from them.
  template <class T>
  std::optional<ExprNode> variant() {
    const std::size_t base = nodes_.size();
    typename HeldFields<T>::type held;
    if (!take_entries<T>(c_, [&](auto i) { return hold<FieldCodec<T, i>>(std::get<i>(held)); })) {
      return std::nullopt;
    }
    typename ExprViewsOf<T>::Built built{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (put(variant_field<T, I>(built), std::get<I>(held)), ...);
    }(std::make_index_sequence<RecordLayout<T>::size>{});
    std::optional<ExprNode> out(build(built));
    if (nodes_.size() != base) nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(base), nodes_.end());
    return out;
  }

  template <class C, class V>
  [[gnu::always_inline]] bool hold(V& out) {
    if constexpr (std::is_same_v<V, HeldText>) {
      std::string_view text;
      if (!c_.text(text)) return false;
      out = HeldText{c_.place(text), text.size()};
      return true;
    } else if constexpr (std::is_same_v<V, std::optional<HeldText>>) {
      if (c_.absent()) return true;
      return hold<TextCodec>(out.emplace());
    } else if constexpr (kHolds<C> == NodeField::Sequence) {
      std::uint64_t n = 0;
      if (!c_.head(4, n) || !c_.enter()) return false;
      out.begin = nodes_.size();
      for (; n > 0; --n) {
        std::optional<ExprNode> child = node();
        if (!child) return false;
        nodes_.push_back(std::move(*child));
      }
      out.end = nodes_.size();
      c_.leave();
      return true;
    } else if constexpr (kHolds<C> == NodeField::Kwargs) {
      std::uint64_t n = 0;
      if (!c_.head(5, n) || !c_.enter()) return false;
      for (; n > 0; --n) {
        std::string_view key;
        if (!c_.text(key)) return false;
        std::string name(key);
        std::optional<ExprNode> child = node();
        if (!child) return false;
        out.insert_or_assign(std::move(name), std::move(*child));
      }
      c_.leave();
      return true;
    } else if constexpr (kHolds<C> == NodeField::Single) {
      if (c_.absent()) return true;
      out = node();
      return out.has_value();
    } else {
      return take_value<C>(c_, out);
    }
  }

  // A held field into the record or view the node is built from.
  void put(std::string_view& m, const HeldText& h) { m = c_.at(h.at, h.size); }
  void put(std::string& m, const HeldText& h) { m = c_.at(h.at, h.size); }
  template <class Text>
  void put(std::optional<Text>& m, const std::optional<HeldText>& h) {
    if (h) put(m.emplace(), *h);
  }
  void put(std::span<const ExprNode>& m, const NodeRange& r) { m = {nodes_.data() + r.begin, r.end - r.begin}; }
  void put(std::vector<ExprNode>& m, const NodeRange& r) {
    m.assign(std::make_move_iterator(nodes_.begin() + static_cast<std::ptrdiff_t>(r.begin)),
             std::make_move_iterator(nodes_.begin() + static_cast<std::ptrdiff_t>(r.end)));
  }
  void put(const ExprNode::Kwargs*& m, const ExprNode::Kwargs& k) { m = &k; }
  void put(const ExprNode*& m, const std::optional<ExprNode>& e) { m = e ? &*e : nullptr; }
  template <class V>
  void put(V& m, V& v) {
    m = std::move(v);
  }

  // The node; a signal without an expression equal to one kept in the
  // share is that node again, and a new one is kept.
  template <class Built>
  ExprNode build(Built& built) {
    if constexpr (std::is_same_v<Built, ExprNode::SignalView>) {
      if (built.expr != nullptr || share_ == nullptr) return ExprNode(built);
      if (const ExprNode* kept = share_->find(built)) return *kept;
      ExprNode node(built);
      share_->keep(node);
      return node;
    } else if constexpr (std::is_same_v<Built, ExprNode::ExprParts>) {
      return ExprNode(built);
    } else {
      return ExprNode(std::move(built));
    }
  }

  WrittenCursor& c_;
  NodeScratch& nodes_;
  ExprReadShare* share_;
  int depth_ = 0;
};

// Defined after the class: its variants are read by members defined in it.
std::optional<ExprNode> WrittenNodeReader::node() {
  if (depth_ >= kMaxDirectDepth) return std::nullopt;
  std::uint64_t entries = 0;
  if (!c_.head(5, entries) || !c_.enter() || !c_.key(kTagKey)) return std::nullopt;
  const std::size_t kind = c_.variant(kExprNodeKindNames);
  if (kind == WrittenCursor::kNoVariant) return std::nullopt;
  ++depth_;
  std::optional<ExprNode> out =
      visit_variant(static_cast<ExprNode::Kind>(kind), [&]<class T>(std::type_identity<T>) -> std::optional<ExprNode> {
        if (entries != RecordLayout<T>::size + 1) return std::nullopt;
        return variant<T>();
      });
  --depth_;
  if (out) c_.leave();
  return out;
}

thread_local ExprReadShare* t_share = nullptr;

}  // namespace

ExprReadShare::ExprReadShare() : outer_(t_share) { t_share = this; }
ExprReadShare::~ExprReadShare() { t_share = outer_; }

namespace {

// The fields a kept signal is matched by, in the order they are compared:
// the kind and the path first, where most kept nodes differ.
constexpr std::array<std::string_view, 9> kShareKey = {"signal_kind", "path",        "name", "dim",    "dtype",
                                                       "unit",        "description", "expr", "expr_id"};
static_assert(kNamesEachField<ExprNode::Signal, kShareKey>);

// Texts of signals are short: compared without a call. (Unused while a
// field the view lacks stops the build: that error stays the only one.)
[[maybe_unused]] bool same_key_field(std::string_view a, std::string_view b) {
  return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}
// Only signals without an expression are kept and looked for.
[[maybe_unused]] bool same_key_field(const ExprNode* kept, const ExprNode*) { return kept == nullptr; }
template <class V>
bool same_key_field(const V& a, const V& b) {
  return a == b;
}

// Kept signal `a` and sought signal `b`.
template <class View, std::size_t... K>
[[gnu::always_inline]] inline bool same_key(const View& a, const View& b, std::index_sequence<K...>) {
  constexpr std::size_t n = RecordLayout<ExprNode::Signal>::size;
  const auto kept = tie_members<n>(a);
  const auto sought = tie_members<n>(b);
  return (same_key_field(std::get<field_index<ExprNode::Signal>(kShareKey[K])>(kept),
                         std::get<field_index<ExprNode::Signal>(kShareKey[K])>(sought)) &&
          ...);
}

}  // namespace

const ExprNode* ExprReadShare::find(const ExprNode::SignalView& fields) const {
  if (fields.expr != nullptr) return nullptr;
  if constexpr (ExprViewsOf<ExprNode::Signal>::checked) {
    for (std::size_t i = 0; i < count_; ++i) {
      const ExprNode& node = *kept_[i];
      if (same_key(node.as_signal(), fields, std::make_index_sequence<kShareKey.size()>{})) return &node;
    }
  }
  return nullptr;
}

void ExprReadShare::keep(const ExprNode& node) {
  if (count_ < kMaxKept) kept_[count_++] = node;
}

namespace {

// A node taken within a take of the cursor's, by a reader sharing the
// thread's node scratch (a take holds no other take's nodes).
std::optional<ExprNode> take_node(WrittenCursor& c) {
  thread_local NodeScratch scratch;
  std::optional<ExprNode> node = WrittenNodeReader(c, scratch, t_share).node();
  // What a crafted item made it reserve is not kept for the next read.
  scratch.clear();
  constexpr std::size_t kKeptBytes = std::size_t{64} << 10;
  if (scratch.capacity() * sizeof(ExprNode) > kKeptBytes) NodeScratch().swap(scratch);
  return node;
}

}  // namespace

bool take_expr(WrittenCursor& c, ExprNode& out) {
  std::optional<ExprNode> node = take_node(c);
  if (!node) return false;
  out = std::move(*node);
  return true;
}

CborResult<ExprNode> read_expr(CborReader& r) {
  {
    WrittenCursor c(r);
    if (std::optional<ExprNode> node = take_node(c)) {
      c.finish();
      return std::move(*node);
    }
    c.abandon();
  }
  return read_expr_buffered(r);
}

// ---- The buffered way ------------------------------------------------------------

namespace {

bool is_tag_key(const BufferedValue& key) {
  if (const auto* t = key.get_if<std::string>()) return *t == kExprTag.tag_key;
  if (const auto* b = key.get_if<BufferedValue::Bytes>()) return b->data == kExprTag.tag_key;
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
        if (tagged) return semantic_error(duplicate_field_message(kExprTag.tag_key));
        content.variant = KS_TRY(read_outer_tag(r));
        tagged = true;
        continue;
      }
      // Fields are known once the tag is.
      const BufferedPlace place = tagged ? form->value(ExprPlace::node_of(content.variant), key) : ExprPlace::anything;
      BufferedValue value = KS_TRY(read_buffered(r, form, place, &cut));
      content.entries.emplace_back(std::move(key), std::move(value));
    }
    if (!tagged) return semantic_error(missing_field_message(kExprTag.tag_key));
  } else if (h.type == Type::Array) {
    KS_TRY_VOID(r.enter());
    CborList list;
    list.indefinite = h.indefinite;
    list.remaining = h.arg;
    if (!KS_TRY(r.next_element(list))) return semantic_error(missing_field_message(kExprTag.tag_key));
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

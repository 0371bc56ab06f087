#pragma once
// The expression tree that carries every equation of a model.
//
// A node never changes after it is built, so a node is a cheap handle to a
// shared, immutable record: copying a node, or building `a + b` from `a` and
// `b`, copies references, never subtrees. A pass that must change a tree
// copies the record's fields (which copies child handles), edits them and
// builds a new node. Because nothing can change a shared node, every
// observable result is that of a deep copy.
//
// Each node's inferred metadata (or the refusal of inference) is computed
// once, when the node is built, from its children's kept results; asking for
// the metadata of any node never walks its subtree.
//
// Operations and signals, which make up nearly every node of a model, are
// stored packed: one allocation holds the counted header, the record, the
// argument handles and the texts; the operation is its registry row, and a
// name outside the registry is kept as text. They are read through views
// (ExprView, SignalView) whose members carry the fields' names, one per
// field in the field lists' order (checked there, ir/expr_record.hpp).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "codec/json_value.hpp"
#include "ir/kind.hpp"
#include "ir/metadata.hpp"
#include "ir/op_table.hpp"
#include "ir/selector.hpp"
#include "model/types.hpp"
#include "support/sorted_map.hpp"

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define KESTAVO_HAS_LIBC_SINGLE_THREADED 1
#endif

namespace kestavo {

class ExprNode {
 public:
  // The variant index is the declaration order; readers accept it as a tag.
  enum class Kind : std::uint8_t { List = 0, Index = 1, Expr = 2, Signal = 3, Literal = 4, Resource = 5 };

  // Records by kind; fields in declaration order (the order writers use).
  // Expr and Signal are the editable fields a node is built from; a built
  // node shows them through ExprView and SignalView.
  struct List;
  struct Index;
  struct Expr;
  struct Signal;
  struct Literal;
  struct Resource;
  struct ExprView;
  struct SignalView;
  // The parts of an Expr node, borrowed: the argument handles and keyword
  // arguments are copied in.
  struct ExprParts;

  // Keyword arguments by name. Ordered by the bytes of the names so that
  // everything written from a node is the same on every run.
  using Kwargs = SortedMap<std::string, ExprNode>;

  // A view of a node's record, or nothing; reads like a pointer.
  template <class V>
  class ViewPtr {
   public:
    ViewPtr() = default;
    explicit ViewPtr(V view) : view_(std::move(view)) {}
    explicit operator bool() const { return view_.has_value(); }
    const V* operator->() const { return &*view_; }
    const V& operator*() const { return *view_; }
    friend bool operator==(const ViewPtr& p, std::nullptr_t) { return !p.view_; }

   private:
    std::optional<V> view_;
  };

  // An empty List.
  ExprNode();
  explicit ExprNode(List value);
  explicit ExprNode(Index value);
  explicit ExprNode(Expr value);
  explicit ExprNode(const ExprParts& parts);
  explicit ExprNode(Signal value);
  // A Signal node of a view's fields (of another node's, or borrowed from
  // elsewhere): the texts are copied in, the expression handle shared.
  explicit ExprNode(const SignalView& fields);
  explicit ExprNode(Literal value);
  explicit ExprNode(Resource value);

  // An Expr node whose metadata the caller has just inferred from exactly
  // these arguments (and which agrees with its shape and dtype): inference
  // is not run a second time.
  static ExprNode with_inferred(Expr value, const ExprMetadata& meta);
  static ExprNode with_inferred(const ExprParts& parts, const ExprMetadata& meta);

  // A moved-from node may only be assigned to or destroyed.
  ExprNode(const ExprNode& other) noexcept;
  ExprNode(ExprNode&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  ExprNode& operator=(const ExprNode& other) noexcept;
  ExprNode& operator=(ExprNode&& other) noexcept;
  ~ExprNode();

  Kind kind() const;
  bool is_list() const { return kind() == Kind::List; }
  bool is_expr() const { return kind() == Kind::Expr; }
  bool is_signal() const { return kind() == Kind::Signal; }
  bool is_literal() const { return kind() == Kind::Literal; }
  bool is_resource() const { return kind() == Kind::Resource; }

  // The record; the node must be of that kind. Views borrow from the node.
  const List& as_list() const;
  const Index& as_index() const;
  ExprView as_expr() const;
  SignalView as_signal() const;
  const Literal& as_literal() const;
  const Resource& as_resource() const;

  // The record, or null when the node is of another kind.
  const List* if_list() const;
  const Index* if_index() const;
  ViewPtr<ExprView> if_expr() const;
  ViewPtr<SignalView> if_signal() const;
  const Literal* if_literal() const;
  const Resource* if_resource() const;

  // The metadata inferred when the node was built: a value (possibly none),
  // or the refusal.
  MetaResult metadata() const;
  // The metadata (none also when refused) and the refusal, or null.
  std::optional<ExprMetadata> metadata_value() const;
  const MetadataError* metadata_error() const;
  // Whether the node has metadata (false also when refused).
  bool has_metadata() const;

  // Identity of the shared record: equal for copies of one node.
  const void* identity() const { return node_; }
  // Whether other handles refer to the same record. Only a hint for walks
  // that skip repeated subtrees: it may change while other threads copy.
  bool is_shared() const;

  // Deep equality of two trees (field by field; literal values compare as
  // JSON values, so integer 1 and float 1.0 differ).
  friend bool operator==(const ExprNode& a, const ExprNode& b);

 private:
  struct Node;
  template <class T>
  struct RecordNode;
  struct ExprNodeData;
  struct SignalNodeData;
  explicit ExprNode(const Node* node) noexcept : node_(node) {}
  struct KeptMeta;
  template <class T>
  static const Node* make_node(T&& record);
  static const Node* make_expr_node(const ExprParts& parts, Kwargs* moved_kwargs, bool move_args,
                                    const ExprMetadata* inferred);
  static bool keep_common_meta(KeptMeta& kept, const OpRow* row, const ExprParts& parts);
  // Room for a node of `size` bytes with what `kept` holds in front of it;
  // the node goes at the address returned. Freed by free_node().
  static void* allocate_node(std::size_t size, const KeptMeta& kept);
  static void free_node(const Node* node) noexcept;
  template <class T>
  const T& record_of(Kind kind) const;
  template <class T>
  const T* record_if(Kind kind) const;
  static ExprView expr_view(const Node* node);
  static SignalView signal_view(const Node* node);
  static const Node* empty_list_node();
  // Frees a record whose last handle went away, and every record only it
  // held, without recursion.
  static void destroy(const Node* node) noexcept;
  // One more reference; one fewer, true when it was the last.
  static void retain(const Node* node) noexcept;
  static bool release_last(const Node* node) noexcept;

  // One reference; null only when moved from.
  const Node* node_;
};

struct ExprNode::List {
  std::vector<ExprNode> items;
};

struct ExprNode::Index {
  std::vector<IndexItem> items;  // first selector first
};

struct ExprNode::Expr {
  std::string op;
  std::vector<ExprNode> args;
  Kwargs kwargs;
  std::optional<Dimension> shape;  // stated by the author, checked by inference
  std::optional<DType> dtype;
  std::optional<std::string> expr_id;
};

struct ExprNode::Signal {
  std::string name;
  std::string path;
  SignalKind signal_kind = SignalKind::Input;
  Dimension dim;
  DType dtype = DType::Float;
  std::string unit;
  std::string description;
  std::optional<ExprNode> expr;  // the expression computing the signal
  std::optional<std::string> expr_id;
};

struct ExprNode::Literal {
  DType dtype = DType::Float;
  Dimension shape;
  JsonValue value;

  friend bool operator==(const Literal&, const Literal&) = default;
};

struct ExprNode::Resource {
  std::string path;
  std::string name;
  ResourceKind resource_kind = ResourceKind::Interpolator;
  std::optional<Dimension> output_dim;

  friend bool operator==(const Resource&, const Resource&) = default;
};

struct ExprNode::ExprParts {
  std::string_view op;
  std::span<const ExprNode> args;
  const Kwargs* kwargs = nullptr;  // none when null
  std::optional<Dimension> shape;
  std::optional<DType> dtype;
  std::optional<std::string_view> expr_id;
};

// The fields of an Expr node, borrowed from it.
struct ExprNode::ExprView {
  std::string_view op;
  std::span<const ExprNode> args;
  const Kwargs& kwargs;
  std::optional<Dimension> shape;
  std::optional<DType> dtype;
  std::optional<std::string_view> expr_id;

  // An editable copy of the fields (binding a `const Expr&` to a view
  // copies too: walks keep the view itself).
  operator Expr() const;
};

// The fields of a Signal node, borrowed from it.
struct ExprNode::SignalView {
  std::string_view name;
  std::string_view path;
  SignalKind signal_kind;
  Dimension dim;
  DType dtype;
  std::string_view unit;
  std::string_view description;
  const ExprNode* expr;  // null when there is none
  std::optional<std::string_view> expr_id;

  // An editable copy of the fields.
  operator Signal() const;
};

// Tag texts by variant index.
inline constexpr std::array<std::string_view, 6> kExprNodeKindNames = {"list",    "index",   "expr",
                                                                      "signal",  "literal", "resource"};

constexpr std::string_view name_of(ExprNode::Kind kind) {
  return kExprNodeKindNames[static_cast<std::size_t>(kind)];
}

// The variants in the order of ExprNode::Kind.
using ExprVariants = std::tuple<ExprNode::List, ExprNode::Index, ExprNode::Expr, ExprNode::Signal, ExprNode::Literal,
                                ExprNode::Resource>;

// The shared header of every node: a reference count, the kind and the
// inferred metadata, packed in 16 bytes; the record of its kind follows in
// the same allocation. What few nodes have is held in front of the header,
// in the same allocation: the refusal of inference, and sizes of the
// metadata's shape that do not fit in 32 bits.
struct ExprNode::Node {
  static constexpr std::uint8_t kHasMeta = 1;   // the metadata fields hold a value
  static constexpr std::uint8_t kRefused = 2;   // the refusal is the pointer just in front
  static constexpr std::uint8_t kWideDims = 4;  // both sizes are the 16 bytes in front of that

  explicit Node(Kind k) : kind(k) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  bool has_meta() const { return (meta_state & kHasMeta) != 0; }
  // Bytes held in front of the header.
  std::size_t front_bytes() const {
    return (meta_state & kRefused ? sizeof(void*) : 0) + (meta_state & kWideDims ? 2 * sizeof(std::uint64_t) : 0);
  }
  const MetadataError* error() const {
    if (!(meta_state & kRefused)) return nullptr;
    const MetadataError* e;
    std::memcpy(&e, reinterpret_cast<const char*>(this) - sizeof(void*), sizeof e);
    return e;
  }
  std::uint64_t meta_size(int i) const {
    if (!(meta_state & kWideDims)) return meta_small[i];
    std::uint64_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(this) - front_bytes() + i * sizeof n, sizeof n);
    return n;
  }
  std::uint64_t meta_first() const { return meta_size(0); }
  std::uint64_t meta_second() const { return meta_size(1); }
  Dimension meta_dim() const { return Dimension::from_parts(meta_tag, meta_first(), meta_second()); }

  // The teardown stack's link, in the place of the small sizes (no longer
  // read once the last handle has gone).
  const Node* next_to_release() const {
    const Node* n;
    std::memcpy(&n, meta_small, sizeof n);
    return n;
  }
  void set_next_to_release(const Node* n) const { std::memcpy(const_cast<std::uint32_t*>(meta_small), &n, sizeof n); }

  // Counted atomically once the process has started a thread, and with
  // plain loads and stores before (see detail::count_plainly()).
  mutable std::atomic<std::int32_t> refs{1};
  Kind kind;
  std::uint8_t meta_state = 0;
  DType meta_dtype = DType::Float;
  Dimension::Tag meta_tag = Dimension::Tag::Scalar;
  // The shape's sizes when both fit in 32 bits.
  alignas(std::uint64_t) std::uint32_t meta_small[2] = {0, 0};
};
static_assert(sizeof(std::atomic<std::int32_t>) == 4);

// What a node keeps of its metadata, settled before the node is placed:
// the fields (the value, or what an operation states), whether they are a
// value, and the refusal.
struct ExprNode::KeptMeta {
  bool has_meta = false;
  DType dtype = DType::Float;
  Dimension dim;
  std::unique_ptr<MetadataError> error;

  void keep(const ExprMetadata& m) {
    has_meta = true;
    dtype = m.dtype;
    dim = m.dim;
  }
  void keep(MetaResult&& result);
  void keep(RequiredMeta&& result);
  bool wide() const { return dim.first() > UINT32_MAX || dim.second() > UINT32_MAX; }
  std::size_t front_bytes() const {
    return (error ? sizeof(void*) : 0) + (wide() ? 2 * sizeof(std::uint64_t) : 0);
  }
  // Writes the fields into a node just placed by allocate_node(), and hands
  // it the refusal.
  void apply(Node* node);
};

template <class T>
struct ExprNode::RecordNode final : Node {
  template <class U>
  RecordNode(Kind k, U&& value) : Node(k), record(std::forward<U>(value)) {}
  T record;
};

template <class T>
inline const T& ExprNode::record_of(Kind kind) const {
  if (node_->kind != kind) throw std::bad_variant_access();
  return static_cast<const RecordNode<T>*>(node_)->record;
}
template <class T>
inline const T* ExprNode::record_if(Kind kind) const {
  return node_->kind == kind ? &static_cast<const RecordNode<T>*>(node_)->record : nullptr;
}

namespace detail {

// While the process has a single thread, no other thread can see a count,
// so a read-modify-write need not be atomic: the C library says so, and the
// flag drops for good before a second thread starts. Where it cannot say,
// counting is always atomic.
[[gnu::always_inline]] inline bool count_plainly() noexcept {
#ifdef KESTAVO_HAS_LIBC_SINGLE_THREADED
  return __libc_single_threaded != 0;
#else
  return false;
#endif
}
// A shared count (a node's, a block of nodes'): one more; one fewer, true
// when it was the last.
template <class Count>
[[gnu::always_inline]] inline void count_up(std::atomic<Count>& count) noexcept {
  if (count_plainly()) {
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } else {
    count.fetch_add(1, std::memory_order_relaxed);
  }
}
template <class Count>
[[gnu::always_inline]] inline bool count_down_to_zero(std::atomic<Count>& count) noexcept {
  Count before;
  if (count_plainly()) {
    before = count.load(std::memory_order_relaxed);
    count.store(before - 1, std::memory_order_relaxed);
  } else {
    before = count.fetch_sub(1, std::memory_order_acq_rel);
  }
  return before == 1;
}

}  // namespace detail

[[gnu::always_inline]] inline void ExprNode::retain(const Node* node) noexcept { detail::count_up(node->refs); }
[[gnu::always_inline]] inline bool ExprNode::release_last(const Node* node) noexcept {
  return detail::count_down_to_zero(node->refs);
}

inline ExprNode::ExprNode(const ExprNode& other) noexcept : node_(other.node_) {
  if (node_ != nullptr) retain(node_);
}
inline ExprNode& ExprNode::operator=(const ExprNode& other) noexcept {
  if (other.node_ != nullptr) retain(other.node_);
  const Node* old = node_;
  node_ = other.node_;
  if (old != nullptr && release_last(old)) destroy(old);
  return *this;
}
inline ExprNode& ExprNode::operator=(ExprNode&& other) noexcept {
  if (this != &other) {
    const Node* old = node_;
    node_ = other.node_;
    other.node_ = nullptr;
    if (old != nullptr && release_last(old)) destroy(old);
  }
  return *this;
}
inline ExprNode::~ExprNode() {
  if (node_ != nullptr && release_last(node_)) destroy(node_);
}
inline bool ExprNode::is_shared() const { return node_->refs.load(std::memory_order_relaxed) > 1; }

inline ExprNode::Kind ExprNode::kind() const { return node_->kind; }

inline const ExprNode::List& ExprNode::as_list() const { return record_of<List>(Kind::List); }
inline const ExprNode::Index& ExprNode::as_index() const { return record_of<Index>(Kind::Index); }
inline ExprNode::ExprView ExprNode::as_expr() const {
  if (node_->kind != Kind::Expr) throw std::bad_variant_access();
  return expr_view(node_);
}
inline ExprNode::SignalView ExprNode::as_signal() const {
  if (node_->kind != Kind::Signal) throw std::bad_variant_access();
  return signal_view(node_);
}
inline const ExprNode::Literal& ExprNode::as_literal() const { return record_of<Literal>(Kind::Literal); }
inline const ExprNode::Resource& ExprNode::as_resource() const { return record_of<Resource>(Kind::Resource); }

inline const ExprNode::List* ExprNode::if_list() const { return record_if<List>(Kind::List); }
inline const ExprNode::Index* ExprNode::if_index() const { return record_if<Index>(Kind::Index); }
inline ExprNode::ViewPtr<ExprNode::ExprView> ExprNode::if_expr() const {
  if (node_->kind != Kind::Expr) return {};
  return ViewPtr<ExprView>(expr_view(node_));
}
inline ExprNode::ViewPtr<ExprNode::SignalView> ExprNode::if_signal() const {
  if (node_->kind != Kind::Signal) return {};
  return ViewPtr<SignalView>(signal_view(node_));
}
inline const ExprNode::Literal* ExprNode::if_literal() const { return record_if<Literal>(Kind::Literal); }
inline const ExprNode::Resource* ExprNode::if_resource() const { return record_if<Resource>(Kind::Resource); }

inline std::optional<ExprMetadata> ExprNode::metadata_value() const {
  if (!node_->has_meta()) return std::nullopt;
  return ExprMetadata{node_->meta_dim(), node_->meta_dtype};
}
inline bool ExprNode::has_metadata() const { return node_->has_meta(); }
inline const MetadataError* ExprNode::metadata_error() const { return node_->error(); }

// The packed records of operations and signals. Each follows the header in
// one allocation; variable parts follow it: argument handles (then the
// keyword map's pointer, when there are keyword arguments), or a signal's
// expression handle (when it has one) and own shape; then the texts. Where
// the header's metadata is what a record states (an operation's stated
// shape and dtype always agree with it when it is there; a signal's
// declared shape mostly does), the record keeps a flag instead of a copy.
struct ExprNode::ExprNodeData final : Node {
  static constexpr std::uint16_t kTextOp = 0xFFFF;  // op is the text that follows
  static constexpr std::uint32_t kNoText = 0xFFFFFFFF;
  // The stated shape and dtype are held in the header's metadata fields,
  // also when inference refused.
  static constexpr std::uint8_t kShapeStated = 1;
  static constexpr std::uint8_t kDtypeStated = 2;
  static constexpr std::uint8_t kHasKwargs = 4;

  // The fields this struct holds, make_expr_node packs and expr_view reads
  // back (and destroy frees), by name: checked against the field list where
  // the node is packed.
  static constexpr std::array<std::string_view, 6> kFields = {"op", "args", "kwargs", "shape", "dtype", "expr_id"};

  ExprNodeData() : Node(Kind::Expr) {}

  std::uint32_t arg_count = 0;
  std::uint16_t op_row = kTextOp;
  std::uint8_t flags = 0;
  std::uint32_t op_len = 0;
  std::uint32_t id_len = kNoText;

  const ExprNode* args() const { return reinterpret_cast<const ExprNode*>(this + 1); }
  ExprNode* args() { return reinterpret_cast<ExprNode*>(this + 1); }
  // The keyword arguments (owned), or null.
  Kwargs* kwargs() const {
    if (!(flags & kHasKwargs)) return nullptr;
    Kwargs* k;
    std::memcpy(&k, args() + arg_count, sizeof k);
    return k;
  }
  const char* texts() const {
    return reinterpret_cast<const char*>(args() + arg_count) + (flags & kHasKwargs ? sizeof(Kwargs*) : 0);
  }
};

struct ExprNode::SignalNodeData final : Node {
  static constexpr std::uint32_t kNoText = 0xFFFFFFFF;
  enum Text : std::uint8_t { Name, Path, Unit, Description, ExprId, TextCount };
  // Set when the declared shape differs from the metadata (or there is
  // none): its two sizes then follow the expression handle.
  static constexpr std::uint8_t kDimApart = 1;
  static constexpr std::uint8_t kHasExpr = 2;  // the handle leads the variable part

  // The fields this struct holds, the node's constructor from a view packs
  // and signal_view reads back (and destroy frees), by name: checked against
  // the field list where the node is packed.
  static constexpr std::array<std::string_view, 9> kFields = {
      "name", "path", "signal_kind", "dim", "dtype", "unit", "description", "expr", "expr_id"};

  SignalNodeData() : Node(Kind::Signal) {}

  SignalKind signal_kind = SignalKind::Input;
  DType dtype = DType::Float;
  std::uint8_t flags = 0;
  Dimension::Tag dim_tag = Dimension::Tag::Scalar;
  std::uint32_t text_len[TextCount] = {};  // kNoText: no expression id

  // The expression computing the signal, or null.
  const ExprNode* expr() const { return flags & kHasExpr ? reinterpret_cast<const ExprNode*>(this + 1) : nullptr; }
  const std::uint64_t* dim_sizes() const {
    return reinterpret_cast<const std::uint64_t*>(reinterpret_cast<const char*>(this + 1) +
                                                  (flags & kHasExpr ? sizeof(ExprNode) : 0));
  }
  const char* texts() const { return reinterpret_cast<const char*>(dim_sizes() + (flags & kDimApart ? 2 : 0)); }
};

inline ExprNode::ExprView ExprNode::expr_view(const Node* node) {
  static const Kwargs kNoKwargs;
  const auto* d = static_cast<const ExprNodeData*>(node);
  const char* texts = d->texts();
  std::string_view op;
  std::size_t at = 0;
  if (d->op_row == ExprNodeData::kTextOp) {
    op = std::string_view(texts, d->op_len);
    at = d->op_len;
  } else {
    op = op_rows()[d->op_row].spec.name;
  }
  const Kwargs* kwargs = d->kwargs();
  ExprView view{.op = op,
                .args = std::span<const ExprNode>(d->args(), d->arg_count),
                .kwargs = kwargs ? *kwargs : kNoKwargs,
                .shape = std::nullopt,
                .dtype = std::nullopt,
                .expr_id = std::nullopt};
  if (d->flags & ExprNodeData::kShapeStated) view.shape = d->meta_dim();
  if (d->flags & ExprNodeData::kDtypeStated) view.dtype = d->meta_dtype;
  if (d->id_len != ExprNodeData::kNoText) view.expr_id = std::string_view(texts + at, d->id_len);
  return view;
}

inline ExprNode::SignalView ExprNode::signal_view(const Node* node) {
  const auto* d = static_cast<const SignalNodeData*>(node);
  const char* at = d->texts();
  auto next = [&at, d](int which) {
    const std::string_view text(at, d->text_len[which]);
    at += d->text_len[which];
    return text;
  };
  SignalView view{};
  view.name = next(SignalNodeData::Name);
  view.path = next(SignalNodeData::Path);
  view.signal_kind = d->signal_kind;
  view.dim = d->flags & SignalNodeData::kDimApart
                 ? Dimension::from_parts(d->dim_tag, d->dim_sizes()[0], d->dim_sizes()[1])
                 : d->meta_dim();
  view.dtype = d->dtype;
  view.unit = next(SignalNodeData::Unit);
  view.description = next(SignalNodeData::Description);
  view.expr = d->expr();
  if (d->text_len[SignalNodeData::ExprId] != SignalNodeData::kNoText) view.expr_id = next(SignalNodeData::ExprId);
  return view;
}

}  // namespace kestavo

#pragma once
// The expression tree that carries every equation of a model.
//
// A node never changes after it is built, so a node is a cheap handle to a
// shared, immutable record: copying a node, or building `a + b` from `a` and
// `b`, copies references, never subtrees. A pass that must change a tree
// copies the variant record (which copies child handles), edits it and builds
// a new node. Because nothing can change a shared node, every observable
// result is that of a deep copy.
//
// Each node's inferred metadata (or the refusal of inference) is computed
// once, when the node is built, from its children's kept results; asking for
// the metadata of any node never walks its subtree.

#include <array>
#include <ext/atomicity.h>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "codec/json_value.hpp"
#include "ir/kind.hpp"
#include "ir/metadata.hpp"
#include "ir/selector.hpp"
#include "model/types.hpp"

namespace kestavo {

class ExprNode {
 public:
  // The variant index is the declaration order; readers accept it as a tag.
  enum class Kind : std::uint8_t { List = 0, Index = 1, Expr = 2, Signal = 3, Literal = 4, Resource = 5 };

  // Variant records; fields in declaration order (the order writers use).
  struct List;
  struct Index;
  struct Expr;
  struct Signal;
  struct Literal;
  struct Resource;

  // Keyword arguments by name. Ordered by the bytes of the names so that
  // everything written from a node is the same on every run.
  using Kwargs = std::map<std::string, ExprNode, std::less<>>;

  // An empty List.
  ExprNode();
  explicit ExprNode(List value);
  explicit ExprNode(Index value);
  explicit ExprNode(Expr value);
  explicit ExprNode(Signal value);
  explicit ExprNode(Literal value);
  explicit ExprNode(Resource value);

  // An Expr node whose metadata the caller has just inferred from exactly
  // these arguments (and which agrees with its shape and dtype): inference
  // is not run a second time.
  static ExprNode with_inferred(Expr value, const ExprMetadata& meta);

  // A moved-from node may only be assigned to or destroyed.
  ExprNode(const ExprNode& other) noexcept;
  ExprNode(ExprNode&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  ExprNode& operator=(const ExprNode& other) noexcept;
  ExprNode& operator=(ExprNode&& other) noexcept;
  ~ExprNode();

  Kind kind() const;
  bool is_list() const { return kind() == Kind::List; }
  bool is_index() const { return kind() == Kind::Index; }
  bool is_expr() const { return kind() == Kind::Expr; }
  bool is_signal() const { return kind() == Kind::Signal; }
  bool is_literal() const { return kind() == Kind::Literal; }
  bool is_resource() const { return kind() == Kind::Resource; }

  // The variant record; the node must be of that kind.
  const List& as_list() const;
  const Index& as_index() const;
  const Expr& as_expr() const;
  const Signal& as_signal() const;
  const Literal& as_literal() const;
  const Resource& as_resource() const;

  // The variant record, or null when the node is of another kind.
  const List* if_list() const;
  const Index* if_index() const;
  const Expr* if_expr() const;
  const Signal* if_signal() const;
  const Literal* if_literal() const;
  const Resource* if_resource() const;

  // An independent copy. Nodes are immutable, so sharing the record is
  // indistinguishable from copying the subtree.
  ExprNode clone() const { return *this; }

  // The metadata inferred when the node was built: a value (possibly none),
  // or the refusal.
  MetaResult metadata() const;
  // The same without copying: the metadata (none also when refused) and
  // the refusal, or null.
  const std::optional<ExprMetadata>& metadata_value() const;
  const MetadataError* metadata_error() const;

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
  template <class T>
  static const Node* make_node(T&& record);
  explicit ExprNode(const Node* node) noexcept : node_(node) {}
  template <class T>
  const T& record_of(Kind kind) const;
  template <class T>
  const T* record_if(Kind kind) const;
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
};

struct ExprNode::Resource {
  std::string path;
  std::string name;
  ResourceKind resource_kind = ResourceKind::Interpolator;
  std::optional<Dimension> output_dim;
};

// Tag texts by variant index.
inline constexpr std::array<std::string_view, 6> kExprNodeKindNames = {"list",    "index",   "expr",
                                                                      "signal",  "literal", "resource"};

constexpr std::string_view name_of(ExprNode::Kind kind) {
  return kExprNodeKindNames[static_cast<std::size_t>(kind)];
}

// The shared record behind a handle: a reference count and the inferred
// metadata, followed (in RecordNode) by the record of its kind, so a node is
// one allocation sized for its own kind.
struct ExprNode::Node {
  explicit Node(Kind k) : kind(k) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Keeps the metadata inferred from the record, or the refusal.
  void keep(MetaResult&& result);

  // Counted as the standard shared pointer counts: atomically once the
  // process has started a thread, plainly before.
  mutable _Atomic_word refs = 1;
  Kind kind;
  std::optional<ExprMetadata> meta;
  // The refusal while the node is in use (owned, null on success); the link
  // of the teardown stack once the last handle has gone.
  union {
    const MetadataError* error = nullptr;
    const Node* next_to_release;
  };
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

inline void ExprNode::retain(const Node* node) noexcept { __gnu_cxx::__atomic_add_dispatch(&node->refs, 1); }
inline bool ExprNode::release_last(const Node* node) noexcept {
  return __gnu_cxx::__exchange_and_add_dispatch(&node->refs, -1) == 1;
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
inline bool ExprNode::is_shared() const { return __atomic_load_n(&node_->refs, __ATOMIC_RELAXED) > 1; }

inline ExprNode::Kind ExprNode::kind() const { return node_->kind; }

inline const ExprNode::List& ExprNode::as_list() const { return record_of<List>(Kind::List); }
inline const ExprNode::Index& ExprNode::as_index() const { return record_of<Index>(Kind::Index); }
inline const ExprNode::Expr& ExprNode::as_expr() const { return record_of<Expr>(Kind::Expr); }
inline const ExprNode::Signal& ExprNode::as_signal() const { return record_of<Signal>(Kind::Signal); }
inline const ExprNode::Literal& ExprNode::as_literal() const { return record_of<Literal>(Kind::Literal); }
inline const ExprNode::Resource& ExprNode::as_resource() const { return record_of<Resource>(Kind::Resource); }

inline const ExprNode::List* ExprNode::if_list() const { return record_if<List>(Kind::List); }
inline const ExprNode::Index* ExprNode::if_index() const { return record_if<Index>(Kind::Index); }
inline const ExprNode::Expr* ExprNode::if_expr() const { return record_if<Expr>(Kind::Expr); }
inline const ExprNode::Signal* ExprNode::if_signal() const { return record_if<Signal>(Kind::Signal); }
inline const ExprNode::Literal* ExprNode::if_literal() const { return record_if<Literal>(Kind::Literal); }
inline const ExprNode::Resource* ExprNode::if_resource() const { return record_if<Resource>(Kind::Resource); }

inline const std::optional<ExprMetadata>& ExprNode::metadata_value() const { return node_->meta; }
inline const MetadataError* ExprNode::metadata_error() const { return node_->error; }

}  // namespace kestavo

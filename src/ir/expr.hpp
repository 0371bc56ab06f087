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

  // A moved-from node may only be assigned to or destroyed.
  ExprNode(const ExprNode&) = default;
  ExprNode(ExprNode&&) noexcept = default;
  ExprNode& operator=(const ExprNode&) = default;
  ExprNode& operator=(ExprNode&&) noexcept = default;
  ~ExprNode() = default;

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
  const void* identity() const { return node_.get(); }
  // Whether other handles refer to the same record. Only a hint for walks
  // that skip repeated subtrees: it may change while other threads copy.
  bool is_shared() const { return node_.use_count() > 1; }

  // Deep equality of two trees (field by field; literal values compare as
  // JSON values, so integer 1 and float 1.0 differ).
  friend bool operator==(const ExprNode& a, const ExprNode& b);

 private:
  struct Node;
  using NodePtr = std::shared_ptr<const Node>;
  static const NodePtr& empty_list_node();
  NodePtr node_;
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

// The shared record behind a handle.
struct ExprNode::Node {
  using Data = std::variant<List, Index, Expr, Signal, Literal, Resource>;

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Node>)
  explicit Node(T&& record) : data(std::in_place_type<std::decay_t<T>>, std::forward<T>(record)) {
    infer();
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Tears a deep tree down without recursion and without allocating.
  ~Node();

  // Keeps the metadata inferred from the record.
  void infer();
  // Moves the records of the node's direct children out of it; those that
  // no other handle holds are pushed onto the stack `head`.
  void release_children(std::shared_ptr<const Node>& head);

  Data data;
  std::optional<ExprMetadata> meta;
  std::unique_ptr<const MetadataError> error;
  // Link of the teardown stack; empty while the node is in use.
  std::shared_ptr<const Node> next_to_release;
};

inline ExprNode::Kind ExprNode::kind() const { return static_cast<Kind>(node_->data.index()); }

inline const ExprNode::List& ExprNode::as_list() const { return std::get<List>(node_->data); }
inline const ExprNode::Index& ExprNode::as_index() const { return std::get<Index>(node_->data); }
inline const ExprNode::Expr& ExprNode::as_expr() const { return std::get<Expr>(node_->data); }
inline const ExprNode::Signal& ExprNode::as_signal() const { return std::get<Signal>(node_->data); }
inline const ExprNode::Literal& ExprNode::as_literal() const { return std::get<Literal>(node_->data); }
inline const ExprNode::Resource& ExprNode::as_resource() const { return std::get<Resource>(node_->data); }

inline const ExprNode::List* ExprNode::if_list() const { return std::get_if<List>(&node_->data); }
inline const ExprNode::Index* ExprNode::if_index() const { return std::get_if<Index>(&node_->data); }
inline const ExprNode::Expr* ExprNode::if_expr() const { return std::get_if<Expr>(&node_->data); }
inline const ExprNode::Signal* ExprNode::if_signal() const { return std::get_if<Signal>(&node_->data); }
inline const ExprNode::Literal* ExprNode::if_literal() const { return std::get_if<Literal>(&node_->data); }
inline const ExprNode::Resource* ExprNode::if_resource() const { return std::get_if<Resource>(&node_->data); }

inline const std::optional<ExprMetadata>& ExprNode::metadata_value() const { return node_->meta; }
inline const MetadataError* ExprNode::metadata_error() const { return node_->error.get(); }

}  // namespace kestavo

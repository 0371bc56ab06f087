#include "ir/expr.hpp"

#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "codec/field_names.hpp"
#include "codec/record_views.hpp"
#include "ir/expr_record.hpp"
#include "ir/expr_slab.hpp"
#include "ir/infer.hpp"

namespace kestavo {

template <class T>
const ExprNode::Node* ExprNode::make_node(T&& record) {
  using R = std::decay_t<T>;
  constexpr Kind kind = std::is_same_v<R, List>       ? Kind::List
                        : std::is_same_v<R, Index>    ? Kind::Index
                        : std::is_same_v<R, Literal>  ? Kind::Literal
                                                      : Kind::Resource;
  // Inferred first: what the node keeps in front of its header is known
  // before it is placed.
  KeptMeta kept;
  kept.keep(detail::infer_record(static_cast<const R&>(record)));
  void* memory = allocate_node(sizeof(RecordNode<R>), kept);
  RecordNode<R>* node;
  try {
    node = new (memory) RecordNode<R>(kind, std::forward<T>(record));
  } catch (...) {
    ::operator delete(static_cast<char*>(memory) - kept.front_bytes());
    throw;
  }
  kept.apply(node);
  return node;
}

void ExprNode::KeptMeta::keep(MetaResult&& result) {
  if (!result.ok()) {
    error = std::make_unique<MetadataError>(std::move(result).error());
  } else if (const std::optional<ExprMetadata>& m = result.value()) {
    keep(*m);
  }
}

void ExprNode::KeptMeta::keep(RequiredMeta&& result) {
  if (result.ok()) {
    keep(result.value());
  } else {
    error = std::make_unique<MetadataError>(std::move(result).error());
  }
}

void ExprNode::KeptMeta::apply(Node* node) {
  static_assert(sizeof(Node) == 16 && sizeof(ExprNode) == sizeof(void*));
  static_assert(sizeof(ExprNodeData) == 32 && sizeof(SignalNodeData) == 40);
  node->meta_state = static_cast<std::uint8_t>((has_meta ? Node::kHasMeta : 0) | (error ? Node::kRefused : 0) |
                                               (wide() ? Node::kWideDims : 0));
  node->meta_dtype = dtype;
  node->meta_tag = dim.tag();
  char* front = reinterpret_cast<char*>(node) - node->front_bytes();
  if (wide()) {
    const std::uint64_t sizes[2] = {dim.first(), dim.second()};
    std::memcpy(front, sizes, sizeof sizes);
  } else {
    node->meta_small[0] = static_cast<std::uint32_t>(dim.first());
    node->meta_small[1] = static_cast<std::uint32_t>(dim.second());
  }
  if (error) {
    const MetadataError* e = error.release();
    std::memcpy(reinterpret_cast<char*>(node) - sizeof(void*), &e, sizeof e);
  }
}

void* ExprNode::allocate_node(std::size_t size, const KeptMeta& kept) {
  const std::size_t front = kept.front_bytes();
  return static_cast<char*>(::operator new(front + size)) + front;
}

namespace {

// Set in the state of a node placed in a slab's block: the block's handle
// is then just in front of what the node keeps in front of its header.
constexpr std::uint8_t kInSlab = 8;

thread_local ExprNodeSlab* t_node_slab = nullptr;

// Room for a node of `size` bytes with `front` bytes in front of it, in
// the thread's slab when there is one and it takes the node.
void* place_node(std::size_t front, std::size_t size, bool& in_slab) {
  if (ExprNodeSlab* slab = t_node_slab) {
    if (void* at = slab->place(front + size)) {
      in_slab = true;
      return static_cast<char*>(at) + front;
    }
  }
  in_slab = false;
  return static_cast<char*>(::operator new(front + size)) + front;
}

}  // namespace

struct ExprNodeSlab::Block {
  // Its nodes, and one more while a slab fills it.
  std::atomic<std::int64_t> live{1};

  // Counted as a node's references are.
  void hold() noexcept { detail::count_up(live); }
  static void drop(Block* block) noexcept {
    if (!detail::count_down_to_zero(block->live)) return;
    block->~Block();
    ::operator delete(block);
  }
};

ExprNodeSlab::ExprNodeSlab() : outer_(t_node_slab) { t_node_slab = this; }

ExprNodeSlab::~ExprNodeSlab() {
  t_node_slab = outer_;
  if (block_ != nullptr) Block::drop(block_);
}

void* ExprNodeSlab::place(std::size_t bytes) {
  // Nodes are placed at multiples of 8 from the block's start.
  static_assert(sizeof(Block) == 8);
  const std::size_t need = (sizeof(Block*) + bytes + 7) & ~std::size_t{7};
  if (need > kBlockBytes / 16) return nullptr;
  if (block_ == nullptr || kBlockBytes - used_ < need) {
    Block* fresh = new (::operator new(kBlockBytes)) Block();
    if (block_ != nullptr) Block::drop(block_);
    block_ = fresh;
    used_ = sizeof(Block);
  }
  char* at = reinterpret_cast<char*>(block_) + used_;
  used_ += need;
  block_->hold();
  std::memcpy(at, &block_, sizeof block_);
  return at + sizeof(Block*);
}

void ExprNodeSlab::release(const void* handle) noexcept {
  Block::drop(static_cast<Block*>(const_cast<void*>(handle)));
}

void ExprNode::free_node(const Node* node) noexcept {
  static_assert((kInSlab & (Node::kHasMeta | Node::kRefused | Node::kWideDims)) == 0);
  const char* start = reinterpret_cast<const char*>(node) - node->front_bytes();
  if (node->meta_state & kInSlab) {
    const void* block;
    std::memcpy(&block, start - sizeof block, sizeof block);
    ExprNodeSlab::release(block);
    return;
  }
  ::operator delete(const_cast<char*>(start));
}

namespace {

// Lengths are kept in 32 bits; longer texts or argument lists are refused
// as a vector refuses a size beyond its maximum.
std::uint32_t length32(std::size_t n) {
  if (n >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("expression node field too long");
  return static_cast<std::uint32_t>(n);
}

// n bytes, from one to two words, as the first and the last word.
template <class Word>
void copy_ends(char* to, const char* from, std::size_t n) {
  Word a, z;
  std::memcpy(&a, from, sizeof(Word));
  std::memcpy(&z, from + n - sizeof(Word), sizeof(Word));
  std::memcpy(to, &a, sizeof(Word));
  std::memcpy(to + n - sizeof(Word), &z, sizeof(Word));
}

// Texts of nodes are mostly names of a few bytes: moved by overlapping
// words rather than through a call each.
void copy_text(char* to, std::string_view text) {
  const char* from = text.data();
  const std::size_t n = text.size();
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    copy_ends<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    copy_ends<std::uint32_t>(to, from, n);
  } else if (n != 0) {
    // One to three bytes: the first, the middle and the last.
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

}  // namespace

const ExprNode::Node* ExprNode::make_expr_node(const ExprParts& parts, Kwargs* moved_kwargs, bool move_args,
                                               const ExprMetadata* inferred) {
  static_assert(kNamesEachField<Expr, ExprNodeData::kFields>);
  const OpRow* row = find_op_row(parts.op);
  const std::uint32_t arg_count = length32(parts.args.size());
  const std::uint32_t op_len = row ? 0 : length32(parts.op.size());
  const std::uint32_t id_len = parts.expr_id ? length32(parts.expr_id->size()) : ExprNodeData::kNoText;
  const std::size_t text_bytes = std::size_t{op_len} + (parts.expr_id ? id_len : 0);

  std::unique_ptr<Kwargs> kwargs;
  if (moved_kwargs && !moved_kwargs->empty()) {
    kwargs = std::make_unique<Kwargs>(std::move(*moved_kwargs));
  } else if (!moved_kwargs && parts.kwargs && !parts.kwargs->empty()) {
    kwargs = std::make_unique<Kwargs>(*parts.kwargs);
  }

  // The metadata first, from the arguments as given (those the node will
  // hold): what it keeps in front of its header is then known. The stated
  // shape and dtype are held in the metadata fields, which inference only
  // overwrites with the same values (or leaves as they are when it refuses).
  KeptMeta kept;
  if (parts.shape) kept.dim = *parts.shape;
  if (parts.dtype) kept.dtype = *parts.dtype;
  if (inferred) {
    kept.keep(*inferred);
  } else if (!keep_common_meta(kept, row, parts)) {
    // Not `cond ? *kwargs : Kwargs()`: that would copy the map.
    static const Kwargs kNoKwargs;
    kept.keep(detail::infer_expr(row, parts.op, parts.args, kwargs ? *kwargs : kNoKwargs, parts.shape, parts.dtype));
  }

  const std::size_t size = sizeof(ExprNodeData) + std::size_t{arg_count} * sizeof(ExprNode) +
                           (kwargs ? sizeof(Kwargs*) : 0) + text_bytes;
  bool in_slab = false;
  auto* d = new (place_node(kept.front_bytes(), size, in_slab)) ExprNodeData();
  d->arg_count = arg_count;
  d->op_row = row ? static_cast<std::uint16_t>(row - op_rows().data()) : ExprNodeData::kTextOp;
  if (parts.shape) d->flags |= ExprNodeData::kShapeStated;
  if (parts.dtype) d->flags |= ExprNodeData::kDtypeStated;
  if (kwargs) d->flags |= ExprNodeData::kHasKwargs;
  d->op_len = op_len;
  d->id_len = id_len;
  ExprNode* args = d->args();
  for (std::uint32_t i = 0; i < arg_count; ++i) {
    if (move_args) {
      new (&args[i]) ExprNode(std::move(const_cast<ExprNode&>(parts.args[i])));
    } else {
      new (&args[i]) ExprNode(parts.args[i]);
    }
  }
  if (kwargs) {
    Kwargs* k = kwargs.release();
    std::memcpy(static_cast<void*>(args + arg_count), &k, sizeof k);
  }
  char* texts = const_cast<char*>(d->texts());
  if (op_len != 0) copy_text(texts, parts.op);
  if (parts.expr_id) copy_text(texts + op_len, *parts.expr_id);
  kept.apply(d);
  if (in_slab) d->meta_state |= kInSlab;
  return d;
}

// The success path of the commonest rules (the same metadata as the
// first argument, elementwise broadcasting, comparisons), read and kept
// field by field: false leaves the node to the full rule, which words any
// refusal and must agree with this wherever this succeeds.
bool ExprNode::keep_common_meta(KeptMeta& kept, const OpRow* row, const ExprParts& parts) {
  const std::size_t n = parts.args.size();
  if (!row || n == 0) return false;
  const ExprNode* args = parts.args.data();
  const Node* a0 = args[0].node_;
  if (!a0->has_meta()) return false;
  Dimension::Tag tag = a0->meta_tag;
  std::uint64_t first = a0->meta_first();
  std::uint64_t second = a0->meta_second();
  DType dtype = a0->meta_dtype;
  switch (row->rule) {
    case InferRule::SameAsFirst:
      break;
    case InferRule::LogicNot:
      dtype = DType::Bool;
      break;
    case InferRule::Elementwise:
    case InferRule::Comparison:
      for (std::size_t i = 1; i < n; ++i) {
        const Node* m = args[i].node_;
        if (!m->has_meta()) return false;
        if (tag == Dimension::Tag::Scalar) {
          tag = m->meta_tag;
          first = m->meta_first();
          second = m->meta_second();
        } else if (m->meta_tag != Dimension::Tag::Scalar &&
                   (m->meta_tag != tag || m->meta_first() != first || m->meta_second() != second)) {
          return false;
        }
        if (m->meta_dtype == DType::Float) dtype = DType::Float;
      }
      if (row->rule == InferRule::Comparison) dtype = DType::Bool;
      break;
    default:
      return false;
  }
  if (parts.shape && parts.dtype &&
      (*parts.shape != Dimension::from_parts(tag, first, second) || *parts.dtype != dtype)) {
    return false;
  }
  if (parts.shape) {
    tag = parts.shape->tag();
    first = parts.shape->first();
    second = parts.shape->second();
  }
  if (parts.dtype) dtype = *parts.dtype;
  kept.keep(ExprMetadata{Dimension::from_parts(tag, first, second), dtype});
  return true;
}

namespace {

// The parts point at the record's kwargs; the node takes them over from the
// record itself (moved_kwargs).
ExprNode::ExprParts parts_of(const ExprNode::Expr& e) { return view_of_record<ExprNode::ExprParts>(e); }

}  // namespace

ExprNode::ExprNode(Expr value) : node_(make_expr_node(parts_of(value), &value.kwargs, true, nullptr)) {}

ExprNode::ExprNode(const ExprParts& parts) : node_(make_expr_node(parts, nullptr, false, nullptr)) {}

ExprNode ExprNode::with_inferred(Expr value, const ExprMetadata& meta) {
  return ExprNode(make_expr_node(parts_of(value), &value.kwargs, true, &meta));
}

ExprNode ExprNode::with_inferred(const ExprParts& parts, const ExprMetadata& meta) {
  return ExprNode(make_expr_node(parts, nullptr, false, &meta));
}

ExprNode::ExprNode(Signal value) : ExprNode(view_of_record<SignalView>(value)) {}

ExprNode::ExprNode(const SignalView& value) {
  static_assert(kNamesEachField<Signal, SignalNodeData::kFields>);
  // Inferred first: where the metadata is the declared shape, the record
  // keeps no copy of it.
  KeptMeta kept;
  if (value.expr == nullptr) {
    // What inference gives a signal without an expression.
    kept.keep(ExprMetadata{value.dim, value.dtype});
  } else {
    kept.keep(detail::infer_signal(value.signal_kind, value.dim, value.dtype, value.expr));
  }
  const bool dim_apart = !kept.has_meta || kept.dim != value.dim;
  const std::string_view texts[SignalNodeData::TextCount] = {value.name, value.path, value.unit, value.description,
                                                             value.expr_id.value_or(std::string_view())};
  std::size_t text_bytes = 0;
  std::uint32_t lengths[SignalNodeData::TextCount];
  for (int i = 0; i < SignalNodeData::TextCount; ++i) {
    lengths[i] = length32(texts[i].size());
    text_bytes += lengths[i];
  }
  if (!value.expr_id) lengths[SignalNodeData::ExprId] = SignalNodeData::kNoText;

  const std::size_t size = sizeof(SignalNodeData) + (value.expr ? sizeof(ExprNode) : 0) +
                           (dim_apart ? 2 * sizeof(std::uint64_t) : 0) + text_bytes;
  bool in_slab = false;
  auto* d = new (place_node(kept.front_bytes(), size, in_slab)) SignalNodeData();
  d->signal_kind = value.signal_kind;
  d->dtype = value.dtype;
  if (dim_apart) d->flags |= SignalNodeData::kDimApart;
  if (value.expr) {
    d->flags |= SignalNodeData::kHasExpr;
    new (const_cast<ExprNode*>(d->expr())) ExprNode(*value.expr);
  }
  d->dim_tag = value.dim.tag();
  if (dim_apart) {
    auto* sizes = const_cast<std::uint64_t*>(d->dim_sizes());
    sizes[0] = value.dim.first();
    sizes[1] = value.dim.second();
  }
  for (int i = 0; i < SignalNodeData::TextCount; ++i) d->text_len[i] = lengths[i];
  char* at = const_cast<char*>(d->texts());
  for (const std::string_view text : texts) {
    copy_text(at, text);
    at += text.size();
  }
  kept.apply(d);
  if (in_slab) d->meta_state |= kInSlab;
  node_ = d;
}

// Default nodes share one empty list, which is never freed.
const ExprNode::Node* ExprNode::empty_list_node() {
  static const Node* const node = make_node(List{});
  return node;
}

void ExprNode::destroy(const Node* root) noexcept {
  // A chain of a million additions would otherwise be torn down by a million
  // nested destructor calls. Records whose last handle goes are kept on a
  // stack linked through the records themselves (in the place of their
  // metadata, which is no longer read; the refusal is freed first: a
  // destructor must not allocate) and freed one at a time, each after its
  // children's handles have been taken out.
  auto unlink = [](const Node* n, const Node* next) {
    delete n->error();
    n->set_next_to_release(next);
  };
  unlink(root, nullptr);
  const Node* head = root;
  while (head != nullptr) {
    const Node* current = head;
    head = current->next_to_release();
    auto take = [&](const ExprNode& child) {
      const Node* n = child.node_;
      const_cast<ExprNode&>(child).node_ = nullptr;
      if (n != nullptr && release_last(n)) {
        unlink(n, head);
        head = n;
      }
    };
    // The record's destructor, then its memory with what is in front.
    auto free_record = [](const auto* n) {
      using R = std::remove_cvref_t<decltype(*n)>;
      const_cast<R*>(n)->~R();
      free_node(n);
    };
    switch (current->kind) {
      case Kind::List: {
        const auto* n = static_cast<const RecordNode<List>*>(current);
        for (const ExprNode& item : n->record.items) take(item);
        free_record(n);
        break;
      }
      case Kind::Index:
        free_record(static_cast<const RecordNode<Index>*>(current));
        break;
      case Kind::Expr: {
        const auto* n = static_cast<const ExprNodeData*>(current);
        for (std::uint32_t i = 0; i < n->arg_count; ++i) take(n->args()[i]);
        if (Kwargs* kwargs = n->kwargs()) {
          for (const auto& [name, value] : *kwargs) take(value);
          delete kwargs;
        }
        free_record(n);
        break;
      }
      case Kind::Signal: {
        const auto* n = static_cast<const SignalNodeData*>(current);
        if (const ExprNode* expr = n->expr()) take(*expr);
        free_record(n);
        break;
      }
      case Kind::Literal:
        free_record(static_cast<const RecordNode<Literal>*>(current));
        break;
      case Kind::Resource:
        free_record(static_cast<const RecordNode<Resource>*>(current));
        break;
    }
  }
}

ExprNode::ExprNode() : node_(empty_list_node()) { retain(node_); }
ExprNode::ExprNode(List value) : node_(make_node(std::move(value))) {}
ExprNode::ExprNode(Index value) : node_(make_node(std::move(value))) {}
ExprNode::ExprNode(Literal value) : node_(make_node(std::move(value))) {}
ExprNode::ExprNode(Resource value) : node_(make_node(std::move(value))) {}

MetaResult ExprNode::metadata() const {
  if (const MetadataError* error = node_->error()) return fail(MetadataError(*error));
  return metadata_value();
}

ExprNode::ExprView::operator Expr() const { return record_of_view<Expr>(*this); }

ExprNode::SignalView::operator Signal() const { return record_of_view<Signal>(*this); }

namespace {

using NodePairs = std::vector<std::pair<const ExprNode*, const ExprNode*>>;

// Field I of two nodes of variant T, equal but for the nodes it holds,
// which are queued instead.
template <class T, std::size_t I, class R>
bool shallow_equal_field(const R& a, const R& b, NodePairs& todo) {
  const auto& x = variant_field<T, I>(a);
  const auto& y = variant_field<T, I>(b);
  constexpr NodeField holds = kHolds<FieldCodec<T, I>>;
  if constexpr (holds == NodeField::Sequence) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) todo.emplace_back(&x[i], &y[i]);
    return true;
  } else if constexpr (holds == NodeField::Kwargs) {
    if (x.size() != y.size()) return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
      if (i->first != j->first) return false;
      todo.emplace_back(&i->second, &j->second);
    }
    return true;
  } else if constexpr (holds == NodeField::Single) {
    const ExprNode* p = node_of(x);
    const ExprNode* q = node_of(y);
    if ((p != nullptr) != (q != nullptr)) return false;
    if (p != nullptr) todo.emplace_back(p, q);
    return true;
  } else {
    return x == y;
  }
}

template <class T, class R, std::size_t... I>
bool shallow_equal_fields(const R& a, const R& b, NodePairs& todo, std::index_sequence<I...>) {
  return (shallow_equal_field<T, I>(a, b, todo) && ...);
}

// Compares everything but the child nodes, which are queued instead.
bool shallow_equal(const ExprNode& a, const ExprNode& b, NodePairs& todo) {
  if (a.kind() != b.kind()) return false;
  return visit_variant(a.kind(), [&]<class T>(std::type_identity<T>) {
    return shallow_equal_fields<T>(seen_record<T>(a), seen_record<T>(b), todo,
                                   std::make_index_sequence<RecordLayout<T>::size>{});
  });
}

}  // namespace

bool operator==(const ExprNode& a, const ExprNode& b) {
  NodePairs todo;
  // A pair of records met again need not be compared again: had it differed,
  // the first comparison would have ended the walk. This keeps comparing two
  // separately built but equally shared trees linear.
  std::set<std::pair<const void*, const void*>> compared;
  todo.emplace_back(&a, &b);
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->identity() == y->identity()) continue;  // shared subtree
    if (!compared.emplace(x->identity(), y->identity()).second) continue;
    if (!shallow_equal(*x, *y, todo)) return false;
  }
  return true;
}

}  // namespace kestavo

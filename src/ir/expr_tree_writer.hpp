#pragma once
// The one walk that writes expression trees, JSON and CBOR alike: each node
// as its tag, then the fields of its variant's field list in order
// (ir/expr_record.hpp), with an explicit stack, so that a tree of any depth
// is written without deep native recursion. A field holding nodes suspends
// its node while each child is written.
//
// A form names how a node, a list and a map of nodes begin and end:
//   template <class T> static void begin_node(W&);  static void end_node(W&);
//   template <class T, std::size_t I> static void key(W&);
//   static void begin_list(W&, std::size_t n);  static void list_item(W&, std::size_t i);
//   static void end_list(W&);
//   static void begin_map(W&, std::size_t n);  static void map_key(W&, std::string_view, bool first);
//   static void end_map(W&);  static void absent(W&);
// Every other field is written by its codec.

#include <cstddef>
#include <optional>
#include <vector>

#include "ir/expr.hpp"
#include "ir/expr_record.hpp"

namespace kestavo {

// A node being written: the field next written and, within a field of
// nodes, how far.
struct ExprWriteFrame {
  const ExprNode* node;
  std::size_t field = 0;
  bool opened = false;
  std::size_t index = 0;
  ExprNode::Kwargs::const_iterator kwarg{};
};

// The next child of field I, whose value is `nodes`, to be written; null once
// the field is written.
template <class Form, class T, std::size_t I, class W, class Nodes>
const ExprNode* next_child(W& w, const Nodes& nodes, ExprWriteFrame& f) {
  constexpr NodeField holds = kHolds<FieldCodec<T, I>>;
  if (!f.opened) {
    Form::template key<T, I>(w);
    f.opened = true;
    if constexpr (holds == NodeField::Sequence) {
      Form::begin_list(w, nodes.size());
    } else if constexpr (holds == NodeField::Kwargs) {
      Form::begin_map(w, nodes.size());
      f.kwarg = nodes.begin();
    } else {
      if (const ExprNode* child = node_of(nodes)) return child;
      Form::absent(w);
    }
  }
  if constexpr (holds == NodeField::Sequence) {
    if (f.index < nodes.size()) {
      Form::list_item(w, f.index);
      return &nodes[f.index++];
    }
    Form::end_list(w);
  } else if constexpr (holds == NodeField::Kwargs) {
    if (f.kwarg != nodes.end()) {
      Form::map_key(w, f.kwarg->first, f.kwarg == nodes.begin());
      return &(f.kwarg++)->second;
    }
    Form::end_map(w);
  }
  f.opened = false;
  f.index = 0;
  return nullptr;
}

// Writes the fields of a node from the frame's field on, as far as the next
// child to write, which it returns (the frame resumes there); null once the
// node is written.
template <class Form, class T, std::size_t I = 0, class W, class R>
const ExprNode* write_node_fields(W& w, const R& rec, ExprWriteFrame& f) {
  if constexpr (I == RecordLayout<T>::size) {
    Form::end_node(w);
    return nullptr;
  } else {
    if (f.field == I) {
      using C = FieldCodec<T, I>;
      if constexpr (kHolds<C> == NodeField::None) {
        Form::template key<T, I>(w);
        C::write(w, variant_field<T, I>(rec));
      } else if (const ExprNode* child = next_child<Form, T, I>(w, variant_field<T, I>(rec), f)) {
        return child;
      }
      f.field = I + 1;
    }
    return write_node_fields<Form, T, I + 1>(w, rec, f);
  }
}

template <class Form, class W>
void write_expr_tree(W& w, const ExprNode& root) {
  std::vector<ExprWriteFrame> stack;
  stack.push_back(ExprWriteFrame{&root});
  while (!stack.empty()) {
    // `top` is not used after a child is pushed (the push may move the stack).
    ExprWriteFrame& top = stack.back();
    const ExprNode* child = visit_variant(top.node->kind(), [&]<class T>(std::type_identity<T>) {
      if (top.field == 0 && !top.opened) Form::template begin_node<T>(w);
      return write_node_fields<Form, T>(w, seen_record<T>(*top.node), top);
    });
    if (child) {
      stack.push_back(ExprWriteFrame{child});
    } else {
      stack.pop_back();  // the node is complete
    }
  }
}

}  // namespace kestavo

#pragma once
// The field lists of the expression tree's variants (codec/record.hpp): each
// variant's fields in declaration order, with their presence and codecs. The
// JSON and CBOR writers, the buffered reader, the JSON fast path and the
// reader of the written CBOR form all take names, order, presence and each
// field's form from here.
//
// Fields holding nodes name codecs of their own (ExprNodesCodec,
// ExprKwargsCodec, OptionalExprCodec) that only say what they hold: nodes
// nest as deep as the input goes, so every reader and writer walks them
// itself, with an explicit stack or within a depth limit.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/buffered_reader.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/json_reader.hpp"
#include "codec/json_value_cbor.hpp"
#include "codec/json_writer.hpp"
#include "codec/record.hpp"
#include "codec/record_views.hpp"
#include "codec/written_cursor.hpp"
#include "ir/expr.hpp"
#include "ir/kind_json.hpp"
#include "ir/selector_cbor.hpp"
#include "ir/selector_json.hpp"
#include "ir/selector_record.hpp"
#include "model_codec/types_json.hpp"

namespace kestavo {

// ---- Codecs --------------------------------------------------------------------

// What a field holding nodes holds.
enum class NodeField : std::uint8_t { None, Sequence, Kwargs, Single };

// The nodes such a field writes (tests/cpp/testing/written_form_walk.hpp).
struct NodeFieldForms {
  using written_records = ExprVariants;
  static constexpr const auto& written_names = kExprNodeKindNames;
};

struct ExprNodesCodec : NodeFieldForms {
  static constexpr std::string_view written_kind = "expression list";
  static constexpr NodeField holds = NodeField::Sequence;
};
struct ExprKwargsCodec : NodeFieldForms {
  static constexpr std::string_view written_kind = "expression map";
  static constexpr NodeField holds = NodeField::Kwargs;
};
struct OptionalExprCodec : NodeFieldForms {
  static constexpr std::string_view written_kind = "optional expression";
  static constexpr NodeField holds = NodeField::Single;
};

template <class C>
inline constexpr NodeField kHolds = [] {
  if constexpr (requires { C::holds; }) {
    return C::holds;
  } else {
    return NodeField::None;
  }
}();

// The node a field holding a single node holds (in its record, or in a
// view of it), or null.
inline const ExprNode* node_of(const ExprNode* node) { return node; }
inline const ExprNode* node_of(const std::optional<ExprNode>& node) { return node ? &*node : nullptr; }

// The codec of an optional field's value.
template <class C>
inline constexpr bool kIsOptional = false;
template <class C>
inline constexpr bool kIsOptional<OptionalCodec<C>> = true;
template <class C>
struct Unwrapped : std::type_identity<C> {};
template <class C>
struct Unwrapped<OptionalCodec<C>> : std::type_identity<C> {};

// The names of a codec of variant names.
template <class C>
struct EnumNames {};
template <class E, const auto& Names>
struct EnumNames<EnumNameCodec<E, Names>> {
  static constexpr const auto& names = Names;
};

// An index's selectors.
struct SelectorsCodec {
  static constexpr std::string_view written_kind = "selectors";
  using written_records = std::tuple<IntegerSelectorFields, SliceSelectorFields>;
  static constexpr const auto& written_names = kIndexItemKindNames;
  static void write(JsonWriter& w, const std::vector<IndexItem>& items) { write_selectors_json(w, items); }
  static void write(CborWriter& w, const std::vector<IndexItem>& items) { write_selectors(w, items); }
  static RecordResult<std::vector<IndexItem>> read(BufferedValue& v, BufferOrigin origin) {
    return read_buffered_selectors(v, origin);
  }
  // Held as the buffered reader holds them (refusing from its head what it
  // refuses), then converted: selectors are small and rare.
  static CborResult<std::vector<IndexItem>> read(CborReader& r);
};

// A literal's value: any JSON value, null included.
struct LiteralValueCodec {
  static constexpr std::string_view written_kind = "json value";
  static void write(JsonWriter& w, const JsonValue& v) { w.value(v); }
  static void write(CborWriter& w, const JsonValue& v) { write_json_value(w, v); }
  static JsonResult<JsonValue> read(JsonReader& r) { return r.read_value(); }
  static RecordResult<JsonValue> read(BufferedValue& v, BufferOrigin origin) {
    return read_buffered_json_value(v, origin);
  }
  // A value may be large: its written form is read straight into its tree,
  // which the buffered reader takes as the same value.
  static bool take(WrittenCursor& c, JsonValue& v) {
    CborResult<JsonValue> read = read_written_json_value(c.sync());
    if (!read.ok()) return false;
    v = std::move(read).value();
    return true;
  }
};

// ---- Field lists -----------------------------------------------------------------

// A variant's kind: its position among the variants.
template <class T>
struct ExprVariantFields {
  static constexpr ExprNode::Kind kind = static_cast<ExprNode::Kind>(first_index<std::tuple_size_v<ExprVariants>>(
      [](auto k) { return std::is_same_v<T, std::tuple_element_t<k, ExprVariants>>; }));
};

template <>
struct RecordFields<ExprNode::List> : ExprVariantFields<ExprNode::List> {
  static constexpr std::string_view expecting = "struct variant ExprNode::List";
  static constexpr auto fields = std::tuple{
      field<ExprNodesCodec>("items", &ExprNode::List::items),
  };
};

template <>
struct RecordFields<ExprNode::Index> : ExprVariantFields<ExprNode::Index> {
  static constexpr std::string_view expecting = "struct variant ExprNode::Index";
  static constexpr auto fields = std::tuple{
      field<SelectorsCodec>("items", &ExprNode::Index::items),
  };
};

template <>
struct RecordFields<ExprNode::Expr> : ExprVariantFields<ExprNode::Expr> {
  static constexpr std::string_view expecting = "struct variant ExprNode::Expr";
  static constexpr auto fields = std::tuple{
      field<TextCodec>("op", &ExprNode::Expr::op, kRequired),
      field<ExprNodesCodec>("args", &ExprNode::Expr::args),
      field<ExprKwargsCodec>("kwargs", &ExprNode::Expr::kwargs),
      field<OptionalCodec<DimListCodec>>("shape", &ExprNode::Expr::shape),
      field<OptionalCodec<DTypeCodec>>("dtype", &ExprNode::Expr::dtype),
      field<OptionalCodec<TextCodec>>("expr_id", &ExprNode::Expr::expr_id),
  };
};

template <>
struct RecordFields<ExprNode::Signal> : ExprVariantFields<ExprNode::Signal> {
  static constexpr std::string_view expecting = "struct variant ExprNode::Signal";
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &ExprNode::Signal::name, kRequired),
      field<TextCodec>("path", &ExprNode::Signal::path, kRequired),
      field<SignalKindCodec>("signal_kind", &ExprNode::Signal::signal_kind, kRequired),
      field<DimListCodec>("dim", &ExprNode::Signal::dim, kRequired),
      field<DTypeCodec>("dtype", &ExprNode::Signal::dtype, kRequired),
      field<TextCodec>("unit", &ExprNode::Signal::unit),
      field<TextCodec>("description", &ExprNode::Signal::description),
      field<OptionalExprCodec>("expr", &ExprNode::Signal::expr),
      field<OptionalCodec<TextCodec>>("expr_id", &ExprNode::Signal::expr_id),
  };
};

template <>
struct RecordFields<ExprNode::Literal> : ExprVariantFields<ExprNode::Literal> {
  static constexpr std::string_view expecting = "struct variant ExprNode::Literal";
  static constexpr auto fields = std::tuple{
      field<DTypeCodec>("dtype", &ExprNode::Literal::dtype, kRequired),
      field<DimListCodec>("shape", &ExprNode::Literal::shape, kRequired),
      field<LiteralValueCodec>("value", &ExprNode::Literal::value, kRequired),
  };
};

template <>
struct RecordFields<ExprNode::Resource> : ExprVariantFields<ExprNode::Resource> {
  static constexpr std::string_view expecting = "struct variant ExprNode::Resource";
  static constexpr auto fields = std::tuple{
      field<TextCodec>("path", &ExprNode::Resource::path, kRequired),
      field<TextCodec>("name", &ExprNode::Resource::name, kRequired),
      field<ResourceKindCodec>("resource_kind", &ExprNode::Resource::resource_kind, kRequired),
      field<OptionalCodec<DimListCodec>>("output_dim", &ExprNode::Resource::output_dim),
  };
};

// Each variant's field table (names and presence), in declaration order.
inline constexpr const auto& kListFields = RecordLayout<ExprNode::List>::specs;
inline constexpr const auto& kIndexFields = RecordLayout<ExprNode::Index>::specs;
inline constexpr const auto& kExprFields = RecordLayout<ExprNode::Expr>::specs;
inline constexpr const auto& kSignalFields = RecordLayout<ExprNode::Signal>::specs;
inline constexpr const auto& kLiteralFields = RecordLayout<ExprNode::Literal>::specs;
inline constexpr const auto& kResourceFields = RecordLayout<ExprNode::Resource>::specs;

// Field positions by name, for code that handles one field of a variant.
struct ListField {
  static constexpr std::size_t items = field_of<ExprNode::List, "items">;
};
struct ExprField {
  using T = ExprNode::Expr;
  static constexpr std::size_t op = field_of<T, "op">, args = field_of<T, "args">, kwargs = field_of<T, "kwargs">,
                               shape = field_of<T, "shape">, dtype = field_of<T, "dtype">,
                               expr_id = field_of<T, "expr_id">;
};
struct SignalField {
  using T = ExprNode::Signal;
  static constexpr std::size_t name = field_of<T, "name">, signal_kind = field_of<T, "signal_kind">,
                               dim = field_of<T, "dim">, dtype = field_of<T, "dtype">, unit = field_of<T, "unit">,
                               expr = field_of<T, "expr">, expr_id = field_of<T, "expr_id">;
};
struct LiteralField {
  using T = ExprNode::Literal;
  static constexpr std::size_t dtype = field_of<T, "dtype">, shape = field_of<T, "shape">,
                               value = field_of<T, "value">;
};
struct ResourceField {
  using T = ExprNode::Resource;
  static constexpr std::size_t path = field_of<T, "path">, resource_kind = field_of<T, "resource_kind">,
                               output_dim = field_of<T, "output_dim">;
};

// ---- Views ------------------------------------------------------------------------

// Expr and Signal nodes are packed, no plain records. They are built from,
// and seen through, views that stand in their records' field order
// (codec/record_views.hpp: ExprParts and ExprView, SignalView), each checked
// here against the list; the other variants are their records. What takes
// fields by position follows from the lists: the writers and readers, node
// equality and the views' conversions (expr.cpp), the Python dicts
// (python/authoring/expr_dict.cpp). What names fields by hand holds their
// names, checked against the list (codec/field_names.hpp): the packed
// storage (ExprNodeData and SignalNodeData in expr.hpp, with the code that
// packs and reads them) and the share key of a read (expr_cbor.cpp). A
// field added to either list stops the build at each view and at each of
// these, naming the field, until it handles the field.
template <class T>
struct ExprViewsOf {
  using Built = T;
  using Seen = const T&;
  static constexpr bool checked = true;
};
template <>
struct ExprViewsOf<ExprNode::Expr> {
  using Built = ExprNode::ExprParts;
  using Seen = ExprNode::ExprView;
  static constexpr bool built_checked = kPositionalView<ExprNode::Expr, Built>;
  static constexpr bool seen_checked = kPositionalView<ExprNode::Expr, Seen>;
  static constexpr bool checked = built_checked && seen_checked;
};
template <>
struct ExprViewsOf<ExprNode::Signal> {
  using Built = ExprNode::SignalView;
  using Seen = ExprNode::SignalView;
  static constexpr bool checked = kPositionalView<ExprNode::Signal, Built>;
};

// ---- Variants ----------------------------------------------------------------------

static_assert(std::tuple_size_v<ExprVariants> == kExprNodeKindNames.size());

// visit(std::type_identity<T>{}) for the variant T of `kind`. A variant
// whose views disagree with its list is not visited: the check has stopped
// the build, and visits of the views could only add errors after it.
template <class Visit>
[[gnu::always_inline]] inline decltype(auto) visit_variant(ExprNode::Kind kind, Visit&& visit) {
  using K = ExprNode::Kind;
  switch (kind) {
    case K::List: return visit(std::type_identity<ExprNode::List>{});
    case K::Index: return visit(std::type_identity<ExprNode::Index>{});
    case K::Expr:
      if constexpr (ExprViewsOf<ExprNode::Expr>::checked) return visit(std::type_identity<ExprNode::Expr>{});
      break;
    case K::Signal:
      if constexpr (ExprViewsOf<ExprNode::Signal>::checked) return visit(std::type_identity<ExprNode::Signal>{});
      break;
    case K::Literal: return visit(std::type_identity<ExprNode::Literal>{});
    case K::Resource: break;
  }
  return visit(std::type_identity<ExprNode::Resource>{});
}

// The record (or view) of a node of variant T.
template <class T>
typename ExprViewsOf<T>::Seen seen_record(const ExprNode& node) {
  if constexpr (std::is_same_v<T, ExprNode::List>) return node.as_list();
  if constexpr (std::is_same_v<T, ExprNode::Index>) return node.as_index();
  if constexpr (std::is_same_v<T, ExprNode::Expr>) return node.as_expr();
  if constexpr (std::is_same_v<T, ExprNode::Signal>) return node.as_signal();
  if constexpr (std::is_same_v<T, ExprNode::Literal>) return node.as_literal();
  if constexpr (std::is_same_v<T, ExprNode::Resource>) return node.as_resource();
}

// Field I of variant T in its record or in a view of it.
template <class T, std::size_t I, class R>
[[gnu::always_inline]] inline decltype(auto) variant_field(R& rec) {
  if constexpr (std::is_same_v<std::remove_const_t<R>, T>) {
    return (std::get<I>(RecordLayout<T>::fields).of(rec));
  } else {
    return std::get<I>(tie_members<RecordLayout<T>::size>(rec));
  }
}

}  // namespace kestavo

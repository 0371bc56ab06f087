#include "ir/block_interface.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "codec/field_names.hpp"
#include "codec/json_value_cbor.hpp"
#include "codec/value_description.hpp"
#include "ir/port_record.hpp"
#include "ir/refs.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

namespace {

// The sources of a block's outputs, by position in `outputs`, and whether
// its output expressions read one another in a cycle. An output expression
// that reads another output of the block which has an expression reads
// what that expression reads: each expression is walked once, and what it
// reads directly is passed on to every expression that reaches it.
//
// Derived for every block of a compile, so the working lists live in one
// scratch per thread and are sorted vectors, not hash tables: a block costs
// no allocation once the lists have grown to the largest block met.
struct OwnOutputs {
  std::vector<OutputSource> sources;
  bool cycle = false;

  // Scratch, emptied by each derivation.
  std::vector<std::string_view> input_paths;                   // sorted
  std::vector<std::pair<std::string_view, std::size_t>> by_path;  // sorted by path, then position
  std::vector<const ExprNode*> expr_of;
  std::vector<std::pair<std::size_t, std::size_t>> reads;  // (read output, reader)
  std::vector<std::size_t> reader_of;                      // the readers, by the output read
  std::vector<std::size_t> first_reader;                   // into `reader_of`, by output
  std::vector<std::size_t> unread;
  std::vector<std::size_t> todo;
  OutputExprReads expr_reads;
  std::string default_bytes;  // a parameter's default, written

  // The outputs whose expressions read output j.
  std::span<const std::size_t> readers(std::size_t j) const {
    return std::span(reader_of).subspan(first_reader[j], first_reader[j + 1] - first_reader[j]);
  }
  void derive(const BlockIr& block);
  // The most entries any list has room for.
  std::size_t held() const {
    return std::max({sources.capacity(), input_paths.capacity(), by_path.capacity(), reads.capacity(),
                     expr_reads.paths.capacity(), expr_reads.bare_outputs.capacity()});
  }
};

void OwnOutputs::derive(const BlockIr& block) {
  const std::size_t n = block.outputs.size();
  sources.assign(n, block.jacobian ? OutputSource::Input : OutputSource::State);
  cycle = false;
  if (block.output_exprs.empty()) return;

  // Matched by the declarations' stored paths, not by their keys.
  input_paths.clear();
  for (const auto& [key, decl] : block.inputs) input_paths.push_back(decl.port.path);
  std::sort(input_paths.begin(), input_paths.end());

  // Outputs by their stored path, the first of a path standing for it; an
  // expression is looked up by the key.
  expr_of.assign(n, nullptr);
  by_path.clear();
  std::size_t i = 0;
  for (const auto& [key, decl] : block.outputs) {
    if (auto it = block.output_exprs.find(key); it != block.output_exprs.end()) expr_of[i] = &it->second;
    by_path.emplace_back(decl.port.path, i++);
  }
  std::sort(by_path.begin(), by_path.end());

  // reads: which outputs with an expression each expression reads; unread[i]:
  // how many of the outputs that output i reads are not yet settled (below).
  reads.clear();
  unread.assign(n, 0);
  std::size_t with_expr = 0;
  for (i = 0; i < n; ++i) {
    if (!expr_of[i]) continue;
    ++with_expr;
    output_expr_reads(*expr_of[i], expr_reads);
    for (const std::string_view path : expr_reads.paths) {
      if (!std::binary_search(input_paths.begin(), input_paths.end(), path)) continue;
      sources[i] = OutputSource::Input;
      break;
    }
    for (const std::string_view path : expr_reads.bare_outputs) {
      const auto read = std::lower_bound(by_path.begin(), by_path.end(), path,
                                         [](const auto& entry, std::string_view p) { return entry.first < p; });
      if (read == by_path.end() || read->first != path || !expr_of[read->second]) continue;
      reads.emplace_back(read->second, i);
      ++unread[i];
    }
  }
  // Grouped by the output read: counted, then placed.
  first_reader.assign(n + 1, 0);
  for (const auto& [j, reader] : reads) ++first_reader[j + 1];
  for (std::size_t j = 0; j < n; ++j) first_reader[j + 1] += first_reader[j];
  todo.assign(first_reader.begin(), first_reader.end() - 1);
  reader_of.resize(reads.size());
  for (const auto& [j, reader] : reads) reader_of[todo[j]++] = reader;
  todo.clear();

  if (!block.jacobian) {
    for (i = 0; i < n; ++i)
      if (sources[i] == OutputSource::Input) todo.push_back(i);
    while (!todo.empty()) {
      const std::size_t j = todo.back();
      todo.pop_back();
      for (const std::size_t reader : readers(j)) {
        if (sources[reader] == OutputSource::Input) continue;
        sources[reader] = OutputSource::Input;
        todo.push_back(reader);
      }
    }
  }

  // Peel off the outputs whose reads are all settled; what is left reads
  // itself, directly or through others.
  std::size_t settled = 0;
  for (i = 0; i < n; ++i)
    if (expr_of[i] && unread[i] == 0) todo.push_back(i);
  while (!todo.empty()) {
    const std::size_t j = todo.back();
    todo.pop_back();
    ++settled;
    for (const std::size_t reader : readers(j))
      if (--unread[reader] == 0) todo.push_back(reader);
  }
  cycle = settled < with_expr;
}

// A declared port's fields reach the plan through its interface entry (the
// plan's port records and the Python port specs are made from entries):
// the entry carries each of them but the path, as it stands under its key.
// A port field the entries lack stops the build here, naming its member.
template <auto Member>
struct port_field_missing_from_interface_entries;  // add the port field to EntryPort and kEntryPortFields (ir/block_interface.hpp)
constexpr auto kDeclaredPortFields = port_record_fields<PortDecl>();
static_assert(kFieldsNamedIn<kDeclaredPortFields, InputSpec, "path", port_field_missing_from_interface_entries>);

// The declaration's field of the name of an entry's port field I.
template <class Spec, std::size_t I>
inline constexpr std::size_t declared_field = [] {
  constexpr std::size_t j = field_index<PortDecl>(RecordLayout<Spec>::specs[I].name);
  static_assert(j != kNoField, "each port field of an entry is the declaration's field of that name");
  return j;
}();

// An entry of a declaration's port fields: each port field of the entry is
// the declaration's field of the same name.
template <class Spec>
RecordView<Spec> entry_of(const PortDecl& decl) {
  RecordView<Spec> e;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (e.template set_field<I>(std::get<declared_field<Spec, I>>(RecordLayout<PortDecl>::fields).of(decl)), ...);
  }(std::make_index_sequence<kEntryPortFieldCount<Spec>>{});
  return e;
}

}  // namespace

bool add_block_interface(const BlockIr& block, BlockInterfaces& out) {
  thread_local OwnOutputs own;
  // A rare wide block's lists are not kept for the blocks after it.
  constexpr std::size_t kKept = 256;
  struct Trim {
    ~Trim() {
      if (own.held() > kKept) own = OwnOutputs();
    }
  } trim;
  own.derive(block);

  // Declarations come in key order, each key once: every entry is added as
  // it stands.
  BlockInterfaces::RowBuilder row = out.begin_row();
  for (const auto& [key, decl] : block.inputs) row.add<"inputs">(key, entry_of<InputSpec>(decl));
  std::size_t i = 0;
  for (const auto& [key, decl] : block.outputs) {
    row.add<"outputs">(key, entry_of<OutputSpec>(decl).set<"source">(own.sources[i++]));
  }
  for (const auto& [key, decl] : block.states) {
    row.add<"states">(key, entry_of<StateSpec>(decl).set<"manifold">(decl.manifold.value_or(Manifold::Euclidean)));
  }
  for (const auto& [key, decl] : block.discrete_states) {
    row.add<"discrete_states">(key, entry_of<DiscreteStateSpec>(decl));
  }
  for (const auto& [key, decl] : block.params) {
    // The default in its written form.
    own.default_bytes.clear();
    if (decl.default_value) append_json_value(own.default_bytes, *decl.default_value);
    row.add<"params">(key, entry_of<ParamSpec>(decl).set<"default">(EncodedJson{own.default_bytes}));
  }
  row.finish();
  return own.cycle;
}

BlockInterface BlockInterface::from_block_ir(const BlockIr& block) {
  BlockInterfaces one;
  add_block_interface(block, one);
  return one[0].owned();
}

CborResult<OutputSource> OutputSourceCodec::read_general(CborReader& r) {
  const CborHead h = KS_TRY(r.peek_untagged());
  if (h.type != CborHead::Type::Text) return semantic_error(invalid_type_message(CborReader::describe(h), "enum"));
  const std::string name = KS_TRY(r.read_text());
  return static_cast<OutputSource>(KS_TRY(match_variant_name(name, kOutputSourceNames)));
}

template struct RecordCborCodec<BlockInterface>;

}  // namespace kestavo

// Each record family read written form first and read the general way, over
// the inputs where the two could differ: every one-change variant of a written
// document (wider heads, tags, indefinite lengths, chunked and non-UTF-8
// texts, byte-string keys, undefined for null, entries reordered, unknown
// and repeated keys, counts off by one), every truncation, keys longer than
// the reader's scratch, nesting at the budget's edge, and readers fed a few
// bytes at a time. Both must give the same value, at the same place with
// the same budget left, or the same error (kind and message).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "artifact/block_program_cbor.hpp"
#include "artifact/id_containers.hpp"
#include "artifact/port_metadata.hpp"
#include "artifact/routing_cbor.hpp"
#include "artifact/slice_plan_record.hpp"
#include "codec/packed_records.hpp"
#include "ir/block_interface.hpp"
#include "model_codec/ids_cbor.hpp"
#include "model_codec/types_json.hpp"
#include "plan/execution_plan.hpp"
#include "plan/execution_slices.hpp"
#include "testing/cbor_test_util.hpp"
#include "testing/cbor_variants.hpp"
#include "testing/expr_test_support.hpp"
#include "testing/piece_source.hpp"
#include "testing/plan_test_support.hpp"
#include "testing/port_test_support.hpp"

namespace kestavo {
namespace {

using test::full_context;

using test::bytes_to_hex;

// Codec C read by its general reader alone.
template <class C>
struct General : C {
  static auto read(CborReader& r) { return C::read_general(r); }
};

// A read's outcome as text: the value (as `describe` puts it) with where the
// reader stands, or the error.
using Outcome = std::function<std::string(CborReader&)>;

template <class V, class Describe>
Outcome outcome_of(std::function<CborResult<V>(CborReader&)> read, Describe describe) {
  return [read, describe](CborReader& r) {
    const CborResult<V> v = read(r);
    if (!v.ok()) return "error " + v.error().debug();
    return "ok " + describe(*v) + " at " + std::to_string(r.position()) + " budget " +
           std::to_string(r.budget_left());
  };
}

// The value as codec C writes it.
template <class C>
auto written_by = [](const auto& v) {
  std::string out;
  CborWriter w(out);
  C::write(w, v);
  return bytes_to_hex(out);
};

struct Family {
  std::string name;
  std::vector<std::string> docs;  // as the writers give them, every field distinct and not its default
  Outcome written_first;
  Outcome general;
  std::vector<std::string> others = {};  // hex of forms no writer gives, read as they stand
};

struct Setting {
  std::uint32_t budget = CborReader::kDefaultNestingBudget;
  std::size_t scratch = CborReader::kDefaultScratchSize;
  std::size_t step = 0;  // bytes per fill of a streaming reader; 0: one buffer

  std::string label() const {
    return "budget " + std::to_string(budget) + " scratch " + std::to_string(scratch) + " step " +
           std::to_string(step);
  }
};

std::string run(const Outcome& read, const std::string& doc, const Setting& s) {
  test::PieceSource source(doc, s.step == 0 ? 1 : s.step);
  std::optional<CborReader> r;
  if (s.step == 0) {
    r.emplace(std::string_view(doc), s.budget, s.scratch);
  } else {
    r.emplace(source, s.budget, s.scratch);
  }
  return read(*r);
}

// How many of the cases the written form takes, to show the table reaches
// both paths.
struct Tally {
  std::size_t same = 0;
  std::size_t ok = 0;
};

void expect_same(const Family& f, const std::string& doc, const Setting& s, const std::string& label, Tally& tally) {
  const std::string general = run(f.general, doc, s);
  const std::string first = run(f.written_first, doc, s);
  EXPECT_EQ(first, general) << f.name << ": " << label << " (" << s.label() << ") " << bytes_to_hex(doc);
  ++tally.same;
  if (general.starts_with("ok")) ++tally.ok;
}

std::size_t longest_text(const test::FormItem& item) {
  std::size_t n = item.major == 3 ? item.content.size() : 0;
  for (const test::FormItem& child : item.items) n = std::max(n, longest_text(child));
  return n;
}

void check_family(const Family& f) {
  Tally tally;
  for (const std::string& doc : f.docs) {
    const test::FormItem tree = test::parse_form(doc);
    ASSERT_EQ(test::write_form(tree), doc) << f.name;
    // The written document itself, through the reader's limits.
    const std::uint32_t depth = static_cast<std::uint32_t>(test::form_depth(tree));
    std::vector<Setting> settings = {{}, {.step = 1}, {.step = 3}, {.step = 64}};
    for (std::uint32_t budget : {std::uint32_t{0}, depth - 1, depth, depth + 1}) {
      if (budget <= depth + 1) settings.push_back({.budget = budget});
    }
    const std::size_t longest = longest_text(tree);
    for (std::size_t scratch : {std::size_t{0}, std::size_t{4}, longest - 1, longest}) settings.push_back({.scratch = scratch});
    for (const Setting& s : settings) expect_same(f, doc, s, "written", tally);
    // Every truncation.
    for (std::size_t n = 0; n < doc.size(); ++n) {
      for (const Setting& s : {Setting{}, Setting{.step = 1}}) {
        expect_same(f, doc.substr(0, n), s, "cut at " + std::to_string(n), tally);
      }
    }
    // Every change at every item.
    for (const auto& [label, changed] : test::changed_forms(doc)) {
      for (const Setting& s : {Setting{}, Setting{.step = 1}, Setting{.budget = depth}}) {
        expect_same(f, changed, s, label, tally);
      }
    }
  }
  for (const std::string& hex : f.others) {
    const std::string doc = test::hex_to_bytes(hex);
    for (const Setting& s : {Setting{}, Setting{.step = 1}}) expect_same(f, doc, s, "other " + hex, tally);
  }
  // The written documents are read, and so are some changed ones.
  EXPECT_GT(tally.ok, f.docs.size() * 4) << f.name;
  EXPECT_LT(tally.ok, tally.same) << f.name;
}

// ---- The families ---------------------------------------------------------------

template <class C>
std::string write_with(const typename C::value_type& v) {
  std::string out;
  CborWriter w(out);
  C::write(w, v);
  return out;
}


std::string slot_text(const RoutingSlot& s) {
  return (s.value ? std::to_string(s.value->idx) + "v" + std::to_string(s.value->version) : std::string("none")) +
         " version " + std::to_string(s.version);
}

TEST(WrittenFormTable, SliceEntryLists) {
  const std::vector<SliceEntry> entries = {{70000, Dimension::matrix(3, 4), "Root.sub::x\xC3\xA9"},
                                           {1, Dimension::vector(9), "k"},
                                           {0, Dimension::scalar(), ""}};
  using List = std::vector<SliceEntry>;
  check_family({"slice entries",
                {write_with<SliceEntryListCodec>(entries)},
                outcome_of<List>(SliceEntryListCodec::read, written_by<SliceEntryListCodec>),
                outcome_of<List>(ListCodec<General<SliceEntryCodec>>::read, written_by<SliceEntryListCodec>)});
}

TEST(WrittenFormTable, RoutingSlots) {
  const auto slot_doc = [](const RoutingSlot& slot) {
    std::string doc;
    CborWriter w(doc);
    w.map(2);
    w.text("value");
    if (slot.value) {
      write_id(w, *slot.value);
    } else {
      w.null();
    }
    w.text("version");
    w.uint(slot.version);
    return doc;
  };
  using SlotCodec = RecordCborCodec<RoutingSlot>;
  check_family({"routing slots",
                {slot_doc(RoutingSlot{PortId{300, 5}, 70001}), slot_doc(RoutingSlot{std::nullopt, 2})},
                outcome_of<RoutingSlot>(SlotCodec::read, slot_text),
                outcome_of<RoutingSlot>(SlotCodec::read_general, slot_text)});
}

TEST(WrittenFormTable, Ids) {
  std::vector<std::string> docs;
  for (const PortId id : {PortId{300, 70001}, PortId{0xFFFFFFFE, 0xFFFFFFFF}, PortId::null()}) {
    docs.push_back(write_with<PortIdCodec>(id));
  }
  check_family({"ids", docs, outcome_of<PortId>(PortIdCodec::read, written_by<PortIdCodec>),
                outcome_of<PortId>(PortIdCodec::read_general, written_by<PortIdCodec>),
                {// idx and version past 32 bits, a negative version, a bignum, a float
                 "A2 63 69 64 78 1B 00 00 00 01 00 00 00 00 67 76 65 72 73 69 6F 6E 01",
                 "A2 63 69 64 78 03 67 76 65 72 73 69 6F 6E 1B 00 00 00 01 00 00 00 00",
                 "A2 63 69 64 78 03 67 76 65 72 73 69 6F 6E 20",
                 "A2 63 69 64 78 C2 41 05 67 76 65 72 73 69 6F 6E 01",
                 "A2 63 69 64 78 F9 3C 00 67 76 65 72 73 69 6F 6E 01"}});
}

TEST(WrittenFormTable, Shapes) {
  std::vector<std::string> tagged;
  std::vector<std::string> lists;
  for (const Dimension d : {Dimension::scalar(), Dimension::vector(70000), Dimension::matrix(3, 400)}) {
    tagged.push_back(write_with<TaggedDimCodec>(d));
    std::string doc;
    CborWriter w(doc);
    DimListCodec::write(w, d);
    lists.push_back(doc);
  }
  check_family({"tagged shapes", tagged, outcome_of<Dimension>(TaggedDimCodec::read, written_by<TaggedDimCodec>),
                outcome_of<Dimension>(TaggedDimCodec::read_general, written_by<TaggedDimCodec>),
                {// a bignum and a negative length, payloads of other sizes, an unknown variant
                 "A1 66 56 65 63 74 6F 72 C2 42 01 00", "A1 66 56 65 63 74 6F 72 20",
                 "A1 66 53 63 61 6C 61 72 81 00", "A1 66 4D 61 74 72 69 78 83 01 02 03",
                 "A1 66 4D 61 74 72 69 78 81 01", "A1 66 54 65 6E 73 6F 72 80"}});
  // The list form is taken inside the records that hold it.
  const std::function<CborResult<Dimension>(CborReader&)> list_first = [](CborReader& r) -> CborResult<Dimension> {
    if (std::optional<Dimension> d = take_written<DimListCodec, Dimension>(r)) return *d;
    return DimListCodec::read(r);
  };
  const auto list_text = [](const Dimension& d) {
    std::string out;
    CborWriter w(out);
    DimListCodec::write(w, d);
    return bytes_to_hex(out);
  };
  check_family({"shape lists", lists, outcome_of<Dimension>(list_first, list_text),
                outcome_of<Dimension>([](CborReader& r) { return DimListCodec::read(r); }, list_text),
                {"80", "83 01 02 03", "82 00 00", "81 01", "41 05", "43 01 02 03"}});
}

TEST(WrittenFormTable, VariantNames) {
  const auto name_doc = [](std::string_view name, bool as_map) {
    std::string doc;
    CborWriter w(doc);
    if (as_map) {
      w.map(1);
      w.text(name);
      w.null();
    } else {
      w.text(name);
    }
    return doc;
  };
  const auto index_text = [](auto v) { return std::to_string(static_cast<int>(v)); };
  check_family({"element types", {name_doc("Bool", false), name_doc("Float", false)},
                outcome_of<DType>([](CborReader& r) { return DTypeCodec::read(r); }, index_text),
                outcome_of<DType>(DTypeCodec::read_general, index_text)});
  check_family({"manifolds", {name_doc("SO3", false), name_doc("Euclidean", false)},
                outcome_of<Manifold>([](CborReader& r) { return ManifoldCodec::read(r); }, index_text),
                outcome_of<Manifold>(ManifoldCodec::read_general, index_text)});
  using Names = EnumNameCodec<Manifold, kManifoldNames>;
  check_family({"unit variants", {name_doc("SO3", false), name_doc("SO3", true), name_doc("Euclidean", true)},
                outcome_of<Manifold>([](CborReader& r) { return Names::read(r); }, index_text),
                outcome_of<Manifold>(Names::read_general, index_text)});
}

TEST(WrittenFormTable, BlockContexts) {
  using ContextCodec = RecordCborCodec<BlockContext>;
  const std::vector<std::string> docs = {write_with<ContextCodec>(full_context(41)),
                                         write_with<ContextCodec>(BlockContext{})};
  const auto context_text = [](const auto& c) {
    std::string out;
    CborWriter w(out);
    write_record_cbor(w, c);
    return bytes_to_hex(out);
  };
  check_family({"block contexts", docs, outcome_of<BlockContext>(ContextCodec::read, context_text),
                outcome_of<BlockContext>(ContextCodec::read_general, context_text)});

  // Straight into the store, after a row already there, which a declined
  // take leaves as it was.
  const auto store_text = [](const BlockContexts& contexts) {
    std::string out;
    CborWriter w(out);
    PackedListCodec<BlockContext>::write(w, contexts);
    return bytes_to_hex(out);
  };
  const std::function<CborResult<BlockContexts>(CborReader&)> into_store =
      [](CborReader& r) -> CborResult<BlockContexts> {
    BlockContexts out = {full_context(7)};
    if (!out.take_written(r)) out.push_back(KS_TRY(read_record_cbor<BlockContext>(r)));
    return out;
  };
  const std::function<CborResult<BlockContexts>(CborReader&)> general = [](CborReader& r) -> CborResult<BlockContexts> {
    BlockContexts out = {full_context(7)};
    out.push_back(KS_TRY(ContextCodec::read_general(r)));
    return out;
  };
  check_family({"block contexts into the store", docs, outcome_of<BlockContexts>(into_store, store_text),
                outcome_of<BlockContexts>(general, store_text)});

  // A list of them, each row taken or read in turn.
  const std::string list = [] {
    std::string out;
    CborWriter w(out);
    PackedListCodec<BlockContext>::write(w, BlockContexts{full_context(1), full_context(2)});
    return out;
  }();
  using Contexts = std::vector<BlockContext>;
  const std::function<CborResult<Contexts>(CborReader&)> list_first = [](CborReader& r) -> CborResult<Contexts> {
    const BlockContexts stored = KS_TRY(PackedListCodec<BlockContext>::read(r));
    Contexts out;
    for (const BlockContextRef c : stored) out.push_back(c.owned());
    return out;
  };
  check_family({"block context lists", {list}, outcome_of<Contexts>(list_first, written_by<ListCodec<ContextCodec>>),
                outcome_of<Contexts>(ListCodec<General<ContextCodec>>::read, written_by<ListCodec<ContextCodec>>)});
}

TEST(WrittenFormTable, PortTables) {
  // Every field distinct and not its default; a key that is not its
  // record's path, and a record holding only its required fields.
  PortIr other = test::full_port_ir();
  other.port.name = "pitch";
  other.port.path = "Root.plane::pitch";
  other.port.dim = Dimension::vector(70000);
  other.port.dtype = DType::Float;
  other.port.set_unit("rad");
  other.port.set_description("nose up\xC3\xA9");
  other.expr.reset();
  other.expr_id = "e7";
  other.signal_kind = SignalKind::Param;
  other.default_value = JsonValue(0.5);
  other.manifold = Manifold::Euclidean;
  const PortMetadataMap ports{{"Root.car::speed", test::full_port_ir()},
                              {"alias", other},
                              {"Root.b::y", test::minimal_port_ir()}};
  using Ports = PortMetadataCborCodec;
  check_family({"port metadata",
                {write_with<Ports>(ports), write_with<Ports>(PortMetadataMap{{"Root.b::y", test::minimal_port_ir()}})},
                outcome_of<PortMetadataMap>(Ports::read, written_by<Ports>),
                outcome_of<PortMetadataMap>(Ports::read_general, written_by<Ports>)});

  const PortPathMap signals{{"Root.a::y", PortId{1, 1}}, {"Root::u\xC3\xA9", PortId{70000, 3}}, {"", PortId::null()}};
  check_family({"ports by path", {write_with<SignalToPortCodec>(signals)},
                outcome_of<PortPathMap>(SignalToPortCodec::read, written_by<SignalToPortCodec>),
                outcome_of<PortPathMap>(SignalToPortCodec::read_general, written_by<SignalToPortCodec>)});
}

// Every set filled with names distinct from every other set's, some given
// out of order and repeated (the store orders and merges them).
BlockExecutionSlice full_block_slice(std::uint32_t idx) {
  return {.block_path = "Root.fleet.car\xC3\xA9" + std::to_string(idx),
          .input_routes = {"in.b", "in.a"},
          .state_outputs = {"so"},
          .input_outputs = {"io2", "io", "io2"},
          .dynamics = {"d\xC3\xA9"},
          .next_step = {"ns"},
          .constraints = {"c1", "c0"},
          .effects = {std::string(30, 'e')}};
}

TEST(WrittenFormTable, BlockSlices) {
  using SliceCodec = RecordCborCodec<BlockExecutionSlice>;
  const auto written = [](const BlockExecutionSlice& b) {
    std::string out;
    CborWriter w(out);
    PackedListCodec<BlockExecutionSlice>::write(w, SliceBlocks{b});
    return out.substr(1);  // the record alone, without the list's head
  };
  // As the store writes them (sets ordered), and as the record's writer
  // writes a value whose sets are out of order and repeated.
  const std::vector<std::string> docs = {written(full_block_slice(41)), written(BlockExecutionSlice{}),
                                         write_with<SliceCodec>(full_block_slice(3))};
  const auto store_text = [](const SliceBlocks& blocks) {
    std::string out;
    CborWriter w(out);
    PackedListCodec<BlockExecutionSlice>::write(w, blocks);
    return bytes_to_hex(out);
  };
  // Straight into the store, after a row already there, which a declined
  // take leaves as it was.
  const std::function<CborResult<SliceBlocks>(CborReader&)> into_store = [](CborReader& r) -> CborResult<SliceBlocks> {
    SliceBlocks out = {full_block_slice(7)};
    if (!out.take_written(r)) out.push_back(KS_TRY(read_record_cbor<BlockExecutionSlice>(r)));
    return out;
  };
  const std::function<CborResult<SliceBlocks>(CborReader&)> general = [](CborReader& r) -> CborResult<SliceBlocks> {
    SliceBlocks out = {full_block_slice(7)};
    out.push_back(KS_TRY(SliceCodec::read_general(r)));
    return out;
  };
  check_family({"block slices into the store", docs, outcome_of<SliceBlocks>(into_store, store_text),
                outcome_of<SliceBlocks>(general, store_text)});

  // A list of them, each row taken or read in turn.
  const std::string list = [] {
    std::string out;
    CborWriter w(out);
    PackedListCodec<BlockExecutionSlice>::write(w, SliceBlocks{full_block_slice(1), full_block_slice(2)});
    return out;
  }();
  using Blocks = std::vector<BlockExecutionSlice>;
  const std::function<CborResult<Blocks>(CborReader&)> list_first = [](CborReader& r) -> CborResult<Blocks> {
    const SliceBlocks stored = KS_TRY(PackedListCodec<BlockExecutionSlice>::read(r));
    Blocks out;
    for (const BlockSliceRef b : stored) out.push_back(b.owned());
    return out;
  };
  check_family({"block slice lists", {list}, outcome_of<Blocks>(list_first, written_by<ListCodec<SliceCodec>>),
                outcome_of<Blocks>(ListCodec<General<SliceCodec>>::read, written_by<ListCodec<SliceCodec>>)});
}


// Every map of the program filled with a distinct entry.
BlockProgram full_program(std::string path) {
  using test::literal;
  using test::signal;
  BlockProgram p;
  p.path = std::move(path);
  p.state_outputs.emplace("y", signal(test::V(2), DType::Float, "Root.b::x", SignalKind::State));
  p.input_outputs.emplace("z", test::call("mul", {signal(test::S()), literal(JsonValue(2.5))}));
  p.dynamics.emplace("Root.b::x", literal(JsonValue(std::uint64_t{7})));
  p.next_step.emplace("Root.b::k", signal(test::S(), DType::Float, "Root.b::k", SignalKind::DState));
  p.constraints.emplace("Root.b::x", literal(JsonValue(std::int64_t{-3})));
  p.effects.emplace("push", signal(test::V(3)));
  p.effect_output_paths.emplace("push", "Root.b.push");
  return p;
}

TEST(WrittenFormTable, BlockPrograms) {
  using ProgramCodec = RecordCborCodec<BlockProgram>;
  BlockProgram empty;
  empty.path = "Root.e";
  check_family({"block programs", {write_with<ProgramCodec>(full_program("Root.b")), write_with<ProgramCodec>(empty)},
                outcome_of<BlockProgram>([](CborReader& r) { return read_block_program(r); },
                                         written_by<ProgramCodec>),
                outcome_of<BlockProgram>(ProgramCodec::read_general, written_by<ProgramCodec>)});

  // The programs' map, keyed by path, one key that is not its program's path
  // included: each key and program read in turn.
  BlockProgram small;
  small.path = "Root.b";
  small.dynamics.emplace("Root.b::x", test::literal(JsonValue(true)));
  BlockProgramMap map;
  map.emplace("Root.b", small);
  map.emplace("Root.c", empty);
  check_family({"block program maps", {write_with<BlockProgramsCborCodec>(map)},
                outcome_of<BlockProgramMap>(BlockProgramsCborCodec::read, written_by<BlockProgramsCborCodec>),
                outcome_of<BlockProgramMap>(test::read_programs_generally, written_by<BlockProgramsCborCodec>)});
}

// Every entry kind, every field distinct and not its default: names equal
// to their keys and apart, texts past a one-byte head and beyond ASCII,
// shapes of every variant, defaults of several kinds.
BlockInterface full_interface(std::uint32_t n) {
  const auto port = [n](std::string name, std::uint64_t size, std::string unit) {
    return EntryPort{.name = std::move(name),
                     .dim = Dimension::vector(size + n),
                     .dtype = DType::Bool,
                     .unit = std::move(unit),
                     .description = "about \xC3\xA9" + std::to_string(n)};
  };
  BlockInterface i;
  i.inputs.emplace("u", InputSpec{.port = port("u", 3, "m")});
  i.inputs.emplace("in_key_\xC3\xA9", InputSpec{.port = port("declared_input_name", 70000, std::string(30, 'x'))});
  i.outputs.emplace("y", OutputSpec{.port = port("y_name", 1, "N"), .source = OutputSource::Input});
  i.outputs.emplace("z", OutputSpec{.port = {.name = "z", .dim = Dimension::matrix(2, 300), .dtype = DType::Bool,
                                             .unit = "s", .description = "zz"},
                                    .source = OutputSource::Input});
  i.states.emplace("q", StateSpec{.port = port("q", 4, "rad"), .manifold = Manifold::SO3});
  i.discrete_states.emplace("k", DiscreteStateSpec{.port = {.name = "count", .dim = Dimension::scalar(),
                                                            .dtype = DType::Bool, .unit = "1", .description = "steps"}});
  i.params.emplace("g", ParamSpec{.port = port("gain", 2, "kg"), .default_value = JsonValue(0.5)});
  i.params.emplace("h", ParamSpec{.port = port("h", 5, "kg"),
                                  .default_value = JsonValue(JsonValue::Object{{"a", JsonValue(-3)},
                                                                               {"b", JsonValue("t")}})});
  i.params.emplace("m", ParamSpec{.port = port("m", 6, "kg"), .default_value = JsonValue(70000)});
  return i;
}

TEST(WrittenFormTable, BlockInterfaces) {
  using Interfaces = BlockInterfaces;
  const auto store_text = [](const Interfaces& interfaces) {
    std::string out;
    CborWriter w(out);
    PackedListCodec<BlockInterface>::write(w, interfaces);
    return bytes_to_hex(out);
  };
  const auto row_doc = [](const BlockInterface& i) {
    const Interfaces stored = {i};
    std::string out;
    CborWriter w(out);
    write_record_cbor(w, stored[0]);
    return out;
  };
  const std::vector<std::string> docs = {row_doc(full_interface(1)), row_doc(BlockInterface{})};
  // Straight into the store after a row already there, which a declined
  // take leaves as it was, else the general way; against the general
  // reader, then packed.
  const std::function<CborResult<Interfaces>(CborReader&)> into_store = [](CborReader& r) -> CborResult<Interfaces> {
    Interfaces out = {full_interface(2)};
    KS_TRY_VOID(read_row(r, out));
    return out;
  };
  const std::function<CborResult<Interfaces>(CborReader&)> general = [](CborReader& r) -> CborResult<Interfaces> {
    Interfaces out = {full_interface(2)};
    out.push_back(KS_TRY(RecordCborCodec<BlockInterface>::read_general(r)));
    return out;
  };
  check_family({"block interfaces into the store", docs, outcome_of<Interfaces>(into_store, store_text),
                outcome_of<Interfaces>(general, store_text)});

  // The plan's table: by block path, each interface taken or read in turn,
  // against a map of values read the general way.
  using Values = SortedMap<std::string, BlockInterface>;
  using ValuesCodec = MapCodec<Values, TextCodec, General<RecordCborCodec<BlockInterface>>>;
  const BlockInterfaceMap table = {{"Root.b", full_interface(3)}, {"Root.a\xC3\xA9", full_interface(4)}};
  std::string table_doc;
  CborWriter w(table_doc);
  BlockInterfacesCborCodec::write(w, table);
  const auto table_text = [](const BlockInterfaceMap& t) {
    std::string out;
    CborWriter tw(out);
    BlockInterfacesCborCodec::write(tw, t);
    return bytes_to_hex(out);
  };
  const auto values_text = [](const Values& v) {
    std::string out;
    CborWriter vw(out);
    MapCodec<Values, TextCodec, RecordCborCodec<BlockInterface>>::write(vw, v);
    return bytes_to_hex(out);
  };
  check_family({"block interface tables",
                {table_doc},
                outcome_of<BlockInterfaceMap>(BlockInterfacesCborCodec::read, table_text),
                outcome_of<Values>(ValuesCodec::read, values_text)});
}

}  // namespace
}  // namespace kestavo

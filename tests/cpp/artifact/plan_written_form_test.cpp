// The plan readers' fast paths for block contexts and slice entries against
// their ordinary readers: on every input either the fast path declines and
// consumes nothing, or it reads what the ordinary reader reads, to the same
// position and with the same budget left.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "artifact/execution_plan_cbor.hpp"
#include "artifact/execution_slices_cbor.hpp"
#include "artifact/routing_cbor.hpp"
#include "artifact/slice_plan_record.hpp"
#include "model_codec/ids_cbor.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/plan_test_support.hpp"
#include "testing/reader_agreement.hpp"

namespace kestavo {
namespace {

using test::full_context;

using namespace test;

// Reader limits for one case: the nesting budget and scratch size a CborReader is built with, by
// default the reader's own defaults; cases lower one of them to find where the fast path starts to
// decline.
struct Limits {
  std::uint32_t budget = CborReader::kDefaultNestingBudget;
  std::size_t scratch = CborReader::kDefaultScratchSize;
};


// Every set of the entry filled, names given out of order.
std::string full_entry_bytes() {
  // The entry lists input_routes and constraints in reverse order and gives dynamics a name with a
  // two-byte UTF-8 character, so the fast path must accept unsorted names and check UTF-8.
  ExecutionSlice slice;
  slice.blocks.push_back(BlockExecutionSlice{.block_path = "Root.sub.block",
                                             .input_routes = {"in.b", "in.a"},
                                             .state_outputs = {"so"},
                                             .input_outputs = {"io"},
                                             .dynamics = {"d\xC3\xA9"},
                                             .next_step = {"ns"},
                                             .constraints = {"c1", "c0"},
                                             .effects = {"e"}});
  std::string doc;
  CborWriter w(doc);
  // The slice is written as a whole record so the entry bytes match what the writer really gives;
  // the leading map and array heads are cut off below.
  RecordCborCodec<ExecutionSlice>::write(w, slice);
  // The entry alone: after {"blocks": [ (1 + 7 + 1 bytes).
  return doc.substr(9);
}

// The whole document is the context's own map, as its record codec writes it.
std::string context_bytes(const BlockContext& c) {
  std::string doc;
  CborWriter w(doc);
  RecordCborCodec<BlockContext>::write(w, c);
  return doc;
}

// Runs the fast path and the ordinary reader over `doc`; true when the
// fast path took it.
template <class T>
bool expect_same(const std::string& doc, const Limits& limits,
                 const std::function<std::optional<T>(CborReader&)>& fast,
                 const std::function<CborResult<T>(CborReader&)>& ordinary, const std::string& label) {
  // The fast path runs first on its own reader; a decline must leave that reader exactly as built,
  // at position 0 with its full budget.
  CborReader f(doc, limits.budget, limits.scratch);
  const std::optional<T> got = fast(f);
  if (!got) {
    EXPECT_EQ(f.position(), 0u) << label;
    EXPECT_EQ(f.budget_left(), limits.budget) << label;
    return false;
  }
  // A fresh reader with the same limits, so the ordinary reader starts from the same place the
  // fast path did.
  CborReader o(doc, limits.budget, limits.scratch);
  const CborResult<T> want = ordinary(o);
  // Where the fast path accepted, the ordinary reader must also succeed; its error text goes into
  // the failure message.
  EXPECT_TRUE(want.ok()) << label << ": " << (want.ok() ? "" : want.error().debug());
  if (want.ok()) {
    EXPECT_EQ(*got, *want) << label;
  }
  // Equal position and budget mean a caller that goes on reading after either reader finds the
  // same state.
  EXPECT_EQ(f.position(), o.position()) << label;
  EXPECT_EQ(f.budget_left(), o.budget_left()) << label;
  return true;
}

// Contexts are read after one already stored, which a declined read leaves
// as it was.
BlockContexts stored_before() {
  // One stored context with a route and an output source, so a fast path that wrongly appends or
  // alters entries on decline shows up in the comparison.
  BlockContext c;
  c.block_id = BlockId{2, 1};
  c.block_path = "Root.before";
  c.input_routes = {{"in", PortId{3, 1}}};
  c.output_sources = {{"out", "state"}};
  return {c};
}

// take_written reads into the list that already holds the stored context; on a decline the list
// must still equal stored_before(), with nothing appended or changed.
const std::function<std::optional<BlockContexts>(CborReader&)> kFastContext =
    [](CborReader& r) -> std::optional<BlockContexts> {
  BlockContexts out = stored_before();
  if (out.take_written(r)) return out;
  EXPECT_EQ(out, stored_before());
  return std::nullopt;
};
// The reference result: the same stored context with the record from read_general appended, so
// both sides compare whole lists.
const std::function<CborResult<BlockContexts>(CborReader&)> kOrdinaryContext =
    [](CborReader& r) -> CborResult<BlockContexts> {
  BlockContexts out = stored_before();
  out.push_back(KS_TRY(RecordCborCodec<BlockContext>::read_general(r)));
  return out;
};

// Block slices likewise, after one already stored.
SliceBlocks blocks_before() { return {BlockExecutionSlice{.block_path = "Root.before", .dynamics = {"x"}}}; }

// Same shape as the context pair, over SliceBlocks with the stored block from blocks_before().
const std::function<std::optional<SliceBlocks>(CborReader&)> kFastEntry =
    [](CborReader& r) -> std::optional<SliceBlocks> {
  SliceBlocks out = blocks_before();
  if (out.take_written(r)) return out;
  EXPECT_EQ(out, blocks_before());
  return std::nullopt;
};
const std::function<CborResult<SliceBlocks>(CborReader&)> kOrdinaryEntry =
    [](CborReader& r) -> CborResult<SliceBlocks> {
  SliceBlocks out = blocks_before();
  out.push_back(KS_TRY(RecordCborCodec<BlockExecutionSlice>::read_general(r)));
  return out;
};

// taken is the value expect_same must return for this case: true if the fast path should accept
// the bytes, false if it should decline.
struct Case {
  std::string label;
  std::string doc;
  Limits limits;
  bool taken;  // whether the fast path takes it
};

// Each case is checked twice: expect_same compares the readers, and its return must equal taken,
// so a fast path that declines where it should accept also fails.
template <class T, std::size_t N>
void expect_cases(const Case (&cases)[N], const std::function<std::optional<T>(CborReader&)>& fast,
                  const std::function<CborResult<T>(CborReader&)>& ordinary) {
  for (const Case& c : cases) EXPECT_EQ(expect_same(c.doc, c.limits, fast, ordinary, c.label), c.taken) << c.label;
}

// Slots and slice entries use the free take_written over their codec, returning the record itself,
// not a list.
const std::function<std::optional<RoutingSlot>(CborReader&)> kFastSlot = take_written<RecordCborCodec<RoutingSlot>>;
const std::function<CborResult<RoutingSlot>(CborReader&)> kOrdinarySlot = RecordCborCodec<RoutingSlot>::read_general;

// A slot as the writer gives it, or with its keys the other way round.
std::string slot_bytes(const RoutingSlot& slot, bool version_first = false) {
  // The map is written by hand so the key order can be chosen; with version_first false it writes
  // value then version.
  std::string doc;
  CborWriter w(doc);
  w.map(2);
  if (version_first) {
    w.text("version");
    w.uint(slot.version);
  }
  w.text("value");
  // A vacant slot writes CBOR null for its value.
  if (slot.value) {
    write_id(w, *slot.value);
  } else {
    w.null();
  }
  if (!version_first) {
    w.text("version");
    w.uint(slot.version);
  }
  return doc;
}

const std::function<std::optional<SliceEntry>(CborReader&)> kFastSliceEntry = take_written<SliceEntryCodec>;
const std::function<CborResult<SliceEntry>(CborReader&)> kOrdinarySliceEntry = SliceEntryCodec::read_general;

std::string slice_entry_bytes(const SliceEntry& entry) {
  std::string doc;
  CborWriter w(doc);
  SliceEntryCodec::write(w, entry);
  return doc;
}

// `doc` with `from` (which must occur) replaced by `to` at its first place.
std::string replaced(std::string doc, std::string_view from, std::string_view to) {
  // A missing pattern fails the test and prints the pattern in hex; the document is then returned
  // unchanged.
  const std::size_t at = doc.find(from);
  EXPECT_NE(at, std::string::npos) << bytes_to_hex(std::string(from));
  if (at != std::string::npos) doc.replace(at, from.size(), to);
  return doc;
}

TEST(PlanWrittenForm, ContextCasesReadAsTheOrdinaryReaderDoes) {
  // full_context(41) gives a context whose idx is 41, matched below.
  const std::string doc = context_bytes(full_context(41));
  // CBOR text head 0x63 for the three-byte "idx", then 0x18, a one-byte unsigned argument, holding
  // 0x29 = 41.
  const std::string idx = "\x63idx\x18\x29";
  // Heads longer than needed (0x78 0x05 for a five-byte text, 0x1A with four argument bytes) and
  // unsorted or repeated sources are still taken; a tag (0xC6), an indefinite array (0x9F), a
  // byte-string key or an idx needing eight bytes (2^32 + 41) are declined. The budget and scratch
  // pairs mark the least values the fast path accepts this document with.
  const Case cases[] = {
      {"written", doc, {}, true},
      {"long text head", replaced(doc, "\x65" "car", "\x78\x05" "car"), {}, true},
      {"long array head", replaced(doc, "\x82\x82\x61u", std::string("\x98\x02\x82\x61u", 5)), {}, true},
      {"long idx head", replaced(doc, idx, std::string("\x63idx\x1A\x00\x00\x00\x29", 9)), {}, true},
      {"null idx", replaced(doc, idx, std::string("\x63idx\x1A\xFF\xFF\xFF\xFF", 9)), {}, true},
      {"even version", replaced(doc, "\x67version\x03", "\x67version\x04"), {}, true},
      {"idx past 32 bits", replaced(doc, idx, std::string("\x63idx\x1B\x00\x00\x00\x01\x00\x00\x00\x29", 13)), {}, false},
      {"tagged name", replaced(doc, "\x65" "car", "\xC6\x65" "car"), {}, false},
      {"invalid UTF-8 name", replaced(doc, "car\xC3\xA9", "car\xC3\x28"), {}, false},
      {"indefinite list", replaced(doc, "\x81\x83\x61k", "\x9F\x83\x61k"), {}, false},
      {"sources out of order", replaced(doc, "\x61w\x65other\x61y", "\x61y\x65other\x61w"), {}, true},
      {"sources repeated", replaced(doc, "\x61w\x65other\x61y", "\x61y\x65other\x61y"), {}, true},
      {"byte-string key", replaced(doc, "\x6A" "block_name", "\x4A" "block_name"), {}, false},
      {"budget 4", doc, {4, CborReader::kDefaultScratchSize}, false},
      {"budget 5", doc, {5, CborReader::kDefaultScratchSize}, true},
      {"scratch 20", doc, {CborReader::kDefaultNestingBudget, 20}, false},
      {"scratch 21", doc, {CborReader::kDefaultNestingBudget, 21}, true},
  };
  expect_cases(cases, kFastContext, kOrdinaryContext);
}

TEST(PlanWrittenForm, EntryCasesReadAsTheOrdinaryReaderDoes) {
  const std::string doc = full_entry_bytes();
  // 0x99 0x00 0x02 is an array head with a two-byte length of 2. Replacing the one-name set with
  // 0x40, an empty byte string, must be declined.
  const Case cases[] = {
      {"written", doc, {}, true},
      {"long text head", replaced(doc, "\x62so", "\x78\x02so"), {}, true},
      {"long array head", replaced(doc, "\x82\x62" "c0", std::string("\x99\x00\x02\x62" "c0", 6)), {}, true},
      {"names out of order and repeated", replaced(doc, "\x62" "c0\x62" "c1", "\x62" "c1\x62" "c1"), {}, true},
      {"tagged path", replaced(doc, "\x6ERoot", "\xC6\x6ERoot"), {}, false},
      {"invalid UTF-8 name", replaced(doc, "d\xC3\xA9", "d\xC3\xC3"), {}, false},
      {"indefinite set", replaced(doc, "\x81\x62so", "\x9F\x62so\xFF"), {}, false},
      {"byte-string set", replaced(doc, "\x81\x62so", "\x40"), {}, false},
      {"budget 1", doc, {1, CborReader::kDefaultScratchSize}, false},
      {"budget 2", doc, {2, CborReader::kDefaultScratchSize}, true},
      {"scratch 12", doc, {CborReader::kDefaultNestingBudget, 12}, false},
      {"scratch 13", doc, {CborReader::kDefaultNestingBudget, 13}, true},
  };
  expect_cases(cases, kFastEntry, kOrdinaryEntry);
}

TEST(PlanWrittenForm, RoutingSlotCasesReadAsTheOrdinaryReaderDoes) {
  // 300 is written as 0x19 0x01 0x2C and 70001 as 0x1A 0x00 0x01 0x11 0x71 (0x11171); the cases
  // below patch those exact bytes.
  const std::string held = slot_bytes(RoutingSlot{PortId{300, 5}, 70001});
  const std::string vacant = slot_bytes(RoutingSlot{std::nullopt, 0});
  // Undefined (0xF7) in place of null is still taken as a vacant value. Keys in the other order or
  // a changed key name are declined, so the fast path depends on the writer's key order.
  const Case cases[] = {
      {"held", held, {}, true},
      {"vacant", vacant, {}, true},
      {"undefined value", replaced(vacant, "\xF6", "\xF7"), {}, true},
      {"tagged value", replaced(held, "\xA2\x63idx", "\xC6\xA2\x63idx"), {}, false},
      {"null idx", replaced(held, "\x63idx\x19\x01\x2C", "\x63idx\x1A\xFF\xFF\xFF\xFF"), {}, true},
      {"version past 32 bits", replaced(held, std::string("\x1A\x00\x01\x11\x71", 5),
                                        std::string("\x1B\x00\x00\x00\x01\x00\x01\x11\x71", 9)), {}, false},
      {"keys the other way round", slot_bytes(RoutingSlot{PortId{300, 5}, 70001}, true), {}, false},
      {"another key", replaced(held, "\x65value", "\x65vXlue"), {}, false},
      {"budget 1", held, {1, CborReader::kDefaultScratchSize}, false},
      {"budget 2", held, {2, CborReader::kDefaultScratchSize}, true},
      {"scratch 6", held, {CborReader::kDefaultNestingBudget, 6}, false},
      {"scratch 7", held, {CborReader::kDefaultNestingBudget, 7}, true},
  };
  expect_cases(cases, kFastSlot, kOrdinarySlot);
}

TEST(PlanWrittenForm, SliceEntryCasesReadAsTheOrdinaryReaderDoes) {
  // 0x83 is the head of the entry's three-element array, so a tag is inserted right after it, or
  // it is swapped for the indefinite head 0x9F with a break byte 0xFF appended.
  const std::string doc = slice_entry_bytes(SliceEntry{70000, Dimension::matrix(3, 4), "Root.sub::x\xC3\xA9"});
  const Case cases[] = {
      {"written", doc, {}, true},
      {"vector", slice_entry_bytes(SliceEntry{1, Dimension::vector(9), "k"}), {}, true},
      {"scalar", slice_entry_bytes(SliceEntry{0, Dimension::scalar(), ""}), {}, true},
      {"tagged start", replaced(doc, "\x83", "\x83\xC6"), {}, false},
      {"indefinite triple", replaced(doc, "\x83", "\x9F") + "\xFF", {}, false},
      {"invalid UTF-8 key", replaced(doc, "x\xC3\xA9", "x\xC3\xC3"), {}, false},
      {"budget 2", doc, {2, CborReader::kDefaultScratchSize}, false},
      {"budget 3", doc, {3, CborReader::kDefaultScratchSize}, true},
      {"scratch 5", doc, {CborReader::kDefaultNestingBudget, 5}, false},
      {"scratch 6", doc, {CborReader::kDefaultNestingBudget, 6}, true},
  };
  expect_cases(cases, kFastSliceEntry, kOrdinarySliceEntry);
}

// Every prefix and every byte changed in a few ways: the fast path declines
// or agrees with the ordinary reader.
template <class T>
void mutate_everywhere(const std::string& doc, const std::function<std::optional<T>(CborReader&)>& fast,
                       const std::function<CborResult<T>(CborReader&)>& ordinary) {
  // n stays below the full size, so every prefix is truncated and must be declined with nothing
  // consumed.
  for (std::size_t n = 0; n < doc.size(); ++n) {
    EXPECT_FALSE(expect_same(doc.substr(0, n), Limits{}, fast, ordinary, "prefix " + std::to_string(n)));
  }
  // Each byte is XORed with five masks; the fast path may accept or decline each changed form, and
  // only agreement with the ordinary reader is checked.
  for (std::size_t at = 0; at < doc.size(); ++at) {
    for (const unsigned char x : {0x01, 0x20, 0x40, 0x80, 0xFF}) {
      std::string m = doc;
      // The XOR goes through unsigned char so that bytes with the high bit set are not
      // sign-extended.
      m[at] = static_cast<char>(static_cast<unsigned char>(m[at]) ^ x);
      expect_same(m, Limits{}, fast, ordinary, "byte " + std::to_string(at) + " ^ " + std::to_string(x));
    }
  }
}

TEST(PlanWrittenForm, EveryPrefixAndChangedByteAgrees) {
  mutate_everywhere(context_bytes(full_context(41)), kFastContext, kOrdinaryContext);
  mutate_everywhere(full_entry_bytes(), kFastEntry, kOrdinaryEntry);
  mutate_everywhere(slot_bytes(RoutingSlot{PortId{300, 5}, 70001}), kFastSlot, kOrdinarySlot);
  // A vacant slot with a nonzero version, so the mutations also reach a null value next to a
  // version byte that is not 0.
  mutate_everywhere(slot_bytes(RoutingSlot{std::nullopt, 2}), kFastSlot, kOrdinarySlot);
  mutate_everywhere(slice_entry_bytes(SliceEntry{70000, Dimension::matrix(3, 4), "Root.sub::x\xC3\xA9"}),
                    kFastSliceEntry, kOrdinarySliceEntry);
}

// Whole lists read through the fast paths equal what was written.
TEST(PlanWrittenForm, ListsRoundTrip) {
  ExecutionPlan plan;
  BlockContext other = full_context(41);
  other.block_path = "Root.other";
  // A default context between two full ones that differ only in path, so the list reader meets
  // both a full and an empty record.
  plan.contexts = {full_context(41), BlockContext{}, other};
  std::string doc;
  CborWriter w(doc);
  RecordCborCodec<ExecutionPlan>::write(w, plan);
  CborReader r(doc);
  // read is used here, not read_general, so the plan's lists go through the fast paths.
  const CborResult<ExecutionPlan> back = RecordCborCodec<ExecutionPlan>::read(r);
  ASSERT_TRUE(back.ok()) << back.error().debug();
  EXPECT_EQ(*back, plan);
  // Stored and restored contexts write the bytes their values write.
  std::string again;
  CborWriter aw(again);
  RecordCborCodec<ExecutionPlan>::write(aw, *back);
  EXPECT_EQ(bytes_to_hex(again), bytes_to_hex(doc));
  ASSERT_EQ(back->contexts.size(), 3u);
  // Stored contexts expose owned() to get the BlockContext value, which must equal what was
  // written.
  EXPECT_EQ(back->contexts[0].owned(), full_context(41));
  EXPECT_EQ(back->contexts[1].owned(), BlockContext{});
  EXPECT_EQ(back->contexts[2], other);
  // The third context compares equal to other, and writing its owned value gives the same bytes as
  // writing other.
  EXPECT_EQ(context_bytes(back->contexts[2].owned()), context_bytes(other));

  ExecutionSlice slice;
  slice.blocks.push_back({.block_path = "Root.a", .input_routes = {"u"}, .effects = {"e"}});
  // An empty block path and a block with neither dynamics nor next_step check empty values on the
  // way back.
  slice.blocks.push_back({.block_path = "", .input_routes = {"u"}, .effects = {"e"}});
  slice.blocks.push_back({.block_path = "Root.b", .dynamics = {"x", "x"}, .next_step = {"\xC3\xA9"}});
  std::string sdoc;
  CborWriter sw(sdoc);
  RecordCborCodec<ExecutionSlice>::write(sw, slice);
  CborReader sr(sdoc);
  const CborResult<ExecutionSlice> sback = RecordCborCodec<ExecutionSlice>::read(sr);
  ASSERT_TRUE(sback.ok()) << sback.error().debug();
  EXPECT_EQ(*sback, slice);
  EXPECT_EQ(sback->blocks[2].get<"block_path">(), "Root.b");
  // dynamics was given "x" twice, yet one name is read back while the whole slice still compared
  // equal above.
  ASSERT_EQ(sback->blocks[2].get<"dynamics">().size(), 1u);
  ASSERT_EQ(sback->blocks[2].get<"next_step">().size(), 1u);
  EXPECT_EQ(sback->blocks[2].get<"next_step">()[0], "\xC3\xA9");
  EXPECT_TRUE(sback->blocks[1].get<"dynamics">().empty());
}

// The readers that try the written form first (a fast path, then the
// ordinary reader where it declines) against the ordinary readers: the same
// outcome on every changed form.
TEST(PlanWrittenForm, FastFirstAndOrdinaryReadersAgreeOnEveryForm) {
  // fast_first combines a fast path with its ordinary reader, giving the reader that tries the
  // written form first and falls back where it declines.
  const auto first = [](const auto& fast, const auto& ordinary) { return fast_first(fast, ordinary); };
  // Both a full and a default context, so forms derived from an empty record are covered as well.
  for (const BlockContext& c : {full_context(41), BlockContext{}}) {
    expect_readers_agree_on_every_form<BlockContexts>(context_bytes(c), first(kFastContext, kOrdinaryContext),
                                                      kOrdinaryContext);
  }
  expect_readers_agree_on_every_form<SliceBlocks>(full_entry_bytes(), first(kFastEntry, kOrdinaryEntry),
                                                  kOrdinaryEntry);
  for (const RoutingSlot& slot : {RoutingSlot{PortId{300, 5}, 70001}, RoutingSlot{std::nullopt, 0}}) {
    expect_readers_agree_on_every_form<RoutingSlot>(slot_bytes(slot), first(kFastSlot, kOrdinarySlot), kOrdinarySlot);
  }
  for (const SliceEntry& entry :
       {SliceEntry{70000, Dimension::matrix(3, 4), "Root.sub::x\xC3\xA9"}, SliceEntry{0, Dimension::scalar(), ""}}) {
    // The scalar entry with start 0 and an empty key gives the smallest written triple.
    expect_readers_agree_on_every_form<SliceEntry>(slice_entry_bytes(entry), first(kFastSliceEntry, kOrdinarySliceEntry),
                                                   kOrdinarySliceEntry);
  }
}

}  // namespace
}  // namespace kestavo

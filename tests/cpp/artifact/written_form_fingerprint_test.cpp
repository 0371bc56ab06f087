// Each record of a written form, fingerprinted one by one: the artifact's
// (every record its document reaches, per schema version) and the
// description's JSON form (every record a system reaches). A record's
// fingerprint is taken over its fields in order: each name and presence,
// the written kinds its codec declares (with those of its codec
// arguments), the names of the records the codec holds and the variant
// names it writes (testing/written_form_walk.hpp). No C++ type name enters
// it: a codec renamed or code moved keeps it. A held record counts by name
// only, so a change names the record it was made in.
//
// The tables below are written by hand: nothing regenerates them. A failure
// says which record changed and what to do.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "artifact/artifact.hpp"
#include "codec/record.hpp"
#include "testing/written_form_walk.hpp"
#include "testing/written_record_names.hpp"

namespace kestavo {

// A small written form, changed one way per case: a plan of ports, which
// later holds notes too.
namespace fingerprint_test {

enum Change {
  kBase,
  kFieldRenamed,
  kFieldsSwapped,
  kCodecChanged,
  kCodecRenamed,
  kMadeRequired,
  kFieldInserted,
  kOptionalAppended,
  kRequiredAppended,
  kRecordAdded,
};

template <Change C>
struct Port {
  std::string name;
  std::string unit;
  std::string note;
};
template <Change C>
struct Note {
  std::string text;
};
template <Change C>
struct Plan {
  std::string title;
  std::vector<Port<C>> ports;
  std::vector<Note<C>> notes;
};

// TextCodec under another name.
struct Label : TextCodec {};

template <Change C>
constexpr auto port_fields() {
  using P = Port<C>;
  constexpr auto name = field<TextCodec>("name", &P::name, kRequired);
  constexpr auto unit = field<TextCodec>("unit", &P::unit);
  if constexpr (C == kFieldRenamed) {
    return std::tuple{name, field<TextCodec>("units", &P::unit)};
  } else if constexpr (C == kFieldsSwapped) {
    return std::tuple{unit, name};
  } else if constexpr (C == kCodecChanged) {
    return std::tuple{name, field<OptionalCodec<TextCodec>>("unit", &P::unit)};
  } else if constexpr (C == kCodecRenamed) {
    return std::tuple{name, field<Label>("unit", &P::unit)};
  } else if constexpr (C == kMadeRequired) {
    return std::tuple{name, field<TextCodec>("unit", &P::unit, kRequired)};
  } else if constexpr (C == kFieldInserted) {
    return std::tuple{name, field<TextCodec>("note", &P::note), unit};
  } else if constexpr (C == kOptionalAppended) {
    return std::tuple{name, unit, field<TextCodec>("note", &P::note)};
  } else if constexpr (C == kRequiredAppended) {
    return std::tuple{name, unit, field<TextCodec>("note", &P::note, kRequired)};
  } else {
    return std::tuple{name, unit};
  }
}

template <Change C>
constexpr auto plan_fields() {
  using P = Plan<C>;
  constexpr auto title = field<TextCodec>("title", &P::title);
  constexpr auto ports = field<ListCodec<RecordCborCodec<Port<C>>>>("ports", &P::ports);
  if constexpr (C == kRecordAdded) {
    return std::tuple{title, ports, field<ListCodec<RecordCborCodec<Note<C>>>>("notes", &P::notes)};
  } else {
    return std::tuple{title, ports};
  }
}

}  // namespace fingerprint_test

template <fingerprint_test::Change C>
struct RecordFields<fingerprint_test::Port<C>> {
  static constexpr auto fields = fingerprint_test::port_fields<C>();
};
template <fingerprint_test::Change C>
struct RecordFields<fingerprint_test::Note<C>> {
  static constexpr auto fields = std::tuple{field<TextCodec>("text", &fingerprint_test::Note<C>::text)};
};
template <fingerprint_test::Change C>
struct RecordFields<fingerprint_test::Plan<C>> {
  static constexpr auto fields = fingerprint_test::plan_fields<C>();
};

// The same name in every case.
template <fingerprint_test::Change C>
inline constexpr std::string_view kRecordName<fingerprint_test::Port<C>> = "Port";
template <fingerprint_test::Change C>
inline constexpr std::string_view kRecordName<fingerprint_test::Note<C>> = "Note";
template <fingerprint_test::Change C>
inline constexpr std::string_view kRecordName<fingerprint_test::Plan<C>> = "Plan";

namespace {

// ---- Fingerprints -------------------------------------------------------------------

struct RecordFingerprint {
  std::string record;
  std::uint64_t fingerprint = 0;
  friend bool operator==(const RecordFingerprint&, const RecordFingerprint&) = default;
};

struct VersionFingerprints {
  std::uint32_t version = 0;
  std::vector<RecordFingerprint> records;
};

// FNV-1a over the bytes of each token.
struct Hash {
  std::uint64_t value = 0xcbf29ce484222325ull;
  void byte(unsigned char b) { value = (value ^ b) * 0x100000001b3ull; }
  void number(std::uint64_t n) {
    for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>(n >> (8 * i)));
  }
  void text(std::string_view s) {
    number(s.size());
    for (char c : s) byte(static_cast<unsigned char>(c));
  }
};

// The fingerprint of a record of the form's first `count` fields.
std::uint64_t fingerprint(const WrittenForm& form, std::size_t count) {
  Hash h;
  h.number(count);
  for (const WrittenField& field : form.fields.first(count)) {
    h.text(field.spec.name);
    h.byte(field.spec.required ? 1 : 0);
    h.byte(field.spec.required_in_array ? 1 : 0);
    h.number(field.kinds.size());
    for (const CodecKind& kind : field.kinds) {
      h.text(kind.kind);
      h.number(kind.args);
    }
    h.number(field.held.size());
    for (const HeldForm& held : field.held) {
      if (held.record) {
        h.byte('R');
        h.text(held.record->record);
      } else {
        h.byte('N');
        h.number(held.names.size());
        for (std::string_view name : held.names) h.text(name);
      }
    }
  }
  return h.value;
}

// Whether a record recorded as `recorded` is `form` without some of its
// trailing optional fields: documents of the old form still read (a map
// by key, a shorter array form by position).
bool is_form_without_trailing_optionals(const WrittenForm& form, std::uint64_t recorded) {
  for (std::size_t n = form.fields.size(); n > 0; --n) {
    const FieldSpec& last = form.fields[n - 1].spec;
    if (last.required || last.required_in_array) return false;
    if (fingerprint(form, n - 1) == recorded) return true;
  }
  return false;
}

// Every record the walk reached, in the order met, with its fingerprint.
std::vector<RecordFingerprint> record_fingerprints(const WrittenFormWalk& walk) {
  std::vector<RecordFingerprint> out;
  for (const WrittenForm* form : walk.forms) {
    out.push_back({std::string(form->record), fingerprint(*form, form->fields.size())});
  }
  return out;
}

enum class ChangeKind { Changed, Added, Removed };

struct FingerprintChange {
  ChangeKind kind;
  std::string record;
  std::uint64_t now = 0;
  // Changed only by optional fields appended last.
  bool old_form_reads = false;
};

const RecordFingerprint* find_record(const std::vector<RecordFingerprint>& table, std::string_view record) {
  for (const RecordFingerprint& r : table) {
    if (r.record == record) return &r;
  }
  return nullptr;
}

// What differs from the recorded table, in the order met, then the records
// no longer reached.
std::vector<FingerprintChange> fingerprint_changes(const std::vector<RecordFingerprint>& recorded,
                                                   const WrittenFormWalk& walk) {
  std::vector<FingerprintChange> out;
  const std::vector<RecordFingerprint> now = record_fingerprints(walk);
  for (std::size_t i = 0; i < now.size(); ++i) {
    const RecordFingerprint& r = now[i];
    const RecordFingerprint* was = find_record(recorded, r.record);
    if (!was) {
      out.push_back({ChangeKind::Added, r.record, r.fingerprint});
    } else if (was->fingerprint != r.fingerprint) {
      out.push_back({ChangeKind::Changed, r.record, r.fingerprint,
                     is_form_without_trailing_optionals(*walk.forms[i], was->fingerprint)});
    }
  }
  for (const RecordFingerprint& r : recorded) {
    if (!find_record(now, r.record)) out.push_back({ChangeKind::Removed, r.record, 0});
  }
  return out;
}

// `{"Port", 0x...}`, as the tables hold it.
std::string entry_text(std::string_view record, std::uint64_t fingerprint) {
  char hex[19];
  std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(fingerprint));
  return "{\"" + std::string(record) + "\", " + hex + "}";
}

void PrintTo(const RecordFingerprint& r, std::ostream* os) { *os << entry_text(r.record, r.fingerprint); }

std::string plan_message(const FingerprintChange& c, std::uint32_t version) {
  const std::string never = " (never edit version " + std::to_string(version) + "'s entry)";
  const std::string raise = ": raise kCompiledPlanSchemaVersion and ";
  switch (c.kind) {
    case ChangeKind::Changed:
      return "the plan's written form changed for record " + c.record + raise + "record " +
             entry_text(c.record, c.now) + " under the new version in kPlanFingerprints" + never;
    case ChangeKind::Added:
      return "the plan's written form now reaches record " + c.record + raise + "record " +
             entry_text(c.record, c.now) + " under the new version in kPlanFingerprints" + never;
    case ChangeKind::Removed:
      return "the plan's written form no longer reaches record " + c.record + raise +
             "leave it out of the new version's entry in kPlanFingerprints" + never;
  }
  return "";
}

// No entry for the current version: the whole entry to add.
std::string plan_version_message(std::uint32_t version, const std::vector<RecordFingerprint>& now) {
  std::string out = "no fingerprints are recorded for schema version " + std::to_string(version) +
                    ": add this entry to kPlanFingerprints (never edit an older one):\n    {" +
                    std::to_string(version) + ",\n     {\n";
  for (const RecordFingerprint& r : now) out += "         " + entry_text(r.record, r.fingerprint) + ",\n";
  return out + "     }},";
}

// Whether old descriptions still read is said of the record that changed;
// a record newly reached or no longer reached follows from it.
std::string description_message(const FingerprintChange& c) {
  const std::string table = " in kDescriptionFingerprints";
  switch (c.kind) {
    case ChangeKind::Changed:
      return "the description's written form changed for record " + c.record +
             (c.old_form_reads ? ": descriptions stored in the old form still read (the fields it gains are "
                                 "optional and last); record "
                               : ": descriptions stored in the old form will no longer read as written; only if "
                                 "that is meant, record ") +
             entry_text(c.record, c.now) + table;
    case ChangeKind::Added:
      return "the description's written form now reaches record " + c.record + ": record " +
             entry_text(c.record, c.now) + table;
    case ChangeKind::Removed:
      return "the description's written form no longer reaches record " + c.record +
             ": remove its entry from kDescriptionFingerprints";
  }
  return "";
}

// ---- The check itself, over the small form ----------------------------------------------

template <fingerprint_test::Change C>
WrittenFormWalk fixture_walk() {
  return written_form_walk<fingerprint_test::Plan<C>>();
}
template <fingerprint_test::Change C>
std::vector<RecordFingerprint> fixture_fingerprints() {
  return record_fingerprints(fixture_walk<C>());
}

TEST(WrittenFormFingerprint, EachRecordOnceByItsName) {
  using namespace fingerprint_test;
  const std::vector<RecordFingerprint> expected = {
      {"Plan", 0x7061cc60cce8d4a9},
      {"Port", 0x4f29afebdeec472f},
  };
  EXPECT_EQ(fixture_fingerprints<kBase>(), expected);
  // A record that holds a changed one keeps its fingerprint.
  EXPECT_EQ(fixture_fingerprints<kFieldInserted>()[0], expected[0]);
}

TEST(WrittenFormFingerprint, ChangesNameTheRecordChangedAndWhatToDo) {
  using namespace fingerprint_test;
  const std::vector<RecordFingerprint> base = fixture_fingerprints<kBase>();
  const std::vector<RecordFingerprint> added = fixture_fingerprints<kRecordAdded>();
  enum Form { kPlanForm, kDescriptionForm };
  struct Case {
    const char* what;
    Form form;
    std::vector<RecordFingerprint> recorded;
    WrittenFormWalk now;
    std::vector<std::string> messages;
  };
  // The messages for a changed record, given its entry.
  const auto plan = [](std::string_view record, std::string_view entry) {
    return "the plan's written form changed for record " + std::string(record) +
           ": raise kCompiledPlanSchemaVersion and record " + std::string(entry) +
           " under the new version in kPlanFingerprints (never edit version 8's entry)";
  };
  const auto no_longer_reads = [](std::string_view record, std::string_view entry) {
    return "the description's written form changed for record " + std::string(record) +
           ": descriptions stored in the old form will no longer read as written; only if that is meant, record " +
           std::string(entry) + " in kDescriptionFingerprints";
  };
  const auto still_reads = [](std::string_view record, std::string_view entry) {
    return "the description's written form changed for record " + std::string(record) +
           ": descriptions stored in the old form still read (the fields it gains are optional and last); "
           "record " +
           std::string(entry) + " in kDescriptionFingerprints";
  };
  const Case cases[] = {
      {"nothing changed", kPlanForm, base, fixture_walk<kBase>(), {}},
      {"a codec renamed", kPlanForm, base, fixture_walk<kCodecRenamed>(), {}},
      {"a field renamed", kPlanForm, base, fixture_walk<kFieldRenamed>(),
       {plan("Port", R"({"Port", 0x90376953cbbfccd3})")}},
      {"fields swapped", kPlanForm, base, fixture_walk<kFieldsSwapped>(),
       {plan("Port", R"({"Port", 0xb1b57320daa9cabf})")}},
      {"a codec changed to one of another written kind", kPlanForm, base, fixture_walk<kCodecChanged>(),
       {plan("Port", R"({"Port", 0xbd33c92fa25a7991})")}},
      {"a field made required", kPlanForm, base, fixture_walk<kMadeRequired>(),
       {plan("Port", R"({"Port", 0x2d2db2c297e8db72})")}},
      {"a field inserted", kPlanForm, base, fixture_walk<kFieldInserted>(),
       {plan("Port", R"({"Port", 0x1002041d072efdf4})")}},
      {"an optional field appended last", kPlanForm, base, fixture_walk<kOptionalAppended>(),
       {plan("Port", R"({"Port", 0x9b8d5ad9f47e39b0})")}},
      {"a record added", kPlanForm, base, fixture_walk<kRecordAdded>(),
       {plan("Plan", R"({"Plan", 0xc2ce2f3d1a45d7fd})"),
        "the plan's written form now reaches record Note: raise kCompiledPlanSchemaVersion and record "
        R"({"Note", 0xfdc30a9156178e41})"
        " under the new version in kPlanFingerprints (never edit version 8's entry)"}},
      {"a record removed", kPlanForm, added, fixture_walk<kBase>(),
       {plan("Plan", R"({"Plan", 0x7061cc60cce8d4a9})"),
        "the plan's written form no longer reaches record Note: raise kCompiledPlanSchemaVersion and leave it "
        "out of the new version's entry in kPlanFingerprints (never edit version 8's entry)"}},
      {"a description's field renamed", kDescriptionForm, base, fixture_walk<kFieldRenamed>(),
       {no_longer_reads("Port", R"({"Port", 0x90376953cbbfccd3})")}},
      {"a description's optional field appended last", kDescriptionForm, base, fixture_walk<kOptionalAppended>(),
       {still_reads("Port", R"({"Port", 0x9b8d5ad9f47e39b0})")}},
      {"a description's required field appended last", kDescriptionForm, base, fixture_walk<kRequiredAppended>(),
       {no_longer_reads("Port", R"({"Port", 0x09dc223e12c20add})")}},
      // The list of notes is an optional field appended last; what the notes
      // hold is new.
      {"a description's record added", kDescriptionForm, base, fixture_walk<kRecordAdded>(),
       {still_reads("Plan", R"({"Plan", 0xc2ce2f3d1a45d7fd})"),
        R"(the description's written form now reaches record Note: record {"Note", 0xfdc30a9156178e41} in )"
        "kDescriptionFingerprints"}},
      {"a description's record removed", kDescriptionForm, added, fixture_walk<kBase>(),
       {no_longer_reads("Plan", R"({"Plan", 0x7061cc60cce8d4a9})"),
        "the description's written form no longer reaches record Note: remove its entry from "
        "kDescriptionFingerprints"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> messages;
    for (const FingerprintChange& change : fingerprint_changes(c.recorded, c.now)) {
      messages.push_back(c.form == kPlanForm ? plan_message(change, 8) : description_message(change));
    }
    EXPECT_EQ(messages, c.messages) << c.what;
  }
}

// A version raised without an entry: the whole entry to add.
TEST(WrittenFormFingerprint, AVersionWithoutAnEntryGetsTheEntryToAdd) {
  EXPECT_EQ(plan_version_message(9, fixture_fingerprints<fingerprint_test::kBase>()),
            "no fingerprints are recorded for schema version 9: add this entry to kPlanFingerprints (never edit "
            "an older one):\n"
            "    {9,\n"
            "     {\n"
            "         {\"Plan\", 0x7061cc60cce8d4a9},\n"
            "         {\"Port\", 0x4f29afebdeec472f},\n"
            "     }},");
}

// ---- The plan and the description -------------------------------------------------------

// The expression nodes, which the plan and the description reach alike, as
// version 8 and the description record them. Never edited (version 8's
// entry holds them): a node that changes gets an entry of its own in each
// table, which stands before these and is found first.
const std::vector<RecordFingerprint> kExprNodeFingerprints8 = {
    {"ExprNode::List", 0x0cf3153b9a12fb74},
    {"ExprNode::Index", 0x56cbb71401ef3ee6},
    {"IntegerSelectorFields", 0xdaae2586bbec7b46},
    {"SliceSelectorFields", 0x76d5c146e5adbd91},
    {"ExprNode::Expr", 0xa959d3516c28c09a},
    {"ExprNode::Signal", 0xbc155afbe8b54929},
    {"ExprNode::Literal", 0x83de9a41ce36bc2f},
    {"ExprNode::Resource", 0x8c00452a5d964d20},
};

std::vector<RecordFingerprint> joined(std::vector<RecordFingerprint> records,
                                      const std::vector<RecordFingerprint>& more) {
  records.insert(records.end(), more.begin(), more.end());
  return records;
}

// Every record the artifact's document reaches, per schema version. A
// version's entry is never edited: a change to the form raises the version
// and records the new fingerprints under it.
const VersionFingerprints kPlanFingerprints[] = {
    {8, joined(
            {
                {"Envelope", 0x0913644d6e072ec5},
                {"CompiledPlan", 0x103e8731dee7d5b8},
                {"Routing", 0xf5ae3c309be26a8c},
                {"RoutingSlot", 0xd2c72680fcec8d76},
                {"StoredId", 0x7c102e5b7ea367e6},
                {"ExecutionSchedule", 0xacf1f28160d78a18},
                {"StoredGraph", 0x2647840acced3652},
                {"VectorLayout", 0xa00ab5f98149f431},
                {"SignalMapping", 0x5895967e9c6ea10d},
                {"ManifoldMapping", 0xb59f0e349575aa11},
                {"ExecutionPlan", 0x12c8bc8f09379030},
                {"BlockContext", 0x75c0b640e0e206cb},
                {"SlicePlan", 0xcbf20f134679bc79},
                {"ExecutionSlices", 0xb8934cb149d087da},
                {"ExecutionSlice", 0x7d4ef353f5ae953f},
                {"BlockExecutionSlice", 0xb620690d7fb01520},
                {"JacobianPlan", 0xebb01a4a76e1935b},
                {"JacobianRequestIr", 0xd49ec995e96371f1},
                {"PortIr", 0xe685ff8ad4a04df0},
                {"BlockInterface", 0x4e5d2ef2252677f9},
                {"InputSpec", 0x3f1667ea67f76e01},
                {"OutputSpec", 0x4b729b06be546558},
                {"StateSpec", 0xd6170624561b3945},
                {"DiscreteStateSpec", 0x3f1667ea67f76e01},
                {"ParamSpec", 0x5594d509848616cd},
                {"BlockProgram", 0x82aff58568ea2aed},
                {"ResourceIr", 0xf545a70e1bd780e4},
                {"EffectLayout", 0x24f8bf6335a2e909},
                {"Diagnostic", 0xb5dd1fb5d7f61ccf},
            },
            kExprNodeFingerprints8)},
};

// Every record a description's JSON form reaches. It has no version:
// descriptions stored before are read by these lists.
const std::vector<RecordFingerprint> kDescriptionFingerprints = joined(
    {
        {"SystemIr", 0x17f249aee337fa5e},
        {"BlockIr", 0x0d3481c4ad448d7f},
        {"PortDecl", 0x7d8f76f2760e39d1},
        {"JacobianRequestIr", 0xd49ec995e96371f1},
        {"ConnectionIr", 0x6ca1c13b8dc582a6},
        {"PortIr", 0xe685ff8ad4a04df0},
        {"ResourceIr", 0xf545a70e1bd780e4},
    },
    kExprNodeFingerprints8);

TEST(WrittenFormFingerprint, PlanRecordsAreThoseOfTheSchemaVersion) {
  const WrittenFormWalk walk = written_form_walk<artifact_codecs::Envelope>();
  const VersionFingerprints* recorded = nullptr;
  for (const VersionFingerprints& entry : kPlanFingerprints) {
    if (entry.version == kCompiledPlanSchemaVersion) recorded = &entry;
  }
  if (!recorded) {
    ADD_FAILURE() << plan_version_message(kCompiledPlanSchemaVersion, record_fingerprints(walk));
    return;
  }
  for (const FingerprintChange& c : fingerprint_changes(recorded->records, walk)) {
    ADD_FAILURE() << plan_message(c, kCompiledPlanSchemaVersion);
  }
}

TEST(WrittenFormFingerprint, DescriptionRecordsAreThoseRecorded) {
  for (const FingerprintChange& c : fingerprint_changes(kDescriptionFingerprints, written_form_walk<SystemIr>())) {
    ADD_FAILURE() << description_message(c);
  }
}

}  // namespace
}  // namespace kestavo

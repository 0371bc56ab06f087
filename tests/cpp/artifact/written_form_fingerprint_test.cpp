// Each record of a written form, fingerprinted one by one: the artifact's
// (every record its document reaches, per schema version) and the
// description's JSON form (every record a system reaches). A record's
// fingerprint is taken over its fields in order: each name, presence, codec
// type, the names of the records the codec holds and the variant names it
// writes. A held record counts by name only, so a change names the record
// it was made in.
//
// The tables below are written by hand: nothing regenerates them. A failure
// says which record changed and what to do.

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "artifact/artifact.hpp"
#include "artifact/plan_field_lists.hpp"
#include "codec/json_containers.hpp"
#include "codec/record.hpp"
#include "codec/written_form_digest.hpp"
#include "ir/expr_codec.hpp"
#include "ir/expr_record.hpp"
#include "ir/system_ir_record.hpp"
#include "model_codec/types_json.hpp"

namespace kestavo {

// A small written form, changed one way per case: a plan of ports, which
// later holds notes too.
namespace fingerprint_test {

enum Change {
  kBase,
  kFieldRenamed,
  kFieldsSwapped,
  kCodecChanged,
  kMadeRequired,
  kFieldInserted,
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
    return std::tuple{name, field<Label>("unit", &P::unit)};
  } else if constexpr (C == kMadeRequired) {
    return std::tuple{name, field<TextCodec>("unit", &P::unit, kRequired)};
  } else if constexpr (C == kFieldInserted) {
    return std::tuple{name, field<TextCodec>("note", &P::note), unit};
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

// A type's name as the tables give it: demangled (both compilers mangle
// alike), without the texts in `erased`, each in turn.
std::string readable_name(const std::type_info& type, const std::vector<std::string>& erased) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 ? demangled.get() : type.name();
  for (const std::string& text : erased) {
    for (std::size_t at = name.find(text); at != std::string::npos; at = name.find(text, at)) {
      name.erase(at, text.size());
    }
  }
  return name;
}

// Every record the walk reached, in the order met, with its fingerprint.
std::vector<RecordFingerprint> record_fingerprints(const WrittenFormWalk& walk,
                                                   const std::vector<std::string>& erased = {"kestavo::"}) {
  std::vector<RecordFingerprint> out;
  for (std::size_t r = 0; r < walk.count; ++r) {
    const WrittenForm& form = *walk.forms[r];
    written_form_detail::Hash h;
    h.number(form.count);
    for (std::size_t f = 0; f < form.count; ++f) {
      const WrittenField& field = form.fields[f];
      h.text(field.spec.name);
      h.byte(field.spec.required ? 1 : 0);
      h.byte(field.spec.required_in_array ? 1 : 0);
      h.text(readable_name(*field.codec, erased));
      h.number(field.held_count);
      for (std::size_t k = 0; k < field.held_count; ++k) {
        const HeldForm& held = field.held[k];
        if (held.record) {
          h.byte('R');
          h.text(readable_name(*held.record->record, erased));
        } else {
          h.byte('N');
          h.number(held.names);
        }
      }
    }
    out.push_back({readable_name(*form.record, erased), h.value});
  }
  return out;
}

enum class ChangeKind { Changed, Added, Removed };

struct FingerprintChange {
  ChangeKind kind;
  std::string record;
  std::uint64_t now = 0;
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
                                                   const std::vector<RecordFingerprint>& now) {
  std::vector<FingerprintChange> out;
  for (const RecordFingerprint& r : now) {
    const RecordFingerprint* was = find_record(recorded, r.record);
    if (!was) {
      out.push_back({ChangeKind::Added, r.record, r.fingerprint});
    } else if (was->fingerprint != r.fingerprint) {
      out.push_back({ChangeKind::Changed, r.record, r.fingerprint});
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

std::string description_message(const FingerprintChange& c) {
  const std::string old_form =
      ": descriptions stored in the old form will no longer read as written; only if that is meant, ";
  switch (c.kind) {
    case ChangeKind::Changed:
      return "the description's written form changed for record " + c.record + old_form + "record " +
             entry_text(c.record, c.now) + " in kDescriptionFingerprints";
    case ChangeKind::Added:
      return "the description's written form now reaches record " + c.record + old_form + "record " +
             entry_text(c.record, c.now) + " in kDescriptionFingerprints";
    case ChangeKind::Removed:
      return "the description's written form no longer reaches record " + c.record + old_form +
             "remove its entry from kDescriptionFingerprints";
  }
  return "";
}

// ---- The check itself, over the small form ----------------------------------------------

template <fingerprint_test::Change C>
std::vector<RecordFingerprint> fixture_fingerprints() {
  // The same name in every case: "Port", not "Port<(Change)3>".
  return record_fingerprints(kWrittenFormWalk<fingerprint_test::Plan<C>>,
                             {"kestavo::fingerprint_test::", "kestavo::", "<(Change)" + std::to_string(C) + ">"});
}

TEST(WrittenFormFingerprint, EachRecordOnceByItsName) {
  using namespace fingerprint_test;
  const std::vector<RecordFingerprint> expected = {
      {"Plan", 0x90cfd12ea47337eb},
      {"Port", 0x2cb1abd04d29b5f7},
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
    std::vector<RecordFingerprint> now;
    std::vector<std::string> messages;
  };
  const std::string never = " under the new version in kPlanFingerprints (never edit version 8's entry)";
  const std::string old_form =
      ": descriptions stored in the old form will no longer read as written; only if that is meant, ";
  const Case cases[] = {
      {"nothing changed", kPlanForm, base, base, {}},
      {"a field renamed",
       kPlanForm,
       base,
       fixture_fingerprints<kFieldRenamed>(),
       {"the plan's written form changed for record Port: raise kCompiledPlanSchemaVersion and record "
        "{\"Port\", 0x47fbce77bc979c8b}" +
        never}},
      {"fields swapped",
       kPlanForm,
       base,
       fixture_fingerprints<kFieldsSwapped>(),
       {"the plan's written form changed for record Port: raise kCompiledPlanSchemaVersion and record "
        "{\"Port\", 0x27bafad2c9017237}" +
        never}},
      {"a codec changed",
       kPlanForm,
       base,
       fixture_fingerprints<kCodecChanged>(),
       {"the plan's written form changed for record Port: raise kCompiledPlanSchemaVersion and record "
        "{\"Port\", 0x6c69b20752019632}" +
        never}},
      {"a field made required",
       kPlanForm,
       base,
       fixture_fingerprints<kMadeRequired>(),
       {"the plan's written form changed for record Port: raise kCompiledPlanSchemaVersion and record "
        "{\"Port\", 0x8549ec0c064e3b94}" +
        never}},
      {"a field inserted",
       kPlanForm,
       base,
       fixture_fingerprints<kFieldInserted>(),
       {"the plan's written form changed for record Port: raise kCompiledPlanSchemaVersion and record "
        "{\"Port\", 0x1dad62afa24dd886}" +
        never}},
      {"a record added",
       kPlanForm,
       base,
       added,
       {"the plan's written form changed for record Plan: raise kCompiledPlanSchemaVersion and record "
        "{\"Plan\", 0x598f99364f979168}" +
            never,
        "the plan's written form now reaches record Note: raise kCompiledPlanSchemaVersion and record "
        "{\"Note\", 0x8f21e9134529a845}" +
            never}},
      {"a record removed",
       kPlanForm,
       added,
       base,
       {"the plan's written form changed for record Plan: raise kCompiledPlanSchemaVersion and record "
        "{\"Plan\", 0x90cfd12ea47337eb}" +
            never,
        "the plan's written form no longer reaches record Note: raise kCompiledPlanSchemaVersion and leave it "
        "out of the new version's entry in kPlanFingerprints (never edit version 8's entry)"}},
      {"a description's field renamed",
       kDescriptionForm,
       base,
       fixture_fingerprints<kFieldRenamed>(),
       {"the description's written form changed for record Port" + old_form +
        "record {\"Port\", 0x47fbce77bc979c8b} in kDescriptionFingerprints"}},
      {"a description's record added",
       kDescriptionForm,
       base,
       added,
       {"the description's written form changed for record Plan" + old_form +
            "record {\"Plan\", 0x598f99364f979168} in kDescriptionFingerprints",
        "the description's written form now reaches record Note" + old_form +
            "record {\"Note\", 0x8f21e9134529a845} in kDescriptionFingerprints"}},
      {"a description's record removed",
       kDescriptionForm,
       added,
       base,
       {"the description's written form changed for record Plan" + old_form +
            "record {\"Plan\", 0x90cfd12ea47337eb} in kDescriptionFingerprints",
        "the description's written form no longer reaches record Note" + old_form +
            "remove its entry from kDescriptionFingerprints"}},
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
            "         {\"Plan\", 0x90cfd12ea47337eb},\n"
            "         {\"Port\", 0x2cb1abd04d29b5f7},\n"
            "     }},");
}

// ---- The plan and the description -------------------------------------------------------

// Every record the artifact's document reaches, per schema version. A
// version's entry is never edited: a change to the form raises the version
// and records the new fingerprints under it.
const VersionFingerprints kPlanFingerprints[] = {
    {8,
     {
         {"Envelope", 0xd84eb5ba4484e634},
         {"CompiledPlan", 0x1832425320f79faa},
         {"Routing", 0x6fd07959b8f93f2a},
         {"RoutingSlot", 0x5bb63bd03480ca9b},
         {"StoredId", 0xc3350510fd16d206},
         {"ExecutionSchedule", 0x43031533b27a25f0},
         {"StoredGraph", 0x83acea8e49a86a8b},
         {"VectorLayout", 0xeb37b1d9f43bda90},
         {"SignalMapping", 0xd33908b8a63e754f},
         {"ManifoldMapping", 0xe0fa85447fd67e94},
         {"ExecutionPlan", 0x09c8e0390c1aee7b},
         {"BlockContext", 0x3dc029799d0379ae},
         {"SlicePlan", 0x59fb6193ef427932},
         {"ExecutionSlices", 0xcd374c4aa73d7bd0},
         {"ExecutionSlice", 0xe8105a6b2a823129},
         {"BlockExecutionSlice", 0xe5f85a522c833e9b},
         {"JacobianPlan", 0x981c8665b84da22c},
         {"JacobianRequestIr", 0xca170eecd75f68d5},
         {"ExprNode::List", 0xe53bdd6d61205257},
         {"ExprNode::Index", 0xc9742471dbd893cf},
         {"IntegerSelectorFields", 0x4f7cc9043c37a04a},
         {"SliceSelectorFields", 0x332e3a9703506cfc},
         {"ExprNode::Expr", 0x91646ace49fc8599},
         {"ExprNode::Signal", 0xf18289aa34ada09b},
         {"ExprNode::Literal", 0x38739fd938386044},
         {"ExprNode::Resource", 0x15cfb4876b0e9eec},
         {"PortIr", 0x5b899f67e79107c8},
         {"BlockInterface", 0x5215f46228ebed76},
         {"InputSpec", 0x6e6580ccd0e193d0},
         {"OutputSpec", 0xbad251cdb72db71b},
         {"StateSpec", 0x634f120bc456f174},
         {"DiscreteStateSpec", 0x6e6580ccd0e193d0},
         {"ParamSpec", 0x5eb1343dde54fc86},
         {"BlockProgram", 0xd1b901d6ecd10c2c},
         {"ResourceIr", 0x1195a7291f6877cb},
         {"EffectLayout", 0x86303cdb6c77c62f},
         {"Diagnostic", 0x7d8a519eaa7d2dcd},
     }},
};

// Every record a description's JSON form reaches. It has no version:
// descriptions stored before are read by these lists.
const std::vector<RecordFingerprint> kDescriptionFingerprints = {
    {"SystemIr", 0xa43d95850da161a4},
    {"BlockIr", 0x2792a285d7ad552a},
    {"PortDecl", 0xfb1b057b8eb588a6},
    {"ExprNode::List", 0xe53bdd6d61205257},
    {"ExprNode::Index", 0xc9742471dbd893cf},
    {"IntegerSelectorFields", 0x4f7cc9043c37a04a},
    {"SliceSelectorFields", 0x332e3a9703506cfc},
    {"ExprNode::Expr", 0x91646ace49fc8599},
    {"ExprNode::Signal", 0xf18289aa34ada09b},
    {"ExprNode::Literal", 0x38739fd938386044},
    {"ExprNode::Resource", 0x15cfb4876b0e9eec},
    {"JacobianRequestIr", 0xca170eecd75f68d5},
    {"ConnectionIr", 0x25311de4286865a0},
    {"PortIr", 0x5b899f67e79107c8},
    {"ResourceIr", 0x1195a7291f6877cb},
};

TEST(WrittenFormFingerprint, PlanRecordsAreThoseOfTheSchemaVersion) {
  const std::vector<RecordFingerprint> now = record_fingerprints(kWrittenFormWalk<Envelope>);
  const VersionFingerprints* recorded = nullptr;
  for (const VersionFingerprints& entry : kPlanFingerprints) {
    if (entry.version == kCompiledPlanSchemaVersion) recorded = &entry;
  }
  if (!recorded) {
    ADD_FAILURE() << plan_version_message(kCompiledPlanSchemaVersion, now);
    return;
  }
  for (const FingerprintChange& c : fingerprint_changes(recorded->records, now)) {
    ADD_FAILURE() << plan_message(c, kCompiledPlanSchemaVersion);
  }
}

TEST(WrittenFormFingerprint, DescriptionRecordsAreThoseRecorded) {
  const std::vector<RecordFingerprint> now = record_fingerprints(kWrittenFormWalk<SystemIr>);
  for (const FingerprintChange& c : fingerprint_changes(kDescriptionFingerprints, now)) {
    ADD_FAILURE() << description_message(c);
  }
}

}  // namespace
}  // namespace kestavo

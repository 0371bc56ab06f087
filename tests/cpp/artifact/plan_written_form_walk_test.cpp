// The walk of the plan's written form against a written plan whose every
// record is present: each map of the document that stands for a record is
// the form of a record the walk reaches, and each record it reaches stands
// in the document. A codec that writes a record the walk cannot see (one
// that does not say what it writes) fails here. The records it reaches are
// those written_form_fingerprint_test.cpp fingerprints.
//
// The document is read by the field lists' codecs: a record's codec gives
// a map of its fields; lists, maps, tuples and options their elements; a
// JSON value anything. Below a codec written by hand, a map must be the
// form of a record that codec says it writes (after a tag entry naming the
// variant, for a tagged one), a variant named by its one key, or a map
// whose every value is such a record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "artifact/artifact.hpp"
#include "artifact/plan_field_lists.hpp"
#include "compiler/compile.hpp"
#include "testing/cbor_variants.hpp"
#include "testing/expr_test_support.hpp"
#include "testing/small_model.hpp"
#include "testing/written_form_walk.hpp"
#include "testing/written_record_names.hpp"

namespace kestavo {
namespace {

using test::FormItem;

// The records met in the document.
using Met = std::vector<const WrittenForm*>;

constexpr unsigned kMap = 5;
constexpr unsigned kArray = 4;
constexpr unsigned kText = 3;

bool is_null(const FormItem& v) { return v.major == 7 && (v.arg == 22 || v.arg == 23); }

// A form's name and field names, for messages.
std::string describe(const WrittenForm& form) {
  std::string out = std::string(form.record) + " {";
  for (std::size_t i = 0; i < form.fields.size(); ++i) out += (i ? ", " : "") + std::string(form.fields[i].spec.name);
  return out + "}";
}

std::string keys_of(const FormItem& map) {
  std::string out = "{";
  for (std::size_t i = 0; i < map.items.size(); i += 2) {
    out += i ? ", " : "";
    out += map.items[i].major == kText ? map.items[i].content : "(no text)";
  }
  return out + "}";
}

// Whether `map`'s keys are T's field names in order, after `skip` entries.
template <class T>
bool keys_are(const FormItem& map, std::size_t skip) {
  const auto& specs = RecordLayout<T>::specs;
  if (map.major != kMap || map.items.size() != 2 * (specs.size() + skip)) return false;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const FormItem& key = map.items[2 * (i + skip)];
    if (key.major != kText || key.content != specs[i].name) return false;
  }
  return true;
}

template <class C>
struct Check;

// T's form: a map of its fields (after `skip` entries), each by its codec.
template <class T, std::size_t I>
std::string field_fault(const FormItem& map, Met& met, std::size_t skip) {
  const std::string fault = Check<FieldCodec<T, I>>::value(map.items[2 * (I + skip) + 1], met);
  return fault.empty() ? fault : "in " + std::string(RecordLayout<T>::specs[I].name) + ": " + fault;
}
template <class T, std::size_t... I>
std::string fields_of(const FormItem& map, Met& met, std::size_t skip, std::index_sequence<I...>) {
  std::string fault;
  ((fault = fault.empty() ? field_fault<T, I>(map, met, skip) : fault), ...);
  return fault;
}
template <class T>
std::string record(const FormItem& v, Met& met, std::size_t skip = 0) {
  if (!keys_are<T>(v, skip)) return "the map " + keys_of(v) + " where " + describe(kWrittenForm<T>) + " stands";
  met.push_back(&kWrittenForm<T>);
  return fields_of<T>(v, met, skip, std::make_index_sequence<RecordLayout<T>::size>{});
}

template <class C>
std::string elements(const FormItem& v, Met& met) {
  if (v.major != kArray) return "";  // a byte string standing for a list
  for (const FormItem& e : v.items) {
    if (std::string fault = Check<C>::value(e, met); !fault.empty()) return fault;
  }
  return "";
}

// ---- Codecs written by hand -------------------------------------------------------

template <class C>
auto said_records() {
  if constexpr (requires { typename C::written_records; }) {
    return static_cast<typename C::written_records*>(nullptr);
  } else {
    return static_cast<std::tuple<>*>(nullptr);
  }
}
template <class C>
std::span<const std::string_view> said_names() {
  if constexpr (requires { C::written_names; }) {
    return std::span<const std::string_view>(C::written_names);
  } else {
    return {};
  }
}

// `map` as record R, untagged or after a tag entry naming a variant; the
// records met go to `met` only where it is.
template <class R>
bool as_record(const FormItem& map, Met& met, std::span<const std::string_view> names, std::string& why) {
  for (std::size_t skip : {0, 1}) {
    if (!keys_are<R>(map, skip)) continue;
    if (skip == 1) {
      const FormItem& tag = map.items[1];
      if (tag.major != kText) continue;
      bool named = names.empty();
      for (std::string_view n : names) named = named || n == tag.content;
      if (!named) continue;
    }
    Met tried = met;
    std::string fault = record<R>(map, tried, skip);
    if (fault.empty()) {
      met = std::move(tried);
      return true;
    }
    if (why.empty()) why = fault;
  }
  return false;
}
template <class... R>
bool as_said([[maybe_unused]] const FormItem& map, [[maybe_unused]] Met& met,
             [[maybe_unused]] std::span<const std::string_view> names, [[maybe_unused]] std::string& why,
             std::tuple<R...>*) {
  return (as_record<R>(map, met, names, why) || ...);
}

template <class C>
std::string said(const FormItem& v, Met& met) {
  const std::span<const std::string_view> names = said_names<C>();
  if (v.major == kArray) {
    for (const FormItem& e : v.items) {
      if (std::string fault = said<C>(e, met); !fault.empty()) return fault;
    }
    return "";
  }
  if (v.major != kMap) return "";
  std::string why;
  if (as_said(v, met, names, why, said_records<C>())) return "";
  // A variant named by its one key: its value.
  if (v.items.size() == 2 && v.items[0].major == kText) {
    for (std::string_view n : names) {
      if (n == v.items[0].content) return said<C>(v.items[1], met);
    }
  }
  // Data by key, each value a record the codec writes (no record
  // is an empty map).
  bool data = true;
  for (std::size_t i = 1; data && i < v.items.size(); i += 2) {
    data = as_said(v.items[i], met, names, why, said_records<C>());
  }
  if (data) return "";
  return "the map " + keys_of(v) + " is the form of no record its codec says it writes" +
         (why.empty() ? "" : " (" + why + ")");
}

// ---- Codecs by their types ----------------------------------------------------------

template <class C>
struct Check {
  static std::string value(const FormItem& v, Met& met) { return said<C>(v, met); }
};
template <class T>
struct Check<RecordCborCodec<T>> {
  static std::string value(const FormItem& v, Met& met) { return record<T>(v, met); }
};
template <class E>
struct Check<OptionalCodec<E>> {
  static std::string value(const FormItem& v, Met& met) { return is_null(v) ? "" : Check<E>::value(v, met); }
};
template <class V, class O>
struct Check<BoxedFieldCodec<V, O>> {
  static std::string value(const FormItem& v, Met& met) { return is_null(v) ? "" : Check<V>::value(v, met); }
};
template <class C, auto Default>
struct Check<ReadDefault<C, Default>> : Check<C> {};
template <class E>
struct Check<ListCodec<E>> {
  static std::string value(const FormItem& v, Met& met) { return elements<E>(v, met); }
};
template <class E>
struct Check<SetCodec<E>> : Check<ListCodec<E>> {};
template <class T>
struct Check<PackedListCodec<T>> : Check<ListCodec<RecordCborCodec<T>>> {};
template <class T, class... E>
struct Check<TupleCodec<T, E...>> {
  static std::string value(const FormItem& v, Met& met) {
    if (v.major != kArray || v.items.size() != sizeof...(E)) return "not a tuple";
    std::size_t i = 0;
    std::string fault;
    ((fault = fault.empty() ? Check<E>::value(v.items[i], met) : fault, ++i), ...);
    return fault;
  }
};
template <class KeyC, class ValueC>
std::string entries(const FormItem& v, Met& met) {
  if (v.major != kMap) return "not a map";
  for (std::size_t i = 0; i < v.items.size(); i += 2) {
    std::string fault = Check<KeyC>::value(v.items[i], met);
    if (fault.empty()) fault = Check<ValueC>::value(v.items[i + 1], met);
    if (!fault.empty()) return fault;
  }
  return "";
}
template <class Map, class K, class V>
struct Check<MapCodec<Map, K, V>> {
  static std::string value(const FormItem& v, Met& met) { return entries<K, V>(v, met); }
};
template <class T>
struct Check<PackedMapCodec<T>> {
  static std::string value(const FormItem& v, Met& met) {
    if constexpr (kBareValue<T>) {
      return entries<TextCodec, FieldCodec<T, 0>>(v, met);
    } else {
      return entries<TextCodec, RecordCborCodec<T>>(v, met);
    }
  }
};
// JSON values: any item, maps of any keys included.
struct AnyValue {
  static std::string value(const FormItem&, Met&) { return ""; }
};
template <>
struct Check<JsonValueCodec> : AnyValue {};
template <>
struct Check<OptionalJsonValueCodec> : AnyValue {};
template <>
struct Check<LiteralValueCodec> : AnyValue {};

// ---- The plan ---------------------------------------------------------------------

// The small model's plan, and what its compile leaves out: an expression of
// every variant, an interface of every entry kind, a diagnostic.
CompiledPlan every_record_plan() {
  CompiledPlan plan = compile_system_ir_inner(test::small_model_with_everything()).value();
  plan.jacobian_plans.at(0).expression = test::full_list();
  BlockInterface every;
  const EntryPort port{.name = "p", .dim = Dimension::vector(2), .dtype = DType::Bool, .unit = "m", .description = "d"};
  every.inputs.emplace("i", InputSpec{.port = port});
  every.outputs.emplace("o", OutputSpec{.port = port, .source = OutputSource::Input});
  every.states.emplace("s", StateSpec{.port = port, .manifold = Manifold::SO3});
  every.discrete_states.emplace("n", DiscreteStateSpec{.port = port});
  every.params.emplace("k", ParamSpec{.port = port, .default_value = JsonValue(0.5)});
  plan.block_interfaces.emplace("Root.every", every);
  plan.diagnostics.push_back(Diagnostic{.level = DiagnosticLevel::Warning,
                                        .code = "W1",
                                        .message = "m",
                                        .location = "Root.a",
                                        .help = "h"});
  return plan;
}

TEST(PlanWrittenFormWalk, EveryRecordOfTheDocumentIsOneItReaches) {
  const std::string doc = encode_artifact_document(every_record_plan()).value();
  std::size_t at = 0;
  const FormItem root = test::parse_form(doc, at);
  ASSERT_EQ(at, doc.size());

  Met met;
  EXPECT_EQ(record<artifact_codecs::Envelope>(root, met), "");
  const WrittenFormWalk walk = written_form_walk<artifact_codecs::Envelope>();
  for (const WrittenForm* form : met) EXPECT_TRUE(walk.reaches(*form)) << "not reached: " << describe(*form);
  for (const WrittenForm* form : walk.forms) {
    EXPECT_TRUE(std::find(met.begin(), met.end(), form) != met.end()) << "not in the document: " << describe(*form);
  }
}

// The check itself, below codecs written by hand that write slots and say
// so or not.
struct SaysSlots {
  using written_records = std::tuple<RoutingSlot>;
};
struct SaysNothing {};

std::string written(void (*write)(CborWriter&)) {
  std::string doc;
  CborWriter w(doc);
  write(w);
  return doc;
}
void slot(CborWriter& w) { write_record_cbor(w, RoutingSlot{std::nullopt, 0}); }
void slot_list(CborWriter& w) {
  w.array(2);
  slot(w);
  slot(w);
}
void slots_by_key(CborWriter& w) {
  w.map(2);
  w.text("a");
  slot(w);
  w.text("b");
  slot(w);
}
void tagged_slot(CborWriter& w) {
  w.map(3);
  w.text("kind");
  w.text("slot");
  w.text("value");
  w.null();
  w.text("version");
  w.uint(0);
}
void no_record(CborWriter& w) {
  w.map(1);
  w.text("values");
  w.uint(0);
}

TEST(PlanWrittenFormWalk, BelowACodecWrittenByHandMapsAreRecordsItSaysItWrites) {
  using CheckFn = std::string (*)(const FormItem&, Met&);
  struct Case {
    const char* what;
    CheckFn check;
    void (*write)(CborWriter&);
    std::string fault;
    std::size_t met;
  };
  const std::string unsaid = "the map {value, version} is the form of no record its codec says it writes";
  const Case cases[] = {
      {"a slot", &Check<SaysSlots>::value, slot, "", 1},
      {"a slot unsaid", &Check<SaysNothing>::value, slot, unsaid, 0},
      {"slots in a list", &Check<SaysSlots>::value, slot_list, "", 2},
      {"slots in a list, unsaid", &Check<SaysNothing>::value, slot_list, unsaid, 0},
      {"slots by key", &Check<SaysSlots>::value, slots_by_key, "", 2},
      {"slots by key, unsaid", &Check<SaysNothing>::value, slots_by_key,
       "the map {a, b} is the form of no record its codec says it writes", 0},
      {"a slot tagged", &Check<SaysSlots>::value, tagged_slot, "", 1},
      {"a map of no record", &Check<SaysSlots>::value, no_record,
       "the map {values} is the form of no record its codec says it writes", 0},
  };
  for (const Case& c : cases) {
    const std::string doc = written(c.write);
    std::size_t at = 0;
    Met met;
    EXPECT_EQ(c.check(test::parse_form(doc, at), met), c.fault) << c.what;
    EXPECT_EQ(met.size(), c.met) << c.what;
  }
}

}  // namespace
}  // namespace kestavo

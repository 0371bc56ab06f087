/*
 * Tests the optional texts part of PortFields, which holds the unit and the description together.
 * The part is present only while at least one of the two is non-empty, copies do not share it, and
 * equality treats an absent part like two empty texts. Reading a PortDecl from JSON follows the
 * same held-only-when-not-empty rule, while writing always emits both texts as strings.
 */
#include "ir/port_fields.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec/json_reader.hpp"
#include "codec/json_writer.hpp"
#include "ir/port_record.hpp"

namespace kestavo {
namespace {

// Fixes the name, path, dim and dtype so that ports built here differ only in their texts, which
// are set through the same setters callers use.
PortFields named(std::string unit, std::string description) {
  PortFields f{.name = "u", .path = "Root.b::u", .dim = Dimension::vector(3), .dtype = DType::Bool};
  f.set_unit(std::move(unit));
  f.set_description(std::move(description));
  return f;
}

TEST(PortFields, UnitAndDescriptionAreHeldOnlyWhileOneIsSet) {
  struct Step {
    const char* what;
    std::function<void(PortFields&)> apply;
    const char* unit;
    const char* description;
    bool held;
  };
  // The steps run in order on one object, each starting from the state the previous step left. For
  // example, "unit cleared" still holds the part because "speed" remains, while the later
  // "description cleared" drops it because both texts are then empty.
  const std::vector<Step> steps = {
      {"unit set", [](PortFields& f) { f.set_unit("m/s"); }, "m/s", "", true},
      {"description set", [](PortFields& f) { f.set_description("speed"); }, "m/s", "speed", true},
      {"unit cleared", [](PortFields& f) { f.set_unit(""); }, "", "speed", true},
      {"description replaced", [](PortFields& f) { f.set_description("rate"); }, "", "rate", true},
      {"description cleared", [](PortFields& f) { f.set_description(""); }, "", "", false},
      {"empty unit on nothing", [](PortFields& f) { f.set_unit(""); }, "", "", false},
      {"description alone", [](PortFields& f) { f.set_description("d"); }, "", "d", true},
      {"part reset", [](PortFields& f) { f.texts.reset(); }, "", "", false},
  };
  // A port built by designated initialisation starts with no texts part and reads both texts as
  // empty strings.
  PortFields f{.name = "u"};
  EXPECT_FALSE(f.texts.has_value());
  EXPECT_EQ(f.unit(), "");
  EXPECT_EQ(f.description(), "");
  for (const Step& s : steps) {
    s.apply(f);
    EXPECT_EQ(f.unit(), s.unit) << s.what;
    EXPECT_EQ(f.description(), s.description) << s.what;
    EXPECT_EQ(f.texts.has_value(), s.held) << s.what;
  }
}

// with_texts returns the boxed part directly: two empty texts give no part, and one non-empty text
// gives a part whose other text is empty.
TEST(PortFields, WithTextsLeavesTwoEmptyTextsAbsent) {
  EXPECT_FALSE(PortFields::with_texts("", "").has_value());
  const Boxed<PortTexts> unit = PortFields::with_texts("m", "");
  ASSERT_TRUE(unit.has_value());
  EXPECT_EQ(unit->unit, "m");
  EXPECT_EQ(unit->description, "");
  const Boxed<PortTexts> description = PortFields::with_texts("", "d");
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(description->unit, "");
  EXPECT_EQ(description->description, "d");
}

TEST(PortFields, CopiesAreIndependent) {
  const PortFields original = named("rad", "angle");
  PortFields copy = original;
  EXPECT_EQ(copy, original);
  // Changing the copy's unit must leave the original at "rad", so each copy holds its own texts.
  copy.set_unit("deg");
  EXPECT_EQ(original.unit(), "rad");
  EXPECT_NE(copy, original);

  // Copy assignment over an existing object. Clearing the description afterwards keeps the part,
  // because the assigned unit "rad" is still non-empty.
  PortFields assigned = named("", "");
  assigned = original;
  assigned.set_description("");
  EXPECT_EQ(original.description(), "angle");
  EXPECT_EQ(assigned.unit(), "rad");
  EXPECT_EQ(assigned.description(), "");
}

TEST(PortFields, CompareByTextsWhetherThePartIsHeldOrNot) {
  PortFields explicit_empty = named("", "");
  // A part explicitly holding two empty strings must compare equal to no part at all, in both
  // directions.
  explicit_empty.texts = PortTexts{};
  ASSERT_TRUE(explicit_empty.texts.has_value());
  EXPECT_EQ(explicit_empty, named("", ""));
  EXPECT_EQ(named("", ""), explicit_empty);

  // The swapped pair "m"/"d" against "d"/"m" must differ, so texts are compared field by field and
  // not as a set of strings.
  const std::vector<std::pair<PortFields, PortFields>> unequal = {
      {named("m", ""), named("", "")},
      {named("", ""), named("", "d")},
      {named("m", "d"), named("d", "m")},
      {named("m", "d"), named("m", "e")},
  };
  for (const auto& [a, b] : unequal) {
    EXPECT_NE(a, b) << a.unit() << "|" << a.description();
    EXPECT_NE(b, a) << b.unit() << "|" << b.description();
  }
  // The name still takes part in equality, not only the texts.
  PortFields other_name = named("m", "d");
  other_name.name = "v";
  EXPECT_NE(other_name, named("m", "d"));
}

TEST(PortFields, ReadTextsAreHeldOnlyWhenNotEmpty) {
  struct Case {
    const char* texts;
    const char* unit;
    const char* description;
    bool held;
  };
  const std::vector<Case> cases = {
      {R"("description":"","unit":"")", "", "", false},
      {R"("unit":"","description":"")", "", "", false},
      {R"("description":"about","unit":"")", "", "about", true},
      {R"("unit":"kg","description":"")", "kg", "", true},
      {R"("unit":"kg","description":"about")", "kg", "about", true},
      {R"("description":"about","unit":"kg")", "kg", "about", true},
  };
  for (const Case& c : cases) {
    // The two texts are spliced into the object in either order; the rest of the record is fixed.
    const std::string text =
        std::string(R"({"name":"x","path":"Root.b::x","dim":[2],"dtype":"Float",)") + c.texts + R"(,"kind":"param"})";
    auto decl = read_json_document(text, [](JsonReader& r) { return read_record_json<PortDecl>(r); });
    ASSERT_TRUE(decl.ok()) << text;
    EXPECT_EQ(decl->port.unit(), c.unit) << text;
    EXPECT_EQ(decl->port.description(), c.description) << text;
    EXPECT_EQ(decl->port.texts.has_value(), c.held) << text;

    // The writer emits description before unit, whatever order they were read in, and writes empty
    // strings when no part is held; manifold and default_value follow as null.
    std::string out;
    JsonWriter w(out);
    write_record_json(w, *decl);
    EXPECT_EQ(out, std::string(R"({"name":"x","path":"Root.b::x","dim":[2],"dtype":"Float","description":")") +
                       c.description + R"(","unit":")" + c.unit +
                       R"(","kind":"param","manifold":null,"default_value":null})")
        << text;
  }
}

}  // namespace
}  // namespace kestavo

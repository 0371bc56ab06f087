// JSON forms of kinds, shapes, element types and manifolds, read straight
// from text and from buffered values.
#include <gtest/gtest.h>

#include <string>

#include "codec/json_writer.hpp"
#include "codec/record.hpp"
#include "error/kestavo_error.hpp"
#include "ir/kind_json.hpp"
#include "model_codec/json_reader_error.hpp"
#include "model_codec/types_json.hpp"

namespace kestavo {
namespace {

// An element type by its variant name, as a port's interface entry reads it.
using DTypeNameCodec = EnumNameCodec<DType, kDTypeNames>;

// Reduces a read to one comparable string: "<ok>" on success, otherwise the error's full text,
// which for the refusals tested here ends in its line and column.
template <class Read>
std::string outcome(std::string_view text, Read read) {
  auto r = read_json_document(text, read);
  return r.ok() ? std::string("<ok>") : r.error().to_string();
}

// Reads text that must succeed. On failure it records a test failure naming the text and the
// error, then returns a default T, so the calling expectation still runs instead of dereferencing
// a failed result.
template <class T, class Read>
T value_of(std::string_view text, Read read) {
  auto r = read_json_document(text, read);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? T(*r) : T{};
}

// Runs f against a JsonWriter bound to a fresh string and returns everything written, so tests can
// compare the exact output text.
template <class F>
std::string written(F f) {
  std::string out;
  JsonWriter w(out);
  f(w);
  return out;
}

// These adapters give read_json_document a callable that takes the reader, one for each codec
// under test.
const auto kKind = [](JsonReader& r) { return SignalKindCodec::read(r); };
const auto kDim = [](JsonReader& r) { return read_dim_json(r); };

// This is the expected-list tail that every unknown SignalKind variant message must end with,
// before its position.
constexpr const char* kSignalKindList =
    "one of `input`, `state`, `dstate`, `param`, `output`, `system_input`, `system_output`, `expr`, `const`";

// For each index into kSignalKindNames, the kind with that numeric value must write as its quoted
// name. It must read back from the bare string, from the one-entry object form {"name": null} and
// from a buffered string value.
TEST(KindJson, WritesAndReadsEveryText) {
  for (std::size_t i = 0; i < kSignalKindNames.size(); ++i) {
    const auto kind = static_cast<SignalKind>(i);
    const std::string text = written([&](JsonWriter& w) { SignalKindCodec::write(w, kind); });
    EXPECT_EQ(text, "\"" + std::string(kSignalKindNames[i]) + "\"");
    EXPECT_EQ(value_of<SignalKind>(text, kKind), kind);
    EXPECT_EQ(value_of<SignalKind>("{\"" + std::string(kSignalKindNames[i]) + "\" : null }", kKind), kind);
    // A buffered string with Json origin goes through the same name lookup without any text
    // parsing.
    BufferedValue buffered{BufferedValue::Storage(std::string(kSignalKindNames[i]))};
    EXPECT_EQ(*SignalKindCodec::read(buffered, BufferOrigin::Json), kind);
  }
  // ResourceKind uses the same codec pattern with its lone variant.
  EXPECT_EQ(written([](JsonWriter& w) { ResourceKindCodec::write(w, ResourceKind::Interpolator); }),
            "\"interpolator\"");
  EXPECT_EQ(value_of<ResourceKind>("\"interpolator\"", [](JsonReader& r) { return ResourceKindCodec::read(r); }),
            ResourceKind::Interpolator);
}

// Columns point at the last character consumed. "xyz" is five characters, so its error lands at
// column 5. In {"state":null,"param":null} the second key is refused at column 13, just after the
// first value.
TEST(KindJson, DirectReaderRefusals) {
  struct Case {
    const char* text;
    std::string error;
  };
  const Case cases[] = {
      {R"("xyz")", std::string("unknown variant `xyz`, expected ") + kSignalKindList + " at line 1 column 5"},
      {R"("Input")", std::string("unknown variant `Input`, expected ") + kSignalKindList + " at line 1 column 7"},
      {R"("STATE")", std::string("unknown variant `STATE`, expected ") + kSignalKindList + " at line 1 column 7"},
      {R"("d_state")", std::string("unknown variant `d_state`, expected ") + kSignalKindList + " at line 1 column 9"},
      {R"("interpolator")",
       std::string("unknown variant `interpolator`, expected ") + kSignalKindList + " at line 1 column 14"},
      {R"("")", std::string("unknown variant ``, expected ") + kSignalKindList + " at line 1 column 2"},
      {R"({"xyz":null})", std::string("unknown variant `xyz`, expected ") + kSignalKindList + " at line 1 column 6"},
      {R"({"state":{}})", "invalid type: map, expected unit at line 1 column 9"},
      {R"({"state":1})", "invalid type: integer `1`, expected unit at line 1 column 10"},
      {R"({"state":null,"param":null})", "expected value at line 1 column 13"},
      {R"({"state":null)", "EOF while parsing an object at line 1 column 13"},
      {R"({})", "expected value at line 1 column 2"},
      {"3", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {"true", "expected value at line 1 column 1"},
      {"[1]", "expected value at line 1 column 1"},
  };
  // Every case must fail with exactly the listed text. Case variants of real names, and
  // interpolator, which belongs to ResourceKind, are all unknown to SignalKind.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text, kKind), c.error) << c.text;
  // The ResourceKind refusal lists its single name with no "one of" wording.
  EXPECT_EQ(outcome(R"("xyz")", [](JsonReader& r) { return ResourceKindCodec::read(r); }),
            "unknown variant `xyz`, expected `interpolator` at line 1 column 5");
}

// Scalar and one-element vector both write [1], so the list form cannot tell them apart, while a
// matrix writes two entries even when one of them is 1.
TEST(ShapeJson, WritesListForm) {
  auto dim_text = [](const Dimension& d) { return written([&](JsonWriter& w) { write_dim_json(w, d); }); };
  EXPECT_EQ(dim_text(Dimension::scalar()), "[1]");
  EXPECT_EQ(dim_text(Dimension::vector(1)), "[1]");
  EXPECT_EQ(dim_text(Dimension::vector(0)), "[0]");
  EXPECT_EQ(dim_text(Dimension::matrix(1, 1)), "[1,1]");
  EXPECT_EQ(dim_text(Dimension::matrix(3, 1)), "[3,1]");
  // An absent optional shape or manifold writes null rather than omitting the value.
  EXPECT_EQ(written([](JsonWriter& w) { OptionalCodec<DimListCodec>::write(w, std::optional<Dimension>()); }), "null");
  EXPECT_EQ(written([](JsonWriter& w) { write_dtype_json(w, DType::Bool); }), "\"Bool\"");
  EXPECT_EQ(written([](JsonWriter& w) { OptionalCodec<ManifoldCodec>::write(w, std::optional(Manifold::Euclidean)); }),
            "\"Euclidean\"");
  EXPECT_EQ(written([](JsonWriter& w) { OptionalCodec<ManifoldCodec>::write(w, std::optional<Manifold>()); }), "null");
  EXPECT_EQ(written([](JsonWriter& w) { SO3RepresentationCodec::write(w, SO3Representation::RotationMatrix); }),
            "\"RotationMatrix\"");
}

// The in-memory value builders must serialize to the same text the streaming writer produces.
TEST(ShapeJson, InMemoryValuesMatchTheText) {
  for (const Dimension& d : {Dimension::scalar(), Dimension::vector(1), Dimension::vector(7), Dimension::matrix(2, 3)}) {
    EXPECT_EQ(to_json_text(dim_to_json_value(d)), written([&](JsonWriter& w) { write_dim_json(w, d); }));
  }
  EXPECT_EQ(to_json_text(dim_opt_to_json_value(std::nullopt)), "null");
  EXPECT_EQ(to_json_text(dtype_to_json_value(DType::Bool)), "\"Bool\"");
  EXPECT_EQ(to_json_text(manifold_opt_to_json_value(Manifold::SO3)), "\"SO3\"");
  EXPECT_EQ(to_json_text(manifold_opt_to_json_value(std::nullopt)), "null");
}

// Reading undoes writing up to that overlap: [] and [1] both give a scalar, while [1, 1] stays a 1
// by 1 matrix.
TEST(ShapeJson, ReadsListForm) {
  struct Case {
    const char* text;
    Dimension dim;
  };
  // The last case is 2^64 - 1, the largest unsigned 64-bit value, which must be read exactly.
  const Case cases[] = {
      {"[]", Dimension::scalar()},          {"[1]", Dimension::scalar()},         {"[0]", Dimension::vector(0)},
      {"[3]", Dimension::vector(3)},        {"[1, 1]", Dimension::matrix(1, 1)},  {"[3,1]", Dimension::matrix(3, 1)},
      {"[1,3]", Dimension::matrix(1, 3)},   {"[0,5]", Dimension::matrix(0, 5)},
      {"[18446744073709551615]", Dimension::vector(18446744073709551615ull)},
  };
  for (const auto& c : cases) EXPECT_EQ(value_of<Dimension>(c.text, kDim), c.dim) << c.text;
  EXPECT_EQ(value_of<std::optional<Dimension>>("null", [](JsonReader& r) { return OptionalCodec<DimListCodec>::read(r); }),
            std::nullopt);
  // A list of shapes reads each element with the same rules, and an empty outer list gives no
  // shapes.
  EXPECT_EQ(value_of<std::vector<Dimension>>("[[3], [], [2, 2]]", [](JsonReader& r) { return read_dim_vec_json(r); }),
            (std::vector<Dimension>{Dimension::vector(3), Dimension::scalar(), Dimension::matrix(2, 2)}));
  EXPECT_EQ(value_of<std::vector<Dimension>>("[]", [](JsonReader& r) { return read_dim_vec_json(r); }),
            std::vector<Dimension>{});
}

TEST(ShapeJson, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A shape may have at most two entries. 18446744073709551616, one past the largest 64-bit value,
  // is parsed as a float, so it fails as a type error rather than an overflow.
  const Case cases[] = {
      {"[2,3,4]", "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D at line 1 column 7"},
      {"[1,1,1,1]", "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 4D at line 1 column 9"},
      {"[3.0]", "invalid type: floating point `3.0`, expected usize at line 1 column 4"},
      {"[1.5]", "invalid type: floating point `1.5`, expected usize at line 1 column 4"},
      {"[\"3\"]", "invalid type: string \"3\", expected usize at line 1 column 4"},
      {"[-1]", "invalid value: integer `-1`, expected usize at line 1 column 3"},
      {"[1,2,-1]", "invalid value: integer `-1`, expected usize at line 1 column 7"},
      {"[18446744073709551616]",
       "invalid type: floating point `1.8446744073709552e19`, expected usize at line 1 column 21"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text, kDim), c.error) << c.text;
  // In a list of shapes a rank error is reported only after the outer list closes, at column 13,
  // its final bracket. A negative entry fails where it is read, at column 8.
  EXPECT_EQ(outcome("[[3],[1,2,3]]", [](JsonReader& r) { return read_dim_vec_json(r); }),
            "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D at line 1 column 13");
  EXPECT_EQ(outcome("[[3],[-1]]", [](JsonReader& r) { return read_dim_vec_json(r); }),
            "invalid value: integer `-1`, expected usize at line 1 column 8");
}

// The field codec matches names exactly. Case changes, a trailing space and the empty string are
// all refused with the data-type message, and a non-string fails before any lookup.
TEST(DTypeJson, FieldCodec) {
  const auto read = [](JsonReader& r) { return read_dtype_json(r); };
  EXPECT_EQ(value_of<DType>("\"Float\"", read), DType::Float);
  EXPECT_EQ(value_of<DType>("\"Bool\"", read), DType::Bool);
  EXPECT_EQ(outcome("\"float\"", read), "Invalid data type: Unsupported data type 'float' at line 1 column 7");
  EXPECT_EQ(outcome("\"FLOAT\"", read), "Invalid data type: Unsupported data type 'FLOAT' at line 1 column 7");
  EXPECT_EQ(outcome("\"Bool \"", read), "Invalid data type: Unsupported data type 'Bool ' at line 1 column 7");
  EXPECT_EQ(outcome("\"\"", read), "Invalid data type: Unsupported data type '' at line 1 column 2");
  EXPECT_EQ(outcome("3", read), "invalid type: integer `3`, expected a string at line 1 column 1");
  EXPECT_EQ(value_of<std::optional<DType>>("null", [](JsonReader& r) { return OptionalCodec<DTypeCodec>::read(r); }),
            std::nullopt);
}

// The two readers word their refusals differently. The optional field codec uses the manifold
// message and takes null as absent, while ManifoldNameCodec uses the variant message and also
// accepts the one-entry map form.
TEST(ManifoldJson, FieldCodecAndVariantNames) {
  const auto field = [](JsonReader& r) { return OptionalCodec<ManifoldCodec>::read(r); };
  EXPECT_EQ(value_of<std::optional<Manifold>>("\"SO3\"", field), Manifold::SO3);
  EXPECT_EQ(value_of<std::optional<Manifold>>("\"Euclidean\"", field), Manifold::Euclidean);
  EXPECT_EQ(value_of<std::optional<Manifold>>("null", field), std::nullopt);
  EXPECT_EQ(outcome("\"so3\"", field),
            "Invalid manifold: Unsupported manifold 'so3'. Supported manifolds are 'Euclidean' and 'SO3'. at line 1 "
            "column 5");

  const auto variant = [](JsonReader& r) { return ManifoldNameCodec::read(r); };
  EXPECT_EQ(value_of<Manifold>("\"SO3\"", variant), Manifold::SO3);
  EXPECT_EQ(value_of<Manifold>("{\"SO3\":null}", variant), Manifold::SO3);
  EXPECT_EQ(outcome("\"Sphere\"", variant), "unknown variant `Sphere`, expected `Euclidean` or `SO3` at line 1 column 8");
  // In the map form the value must be null; any other value is a type error at that value's own
  // column.
  EXPECT_EQ(outcome("{\"SO3\":1}", variant), "invalid type: integer `1`, expected unit at line 1 column 8");
  // The name codec for DType reports unknown names in variant form, unlike read_dtype_json's
  // data-type message for the same text.
  EXPECT_EQ(outcome("\"float\"", [](JsonReader& r) { return DTypeNameCodec::read(r); }),
            "unknown variant `float`, expected `Float` or `Bool` at line 1 column 7");
  EXPECT_EQ(outcome("\"Quat\"", [](JsonReader& r) { return SO3RepresentationCodec::read(r); }),
            "unknown variant `Quat`, expected `Quaternion` or `RotationMatrix` at line 1 column 6");
  EXPECT_EQ(value_of<std::optional<SO3Representation>>(
                "null", [](JsonReader& r) { return OptionalCodec<SO3RepresentationCodec>::read(r); }),
            std::nullopt);
}

// An error converted from KestavoError carries no position, so its text equals its message with no
// line and column suffix.
TEST(JsonReaderError, CarriesTheDisplayText) {
  const JsonError e = json_reader_error(KestavoError::InvalidDimension(3));
  EXPECT_EQ(e.message, "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D");
  EXPECT_FALSE(e.has_position);
  EXPECT_EQ(e.to_string(), "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D");
}

}  // namespace
}  // namespace kestavo

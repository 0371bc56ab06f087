/*
 * Checks the CBOR codecs for shapes, element types, manifolds, SO3 representations and signal and
 * resource kinds. A shape is written either tagged, as a one-entry map from variant name to
 * payload, or as a plain list of counts. Each form is pinned byte for byte, read back under looser
 * encodings, refused with set messages and measured against the nesting budget. Name readers are
 * checked for exact matching and their messages, and in-place readers must agree with the general
 * ones when the item sits behind a tag.
 */
#include "testing/cbor_form_test_util.hpp"
#include "codec/record.hpp"
#include "ir/kind_json.hpp"
#include "model_codec/types_cbor.hpp"
#include "model_codec/types_json.hpp"
#include "testing/reader_agreement.hpp"

namespace kestavo {
namespace {

using namespace test;

// An element type by its variant name, as a port's interface entry reads it.
using DTypeNameCodec = EnumNameCodec<DType, kDTypeNames>;

// Short names for building the shapes the cases compare.
const Dimension S = Dimension::scalar();
Dimension V(std::uint64_t n) { return Dimension::vector(n); }
Dimension M(std::uint64_t r, std::uint64_t c) { return Dimension::matrix(r, c); }

// Callable wrappers so the shared read_value and read_error helpers can drive the two shape
// readers.
auto read_tagged = [](CborReader& r) { return TaggedDimCodec::read(r); };
auto read_list = [](CborReader& r) { return read_dim_list(r); };

TEST(CborTaggedShape, WrittenForm) {
  // Each shape is written and then read back from the same bytes. Counts range from 0 to the
  // largest u64, so several integer head widths are covered.
  const std::pair<Dimension, const char*> cases[] = {
      {S, "A1 66 53 63 61 6C 61 72 80"},
      {V(0), "A1 66 56 65 63 74 6F 72 00"},
      {V(3), "A1 66 56 65 63 74 6F 72 03"},
      {V(24), "A1 66 56 65 63 74 6F 72 18 18"},
      {V(300), "A1 66 56 65 63 74 6F 72 19 01 2C"},
      {V(~std::uint64_t{0}), "A1 66 56 65 63 74 6F 72 1B FF FF FF FF FF FF FF FF"},
      {M(3, 3), "A1 66 4D 61 74 72 69 78 82 03 03"},
      {M(2, 3), "A1 66 4D 61 74 72 69 78 82 02 03"},
  };
  for (const auto& [d, hex] : cases) {
    // In C++17 a lambda cannot capture a structured binding, so d is copied into an init-capture.
    EXPECT_EQ(write_hex([d = d](CborWriter& w) { write_dimension_tagged(w, d); }), hex);
    EXPECT_EQ(read_value(hex, read_tagged), d) << hex;
  }
  // A vector of length one comes back as Vector, not Scalar, so the tagged form keeps the variant
  // that the list form loses.
  EXPECT_EQ(read_value("A1 66 56 65 63 74 6F 72 01", read_tagged), V(1));  // not Scalar
}

TEST(CborTaggedShape, ReadingAcceptsOtherForms) {
  // Tags may stand before the map, the name or the count. The name may be a byte string, the count
  // a bignum, and the payload array may have indefinite length.
  const std::pair<const char*, Dimension> cases[] = {
      {"A1 46 4D 61 74 72 69 78 82 01 02", M(1, 2)},                  // byte-string name
      {"C1 A1 C2 66 56 65 63 74 6F 72 C6 05", V(5)},                  // tags before map, name, count
      {"A1 66 56 65 63 74 6F 72 C2 41 07", V(7)},                     // bignum count
      {"A1 66 4D 61 74 72 69 78 9F 02 03 FF", M(2, 3)},               // indefinite payload
      {"A1 66 53 63 61 6C 61 72 9F FF", S},
      // Never written: contents of a Scalar payload and surplus Matrix
      // items are read and dropped, so what follows stays in step.
      {"A1 66 53 63 61 6C 61 72 82 01 A1 61 61 80", S},
      {"A1 66 4D 61 74 72 69 78 84 02 03 04 82 05 06", M(2, 3)},
      {"A1 66 4D 61 74 72 69 78 9F 02 03 04 FF", M(2, 3)},
  };
  for (const auto& [hex, d] : cases) EXPECT_EQ(read_value(hex, read_tagged), d) << hex;

  // A shape in a pair: the next item is read where it stands.
  const std::string doc = hex_to_bytes("82 A1 66 4D 61 74 72 69 78 83 02 03 04 07");
  CborReader r(doc);
  CborList pair = *r.begin_list();
  ASSERT_TRUE(*r.next_element(pair));
  // The matrix payload holds a surplus third item. Reading 7 next shows the shape reader consumed
  // that item and left the reader at the pair's second element.
  EXPECT_EQ(*TaggedDimCodec::read(r), M(2, 3));
  ASSERT_TRUE(*r.next_element(pair));
  EXPECT_EQ(*r.read_u64(), 7u);
}

TEST(CborTaggedShape, Refusals) {
  // Used both for a lowercase text name and for the same name as a byte string, so names match
  // case-sensitively in either spelling.
  const char* unknown = "unknown variant `vector`, expected one of `Scalar`, `Vector`, `Matrix`";
  // Anything other than a one-entry map is refused as not an enum, and bad text in a name is a
  // syntax error. Vector counts follow the integer rules, Matrix needs at least two items,
  // Scalar's payload must be an array, and a form cut short ends in end_of_input.
  const std::pair<const char*, std::string> cases[] = {
      {"A2 66 56 65 63 74 6F 72 03 66 4D 61 74 72 69 78 82 01 01", semantic("invalid type: map, expected enum")},
      {"A0", semantic("invalid type: map, expected enum")},
      {"BF 66 56 65 63 74 6F 72 03 FF", semantic("invalid type: map, expected enum")},
      {"81 03", semantic("invalid type: sequence, expected enum")},
      {"03", semantic("invalid type: integer `3`, expected enum")},
      {"66 53 63 61 6C 61 72", semantic("invalid type: string, expected enum")},
      {"F6", semantic("invalid type: null, expected enum")},
      {"A1 66 76 65 63 74 6F 72 03", semantic(unknown)},
      {"A1 46 76 65 63 74 6F 72 03", semantic(unknown)},
      {"A1 42 FF 61 03", semantic("unknown variant `\xEF\xBF\xBD" "a`, expected one of `Scalar`, `Vector`, `Matrix`")},
      {"A1 62 FF 61 03", "Syntax(1)"},
      {"A1 7F 61 61 FF 03", semantic("invalid type: string, expected str or bytes")},
      {"A1 00 03", semantic("invalid type: integer `0`, expected str or bytes")},
      {"A1 66 56 65 63 74 6F 72 20", semantic("unexpected negative integer")},
      {"A1 66 56 65 63 74 6F 72 C3 41 00", semantic("unexpected negative integer")},
      {"A1 66 56 65 63 74 6F 72 C2 49 01 00 00 00 00 00 00 00 00", semantic("integer too large")},
      {"A1 66 56 65 63 74 6F 72 C2 51 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       semantic("bigint too large")},
      {"A1 66 56 65 63 74 6F 72 C2 03", semantic("invalid type: integer `3`, expected bytes")},
      {"A1 66 56 65 63 74 6F 72 F9 40 00", semantic("invalid type: floating point `2.0`, expected integer")},
      {"A1 66 56 65 63 74 6F 72 81 03", semantic("invalid type: sequence, expected integer")},
      {"A1 66 4D 61 74 72 69 78 81 03",
       semantic("invalid length 1, expected tuple variant Dimension::Matrix with 2 elements")},
      {"A1 66 4D 61 74 72 69 78 80",
       semantic("invalid length 0, expected tuple variant Dimension::Matrix with 2 elements")},
      {"A1 66 4D 61 74 72 69 78 03", semantic("invalid type: integer `3`, expected tuple variant Dimension::Matrix")},
      {"A1 66 4D 61 74 72 69 78 82 01 F6", semantic("invalid type: null, expected integer")},
      {"A1 66 53 63 61 6C 61 72 F6", semantic("invalid type: Option value, expected tuple variant Dimension::Scalar")},
      {"A1 66 53 63 61 6C 61 72 A0", semantic("invalid type: map, expected tuple variant Dimension::Scalar")},
      {"A1 66 53 63 61 6C 61 72 C1 80", semantic("invalid type: enum, expected tuple variant Dimension::Scalar")},
      {"A1 66 53 63 61 6C 61 72 C2 41 05",
       semantic("invalid type: integer `5` as u128, expected tuple variant Dimension::Scalar")},
      {"A1 66 53 63 61 6C 61 72 63 61 22 62",
       semantic("invalid type: string \"a\\\"b\", expected tuple variant Dimension::Scalar")},
      {"A1 66 53 63 61 6C 61 72 41 00", semantic("invalid type: byte array, expected tuple variant Dimension::Scalar")},
      {"A1 66 53 63 61 6C 61 72 F0", semantic("invalid type: simple, expected known simple value")},
      {"A1 66 53 63 61 6C 61 72 FF", semantic("invalid type: break, expected non-break")},
      {"A1 66 4D 61 74 72 69 78 F9 3E 00",
       semantic("invalid type: floating point `1.5`, expected tuple variant Dimension::Matrix")},
      {"A1 66 4D 61 74 72 69 78 F4", semantic("invalid type: boolean `false`, expected tuple variant Dimension::Matrix")},
      // The written form cut short.
      {"A1 66 56 65 63 74 6F 72 19 01", CborError::end_of_input().debug()},
      {"A1 66 4D 61 74 72 69 78 82 02", CborError::end_of_input().debug()},
      {"A1 66 53 63 61 6C 61", CborError::end_of_input().debug()},
  };
  // Semantic refusals are compared through semantic(), while the syntax and end-of-input entries
  // are compared directly with the error's debug text.
  for (const auto& [hex, text] : cases) EXPECT_EQ(read_error(hex, read_tagged), text) << hex;
}

TEST(CborTaggedShape, TakesNestingLevels) {
  // The map and the payload array each take a level; a count takes none.
  for (const char* hex : {"A1 66 53 63 61 6C 61 72 80", "A1 66 4D 61 74 72 69 78 82 02 03", "A1 66 56 65 63 74 6F 72 03"}) {
    const std::string doc = hex_to_bytes(hex);
    // Byte 2 is the first letter of the variant name, so this test picks out the Vector case.
    const bool vector = doc[2] == 'V';
    for (std::uint32_t budget : {0u, 1u, 2u}) {
      CborReader r(doc, budget);
      auto d = TaggedDimCodec::read(r);
      // A budget of 2 reads any of the three shapes, and Vector, which has no payload array, also
      // reads with 1. A budget of 0 reads none.
      EXPECT_EQ(d.ok() ? "ok" : d.error().debug(), budget == 2 || (vector && budget == 1) ? "ok" : "RecursionLimitExceeded")
          << hex << " " << budget;
      if (d.ok()) {
        // The levels taken are given back on the way out, so a success leaves the budget where it
        // began.
        EXPECT_EQ(r.budget_left(), budget);
      }
    }
  }
}

TEST(CborListShape, WrittenAndRead) {
  // Scalar and V(1) are written as the same one-item list, so the list form loses that difference.
  const std::pair<Dimension, const char*> writes[] = {
      {S, "81 01"}, {V(1), "81 01"}, {V(0), "81 00"}, {V(3), "81 03"}, {M(1, 1), "82 01 01"}, {M(3, 300), "82 03 19 01 2C"},
  };
  for (const auto& [d, hex] : writes) EXPECT_EQ(write_hex([d = d](CborWriter& w) { write_dim_list(w, d); }), hex);
  // An absent optional shape is written as CBOR null.
  EXPECT_EQ(write_hex([](CborWriter& w) { OptionalCodec<DimListCodec>::write(w, std::optional<Dimension>()); }), "F6");

  // An empty list and a one-item list of 1 read as Scalar, other one-item lists as Vector, and
  // two-item lists as Matrix even with a count of 1 or 0. Indefinite and tagged lists are read as
  // lists, and a byte string is read as a list of its byte values.
  const std::pair<const char*, Dimension> reads[] = {
      {"80", S},          {"81 01", S},          {"81 00", V(0)},        {"81 03", V(3)},
      {"82 01 01", M(1, 1)}, {"82 03 01", M(3, 1)}, {"82 01 03", M(1, 3)}, {"82 00 05", M(0, 5)},
      {"9F 03 FF", V(3)},   {"C0 81 18 03", V(3)},  {"42 02 03", M(2, 3)},  {"40", S},
  };
  for (const auto& [hex, d] : reads) EXPECT_EQ(read_value(hex, read_list), d) << hex;
  // Null and undefined both read as no shape.
  EXPECT_EQ(read_value("F6", [](CborReader& r) { return OptionalCodec<DimListCodec>::read(r); }), std::nullopt);
  EXPECT_EQ(read_value("F7", [](CborReader& r) { return OptionalCodec<DimListCodec>::read(r); }), std::nullopt);
}

TEST(CborListShape, Refusals) {
  // Lists of three or more counts are refused with their rank in the message; the other refusals
  // follow the integer and type rules.
  const std::pair<const char*, const char*> cases[] = {
      {"83 02 03 04", "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 3D"},
      {"84 01 01 01 01", "Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 4D"},
      {"83 20 03 04", "unexpected negative integer"},  // the element before the length
      {"81 F9 42 00", "invalid type: floating point `3.0`, expected integer"},
      {"81 61 33", "invalid type: string, expected integer"},
      {"81 C2 49 01 00 00 00 00 00 00 00 00", "integer too large"},
      {"A0", "invalid type: map, expected array"},
      {"03", "invalid type: integer `3`, expected array"},
  };
  for (const auto& [hex, message] : cases) EXPECT_EQ(read_error(hex, read_list), semantic(message)) << hex;
  // Without the optional wrapper, null is a refusal, not an absent shape.
  EXPECT_EQ(read_error("F6", read_list), semantic("invalid type: null, expected array"));
}

TEST(CborNames, ElementTypesAndManifolds) {
  // Element types and manifolds are written as their names, as text strings.
  EXPECT_EQ(write_hex([](CborWriter& w) { write_dtype(w, DType::Float); }), text_hex("Float"));
  EXPECT_EQ(write_hex([](CborWriter& w) { write_dtype(w, DType::Bool); }), text_hex("Bool"));
  EXPECT_EQ(write_hex([](CborWriter& w) { OptionalCodec<ManifoldCodec>::write(w, std::optional(Manifold::SO3)); }),
            text_hex("SO3"));
  EXPECT_EQ(write_hex([](CborWriter& w) { OptionalCodec<ManifoldCodec>::write(w, std::optional<Manifold>()); }), "F6");
  auto dtype = [](CborReader& r) { return read_dtype(r); };
  auto manifold = [](CborReader& r) { return OptionalCodec<ManifoldCodec>::read(r); };
  EXPECT_EQ(read_value(text_hex("Bool"), dtype), DType::Bool);
  EXPECT_EQ(read_value(text_hex("Float"), dtype), DType::Float);
  // Matching is exact: a change of case, a trailing space and the empty name all fail, and the
  // message quotes the input as given.
  for (const char* bad : {"float", "FLOAT", "Bool ", ""}) {
    EXPECT_EQ(read_error(text_hex(bad), dtype),
              semantic(std::string("Invalid data type: Unsupported data type '") + bad + "'"));
  }
  EXPECT_EQ(read_error("01", dtype), semantic("invalid type: integer `1`, expected string"));
  EXPECT_EQ(read_value(text_hex("SO3"), manifold), Manifold::SO3);
  EXPECT_EQ(read_value(text_hex("Euclidean"), manifold), Manifold::Euclidean);
  // Undefined reads as no manifold.
  EXPECT_EQ(read_value("F7", manifold), std::nullopt);
  EXPECT_EQ(read_error(text_hex("so3"), manifold),
            semantic("Invalid manifold: Unsupported manifold 'so3'. Supported manifolds are 'Euclidean' and 'SO3'."));

  // The variant-name readers.
  auto manifold_name = [](CborReader& r) { return ManifoldNameCodec::read(r); };
  auto rep = [](CborReader& r) { return OptionalCodec<SO3RepresentationCodec>::read(r); };
  EXPECT_EQ(read_value(text_hex("SO3"), manifold_name), Manifold::SO3);
  // The variant-name readers give the generic unknown-variant message listing the names, unlike
  // the manifold reader above, which has its own message.
  EXPECT_EQ(read_error(text_hex("Sphere"), manifold_name),
            semantic("unknown variant `Sphere`, expected `Euclidean` or `SO3`"));
  EXPECT_EQ(read_error("01", manifold_name), semantic("invalid type: integer `1`, expected enum"));
  // Reading a DType by variant name refuses any name outside its two variants.
  EXPECT_EQ(read_error(text_hex("Int"), [](CborReader& r) { return DTypeNameCodec::read(r); }),
            semantic("unknown variant `Int`, expected `Float` or `Bool`"));
  EXPECT_EQ(read_value(text_hex("RotationMatrix"), rep), SO3Representation::RotationMatrix);
  EXPECT_EQ(read_value("F6", rep), std::nullopt);
  EXPECT_EQ(read_error(text_hex("Euler"), rep),
            semantic("unknown variant `Euler`, expected `Quaternion` or `RotationMatrix`"));
  EXPECT_EQ(write_hex([](CborWriter& w) {
              OptionalCodec<SO3RepresentationCodec>::write(w, std::optional(SO3Representation::Quaternion));
            }),
            text_hex("Quaternion"));
}

TEST(CborKinds, DirectReaders) {
  auto signal = [](CborReader& r) { return SignalKindCodec::read(r); };
  auto signal_opt = [](CborReader& r) { return OptionalCodec<SignalKindCodec>::read(r); };
  auto resource = [](CborReader& r) { return ResourceKindCodec::read(r); };
  // i is cast to SignalKind and paired with kSignalKindNames[i], so the test takes the enumerators
  // to be numbered from 0 in the table's order.
  for (std::size_t i = 0; i < kSignalKindNames.size(); ++i) {
    const auto k = static_cast<SignalKind>(i);
    const std::string hex = write_hex([&](CborWriter& w) { SignalKindCodec::write(w, k); });
    EXPECT_EQ(hex, text_hex(kSignalKindNames[i]));
    EXPECT_EQ(read_value(hex, signal), k);
  }
  EXPECT_EQ(write_hex([](CborWriter& w) { SignalKindCodec::write(w, SignalKind::Input); }), "65 69 6E 70 75 74");
  EXPECT_EQ(read_value(write_hex([](CborWriter& w) { ResourceKindCodec::write(w, ResourceKind::Interpolator); }),
                       resource),
            ResourceKind::Interpolator);
  // A unit variant is also read from a one-entry map with a null value, and a leading tag is
  // passed over.
  EXPECT_EQ(read_value("A1 65 73 74 61 74 65 F6", signal), SignalKind::State);
  EXPECT_EQ(read_value("C0 65 73 74 61 74 65", signal), SignalKind::State);
  EXPECT_EQ(read_value("F6", signal_opt), std::nullopt);
  EXPECT_EQ(read_value("F7", signal_opt), std::nullopt);

  const std::string all =
      "expected one of `input`, `state`, `dstate`, `param`, `output`, `system_input`, `system_output`, `expr`, "
      "`const`";
  // Names match exactly, and interpolator, a resource kind name, is not accepted as a signal kind.
  for (const char* bad : {"Input", "STATE", "d_state", "interpolator", ""}) {
    EXPECT_EQ(read_error(text_hex(bad), signal), semantic("unknown variant `" + std::string(bad) + "`, " + all));
  }
  EXPECT_EQ(read_error(text_hex("xyz"), resource), semantic("unknown variant `xyz`, expected `interpolator`"));
  EXPECT_EQ(read_error("03", signal), semantic("invalid type: integer `3`, expected enum"));
  EXPECT_EQ(read_error("00", resource), semantic("invalid type: integer `0`, expected enum"));
  // A byte string is refused for a kind, though the shape reader accepts a byte-string variant
  // name.
  EXPECT_EQ(read_error("46 6F 75 74 70 75 74", signal), semantic("invalid type: bytes, expected enum"));
  // In the one-entry map form, a map value is refused where a unit is expected.
  EXPECT_EQ(read_error("A1 65 73 74 61 74 65 A0", signal), semantic("invalid type: map, expected unit"));
  // A tag in front of null stops it being read as absent; the tagged null is read as a kind and
  // refused.
  EXPECT_EQ(read_error("C0 F6", signal_opt), semantic("invalid type: null, expected enum"));
}

// Shapes and names read in place first, against the general way (the same
// item behind a tag): the same outcome on every changed form of what the
// writers give.
TEST(CborTaggedShape, FastFirstAndGeneralReadersAgreeOnEveryForm) {
  const CborRead<Dimension> shape = [](CborReader& r) { return TaggedDimCodec::read(r); };
  // The shapes cover the head-width step between 23 and 24, counts needing 4 and 8 bytes, and a
  // matrix count beyond 32 bits.
  for (const Dimension& d : {S, V(0), V(23), V(24), V(70000), V(~std::uint64_t{0}), M(2, 3), M(300, 5000000000)}) {
    expect_agrees_behind_a_tag_on_every_form<Dimension>(
        hex_to_bytes(write_hex([&](CborWriter& w) { write_dimension_tagged(w, d); })), shape);
  }
  const CborRead<DType> dtype = [](CborReader& r) { return read_dtype(r); };
  for (const DType t : {DType::Float, DType::Bool}) {
    expect_agrees_behind_a_tag_on_every_form<DType>(hex_to_bytes(write_hex([&](CborWriter& w) { write_dtype(w, t); })),
                                                    dtype);
  }
  const CborRead<Manifold> manifold = [](CborReader& r) { return ManifoldCodec::read(r); };
  for (const Manifold m : {Manifold::Euclidean, Manifold::SO3}) {
    expect_agrees_behind_a_tag_on_every_form<Manifold>(
        hex_to_bytes(write_hex([&](CborWriter& w) { write_manifold(w, m); })), manifold);
  }
  // A unit variant as the record readers read it, and as its one-entry map.
  static constexpr std::string_view kNames[] = {"Alpha", "Be", "Gamma"};
  // read_cbor_unit_variant gives the index of the matched name within kNames.
  const CborRead<std::size_t> variant = [](CborReader& r) { return read_cbor_unit_variant(r, kNames); };
  // Two cases are bare text names and two are the one-entry map form, each with a different value.
  for (const char* hex : {"62 42 65", "65 47 61 6D 6D 61", "A1 65 41 6C 70 68 61 F6", "A1 62 42 65 F7"}) {
    expect_agrees_behind_a_tag_on_every_form<std::size_t>(hex_to_bytes(hex), variant);
  }
}

}  // namespace
}  // namespace kestavo

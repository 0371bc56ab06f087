/*
 * Tests the CBOR codecs of VectorLayout and SignalMapping. It pins the exact bytes of an empty
 * layout and of a one-port mapping, and round-trips a sample with every field set. It also covers
 * forms the reader accepts and each refused input with its semantic message. layout_hex assembles
 * the seven-pair layout map: the six signal mappings in kKeys order, then continuous_manifolds.
 */
#include "artifact/vector_layout_cbor.hpp"

#include "model_codec/ids_cbor.hpp"
#include "testing/cbor_form_test_util.hpp"

namespace kestavo {
namespace {

using namespace test;

// The six SignalMapping keys in the order the layout is written; index 4 must stay inputs, because
// with_inputs replaces that slot.
const char* const kKeys[] = {"continuous_states", "continuous_tangents", "discrete_states",
                             "parameters",        "inputs",              "outputs"};
const std::string kPortLayout = text_hex("port_layout");
const std::string kTotal = text_hex("total_size");
// A text-string header for a 20-byte string (0x60 + 20), followed by the raw key bytes.
const std::string kManifolds = "74 " + bytes_to_hex("continuous_manifolds");
const std::string kPortManifolds = text_hex("port_manifolds");
// What a default SignalMapping writes: a two-pair map with an empty port_layout map and total_size
// 0.
const std::string kEmptyMapping = "A2 " + kPortLayout + " A0 " + kTotal + " 00";
const std::string kScalar = "A1 " + text_hex("Scalar") + " 80";

// The bytes write_id_fields gives for a port id, used wherever a port id stands as a map key.
std::string id_hex(unsigned idx, unsigned version) {
  return write_hex([&](CborWriter& w) { write_id_fields(w, idx, version); });
}
std::string key_hex(const char* key) {
  const std::string k(key);
  // CBOR keeps a text length under 24 in the header byte; longer keys need 0x78 plus a separate
  // one-byte length, built here by hand.
  return k.size() < 24 ? text_hex(k) : "78 " + bytes_to_hex(std::string(1, static_cast<char>(k.size())) + k);
}
std::string written(const VectorLayout& l) {
  return write_hex([&](CborWriter& w) { RecordCborCodec<VectorLayout>::write(w, l); });
}
// A layout map of the given values, in key order, with the manifold value.
std::string layout_hex(const std::vector<std::string>& mappings, const std::string& manifolds) {
  // A7 means seven pairs; mappings must hold at least six values, and only the first six are used.
  std::string out = "A7";
  for (std::size_t i = 0; i < 6; ++i) out += " " + key_hex(kKeys[i]) + " " + mappings[i];
  return out + " " + kManifolds + " " + manifolds;
}

// Distinct values in every field.
VectorLayout sample() {
  VectorLayout l;
  // Two ports in one mapping at offsets 0 and 4, so total_size 5 is 4 + 1.
  l.continuous_states.port_layout = {{PortId{1, 1}, {0, Dimension::vector(4)}}, {PortId{2, 1}, {4, Dimension::scalar()}}};
  l.continuous_states.total_size = 5;
  l.continuous_tangents.port_layout = {{PortId{1, 1}, {0, Dimension::vector(3)}}};
  l.continuous_tangents.total_size = 3;
  l.discrete_states.port_layout = {{PortId{7, 3}, {0, Dimension::matrix(2, 2)}}};
  l.discrete_states.total_size = 4;
  l.parameters.port_layout = {{PortId{9, 1}, {~std::uint64_t{0}, Dimension::scalar()}}};
  l.parameters.total_size = 11;
  l.inputs.port_layout = {{PortId{300, 1}, {6, Dimension::vector(2)}}};
  l.inputs.total_size = 8;
  l.outputs.port_layout = {{PortId{12, 5}, {1, Dimension::matrix(3, 1)}}};
  l.outputs.total_size = 0;  // smaller than an offset: kept as stored
  l.continuous_manifolds.port_manifolds = {{PortId{1, 1}, Manifold::SO3}, {PortId{2, 1}, Manifold::Euclidean}};
  return l;
}

TEST(VectorLayoutCbor, EmptyLayoutIsTheExample) {
  const std::string hex = written(VectorLayout{});
  // Even an empty layout writes all seven keys: each mapping as kEmptyMapping, and the manifolds
  // as a one-pair map holding an empty port_manifolds map.
  EXPECT_EQ(hex, layout_hex(std::vector<std::string>(6, kEmptyMapping), "A1 " + kPortManifolds + " A0"));
  EXPECT_EQ(hex_to_bytes(hex).size(), 275u);
  EXPECT_EQ(read_value(hex, RecordCborCodec<VectorLayout>::read), VectorLayout{});
}

TEST(VectorLayoutCbor, OnePortMappingExample) {
  SignalMapping m;
  m.port_layout = {{PortId{1, 1}, {0, Dimension::vector(3)}}};
  m.total_size = 3;
  const std::string hex = write_hex([&](CborWriter& w) { RecordCborCodec<SignalMapping>::write(w, m); });
  // port_layout is a one-pair map (A1) keyed by the port id, whose value is a two-element array
  // (82) of offset 0 and the Vector 3 dimension.
  EXPECT_EQ(hex, "A2 " + kPortLayout + " A1 A2 63 69 64 78 01 67 76 65 72 73 69 6F 6E 01 82 00 A1 " +
                     text_hex("Vector") + " 03 " + kTotal + " 03");
  EXPECT_EQ(read_value(hex, RecordCborCodec<SignalMapping>::read), m);
}

TEST(VectorLayoutCbor, RoundTripOfEveryField) {
  const VectorLayout l = sample();
  const std::string hex = written(l);
  EXPECT_EQ(read_value(hex, RecordCborCodec<VectorLayout>::read), l);
  // A manifold is written as its bare name after the port id key, not in the one-entry-map form
  // the reader also accepts.
  EXPECT_NE(hex.find(id_hex(1, 1) + " " + text_hex("SO3")), std::string::npos);
  // Writing what was read must give the same bytes, so the written form is stable through a round
  // trip.
  EXPECT_EQ(written(read_value(hex, RecordCborCodec<VectorLayout>::read)), hex);
}

TEST(VectorLayoutCbor, OtherAcceptedForms) {
  SignalMapping expected;
  expected.port_layout = {{PortId{4, 3}, {2, Dimension::scalar()}}};
  expected.total_size = 9;
  const std::string cases[] = {
      // reordered, byte-string keys, unknown key, tags, indefinite forms,
      // the same port twice (the later pair wins), an even version
      "A3 " + kTotal + " 09 " + text_hex("note") + " 9F A0 FF 4B " + bytes_to_hex("port_layout") + " A1 " +
          id_hex(4, 3) + " 82 02 " + kScalar,
      "C0 BF " + kPortLayout + " BF " + id_hex(4, 2) + " 82 07 " + kScalar + " " + id_hex(4, 3) + " 9F 02 " +
          kScalar + " FF FF " + kTotal + " 09 FF",
  };
  // Each case must read to expected; the input hex is printed on failure.
  for (const std::string& hex : cases) EXPECT_EQ(read_value(hex, RecordCborCodec<SignalMapping>::read), expected) << hex;

  // Layout keys in another order with an unknown key in between.
  std::string reordered = "A8 " + kManifolds + " A1 " + kPortManifolds + " A0 " + text_hex("extra") + " A1 00 80";
  // A8 holds the manifolds key, an unknown key, and then the six mappings from outputs back to
  // continuous_states.
  for (int i = 5; i >= 0; --i) reordered += " " + key_hex(kKeys[i]) + " " + kEmptyMapping;
  EXPECT_EQ(read_value(reordered, RecordCborCodec<VectorLayout>::read), VectorLayout{});

  // A manifold given twice for one port: the later one wins; the
  // one-entry-map form of a manifold name.
  const std::string manifolds = "A1 " + kPortManifolds + " A2 " + id_hex(1, 1) + " " + text_hex("SO3") + " " +
                                id_hex(1, 1) + " A1 " + text_hex("Euclidean") + " F6";
  const VectorLayout l = read_value(layout_hex(std::vector<std::string>(6, kEmptyMapping), manifolds),
                                    RecordCborCodec<VectorLayout>::read);
  EXPECT_EQ(l.continuous_manifolds.port_manifolds, (SortedMap<PortId, Manifold>{{PortId{1, 1}, Manifold::Euclidean}}));
}

TEST(VectorLayoutCbor, Refusals) {
  // Wraps one port value in an otherwise valid mapping under port (1, 1), so only that value is
  // under test.
  const auto mapping = [](const std::string& pair) {
    return "A2 " + kPortLayout + " A1 " + id_hex(1, 1) + " " + pair + " " + kTotal + " 00";
  };
  // Puts the given mapping in the inputs slot (index 4) and leaves the other five empty.
  const auto with_inputs = [](const std::string& inputs) {
    std::vector<std::string> m(6, kEmptyMapping);
    m[4] = inputs;
    return layout_hex(m, "A1 " + kPortManifolds + " A0");
  };
  std::string without_inputs = "A6";
  for (int i : {0, 1, 2, 3, 5}) without_inputs += " " + key_hex(kKeys[i]) + " " + kEmptyMapping;
  without_inputs += " " + kManifolds + " A1 " + kPortManifolds + " A0";
  // Both continuous_tangents and outputs are missing; the expected message names
  // continuous_tangents, the earlier of the two in declaration order.
  std::string without_tangents_outputs = "A5";
  for (int i : {0, 2, 3, 4}) without_tangents_outputs += " " + key_hex(kKeys[i]) + " " + kEmptyMapping;
  without_tangents_outputs += " " + kManifolds + " A1 " + kPortManifolds + " A0";
  // The second parameters key is followed by FF, which is not a value, so the duplicate must be
  // refused on the key alone.
  const std::string params_twice = "A2 " + key_hex("parameters") + " " + kEmptyMapping + " " +
                                   key_hex("parameters") + " FF";

  // These refusals set the required shapes. Layout keys must be text or bytes (A1 00 00 fails). A
  // port id key must be a map (F6 fails). Each port value must be a two-element array or a byte
  // string read as one. A manifold must be Euclidean or SO3, as text or a one-entry map, never an
  // integer.
  const std::pair<std::string, const char*> cases[] = {
      {"F6", "invalid type: null, expected map"},
      {"80", "invalid type: sequence, expected map"},
      {"A0", "missing field `continuous_states`"},
      {without_inputs, "missing field `inputs`"},
      {without_tangents_outputs, "missing field `continuous_tangents`"},
      {params_twice, "duplicate field `parameters`"},
      {"A1 00 00", "invalid type: integer `0`, expected str or bytes"},
      {with_inputs("82 A0 00"), "invalid type: sequence, expected map"},
      {with_inputs("A1 " + kTotal + " 00"), "missing field `port_layout`"},
      {with_inputs("A0"), "missing field `port_layout`"},
      {with_inputs("A1 " + kPortLayout + " A0"), "missing field `total_size`"},
      {with_inputs("A2 " + kTotal + " 00 " + kTotal + " FF"), "duplicate field `total_size`"},
      {with_inputs("A2 " + kPortLayout + " 80 " + kTotal + " 00"), "invalid type: sequence, expected map"},
      {with_inputs(mapping("81 00")), "invalid length 1, expected a tuple of size 2"},
      {with_inputs(mapping("80")), "invalid length 0, expected a tuple of size 2"},
      {with_inputs(mapping("83 00 " + kScalar + " 00")), "invalid length 3, expected a tuple of size 2"},
      {with_inputs(mapping("A0")), "invalid type: map, expected array"},
      {with_inputs(mapping("40")), "invalid length 0, expected a tuple of size 2"},
      {with_inputs(mapping("41 05")), "invalid length 1, expected a tuple of size 2"},
      {with_inputs(mapping("42 05 06")), "invalid type: integer `6`, expected enum Dimension"},
      {with_inputs(mapping("82 20 " + kScalar)), "unexpected negative integer"},
      {with_inputs(mapping("82 00 " + text_hex("Scalar"))), "invalid type: string, expected enum"},
      {with_inputs("A2 " + kPortLayout + " A1 F6 82 00 " + kScalar + " " + kTotal + " 00"),
       "invalid type: null, expected map"},
      {layout_hex(std::vector<std::string>(6, kEmptyMapping), "A0"), "missing field `port_manifolds`"},
      {layout_hex(std::vector<std::string>(6, kEmptyMapping), "80"), "invalid type: sequence, expected map"},
      {layout_hex(std::vector<std::string>(6, kEmptyMapping), "A1 " + kPortManifolds + " 80"),
       "invalid type: sequence, expected map"},
      {layout_hex(std::vector<std::string>(6, kEmptyMapping),
                  "A2 " + kPortManifolds + " A0 " + kPortManifolds + " A0"),
       "duplicate field `port_manifolds`"},
      {layout_hex(std::vector<std::string>(6, kEmptyMapping),
                  "A1 " + kPortManifolds + " A1 " + id_hex(1, 1) + " " + text_hex("Torus")),
       "unknown variant `Torus`, expected `Euclidean` or `SO3`"},
      {layout_hex(std::vector<std::string>(6, kEmptyMapping), "A1 " + kPortManifolds + " A1 " + id_hex(1, 1) + " 00"),
       "invalid type: integer `0`, expected enum"},
  };
  // Each refusal must be a semantic error with exactly the listed text; the input hex is printed
  // on failure.
  for (const auto& [hex, message] : cases) EXPECT_EQ(read_error(hex, RecordCborCodec<VectorLayout>::read), semantic(message)) << hex;
}

}  // namespace
}  // namespace kestavo

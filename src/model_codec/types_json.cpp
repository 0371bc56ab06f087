/*
 * Writes shapes, element types and manifolds as JSON text or in-memory JSON values, and reads them
 * back from JSON text or buffered values. Each reader first gathers the raw counts or a name. It
 * then leaves the judgment to dimension_from_list, dtype_from_name or manifold_from_name, so every
 * input path keeps one rule. from_kestavo and to_record recast a refusal as the calling reader's
 * error type.
 */
#include "model_codec/types_json.hpp"

#include "model_codec/json_reader_error.hpp"

namespace kestavo {

Result<Dimension> dimension_from_list(std::uint64_t count, std::uint64_t first, std::uint64_t second) {
  // For example, [2, 3, 4] gives count 3 and InvalidDimension(3); [] and [1] become Scalar, [5]
  // becomes Vector(5) and [1, 1] a 1x1 matrix.
  if (count > 2) return fail(KestavoError::InvalidDimension(count));
  return dimension_of_counts(count, first, second);
}

Result<DType> dtype_from_name(std::string_view name) {
  if (name == "Float") return DType::Float;
  if (name == "Bool") return DType::Bool;
  return fail(KestavoError::InvalidDataType(std::string(name)));
}

Result<Manifold> manifold_from_name(std::string_view name) {
  if (name == "Euclidean") return Manifold::Euclidean;
  if (name == "SO3") return Manifold::SO3;
  std::string message = "Unsupported manifold '";
  message.append(name).append("'. Supported manifolds are 'Euclidean' and 'SO3'.");
  return fail(KestavoError::InvalidManifold(std::move(message)));
}

// ---- JSON writing -----------------------------------------------------------

void write_dim_json(JsonWriter& w, const Dimension& dim) {
  w.begin_array();
  switch (dim.tag()) {
    // Scalar is written as a single count of 1, never as an empty list.
    case Dimension::Tag::Scalar: w.unsigned_integer(1); break;
    case Dimension::Tag::Vector: w.unsigned_integer(dim.first()); break;
    case Dimension::Tag::Matrix:
      w.unsigned_integer(dim.rows());
      w.comma();
      w.unsigned_integer(dim.cols());
      break;
  }
  w.end_array();
}

void write_dtype_json(JsonWriter& w, DType dtype) { w.string(to_string(dtype)); }

void write_json(JsonWriter& w, Manifold manifold) { w.string(to_string(manifold)); }

// ---- In-memory JSON values --------------------------------------------------

JsonValue dim_to_json_value(const Dimension& dim) {
  JsonValue::Array counts;
  for (std::uint64_t n : dim.to_vec()) counts.emplace_back(n);
  return JsonValue(std::move(counts));
}

JsonValue dim_opt_to_json_value(const std::optional<Dimension>& dim) {
  // An absent shape becomes the default JsonValue.
  return dim ? dim_to_json_value(*dim) : JsonValue();
}

JsonValue dtype_to_json_value(DType dtype) { return JsonValue(to_string(dtype)); }

JsonValue manifold_opt_to_json_value(const std::optional<Manifold>& manifold) {
  return manifold ? JsonValue(to_string(*manifold)) : JsonValue();
}

// ---- JSON reading -----------------------------------------------------------

namespace {

// The counts of a list form: how many, and the first two.
struct Counts {
  std::uint64_t count = 0;
  std::uint64_t first = 0;
  std::uint64_t second = 0;

  void add(std::uint64_t v) {
    if (count == 0) first = v;
    if (count == 1) second = v;
    // count keeps growing past two, so a longer list is still refused later, though only two
    // values are kept.
    ++count;
  }
};

template <class T>
JsonResult<T> from_kestavo(Result<T>&& r) {
  // json_reader_error recasts the shared error as a JSON reading error.
  if (!r.ok()) return fail(json_reader_error(std::move(r).error()));
  return std::move(r).value();
}

template <class T>
RecordResult<T> to_record(Result<T>&& r) {
  // Only the message is carried into the RecordError.
  if (!r.ok()) return fail(RecordError{r.error().message()});
  return std::move(r).value();
}

}  // namespace

JsonResult<Dimension> read_dim_json(JsonReader& r) {
  Counts counts;
  KS_TRY_VOID(r.read_seq("a sequence", [&](JsonReader& reader) -> JsonResult<void> {
    counts.add(KS_TRY(reader.read_unsigned(kUnsignedTypeName)));
    return Ok{};
  }));
  return from_kestavo(dimension_from_list(counts.count, counts.first, counts.second));
}

JsonResult<std::vector<Dimension>> read_dim_vec_json(JsonReader& r) {
  // The whole list is read before any inner list is judged.
  std::vector<Counts> lists;
  KS_TRY_VOID(r.read_seq("a sequence", [&](JsonReader& outer) -> JsonResult<void> {
    Counts counts;
    KS_TRY_VOID(outer.read_seq("a sequence", [&](JsonReader& inner) -> JsonResult<void> {
      counts.add(KS_TRY(inner.read_unsigned(kUnsignedTypeName)));
      return Ok{};
    }));
    // Counts are stored here, not judged, so a reading error later in the list is reported ahead
    // of a count error in an earlier inner list.
    lists.push_back(counts);
    return Ok{};
  }));
  std::vector<Dimension> dims;
  dims.reserve(lists.size());
  // The first inner list of more than two counts ends the read with its error, and no partial
  // vector is returned.
  for (const Counts& c : lists) dims.push_back(KS_TRY(from_kestavo(dimension_from_list(c.count, c.first, c.second))));
  return dims;
}

JsonResult<DType> read_dtype_json(JsonReader& r) {
  // Any string is taken here; dtype_from_name alone decides whether the name is known.
  const std::string name = KS_TRY(r.read_string());
  return from_kestavo(dtype_from_name(name));
}

JsonResult<Manifold> ManifoldCodec::read(JsonReader& r) {
  const std::string name = KS_TRY(r.read_string());
  return from_kestavo(manifold_from_name(name));
}

// ---- Buffered reading -------------------------------------------------------

RecordResult<Dimension> read_buffered_dim(BufferedValue& value, BufferOrigin origin) {
  const BufferedValue::Array items = KS_TRY(read_buffered_sequence(value, origin));
  Counts counts;
  // Each item must be unsigned, and the first that is not ends the read under the same origin.
  for (const BufferedValue& item : items) counts.add(KS_TRY(read_buffered_unsigned(item, origin)));
  return to_record(dimension_from_list(counts.count, counts.first, counts.second));
}

RecordResult<DType> read_buffered_dtype(BufferedValue& value, BufferOrigin origin) {
  const std::string name = KS_TRY(read_buffered_string(value, origin));
  return to_record(dtype_from_name(name));
}

}  // namespace kestavo

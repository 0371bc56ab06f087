#include "model_codec/types_cbor.hpp"

#include <optional>
#include <string_view>

#include "codec/written_cursor.hpp"
#include "codec/cbor_record.hpp"
#include "codec/value_description.hpp"
#include "error/kestavo_error.hpp"
#include "model_codec/types_json.hpp"

namespace kestavo {

namespace {
using Type = CborHead::Type;

CborError from_kestavo(const KestavoError& e) { return CborError::semantic(e.message()); }
}  // namespace

// ---- List form -----------------------------------------------------------------

void write_dim_list(CborWriter& w, const Dimension& d) {
  switch (d.tag()) {
    case Dimension::Tag::Scalar:
      w.array(1);
      w.uint(1);
      break;
    case Dimension::Tag::Vector:
      w.array(1);
      w.uint(d.first());
      break;
    case Dimension::Tag::Matrix:
      w.array(2);
      w.uint(d.rows());
      w.uint(d.cols());
      break;
  }
}

CborResult<Dimension> read_dim_list(CborReader& r) {
  CborList list = KS_TRY(r.begin_list());
  // Only the first two counts matter; the rest are read and counted. The
  // bytes of a byte string are counts that are always valid, so there only
  // their number matters: a definite one of more than two is refused from
  // its head, before what it claims to hold is read.
  std::uint64_t count = 0;
  std::uint64_t counts[2] = {0, 0};
  if (list.from_bytes && !list.indefinite && list.remaining > 2) {
    count = list.remaining;
  } else {
    for (;;) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      const std::uint64_t v = list.from_bytes ? r.take_byte(list) : KS_TRY(r.read_u64());
      if (count < 2) counts[count] = v;
      ++count;
      if (count == 2 && list.from_bytes) {
        count += KS_TRY(r.finish_byte_list(list));
        break;
      }
    }
  }
  auto d = dimension_from_list(count, counts[0], counts[1]);
  if (!d.ok()) return fail(from_kestavo(d.error()));
  return *d;
}

// ---- Names -------------------------------------------------------------------------

void write_dtype(CborWriter& w, DType t) { w.text(kDTypeNames[static_cast<std::size_t>(t)]); }

CborResult<DType> read_dtype(CborReader& r) { return read_written_first<DTypeCodec>(r); }

CborResult<DType> DTypeCodec::read_general(CborReader& r) {
  CborResult<std::string> text = r.read_text();
  if (!text.ok()) return fail(std::move(text).error());
  Result<DType> t = dtype_from_name(*text);
  if (!t.ok()) return fail(from_kestavo(t.error()));
  return *t;
}

void write_manifold(CborWriter& w, Manifold m) { w.text(kManifoldNames[static_cast<std::size_t>(m)]); }

CborResult<Manifold> ManifoldCodec::read_general(CborReader& r) {
  CborResult<std::string> text = r.read_text();
  if (!text.ok()) return fail(std::move(text).error());
  Result<Manifold> m = manifold_from_name(*text);
  if (!m.ok()) return fail(from_kestavo(m.error()));
  return *m;
}

// ---- Tagged form ---------------------------------------------------------------

void write_dimension_tagged(CborWriter& w, const Dimension& d) {
  w.map(1);
  switch (d.tag()) {
    case Dimension::Tag::Scalar:
      w.text("Scalar");
      w.array(0);
      break;
    case Dimension::Tag::Vector:
      w.text("Vector");
      w.uint(d.first());
      break;
    case Dimension::Tag::Matrix:
      w.text("Matrix");
      w.array(2);
      w.uint(d.rows());
      w.uint(d.cols());
      break;
  }
}

namespace {

// The array of a Scalar or Matrix payload: no tag may stand before it.
CborResult<CborList> begin_payload_array(CborReader& r, std::string_view variant) {
  CborHead h = KS_TRY(r.next());
  if (h.type != Type::Array) {
    std::string found = KS_TRY(r.describe_any_after(h));
    return semantic_error(invalid_type_message(found, "tuple variant Dimension::" + std::string(variant)));
  }
  return r.begin_list_after(h);
}

}  // namespace

CborResult<Dimension> TaggedDimCodec::read_general(CborReader& r) {
  CborHead h = KS_TRY(r.next_untagged());
  if (h.type != Type::Map || h.indefinite || h.arg != 1) {
    // A bare text would name a variant whose payload follows in the stream;
    // no writer produces that, and it is refused like any other item.
    return semantic_error(invalid_type_message(CborReader::describe(h), "enum"));
  }
  KS_TRY_VOID(r.enter());
  CborHead k = KS_TRY(r.next_untagged());
  std::string_view key = KS_TRY(r.read_key_after(k));
  const std::size_t variant = KS_TRY(match_variant_name(key, kDimensionVariants));
  Dimension result;
  switch (variant) {
    case 0: {
      // The writer's array is empty; anything inside is read and dropped so
      // that what follows the shape is read in step.
      CborList list = KS_TRY(begin_payload_array(r, "Scalar"));
      KS_TRY_VOID(r.finish_list(list));
      result = Dimension::scalar();
      break;
    }
    case 1:
      result = Dimension::vector(KS_TRY(r.read_u64()));
      break;
    default: {
      CborList list = KS_TRY(begin_payload_array(r, "Matrix"));
      std::uint64_t counts[2] = {0, 0};
      for (std::size_t i = 0; i < 2; ++i) {
        const bool more = KS_TRY(r.next_element(list));
        if (!more) {
          return semantic_error(
              invalid_length_message(i, "tuple variant Dimension::Matrix with 2 elements"));
        }
        counts[i] = KS_TRY(r.read_u64());
      }
      // Items after the second (never written) are read and dropped.
      KS_TRY_VOID(r.finish_list(list));
      result = Dimension::matrix(counts[0], counts[1]);
      break;
    }
  }
  r.leave();
  return result;
}

}  // namespace kestavo

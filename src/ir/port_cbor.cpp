#include "ir/port_cbor.hpp"

#include <array>

#include "codec/cbor_record.hpp"
#include "codec/json_value_cbor.hpp"
#include "codec/value_description.hpp"
#include "ir/expr_cbor.hpp"
#include "ir/kind_cbor.hpp"
#include "model/types_cbor.hpp"

namespace kestavo {

namespace {
constexpr std::array<FieldSpec, 11> kPortIrFields = {{{"name", true},
                                                      {"path", true},
                                                      {"dim", true},
                                                      {"dtype", true},
                                                      {"description", false},
                                                      {"unit", false},
                                                      {"expr", false},
                                                      {"expr_id", false},
                                                      {"signal_kind", false},
                                                      {"default_value", false},
                                                      {"manifold", false}}};
constexpr RecordSpec kPortIrSpec{kPortIrFields, "map", ""};

void write_text_opt(CborWriter& w, const std::optional<std::string>& s) {
  if (s) {
    w.text(*s);
  } else {
    w.null();
  }
}
}  // namespace

void write_port_ir(CborWriter& w, const PortIr& p) {
  w.map(kPortIrFields.size());
  w.text("name");
  w.text(p.name);
  w.text("path");
  w.text(p.path);
  w.text("dim");
  write_dim_list(w, p.dim);
  w.text("dtype");
  write_dtype(w, p.dtype);
  w.text("description");
  w.text(p.description);
  w.text("unit");
  w.text(p.unit);
  w.text("expr");
  if (p.expr) {
    write_expr(w, *p.expr);
  } else {
    w.null();
  }
  w.text("expr_id");
  write_text_opt(w, p.expr_id);
  w.text("signal_kind");
  if (p.signal_kind) {
    write_signal_kind(w, *p.signal_kind);
  } else {
    w.null();
  }
  w.text("default_value");
  if (p.default_value) {
    write_json_value(w, *p.default_value);
  } else {
    w.null();
  }
  w.text("manifold");
  write_manifold_opt(w, p.manifold);
}

CborResult<PortIr> read_port_ir(CborReader& r) {
  PortIr p;
  KS_TRY_VOID(read_cbor_record(r, kPortIrSpec, [&](std::size_t field, CborReader& rr) -> CborResult<void> {
    switch (field) {
      case 0: p.name = KS_TRY(rr.read_text()); break;
      case 1: p.path = KS_TRY(rr.read_text()); break;
      case 2: p.dim = KS_TRY(read_dim_list(rr)); break;
      case 3: p.dtype = KS_TRY(read_dtype(rr)); break;
      case 4: p.description = KS_TRY(rr.read_text()); break;
      case 5: p.unit = KS_TRY(rr.read_text()); break;
      case 6:
        if (!KS_TRY(rr.read_absent())) p.expr = KS_TRY(read_expr(rr));
        break;
      case 7:
        if (!KS_TRY(rr.read_absent())) p.expr_id = KS_TRY(rr.read_text());
        break;
      case 8: p.signal_kind = KS_TRY(read_signal_kind_opt(rr)); break;
      case 9:
        if (!KS_TRY(rr.read_absent())) {
          JsonValue v = KS_TRY(read_json_value(rr));
          // A JSON null cannot be told from an absent default.
          if (!v.is_null()) p.default_value = std::move(v);
        }
        break;
      default: p.manifold = KS_TRY(read_manifold_opt(rr)); break;
    }
    return Ok{};
  }));
  return p;
}

}  // namespace kestavo

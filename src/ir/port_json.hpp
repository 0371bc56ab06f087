#pragma once
// The JSON forms of port records: a `PortIr` list (system inputs and
// outputs) and a `PortDecl` map (a block's declarations of one kind). Every
// field is written, in declaration order; the readers take a record as an
// object (keys in any order, unknown keys skipped) or as an array of its
// field values in declaration order.

#include <vector>

#include "codec/json_reader.hpp"
#include "codec/json_writer.hpp"
#include "ir/port.hpp"

namespace kestavo {

void write_json(JsonWriter& w, const std::vector<PortIr>& ports);
void write_json(JsonWriter& w, const PortDeclMap& decls);

JsonResult<std::vector<PortIr>> read_port_ir_list_json(JsonReader& r);
// A key given twice keeps its later record.
JsonResult<PortDeclMap> read_port_decl_map_json(JsonReader& r);

}  // namespace kestavo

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

void serialize(JsonWriter& w, const PortIr& port);
void serialize(JsonWriter& w, const std::vector<PortIr>& ports);
void serialize(JsonWriter& w, const PortDecl& decl);
void serialize(JsonWriter& w, const PortDeclMap& decls);

JsonResult<PortIr> deserialize_port_ir(JsonReader& r);
JsonResult<std::vector<PortIr>> deserialize_port_ir_list(JsonReader& r);
JsonResult<PortDecl> deserialize_port_decl(JsonReader& r);
// A key given twice keeps its later record.
JsonResult<PortDeclMap> deserialize_port_decl_map(JsonReader& r);

}  // namespace kestavo

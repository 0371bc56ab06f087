#include "ir/resource_cbor.hpp"

#include "ir/system_ir_record.hpp"

namespace kestavo {

void ResourceIr::serialize(CborWriter& w) const { write_record_cbor(w, *this); }

void write_resources(CborWriter& w, const ResourceIrMap& resources) {
  w.text("resources");
  w.map(resources.size());
  for (const auto& [key, resource] : resources) {
    w.text(key);
    resource.serialize(w);
  }
}

}  // namespace kestavo

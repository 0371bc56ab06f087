#pragma once
// The fields of a signal port, held once by every record that carries a
// port (a port of a system or plan, a block's declaration, an interface
// entry, an indexed signal, an authoring handle and its arguments, the
// Python view of a port spec).
//
// Records build one with designated initialisers:
//   PortDecl{.port = {.name = "u", .path = "Root.b::u", .dim = Dimension::vector(3)},
//            .kind = SignalKind::Input};
// A record's written forms name each field in that record's own order
// (codec/record.hpp addresses the nested members).

#include <string>

#include "model/types.hpp"

namespace kestavo {

struct PortFields {
  std::string name{};
  std::string path{};  // the port's full path
  Dimension dim{};
  DType dtype = DType::Float;
  std::string unit{};
  std::string description{};

  friend bool operator==(const PortFields&, const PortFields&) = default;
};

}  // namespace kestavo

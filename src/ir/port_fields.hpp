#pragma once
// The fields of a signal port, held once by every record that carries a
// port (a port of a system or plan, a block's declaration, an interface
// entry, an indexed signal, a signal node, an authoring handle) and viewed,
// with the same names, by records that only borrow them.
//
// Records build one with designated initialisers:
//   PortDecl{.port = {.name = "u", .path = "Root.b::u", .dim = Dimension::vector(3)},
//            .kind = SignalKind::Input};
// A record's written forms name each field in that record's own order
// (codec/record.hpp addresses the nested members).

#include <string>
#include <string_view>

#include "model/types.hpp"

namespace kestavo {

template <class Text>
struct BasicPortFields {
  Text name{};
  Text path{};  // empty where the record stands under a key of its own (an interface entry)
  Dimension dim{};
  DType dtype = DType::Float;
  Text unit{};
  Text description{};

  friend bool operator==(const BasicPortFields&, const BasicPortFields&) = default;
};

using PortFields = BasicPortFields<std::string>;
// Borrowed from a record (a packed signal node): valid while it is.
using PortFieldsView = BasicPortFields<std::string_view>;

inline PortFieldsView view_of(const PortFields& p) {
  return {.name = p.name, .path = p.path, .dim = p.dim, .dtype = p.dtype, .unit = p.unit, .description = p.description};
}

inline PortFields copy_of(const PortFieldsView& p) {
  return {.name = std::string(p.name),
          .path = std::string(p.path),
          .dim = p.dim,
          .dtype = p.dtype,
          .unit = std::string(p.unit),
          .description = std::string(p.description)};
}

}  // namespace kestavo

#pragma once
// The fields of a signal port, held once by every record that carries a
// port (a port of a system or plan, a block's declaration, an interface
// entry, an indexed signal, an authoring handle and its arguments, the
// Python view of a port spec).
//
// Records build one with designated initialisers:
//   PortDecl{.port = {.name = "u", .path = "Root.b::u", .dim = Dimension::vector(3)},
//            .kind = SignalKind::Input};
// The unit and description are nearly always empty, so they are held apart
// behind one pointer (absent when both are empty) and reached through
// unit()/description() and set_unit()/set_description(); with_texts() gives
// the part for an initialiser.
// A record's written forms name each field in that record's own order
// (codec/record.hpp addresses the nested members).

#include <string>
#include <utility>

#include "model/types.hpp"
#include "support/boxed.hpp"

namespace kestavo {

// The texts a port rarely carries, in the order its written forms hold them.
struct PortTexts {
  std::string description{};
  std::string unit{};

  friend bool operator==(const PortTexts&, const PortTexts&) = default;
};

// The part holding a port's rare texts, one pointer. Absent stands for two
// empty texts and compares equal to them, however the part was set.
struct PortTextsPart : Boxed<PortTexts> {
  using Boxed<PortTexts>::Boxed;
  using Boxed<PortTexts>::operator=;
  PortTextsPart() noexcept = default;

  const PortTexts& value_or_empty() const noexcept {
    static const PortTexts empty;
    return has_value() ? **this : empty;
  }
  friend bool operator==(const PortTextsPart& a, const PortTextsPart& b) {
    return a.value_or_empty() == b.value_or_empty();
  }
};

struct PortFields {
  std::string name{};
  std::string path{};  // the port's full path
  Dimension dim{};
  DType dtype = DType::Float;
  PortTextsPart texts{};  // absent: unit and description both empty

  // The part holding `unit` and `description`: absent when both are empty.
  static PortTextsPart with_texts(std::string unit, std::string description) {
    if (unit.empty() && description.empty()) return {};
    return PortTexts{.description = std::move(description), .unit = std::move(unit)};
  }

  const std::string& unit() const noexcept { return texts.value_or_empty().unit; }
  const std::string& description() const noexcept { return texts.value_or_empty().description; }
  void set_unit(std::string unit) { set_text(&PortTexts::unit, std::move(unit)); }
  void set_description(std::string description) { set_text(&PortTexts::description, std::move(description)); }

  friend bool operator==(const PortFields&, const PortFields&) = default;

 private:
  void set_text(std::string PortTexts::*text, std::string value) {
    if (texts) {
      (*texts).*text = std::move(value);
      if (texts->unit.empty() && texts->description.empty()) texts.reset();
    } else if (!value.empty()) {
      texts.emplace().*text = std::move(value);
    }
  }
};

}  // namespace kestavo

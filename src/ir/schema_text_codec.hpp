#pragma once
// The schema text as a record field: written and read as any text.

#include <string_view>

#include "codec/record.hpp"
#include "ir/schema_text.hpp"

namespace kestavo {

struct SchemaTextCodec {
  static constexpr std::string_view written_kind = "text";
  using value_type = SchemaText;
  static void write(JsonWriter& w, const SchemaText& s) { w.string(s.view()); }
  static void write(CborWriter& w, const SchemaText& s) { w.text(s.view()); }
  // The text read, assigned to the field as it stands.
  template <class R, class... A>
  static auto read(R& r, A&&... a) {
    return TextCodec::read(r, std::forward<A>(a)...);
  }
};

}  // namespace kestavo

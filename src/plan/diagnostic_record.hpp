#pragma once
// The diagnostic's field list (codec/record.hpp), shared by its CBOR form and
// its Python view.

#include <string_view>
#include <tuple>

#include "codec/record.hpp"
#include "plan/diagnostic.hpp"

namespace kestavo {

template <>
struct RecordFields<Diagnostic> {
  static constexpr std::string_view expecting = "struct Diagnostic";
  static constexpr auto fields = std::tuple{
      field<EnumNameCodec<DiagnosticLevel, kDiagnosticLevelNames>>("level", &Diagnostic::level, kRequired),
      field<TextCodec>("code", &Diagnostic::code, kRequired),
      field<TextCodec>("message", &Diagnostic::message, kRequired),
      field<OptionalCodec<TextCodec>>("location", &Diagnostic::location),
      field<OptionalCodec<TextCodec>>("help", &Diagnostic::help),
  };
};

}  // namespace kestavo

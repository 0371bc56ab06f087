// The description's written form has no version to raise: field lists that
// give another digest than the pinned one stop the build, naming the digest
// they give and why documents written before matter.
// expect: kestavo::system_ir_written_form_changed<7587581516999225201>
// expect: documents written before (array forms are read by position) would read into other fields
#include <string>

#include "codec/written_form_digest.hpp"
#include "ir/system_ir_json.hpp"

namespace kestavo::compile_fail {
struct System {
  std::string name;
  std::string schema;
};
}  // namespace kestavo::compile_fail

template <>
struct kestavo::RecordFields<kestavo::compile_fail::System> {
  using System = compile_fail::System;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &System::name, kRequired),
      field<TextCodec>("schema", &System::schema, kRequired),
  };
};

static_assert(kestavo::kWrittenFormPinned<kestavo::compile_fail::System, kestavo::kSystemIrWrittenFormDigest,
                                          kestavo::system_ir_written_form_changed>);

// A written form whose field lists give another digest than the one pinned
// for the plan's schema version stops the build, naming the digest they
// give and what to do.
// expect: kestavo::plan_written_form_changed<
// expect: 15121094263931978112>
// expect: raise kCompiledPlanSchemaVersion and pin this digest for the new version in kPlanWrittenFormDigests
#include <optional>
#include <string>

#include "artifact/artifact.hpp"
#include "codec/written_form_digest.hpp"

namespace kestavo::compile_fail {
struct Port {
  std::string name;
  std::optional<std::string> expr_id;
};
struct Plan {
  std::optional<Port> port;
};
}  // namespace kestavo::compile_fail

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Port> {
  using Port = compile_fail::Port;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &Port::name, kRequired),
      field<OptionalCodec<TextCodec>>("expr_id", &Port::expr_id),
  };
};
template <>
struct kestavo::RecordFields<kestavo::compile_fail::Plan> {
  static constexpr auto fields = std::tuple{
      field<OptionalCodec<RecordCborCodec<compile_fail::Port>>>("port", &compile_fail::Plan::port),
  };
};

static_assert(kestavo::kWrittenFormPinned<
              kestavo::compile_fail::Plan,
              kestavo::pinned_digest(kestavo::kPlanWrittenFormDigests, kestavo::kCompiledPlanSchemaVersion),
              kestavo::PlanWrittenFormChanged>);

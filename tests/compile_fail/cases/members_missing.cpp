// A member no field of the list reaches stops the build, naming the member
// by its position, its type and the member declared before it.
//
// The first member: none stands before it.
// build: -DUNLISTED_FIRST
// first: field_list_lacks_member<kestavo::compile_fail::Probe, kestavo::compile_fail::Probe, 0, std::vector<
// expect: nullptr>
// build: -DUNLISTED_LATER
// first: field_list_lacks_member<kestavo::compile_fail::Probe, kestavo::compile_fail::Probe, 1, std::optional<long
// expect: &kestavo::compile_fail::Probe::label>
// expect: no field reaches this member: add one to the record's list
//
// A bool right after a one-byte member fits in the padding before the next
// member, so the record's size does not show it; it is found all the same.
// build: -DUNLISTED_AFTER_BYTE
// first: field_list_lacks_member<kestavo::compile_fail::Probe, kestavo::compile_fail::Probe, 2, bool, &kestavo::compile_fail::Probe::dtype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#define KS_OWN_PROBE
#include "../fixtures.hpp"

namespace kestavo::compile_fail {
struct Probe {
#ifdef UNLISTED_FIRST
  std::vector<std::string> unlisted;
#endif
  std::string label;
#ifdef UNLISTED_LATER
  std::optional<long> unlisted;
#endif
  std::uint8_t dtype = 0;
#ifdef UNLISTED_AFTER_BYTE
  bool unlisted = false;
#endif
  std::uint32_t width = 0;
};
}  // namespace kestavo::compile_fail

KS_FIELDS(kestavo::compile_fail::Probe, field<TextCodec>("label", &R::label), field<U32Codec>("dtype", &R::dtype),
          field<U32Codec>("width", &R::width));

static_assert(kestavo::RecordLayout<kestavo::compile_fail::Probe>::size == 3);

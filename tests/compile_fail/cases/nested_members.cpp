// Fields reaching into a struct the record holds (Inner): each member of
// the record and of Inner is reached, in the order they are declared.
//
// A member of Inner missing: the error names Inner and the member before it.
// build: -DLACKS_SIZE
// first: field_list_lacks_member<kestavo::compile_fail::Outer, kestavo::compile_fail::Inner, 1, unsigned int, &kestavo::compile_fail::Inner::name>
// The record's own member after Inner missing: the member before it is Inner.
// build: -DLACKS_TAG
// first: field_list_lacks_member<kestavo::compile_fail::Outer, kestavo::compile_fail::Outer, 1, std::
// expect: &kestavo::compile_fail::Outer::inner>
//
// A field of Inner's first member listed after one of its second.
// build: -DSWAPPED
// first: field_listed_after<kestavo::compile_fail::Outer, &kestavo::compile_fail::Inner::name, &kestavo::compile_fail::Inner::size>
// The record's own member listed between two of Inner's: Inner, declared
// first, has a field after it.
// build: -DAPART
// first: field_listed_after<kestavo::compile_fail::Outer, &kestavo::compile_fail::Outer::inner, &kestavo::compile_fail::Outer::tag>
#include <cstdint>
#include <string>

#include "../fixtures.hpp"

namespace kestavo::compile_fail {
struct Inner {
  std::string name;
  std::uint32_t size = 0;
};
struct Outer {
  Inner inner;
  std::string tag;
};
}  // namespace kestavo::compile_fail

#define NAME field<TextCodec>("name", &R::inner, &compile_fail::Inner::name)
#define SIZE field<U32Codec>("size", &R::inner, &compile_fail::Inner::size)
#define TAG field<TextCodec>("tag", &R::tag)
#if defined(LACKS_SIZE)
KS_FIELDS(kestavo::compile_fail::Outer, NAME, TAG);
#elif defined(LACKS_TAG)
KS_FIELDS(kestavo::compile_fail::Outer, NAME, SIZE);
#elif defined(SWAPPED)
KS_FIELDS(kestavo::compile_fail::Outer, SIZE, NAME, TAG);
#else
KS_FIELDS(kestavo::compile_fail::Outer, NAME, TAG, SIZE);
#endif

static_assert(kestavo::RecordLayout<kestavo::compile_fail::Outer>::size > 0);

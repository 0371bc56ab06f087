// A record of 40 fields is checked whole; a record has 1 to 64 fields, and
// a list reaches structs of at most 64 members.
//
// A member past the 40 listed: its position is counted past them.
// build: -DUNLISTED_LAST
// first: field_list_lacks_member<kestavo::compile_fail::Wide, kestavo::compile_fail::Wide, 40, bool, &kestavo::compile_fail::Wide::d9>
// A list of no field.
// build: -DNO_FIELDS
// first: field_list_empty<kestavo::compile_fail::Wide>
// expect: the record's list has no field
// A list of 70 fields, past the limit.
// build: -DPAST_FIELD_LIMIT
// first: field_list_past_field_limit<kestavo::compile_fail::Wide, 70, 64>
// A struct of 70 members, 40 of them listed.
// build: -DPAST_MEMBER_LIMIT
// first: struct_past_member_limit<kestavo::compile_fail::Wide, kestavo::compile_fail::Wide, 64>
#include <cstdint>

#include "../fixtures.hpp"

// X(m) for each of ten members p0 .. p9.
#define TEN(X, p) X(p##0) X(p##1) X(p##2) X(p##3) X(p##4) X(p##5) X(p##6) X(p##7) X(p##8) X(p##9)
#define MEMBER(m) std::uint32_t m = 0;
#define FIELD(m) field<U32Codec>(#m, &R::m),

namespace kestavo::compile_fail {
struct Wide {
  TEN(MEMBER, a) TEN(MEMBER, b) TEN(MEMBER, c) TEN(MEMBER, d)
#if defined(PAST_FIELD_LIMIT) || defined(PAST_MEMBER_LIMIT)
  TEN(MEMBER, e) TEN(MEMBER, f) TEN(MEMBER, g)
#endif
#ifdef UNLISTED_LAST
  bool unlisted = false;
#endif
};
}  // namespace kestavo::compile_fail

#if defined(NO_FIELDS)
KS_FIELDS(kestavo::compile_fail::Wide);
#elif defined(PAST_FIELD_LIMIT)
KS_FIELDS(kestavo::compile_fail::Wide, TEN(FIELD, a) TEN(FIELD, b) TEN(FIELD, c) TEN(FIELD, d) TEN(FIELD, e)
                                           TEN(FIELD, f) TEN(FIELD, g));
#else
KS_FIELDS(kestavo::compile_fail::Wide, TEN(FIELD, a) TEN(FIELD, b) TEN(FIELD, c) TEN(FIELD, d));
#endif

static_assert(sizeof(kestavo::RecordLayout<kestavo::compile_fail::Wide>) > 0);

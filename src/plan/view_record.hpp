#pragma once
// Records built for a view and never stored still have a field list
// (codec/record.hpp), which their Python views are derived from. Their
// fields name NotEncoded as codec: it has no functions, so any encoded form
// of such a record fails to compile.

namespace kestavo {

struct NotEncoded {};

}  // namespace kestavo

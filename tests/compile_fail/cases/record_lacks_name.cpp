// Every record a written form reaches has a name in the fingerprints' table.
// first: record_lacks_name<kestavo::compile_fail::Probe>
// expect: name the record
#include "../../cpp/testing/written_form_walk.hpp"
#include "../fixtures.hpp"

KS_FIELDS(kestavo::compile_fail::Probe, field<TextCodec>("label", &R::label), field<TextCodec>("note", &R::note));

static_assert(kestavo::kWrittenForm<kestavo::compile_fail::Probe>.fields.size() == 2);

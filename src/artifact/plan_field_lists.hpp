#pragma once
// Every field list that the artifact's document reaches, in sight at once:
// what the walk of its written form is taken over
// (tests/cpp/artifact/written_form_fingerprint_test.cpp).

#include "artifact/block_program_record.hpp"
#include "artifact/compiled_plan_record.hpp"
#include "artifact/effect_layout_record.hpp"
#include "artifact/envelope_record.hpp"
#include "artifact/execution_plan_record.hpp"
#include "artifact/execution_slices_record.hpp"
#include "artifact/jacobian_plan_record.hpp"
#include "artifact/routing_cbor.hpp"
#include "artifact/schedule_record.hpp"
#include "artifact/slice_plan_record.hpp"
#include "artifact/vector_layout_record.hpp"
#include "ir/block_interface.hpp"
#include "ir/expr_record.hpp"
#include "ir/port_record.hpp"
#include "ir/selector_record.hpp"
#include "ir/system_ir_record.hpp"
#include "model_codec/ids_cbor.hpp"
#include "plan/diagnostic_record.hpp"
#include "plan/execution_plan.hpp"
#include "plan/execution_slices.hpp"

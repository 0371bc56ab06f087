#pragma once
// The execution-plan pass: ExecutionPlan::from_analysis and its three
// slice-plan builders, declared with the record (plan/execution_plan.hpp)
// and defined in execution_plan.cpp.
//
// Contexts follow the execution order given; every slice plan is sorted by
// start, ties kept in the slot order of the ports; root inputs and outputs
// come in name order.

#include "plan/execution_plan.hpp"

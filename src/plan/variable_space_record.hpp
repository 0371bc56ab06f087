/*
 * Declares the record field lists of VariableRefPlan and VariableSpacePlan with the NotEncoded
 * codec. The records can back views, but any encoding of them fails to compile.
 */
#pragma once
// The field lists of a variable space and its variables (codec/record.hpp),
// which their Python views are derived from.

#include <tuple>

#include "codec/record.hpp"
#include "plan/variable_space_plan.hpp"
#include "plan/view_record.hpp"

namespace kestavo {

template <>
struct RecordFields<VariableRefPlan> {
  // There is one entry per member of VariableRefPlan, in declaration order; a member added to the
  // struct needs a matching field here to be part of the record.
  static constexpr auto fields = std::tuple{
      field<NotEncoded>("name", &VariableRefPlan::name),
      field<NotEncoded>("path", &VariableRefPlan::path),
      field<NotEncoded>("kind", &VariableRefPlan::kind),
      field<NotEncoded>("dim", &VariableRefPlan::dim),
      field<NotEncoded>("unit", &VariableRefPlan::unit),
      field<NotEncoded>("description", &VariableRefPlan::description),
      field<NotEncoded>("start", &VariableRefPlan::start),
      field<NotEncoded>("size", &VariableRefPlan::size),
      field<NotEncoded>("default_value", &VariableRefPlan::default_value),
      field<NotEncoded>("manifold", &VariableRefPlan::manifold),
      field<NotEncoded>("representation", &VariableRefPlan::representation),
  };
};

template <>
struct RecordFields<VariableSpacePlan> {
  // The refs field holds the nested VariableRefPlan list, whose own field list is the
  // specialisation above.
  static constexpr auto fields = std::tuple{
      field<NotEncoded>("kind", &VariableSpacePlan::kind),
      field<NotEncoded>("total_size", &VariableSpacePlan::total_size),
      field<NotEncoded>("refs", &VariableSpacePlan::refs),
  };
};

}  // namespace kestavo

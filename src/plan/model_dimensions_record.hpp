/*
 * Lists, by name and member, the fields of ModelDimensions and ManifoldSegment for record-driven
 * views. Every field is marked NotEncoded, unlike the CBOR-backed records, whose fields name a
 * codec; neither list gives an expecting text.
 */
#pragma once
// The field lists of the model's vector dimensions and of a manifold segment
// (codec/record.hpp), which their Python views are derived from.

#include <tuple>

#include "codec/record.hpp"
#include "plan/model_dimensions.hpp"
#include "plan/view_record.hpp"

namespace kestavo {

// The five element counts, in the struct's declaration order.
template <>
struct RecordFields<ModelDimensions> {
  static constexpr auto fields = std::tuple{
      field<NotEncoded>("n_continuous_states", &ModelDimensions::n_continuous_states),
      field<NotEncoded>("n_discrete_states", &ModelDimensions::n_discrete_states),
      field<NotEncoded>("n_parameters", &ModelDimensions::n_parameters),
      field<NotEncoded>("n_inputs", &ModelDimensions::n_inputs),
      field<NotEncoded>("n_outputs", &ModelDimensions::n_outputs),
  };
};

// All eight segment members. The two ends are 128-bit ExactCount values, and representation is set
// only for SO3.
template <>
struct RecordFields<ManifoldSegment> {
  static constexpr auto fields = std::tuple{
      field<NotEncoded>("port", &ManifoldSegment::port),
      field<NotEncoded>("storage_start", &ManifoldSegment::storage_start),
      field<NotEncoded>("storage_end", &ManifoldSegment::storage_end),
      field<NotEncoded>("tangent_start", &ManifoldSegment::tangent_start),
      field<NotEncoded>("tangent_end", &ManifoldSegment::tangent_end),
      field<NotEncoded>("manifold", &ManifoldSegment::manifold),
      field<NotEncoded>("representation", &ManifoldSegment::representation),
      field<NotEncoded>("storage_shape", &ManifoldSegment::storage_shape),
  };
};

}  // namespace kestavo

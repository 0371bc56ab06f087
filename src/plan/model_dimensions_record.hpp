#pragma once
// The field list of the model's vector dimensions (codec/record.hpp), which
// its Python view and dict are derived from.

#include <tuple>

#include "codec/record.hpp"
#include "ir/system_ir_record.hpp"
#include "plan/model_dimensions.hpp"

namespace kestavo {

template <>
struct RecordFields<ModelDimensions> {
  static constexpr auto fields = std::tuple{
      field<U64Codec>("n_continuous_states", &ModelDimensions::n_continuous_states),
      field<U64Codec>("n_discrete_states", &ModelDimensions::n_discrete_states),
      field<U64Codec>("n_parameters", &ModelDimensions::n_parameters),
      field<U64Codec>("n_inputs", &ModelDimensions::n_inputs),
      field<U64Codec>("n_outputs", &ModelDimensions::n_outputs),
  };
};

}  // namespace kestavo

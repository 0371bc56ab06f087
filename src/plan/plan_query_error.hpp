#pragma once
// The refusal of a plan view query whose answer the plan cannot give: a
// restored plan may hold records that contradict each other. The binding
// layer raises the message as a ValueError.

#include <string>

#include "support/result.hpp"

namespace kestavo {

struct PlanQueryError {
  std::string message;
};

template <class T>
using PlanQuery = Expected<T, PlanQueryError>;

}  // namespace kestavo

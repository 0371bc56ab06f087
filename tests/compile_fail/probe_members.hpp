#pragma once
// A struct of two texts, for the cases that give it a list of their own.

#include <string>

namespace kestavo::compile_fail {
struct Probe {
  std::string label;
  std::string note;
};
}  // namespace kestavo::compile_fail

#pragma once
// Small pieces several benchmark executables share.

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "error/kestavo_error.hpp"

namespace kestavo_bench {

// Setup steps cannot fail in a well-formed run; where one does, the benchmark
// stops with the step's message rather than timing a broken input.
template <class T>
T must(kestavo::Result<T> r) {
  if (!r.ok()) throw std::runtime_error(r.error().message());
  return std::move(r).value();
}
inline void must(kestavo::Result<void> r) {
  if (!r.ok()) throw std::runtime_error(r.error().message());
}

// Writes a benchmark's input document to the file the environment variable
// `env` names, if set, so that other readers can be timed on the same bytes.
inline void save_document_if_asked(const char* env, const std::string& text) {
  if (const char* path = std::getenv(env)) {
    if (std::FILE* f = std::fopen(path, "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
}

}  // namespace kestavo_bench

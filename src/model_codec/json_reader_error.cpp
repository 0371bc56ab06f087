/*
 * Moves the error in and keeps only its message, as a custom JSON error.
 */
#include "model_codec/json_reader_error.hpp"

namespace kestavo {

JsonError json_reader_error(KestavoError&& error) {
  KestavoError consumed = std::move(error);
  return JsonError::custom(consumed.message());
}

}  // namespace kestavo

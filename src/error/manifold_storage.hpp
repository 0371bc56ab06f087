#pragma once
// The storage a manifold's state may use and the tangent shape it implies;
// any other storage is refused as InvalidManifold. Beside the error rather
// than in model/, which knows no error type.

#include "error/kestavo_error.hpp"
#include "model/types.hpp"
#include "support/result.hpp"

namespace kestavo {

Expected<Dimension, KestavoError> try_get_tangent_dim(Manifold manifold, const Dimension& storage);
Expected<SO3Representation, KestavoError> try_get_so3_representation(const Dimension& storage);

}  // namespace kestavo

/*
 * Checks a manifold state's storage shape: Euclidean accepts any shape, while SO3 accepts only a
 * 4-vector or a 3x3 matrix and then has a 3-vector tangent.
 */
#include "error/manifold_storage.hpp"

namespace kestavo {

namespace {
KestavoError so3_storage_error(const Dimension& storage) {
  return KestavoError::InvalidManifold(
      "SO3 states must use dim=(4,) unit-quaternion or dim=(3, 3) rotation-matrix storage, got " +
      storage.to_string() + ".");
}
}  // namespace

Expected<SO3Representation, KestavoError> try_get_so3_representation(const Dimension& storage) {
  if (storage == Dimension::vector(4)) return SO3Representation::Quaternion;
  if (storage == Dimension::matrix(3, 3)) return SO3Representation::RotationMatrix;
  return fail(so3_storage_error(storage));
}

Expected<Dimension, KestavoError> try_get_tangent_dim(Manifold manifold, const Dimension& storage) {
  if (manifold == Manifold::Euclidean) return storage;
  // A bad SO3 storage leaves through KS_TRY as InvalidManifold; on success the representation is
  // discarded, since only the shape matters here.
  KS_TRY(try_get_so3_representation(storage));
  return Dimension::vector(3);
}

}  // namespace kestavo

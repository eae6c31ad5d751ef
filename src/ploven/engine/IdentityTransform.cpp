/*
 * Provides one shared stateless transform; the function-local static is constructed once, even
 * when threads race.
 */
#include "ploven/engine/IdentityTransform.h"

namespace ploven::engine {

const std::shared_ptr<const IdentityTransform>& IdentityTransform::instance() {
  static const std::shared_ptr<const IdentityTransform> shared = std::make_shared<const IdentityTransform>();
  return shared;
}

}  // namespace ploven::engine

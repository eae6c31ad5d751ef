#include "ploven/engine/ParameterOrderComparator.h"

namespace ploven::engine {

int ParameterOrderComparator::compare(const PropertyParameter& a, const PropertyParameter& b) {
  // Compared, not subtracted: a difference of extreme orders would overflow and break the
  // ordering that the sort relies on.
  return a.getOrder() < b.getOrder() ? -1 : a.getOrder() > b.getOrder() ? 1 : 0;
}

}  // namespace ploven::engine

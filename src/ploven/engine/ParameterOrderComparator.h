#pragma once

#include "ploven/engine/PropertyParameter.h"

namespace ploven::engine {

// Orders parameters by their order value; used with a stable sort, so that parameters of equal
// order keep the order in which they were discovered.
struct ParameterOrderComparator {
  // Negative, zero or positive as a's order is below, equal to or above b's.
  static int compare(const PropertyParameter& a, const PropertyParameter& b);
  bool operator()(const PropertyParameter& a, const PropertyParameter& b) const { return compare(a, b) < 0; }
};

}  // namespace ploven::engine

/*
 * Holds one process-wide atomic flag, false at first, which a request sets from whatever thread it
 * comes.
 */
#include "ploven/common/utils/ConsistencyChecks.h"

#include <atomic>

namespace ploven::common::utils {

namespace {
std::atomic<bool> requested{false};
}  // namespace

void ConsistencyChecks::requestDefaultOn() { requested.store(true); }

bool ConsistencyChecks::defaultOnRequested() { return requested.load(); }

}  // namespace ploven::common::utils

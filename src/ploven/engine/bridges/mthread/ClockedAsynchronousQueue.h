#pragma once

namespace ploven::engine::bridges::mthread {

// The queue through which the workers of a multi-threaded bridge hand blocks on in order.
// Nothing in this library creates one.
class ClockedAsynchronousQueue {};

}  // namespace ploven::engine::bridges::mthread

#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "marlith/struct/SimpleCacheMap.h"

namespace marlith::dsp::fft {

// The process-wide cache of twiddle tables: entry k of the table for length N is
// e^(+2πik/N), computed in double and rounded to float. A table is shared by every transform
// that uses it and is never written after it has been handed out; the cache holds it weakly,
// so it is rebuilt only when asked for after all its users have released it.
class UnityRoots final {
 public:
  using Table = std::vector<math::Cmplx>;

  // Created on first use under a process-wide lock; lives for the rest of the process.
  static UnityRoots& getInstance();

  // A table of at least count entries for length N (a live table may be longer than asked).
  // Serialised by the instance's lock.
  std::shared_ptr<const Table> getRoots(int N, int count);

  UnityRoots(const UnityRoots&) = delete;
  UnityRoots& operator=(const UnityRoots&) = delete;

 private:
  UnityRoots() = default;

  std::mutex m_lock;
  structs::SimpleCacheMap<int, const Table> m_cache;
};

}  // namespace marlith::dsp::fft

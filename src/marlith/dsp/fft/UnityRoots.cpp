#include "marlith/dsp/fft/UnityRoots.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "ploven/common/utils/Exceptions.h"

namespace marlith::dsp::fft {

namespace {

constexpr double TWO_PI = 6.283185307179586;

// Continues the rotation by one step of 2π/N from the angle (re, im), filling t[from, end).
// The recurrence runs in double; only the stored entries are rounded to float.
void rotate(UnityRoots::Table& t, std::size_t from, double re, double im, double c, double s) {
  for (std::size_t k = from; k < t.size(); k++) {
    const double r = re * c - im * s;
    const double i = re * s + im * c;
    t[k] = math::Cmplx(static_cast<float>(r), static_cast<float>(i));
    re = r;
    im = i;
  }
}

}  // namespace

UnityRoots& UnityRoots::getInstance() {
  static std::mutex creation;
  // Never destroyed: transforms in static objects may still ask for tables during exit.
  static UnityRoots* instance = nullptr;
  const std::lock_guard<std::mutex> guard(creation);
  if (instance == nullptr) {
    instance = new UnityRoots();
  }
  return *instance;
}

std::shared_ptr<const UnityRoots::Table> UnityRoots::getRoots(int N, int count) {
  if (N <= 0 || count < 0) {
    throw ploven::common::utils::InvalidArgument("N=" + std::to_string(N) + ", count=" + std::to_string(count));
  }
  const std::lock_guard<std::mutex> guard(m_lock);
  std::shared_ptr<const Table> live = m_cache.getItem(N);
  const std::size_t wanted = static_cast<std::size_t>(count);
  if (live != nullptr && live->size() >= wanted) {
    return live;
  }
  const double step = TWO_PI / static_cast<double>(N);
  const double c = std::cos(step);
  const double s = std::sin(step);
  auto table = std::make_shared<Table>(wanted);
  if (live == nullptr || live->empty()) {
    if (wanted > 0) {
      (*table)[0] = math::Cmplx(1.0f, 0.0f);
      rotate(*table, 1, 1.0, 0.0, c, s);
    }
  } else {
    // Holders of the shorter table keep it; the longer one starts with the same entries and
    // restarts the recurrence exactly at the angle of the last of them.
    const std::size_t len = live->size();
    std::copy(live->begin(), live->end(), table->begin());
    const double a = (static_cast<double>(len - 1) * TWO_PI) / static_cast<double>(N);
    rotate(*table, len, std::cos(a), std::sin(a), c, s);
  }
  std::shared_ptr<const Table> result = std::move(table);
  m_cache.putItem(N, result);
  return result;
}

}  // namespace marlith::dsp::fft

#pragma once

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "marlith/dsp/fft/UnityRoots.h"
#include "marlith/math/Cmplx.h"

namespace marlith::dsp::fft {

// The real FFT: a frame of 2n float samples to n + 1 bins and back, n a power of two, by a
// conjugate-pair split-radix complex FFT of size n on private work values. The convention,
// on which every phase computation downstream relies, has a positive exponent and a 2/N
// scale (N = 2n):
//   X[k] = (2/N) · Σ x[j] · e^(+2πijk/N),  k = 0 … n,
// so X[0] is twice the mean and a unit sine of k cycles gives |X[k]| = 1. The inverse needs
// no further scale and ignores the imaginary parts of X[0] and X[n].
//
// The twiddle tables come from the shared UnityRoots cache. An instance is not safe for
// concurrent use (its work values are rewritten by every call); the transforms allocate
// nothing.
class KestFFT final {
 public:
  // Fails with InvalidArgument "lenght must be a power of 2" unless n is 0 or a power of two;
  // a transform of n = 0 can be made but fails with OutOfRange when used.
  explicit KestFFT(int n);

  KestFFT(const KestFFT&) = delete;
  KestFFT& operator=(const KestFFT&) = delete;
  KestFFT(KestFFT&&) noexcept = default;
  KestFFT& operator=(KestFFT&&) noexcept = default;

  int size() const { return m_n; }

  // x has 2n samples, X gets n + 1 bins; x is not changed.
  void forwR2C(std::span<const float> x, std::span<math::Cmplx> X);
  // X has n + 1 bins, x gets 2n samples; X is not changed.
  void backC2R(std::span<const math::Cmplx> X, std::span<float> x);

  // A transform of the same size sharing the tables, with fresh work values.
  std::unique_ptr<KestFFT> clone() const;

  // Position i of the work values holds input number replace(i, n): even inputs in the first
  // half (recursively), inputs 4j + 1 in the third quarter, 4j − 1 (mod n) in the last.
  static int replace(int i, int n);
  // 0 below 2, else the position of the highest set bit.
  static int log2(int n);

 private:
  using Table = UnityRoots::Table;

  KestFFT(int n, int log2n, std::vector<std::shared_ptr<const Table>> roots);

  void fillRoots();
  void initPrivateData();
  void checkSizes(std::size_t samples, std::size_t bins) const;
  // The twiddle table of length 2^lg.
  const math::Cmplx* table(int lg) const { return m_roots[static_cast<std::size_t>(lg)]->data(); }

  void fromReal(std::span<const float> x);
  void toReal(std::span<float> x) const;
  void realFix(std::span<math::Cmplx> X) const;
  void realFixBin(const math::Cmplx* Z, const math::Cmplx* W, std::span<math::Cmplx> X, int k, float s2) const;
  void realUnfix(std::span<const math::Cmplx> X);
  void realUnfixBin(std::span<const math::Cmplx> X, const math::Cmplx* W, int k);

  void fft();
  void fftN(math::Cmplx* d, int lg) const;
  static void fft2(math::Cmplx* d);
  static void fft4(math::Cmplx* d);
  static void fft8(math::Cmplx* d);
  // 2^LG points for LG = 4 … 9, and the fixed codelet of 4, 8 or those sizes.
  template <int LG>
  void fftCodelet(math::Cmplx* d) const;
  template <int LG>
  void fftFixed(math::Cmplx* d) const;
  void fftBig(math::Cmplx* d, int lg) const;
  static void pass(math::Cmplx* d, const math::Cmplx* w, int m);
  static void pass2(math::Cmplx* d, const math::Cmplx* w, int e);
  static void butterfly(math::Cmplx& a, math::Cmplx& b, math::Cmplx& c, math::Cmplx& d, const math::Cmplx& w);
  static void butterflyFirst(math::Cmplx& a, math::Cmplx& b, math::Cmplx& c, math::Cmplx& d);
  static void butterflyHalf(math::Cmplx& a, math::Cmplx& b, math::Cmplx& c, math::Cmplx& d);

  int m_n;
  int m_log2n;
  // Indexed by the log2 of the table length; indices 0 and 1 stay empty.
  std::vector<std::shared_ptr<const Table>> m_roots;
  // The work values in natural order, and the same objects in input order:
  // m_dataPerm[replace(i, n)] is &m_data[i].
  std::vector<math::Cmplx> m_data;
  std::vector<math::Cmplx*> m_dataPerm;
};

}  // namespace marlith::dsp::fft

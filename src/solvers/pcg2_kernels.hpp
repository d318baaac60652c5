// Internal to PCG2: what the package file and its kernels file share.
#pragma once

#include <cstdint>

#include "driver/model.hpp"

// The row kernels select between a computed value and 0 per cell; letting the compiler assume
// that floating-point operations do not trap allows it to compute both and blend them in vector
// registers. Results are unchanged: the same operations run in the same order for every cell.
#if defined(__GNUC__) && !defined(__clang__)
#define AQX_VECTOR_LOOPS __attribute__((optimize("no-trapping-math")))
#else
#define AQX_VECTOR_LOOPS
#endif

// A kernel body shared by the plain build and the wide one (always inlined into both), and the
// attribute of the wide build. GCC and Clang on x86-64 only; elsewhere there is the plain build.
#if defined(__GNUC__) && defined(__x86_64__)
#define AQX_HAVE_WIDE 1
#define AQX_WIDE __attribute__((target("avx2")))
#define AQX_INLINE_BODY inline __attribute__((always_inline)) AQX_VECTOR_LOOPS
#define AQX_INLINE_LAMBDA __attribute__((always_inline)) AQX_VECTOR_LOOPS
#else
#define AQX_INLINE_LAMBDA
#define AQX_WIDE
#define AQX_INLINE_BODY inline AQX_VECTOR_LOOPS
#endif

namespace aqx::pcg2 {

// Layer, row and column (1-based) of cell index n (0-based, natural order).
struct Lrc {
  int k, i, j;
};
inline Lrc lrcOf(const Model& m, std::int64_t n) {
  const std::int64_t nrc = static_cast<std::int64_t>(m.NCOLS) * m.NROWS;
  const int k = static_cast<int>(n / nrc) + 1;
  const std::int64_t r = n % nrc;
  return {k, static_cast<int>(r / m.NCOLS) + 1, static_cast<int>(r % m.NCOLS) + 1};
}

// The neighbours that row `at` (0-based, layer-major) of a grid of nr rows and nl layers has for
// all its cells, as the template flags of the row kernels: 1 the next row, 2 the row before, 4 the
// layer below, 8 the layer above.
inline int rowNeighbours(int at, int nr, int nl) {
  const int k = at / nr + 1, i = at % nr + 1;
  return (i < nr ? 1 : 0) | (i > 1 ? 2 : 0) | (k < nl ? 4 : 0) | (k > 1 ? 8 : 0);
}

}  // namespace aqx::pcg2

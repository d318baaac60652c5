// The kernels of PCG2: the steps of one solve call that run over the whole grid.
#include "solvers/pcg2_kernels.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "io/record.hpp"
#include "solvers/pcg2.hpp"
#include "solvers/pcg2_front.hpp"
#include "solvers/single_ops.hpp"

namespace aqx {

using pcg2::Lrc;
using pcg2::lrcOf;

// The streaming kernels (products, update, search direction) have a second build for processors
// with 256-bit vectors, chosen once by what the processor supports. It has the same operations in
// the same order; only more cells go through each instruction (no fused multiply-add: the build
// contracts nothing).
namespace {
int gWide = -1;  // -1: as the processor allows; 0 or 1: set (for the tests)
bool wideVectors() {
#if defined(AQX_HAVE_WIDE)
  if (gWide >= 0) return gWide == 1;
  static const bool cpu = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return cpu;
#else
  return false;
#endif
}
}  // namespace

bool Pcg2Package::wideVectorsAvailable() {
#if defined(AQX_HAVE_WIDE)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

void Pcg2Package::useWideVectors(int on) {
  gWide = on;
}

namespace {
// The products of the scaled system by the kernels of pcg2_front.cpp, with the wide build.
bool frontKernels() {
  static const bool cpu = pcg2front::available();
  return cpu && wideVectors();
}

// The bits less 1 of a float's magnitude: compared without sign, the least nonzero magnitude
// gives the least of them (zero becomes the largest).
inline std::uint32_t magnitudeLess1(float x) {
  return (std::bit_cast<std::uint32_t>(x) & 0x7fffffffu) - 1u;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Solve

// Step 2 (down) and step 6 (up) of the polynomial preconditioner: the symmetric scaling by the
// square roots of the negated full diagonal, and its undoing.
void Pcg2Package::scale(Model& m, bool down) {
  const int nc = m.NCOLS, nr = m.NROWS, nl = m.NLAYER;
  const std::int64_t nrc = static_cast<std::int64_t>(nc) * nr;
  const int* ib = m.IBOUND;
  float *cr = m.CONDR, *cc = m.CONDC, *cv = m.CONDV, *rhs = m.RHS;
  const float* hc = m.HCOEF;
  double* h = m.HEADNEW;
  // A cell whose full diagonal is not negative has no real square root: the matrix cannot be
  // scaled, so the run stops naming the cell instead of producing NaNs.
  auto root = [&](std::int64_t c) -> float {
    if (!(hc[c] < 0.0f)) {
      const Lrc at = lrcOf(m, c);
      io::write(m.LISTUNIT,
                AQX_FMT("(/' MATRIX DIAGONAL IS NOT NEGATIVE AT LAYER',I4,', ROW',I5,', COLUMN',I5,'.'/' THE "
                        "MATRIX CANNOT BE SCALED.  CHECK INPUT FILES.  STOP EXECUTION')"),
                at.k, at.i, at.j);
      io::stopRun();
    }
    return std::sqrt(-hc[c]);
  };
  // On the way down, for the products of pcg2_front.cpp, the least nonzero magnitude (bits less
  // 1) of the scaled residual, and whether it is 0 at a variable-head cell.
  std::uint32_t least = 0xffffffffu;
  bool zero = false;
  std::int64_t n = 0;
  for (int k = 1; k <= nl; ++k) {
    for (int i = 1; i <= nr; ++i) {
      for (int j = 1; j <= nc; ++j, ++n) {
        if (ib[n] == 0) continue;
        const float s = root(n);
        if (i < nr && cc[n] > 0.0f) {
          const float f = s * root(n + nc);
          cc[n] = down ? cc[n] / f : cc[n] * f;
        }
        if (j < nc && cr[n] > 0.0f) {
          const float f = s * root(n + 1);
          cr[n] = down ? cr[n] / f : cr[n] * f;
        }
        if (k < nl && cv[n] > 0.0f) {
          const float f = s * root(n + nrc);
          cv[n] = down ? cv[n] / f : cv[n] * f;
        }
        if (down) {
          h[n] = s * h[n];
          rhs[n] = rhs[n] / s;
          const std::uint32_t r = magnitudeLess1(rhs[n]);  // other cells than variable-head hold 0
          least = std::min(least, r);
          zero = zero || (ib[n] > 0 && r == 0xffffffffu);
        } else {
          h[n] = h[n] / s;
        }
      }
    }
  }
  if (down) {
    leastResidual_ = least;
    residualHadZero_ = zero;
    leastResidualKnown_ = frontKernels();
    leastCoefficientKnown_ = false;
  }
}

// Step 3: B of the polynomial, 2 or the largest absolute row sum of the scaled matrix.
void Pcg2Package::computePolyb(Model& m) {
  if (s_.IPOLYB == 2) {
    polyb_ = 2.0f;
    return;
  }
  const int nc = m.NCOLS, nr = m.NROWS, nl = m.NLAYER;
  const std::int64_t nrc = static_cast<std::int64_t>(nc) * nr;
  const int* ib = m.IBOUND;
  const float *cr = m.CONDR, *cc = m.CONDC, *cv = m.CONDV;
  float best = 0.0f;
  std::int64_t n = 0;
  for (int k = 1; k <= nl; ++k) {
    for (int i = 1; i <= nr; ++i) {
      for (int j = 1; j <= nc; ++j, ++n) {
        if (ib[n] <= 0) continue;
        float sum = 1.0f;
        if (j < nc) sum += std::fabs(cr[n]);
        if (j > 1) sum += std::fabs(cr[n - 1]);
        if (i < nr) sum += std::fabs(cc[n]);
        if (i > 1) sum += std::fabs(cc[n - nc]);
        if (k < nl) sum += std::fabs(cv[n]);
        if (k > 1) sum += std::fabs(cv[n - nrc]);
        best = std::max(best, sum);
      }
    }
  }
  polyb_ = best;
}

// The least nonzero coefficient magnitude of the scaled matrix (of the call, made once), for the
// limits of pcg2_front.cpp: a subnormal one counts as 0 (every number may then meet a subnormal
// product), none at all as infinity.
float Pcg2Package::leastCoefficient(const Model& m) {
  if (!leastCoefficientKnown_) {
    const std::int64_t ncell = m.NCELLS, nrc = static_cast<std::int64_t>(m.NCOLS) * m.NROWS;
    leastCoefficient_ =
        std::min({single::leastMagnitude(m.CONDR, ncell), single::leastMagnitude(m.CONDC, ncell),
                  single::leastMagnitude(m.CONDV, nrc * (m.NLAYER - 1))});
    leastCoefficientKnown_ = true;
  }
  return leastCoefficient_;
}

// Forward pass of the incomplete Cholesky solve, computing the pivots as it goes (first inner
// iteration of a call). A vanishing pivot or one whose sign differs from the first nonzero pivot
// shifts the diagonal by a growing fraction and restarts; beyond half the diagonal the matrix is
// too far from diagonal dominance to go on.
namespace {

struct PivotPass {
  int nc, nr, nl;
  std::int64_t nrc;
  const int* ib;
  const float *cr, *cc, *cv, *hc, *rhs;
  float *w, *d;
  float relax;
  double delta;
};

// The forward value and pivot of variable-head cell n at layer k, row i, column j; returns the
// pivot.
inline float pivotCell(const PivotPass& p, int k, int i, int j, std::int64_t n) {
  const int nc = p.nc;
  const float *cr = p.cr, *cc = p.cc, *cv = p.cv, *d = p.d, *w = p.w;
  const float cW = j > 1 ? cr[n - 1] : 0.0f, dW = j > 1 ? d[n - 1] : 0.0f;
  const float cN = i > 1 ? cc[n - nc] : 0.0f, dN = i > 1 ? d[n - nc] : 0.0f;
  const float cA = k > 1 ? cv[n - p.nrc] : 0.0f, dA = k > 1 ? d[n - p.nrc] : 0.0f;
  float wn = p.rhs[n];
  if (dA != 0.0f) wn -= cA * w[n - p.nrc] / dA;
  if (dN != 0.0f) wn -= cN * w[n - nc] / dN;
  if (dW != 0.0f) wn -= cW * w[n - 1] / dW;
  p.w[n] = wn;
  const float sum6 =
      (j < nc ? cr[n] : 0.0f) + cW + (i < p.nr ? cc[n] : 0.0f) + cN + (k < p.nl ? cv[n] : 0.0f) + cA;
  const float dn0 = p.hc[n] - sum6;
  float squares = 0.0f, fill = 0.0f;
  if (dW != 0.0f) {
    squares += cW * cW / dW;
    fill += cW * ((k < p.nl ? cv[n - 1] : 0.0f) + cc[n - 1]) / dW;
  }
  if (dN != 0.0f) {
    squares += cN * cN / dN;
    fill += cN * ((k < p.nl ? cv[n - nc] : 0.0f) + cr[n - nc]) / dN;
  }
  if (dA != 0.0f) {
    squares += cA * cA / dA;
    fill += cA * (cr[n - p.nrc] + cc[n - p.nrc]) / dA;
  }
  const float dn = static_cast<float>((1.0 + p.delta) * dn0 - squares - p.relax * fill);
  p.d[n] = dn;
  return dn;
}

// One pass over the grid with the sign known; false at a pivot that is zero or of the other
// sign. Every cell needs the cells just before it in its row, column and layer, so rows go four
// at a time, each one column behind the row before it: the four chains of divisions overlap, and
// every cell still sees exactly the values it sees cell by cell in natural order.
bool pivotRows(const PivotPass& p, float sign) {
  constexpr int kRows = 4;
  const int nc = p.nc;
  for (int k = 1; k <= p.nl; ++k) {
    int i0 = 1;
    for (; i0 + kRows - 1 <= p.nr; i0 += kRows) {
      const std::int64_t first = p.nrc * (k - 1) + static_cast<std::int64_t>(nc) * (i0 - 1);
      for (int t = 0; t < nc + kRows - 1; ++t) {
#pragma GCC unroll 4
        for (int l = 0; l < kRows; ++l) {
          const int jj = t - l;
          if (jj < 0 || jj >= nc) continue;
          const std::int64_t n = first + static_cast<std::int64_t>(nc) * l + jj;
          if (p.ib[n] <= 0) continue;
          if (!(pivotCell(p, k, i0 + l, jj + 1, n) * sign > 0.0f)) return false;
        }
      }
    }
    for (int i = i0; i <= p.nr; ++i) {
      const std::int64_t first = p.nrc * (k - 1) + static_cast<std::int64_t>(nc) * (i - 1);
      for (int j = 1; j <= nc; ++j) {
        if (p.ib[first + j - 1] <= 0) continue;
        if (!(pivotCell(p, k, i, j, first + j - 1) * sign > 0.0f)) return false;
      }
    }
  }
  return true;
}

// The kernels for processors with the 512-bit instruction set (the pivots' pass and the cleanup),
// chosen at run time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define AQX_WIDE_512 1
#endif

#ifdef AQX_WIDE_512
// The pass with eight rows in the lanes of 256-bit vectors, for processors with the 512-bit
// instruction set (its masks and conversions; the vectors stay 256 bits wide). Lane l holds row
// l of a block of eight consecutive rows and works at step t on column t - l, so every cell's
// neighbours before it in its row and in the row before are done one step earlier: the one in
// its row is the lane itself, the one in the row before is lane l - 1 (for lane 0, the last row
// of the block before, read from memory). The layer above is done and read from memory. Every
// lane takes exactly pivotCell's operations in the same order and precision; a term that
// pivotCell leaves out is taken as +0, which leaves its sums as they are (they start at +0, so
// they are never -0, and a difference with +0 is the number itself). The grid arrays for eight
// steps are staged by loading eight consecutive columns of each row and transposing; columns
// outside a row and rows outside the block are masked off (not read, zero), which gives the
// missing neighbours their zeros.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl")
namespace pivots {

constexpr int kW = 8;
using V = __m256;
// Columns ahead of the block that are asked into the cache: a block reads many rows of many
// arrays at once, more streams than the processor's own prefetching follows.
constexpr int kAhead = 64;
constexpr __mmask8 kAll = 0xff;

// m[l][s] becomes m[s][l].
inline void transpose(V* r) {
  V t[kW], s[kW];
  for (int p = 0; p < kW; p += 2) {
    t[p] = _mm256_unpacklo_ps(r[p], r[p + 1]);
    t[p + 1] = _mm256_unpackhi_ps(r[p], r[p + 1]);
  }
  for (int p = 0; p < kW; p += 4) {
    s[p] = _mm256_shuffle_ps(t[p], t[p + 2], _MM_SHUFFLE(1, 0, 1, 0));
    s[p + 1] = _mm256_shuffle_ps(t[p], t[p + 2], _MM_SHUFFLE(3, 2, 3, 2));
    s[p + 2] = _mm256_shuffle_ps(t[p + 1], t[p + 3], _MM_SHUFFLE(1, 0, 1, 0));
    s[p + 3] = _mm256_shuffle_ps(t[p + 1], t[p + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  for (int p = 0; p < 4; ++p) {
    r[p] = _mm256_permute2f128_ps(s[p], s[p + 4], 0x20);
    r[p + 4] = _mm256_permute2f128_ps(s[p], s[p + 4], 0x31);
  }
}

// The elements e of p[first + e], e = 0 .. 7, whose column first + e lies in 0 .. nc - 1.
inline __mmask8 columnMask(int first, int nc) {
  const int lo = std::max(0, -first), hi = std::min(kW, nc - first);
  return hi > lo ? static_cast<__mmask8>(((1u << hi) - 1u) & ~((1u << lo) - 1u)) : 0;
}

// The eight steps from t0 on of an array of the block's rows (row l from `rows[l]`), with the
// columns of each row in k[l]: out[s] has in lane l the element at column t0 + s - l.
template <class T>
inline void stage(const T* const* rows, int t0, const __mmask8* k, bool prefetch, V* out) {
  for (int l = 0; l < kW; ++l) {
    const int first = t0 - l;
    if (prefetch) __builtin_prefetch(rows[l] + first + kAhead, 0, 3);
    out[l] = _mm256_castsi256_ps(_mm256_maskz_loadu_epi32(k[l], rows[l] + first));
  }
  transpose(out);
}

// Lanes moved up by one, lane 0 taken from lane 0 of `first`.
inline V upFrom0(V self, V first) {
  return _mm256_permutex2var_ps(self, _mm256_setr_epi32(8, 0, 1, 2, 3, 4, 5, 6), first);
}

// Conversions between eight floats and eight doubles (the zero-masked forms: the plain ones start
// from an undefined vector, which the compiler warns about).
inline __m512d widen(V a) {
  return _mm512_maskz_cvtps_pd(0xff, a);
}
inline V narrow(__m512d a) {
  return _mm512_maskz_cvtpd_ps(0xff, a);
}

inline V keep(__mmask8 k, V a) {
  return _mm256_maskz_mov_ps(k, a);
}
inline __mmask8 nonzero(V a) {
  return _mm256_cmp_ps_mask(a, _mm256_setzero_ps(), _CMP_NEQ_UQ);
}

// A block of m rows (m <= 8) of a layer: where its rows are, and what each lane keeps of its
// previous cell (its CONDR and CONDC, its CONDV (0 in the bottom layer) plus CONDR and plus CONDC,
// its pivot and forward value): the lane's next cell takes that cell as its neighbour before it in
// the row, and the next lane one step later as its neighbour in the row before.
struct Block {
  int i0, m;
  const int* ib[kW];
  const float* own[5][kW];  // RHS, HCOEF, CONDR, CONDC, CONDV
  const float* up[5][kW];   // the layer above: CONDV, pivots, forward values, CONDR, CONDC
  float* out[2][kW];        // pivots and forward values
  __mmask8 notLastRow;      // lanes whose row is not the last of the grid
  V prevCr, prevCc, prevF, prevE, prevD, prevW;
};

void setUp(const PivotPass& p, int k, int i0, int m, Block& b) {
  const std::int64_t layerFirst = p.nrc * (k - 1);
  b.i0 = i0;
  b.m = m;
  for (int l = 0; l < kW; ++l) {
    // Rows outside the block point at the block's first row; their lanes are masked off.
    const std::int64_t first = layerFirst + static_cast<std::int64_t>(p.nc) * (i0 + (l < m ? l : 0));
    b.ib[l] = p.ib + first;
    b.own[0][l] = p.rhs + first;
    b.own[1][l] = p.hc + first;
    b.own[2][l] = p.cr + first;
    b.own[3][l] = p.cc + first;
    // CONDV and the layer above only where they exist (they are read only then).
    b.own[4][l] = k < p.nl ? p.cv + first : nullptr;
    const float* aboveArrays[5] = {p.cv, p.d, p.w, p.cr, p.cc};
    for (int a = 0; a < 5; ++a) b.up[a][l] = k > 1 ? aboveArrays[a] + first - p.nrc : nullptr;
    b.out[0][l] = p.d + first;
    b.out[1][l] = p.w + first;
  }
  b.notLastRow = static_cast<__mmask8>((1u << std::min(m, p.nr - 1 - i0)) - 1u);
  b.prevCr = b.prevCc = b.prevF = b.prevE = b.prevD = b.prevW = _mm256_setzero_ps();
}

// The block's rows of layer k, in its lanes; false at a pivot that is zero or of the other sign.
// (Two blocks at a time, the second eight steps behind, measured no faster with several layers
// and much slower with one.)
bool sweepBlock(const PivotPass& p, float sign, int k, Block& b) {
  const int nc = p.nc;
  const bool above = k > 1, below = k < p.nl;
  // The row before the block, for lane 0.
  const std::int64_t beforeFirst = p.nrc * (k - 1) + static_cast<std::int64_t>(nc) * (b.i0 - 1);
  const V signV = _mm256_set1_ps(sign), zero = _mm256_setzero_ps();
  const __m512d shift = _mm512_set1_pd(1.0 + p.delta);
  const V relax = _mm256_set1_ps(p.relax);
  const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const int nsteps = nc + b.m - 1;
  for (int t0 = 0; t0 < nsteps; t0 += kW) {
    const int ns = std::min(kW, nsteps - t0);
    // The columns of each row of the block that lie in the row.
    __mmask8 k[kW];
    const bool full = b.m == kW && t0 >= kW - 1 && t0 + kW <= nc;
    for (int l = 0; l < kW; ++l) k[l] = full ? kAll : l < b.m ? columnMask(t0 - l, nc) : 0;
    // A line of floats holds the columns of two chunks: it is asked for every other chunk.
    const bool ask = (t0 / kW) % 2 == 0;
    // IBOUND and the block's own arrays, then the layer above's.
    V st[6][kW], sa[5][kW];
    stage(b.ib, t0, k, ask, st[0]);
    for (int a = 0; a < 4; ++a) stage(b.own[a], t0, k, ask, st[a + 1]);
    if (below) {
      stage(b.own[4], t0, k, ask, st[5]);
    } else {
      for (int q = 0; q < kW; ++q) st[5][q] = zero;
    }
    if (above)
      for (int a = 0; a < 5; ++a) stage(b.up[a], t0, k, ask, sa[a]);
    V outD[kW], outW[kW];
    for (int s = 0; s < ns; ++s) {
      const int t = t0 + s;
      // Lane 0's row before: the last row of the block before (none in the first row).
      V bCc = zero, bD = zero, bW = zero, bF = zero;
      if (b.i0 > 0 && t < nc) {
        const std::int64_t nb = beforeFirst + t;
        bCc = _mm256_set1_ps(p.cc[nb]);
        bD = _mm256_set1_ps(p.d[nb]);
        bW = _mm256_set1_ps(p.w[nb]);
        bF = _mm256_set1_ps((below ? p.cv[nb] : 0.0f) + p.cr[nb]);
      }
      const __mmask8 act = _mm256_cmpgt_epi32_mask(_mm256_castps_si256(st[0][s]), _mm256_setzero_si256());
      const V rhs = st[1][s], hc = st[2][s], cr = st[3][s], cc = st[4][s], cvm = st[5][s];
      // Lanes whose column is not the last (CONDR toward the next column counts).
      const __mmask8 notLastCol = _mm256_cmplt_epi32_mask(_mm256_sub_epi32(_mm256_set1_epi32(t), laneIndex),
                                                          _mm256_set1_epi32(nc - 1));
      const V cW = b.prevCr, dW = b.prevD, wW = b.prevW, eW = b.prevE;
      const V cN = upFrom0(b.prevCc, bCc), dN = upFrom0(b.prevD, bD), wN = upFrom0(b.prevW, bW),
              fN = upFrom0(b.prevF, bF);
      const V cA = above ? sa[0][s] : zero, dA = above ? sa[1][s] : zero, wA = above ? sa[2][s] : zero;
      const __mmask8 hasW = nonzero(dW), hasN = nonzero(dN), hasA = nonzero(dA);
      V wn = rhs;
      if (above) wn = _mm256_sub_ps(wn, keep(hasA, _mm256_div_ps(_mm256_mul_ps(cA, wA), dA)));
      wn = _mm256_sub_ps(wn, keep(hasN, _mm256_div_ps(_mm256_mul_ps(cN, wN), dN)));
      wn = _mm256_sub_ps(wn, keep(hasW, _mm256_div_ps(_mm256_mul_ps(cW, wW), dW)));
      V sum6 = _mm256_add_ps(keep(notLastCol, cr), cW);
      sum6 = _mm256_add_ps(sum6, keep(b.notLastRow, cc));
      sum6 = _mm256_add_ps(sum6, cN);
      sum6 = _mm256_add_ps(sum6, cvm);
      sum6 = _mm256_add_ps(sum6, cA);
      const V dn0 = _mm256_sub_ps(hc, sum6);
      V squares = _mm256_add_ps(zero, keep(hasW, _mm256_div_ps(_mm256_mul_ps(cW, cW), dW)));
      V fill = _mm256_add_ps(zero, keep(hasW, _mm256_div_ps(_mm256_mul_ps(cW, eW), dW)));
      squares = _mm256_add_ps(squares, keep(hasN, _mm256_div_ps(_mm256_mul_ps(cN, cN), dN)));
      fill = _mm256_add_ps(fill, keep(hasN, _mm256_div_ps(_mm256_mul_ps(cN, fN), dN)));
      if (above) {
        const V gA = _mm256_add_ps(sa[3][s], sa[4][s]);
        squares = _mm256_add_ps(squares, keep(hasA, _mm256_div_ps(_mm256_mul_ps(cA, cA), dA)));
        fill = _mm256_add_ps(fill, keep(hasA, _mm256_div_ps(_mm256_mul_ps(cA, gA), dA)));
      }
      __m512d x = _mm512_mul_pd(shift, widen(dn0));
      x = _mm512_sub_pd(x, widen(squares));
      x = _mm512_sub_pd(x, widen(_mm256_mul_ps(relax, fill)));
      const V dn = narrow(x);
      if (_mm256_mask_cmp_ps_mask(act, _mm256_mul_ps(dn, signV), zero, _CMP_GT_OQ) != act) return false;
      b.prevD = outD[s] = keep(act, dn);
      b.prevW = outW[s] = keep(act, wn);
      b.prevCr = cr;
      b.prevCc = cc;
      b.prevF = _mm256_add_ps(cvm, cr);
      b.prevE = _mm256_add_ps(cvm, cc);
    }
    for (int s = ns; s < kW; ++s) outD[s] = outW[s] = zero;
    transpose(outD);
    transpose(outW);
    for (int l = 0; l < b.m; ++l) {
      _mm256_mask_storeu_ps(b.out[0][l] + t0 - l, k[l], outD[l]);
      _mm256_mask_storeu_ps(b.out[1][l] + t0 - l, k[l], outW[l]);
    }
  }
  return true;
}

// One pass over the grid with the sign known, as pivotRows, a block of eight rows at a time.
bool rows(const PivotPass& p, float sign) {
  for (int k = 1; k <= p.nl; ++k) {
    for (int i0 = 0; i0 < p.nr; i0 += kW) {
      Block b;
      setUp(p, k, i0, std::min(kW, p.nr - i0), b);
      if (!sweepBlock(p, sign, k, b)) return false;
    }
  }
  return true;
}

bool available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

}  // namespace pivots

// Step 1 eight cells of a row at a time, in the lanes of 512-bit vectors of doubles (the flows)
// and 256-bit vectors of floats. The cell-by-cell pass clears the faces of an inactive cell as it
// reaches it, after the cells before it have used them; so a cell takes its own east, south and
// lower faces as they were, and its west, upper and lower neighbours' faces as those neighbours
// left them: cleared if the neighbour was inactive (its IBOUND before the pass). Every lane takes
// exactly the plain cell's operations in the same order and precision; a term the plain cell
// leaves out of its flow is left out by a masked addition, and the zeros it writes are written
// by masked stores.
namespace cleanup {

struct Arrays {
  int nc, nr, nl;
  std::int64_t nrc;
  int* ib;
  float *cr, *cc, *cv, *hc, *rhs;
  const double* h;
  bool fullDiag;
};

inline __m512d widen(__m256 a) {
  return _mm512_maskz_cvtps_pd(0xff, a);
}

// flow + f * (h[at] - hn) in the lanes of k, flow elsewhere; h is read only in the lanes of k.
inline __m512d addFlow(__m512d flow, __mmask8 k, __m256 f, const double* at, __m512d hn) {
  const __m512d term = _mm512_mul_pd(widen(f), _mm512_sub_pd(_mm512_maskz_loadu_pd(k, at), hn));
  return _mm512_mask_add_pd(flow, k, flow, term);
}

// Row i of layer k (1-based), whose first cell is n0.
void row(const Arrays& a, int k, int i, std::int64_t n0) {
  const int nc = a.nc;
  const std::int64_t nrc = a.nrc;
  const bool south = i < a.nr;
  const bool north = i > 1;
  const bool below = k < a.nl;
  const bool above = k > 1;
  const __m256i zeroI = _mm256_setzero_si256();
  const __m256 zeroF = _mm256_setzero_ps();
  // The IBOUND of the eight cells before, as they were before the pass.
  __m256i ibBefore = zeroI;
  for (int c0 = 0; c0 < nc; c0 += 8) {
    const std::int64_t n = n0 + c0;
    const int left = nc - c0;
    const __mmask8 in = left >= 8 ? 0xff : static_cast<__mmask8>((1u << left) - 1u);
    // Lanes with an east neighbour; with a west one.
    const __mmask8 east = left > 8 ? 0xff : static_cast<__mmask8>((1u << (left - 1)) - 1u);
    const __mmask8 west = c0 == 0 ? static_cast<__mmask8>(in & 0xfe) : in;
    const __m256i ib = _mm256_maskz_loadu_epi32(in, a.ib + n);
    const __m256i ibWest = _mm256_alignr_epi32(ib, ibBefore, 7);
    ibBefore = ib;
    const __mmask8 inactive = _mm256_mask_cmpeq_epi32_mask(in, ib, zeroI);
    const __mmask8 active = in & static_cast<__mmask8>(~inactive);
    const __mmask8 westKept = _mm256_mask_cmpneq_epi32_mask(west, ibWest, zeroI);

    const __m256 cr = _mm256_maskz_loadu_ps(in, a.cr + n);
    const __m256 e = _mm256_maskz_mov_ps(east, cr);
    const __m256 w = _mm256_maskz_loadu_ps(westKept, a.cr + n - 1);
    const __m256 s = south ? _mm256_maskz_loadu_ps(in, a.cc + n) : zeroF;
    const __m256 no = north ? _mm256_maskz_loadu_ps(in, a.cc + n - nc) : zeroF;
    const __m256 b = below ? _mm256_maskz_loadu_ps(in, a.cv + n) : zeroF;
    const __m256 ab = above ? _mm256_maskz_loadu_ps(in, a.cv + n - nrc) : zeroF;
    const __m256 sum =
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(e, w), s), no), b), ab);
    const __mmask8 noFaces = _mm256_mask_cmp_ps_mask(active, sum, zeroF, _CMP_EQ_OQ);
    const __mmask8 live = active & static_cast<__mmask8>(~noFaces);

    const __m512d hn = _mm512_maskz_loadu_pd(in, a.h + n);
    __m512d flow = _mm512_setzero_pd();
    flow = addFlow(flow, east, e, a.h + n + 1, hn);
    flow = addFlow(flow, west, w, a.h + n - 1, hn);
    if (south) flow = addFlow(flow, in, s, a.h + n + nc, hn);
    if (north) flow = addFlow(flow, in, no, a.h + n - nc, hn);
    if (below) flow = addFlow(flow, in, b, a.h + n + nrc, hn);
    if (above) flow = addFlow(flow, in, ab, a.h + n - nrc, hn);
    const __m256 rhs = _mm256_maskz_loadu_ps(in, a.rhs + n);
    const __m256 hc = _mm256_maskz_loadu_ps(in, a.hc + n);
    const __m512d r = _mm512_sub_pd(_mm512_sub_pd(widen(rhs), flow), _mm512_mul_pd(widen(hc), hn));
    // Constant-head cells, cells without faces and inactive ones end with a zero.
    const __mmask8 variable = _mm256_mask_cmpgt_epi32_mask(live, ib, zeroI);
    _mm256_mask_storeu_ps(a.rhs + n, in, _mm512_maskz_cvtpd_ps(variable, r));
    if (a.fullDiag) {
      _mm256_mask_storeu_ps(a.hc + n, in, _mm256_maskz_sub_ps(live, hc, sum));
    } else {
      _mm256_mask_storeu_ps(a.hc + n, static_cast<__mmask8>(in & ~live), zeroF);
    }
    _mm256_mask_storeu_epi32(a.ib + n, noFaces, zeroI);

    // Faces cleared: an inactive cell's own and its west, upper and lower neighbours' toward it,
    // the east face of the last column and the south face of the last row.
    _mm256_mask_storeu_ps(a.cr + n, static_cast<__mmask8>(inactive | (in & ~east)), zeroF);
    _mm256_mask_storeu_ps(a.cr + n - 1, static_cast<__mmask8>(inactive & west), zeroF);
    _mm256_mask_storeu_ps(a.cc + n, south ? inactive : in, zeroF);
    if (north) _mm256_mask_storeu_ps(a.cc + n - nc, inactive, zeroF);
    if (below) _mm256_mask_storeu_ps(a.cv + n, inactive, zeroF);
    if (above) _mm256_mask_storeu_ps(a.cv + n - nrc, inactive, zeroF);
  }
}

bool available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

}  // namespace cleanup
#pragma GCC pop_options
#endif

}  // namespace

// Step 1: faces of inactive cells lose their conductance; active cells without any conductance
// become inactive; every active cell gets the residual of the current heads in RHS; with the
// polynomial preconditioner HCOEF becomes the full diagonal.
void Pcg2Package::cleanupAndResidual(Model& m) {
  const int nc = m.NCOLS, nr = m.NROWS, nl = m.NLAYER;
  const std::int64_t nrc = static_cast<std::int64_t>(nc) * nr;
  int* ib = m.IBOUND;
  float *cr = m.CONDR, *cc = m.CONDC, *cv = m.CONDV, *hc = m.HCOEF, *rhs = m.RHS;
  const double* h = m.HEADNEW;
  const bool fullDiag = s_.IPRECOND == 2;
#ifdef AQX_WIDE_512
  static const bool wide512 = cleanup::available();
  if (wide512 && wideVectors()) {
    const cleanup::Arrays a{nc, nr, nl, nrc, ib, cr, cc, cv, hc, rhs, h, fullDiag};
    for (int k = 1; k <= nl; ++k)
      for (int i = 1; i <= nr; ++i)
        cleanup::row(a, k, i, nrc * (k - 1) + static_cast<std::int64_t>(nc) * (i - 1));
    return;
  }
#endif
  std::int64_t n = 0;
  for (int k = 1; k <= nl; ++k) {
    for (int i = 1; i <= nr; ++i) {
      for (int j = 1; j <= nc; ++j, ++n) {
        if (ib[n] == 0) {
          cr[n] = 0.0f;
          cc[n] = 0.0f;
          if (k < nl) cv[n] = 0.0f;  // the bottom layer has no CONDV
          if (j > 1) cr[n - 1] = 0.0f;
          if (i > 1) cc[n - nc] = 0.0f;
          if (k > 1) cv[n - nrc] = 0.0f;
          hc[n] = 0.0f;
          rhs[n] = 0.0f;
          continue;
        }
        if (i == nr) cc[n] = 0.0f;
        if (j == nc) cr[n] = 0.0f;
        const float e = j < nc ? cr[n] : 0.0f;
        const float w = j > 1 ? cr[n - 1] : 0.0f;
        const float s = i < nr ? cc[n] : 0.0f;
        const float no = i > 1 ? cc[n - nc] : 0.0f;
        const float b = k < nl ? cv[n] : 0.0f;
        const float a = k > 1 ? cv[n - nrc] : 0.0f;
        const float sum = e + w + s + no + b + a;
        if (sum == 0.0f) {
          ib[n] = 0;
          hc[n] = 0.0f;
          rhs[n] = 0.0f;
          continue;
        }
        const double hn = h[n];
        double flow = 0.0;
        if (j < nc) flow += e * (h[n + 1] - hn);
        if (j > 1) flow += w * (h[n - 1] - hn);
        if (i < nr) flow += s * (h[n + nc] - hn);
        if (i > 1) flow += no * (h[n - nc] - hn);
        if (k < nl) flow += b * (h[n + nrc] - hn);
        if (k > 1) flow += a * (h[n - nrc] - hn);
        rhs[n] = static_cast<float>(rhs[n] - flow - hc[n] * hn);
        if (fullDiag) hc[n] = hc[n] - sum;
        if (ib[n] < 0) rhs[n] = 0.0f;
      }
    }
  }
}

void Pcg2Package::forwardWithPivots(Model& m) {
  const int nc = m.NCOLS, nr = m.NROWS, nl = m.NLAYER;
  PivotPass p{nc,          nr,      nl,      static_cast<std::int64_t>(nc) * nr,
              m.IBOUND,    m.CONDR, m.CONDC, m.CONDV,
              m.HCOEF,     m.RHS,   v_,      d_,
              s_.RELAXFAC, 0.0};
  // Every pivot must have the sign of the first variable-head cell's: that cell is taken alone
  // first in each pass until its pivot is not zero.
  std::int64_t first = 0;
  while (first < m.NCELLS && m.IBOUND[first] <= 0) ++first;
  if (first == m.NCELLS) return;
  const int k0 = static_cast<int>(first / p.nrc) + 1, i0 = static_cast<int>(first % p.nrc / nc) + 1,
            j0 = static_cast<int>(first % nc) + 1;
#ifdef AQX_WIDE_512
  static const bool widePivots = pivots::available();
  const bool wide = widePivots && wideVectors();
  auto pass = [&](float sign) { return wide ? pivots::rows(p, sign) : pivotRows(p, sign); };
#else
  auto pass = [&](float sign) { return pivotRows(p, sign); };
#endif
  float sign = 0.0f;
  for (;;) {
    bool ok = true;
    if (sign == 0.0f) {
      const float dn = pivotCell(p, k0, i0, j0, first);
      if (dn != 0.0f) sign = dn > 0.0f ? 1.0f : -1.0f;
      ok = dn * sign > 0.0f;
    }
    if (ok && pass(sign)) return;
    p.delta = 1.5 * p.delta + 0.001;
    if (p.delta > 0.5) {
      io::write(m.LISTUNIT, AQX_FMT("(' MATRIX IS SEVERELY NON-DAGONALLY DOMINANT.  CHECK INPUT',' "
                                    "FILES.  STOP EXECUTION')"));
      io::stopRun();
    }
  }
}

// The triangular solves are chains: every cell needs its neighbour just before it in the row and
// the one in the row before (forward; after them going backward). Cells on a diagonal of a layer,
// row i and column j with i + j fixed, do not depend on each other. So the solves run on bands of
// four rows of a layer, in vector lanes: lane r holds row r of the band, one column behind the
// row before it, and one step of the sweep computes the four cells of one such diagonal at once.
// The neighbour in the same row is then the lane itself one step earlier, the one in the row
// before (after) the next lane down (up); the neighbour in the layer above (below) sits at the
// same place of that layer's band. To make those loads plain, the pivots, conductances and the
// intermediate vectors of the solves are kept in that diagonal order ("skewed"): the band's
// diagonal t (t = 0 .. NCOLS + 2) holds the cells (row r, column t - r), r = 0..3, as four
// consecutive floats; places off the grid hold 0. The coefficients are arranged once per call,
// after the pivots are known. Every cell takes exactly the operations of the plain cell-by-cell
// solves, in the same order and precision; a term the plain solve leaves out is subtracted here as
// +0, which leaves every value as it is.
namespace {

constexpr int kBand = 4;

// Bands run in groups: each band of a group runs kLag diagonals behind the band before it, so that
// the diagonal it needs there (three on) is done, while the chains of the bands of the group overlap
// in the processor.
constexpr int kGroup = 4;  // the groups below are instantiated for 1 to 4 bands
constexpr int kLag = 4;

struct SkewShape {
  int nl, nr, nc, nb, len;  // bands per layer, diagonals per band
  std::int64_t band() const { return static_cast<std::int64_t>(len) * kBand; }
  std::int64_t at(int k0, int b) const { return (static_cast<std::int64_t>(k0) * nb + b) * band(); }
  std::int64_t size() const { return at(nl, 0); }
};

SkewShape skewShapeOf(const Model& m) {
  return {m.NLAYER, m.NROWS, m.NCOLS, (m.NROWS + kBand - 1) / kBand, m.NCOLS + kBand - 1};
}

// Copies a grid array (one layer from `layer`) into band b in diagonal order, 0 off the grid; with
// `rowBefore` each place takes the value of the cell in the row before (0 in the first row).
// Diagonals t .. t + 3 whose places all lie in the grid's columns (3 <= t <= NCOLS - 4) go as a
// 4 x 4 block: four columns of each row, transposed.
void skewBand(const SkewShape& g, const float* layer, int b, bool rowBefore, float* out) {
  const float* rows[kBand];  // null where the band has no such row
  for (int r = 0; r < kBand; ++r) {
    const int i = b * kBand + r;
    rows[r] = i >= g.nr || (rowBefore && i == 0)
                  ? nullptr
                  : layer + static_cast<std::int64_t>(rowBefore ? i - 1 : i) * g.nc;
  }
  auto place = [&](int t) {
    for (int r = 0; r < kBand; ++r) {
      const int j = t - r;
      out[static_cast<std::int64_t>(t) * kBand + r] =
          rows[r] != nullptr && j >= 0 && j < g.nc ? rows[r][j] : 0.0f;
    }
  };
  int t = 0;
  for (; t < kBand - 1; ++t) place(t);
#if defined(__SSE2__)
  for (; t + kBand <= g.nc; t += kBand) {
    __m128 m[kBand];
    for (int r = 0; r < kBand; ++r)
      m[r] = rows[r] != nullptr ? _mm_loadu_ps(rows[r] + t - r) : _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(m[0], m[1], m[2], m[3]);
    for (int q = 0; q < kBand; ++q) _mm_storeu_ps(out + static_cast<std::int64_t>(t + q) * kBand, m[q]);
  }
#endif
  for (; t < g.len; ++t) place(t);
}

// The reverse: band b back into a layer of a grid array.
void unskewBand(const SkewShape& g, const float* in, int b, float* layer) {
  for (int r = 0; r < kBand; ++r) {
    const int i = b * kBand + r;
    if (i >= g.nr) break;
    float* row = layer + static_cast<std::int64_t>(i) * g.nc;
    for (int j = 0; j < g.nc; ++j) row[j] = in[static_cast<std::int64_t>(j + r) * kBand + r];
  }
}

#if defined(__SSE2__)
using Vec = __m128;
inline Vec load(const float* a) {
  return _mm_loadu_ps(a);
}
inline void store(float* a, Vec v) {
  _mm_storeu_ps(a, v);
}
inline Vec zero() {
  return _mm_setzero_ps();
}
inline Vec mul(Vec a, Vec b) {
  return _mm_mul_ps(a, b);
}
inline Vec div(Vec a, Vec b) {
  return _mm_div_ps(a, b);
}
inline Vec sub(Vec a, Vec b) {
  return _mm_sub_ps(a, b);
}
inline Vec nonzero(Vec a) {
  return _mm_cmpneq_ps(a, _mm_setzero_ps());
}
// a where the mask is set, +0 elsewhere.
inline Vec keep(Vec mask, Vec a) {
  return _mm_and_ps(mask, a);
}
// (x0, a0, a1, a2): the lanes moved up by one, x0 entering lane 0.
inline Vec shiftUp(Vec a, float x0) {
  return _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(a), 4)), _mm_set_ss(x0));
}
// (a1, a2, a3, x3): the lanes moved down by one, x3 entering lane 3.
inline Vec shiftDown(Vec a, float x3) {
  const Vec s = _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(a), 4));  // (a1, a2, a3, 0)
  return _mm_or_ps(s, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(_mm_set_ss(x3)), 12)));
}
// Lanes whose column t - r is below `limit`.
inline Vec columnBelow(int t, int limit) {
  const __m128i col = _mm_sub_epi32(_mm_set1_epi32(t), _mm_set_epi32(3, 2, 1, 0));
  return _mm_castsi128_ps(_mm_cmplt_epi32(col, _mm_set1_epi32(limit)));
}
inline Vec lanesBelow(int rows) {
  return _mm_castsi128_ps(_mm_cmplt_epi32(_mm_set_epi32(3, 2, 1, 0), _mm_set1_epi32(rows)));
}
#else
struct Vec {
  float v[kBand];
};
inline Vec load(const float* a) {
  return {{a[0], a[1], a[2], a[3]}};
}
inline void store(float* a, Vec x) {
  std::copy(x.v, x.v + kBand, a);
}
inline Vec zero() {
  return {{0.0f, 0.0f, 0.0f, 0.0f}};
}
template <class Op>
inline Vec lanes(Vec a, Vec b, Op op) {
  Vec o;
  for (int r = 0; r < kBand; ++r) o.v[r] = op(a.v[r], b.v[r]);
  return o;
}
inline Vec mul(Vec a, Vec b) {
  return lanes(a, b, [](float x, float y) { return x * y; });
}
inline Vec div(Vec a, Vec b) {
  return lanes(a, b, [](float x, float y) { return x / y; });
}
inline Vec sub(Vec a, Vec b) {
  return lanes(a, b, [](float x, float y) { return x - y; });
}
inline Vec nonzero(Vec a) {
  return lanes(a, a, [](float x, float) { return x != 0.0f ? 1.0f : 0.0f; });
}
inline Vec keep(Vec mask, Vec a) {
  Vec o;
  for (int r = 0; r < kBand; ++r) o.v[r] = mask.v[r] != 0.0f ? a.v[r] : 0.0f;
  return o;
}
inline Vec shiftUp(Vec a, float x0) {
  return {{x0, a.v[0], a.v[1], a.v[2]}};
}
inline Vec shiftDown(Vec a, float x3) {
  return {{a.v[1], a.v[2], a.v[3], x3}};
}
inline Vec columnBelow(int t, int limit) {
  Vec o;
  for (int r = 0; r < kBand; ++r) o.v[r] = t - r < limit ? 1.0f : 0.0f;
  return o;
}
inline Vec lanesBelow(int rows) {
  Vec o;
  for (int r = 0; r < kBand; ++r) o.v[r] = r < rows ? 1.0f : 0.0f;
  return o;
}
#endif

}  // namespace

// The coefficients of the triangular solves in diagonal order, once the pivots of the call are
// known, and the forward solve just made with them.
void Pcg2Package::skewCoefficients(const Model& m) {
  const SkewShape g = skewShapeOf(m);
  const std::int64_t nrc = static_cast<std::int64_t>(g.nc) * g.nr;
  const std::int64_t size = g.size();
  for (std::vector<float>* a : {&sD_, &sCR_, &sCC_, &sDN_, &sCN_, &sW_}) a->resize(size);
  sZ_.resize(g.nl > 1 ? 2 * g.at(1, 0) : 2 * kGroup * g.band());
  sCV_.resize(g.nl > 1 ? size : 0);
  for (int k0 = 0; k0 < g.nl; ++k0) {
    const std::int64_t first = k0 * nrc;
    for (int b = 0; b < g.nb; ++b) {
      const std::int64_t at = g.at(k0, b);
      skewBand(g, d_ + first, b, false, sD_.data() + at);
      skewBand(g, m.CONDR + first, b, false, sCR_.data() + at);
      skewBand(g, m.CONDC + first, b, false, sCC_.data() + at);
      skewBand(g, d_ + first, b, true, sDN_.data() + at);
      skewBand(g, m.CONDC + first, b, true, sCN_.data() + at);
      skewBand(g, v_ + first, b, false, sW_.data() + at);
      if (k0 + 1 < g.nl) skewBand(g, m.CONDV + first, b, false, sCV_.data() + at);
    }
  }
}

// The result of the forward solve in grid order (for the tests).
void Pcg2Package::forwardResult(const Model& m, float* w) const {
  const SkewShape g = skewShapeOf(m);
  const std::int64_t nrc = static_cast<std::int64_t>(g.nc) * g.nr;
  for (int k0 = 0; k0 < g.nl; ++k0)
    for (int b = 0; b < g.nb; ++b) unskewBand(g, sW_.data() + g.at(k0, b), b, w + k0 * nrc);
}

namespace {

// The steps of one band and the groups of the plain build, always inlined: the wide groups below
// take the steps into their own build, and a group's loop over its bands must be unrolled for the
// state of each band to stay in registers.
#if defined(__GNUC__)
#define AQX_STEP inline __attribute__((always_inline))
#else
#define AQX_STEP inline
#endif

struct ForwardArrays {
  const float *D, *CR, *DN, *CN, *CV;
  float* W;
  std::int64_t layer;  // places per layer
  int len;
  bool above;  // a layer above exists
};

// Step t of one band of the forward solve. `state` holds w, the pivot and CONDR of the band's
// previous diagonal. A term that the plain solve leaves out is subtracted as +0 here, which leaves
// every value, signed zeros included, as it is.
AQX_STEP void forwardStep(const ForwardArrays& a, std::int64_t at, const float* part, const float* before,
                          int t, Vec* state) {
  const std::int64_t q = at + static_cast<std::int64_t>(t) * kBand;
  Vec w = load(part + static_cast<std::int64_t>(t) * kBand);
  if (a.above) {
    const Vec dA = load(a.D + q - a.layer);
    const Vec tA = div(mul(load(a.CV + q - a.layer), load(a.W + q - a.layer)), dA);
    w = sub(w, keep(nonzero(dA), tA));
  }
  const Vec wPrev = state[0], dPrev = state[1];
  const float w0 = before != nullptr && t + 3 < a.len ? before[static_cast<std::int64_t>(t) * kBand] : 0.0f;
  const Vec dN = load(a.DN + q);
  const Vec tN = div(mul(load(a.CN + q), shiftUp(wPrev, w0)), dN);
  const Vec tW = div(mul(state[2], wPrev), dPrev);
  w = sub(w, keep(nonzero(dN), tN));
  w = sub(w, keep(nonzero(dPrev), tW));
  const Vec d = load(a.D + q);
  w = keep(nonzero(d), w);
  store(a.W + q, w);
  state[0] = w;
  state[1] = d;
  state[2] = load(a.CR + q);
}

// G bands from band b of layer k0, band g kLag diagonals behind band g - 1.
template <int G>
AQX_STEP void forwardGroup(const ForwardArrays& a, const SkewShape& g, int k0, int b, const float* parts) {
  Vec state[G][3];
  std::int64_t at[G];
  const float* before[G];
  for (int q = 0; q < G; ++q) {
    state[q][0] = state[q][1] = state[q][2] = zero();
    at[q] = g.at(k0, b + q);
    // The row before a band: the last lane of the band before, three diagonals on.
    before[q] = b + q > 0 ? a.W + at[q] - g.band() + 3 + kBand * 3 : nullptr;
  }
  const int steps = a.len + kLag * (G - 1);
  for (int s = 0; s < steps; ++s) {
    for (int q = 0; q < G; ++q) {
      const int t = s - kLag * q;
      if (t >= 0 && t < a.len) forwardStep(a, at[q], parts + q * g.band(), before[q], t, state[q]);
    }
  }
}

struct BackwardArrays {
  const float *D, *CR, *CC, *CV, *W;
  int len, nc;
};

// Where the backward solve keeps z in diagonal order: only what is read again, the layer below
// and the band after. With several layers, two layers used in turn; with one, eight bands in turn
// (the current group of bands and the one before).
struct ZRing {
  float* base;
  std::int64_t layerSize, bandSize;
  int nb;
  bool layered;
  float* band(int k0, int b) const {
    return layered ? base + (k0 & 1) * layerSize + b * bandSize : base + (b % (2 * kGroup)) * bandSize;
  }
};

// Step t of one band of the backward solve into zOut (the band's z), with zBelow the band's z in
// the layer below (null in the bottom layer); `zPrev` is z of the band's next diagonal.
AQX_STEP void backwardStep(const BackwardArrays& a, std::int64_t at, float* zOut, const float* zBelow,
                           const float* after, Vec hasAfter, int t, Vec& zPrev) {
  const std::int64_t tq = static_cast<std::int64_t>(t) * kBand;
  const std::int64_t q = at + tq;
  const Vec d = load(a.D + q);
  Vec z = div(load(a.W + q), d);
  if (zBelow != nullptr) z = sub(z, div(mul(load(a.CV + q), load(zBelow + tq)), d));
  const float z3 = after != nullptr && t >= 3 ? after[static_cast<std::int64_t>(t) * kBand] : 0.0f;
  const Vec tS = div(mul(load(a.CC + q), shiftDown(zPrev, z3)), d);
  const Vec tE = div(mul(load(a.CR + q), zPrev), d);
  z = sub(z, keep(hasAfter, tS));
  z = sub(z, keep(columnBelow(t, a.nc - 1), tE));
  z = keep(nonzero(d), z);
  store(zOut + tq, z);
  zPrev = z;
}

// G bands from band b of layer k0 downwards in the layer, band g kLag diagonals behind band g - 1.
// What band b - q (q = 0 .. G - 1) of a backward group starts from: no z before its first step,
// its place, where its z goes, the z of the layer below and of the row after it.
template <int G>
struct BackwardBands {
  Vec zPrev[G], hasAfter[G];
  std::int64_t at[G];
  float* zOut[G];
  const float *zBelow[G], *after[G];
  AQX_STEP BackwardBands(const ZRing& zr, const SkewShape& g, int k0, int b) {
    for (int q = 0; q < G; ++q) {
      zPrev[q] = zero();
      const int bq = b - q;
      at[q] = g.at(k0, bq);
      zOut[q] = zr.band(k0, bq);
      zBelow[q] = k0 + 1 < g.nl ? zr.band(k0 + 1, bq) : nullptr;
      // The row after a band: the first lane of the next band, three diagonals back.
      after[q] = bq + 1 < g.nb ? zr.band(k0, bq + 1) - 3 * kBand : nullptr;
      // Lanes whose row has a row after it in the layer.
      hasAfter[q] = lanesBelow(g.nr - 1 - bq * kBand);
    }
  }
};

template <int G>
AQX_STEP void backwardGroup(const BackwardArrays& a, const ZRing& zr, const SkewShape& g, int k0, int b) {
  BackwardBands<G> bands(zr, g, k0, b);
  auto& [zPrev, hasAfter, at, zOut, zBelow, after] = bands;
  const int steps = a.len + kLag * (G - 1);
  for (int s = 0; s < steps; ++s) {
    for (int q = 0; q < G; ++q) {
      const int t = a.len - 1 - (s - kLag * q);
      if (t >= 0 && t < a.len) backwardStep(a, at[q], zOut[q], zBelow[q], after[q], hasAfter[q], t, zPrev[q]);
    }
  }
}

#if defined(AQX_HAVE_WIDE)
// The wide build of the solves: two bands of a group, the second kLag diagonals behind the first,
// go through each 256-bit instruction, the first in the low four lanes and the second in the high
// four. The divisions bound the solves, and on current processors one 256-bit division does the
// work of two 128-bit ones in less time. Each lane takes exactly the operations of forwardStep and
// backwardStep above, in the same order; a band runs alone in 128-bit lanes over the kLag diagonals where the
// other band of its pair has not started or has finished, and a group of three has a band of its own.
#define AQX_WIDE_STEP AQX_WIDE inline __attribute__((always_inline))
using Vec2 = __m256;
AQX_WIDE_STEP Vec2 load2(const float* lo, const float* hi) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}
AQX_WIDE_STEP void store2(float* lo, float* hi, Vec2 v) {
  _mm_storeu_ps(lo, _mm256_castps256_ps128(v));
  _mm_storeu_ps(hi, _mm256_extractf128_ps(v, 1));
}
AQX_WIDE_STEP Vec2 join2(Vec lo, Vec hi) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}
AQX_WIDE_STEP Vec high2(Vec2 v) {
  return _mm256_extractf128_ps(v, 1);
}
AQX_WIDE_STEP Vec2 nonzero2(Vec2 a) {
  return _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_NEQ_UQ);  // as cmpneqps
}
// shiftUp and shiftDown of each half, x entering the low and y the high half.
AQX_WIDE_STEP Vec2 shiftUp2(Vec2 a, float x, float y) {
  const Vec2 s = _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(a), 4));
  return _mm256_blend_ps(s, join2(_mm_set_ss(x), _mm_set_ss(y)), 0x11);
}
AQX_WIDE_STEP Vec2 shiftDown2(Vec2 a, float x, float y) {
  const Vec2 s = _mm256_castsi256_ps(_mm256_srli_si256(_mm256_castps_si256(a), 4));
  return _mm256_blend_ps(s, _mm256_setr_ps(0.0f, 0.0f, 0.0f, x, 0.0f, 0.0f, 0.0f, y), 0x88);
}
// Lanes whose column is below `limit`: t - r in the low half, u - r in the high half.
AQX_WIDE_STEP Vec2 columnBelow2(int t, int u, int limit) {
  const __m256i col =
      _mm256_sub_epi32(_mm256_setr_epi32(t, t, t, t, u, u, u, u), _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3));
  return _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(limit), col));
}

// Step t of a band and step t - kLag of the next band (forwardStep for each).
AQX_WIDE_STEP void forwardStep2(const ForwardArrays& a, const std::int64_t* at, const float* const* part,
                                const float* const* before, int t, Vec2* state) {
  const int u = t - kLag;
  const std::int64_t tq = static_cast<std::int64_t>(t) * kBand, uq = static_cast<std::int64_t>(u) * kBand;
  const std::int64_t p = at[0] + tq, q = at[1] + uq;
  Vec2 w = load2(part[0] + tq, part[1] + uq);
  if (a.above) {
    const Vec2 dA = load2(a.D + p - a.layer, a.D + q - a.layer);
    const Vec2 cA = load2(a.CV + p - a.layer, a.CV + q - a.layer);
    const Vec2 tA = _mm256_div_ps(_mm256_mul_ps(cA, load2(a.W + p - a.layer, a.W + q - a.layer)), dA);
    w = _mm256_sub_ps(w, _mm256_and_ps(nonzero2(dA), tA));
  }
  const Vec2 wPrev = state[0], dPrev = state[1];
  const float x = before[0] != nullptr && t + 3 < a.len ? before[0][tq] : 0.0f;
  const float y = before[1] != nullptr && u + 3 < a.len ? before[1][uq] : 0.0f;
  const Vec2 dN = load2(a.DN + p, a.DN + q);
  const Vec2 tN = _mm256_div_ps(_mm256_mul_ps(load2(a.CN + p, a.CN + q), shiftUp2(wPrev, x, y)), dN);
  const Vec2 tW = _mm256_div_ps(_mm256_mul_ps(state[2], wPrev), dPrev);
  w = _mm256_sub_ps(w, _mm256_and_ps(nonzero2(dN), tN));
  w = _mm256_sub_ps(w, _mm256_and_ps(nonzero2(dPrev), tW));
  const Vec2 d = load2(a.D + p, a.D + q);
  w = _mm256_and_ps(nonzero2(d), w);
  store2(a.W + p, a.W + q, w);
  state[0] = w;
  state[1] = d;
  state[2] = load2(a.CR + p, a.CR + q);
}

// forwardGroup<G> with the bands taken in pairs.
template <int G>
AQX_WIDE void forwardGroupWide(const ForwardArrays& a, const SkewShape& g, int k0, int b,
                               const float* parts) {
  Vec state[G][3];
  Vec2 pair[(G + 1) / 2][3];
  std::int64_t at[G];
  const float* part[G];
  const float* before[G];
  for (auto& e : pair) e[0] = e[1] = e[2] = _mm256_setzero_ps();
  for (int q = 0; q < G; ++q) {
    state[q][0] = state[q][1] = state[q][2] = zero();
    at[q] = g.at(k0, b + q);
    part[q] = parts + q * g.band();
    before[q] = b + q > 0 ? a.W + at[q] - g.band() + 3 + kBand * 3 : nullptr;
  }
  const int steps = a.len + kLag * (G - 1);
  for (int s = 0; s < steps; ++s) {
#pragma GCC unroll 4
    for (int q = 0; q + 1 < G; q += 2) {
      const int t = s - kLag * q;  // the first band's diagonal
      if (t < 0 || t >= a.len + kLag) continue;
      if (t < kLag) {
        forwardStep(a, at[q], part[q], before[q], t, state[q]);
        if (t == kLag - 1 && t + 1 < a.len)
          for (int e = 0; e < 3; ++e) pair[q / 2][e] = join2(state[q][e], state[q + 1][e]);
      } else if (t < a.len) {
        forwardStep2(a, at + q, part + q, before + q, t, pair[q / 2]);
        if (t == a.len - 1)
          for (int e = 0; e < 3; ++e) state[q + 1][e] = high2(pair[q / 2][e]);
      } else {
        forwardStep(a, at[q + 1], part[q + 1], before[q + 1], t - kLag, state[q + 1]);
      }
    }
    if constexpr (G % 2 == 1) {
      const int t = s - kLag * (G - 1);
      if (t >= 0 && t < a.len) forwardStep(a, at[G - 1], part[G - 1], before[G - 1], t, state[G - 1]);
    }
  }
}

// Step t of a band and step t + kLag of the band above it (backwardStep for each).
AQX_WIDE_STEP void backwardStep2(const BackwardArrays& a, const std::int64_t* at, float* const* zOut,
                                 const float* const* zBelow, const float* const* after, Vec2 hasAfter, int t,
                                 Vec2& zPrev) {
  const int u = t + kLag;
  const std::int64_t tq = static_cast<std::int64_t>(t) * kBand, uq = static_cast<std::int64_t>(u) * kBand;
  const std::int64_t p = at[0] + tq, q = at[1] + uq;
  const Vec2 d = load2(a.D + p, a.D + q);
  Vec2 z = _mm256_div_ps(load2(a.W + p, a.W + q), d);
  if (zBelow[0] != nullptr) {
    const Vec2 cz = _mm256_mul_ps(load2(a.CV + p, a.CV + q), load2(zBelow[0] + tq, zBelow[1] + uq));
    z = _mm256_sub_ps(z, _mm256_div_ps(cz, d));
  }
  const float x = after[0] != nullptr && t >= 3 ? after[0][tq] : 0.0f;
  const float y = after[1] != nullptr && u >= 3 ? after[1][uq] : 0.0f;
  const Vec2 tS = _mm256_div_ps(_mm256_mul_ps(load2(a.CC + p, a.CC + q), shiftDown2(zPrev, x, y)), d);
  const Vec2 tE = _mm256_div_ps(_mm256_mul_ps(load2(a.CR + p, a.CR + q), zPrev), d);
  z = _mm256_sub_ps(z, _mm256_and_ps(hasAfter, tS));
  z = _mm256_sub_ps(z, _mm256_and_ps(columnBelow2(t, u, a.nc - 1), tE));
  z = _mm256_and_ps(nonzero2(d), z);
  store2(zOut[0] + tq, zOut[1] + uq, z);
  zPrev = z;
}

// backwardGroup<G> with the bands taken in pairs.
template <int G>
AQX_WIDE void backwardGroupWide(const BackwardArrays& a, const ZRing& zr, const SkewShape& g, int k0, int b) {
  BackwardBands<G> bands(zr, g, k0, b);
  auto& [zPrev, hasAfter, at, zOut, zBelow, after] = bands;
  Vec2 pairPrev[(G + 1) / 2], pairAfter[(G + 1) / 2];
  for (int q = 0; q + 1 < G; q += 2) {
    pairPrev[q / 2] = _mm256_setzero_ps();
    pairAfter[q / 2] = join2(hasAfter[q], hasAfter[q + 1]);
  }
  const int steps = a.len + kLag * (G - 1);
  for (int s = 0; s < steps; ++s) {
#pragma GCC unroll 4
    for (int q = 0; q + 1 < G; q += 2) {
      const int r = s - kLag * q;  // steps the first band has made
      if (r < 0 || r >= a.len + kLag) continue;
      const int t = a.len - 1 - r;
      if (r < kLag) {
        backwardStep(a, at[q], zOut[q], zBelow[q], after[q], hasAfter[q], t, zPrev[q]);
        if (r == kLag - 1 && r + 1 < a.len) pairPrev[q / 2] = join2(zPrev[q], zPrev[q + 1]);
      } else if (r < a.len) {
        backwardStep2(a, at + q, zOut + q, zBelow + q, after + q, pairAfter[q / 2], t, pairPrev[q / 2]);
        if (r == a.len - 1) zPrev[q + 1] = high2(pairPrev[q / 2]);
      } else {
        backwardStep(a, at[q + 1], zOut[q + 1], zBelow[q + 1], after[q + 1], hasAfter[q + 1], t + kLag,
                     zPrev[q + 1]);
      }
    }
    if constexpr (G % 2 == 1) {
      const int t = a.len - 1 - (s - kLag * (G - 1));
      if (t >= 0 && t < a.len)
        backwardStep(a, at[G - 1], zOut[G - 1], zBelow[G - 1], after[G - 1], hasAfter[G - 1], t,
                     zPrev[G - 1]);
    }
  }
}
#endif

#if !defined(AQX_HAVE_WIDE)
template <int G>
void forwardGroupWide(const ForwardArrays& a, const SkewShape& g, int k0, int b, const float* parts) {
  forwardGroup<G>(a, g, k0, b, parts);
}
template <int G>
void backwardGroupWide(const BackwardArrays& a, const ZRing& zr, const SkewShape& g, int k0, int b) {
  backwardGroup<G>(a, zr, g, k0, b);
}
#endif

// A group of G bands in the wide build or the plain one (a band alone has no pair).
template <int G>
void forwardBands(bool wide, const ForwardArrays& a, const SkewShape& g, int k0, int b, const float* parts) {
  if (G > 1 && wide) {
    forwardGroupWide<G>(a, g, k0, b, parts);
  } else {
    forwardGroup<G>(a, g, k0, b, parts);
  }
}
template <int G>
void backwardBands(bool wide, const BackwardArrays& a, const ZRing& zr, const SkewShape& g, int k0, int b) {
  if (G > 1 && wide) {
    backwardGroupWide<G>(a, zr, g, k0, b);
  } else {
    backwardGroup<G>(a, zr, g, k0, b);
  }
}

}  // namespace

// Forward solve with the pivots of this call, in diagonal order:
// w = RHS - CV(above) w(above)/d(above) - CC(before) w(before)/d(before) - CR(west) w(west)/d(west),
// each term only where its pivot is not 0, for variable-head cells (0 elsewhere).
void Pcg2Package::forward(Model& m) {
  const SkewShape g = skewShapeOf(m);
  const std::int64_t nrc = static_cast<std::int64_t>(g.nc) * g.nr;
  rowsBuf_.resize(static_cast<std::size_t>(g.band() * kGroup));
  float* parts = rowsBuf_.data();
  ForwardArrays a{sD_.data(), sCR_.data(), sDN_.data(), sCN_.data(), sCV_.data(),
                  sW_.data(), g.at(1, 0),  g.len,       false};
  const bool wide = wideVectors();
  for (int k0 = 0; k0 < g.nl; ++k0) {
    a.above = k0 > 0;
    for (int b = 0; b < g.nb;) {
      const int count = std::min(kGroup, g.nb - b);
      for (int q = 0; q < count; ++q) skewBand(g, m.RHS + k0 * nrc, b + q, false, parts + q * g.band());
      switch (count) {
        case 4:
          forwardBands<4>(wide, a, g, k0, b, parts);
          break;
        case 3:
          forwardBands<3>(wide, a, g, k0, b, parts);
          break;
        case 2:
          forwardBands<2>(wide, a, g, k0, b, parts);
          break;
        default:
          forwardBands<1>(wide, a, g, k0, b, parts);
          break;
      }
      b += count;
    }
  }
}

// Backward solve, in diagonal order: z = w/d - CV z(below)/d - CC z(after)/d - CR z(east)/d for
// variable-head cells, the terms of neighbours that exist; z of every other cell is 0.
void Pcg2Package::backward(Model& m) {
  const SkewShape g = skewShapeOf(m);
  const std::int64_t nrc = static_cast<std::int64_t>(g.nc) * g.nr;
  const BackwardArrays a{sD_.data(), sCR_.data(), sCC_.data(), sCV_.data(), sW_.data(), g.len, g.nc};
  const ZRing zr{sZ_.data(), g.at(1, 0), g.band(), g.nb, g.nl > 1};
  const bool wide = wideVectors();
  for (int k0 = g.nl - 1; k0 >= 0; --k0) {
    for (int b = g.nb - 1; b >= 0;) {
      const int count = std::min(kGroup, b + 1);
      switch (count) {
        case 4:
          backwardBands<4>(wide, a, zr, g, k0, b);
          break;
        case 3:
          backwardBands<3>(wide, a, zr, g, k0, b);
          break;
        case 2:
          backwardBands<2>(wide, a, zr, g, k0, b);
          break;
        default:
          backwardBands<1>(wide, a, zr, g, k0, b);
          break;
      }
      for (int q = 0; q < count; ++q) unskewBand(g, zr.band(k0, b - q), b - q, z_ + k0 * nrc);
      b -= count;
    }
  }
}

namespace {

// One row of a polynomial-preconditioner product, out = c*RHS + (off-diagonal part)*in - in, for
// variable-head cells (others get 0); row-constant neighbours are template flags as above.
// Which cells of a row take exact products (pcg2_front.cpp), for processors that have those
// kernels: the flags of the row's groups of 16 cells between its end cells (need[m] for cells
// n0 + 1 + 16 m .. n0 + 16 m + 16), and the kernel's grid and row. Without flags every cell of
// the row takes plain products.
struct ExactRuns {
  const std::uint8_t* need = nullptr;
  const pcg2front::Grid* grid = nullptr;
  int at = 0;
};

// Cells n .. stop - 1 of a row by `interior`; with kDot, returns acc + x . y over them in natural
// order. A chunk of the products is taken, then its terms added one by one, so that the products
// proceed while the sum waits for each addition before it.
template <bool kDot, class Interior>
AQX_INLINE_BODY double plainCells(std::int64_t n, std::int64_t stop, Interior interior, const float* x,
                                  const float* y, double acc) {
  constexpr int kChunk = 16;
  if constexpr (kDot) {
    for (; n + kChunk <= stop; n += kChunk) {
      for (int q = 0; q < kChunk; ++q) interior(n + q);
      for (int q = 0; q < kChunk; ++q) acc += static_cast<double>(x[n + q]) * y[n + q];
    }
    for (; n < stop; ++n) {
      interior(n);
      acc += static_cast<double>(x[n]) * y[n];
    }
  } else {
    for (; n < stop; ++n) interior(n);
  }
  return acc;
}

// One row of a product, cells n0 .. n0 + nc - 1: `cell` for the two end cells (with their east
// and west neighbours as flags), `interior` for those between; with kDot, returns acc + x . y over
// the row in natural order. With kRuns, the runs of flagged groups of 16 cells between the end
// cells (need[m] set for cells n0 + 1 + 16 m .. n0 + 16 m + 16) are taken by `exact` instead
// (acc = exact(n, count, acc) for cells n .. n + count - 1, which with kDot adds their terms of
// x . y in natural order as it goes); the rows without flags have the build without runs, whose
// code stays as tight as the loops alone.
template <bool kDot, bool kRuns, class Cell, class Interior, class Exact>
AQX_INLINE_BODY double rowOf(std::int64_t n0, int nc, Cell cell, Interior interior, Exact exact,
                             const std::uint8_t* need, const float* x, const float* y, double acc) {
  constexpr int kGroup = 16;
  const std::int64_t end = n0 + nc - 1;
  cell(n0, nc > 1, false);
  if constexpr (kDot) acc += static_cast<double>(x[n0]) * y[n0];
  if constexpr (kRuns) {
    auto groupEnd = [&](int g) { return std::min(end, n0 + 1 + static_cast<std::int64_t>(kGroup) * g); };
    std::int64_t n = n0 + 1;
    int m = 0;
    while (n < end) {
      while (groupEnd(m) < end && need[m] == 0) ++m;
      acc = plainCells<kDot>(n, groupEnd(m), interior, x, y, acc);
      n = groupEnd(m);
      if (n == end) break;
      while (groupEnd(m) < end && need[m] != 0) ++m;
      const std::int64_t stop = groupEnd(m);
      acc = exact(n, static_cast<int>(stop - n), acc);
      n = stop;
    }
  } else {
    (void)exact;
    (void)need;
    acc = plainCells<kDot>(n0 + 1, end, interior, x, y, acc);
  }
  if (nc > 1) {
    cell(end, false, true);
    if constexpr (kDot) acc += static_cast<double>(x[end]) * y[end];
  }
  return acc;
}

template <bool kS, bool kN, bool kB, bool kA, bool kRuns>
AQX_INLINE_BODY double polyRowBody(const float* __restrict cr, const float* __restrict cc,
                                   const float* __restrict cv, const float* __restrict rhs,
                                   const float* __restrict in, const int* __restrict ib,
                                   float* __restrict out, float c, std::int64_t n0, int nc, std::int64_t nrc,
                                   bool dot, double acc, const ExactRuns& runs) {
  auto cell = [&](std::int64_t n, bool hasE, bool hasW) AQX_INLINE_LAMBDA {
    float sum = 0.0f;
    if (hasE) sum += cr[n] * in[n + 1];
    if (hasW) sum += cr[n - 1] * in[n - 1];
    if constexpr (kS) sum += cc[n] * in[n + nc];
    if constexpr (kN) sum += cc[n - nc] * in[n - nc];
    if constexpr (kB) sum += cv[n] * in[n + nrc];
    if constexpr (kA) sum += cv[n - nrc] * in[n - nrc];
    out[n] = ib[n] > 0 ? c * rhs[n] + sum - in[n] : 0.0f;
  };
  auto interior = [&](std::int64_t n) AQX_INLINE_LAMBDA {
    float sum = 0.0f;
    sum += cr[n] * in[n + 1];
    sum += cr[n - 1] * in[n - 1];
    if constexpr (kS) sum += cc[n] * in[n + nc];
    if constexpr (kN) sum += cc[n - nc] * in[n - nc];
    if constexpr (kB) sum += cv[n] * in[n + nrc];
    if constexpr (kA) sum += cv[n - nrc] * in[n - nrc];
    const float o = c * rhs[n] + sum - in[n];
    out[n] = ib[n] > 0 ? o : 0.0f;
  };
  // With `dot`, the exact runs add their cells' terms of out . RHS.
  auto exact = [&](std::int64_t n, int count, double sum) {
    return pcg2front::exactCells(*runs.grid, rhs, in, out, c, runs.at, n, count, dot ? rhs : nullptr, sum);
  };
  // With `dot`, acc + out . RHS over the row in natural order.
  return dot ? rowOf<true, kRuns>(n0, nc, cell, interior, exact, runs.need, out, rhs, acc)
             : rowOf<false, kRuns>(n0, nc, cell, interior, exact, runs.need, out, rhs, acc);
}

#define AQX_POLY_ROW_ARGS                                                                              \
  const float *__restrict cr, const float *__restrict cc, const float *__restrict cv,                  \
      const float *__restrict rhs, const float *__restrict in, const int *__restrict ib,               \
      float *__restrict out, float c, std::int64_t n0, int nc, std::int64_t nrc, bool dot, double acc, \
      const ExactRuns &runs
template <bool kS, bool kN, bool kB, bool kA>
AQX_VECTOR_LOOPS double polyRow(AQX_POLY_ROW_ARGS) {
  return polyRowBody<kS, kN, kB, kA, false>(cr, cc, cv, rhs, in, ib, out, c, n0, nc, nrc, dot, acc, runs);
}
template <bool kS, bool kN, bool kB, bool kA>
AQX_VECTOR_LOOPS AQX_WIDE double polyRowWide(AQX_POLY_ROW_ARGS) {
  return polyRowBody<kS, kN, kB, kA, false>(cr, cc, cv, rhs, in, ib, out, c, n0, nc, nrc, dot, acc, runs);
}
template <bool kS, bool kN, bool kB, bool kA>
AQX_VECTOR_LOOPS AQX_WIDE double polyRowRuns(AQX_POLY_ROW_ARGS) {
  return polyRowBody<kS, kN, kB, kA, true>(cr, cc, cv, rhs, in, ib, out, c, n0, nc, nrc, dot, acc, runs);
}
#undef AQX_POLY_ROW_ARGS

using PolyRowFn = double (*)(const float*, const float*, const float*, const float*, const float*, const int*,
                             float*, float, std::int64_t, int, std::int64_t, bool, double, const ExactRuns&);

template <int... kFlags>
constexpr std::array<std::array<PolyRowFn, 16>, 3> polyRowTable(std::integer_sequence<int, kFlags...>) {
  return {{{&polyRow<(kFlags & 1) != 0, (kFlags & 2) != 0, (kFlags & 4) != 0, (kFlags & 8) != 0>...},
           {&polyRowWide<(kFlags & 1) != 0, (kFlags & 2) != 0, (kFlags & 4) != 0, (kFlags & 8) != 0>...},
           {&polyRowRuns<(kFlags & 1) != 0, (kFlags & 2) != 0, (kFlags & 4) != 0, (kFlags & 8) != 0>...}}};
}

}  // namespace

// Polynomial preconditioner on the scaled matrix A (unit negative diagonal):
// PCGZ = (A^3 + c1*A^2 + c2*A + c3) * r, as three products out = c*r + A*in, the first on r;
// returns rho = PCGZ . r.
double Pcg2Package::polynomial(Model& m) {
  const int nc = m.NCOLS, nr = m.NROWS, nl = m.NLAYER;
  const std::int64_t nrc = static_cast<std::int64_t>(nc) * nr;
  const int* ib = m.IBOUND;
  const float *cr = m.CONDR, *cc = m.CONDC, *cv = m.CONDV, *rhs = m.RHS;
  const float b = polyb_;
  const float c1 = 2.25f * b, c2 = 1.6875f * b * b, c3 = 0.46875f * b * b * b;
  // Constant-head and inactive cells carry 0 in every input vector here (their residual was
  // cleared and every product leaves them at 0), so their terms drop out without a test.
  static constexpr auto tables = polyRowTable(std::make_integer_sequence<int, 16>{});
  const int build = wideVectors() ? 1 : 0;
  auto row = [&](const float* in, float* out, float c, int at, bool dot, double acc,
                 const ExactRuns& runs = ExactRuns{}) {
    return tables[runs.need != nullptr ? 2 : build][pcg2::rowNeighbours(at, nr, nl)](
        cr, cc, cv, rhs, in, ib, out, c, static_cast<std::int64_t>(at) * nc, nc, nrc, dot, acc, runs);
  };
  // The three products run together, row by row, each `lag` rows behind the one before: a row of a
  // product needs its input up to the row after it or the same row of the layer below, and those
  // are then done, while the conductances and vectors of the rows in between are still in cache
  // (fully so for one layer; for several, taking slabs of a row of every layer instead measured
  // slower). The first product reads the residual itself; the second writes PCGV, and the third
  // PCGZ over the first one's rows once the second has read them.
  // Rows of the third product come out in natural order: rho (step 5.3, the sum as rhoOf takes it)
  // is taken over each as it comes out, while the products of later rows proceed.
  const int rows = nl * nr;
  const int lag = nl > 1 ? nr : 1;
  double rho = 0.0;
  // With the kernels of pcg2_front.cpp, the groups of each product take exact products where
  // RHS's flags, spread three cells, rows and layers each way (as far as the three products carry
  // a value), say; the limit of RHS's flags is low enough for three products in turn. Before a row
  // of the first product, RHS's flags are made and spread as far as that row.
  // Tiny values appear at the front of a residual spreading into cells where it is 0, as its
  // values there decay. RHS's least nonzero magnitude, and whether it is 0 somewhere, come from the
  // scaling (the first inner iteration of a call) or the last update, as long as a front may be
  // left: once RHS holds neither a tiny value nor such a 0, it keeps none, and nothing more is
  // looked at in the call. Without a value below 2^-40, RHS is taken as without tiny values
  // before the limit is known (only a least coefficient below 2^-28 would make one tiny): the
  // limit needs a pass over the coefficients.
  constexpr int kReach = 3;
  std::uint32_t tiny = 0;
  bool flagging = false;
  if (frontKernels()) {
    if (leastResidualKnown_) {
      if (leastResidual_ < 0x2b800000u - 1u) {
        float least = leastCoefficient(m);
        for (const float c : {c1, c2, c3})
          if (c != 0.0f) least = std::min(least, std::fabs(c));
        tiny = pcg2front::tinyBelow(least, kReach);
        flagging = leastResidual_ < tiny - 1u;
      }
      lookAtResidual_ = flagging || residualHadZero_;
      leastResidualKnown_ = false;
    }
    directionTiny_ = flagging || directionHadTiny_;
  }
  const int stride = pcg2front::strideFor(nc);
  const pcg2front::Grid g{nc, nr, nl, nrc, stride, ib, cr, cc, cv};
  const std::int64_t size = flagging ? static_cast<std::int64_t>(rows) * stride : 0;
  std::uint8_t *fr = flags_.data(), *fe = fr + size, *fd = fe + size;
  // Whether each row of fr, fe and fd has a flag: rows without skip the spreading and the search
  // for exact runs.
  std::uint8_t *anyR = rowAny_.data(), *anyE = anyR + (flagging ? rows : 0),
               *anyD = anyE + (flagging ? rows : 0);
  int flagged = 0, spread = 0;  // rows of fr and fe made
  auto flagTo = [&](int s) {
    const int k = s / nr, i = s % nr;
    for (const int spreadTo = std::min(nl - 1, k + kReach) * nr + i + 1; spread < spreadTo; ++spread) {
      for (const int to = spread - spread % nr + std::min(nr - 1, spread % nr + kReach) + 1; flagged < to;
           ++flagged) {
        anyR[flagged] = pcg2front::flagRow(g, rhs, flagged, tiny, kReach, fr) ? 1 : 0;
      }
      anyE[spread] = pcg2front::spreadInLayer(g, fr, anyR, spread, kReach, fe) ? 1 : 0;
    }
    anyD[s] = pcg2front::spreadAcrossLayers(g, fe, anyE, s, kReach, fd) ? 1 : 0;
  };
  auto runsOf = [&](int at) {
    return flagging && anyD[at] != 0 ? ExactRuns{fd + static_cast<std::int64_t>(at) * stride + 1, &g, at}
                                     : ExactRuns{};
  };
  for (int s = 0; s < rows + 2 * lag; ++s) {
    if (s < rows) {
      if (flagging) flagTo(s);
      row(rhs, z_, c1, s, false, 0.0, runsOf(s));
    }
    if (s >= lag && s - lag < rows) row(z_, v_, c2, s - lag, false, 0.0, runsOf(s - lag));
    if (s >= 2 * lag) rho = row(v_, z_, c3, s - 2 * lag, true, rho, runsOf(s - 2 * lag));
  }
  return rho;
}

namespace {

// Matrix product PCGV = A PCGP over one row of a layer, variable-head cells only (others get 0),
// and the row's terms added to pi.
// The neighbours that exist for the whole row (next/previous row, layer below/above) are template
// flags, so the cells between the first and last column run without tests and vectorise; the two
// end cells take the general path. Every cell adds its terms in the same order either way.
template <bool kScaled, bool kS, bool kN, bool kB, bool kA, bool kRuns>
AQX_INLINE_BODY double rowProductBody(const float* __restrict cr, const float* __restrict cc,
                                      const float* __restrict cv, const float* __restrict hc,
                                      const float* __restrict p, const int* __restrict ib,
                                      float* __restrict v, std::int64_t n0, int nc, std::int64_t nrc,
                                      double pi, const ExactRuns& runs) {
  auto cell = [&](std::int64_t n, bool hasE, bool hasW) AQX_INLINE_LAMBDA {
    const float pn = p[n];
    float sum = 0.0f;
    if constexpr (kScaled) {
      if (hasE) sum += cr[n] * p[n + 1];
      if (hasW) sum += cr[n - 1] * p[n - 1];
      if constexpr (kS) sum += cc[n] * p[n + nc];
      if constexpr (kN) sum += cc[n - nc] * p[n - nc];
      if constexpr (kB) sum += cv[n] * p[n + nrc];
      if constexpr (kA) sum += cv[n - nrc] * p[n - nrc];
      sum -= pn;
    } else {
      if (hasE) sum += cr[n] * (p[n + 1] - pn);
      if (hasW) sum += cr[n - 1] * (p[n - 1] - pn);
      if constexpr (kS) sum += cc[n] * (p[n + nc] - pn);
      if constexpr (kN) sum += cc[n - nc] * (p[n - nc] - pn);
      if constexpr (kB) sum += cv[n] * (p[n + nrc] - pn);
      if constexpr (kA) sum += cv[n - nrc] * (p[n - nrc] - pn);
      sum += hc[n] * pn;
    }
    v[n] = ib[n] > 0 ? sum : 0.0f;
  };
  auto interior = [&](std::int64_t n) AQX_INLINE_LAMBDA {
    const float pn = p[n];
    float sum = 0.0f;
    if constexpr (kScaled) {
      sum += cr[n] * p[n + 1];
      sum += cr[n - 1] * p[n - 1];
      if constexpr (kS) sum += cc[n] * p[n + nc];
      if constexpr (kN) sum += cc[n - nc] * p[n - nc];
      if constexpr (kB) sum += cv[n] * p[n + nrc];
      if constexpr (kA) sum += cv[n - nrc] * p[n - nrc];
      sum -= pn;
    } else {
      sum += cr[n] * (p[n + 1] - pn);
      sum += cr[n - 1] * (p[n - 1] - pn);
      if constexpr (kS) sum += cc[n] * (p[n + nc] - pn);
      if constexpr (kN) sum += cc[n - nc] * (p[n - nc] - pn);
      if constexpr (kB) sum += cv[n] * (p[n + nrc] - pn);
      if constexpr (kA) sum += cv[n - nrc] * (p[n - nrc] - pn);
      sum += hc[n] * pn;
    }
    v[n] = ib[n] > 0 ? sum : 0.0f;
  };
  // pi = PCGP . PCGV in natural order. Cells other than variable-head ones hold 0 in v and add
  // nothing to the sum.
  auto exact = [&](std::int64_t n, int count, double sum) {
    if constexpr (kScaled)
      sum = pcg2front::exactCells(*runs.grid, nullptr, p, v, 0.0f, runs.at, n, count, p, sum);
    return sum;
  };
  return rowOf<true, kRuns>(n0, nc, cell, interior, exact, runs.need, v, p, pi);
}

#define AQX_ROW_PRODUCT_ARGS                                                                                \
  const float *__restrict cr, const float *__restrict cc, const float *__restrict cv,                       \
      const float *__restrict hc, const float *__restrict p, const int *__restrict ib, float *__restrict v, \
      std::int64_t n0, int nc, std::int64_t nrc, double pi, const ExactRuns &runs
template <bool kScaled, bool kS, bool kN, bool kB, bool kA>
AQX_VECTOR_LOOPS double rowProduct(AQX_ROW_PRODUCT_ARGS) {
  return rowProductBody<kScaled, kS, kN, kB, kA, false>(cr, cc, cv, hc, p, ib, v, n0, nc, nrc, pi, runs);
}
template <bool kScaled, bool kS, bool kN, bool kB, bool kA>
AQX_VECTOR_LOOPS AQX_WIDE double rowProductWide(AQX_ROW_PRODUCT_ARGS) {
  return rowProductBody<kScaled, kS, kN, kB, kA, false>(cr, cc, cv, hc, p, ib, v, n0, nc, nrc, pi, runs);
}
template <bool kS, bool kN, bool kB, bool kA>
AQX_VECTOR_LOOPS AQX_WIDE double rowProductRuns(AQX_ROW_PRODUCT_ARGS) {
  return rowProductBody<true, kS, kN, kB, kA, true>(cr, cc, cv, hc, p, ib, v, n0, nc, nrc, pi, runs);
}
#undef AQX_ROW_PRODUCT_ARGS

template <bool kScaled>
using RowProductFn = double (*)(const float*, const float*, const float*, const float*, const float*,
                                const int*, float*, std::int64_t, int, std::int64_t, double,
                                const ExactRuns&);

template <bool kScaled, int kFlags>
constexpr RowProductFn<kScaled> rowProductOf(bool wide) {
  constexpr bool s = (kFlags & 1) != 0, n = (kFlags & 2) != 0, b = (kFlags & 4) != 0, a = (kFlags & 8) != 0;
  return wide ? &rowProductWide<kScaled, s, n, b, a> : &rowProduct<kScaled, s, n, b, a>;
}

template <bool kScaled, int... kFlags>
constexpr std::array<std::array<RowProductFn<kScaled>, 16>, 2> rowProductTable(
    std::integer_sequence<int, kFlags...>) {
  return {{{rowProductOf<kScaled, kFlags>(false)...}, {rowProductOf<kScaled, kFlags>(true)...}}};
}

// The scaled system's rows with runs of exact products (pcg2_front.cpp).
template <int... kFlags>
constexpr std::array<RowProductFn<true>, 16> rowProductRunsTable(std::integer_sequence<int, kFlags...>) {
  return {&rowProductRuns<(kFlags & 1) != 0, (kFlags & 2) != 0, (kFlags & 4) != 0, (kFlags & 8) != 0>...};
}

// The new search direction over cells [b0, b1): PCGZ itself in the first inner iteration, else
// beta PCGP + PCGZ.
AQX_INLINE_BODY void directionBody(float* __restrict p, const float* __restrict z, bool first, double beta,
                                   std::int64_t b0, std::int64_t b1) {
  if (first) {
    for (std::int64_t n = b0; n < b1; ++n) p[n] = z[n];
  } else {
    for (std::int64_t n = b0; n < b1; ++n) p[n] = static_cast<float>(beta * p[n] + z[n]);
  }
}

AQX_VECTOR_LOOPS void directionBlock(float* __restrict p, const float* __restrict z, bool first, double beta,
                                     std::int64_t b0, std::int64_t b1) {
  directionBody(p, z, first, beta, b0, b1);
}
AQX_VECTOR_LOOPS AQX_WIDE void directionBlockWide(float* __restrict p, const float* __restrict z, bool first,
                                                  double beta, std::int64_t b0, std::int64_t b1) {
  directionBody(p, z, first, beta, b0, b1);
}

// The search direction is formed just ahead of the product that reads it: before a row, PCGP is
// brought up to date as far as the row's cells in the next row and the layer below, so that each
// value is read for the product while still in cache.
template <bool kScaled>
double matrixProductOf(const Model& m, float* p, const float* z, bool first, double beta, float* v) {
  static constexpr auto tables = rowProductTable<kScaled>(std::make_integer_sequence<int, 16>{});
  const bool wide = wideVectors();
  const auto& table = tables[wide ? 1 : 0];
  const int nc = m.NCOLS, nr = m.NROWS, nl = m.NLAYER;
  const std::int64_t nrc = static_cast<std::int64_t>(nc) * nr;
  const std::int64_t ncell = m.NCELLS;
  double pi = 0.0;
  std::int64_t n0 = 0, ready = 0;
  for (int k = 1; k <= nl; ++k) {
    for (int i = 1; i <= nr; ++i, n0 += nc) {
      const std::int64_t need = std::min(ncell, n0 + nc + (k < nl ? nrc : nc));
      if (need > ready) {
        (wide ? directionBlockWide : directionBlock)(p, z, first, beta, ready, need);
        ready = need;
      }
      const int flags = pcg2::rowNeighbours((k - 1) * nr + i - 1, nr, nl);
      pi = table[flags](m.CONDR, m.CONDC, m.CONDV, m.HCOEF, p, m.IBOUND, v, n0, nc, nrc, pi, ExactRuns{});
    }
  }
  return pi;
}

// The same for the scaled system, with the groups that read a tiny value of PCGP taking exact
// products (pcg2_front.cpp): each row of PCGP is flagged as it is formed, and a row's groups to
// take exactly are found from its own flags and those of the rows and layers next to it.
double scaledProductFront(const Model& m, float* p, const float* z, bool first, double beta, float* v,
                          std::uint8_t* fp, std::uint8_t* anyP, std::uint8_t* need, std::uint32_t tiny,
                          bool& anyTiny) {
  static constexpr auto plain = rowProductTable<true>(std::make_integer_sequence<int, 16>{})[1];
  static constexpr auto withRuns = rowProductRunsTable(std::make_integer_sequence<int, 16>{});
  const int nc = m.NCOLS, nr = m.NROWS, nl = m.NLAYER;
  const std::int64_t nrc = static_cast<std::int64_t>(nc) * nr;
  const std::int64_t ncell = m.NCELLS;
  const pcg2front::Grid g{nc, nr, nl, nrc, pcg2front::strideFor(nc), m.IBOUND, m.CONDR, m.CONDC, m.CONDV};
  double pi = 0.0;
  std::int64_t n0 = 0, ready = 0;
  anyTiny = false;
  for (int at = 0; at < nl * nr; ++at, n0 += nc) {
    const std::int64_t need0 = std::min(ncell, n0 + nc + (at / nr + 1 < nl ? nrc : nc));
    if (need0 > ready) {
      directionBlockWide(p, z, first, beta, ready, need0);
      for (std::int64_t r = ready / nc; r < need0 / nc; ++r) {
        const bool any = pcg2front::flagRow(g, p, static_cast<int>(r), tiny, pcg2front::kReadersReach, fp);
        anyP[r] = any ? 1 : 0;
        anyTiny = anyTiny || any;
      }
      ready = need0;
    }
    const ExactRuns runs =
        pcg2front::readersOfTiny(g, fp, anyP, at, need) ? ExactRuns{need, &g, at} : ExactRuns{};
    const int flags = pcg2::rowNeighbours(at, nr, nl);
    pi = (runs.need != nullptr ? withRuns : plain)[flags](m.CONDR, m.CONDC, m.CONDV, m.HCOEF, p, m.IBOUND, v,
                                                          n0, nc, nrc, pi, runs);
  }
  return pi;
}

}  // namespace

// Steps 5.3 (the search direction) and 5.4: PCGV = A PCGP over the variable-head cells and
// pi = PCGP . PCGV.
double Pcg2Package::matrixProduct(Model& m, bool first, double beta) {
  if (s_.IPRECOND != 2) return matrixProductOf<false>(m, p_, z_, first, beta, v_);
  directionHadTiny_ = directionHadTiny_ && directionTiny_;
  if (frontKernels() && directionTiny_) {
    const std::int64_t size = static_cast<std::int64_t>(m.NLAYER) * m.NROWS * pcg2front::strideFor(m.NCOLS);
    return scaledProductFront(m, p_, z_, first, beta, v_, flags_.data() + 3 * size,
                              rowAny_.data() + 3 * m.NLAYER * m.NROWS, flags_.data() + 4 * size,
                              pcg2front::tinyBelow(leastCoefficient(m), 1), directionHadTiny_);
  }
  return matrixProductOf<true>(m, p_, z_, first, beta, v_);
}

// Steps 1 to 3 of a call: the vectors cleared, the residual of the current heads, and with the
// polynomial preconditioner the scaling and its parameter.
void Pcg2Package::startCall(Model& m) {
  const std::int64_t ncell = m.NCELLS;
  // The first search direction is the first PCGZ: it may hold a tiny value as RHS may.
  leastResidualKnown_ = leastCoefficientKnown_ = directionHadTiny_ = false;
  lookAtResidual_ = directionTiny_ = true;
  const bool scaled = s_.IPRECOND == 2;
  std::fill(v_, v_ + ncell, 0.0f);
  std::fill(z_, z_ + ncell, 0.0f);
  std::fill(p_, p_ + ncell, 0.0f);
  if (!scaled) std::fill(d_, d_ + ncell, 0.0f);
  cleanupAndResidual(m);
  if (scaled) {
    scale(m, true);
    computePolyb(m);
    if (frontKernels()) {
      // Room for the flags of RHS, as made and spread twice, of PCGP, and of the groups of a row
      // that read PCGP's.
      flags_.resize(static_cast<std::size_t>(4 * m.NLAYER * m.NROWS + 1) *
                    static_cast<std::size_t>(pcg2front::strideFor(m.NCOLS)));
      rowAny_.resize(static_cast<std::size_t>(4 * m.NLAYER * m.NROWS));
    }
  }
}

// Steps 5.1 to 5.3: PCGZ from the residual, by the incomplete Cholesky solves (the pivots
// computed in the first inner iteration of the call) or the polynomial, and rho = PCGZ . RHS
// (taken by the polynomial as its rows come out).
double Pcg2Package::precondition(Model& m, int inner) {
  if (s_.IPRECOND == 2) return polynomial(m);
  if (inner == 1) {
    forwardWithPivots(m);
    skewCoefficients(m);
  } else {
    forward(m);
  }
  backward(m);
  return rhoOf(m);
}

// Step 5.3: rho = PCGZ . RHS over the variable-head cells; the direction itself is formed by the
// matrix product that follows. Other cells have PCGZ = 0 and a residual of 0 here, and rho is never
// -0 (it starts at +0), so adding their +0 or -0 products leaves it as it is: no test is needed.
double Pcg2Package::rhoOf(const Model& m) const {
  const std::int64_t ncell = m.NCELLS;
  const float* __restrict z = z_;
  const float* __restrict rhs = m.RHS;
  double rho = 0.0;
  for (std::int64_t n = 0; n < ncell; ++n) rho += static_cast<double>(z[n]) * rhs[n];
  return rho;
}

// Step 5.5: alpha = rho / pi; a zero curvature stops the run when only one outer iteration is
// allowed, and gives a step of 1 otherwise.
double Pcg2Package::stepLength(const Model& m, double rho, double pi) const {
  if (pi != 0.0) return rho / pi;
  if (m.MXITER == 1) {
    io::write(m.LISTUNIT, AQX_FMT("(/' CONJUGATE-GRADIENT METHOD FAILED.'/' SET MXITER',' GREATER THAN ONE "
                                  "AND TRY AGAIN.  STOP EXECUTION')"));
    io::stopRun();
  }
  return 1.0;
}

namespace {

// The update of heads and residuals over cells [b0, b1).
AQX_INLINE_BODY void updateBody(double* __restrict hh, float* __restrict r, const float* __restrict p,
                                const float* __restrict v, double damp, double alpha, double dampAlpha,
                                std::int64_t b0, std::int64_t b1) {
  for (std::int64_t n = b0; n < b1; ++n) {
    hh[n] += damp * (alpha * p[n]);
    r[n] = static_cast<float>(r[n] - dampAlpha * v[n]);
  }
}
AQX_VECTOR_LOOPS void updateBlock(double* __restrict hh, float* __restrict r, const float* __restrict p,
                                  const float* __restrict v, double damp, double alpha, double dampAlpha,
                                  std::int64_t b0, std::int64_t b1) {
  updateBody(hh, r, p, v, damp, alpha, dampAlpha, b0, b1);
}
AQX_VECTOR_LOOPS AQX_WIDE void updateBlockWide(double* __restrict hh, float* __restrict r,
                                               const float* __restrict p, const float* __restrict v,
                                               double damp, double alpha, double dampAlpha, std::int64_t b0,
                                               std::int64_t b1) {
  updateBody(hh, r, p, v, damp, alpha, dampAlpha, b0, b1);
}

// Largest magnitudes of the head change and the residual over the variable-head cells of [b0, b1)
// (-1 when there is none), and whether a magnitude there is not finite. The largest is taken in
// vector lanes: a lane keeps the larger of its value and a new one, and a value that is not a number
// is never larger, which the flag reports instead. Magnitudes are exact, so the result does not
// depend on the order.
void blockLargest(const int* __restrict ib, const float* __restrict p, const float* __restrict r,
                  double alpha, std::int64_t b0, std::int64_t b1, double& mhOut, float& mrOut, bool& badOut) {
  constexpr double kMaxD = std::numeric_limits<double>::max();
  constexpr float kMaxF = std::numeric_limits<float>::max();
  double mh = -1.0;
  float mr = -1.0f;
  bool bad = false;
  std::int64_t n = b0;
#if defined(__SSE2__)
  const __m128d absD = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128 absF = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128d al = _mm_set1_pd(alpha), minusD = _mm_set1_pd(-1.0), maxD = _mm_set1_pd(kMaxD);
  const __m128 minusF = _mm_set1_ps(-1.0f), maxF = _mm_set1_ps(kMaxF);
  // Two sets of lanes, eight cells a step, so that the chains of maxima overlap.
  __m128d mh0[2] = {minusD, minusD}, mh1[2] = {minusD, minusD};
  __m128 mrv[2] = {minusF, minusF};
  __m128 badv[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
  auto four = [&](std::int64_t at, int set) {
    const __m128i act =
        _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ib + at)), _mm_setzero_si128());
    const __m128 pv = _mm_loadu_ps(p + at);
    const __m128d d0 = _mm_and_pd(_mm_mul_pd(al, _mm_cvtps_pd(pv)), absD);
    const __m128d d1 = _mm_and_pd(_mm_mul_pd(al, _mm_cvtps_pd(_mm_movehl_ps(pv, pv))), absD);
    const __m128d a0 = _mm_castsi128_pd(_mm_unpacklo_epi32(act, act));
    const __m128d a1 = _mm_castsi128_pd(_mm_unpackhi_epi32(act, act));
    const __m128d h0 = _mm_or_pd(_mm_and_pd(a0, d0), _mm_andnot_pd(a0, minusD));
    const __m128d h1 = _mm_or_pd(_mm_and_pd(a1, d1), _mm_andnot_pd(a1, minusD));
    const __m128 af = _mm_castsi128_ps(act);
    const __m128 rv = _mm_and_ps(_mm_loadu_ps(r + at), absF);
    const __m128 rr = _mm_or_ps(_mm_and_ps(af, rv), _mm_andnot_ps(af, minusF));
    mh0[set] = _mm_max_pd(h0, mh0[set]);  // h0 > mh0 ? h0 : mh0
    mh1[set] = _mm_max_pd(h1, mh1[set]);
    mrv[set] = _mm_max_ps(rr, mrv[set]);
    const __m128 bh = _mm_castpd_ps(_mm_or_pd(_mm_cmpnle_pd(h0, maxD), _mm_cmpnle_pd(h1, maxD)));
    badv[set] = _mm_or_ps(badv[set], _mm_or_ps(bh, _mm_cmpnle_ps(rr, maxF)));
  };
  for (; n + 8 <= b1; n += 8) {
    four(n, 0);
    four(n + 4, 1);
  }
  if (n + 4 <= b1) {
    four(n, 0);
    n += 4;
  }
  alignas(16) double hl[8];
  alignas(16) float rl[8];
  for (int set = 0; set < 2; ++set) {
    _mm_store_pd(hl + 4 * set, mh0[set]);
    _mm_store_pd(hl + 4 * set + 2, mh1[set]);
    _mm_store_ps(rl + 4 * set, mrv[set]);
  }
  for (int q = 0; q < 8; ++q) {
    mh = hl[q] > mh ? hl[q] : mh;
    mr = rl[q] > mr ? rl[q] : mr;
  }
  bad = _mm_movemask_ps(_mm_or_ps(badv[0], badv[1])) != 0;
#endif
  for (; n < b1; ++n) {
    if (ib[n] <= 0) continue;
    const double adh = std::fabs(alpha * p[n]);
    const float ar = std::fabs(r[n]);
    mh = adh > mh ? adh : mh;
    mr = ar > mr ? ar : mr;
    bad = bad || !(adh <= kMaxD) || !(ar <= kMaxF);
  }
  mhOut = mh;
  mrOut = mr;
  badOut = bad;
}

#if defined(AQX_HAVE_WIDE)
// The same with 256-bit vectors, eight cells a step.
// With kLook it also takes, for the products of pcg2_front.cpp, the least nonzero residual
// magnitude of the block (its bits less 1; other cells than variable-head ones hold 0) into
// look.least, and whether a variable-head cell's residual is 0 into look.zero.
struct ResidualLook {
  std::uint32_t least = 0xffffffffu;
  bool zero = false;
};
template <bool kLook>
AQX_WIDE void blockLargestWide(const int* __restrict ib, const float* __restrict p, const float* __restrict r,
                               double alpha, std::int64_t b0, std::int64_t b1, double& mhOut, float& mrOut,
                               bool& badOut, ResidualLook& look) {
  constexpr double kMaxD = std::numeric_limits<double>::max();
  constexpr float kMaxF = std::numeric_limits<float>::max();
  const __m256d absD = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256 absF = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256d al = _mm256_set1_pd(alpha), minusD = _mm256_set1_pd(-1.0), maxD = _mm256_set1_pd(kMaxD);
  const __m256 minusF = _mm256_set1_ps(-1.0f), maxF = _mm256_set1_ps(kMaxF);
  __m256d mh0 = minusD, mh1 = minusD;
  __m256 mrv = minusF, badv = _mm256_setzero_ps();
  __m256i leastv = _mm256_set1_epi32(-1), zerov = _mm256_setzero_si256();
  std::int64_t n = b0;
  for (; n + 8 <= b1; n += 8) {
    const __m256i act = _mm256_cmpgt_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ib + n)),
                                           _mm256_setzero_si256());
    const __m256 pv = _mm256_loadu_ps(p + n);
    const __m256d d0 = _mm256_and_pd(_mm256_mul_pd(al, _mm256_cvtps_pd(_mm256_castps256_ps128(pv))), absD);
    const __m256d d1 = _mm256_and_pd(_mm256_mul_pd(al, _mm256_cvtps_pd(_mm256_extractf128_ps(pv, 1))), absD);
    const __m256d a0 = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(act)));
    const __m256d a1 = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(act, 1)));
    const __m256d h0 = _mm256_blendv_pd(minusD, d0, a0);
    const __m256d h1 = _mm256_blendv_pd(minusD, d1, a1);
    const __m256 ra = _mm256_and_ps(_mm256_loadu_ps(r + n), absF);
    const __m256 rr = _mm256_blendv_ps(minusF, ra, _mm256_castsi256_ps(act));
    if constexpr (kLook) {
      const __m256i less1 = _mm256_sub_epi32(_mm256_castps_si256(ra), _mm256_set1_epi32(1));
      leastv = _mm256_min_epu32(leastv, less1);
      zerov = _mm256_or_si256(zerov, _mm256_and_si256(act, _mm256_cmpeq_epi32(less1, _mm256_set1_epi32(-1))));
    }
    mh0 = _mm256_max_pd(h0, mh0);  // h0 > mh0 ? h0 : mh0
    mh1 = _mm256_max_pd(h1, mh1);
    mrv = _mm256_max_ps(rr, mrv);
    const __m256d bh =
        _mm256_or_pd(_mm256_cmp_pd(h0, maxD, _CMP_NLE_UQ), _mm256_cmp_pd(h1, maxD, _CMP_NLE_UQ));
    badv = _mm256_or_ps(badv, _mm256_or_ps(_mm256_castpd_ps(bh), _mm256_cmp_ps(rr, maxF, _CMP_NLE_UQ)));
  }
  alignas(32) double hl[8];
  alignas(32) float rl[8];
  _mm256_store_pd(hl, mh0);
  _mm256_store_pd(hl + 4, mh1);
  _mm256_store_ps(rl, mrv);
  double mh = -1.0;
  float mr = -1.0f;
  for (int q = 0; q < 8; ++q) {
    mh = hl[q] > mh ? hl[q] : mh;
    mr = rl[q] > mr ? rl[q] : mr;
  }
  bool bad = _mm256_movemask_ps(badv) != 0;
  if constexpr (kLook) {
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), leastv);
    for (const std::uint32_t l : lanes) look.least = std::min(look.least, l);
    look.zero = look.zero || !_mm256_testz_si256(zerov, zerov);
  }
  for (; n < b1; ++n) {
    if constexpr (kLook) {
      const std::uint32_t less1 = magnitudeLess1(r[n]);
      look.least = std::min(look.least, less1);
      look.zero = look.zero || (ib[n] > 0 && less1 == 0xffffffffu);
    }
    if (ib[n] <= 0) continue;
    const double adh = std::fabs(alpha * p[n]);
    const float ar = std::fabs(r[n]);
    mh = adh > mh ? adh : mh;
    mr = ar > mr ? ar : mr;
    bad = bad || !(adh <= kMaxD) || !(ar <= kMaxF);
  }
  mhOut = mh;
  mrOut = mr;
  badOut = bad;
}
#endif

}  // namespace

// Steps 5.6 and 5.7: heads and residuals updated, then the largest head change and residual of
// the variable-head cells (first one on ties), scaled back. Cells other than variable-head ones
// have p = 0 and v = 0 here (and a residual of 0), so the update leaves them as they are and needs
// no test. A change or residual that is not finite never compares greater, so it is looked for
// apart: the first cell with a non-finite head change, else the first with a non-finite residual,
// takes the place of the largest.
//
// One pass over blocks of cells: a block is updated, then its largest values are taken lane-wise
// (the largest of a set of finite numbers does not depend on the order in which it is taken), and
// only a block whose largest beats the largest so far is searched again for its first cell with
// that value. That is the cell a cell-by-cell search that keeps the first of equal values finds.
// Cells that are not variable head enter as -1, below every magnitude.
Pcg2Package::InnerLargest Pcg2Package::updateAndLargest(Model& m, double alpha) {
  const std::int64_t ncell = m.NCELLS;
  const double damp = s_.DAMPFAC;
  const double dampAlpha = damp * alpha;
  const int* __restrict ib = m.IBOUND;
  const float* __restrict p = p_;
  const float* __restrict v = v_;
  double* __restrict hh = m.HEADNEW;
  float* __restrict r = m.RHS;
  double absH = -1.0;
  float absR = -1.0f;
  std::int64_t cellH = -1, cellR = -1;
  std::int64_t badH = -1, badR = -1;
  constexpr std::int64_t kBlock = 512;
  const bool wide = wideVectors();
  // While the residual may hold a front, a look at it for the next polynomial (pcg2_front.cpp).
  const bool looking = s_.IPRECOND == 2 && frontKernels() && lookAtResidual_;
  ResidualLook look;
  for (std::int64_t b0 = 0; b0 < ncell; b0 += kBlock) {
    const std::int64_t b1 = std::min(ncell, b0 + kBlock);
    (wide ? updateBlockWide : updateBlock)(hh, r, p, v, damp, alpha, dampAlpha, b0, b1);
    double bh;
    float br;
    bool anyBad;
#if defined(AQX_HAVE_WIDE)
    if (wide) {
      (looking ? blockLargestWide<true> : blockLargestWide<false>)(ib, p, r, alpha, b0, b1, bh, br, anyBad,
                                                                   look);
    } else
#endif
    {
      blockLargest(ib, p, r, alpha, b0, b1, bh, br, anyBad);
    }
    if (bh > absH) {
      for (std::int64_t n = b0; n < b1; ++n) {
        if (ib[n] > 0 && std::fabs(alpha * p[n]) == bh) {
          absH = bh;
          cellH = n;
          break;
        }
      }
    }
    if (br > absR) {
      for (std::int64_t n = b0; n < b1; ++n) {
        if (ib[n] > 0 && std::fabs(r[n]) == br) {
          absR = br;
          cellR = n;
          break;
        }
      }
    }
    if (anyBad) {
      for (std::int64_t n = b0; n < b1; ++n) {
        if (ib[n] <= 0) continue;
        if (badH < 0 && !(std::fabs(alpha * p[n]) <= std::numeric_limits<double>::max())) badH = n;
        if (badR < 0 && !(std::fabs(r[n]) <= std::numeric_limits<float>::max())) badR = n;
      }
    }
  }
  if (badH >= 0) cellH = badH;
  if (badR >= 0) cellR = badR;
  if (looking) {
    leastResidual_ = look.least;
    residualHadZero_ = look.zero;
    leastResidualKnown_ = true;
  }
  const double bigH = cellH >= 0 ? alpha * p[cellH] : 0.0;
  const float bigR = cellR >= 0 ? r[cellR] : 0.0f;
  float hchg = static_cast<float>(bigH);
  float rchg = bigR;
  if (s_.IPRECOND == 2) {
    const float* hc = m.HCOEF;
    if (cellH >= 0) hchg = static_cast<float>(bigH / std::sqrt(-hc[cellH]));
    if (cellR >= 0) rchg = rchg * std::sqrt(-hc[cellR]);
  }
  InnerLargest out;
  out.hchg = hchg;
  out.rchg = rchg;
  out.cellH = cellH;
  out.cellR = cellR;
  out.badH = badH;
  out.badR = badR;
  return out;
}

}  // namespace aqx

// PCG2's exact products for the groups of cells that may meet a subnormal number, and the flags
// that find them (see pcg2_front.hpp); for processors with the 512-bit instruction set.
#include "solvers/pcg2_front.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "solvers/pcg2_kernels.hpp"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define AQX_FRONT_512 1
#include <immintrin.h>
#endif

namespace aqx::pcg2front {

int strideFor(int nc) {
  return (nc > 2 ? (nc - 2 + 15) / 16 : 0) + 3;
}

std::uint32_t tinyBelow(float least, int products) {
  constexpr std::uint32_t kLeastNormal = 0x00800000u, kInfinity = 0x7f800000u;
  if (!(least > 0.0f)) return kInfinity;
  if (std::isinf(least)) return kLeastNormal;
  // least >= 2^e, so a number of magnitude at least 2^(-126 - products * e) keeps `products`
  // successive products at least 2^-126, the least normal float; its biased exponent is
  // 1 - products * e.
  const int biased = 1 - products * std::ilogb(least);
  if (biased > 254) return kInfinity;
  if (biased < 1) return kLeastNormal;
  return static_cast<std::uint32_t>(biased) << 23;
}

#ifdef AQX_FRONT_512

bool available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl")
// GCC's intrinsics for the conversions between 256-bit single and 512-bit double vectors start
// from an undefined register, which it then warns of as maybe uninitialised; the lanes in
// question are never used.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

constexpr int kW = 16;

// a * b in every lane, formed from the exact double-precision product rounded once to single:
// the single-precision product, without the slow path for subnormal numbers.
inline __m256 exactProduct(__m256 a, __m256 b) {
  return _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtps_pd(a), _mm512_cvtps_pd(b)));
}

// Whether a number is tiny (nonzero and below the limit `tiny`); the lanes of a vector that are.
// A magnitude's bits minus 1, compared without sign, makes zero the largest.
inline bool tinyValue(float x, std::uint32_t tiny) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7fffffffu) - 1u < tiny - 1u;
}
inline __mmask8 tinyLanes(__m256 x, std::uint32_t tiny) {
  const __m256i bits = _mm256_sub_epi32(
      _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(0x7fffffff)), _mm256_set1_epi32(1));
  return _mm256_cmplt_epu32_mask(bits, _mm256_set1_epi32(static_cast<int>(tiny - 1u)));
}
// The tiny values of a group of 16 (or of its first `count`), bit e for x[e].
inline std::uint32_t tinyBits(const float* x, std::uint32_t tiny) {
  return tinyLanes(_mm256_loadu_ps(x), tiny) |
         static_cast<std::uint32_t>(tinyLanes(_mm256_loadu_ps(x + 8), tiny)) << 8;
}
inline std::uint32_t tinyBits(const float* x, int count, std::uint32_t tiny) {
  const __mmask8 lo = static_cast<__mmask8>(count >= 8 ? 0xff : (1u << count) - 1u);
  const __mmask8 hi = static_cast<__mmask8>(count >= 16 ? 0xff : count <= 8 ? 0 : (1u << (count - 8)) - 1u);
  return (tinyLanes(_mm256_maskz_loadu_ps(lo, x), tiny) & lo) |
         static_cast<std::uint32_t>(tinyLanes(_mm256_maskz_loadu_ps(hi, x + 8), tiny) & hi) << 8;
}

// Cells n .. n + 7 (those of `k`, all with kFull) of out = [c * rhs +] A * in - in by exact
// products, 0 for cells that are not variable-head, with the terms added in the plain kernels'
// order: east, west, south, north, below, above, then the constant term, then the cell's own
// value.
template <bool kS, bool kN, bool kB, bool kA, bool kPoly, bool kFull>
inline __m256 eight(const Grid& g, const float* rhs, const float* in, float c, std::int64_t n, __mmask8 k) {
  const int nc = g.nc;
  const std::int64_t nrc = g.nrc;
  auto ld = [k](const float* a) {
    if constexpr (kFull) {
      return _mm256_loadu_ps(a);
    } else {
      return _mm256_maskz_loadu_ps(k, a);
    }
  };
  __m256 sum = _mm256_add_ps(_mm256_setzero_ps(), exactProduct(ld(g.cr + n), ld(in + n + 1)));
  sum = _mm256_add_ps(sum, exactProduct(ld(g.cr + n - 1), ld(in + n - 1)));
  if constexpr (kS) sum = _mm256_add_ps(sum, exactProduct(ld(g.cc + n), ld(in + n + nc)));
  if constexpr (kN) sum = _mm256_add_ps(sum, exactProduct(ld(g.cc + n - nc), ld(in + n - nc)));
  if constexpr (kB) sum = _mm256_add_ps(sum, exactProduct(ld(g.cv + n), ld(in + n + nrc)));
  if constexpr (kA) sum = _mm256_add_ps(sum, exactProduct(ld(g.cv + n - nrc), ld(in + n - nrc)));
  __m256 o;
  if constexpr (kPoly) {
    o = _mm256_sub_ps(_mm256_add_ps(exactProduct(_mm256_set1_ps(c), ld(rhs + n)), sum), ld(in + n));
  } else {
    o = _mm256_sub_ps(sum, ld(in + n));
  }
  const __m256i ib = kFull ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.ib + n))
                           : _mm256_maskz_loadu_epi32(k, g.ib + n);
  return _mm256_maskz_mov_ps(_mm256_cmpgt_epi32_mask(ib, _mm256_setzero_si256()), o);
}

// Cells n .. n + count - 1 of a row, eight at a time, by exact products; with kDot, acc + out . dot
// over them in natural order. Each vector's terms are added right after it, not after the whole
// run: the chain of additions (each waits for the one before) then proceeds while the processor
// computes the next vectors' products.
template <bool kS, bool kN, bool kB, bool kA, bool kPoly, bool kDot>
double exactRun(const Grid& g, const float* rhs, const float* in, float* out, float c, std::int64_t n,
                int count, const float* dot, double acc) {
  int h = 0;
  auto add = [&](std::int64_t from, int cells) {
    if constexpr (kDot)
      for (int q = 0; q < cells; ++q) acc += static_cast<double>(out[from + q]) * dot[from + q];
  };
  for (; h + 8 <= count; h += 8) {
    _mm256_storeu_ps(out + n + h, eight<kS, kN, kB, kA, kPoly, true>(g, rhs, in, c, n + h, 0xff));
    add(n + h, 8);
  }
  if (h < count) {
    const __mmask8 k = static_cast<__mmask8>((1u << (count - h)) - 1u);
    _mm256_mask_storeu_ps(out + n + h, k, eight<kS, kN, kB, kA, kPoly, false>(g, rhs, in, c, n + h, k));
    add(n + h, count - h);
  }
  return acc;
}

using RunFn = double (*)(const Grid&, const float*, const float*, float*, float, std::int64_t, int,
                         const float*, double);

template <bool kPoly, bool kDot, int... kFlags>
constexpr std::array<RunFn, 16> runTable(std::integer_sequence<int, kFlags...>) {
  return {
      &exactRun<(kFlags & 1) != 0, (kFlags & 2) != 0, (kFlags & 4) != 0, (kFlags & 8) != 0, kPoly, kDot>...};
}

}  // namespace

bool flagRow(const Grid& g, const float* x, int at, std::uint32_t tiny, int reach, std::uint8_t* f) {
  const int groups = g.stride - 3;
  if (groups == 0) return false;
  const std::int64_t n0 = static_cast<std::int64_t>(at) * g.nc;
  const std::int64_t end = n0 + g.nc - 1;
  std::uint8_t* fo = f + static_cast<std::int64_t>(at) * g.stride + 1;
  const float* from = x + n0 + 1;
  // Cells in the last group (all others have 16).
  const int left = static_cast<int>(end - (n0 + 1) - static_cast<std::int64_t>(kW) * (groups - 1));
  // Group m's tiny cells come as bits (bit b for its cell b) with those of the groups before and
  // after it; the group is flagged for its own, the last `reach` of the group before and the first
  // `reach` of the group after.
  const std::uint32_t lead = (1u << reach) - 1u;
  std::uint32_t before = 0, here = groups > 1 ? tinyBits(from, tiny) : tinyBits(from, left, tiny);
  unsigned any = 0;
  auto settle = [&](int m, std::uint32_t after) {
    const std::uint32_t near = (before >> (kW - reach)) | here | (after & lead);
    fo[m] = near != 0 ? 1 : 0;
    any |= near;
    before = here;
    here = after;
  };
  int m = 1;
  for (; m + 1 < groups; ++m) settle(m - 1, tinyBits(from + kW * m, tiny));
  if (m < groups) settle(m - 1, tinyBits(from + kW * m, left, tiny));
  settle(groups - 1, 0);
  // The end cells go with the first and the last group, the last one also with the group before
  // the last where that is within reach.
  if (tinyValue(x[n0], tiny)) fo[0] = 1, any = 1;
  if (tinyValue(x[end], tiny)) {
    fo[groups - 1] = 1, any = 1;
    if (groups > 1 && left < reach) fo[groups - 2] = 1;
  }
  return any != 0;
}

double exactCells(const Grid& g, const float* rhs, const float* in, float* out, float c, int at,
                  std::int64_t n, int count, const float* dot, double acc) {
  using Tables = std::array<std::array<RunFn, 16>, 2>;
  static constexpr Tables poly{runTable<true, false>(std::make_integer_sequence<int, 16>{}),
                               runTable<true, true>(std::make_integer_sequence<int, 16>{})};
  static constexpr Tables product{runTable<false, false>(std::make_integer_sequence<int, 16>{}),
                                  runTable<false, true>(std::make_integer_sequence<int, 16>{})};
  return (rhs != nullptr ? poly : product)[dot != nullptr ? 1 : 0][pcg2::rowNeighbours(at, g.nr, g.nl)](
      g, rhs, in, out, c, n, count, dot, acc);
}

#pragma GCC diagnostic pop
#pragma GCC pop_options

#else

bool available() {
  return false;
}
bool flagRow(const Grid&, const float*, int, std::uint32_t, int, std::uint8_t*) {
  return false;
}
double exactCells(const Grid&, const float*, const float*, float*, float, int, std::int64_t, int,
                  const float*, double acc) {
  return acc;
}

#endif

// Byte loops over a row's flags, written so that they vectorise (the rows never overlap).
bool spreadInLayer(const Grid& g, const std::uint8_t* f, const std::uint8_t* fAny, int at, int radius,
                   std::uint8_t* e) {
  const int i = at % g.nr;
  const int from = at - std::min(i, radius), to = at + std::min(g.nr - 1 - i, radius);
  const int stride = g.stride;
  std::uint8_t* __restrict out = e + static_cast<std::int64_t>(at) * stride;
  bool any = false;
  for (int r = from; r <= to; ++r) any = any || fAny[r] != 0;
  if (!any) {
    std::memset(out, 0, static_cast<std::size_t>(stride));
    return false;
  }
  std::memcpy(out, f + static_cast<std::int64_t>(from) * stride, static_cast<std::size_t>(stride));
  for (int r = from + 1; r <= to; ++r) {
    const std::uint8_t* __restrict row = f + static_cast<std::int64_t>(r) * stride;
    for (int b = 0; b < stride; ++b) out[b] = static_cast<std::uint8_t>(out[b] | row[b]);
  }
  return true;
}

bool spreadAcrossLayers(const Grid& g, const std::uint8_t* e, const std::uint8_t* eAny, int at, int radius,
                        std::uint8_t* d) {
  const int k = at / g.nr;
  const int from = at - std::min(k, radius) * g.nr, to = at + std::min(g.nl - 1 - k, radius) * g.nr;
  bool any = false;
  for (int r = from; r <= to; r += g.nr) any = any || eAny[r] != 0;
  if (!any) return false;
  const int stride = g.stride;
  std::uint8_t* __restrict out = d + static_cast<std::int64_t>(at) * stride;
  std::memcpy(out, e + static_cast<std::int64_t>(from) * stride, static_cast<std::size_t>(stride));
  for (int r = from + g.nr; r <= to; r += g.nr) {
    const std::uint8_t* __restrict row = e + static_cast<std::int64_t>(r) * stride;
    for (int b = 0; b < stride; ++b) out[b] = static_cast<std::uint8_t>(out[b] | row[b]);
  }
  return true;
}

bool readersOfTiny(const Grid& g, const std::uint8_t* f, const std::uint8_t* fAny, int at,
                   std::uint8_t* need) {
  const int k = at / g.nr, i = at % g.nr;
  const bool south = i + 1 < g.nr, north = i > 0, below = k + 1 < g.nl, above = k > 0;
  if (!(fAny[at] || (south && fAny[at + 1]) || (north && fAny[at - 1]) || (below && fAny[at + g.nr]) ||
        (above && fAny[at - g.nr])))
    return false;
  const int stride = g.stride, groups = stride - 3;
  const std::uint8_t* __restrict own = f + static_cast<std::int64_t>(at) * stride;
  std::uint8_t* __restrict out = need;
  for (int m = 0; m < groups; ++m) out[m] = own[m + 1];
  auto join = [&](int row) {
    const std::uint8_t* __restrict r = f + static_cast<std::int64_t>(row) * stride + 1;
    for (int m = 0; m < groups; ++m) out[m] = static_cast<std::uint8_t>(out[m] | r[m]);
  };
  if (south) join(at + 1);
  if (north) join(at - 1);
  if (below) join(at + g.nr);
  if (above) join(at - g.nr);
  return true;
}

}  // namespace aqx::pcg2front

/*
 * Subtracts scaled rows from a target in single precision, each product formed in double precision
 * and rounded once, as SSE2, AVX2 and AVX-512 loops over the same arithmetic, and finds a row's
 * least nonzero magnitude. One function-local static holds the kernel pair and its width, filled
 * on first use from what the processor reports. setWidth overwrites it, capped at the widest width
 * present. subtractProducts and subtractTwoProducts call through it. The SSE2 and AVX2 loops hand
 * leftover elements to scalar tails built on product; the AVX-512 loops mask the final partial
 * group instead.
 */
#include "solvers/single_ops.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define AQX_SINGLE_WIDE 1
#endif

namespace aqx::single {

namespace {

using One = void (*)(float* __restrict, const float* __restrict, float, int);
using Two = void (*)(float* __restrict, const float* __restrict, float, const float* __restrict, float, int);

// Elements the vector loops leave over, one at a time.
inline void oneTail(float* __restrict t, const float* __restrict s, float q, int x, int n) {
  // Each leftover element goes through product, so it gets the same single rounding as a vector
  // lane.
  for (; x < n; ++x) t[x] = t[x] - product(q, s[x]);
}
inline void twoTail(float* __restrict t, const float* __restrict s1, float q1, const float* __restrict s2,
                    float q2, int x, int n) {
  // The first difference is rounded to float before the second product is taken off, as two
  // separate passes would give.
  for (; x < n; ++x) t[x] = (t[x] - product(q1, s1[x])) - product(q2, s2[x]);
}

#if defined(__SSE2__)
// Four floats: q times each, in double precision, rounded back to four floats.
inline __m128 times4(__m128d q, __m128 s) {
  // Floats 0 and 1 are widened; their double product is exact, so converting back rounds only
  // once.
  const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(q, _mm_cvtps_pd(s)));
  // movehl moves floats 2 and 3 into the low half so they can be widened the same way.
  const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(q, _mm_cvtps_pd(_mm_movehl_ps(s, s))));
  return _mm_movelh_ps(lo, hi);
}
void oneSse2(float* __restrict t, const float* __restrict s, float q, int n) {
  const __m128d qd = _mm_set1_pd(static_cast<double>(q));
  int x = 0;
  // With n = 10, vectors cover 0..3 and 4..7, x stops at 8 and the tail does 8 and 9; with n < 4
  // the tail does everything.
  for (; x + 4 <= n; x += 4)
    _mm_storeu_ps(t + x, _mm_sub_ps(_mm_loadu_ps(t + x), times4(qd, _mm_loadu_ps(s + x))));
  oneTail(t, s, q, x, n);
}
void twoSse2(float* __restrict t, const float* __restrict s1, float q1, const float* __restrict s2, float q2,
             int n) {
  const __m128d qd1 = _mm_set1_pd(static_cast<double>(q1)), qd2 = _mm_set1_pd(static_cast<double>(q2));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    // The intermediate is kept in float, matching twoTail's rounding order.
    const __m128 a = _mm_sub_ps(_mm_loadu_ps(t + x), times4(qd1, _mm_loadu_ps(s1 + x)));
    _mm_storeu_ps(t + x, _mm_sub_ps(a, times4(qd2, _mm_loadu_ps(s2 + x))));
  }
  twoTail(t, s1, q1, s2, q2, x, n);
}
#else
// Without SSE2 the whole range is done by the scalar tail.
void oneSse2(float* __restrict t, const float* __restrict s, float q, int n) {
  oneTail(t, s, q, 0, n);
}
void twoSse2(float* __restrict t, const float* __restrict s1, float q1, const float* __restrict s2, float q2,
             int n) {
  twoTail(t, s1, q1, s2, q2, 0, n);
}
#endif

#ifdef AQX_SINGLE_WIDE
// Eight floats in two 256-bit vectors of doubles.
__attribute__((target("avx2"))) inline __m256 times8(__m256d q, __m256 s) {
  const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(q, _mm256_cvtps_pd(_mm256_castps256_ps128(s))));
  // The upper 128 bits hold floats 4..7.
  const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(q, _mm256_cvtps_pd(_mm256_extractf128_ps(s, 1))));
  return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}
__attribute__((target("avx2"))) void oneAvx2(float* __restrict t, const float* __restrict s, float q, int n) {
  const __m256d qd = _mm256_set1_pd(static_cast<double>(q));
  int x = 0;
  for (; x + 8 <= n; x += 8)
    _mm256_storeu_ps(t + x, _mm256_sub_ps(_mm256_loadu_ps(t + x), times8(qd, _mm256_loadu_ps(s + x))));
  oneTail(t, s, q, x, n);
}
__attribute__((target("avx2"))) void twoAvx2(float* __restrict t, const float* __restrict s1, float q1,
                                             const float* __restrict s2, float q2, int n) {
  const __m256d qd1 = _mm256_set1_pd(static_cast<double>(q1)), qd2 = _mm256_set1_pd(static_cast<double>(q2));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256 a = _mm256_sub_ps(_mm256_loadu_ps(t + x), times8(qd1, _mm256_loadu_ps(s1 + x)));
    _mm256_storeu_ps(t + x, _mm256_sub_ps(a, times8(qd2, _mm256_loadu_ps(s2 + x))));
  }
  twoTail(t, s1, q1, s2, q2, x, n);
}

// Eight floats in a 512-bit vector of doubles; the last ones of a row masked (not read, not
// written).
#define AQX_512 __attribute__((target("avx512f,avx512vl")))
AQX_512 inline __m256 times8(__m512d q, __m256 s) {
  return _mm512_maskz_cvtpd_ps(0xff, _mm512_mul_pd(q, _mm512_maskz_cvtps_pd(0xff, s)));
}
AQX_512 inline __mmask8 firstOf(int count) {
  // Lanes still inside the row: with n = 10, the group at x = 8 has count 2 and mask 0x03.
  return count >= 8 ? 0xff : static_cast<__mmask8>((1u << count) - 1u);
}
AQX_512 void oneAvx512(float* __restrict t, const float* __restrict s, float q, int n) {
  const __m512d qd = _mm512_set1_pd(static_cast<double>(q));
  // No tail is needed, and with n = 0 the loop does not run.
  for (int x = 0; x < n; x += 8) {
    const __mmask8 k = firstOf(n - x);
    _mm256_mask_storeu_ps(
        t + x, k,
        _mm256_sub_ps(_mm256_maskz_loadu_ps(k, t + x), times8(qd, _mm256_maskz_loadu_ps(k, s + x))));
  }
}
AQX_512 void twoAvx512(float* __restrict t, const float* __restrict s1, float q1, const float* __restrict s2,
                       float q2, int n) {
  const __m512d qd1 = _mm512_set1_pd(static_cast<double>(q1)), qd2 = _mm512_set1_pd(static_cast<double>(q2));
  for (int x = 0; x < n; x += 8) {
    const __mmask8 k = firstOf(n - x);
    const __m256 a =
        _mm256_sub_ps(_mm256_maskz_loadu_ps(k, t + x), times8(qd1, _mm256_maskz_loadu_ps(k, s1 + x)));
    _mm256_mask_storeu_ps(t + x, k, _mm256_sub_ps(a, times8(qd2, _mm256_maskz_loadu_ps(k, s2 + x))));
  }
}
#undef AQX_512
#endif

struct Kernels {
  Width width;
  One one;
  Two two;
};

Kernels kernelsFor(Width w) {
#ifdef AQX_SINGLE_WIDE
  // These widths exist only when the wide kernels are built; otherwise every request falls through
  // to SSE2.
  if (w == Width::Avx512) return {w, oneAvx512, twoAvx512};
  if (w == Width::Avx2) return {w, oneAvx2, twoAvx2};
#endif
  return {Width::Sse2, oneSse2, twoSse2};
}

Kernels& chosen() {
  // Initialised on the first call only; later changes come from setWidth assigning to it.
  static Kernels k = kernelsFor(widest());
  return k;
}

}  // namespace

// Taken on the bits, whose order is the order of the magnitudes, so that it vectorises.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
float leastMagnitude(const float* s, std::int64_t n) {
  // Subtracting 1 wraps a zero's bits 0 to 0xffffffff, so zeros never win the minimum.
  std::uint32_t m = 0xffffffffu;  // the magnitude's bits minus 1: a zero becomes the largest
  for (std::int64_t x = 0; x < n; ++x)
    m = std::min(m, (std::bit_cast<std::uint32_t>(s[x]) & 0x7fffffffu) - 1u);
  // Nothing nonzero was seen, including when n is 0.
  if (m == 0xffffffffu) return std::numeric_limits<float>::infinity();
  // Subnormal bits are 1..0x7fffff, so m is below 0x7fffff; the least normal float (bits 0x800000)
  // gives m = 0x7fffff and is returned.
  if (m < 0x007fffffu) return 0.0f;
  return std::bit_cast<float>(m + 1u);
}

Width widest() {
#ifdef AQX_SINGLE_WIDE
  // The feature table must be initialised before the supports queries.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return Width::Avx512;
  if (__builtin_cpu_supports("avx2")) return Width::Avx2;
#endif
  return Width::Sse2;
}

void setWidth(Width w) {
  const Width most = widest();
  // Compares by enum order Sse2 < Avx2 < Avx512: asking for Avx512 on an AVX2-only processor
  // installs the AVX2 kernels.
  chosen() = kernelsFor(static_cast<int>(w) <= static_cast<int>(most) ? w : most);
}

Width width() {
  return chosen().width;
}

void subtractProducts(float* __restrict t, const float* __restrict s, float q, int n) {
  chosen().one(t, s, q, n);
}

void subtractTwoProducts(float* __restrict t, const float* __restrict s1, float q1,
                         const float* __restrict s2, float q2, int n) {
  chosen().two(t, s1, q1, s2, q2, n);
}

}  // namespace aqx::single

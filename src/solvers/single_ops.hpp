// Single-precision products and quotients for the direct eliminations (SOR's slices, DE4's band),
// formed in double precision and rounded once to single.
//
// The product of two floats is exact in a double, and a double quotient rounded to float is the
// correctly rounded float quotient (a double holds more than twice a float's digits), so these
// give exactly the values of the single-precision operations, including subnormal results,
// overflow, infinities and NaNs. What they spare is the processor's slow path: a single-precision
// product or quotient with a subnormal operand or result costs about a hundred times an ordinary
// one on current processors, while the double-precision operation on the same values is ordinary
// (sums and differences of subnormal floats have no slow path). The fill-in of an elimination
// decays across the band into subnormal numbers, so without this most of the time can go there.
//
// They are written with intrinsics: the compiler would turn the plain expressions back into the
// single-precision operations, which give the same values.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aqx::single {

#if defined(__SSE2__)
inline __m128d widen1(float a) {
  return _mm_cvtss_sd(_mm_setzero_pd(), _mm_set_ss(a));
}
inline float narrow1(__m128d a) {
  return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), a));
}
inline float product(float a, float b) {
  return narrow1(_mm_mul_sd(widen1(a), widen1(b)));
}
inline float quotient(float a, float b) {
  return narrow1(_mm_div_sd(widen1(a), widen1(b)));
}
#else
inline float product(float a, float b) {
  return a * b;
}
inline float quotient(float a, float b) {
  return a / b;
}
#endif

// The least nonzero magnitude among s[0 .. n-1]; 0 when one of them is subnormal, infinity when
// all are zero.
float leastMagnitude(const float* s, std::int64_t n);

// Whether q may multiply numbers whose least nonzero magnitude is `least` (as leastMagnitude
// gives it) as single-precision numbers without meeting a subnormal operand or product: q is
// normal and |q| times `least` is at least the least normal float (exact in double precision).
// Where it may, the plain multiplication gives the value `product` gives, at full speed.
inline bool plainProducts(float q, float least) {
  const double a = q < 0.0f ? -static_cast<double>(q) : static_cast<double>(q);
  constexpr double kMin = 1.1754943508222875e-38;  // the least normal float
  return a >= kMin && a * static_cast<double>(least) >= kMin;
}

// t[x] = t[x] - q * s[x] for x = 0 .. n - 1 (the product as `product` forms it).
void subtractProducts(float* __restrict t, const float* __restrict s, float q, int n);

// t[x] = (t[x] - q1 * s1[x]) - q2 * s2[x] for x = 0 .. n - 1: two updates of a target in one
// pass, each element exactly as two passes would give it.
void subtractTwoProducts(float* __restrict t, const float* __restrict s1, float q1,
                         const float* __restrict s2, float q2, int n);

// The vector width of the two loops: chosen at start from what the processor has; setting a
// width it does not have gives the widest it has. For tests and benchmarks that compare them.
enum class Width { Sse2, Avx2, Avx512 };
Width widest();
void setWidth(Width w);
Width width();

}  // namespace aqx::single

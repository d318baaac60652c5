// Strongly implicit procedure solver.
#include "solvers/sip.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "driver/allocation_report.hpp"
#include "io/record.hpp"
#include "solvers/divergence.hpp"

// The wide sweep kernel is written with GCC vector extensions for x86-64 processors with 512-bit
// vector units, chosen at run time; elsewhere only the plain sweep is built.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define AQX_SIP_WIDE 1
#endif

namespace aqx {

namespace sip {

void parametersFromSeed(float seed, int n, float* wparm) {
  for (int i = 1; i <= n; ++i) {
    // With a single parameter the exponent is taken as 0: the parameter is 0, as the first one
    // always is.
    const float e = n > 1 ? static_cast<float>(i - 1) / static_cast<float>(n - 1) : 0.0f;
    wparm[i - 1] = 1.0f - std::pow(seed, e);
  }
}

void modelSeeds(const Model& m, float& average, float& least) {
  const int nlay = m.NLAYER, nrow = m.NROWS, ncol = m.NCOLS;
  const std::int64_t nrc = static_cast<std::int64_t>(nrow) * ncol;
  const float pisq = 9.869604f;
  const float pc = pisq / (2.0f * static_cast<float>(ncol) * static_cast<float>(ncol));
  const float pr = pisq / (2.0f * static_cast<float>(nrow) * static_cast<float>(nrow));
  const float pl = pisq / (2.0f * static_cast<float>(nlay) * static_cast<float>(nlay));
  least = 1.0f;
  double sum = 0.0;
  std::int64_t count = 0;
  for (int k = 1; k <= nlay; ++k) {
    for (int i = 1; i <= nrow; ++i) {
      for (int j = 1; j <= ncol; ++j) {
        const std::int64_t n = m.cell(k, i, j);
        if (m.IBOUND[n] <= 0) continue;
        // The seed is a measure of how conductances compare, so their sizes are taken: a small
        // negative conductance (a transient bed's cross term over short steps) would otherwise
        // give a negative seed and parameters that are not numbers.
        auto pair = [](float a, float b, float& mx, float& mn) {
          a = std::fabs(a);
          b = std::fabs(b);
          mx = std::max(a, b);
          mn = std::min(a, b);
          if (mn == 0.0f) mn = mx;
        };
        float cmax, cmin, rmax, rmin, lmax, lmin;
        pair(j > 1 ? m.CONDR[n - 1] : 0.0f, j < ncol ? m.CONDR[n] : 0.0f, cmax, cmin);
        pair(i > 1 ? m.CONDC[n - ncol] : 0.0f, i < nrow ? m.CONDC[n] : 0.0f, rmax, rmin);
        pair(k > 1 ? m.CONDV[n - nrc] : 0.0f, k < nlay ? m.CONDV[n] : 0.0f, lmax, lmin);
        const float wcol = cmin == 0.0f ? 1.0f : pc / ((lmax + rmax) / cmin + 1.0f);
        const float wrow = rmin == 0.0f ? 1.0f : pr / ((lmax + cmax) / rmin + 1.0f);
        const float wlay = lmin == 0.0f ? 1.0f : pl / ((rmax + cmax) / lmin + 1.0f);
        const float seed = std::min({wcol, wrow, wlay});
        least = std::min(least, seed);
        sum += seed;
        ++count;
      }
    }
  }
  average = count > 0 ? static_cast<float>(sum / static_cast<double>(count)) : 1.0f;
}

namespace {

Kernel& chosenKernel() {
  static Kernel k = wideAvailable() ? Kernel::Wide : Kernel::Plain;
  return k;
}

}  // namespace

bool wideAvailable() {
#ifdef AQX_SIP_WIDE
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
  return false;
#endif
}

void setKernel(Kernel k) {
  chosenKernel() = k == Kernel::Wide && wideAvailable() ? Kernel::Wide : Kernel::Plain;
}

Kernel kernel() {
  return chosenKernel();
}

}  // namespace sip

namespace {

[[noreturn]] void zeroPivot(int listunit, int k, int i, int j) {
  io::write(
      listunit,
      AQX_FMT(
          "(1X/1X,'DIVIDE BY 0 IN SIP AT LAYER',I3,',  ROW',I4,',  COLUMN',I4/1X,'THIS CAN OCCUR WHEN A "
          "CELL IS CONNECTED TO THE REST OF'/1X,'THE MODEL THROUGH A SINGLE CONDUCTANCE BRANCH.  CHECK'/1X,"
          "'FOR THIS SITUATION AT THE INDICATED CELL.')"),
      k, i, j);
  io::stopRun();
}

// The wide kernel sweeps the rows of a layer in blocks of eight consecutive rows in sweep order,
// one row in each lane (the last block of a layer may have fewer rows). The factors and results of
// a block, which only the sweep itself reads, are kept in the order the lanes make them: for a
// block of m rows, lane l (row l of the block) at column c has place m ((c + l) mod ncol) + l of
// the block's m ncol places. At step t of the block's sweep lane l works on column t - l, so a step
// reads and writes m consecutive places and needs no transposes; each cell has a place of its own
// (the map is one to one), and the same block of the layer before has its values at the same
// places.
constexpr int kBlockRows = 8;

struct Block {
  std::int64_t base;  // the block's first place: its rows' cells, in the order above
  int m;              // rows in the block, 1 .. 8
};

// Block b (0-based) of layer k in a sweep with layers and rows forward (odd) or backward.
Block blockOf(const Model& m, bool odd, int k, int b) {
  const int nrow = m.NROWS;
  const int rowsIn = std::min(kBlockRows, nrow - kBlockRows * b);
  const int lowest = odd ? kBlockRows * b : nrow - kBlockRows * b - rowsIn;  // 0-based row of the first place
  return Block{
      static_cast<std::int64_t>(m.NROWS) * m.NCOLS * (k - 1) + static_cast<std::int64_t>(m.NCOLS) * lowest,
      rowsIn};
}

// What one sweep needs from the model.
struct SweepData {
  const int* IBOUND;
  const float* CONDR;
  const float* CONDC;
  const float* CONDV;
  const float* HCOEF;
  const float* RHS;
  double* HNEW;
  float* FE;
  float* FF;
  float* FG;
  float* V;
  std::int64_t zOff;  // offset to the back layer neighbour
  std::int64_t bOff;  // offset to the back row neighbour
  int ncol;
  double w, accel;
};

// One row of cells in the sweep: its position, the conductances toward its back and front rows
// and layers (nullptr outside the grid), and what the next cell needs from its back column
// neighbour.
struct Row {
  std::int64_t first;  // index of the row's first cell
  int k, i;
  const float* cz;
  const float* cs;
  const float* cb;
  const float* ch;
  double fed, ffd, fgd, vd;  // forward: factors and result of the back column neighbour
  double vf;                 // backward: result of the front column neighbour
  int zeroPivotColumn;       // first column (0-based) with a zero pivot, or -1
  LargestChange big;         // backward: the row's largest change, first of equals in visiting order
};

// Two doubles in one vector register.
using Pair = double __attribute__((vector_size(16)));

template <bool Layers>
inline void forwardCell(const SweepData& d, Row& r, int jj) {
  const std::int64_t n = r.first + jj;
  if (d.IBOUND[n] <= 0) {
    d.FE[n] = d.FF[n] = d.FG[n] = d.V[n] = 0.0f;
    r.fed = r.ffd = r.fgd = r.vd = 0.0;
    return;
  }
  const double* HNEW = d.HNEW;
  double Z = 0.0, fez = 0.0, ffz = 0.0, fgz = 0.0, vz = 0.0, hz = 0.0;
  if (Layers && r.cz) {
    const std::int64_t nz = n + d.zOff;
    Z = r.cz[jj];
    fez = d.FE[nz];
    ffz = d.FF[nz];
    fgz = d.FG[nz];
    vz = d.V[nz];
    hz = HNEW[nz];
  }
  double B = 0.0, feb = 0.0, ffb = 0.0, fgb = 0.0, vb = 0.0, hb = 0.0;
  if (r.cb) {
    const std::int64_t nb = n + d.bOff;
    B = r.cb[jj];
    feb = d.FE[nb];
    ffb = d.FF[nb];
    fgb = d.FG[nb];
    vb = d.V[nb];
    hb = HNEW[nb];
  }
  double D = 0.0, hd = 0.0;
  if (jj > 0) {
    D = d.CONDR[n - 1];
    hd = HNEW[n - 1];
  }
  double F = 0.0, hf = 0.0;
  if (jj < d.ncol - 1) {
    F = d.CONDR[n];
    hf = HNEW[n + 1];
  }
  double H = 0.0, hh = 0.0;
  if (r.ch) {
    H = r.ch[jj];
    hh = HNEW[n - d.bOff];
  }
  double S = 0.0, hs = 0.0;
  if (Layers && r.cs) {
    S = r.cs[jj];
    hs = HNEW[n - d.zOff];
  }
  const double w = d.w;
  const double fed = r.fed, ffd = r.ffd, fgd = r.fgd, vd = r.vd;
  const double E = -(Z + B + D + F + H + S);
  const double sz = fez + ffz;
  const double sb = feb + fgb;
  const double sd = ffd + fgd;
  // A missing or zero conductance contributes nothing: its division is skipped.
  const double alpha = Z != 0.0 ? Z / (1.0 + w * sz) : 0.0;
  const double beta = B != 0.0 ? B / (1.0 + w * sb) : 0.0;
  const double gamma = D != 0.0 ? D / (1.0 + w * sd) : 0.0;
  const double hc = d.HCOEF[n];
  const double pivot =
      E + hc + w * (alpha * sz + beta * sb + gamma * sd) - alpha * fgz - beta * ffb - gamma * fed;
  if (pivot == 0.0 && r.zeroPivotColumn < 0) r.zeroPivotColumn = jj;
  const double res = d.RHS[n] - Z * hz - B * hb - D * hd - F * hf - H * hh - S * hs - (E + hc) * HNEW[n];
  // The four divisions by the pivot, two at a time: each lane is the same correctly rounded
  // division as alone, and the divider takes a pair in about the time of one.
  const Pair q1 = Pair{F - w * (beta * feb + alpha * fez), H - w * (gamma * ffd + alpha * ffz)} / pivot;
  const Pair q2 =
      Pair{S - w * (beta * fgb + gamma * fgd), d.accel * res - alpha * vz - beta * vb - gamma * vd} / pivot;
  const float fe = static_cast<float>(q1[0]);
  const float ff = static_cast<float>(q1[1]);
  const float fg = static_cast<float>(q2[0]);
  const float v = static_cast<float>(q2[1]);
  d.FE[n] = fe;
  d.FF[n] = ff;
  d.FG[n] = fg;
  d.V[n] = v;
  r.fed = fe;
  r.ffd = ff;
  r.fgd = fg;
  r.vd = v;
}

template <bool Layers>
inline void backwardCell(const SweepData& d, Row& r, int jj) {
  const std::int64_t n = r.first + jj;
  if (d.IBOUND[n] <= 0) {
    r.vf = 0.0;
    return;
  }
  double x = d.V[n];
  x = x - d.FE[n] * r.vf;
  if (r.ch) x = x - d.FF[n] * static_cast<double>(d.V[n - d.bOff]);
  if (Layers && r.cs) x = x - d.FG[n] * static_cast<double>(d.V[n - d.zOff]);
  const float change = static_cast<float>(x);
  d.V[n] = change;
  r.vf = change;
  r.big.offer(change, r.k, r.i, jj + 1);
  d.HNEW[n] = d.HNEW[n] + static_cast<double>(change);
}

// L consecutive rows of the sweep at once, each one column behind the row before it: a cell's
// back row neighbour is then always done, and the L independent chains of column recurrences
// overlap in the processor. Every cell sees exactly the values it would see one row at a time.
// The rows are copied into locals that nothing else can point to, so that their state stays in
// registers across the stores into the factor arrays.
template <int L, bool Layers>
void forwardRows(const SweepData& d, Row* rows) {
  const int ncol = d.ncol;
  Row r[L];
  for (int l = 0; l < L; ++l) r[l] = rows[l];
  for (int t = 0; t < ncol + L - 1; ++t) {
#pragma GCC unroll 8
    for (int l = 0; l < L; ++l) {
      const int jj = t - l;
      if (jj >= 0 && jj < ncol) forwardCell<Layers>(d, r[l], jj);
    }
  }
  for (int l = 0; l < L; ++l) rows[l] = r[l];
}

template <int L, bool Layers>
void backwardRows(const SweepData& d, Row* rows) {
  const int ncol = d.ncol;
  Row r[L];
  for (int l = 0; l < L; ++l) r[l] = rows[l];
  for (int t = 0; t < ncol + L - 1; ++t) {
#pragma GCC unroll 8
    for (int l = 0; l < L; ++l) {
      const int jj = ncol - 1 - (t - l);
      if (jj >= 0 && jj < ncol) backwardCell<Layers>(d, r[l], jj);
    }
  }
  for (int l = 0; l < L; ++l) rows[l] = r[l];
}

#ifdef AQX_SIP_WIDE
// Rows of the sweep in the eight lanes of vectors of doubles, each row one column behind the row
// before it, as in forwardRows: at step t lane l works on column t - l of its row. Every lane
// performs exactly the scalar cell's operations in the same order and precision (IEEE add,
// subtract, multiply, divide and conversions round each lane as they round a scalar, and no
// operation is fused), and a division the scalar cell skips gives the same zero through a
// masked lane. The model's arrays for eight steps are staged by loading eight consecutive columns
// of each row and transposing; the columns outside a row are masked off (not read, zero), which
// gives the missing neighbours of the ends of the rows their zeros. The sweep's own arrays are
// kept in step order (see Block) and need no transposes; new heads go back to the rows by
// transposing.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl")
namespace wide {

constexpr int kW = kBlockRows;
using Vd = double __attribute__((vector_size(64)));
using Vm = long long __attribute__((vector_size(64)));

// m[l][s] becomes m[s][l].
inline void transpose(Vd* m) {
  Vd t[kW], u[kW];
  for (int p = 0; p < kW; p += 2) {
    t[p] = __builtin_shuffle(m[p], m[p + 1], Vm{0, 8, 2, 10, 4, 12, 6, 14});
    t[p + 1] = __builtin_shuffle(m[p], m[p + 1], Vm{1, 9, 3, 11, 5, 13, 7, 15});
  }
  for (int p : {0, 1, 4, 5}) {
    u[p] = __builtin_shuffle(t[p], t[p + 2], Vm{0, 1, 8, 9, 4, 5, 12, 13});
    u[p + 2] = __builtin_shuffle(t[p], t[p + 2], Vm{2, 3, 10, 11, 6, 7, 14, 15});
  }
  for (int p = 0; p < 4; ++p) {
    m[p] = __builtin_shuffle(u[p], u[p + 4], Vm{0, 1, 2, 3, 8, 9, 10, 11});
    m[p + 4] = __builtin_shuffle(u[p], u[p + 4], Vm{4, 5, 6, 7, 12, 13, 14, 15});
  }
}

// (The zero-masked forms of the conversions: the plain ones start from an undefined vector,
// which the compiler warns about.)
constexpr __mmask8 kAll = 0xff;
inline Vd widen(__m256 x) {
  return Vd(_mm512_maskz_cvtps_pd(kAll, x));
}
inline __m256 narrow(Vd x) {
  return _mm512_maskz_cvtpd_ps(kAll, __m512d(x));
}
// a / b where a is not zero, +0 elsewhere; no division at all when every a is zero, as for the
// layer term of the first layer swept.
inline Vd quotientWhereNonzero(Vd a, Vd b) {
  const __mmask8 k = _mm512_cmp_pd_mask(__m512d(a), _mm512_setzero_pd(), _CMP_NEQ_UQ);
  return k == 0 ? Vd{} : Vd(_mm512_maskz_div_pd(k, __m512d(a), __m512d(b)));
}
// a / b for the lanes in `lanes`. A zero divided by a number that is neither zero nor not a
// number is the zero whose sign is the product of the signs; the division is done only when a
// lane is not such a case.
inline Vd zeroOrQuotient(Vd a, Vd b, __mmask8 lanes) {
  const __m512d pa = __m512d(a), pb = __m512d(b), zero = _mm512_setzero_pd();
  const __mmask8 simple =
      _mm512_cmp_pd_mask(pa, zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(pb, zero, _CMP_NEQ_OQ);
  const __m512d signed0 = _mm512_castsi512_pd(_mm512_xor_si512(
      _mm512_castpd_si512(pa), _mm512_and_si512(_mm512_castpd_si512(pb), _mm512_set1_epi64(INT64_MIN))));
  const __mmask8 divide = lanes & static_cast<__mmask8>(~simple);
  return divide == 0 ? Vd(signed0) : Vd(_mm512_mask_div_pd(signed0, divide, pa, pb));
}

// The elements e of p[first + e], e = 0 .. 7, whose column first + e lies in 0 .. colEnd - 1.
inline __mmask8 columnMask(int first, int colEnd) {
  const int lo = std::max(0, -first), hi = std::min(kW, colEnd - first);
  return hi > lo ? static_cast<__mmask8>(((1u << hi) - 1u) & ~((1u << lo) - 1u)) : 0;
}

// Loads of eight elements where the mask has them, zeros elsewhere; the elements left out are not
// read at all, so a row's ends need no other care.
inline Vd load8(const double* p, __mmask8 k) {
  return Vd(_mm512_maskz_loadu_pd(k, p));
}
inline Vd load8(const float* p, __mmask8 k) {
  return widen(_mm256_maskz_loadu_ps(k, p));
}
inline Vd load8(const int* p, __mmask8 k) {
  return Vd(_mm512_maskz_cvtepi32_pd(kAll, _mm256_maskz_loadu_epi32(k, p)));
}
inline void store8(double* p, __mmask8 k, Vd x) {
  _mm512_mask_storeu_pd(p, k, __m512d(x));
}

// Columns ahead of the block that are asked into the cache: the group reads and writes many
// rows at once, more streams than the processor's own prefetching follows.
constexpr int kAhead = 32;
constexpr int kLocality = 3;  // into the first-level cache (farther ahead into the second did not pay)
// The sweep's own arrays (factors and changes, in step order) are streams of their own, one for
// each block and array: their lines are asked for this many places ahead of a step (sixteen steps
// of a full block), for writing where the step stores, on every other step (a line of floats
// holds two steps of a full block).
constexpr int kAheadPlaces = 128;

// The lanes of a block of m rows that work on a column of their row at step t.
inline __mmask8 stepMask(int t, int ncol, int m) {
  if (t >= m - 1 && t < ncol) return static_cast<__mmask8>((1u << m) - 1u);
  const int lo = std::max(0, t - ncol + 1), hi = std::min(m - 1, t);
  return hi >= lo ? static_cast<__mmask8>(((1u << (hi + 1)) - 1u) & ~((1u << lo) - 1u)) : 0;
}

// Place of lane 0 at step t, from the block's first place.
inline std::int64_t stepPlace(int t, int ncol, int m) {
  int r = t;
  if (r < 0 || r >= ncol) {
    r %= ncol;
    if (r < 0) r += ncol;
  }
  return static_cast<std::int64_t>(m) * r;
}

inline void storeSingle(float* p, __mmask8 k, __m256 x) {
  _mm256_mask_storeu_ps(p, k, x);
}

// What the steps of the recurrence take from each cell: every term of the cell's arithmetic that
// depends neither on the factors of its back row and back column neighbours nor on the layer
// before is computed before the staging, eight columns of a row at a time, with exactly the
// operations and order of the plain cell (the sums are split only where the plain cell's
// evaluation order puts a partial result: E + HCOEF, accel * res, ...).
enum : int { kIb, kP0, kF, kCh, kR, kS, kZ, kIn };

// Moves every lane up by one: lane l gets lane l - 1 of `self`, lane 0 lane 0 of `first`.
inline Vd upFrom0(Vd self, Vd first) {
  return __builtin_shuffle(self, first, Vm{8, 0, 1, 2, 3, 4, 5, 6});
}
// The same with lane 0 taken from lane 7 of `before`.
inline Vd upFrom7(Vd self, Vd before) {
  return __builtin_shuffle(self, before, Vm{15, 0, 1, 2, 3, 4, 5, 6});
}

// The staged terms of lane l of a block for the eight steps from tg on (its row r from column
// tg - l on), untransposed: m[a][l] for each term a. Lanes from `nRows` on have no row. Full: every
// lane has a row and every column of the steps lies in it and has both column neighbours.
template <bool Layers, bool Full>
inline void prepareRow(const SweepData& d, const Row& r, int l, int nRows, int tg, bool hasZ, bool hasS,
                       Vd (*m)[kW]) {
  const int ncol = d.ncol;
  const double accel = d.accel;
  const std::int64_t bOff = d.bOff, zOff = d.zOff;
  // A line of floats holds the columns of two blocks: it is asked for every other block.
  const bool floatLine = (tg / kW) % 2 == 0;
  const int first = tg - l;  // column of element 0
  const std::int64_t c = r.first + first;
  // Columns in the row; with a front column (F, hf); with a back column (D, hd, read one
  // column to the left); rows before and after that may be missing.
  __mmask8 mC = Full ? kAll : columnMask(first, ncol), mF = Full ? kAll : columnMask(first, ncol - 1),
           mD = Full ? kAll : columnMask(first - 1, ncol - 1);
  if (!Full && l >= nRows) mC = mF = mD = 0;
  const __mmask8 mB = r.cb ? mC : 0, mH = r.ch ? mC : 0;
  if (floatLine) __builtin_prefetch(d.IBOUND + c + kAhead, 0, kLocality);
  if (floatLine) __builtin_prefetch(d.CONDR + c + kAhead, 0, kLocality);
  __builtin_prefetch(d.HNEW + c + kAhead, 0, kLocality);
  if (floatLine) __builtin_prefetch(d.HCOEF + c + kAhead, 0, kLocality);
  if (floatLine) __builtin_prefetch(d.RHS + c + kAhead, 0, kLocality);
  if (r.ch && floatLine) __builtin_prefetch(r.ch + first + kAhead, 0, kLocality);
  const Vd ib = load8(d.IBOUND + c, mC);
  const Vd D = load8(d.CONDR + c - 1, mD), hd = load8(d.HNEW + c - 1, mD);
  const Vd F = load8(d.CONDR + c, mF), hf = load8(d.HNEW + c + 1, mF);
  const Vd h = load8(d.HNEW + c, mC);
  const Vd hc = load8(d.HCOEF + c, mC);
  const Vd rhs = load8(d.RHS + c, mC);
  const Vd B = load8(r.cb ? r.cb + first : d.CONDC + c, mB), hb = load8(d.HNEW + c + bOff, mB);
  const Vd H = load8(r.ch ? r.ch + first : d.CONDC + c, mH), hh = load8(d.HNEW + c - bOff, mH);
  Vd Z{}, hz{}, S{}, hs{};
  if (hasZ) {
    if (floatLine) __builtin_prefetch(r.cz + first + kAhead, 0, kLocality);
    __builtin_prefetch(d.HNEW + c + zOff + kAhead, 0, kLocality);
    Z = load8(r.cz + first, mC);
    hz = load8(d.HNEW + c + zOff, mC);
  }
  if (hasS) {
    if (floatLine) __builtin_prefetch(r.cs + first + kAhead, 0, kLocality);
    __builtin_prefetch(d.HNEW + c - zOff + kAhead, 0, kLocality);
    S = load8(r.cs + first, mC);
    hs = load8(d.HNEW + c - zOff, mC);
  }
  const Vd E = -(Z + B + D + F + H + S);
  const Vd res = rhs - Z * hz - B * hb - D * hd - F * hf - H * hh - S * hs - (E + hc) * h;
  m[kIb][l] = ib;
  m[kP0][l] = E + hc;
  m[kF][l] = F;
  m[kCh][l] = H;
  m[kR][l] = accel * res;
  if (Layers) {
    m[kS][l] = S;
    m[kZ][l] = Z;
  }
}

// G blocks of rows (8 G consecutive rows of the sweep; a block with fewer rows only when G is 1):
// lane l of block g works at step t on column t - 8 g - l of its row l. The blocks are independent
// within a step, so their chains of divisions overlap. The back row of a lane is the lane before
// it one step earlier: its factors and its conductance toward this row (that row's front
// conductance) come from the previous step's vectors; only the first block's first row reads
// them from the last row of the block before (`before`, a whole block). `rows` has eight rows for
// each block; those after a short block's last are copies of it.
template <bool Layers, int G>
void forwardGroup(const SweepData& d, Row* rows, const Block* blocks, const Block& before) {
  const int ncol = d.ncol;
  // Layers before and after are there for every row of the group or for none.
  const bool hasZ = Layers && rows[0].cz, hasS = Layers && rows[0].cs;
  const bool hasB0 = rows[0].cb != nullptr;
  const float* cb0 = rows[0].cb;

  Vd in[G][kIn][kW] = {};
  __mmask8 zeroPivots[G][kW];
  const double w = d.w;
  // Each lane's previous cell: its results (the back column neighbour's factors), its CONDR (the
  // next cell's D), and its front row conductance (the next lane's back row conductance one step
  // later).
  Vd fed[G] = {}, ffd[G] = {}, fgd[G] = {}, vd[G] = {}, prevF[G] = {}, prevCh[G] = {};
  const int lastRows = blocks[G - 1].m;
  const int nsteps = ncol + kW * (G - 1) + lastRows - 1;
  // The terms of the next eight steps are staged one lane per step, between the steps, so that
  // their loads and conversions overlap the chains of divisions; they are transposed at the end.
  Vd next[G][kIn][kW];
  auto stageLane = [&](int t0, int l) {
    for (int g = 0; g < G; ++g) {
      const int tg = t0 - kW * g;
      const int nRows = blocks[g].m;
      const Row& r = rows[kW * g + l];
      if (nRows == kW && tg - kW >= 0 && tg + kW - 1 <= ncol - 2) {
        prepareRow<Layers, true>(d, r, l, nRows, tg, hasZ, hasS, next[g]);
      } else {
        prepareRow<Layers, false>(d, r, l, nRows, tg, hasZ, hasS, next[g]);
      }
    }
  };
  auto takeStaged = [&] {
    for (int g = 0; g < G; ++g)
      for (int a = 0; a < (Layers ? kIn : kS); ++a) {
        transpose(next[g][a]);
        for (int s = 0; s < kW; ++s) in[g][a][s] = next[g][a][s];
      }
  };
  for (int l = 0; l < kW; ++l) stageLane(0, l);
  takeStaged();
  for (int t0 = 0; t0 < nsteps; t0 += kW) {
    const int ns = std::min(kW, nsteps - t0);
    const bool more = t0 + kW < nsteps;  // then ns is kW: every lane of the next steps is staged
    // The row before the first one: the last lane of the block before.
    Vd back[5][kW];
    for (int s = 0; s < ns; ++s) {
      const int c = t0 + s;
      Vd b[5] = {};
      if (hasB0 && c < ncol) {
        const std::int64_t p = before.base + static_cast<std::int64_t>(kW) * ((c + kW - 1) % ncol) + (kW - 1);
        b[0][0] = cb0[c];
        b[1][0] = d.FE[p];
        b[2][0] = d.FF[p];
        if (Layers) b[3][0] = d.FG[p];  // with one layer the third factor is not read (below)
        b[4][0] = d.V[p];
      }
      for (int a = 0; a < 5; ++a) back[a][s] = b[a];
    }

    __mmask8 anyZero = 0;
    for (int s = 0; s < ns; ++s) {
      Vd B[G], feb[G], ffb[G], fgb[G], vb[G];
      B[0] = upFrom0(prevCh[0], back[0][s]);
      feb[0] = upFrom0(fed[0], back[1][s]);
      ffb[0] = upFrom0(ffd[0], back[2][s]);
      if (Layers) fgb[0] = upFrom0(fgd[0], back[3][s]);
      vb[0] = upFrom0(vd[0], back[4][s]);
#pragma GCC unroll 4
      for (int g = 1; g < G; ++g) {
        B[g] = upFrom7(prevCh[g], prevCh[g - 1]);
        feb[g] = upFrom7(fed[g], fed[g - 1]);
        ffb[g] = upFrom7(ffd[g], ffd[g - 1]);
        if (Layers) fgb[g] = upFrom7(fgd[g], fgd[g - 1]);
        vb[g] = upFrom7(vd[g], vd[g - 1]);
      }
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        const Vd(&x)[kIn][kW] = in[g];
        const int t = t0 - kW * g + s;
        const __mmask8 on = stepMask(t, ncol, blocks[g].m);
        const std::int64_t p = blocks[g].base + stepPlace(t, ncol, blocks[g].m);
        Vd S{}, A1{}, A2{}, A3{}, A4{};
        Vd R1 = x[kR][s];
        if (Layers) {
          // The layer before, at the same places of its block.
          Vd fez{}, ffz{}, fgz{}, vz{};
          if (hasZ) {
            const std::int64_t pz = p + d.zOff;
            fez = load8(d.FE + pz, on);
            ffz = load8(d.FF + pz, on);
            fgz = load8(d.FG + pz, on);
            vz = load8(d.V + pz, on);
          }
          const Vd Z = x[kZ][s];
          const Vd sz = fez + ffz;
          const Vd alpha = quotientWhereNonzero(Z, 1.0 + w * sz);
          S = x[kS][s];
          A1 = alpha * sz;
          A2 = alpha * fgz;
          A3 = alpha * fez;
          A4 = alpha * ffz;
          R1 = R1 - alpha * vz;
        }
        const Vd D = prevF[g];
        const Vd F = x[kF][s];
        const Vd H = x[kCh][s];
        // With one layer the third factor is a zero divided by the pivot: its numerator
        // S - w (beta fgb + gamma fgd) has S = +0 and zeros for fgb and fgd, and +0 less a zero is
        // +0. It enters the other factors only through sb = feb + fgb and sd = ffd + fgd, which a
        // zero changes at most in the sign of a zero: 1 + w sb and 1 + w sd stay 1 then, and the
        // pivot's sum starts at A1 = +0. (A pivot that is not a number makes every factor not a
        // number, the sums too; a zero pivot stops the run.) So with one layer the sums are taken
        // without it, and it is only stored.
        const Vd sb = Layers ? feb[g] + fgb[g] : feb[g];
        const Vd sd = Layers ? ffd[g] + fgd[g] : ffd[g];
        // A division the plain cell skips (zero conductance) gives +0 and is not done.
        const Vd beta = quotientWhereNonzero(B[g], 1.0 + w * sb);
        const Vd gamma = quotientWhereNonzero(D, 1.0 + w * sd);
        const Vd pivot = x[kP0][s] + w * (A1 + beta * sb + gamma * sd) - A2 - beta * ffb[g] - gamma * fed[g];
        const __mmask8 act = _mm512_cmp_pd_mask(__m512d(x[kIb][s]), _mm512_setzero_pd(), _CMP_GT_OQ);
        const Vd q1 = (F - w * (beta * feb[g] + A3)) / pivot;
        const Vd q2 = (H - w * (gamma * ffd[g] + A4)) / pivot;
        // Without a layer after, the third factor's numerators are zeros.
        const Vd q3 = !Layers ? zeroOrQuotient(Vd{}, pivot, act)
                      : hasS  ? (S - w * (beta * fgb[g] + gamma * fgd[g])) / pivot
                              : zeroOrQuotient(S - w * (beta * fgb[g] + gamma * fgd[g]), pivot, act);
        const Vd q4 = (R1 - beta * vb[g] - gamma * vd[g]) / pivot;
        const __mmask8 zero = _mm512_mask_cmp_pd_mask(act, __m512d(pivot), _mm512_setzero_pd(), _CMP_EQ_OQ);
        zeroPivots[g][s] = zero;
        anyZero |= zero;
        // Each result rounded to single precision as stored; an inactive cell gives zeros.
        const __m256 fe = _mm512_maskz_cvtpd_ps(act, __m512d(q1));
        const __m256 ff = _mm512_maskz_cvtpd_ps(act, __m512d(q2));
        const __m256 fg = _mm512_maskz_cvtpd_ps(act, __m512d(q3));
        const __m256 v = _mm512_maskz_cvtpd_ps(act, __m512d(q4));
        if ((s & 1) == 0) {
          __builtin_prefetch(d.FE + p + kAheadPlaces, 1, kLocality);
          __builtin_prefetch(d.FF + p + kAheadPlaces, 1, kLocality);
          __builtin_prefetch(d.FG + p + kAheadPlaces, 1, kLocality);
          __builtin_prefetch(d.V + p + kAheadPlaces, 1, kLocality);
        }
        storeSingle(d.FE + p, on, fe);
        storeSingle(d.FF + p, on, ff);
        storeSingle(d.FG + p, on, fg);
        storeSingle(d.V + p, on, v);
        fed[g] = widen(fe);
        ffd[g] = widen(ff);
        if (Layers) fgd[g] = widen(fg);
        vd[g] = widen(v);
        prevF[g] = F;
        prevCh[g] = H;
      }
      if (more) stageLane(t0 + kW, s);
    }
    if (more) takeStaged();

    if (anyZero != 0) {
      for (int g = 0; g < G; ++g)
        for (int s = 0; s < ns; ++s)
          for (int l = 0; l < kW; ++l) {
            Row& r = rows[kW * g + l];
            if ((zeroPivots[g][s] >> l & 1) != 0 && r.zeroPivotColumn < 0)
              r.zeroPivotColumn = t0 - kW * g + s - l;
          }
    }
  }
}

// The backward substitution of a block, in exactly the reverse order of the forward pass: the
// steps run backward, so lane l works at each step on the column of its row before the one of the
// step before. A cell's front column neighbour is its lane one step earlier, its front row
// neighbour the next lane one step earlier; the block's last row takes it from the first row of
// the block after (`after`), the layer after is at the same places of its block. A subtraction
// the plain cell leaves out (no front row) is left out by a select, and the largest change of
// each row is kept lane by lane with the same comparisons, first of equals in visiting order.
template <class T>
inline void stageBack(Vd* dst, const T* const* rows, int c0, const __mmask8* k) {
  // Step s of lane l is column c0 - s - l: load columns c0 - l - 7 .. c0 - l.
  Vd m[kW];
  for (int l = 0; l < kW; ++l) {
    const int first = c0 - l - (kW - 1);
    __builtin_prefetch(rows[l] + (first - kAhead), 0, kLocality);
    m[l] = load8(rows[l] + first, k[l]);
  }
  transpose(m);
  for (int s = 0; s < kW; ++s) dst[s] = m[kW - 1 - s];
}

template <bool Layers>
void backwardBlock(const SweepData& d, Row* rows, const Block& bk, const Block& after) {
  enum : int { kBib, kBh, kBn };
  const int ncol = d.ncol, nRows = bk.m;
  const int* ib[kW];
  const double* h[kW];
  for (int l = 0; l < kW; ++l) {
    ib[l] = d.IBOUND + rows[l].first;
    h[l] = d.HNEW + rows[l].first;
  }
  const bool hasS = Layers && rows[0].cs;
  const bool hasFront = rows[nRows - 1].ch != nullptr;
  // Lanes with a front row: all but the last row of a layer's last block.
  const __mmask8 hasH = hasFront ? kAll : static_cast<__mmask8>(kAll & ~(1u << (nRows - 1)));
  // Lane l takes lane l + 1 of the previous step, the last row lane 0 of `front`.
  Vm down;
  for (int l = 0; l < kW; ++l) down[l] = l + 1 < nRows ? l + 1 : l == nRows - 1 ? kW : l;

  Vd in[kBn][kW];
  Vd outH[kW];
  __m256 outV[kW];
  __mmask8 bad[kW];
  // Each lane's previous change (its front column neighbour's), and its previous new value (the
  // front row neighbour of the lane before one step later).
  Vd vf{}, prev{};
  const __m512d zero = _mm512_setzero_pd();
  const __m512i kMagnitude = _mm512_set1_epi64(0x7fffffffffffffffLL);  // all bits but the sign
  const __m512d largestFinite = _mm512_set1_pd(std::numeric_limits<float>::max());
  __m512d bigAbs = zero, bigSigned = zero, bigCol = zero;
  Vd laneOffset;
  for (int l = 0; l < kW; ++l) laneOffset[l] = -l;
  const int nsteps = ncol + nRows - 1;
  for (int t0 = 0; t0 < nsteps; t0 += kW) {
    const int ns = std::min(kW, nsteps - t0);
    const int c0 = nsteps - 1 - t0;  // the step of the forward pass at s = 0: lane l's column c0 - l
    // The columns of each row in the block that lie in the row.
    __mmask8 k[kW];
    for (int l = 0; l < kW; ++l) k[l] = l < nRows ? columnMask(c0 - l - (kW - 1), ncol) : 0;
    stageBack(in[kBib], ib, c0, k);
    stageBack(in[kBh], h, c0, k);
    Vd front[kW];
    for (int s = 0; s < ns; ++s) {
      Vd x{};
      const int c = c0 - s - (nRows - 1);
      if (hasFront && c >= 0 && c < ncol) x[0] = d.V[after.base + static_cast<std::int64_t>(after.m) * c];
      front[s] = x;
    }

    __mmask8 anyBad = 0;
    for (int s = 0; s < ns; ++s) {
      const int t = c0 - s;
      const __mmask8 on = stepMask(t, ncol, nRows);
      const std::int64_t p = bk.base + stepPlace(t, ncol, nRows);
      if ((s & 1) == 0) {
        __builtin_prefetch(d.V + p - kAheadPlaces, 1, kLocality);
        __builtin_prefetch(d.FE + p - kAheadPlaces, 0, kLocality);
        __builtin_prefetch(d.FF + p - kAheadPlaces, 0, kLocality);
        if (hasS) {
          __builtin_prefetch(d.FG + p - kAheadPlaces, 0, kLocality);
          __builtin_prefetch(d.V + p - d.zOff - kAheadPlaces, 0, kLocality);
        }
      }
      const __m256 vSingle = _mm256_maskz_loadu_ps(on, d.V + p);
      const Vd v = widen(vSingle);
      const Vd vh = Vd(_mm512_permutex2var_pd(__m512d(prev), __m512i(down), __m512d(front[s])));
      Vd x = v;
      x = x - load8(d.FE + p, on) * vf;
      const Vd xh = x - load8(d.FF + p, on) * vh;
      x = hasH == kAll ? xh : Vd(_mm512_mask_mov_pd(__m512d(x), hasH, __m512d(xh)));
      if (hasS) x = x - load8(d.FG + p, on) * load8(d.V + p - d.zOff, on);
      const __m256 changeSingle = narrow(x);
      const __m512d change = __m512d(widen(changeSingle));
      const __mmask8 active = _mm512_cmp_pd_mask(__m512d(in[kBib][s]), zero, _CMP_GT_OQ);
      vf = Vd(_mm512_maskz_mov_pd(active, change));
      // A lane's new value is the lane before's front row value one step later; an inactive cell
      // keeps the value the forward pass left there.
      prev = Vd(_mm512_mask_mov_pd(__m512d(v), active, change));
      outV[s] = _mm256_mask_mov_ps(vSingle, active, changeSingle);
      storeSingle(d.V + p, on, outV[s]);
      outH[s] = Vd(_mm512_mask_add_pd(__m512d(in[kBh][s]), active, __m512d(in[kBh][s]), change));
      const __m512d a = _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(change), kMagnitude));
      const __mmask8 finite = _mm512_mask_cmp_pd_mask(active, a, largestFinite, _CMP_LE_OQ);
      const __mmask8 larger = _mm512_mask_cmp_pd_mask(finite, a, bigAbs, _CMP_GT_OQ);
      bigAbs = _mm512_mask_mov_pd(bigAbs, larger, a);
      bigSigned = _mm512_mask_mov_pd(bigSigned, larger, change);
      bigCol =
          _mm512_mask_add_pd(bigCol, larger, __m512d(laneOffset), _mm512_set1_pd(static_cast<double>(t)));
      bad[s] = active & static_cast<__mmask8>(~finite);
      anyBad |= bad[s];
    }

    if (anyBad != 0) {
      for (int s = 0; s < ns; ++s)
        for (int l = 0; l < nRows; ++l)
          if ((bad[s] >> l & 1) != 0) {
            float value[kW];
            _mm256_storeu_ps(value, outV[s]);
            rows[l].big.noteNonFinite(value[l], rows[l].k, rows[l].i, c0 - s - l + 1);
          }
    }

    Vd mh[kW];
    for (int s = 0; s < kW; ++s) mh[kW - 1 - s] = outH[s];
    transpose(mh);
    for (int l = 0; l < nRows; ++l) store8(d.HNEW + rows[l].first + (c0 - l - (kW - 1)), k[l], mh[l]);
  }
  for (int l = 0; l < nRows; ++l) {
    if (bigAbs[l] > 0.0) {
      LargestChange& b = rows[l].big;
      b.abs = static_cast<float>(bigAbs[l]);
      b.signedValue = static_cast<float>(bigSigned[l]);
      b.k = rows[l].k;
      b.i = rows[l].i;
      b.j = static_cast<int>(bigCol[l]) + 1;
    }
  }
}

}  // namespace wide
#pragma GCC pop_options
#endif

// One factorization and substitution. In odd iterations (Odd true) layers and rows run forward;
// in even ones backward; columns always run forward. "Back" neighbours are those visited just
// before a cell along each direction, "front" those visited after it.
template <bool Odd, bool Layers, int kLanes>
void sweep(const Model& m, double w, double accel, float* FE, float* FF, float* FG, float* V,
           LargestChange& big, bool wideRows) {
  const int nlay = m.NLAYER, nrow = m.NROWS, ncol = m.NCOLS;
  const std::int64_t nc = ncol;
  const std::int64_t nrc = static_cast<std::int64_t>(nrow) * ncol;
  const SweepData d{m.IBOUND, m.CONDR, m.CONDC, m.CONDV,          m.HCOEF,        m.RHS, m.HEADNEW, FE,
                    FF,       FG,      V,       Odd ? -nrc : nrc, Odd ? -nc : nc, ncol,  w,         accel};

  // The row that comes `pos`-th (0-based) in the sweep within layer k.
  auto makeRow = [&](int k, int pos) {
    Row r{};
    r.k = k;
    r.i = Odd ? pos + 1 : nrow - pos;
    const bool hasZ = Odd ? k > 1 : k < nlay;
    const bool hasS = Odd ? k < nlay : k > 1;
    const bool hasB = Odd ? r.i > 1 : r.i < nrow;
    const bool hasH = Odd ? r.i < nrow : r.i > 1;
    r.first = nrc * (k - 1) + nc * (r.i - 1);
    r.cz = hasZ ? m.CONDV + (Odd ? r.first - nrc : r.first) : nullptr;
    r.cs = hasS ? m.CONDV + (Odd ? r.first : r.first - nrc) : nullptr;
    r.cb = hasB ? m.CONDC + (Odd ? r.first - nc : r.first) : nullptr;
    r.ch = hasH ? m.CONDC + (Odd ? r.first : r.first - nc) : nullptr;
    r.zeroPivotColumn = -1;
    return r;
  };

  static_cast<void>(wideRows);  // only the plain kernel where the wide one is not built
#ifdef AQX_SIP_WIDE
  if (wideRows) {
    // Blocks of eight rows in sweep order, the last of a layer with the rows left.
    constexpr int kW = wide::kW;
    const int nblocks = (nrow + kW - 1) / kW;
    auto block = [&](int k, int b) { return blockOf(m, Odd, k, b); };
    auto blockRows = [&](int k, int b, int rowsIn, Row* rows) {
      for (int l = 0; l < kW; ++l) rows[l] = makeRow(k, kW * b + std::min(l, rowsIn - 1));
    };
    for (int kk = 0; kk < nlay; ++kk) {
      const int k = Odd ? kk + 1 : nlay - kk;
      for (int b = 0; b < nblocks;) {
        // Two whole blocks at a time, then one.
        const Block before = b > 0 ? block(k, b - 1) : Block{0, 0};
        Row rows[2 * kW];
        int rowsSwept;
        if (kW * (b + 2) <= nrow) {
          const Block blocks[2] = {block(k, b), block(k, b + 1)};
          blockRows(k, b, kW, rows);
          blockRows(k, b + 1, kW, rows + kW);
          wide::forwardGroup<Layers, 2>(d, rows, blocks, before);
          rowsSwept = 2 * kW;
          b += 2;
        } else {
          const Block blocks[1] = {block(k, b)};
          blockRows(k, b, blocks[0].m, rows);
          wide::forwardGroup<Layers, 1>(d, rows, blocks, before);
          rowsSwept = blocks[0].m;
          b += 1;
        }
        for (int l = 0; l < rowsSwept; ++l) {
          if (rows[l].zeroPivotColumn >= 0) zeroPivot(m.LISTUNIT, k, rows[l].i, rows[l].zeroPivotColumn + 1);
        }
      }
    }
    for (int kk = nlay - 1; kk >= 0; --kk) {
      const int k = Odd ? kk + 1 : nlay - kk;
      for (int b = nblocks - 1; b >= 0; --b) {
        const Block bk = block(k, b);
        const Block after = b + 1 < nblocks ? block(k, b + 1) : Block{0, 0};
        Row rows[kW];
        blockRows(k, b, bk.m, rows);
        wide::backwardBlock<Layers>(d, rows, bk, after);
        for (int l = bk.m - 1; l >= 0; --l) big.merge(rows[l].big);
      }
    }
    return;
  }
#endif

  // Forward pass.
  for (int kk = 0; kk < nlay; ++kk) {
    const int k = Odd ? kk + 1 : nlay - kk;
    for (int pos = 0; pos < nrow; pos += kLanes) {
      const int lanes = std::min(kLanes, nrow - pos);
      Row rows[kLanes];
      for (int l = 0; l < lanes; ++l) rows[l] = makeRow(k, pos + l);
      if (lanes == kLanes) {
        forwardRows<kLanes, Layers>(d, rows);
      } else {
        for (int l = 0; l < lanes; ++l) forwardRows<1, Layers>(d, &rows[l]);
      }
      for (int l = 0; l < lanes; ++l) {
        if (rows[l].zeroPivotColumn >= 0) zeroPivot(m.LISTUNIT, k, rows[l].i, rows[l].zeroPivotColumn + 1);
      }
    }
  }

  // Backward pass, in exactly the reverse order.
  for (int kk = nlay - 1; kk >= 0; --kk) {
    const int k = Odd ? kk + 1 : nlay - kk;
    for (int end = nrow; end > 0; end -= kLanes) {
      const int lanes = std::min(kLanes, end);
      Row rows[kLanes];
      for (int l = 0; l < lanes; ++l) rows[l] = makeRow(k, end - 1 - l);
      if (lanes == kLanes) {
        backwardRows<kLanes, Layers>(d, rows);
      } else {
        for (int l = 0; l < lanes; ++l) backwardRows<1, Layers>(d, &rows[l]);
      }
      for (int l = 0; l < lanes; ++l) {
        big.merge(rows[l].big);
      }
    }
  }
}

}  // namespace

void SipPackage::allocate(Model& m) {
  const int in = m.unitOf(kSIP);
  const int out = m.LISTUNIT;
  io::write(
      out,
      AQX_FMT("(1X/1X,'SIP5 -- STRONGLY IMPLICIT PROCEDURE SOLUTION PACKAGE'/20X,'VERSION 5, 9/1/93',' INPUT "
              "READ FROM UNIT',I3)"),
      in);
  io::readFixedOrFree(in, m.FREEFMT != 0, AQX_FMT("(2I10)"), s_.MXITER, s_.NITPARM);
  io::write(out,
            AQX_FMT("(1X,'MAXIMUM OF',I4,' ITERATIONS ALLOWED FOR CLOSURE'/1X,I2,' ITERATION PARAMETERS')"),
            s_.MXITER, s_.NITPARM);
  if (s_.NITPARM < 1) {
    // The parameters are used in turn, so there must be at least one.
    io::write(out, AQX_FMT("(1X,'THE NUMBER OF ITERATION PARAMETERS MUST BE AT LEAST 1')"));
    io::stopRun();
  }
  const AllocationReport report(m);
  takeArrays(m);
  report.report(AQX_FMT("(1X,I10,' ELEMENTS IN X ARRAY ARE USED BY SIP')"));
}

void SipPackage::takeArrays(Model& m) {
  WorkArray& w = *m.work;
  m.MXITER = s_.MXITER;
  facte_ = w.takeReal(m.NCELLS);
  factf_ = w.takeReal(m.NCELLS);
  factg_ = w.takeReal(m.NCELLS);
  sipwork_ = w.takeReal(m.NCELLS);
  table_.take(w, s_.MXITER);
  wparm_ = w.takeReal(s_.NITPARM);
}

void SipPackage::applyRecord2() {
  if (s_.ACCEL == 0.0f) s_.ACCEL = 1.0f;
  if (s_.IPRINTINT < 1) s_.IPRINTINT = 999;
}

void SipPackage::configure(Model& m, const Settings& s) {
  s_ = s;
  takeArrays(m);
  applyRecord2();
  if (s_.ICALCSEED == 0) sip::parametersFromSeed(s_.WSEED, s_.NITPARM, wparm_);
}

void SipPackage::readPrepare(Model& m) {
  const int in = m.unitOf(kSIP);
  const int out = m.LISTUNIT;
  io::readFixedOrFree(in, m.FREEFMT != 0, AQX_FMT("(2F10.0,I10,F10.0,I10)"), s_.ACCEL, s_.HEADCLOSE,
                      s_.ICALCSEED, s_.WSEED, s_.IPRINTINT);
  applyRecord2();
  io::write(out, AQX_FMT("(1X///10X,'SOLUTION BY THE STRONGLY IMPLICIT PROCEDURE'/10X,43('-'))"));
  io::write(out, AQX_FMT("(1X,'MAXIMUM ITERATIONS ALLOWED FOR CLOSURE =',I9)"), m.MXITER);
  io::write(out, AQX_FMT("(1X,16X,'ACCELERATION PARAMETER =',G15.5)"), s_.ACCEL);
  io::write(out, AQX_FMT("(1X,5X,'HEAD CHANGE CRITERION FOR CLOSURE =',E15.5)"), s_.HEADCLOSE);
  io::write(out, AQX_FMT("(1X,5X,'SIP HEAD CHANGE PRINTOUT INTERVAL =',I9)"), s_.IPRINTINT);
  if (s_.ICALCSEED != 0) {
    io::write(out, AQX_FMT("(1X/5X,'CALCULATE ITERATION PARAMETERS FROM MODEL',' CALCULATED WSEED')"));
  } else {
    sip::parametersFromSeed(s_.WSEED, s_.NITPARM, wparm_);
    io::write(
        out,
        AQX_FMT("(1X/1X,I5,' ITERATION PARAMETERS CALCULATED FROM',' SPECIFIED WSEED =',F11.8,' :'//1(1X,"
                "5E13.6))"),
        s_.NITPARM, s_.WSEED, std::span<const float>(wparm_, static_cast<std::size_t>(s_.NITPARM)));
  }
}

void SipPackage::computeSeed(Model& m) {
  float average = 1.0f, least = 1.0f;
  sip::modelSeeds(m, average, least);
  io::write(m.LISTUNIT, AQX_FMT("(1X/1X,'AVERAGE SEED =',F11.8/1X,'MINIMUM SEED =',F11.8)"), average, least);
  sip::parametersFromSeed(average, s_.NITPARM, wparm_);
  io::write(m.LISTUNIT,
            AQX_FMT("(1X/1X,I5,' ITERATION PARAMETERS CALCULATED FROM',' AVERAGE SEED:'//1(1X,5E13.6))"),
            s_.NITPARM, std::span<const float>(wparm_, static_cast<std::size_t>(s_.NITPARM)));
}

void SipPackage::solve(Model& m) {
  if (s_.ICALCSEED != 0) {
    computeSeed(m);
    s_.ICALCSEED = 0;
  }
  const int kouter = m.KOUTER;
  const double w = wparm_[(kouter - 1) % s_.NITPARM];
  const double accel = s_.ACCEL;
  LargestChange big;
  // Rows swept together by the plain kernel: four in a single layer; two when every cell also
  // reads the layer before it, where more rows at once means more streams of memory than the
  // caches follow well (measured with bench/sip_bench). The wide kernel sweeps every row, in
  // blocks of eight.
#ifndef AQX_SIP_LAYERED_LANES
#define AQX_SIP_LAYERED_LANES 2
#endif
  constexpr int kLayeredLanes = AQX_SIP_LAYERED_LANES;
  const bool odd = kouter % 2 == 1;
  const bool wide = sip::kernel() == sip::Kernel::Wide;
  lastWide_ = wide;
  lastOdd_ = odd;
  if (m.NLAYER > 1) {
    if (odd) {
      sweep<true, true, kLayeredLanes>(m, w, accel, facte_, factf_, factg_, sipwork_, big, wide);
    } else {
      sweep<false, true, kLayeredLanes>(m, w, accel, facte_, factf_, factg_, sipwork_, big, wide);
    }
  } else if (odd) {
    sweep<true, false, 4>(m, w, accel, facte_, factf_, factg_, sipwork_, big, wide);
  } else {
    sweep<false, false, 4>(m, w, accel, facte_, factf_, factg_, sipwork_, big, wide);
  }
  table_.record(kouter, big);
  if (big.nonFinite) {
    // The solution has diverged: the step ends here as one that did not converge, and the run
    // stops before any head of it is written.
    m.CONVERGED = 0;
    table_.endOfStep(m, s_.IPRINTINT);
    stopDiverged(m, "SIP", "HEAD CHANGE", big.badK, big.badI, big.badJ, kouter);
  }
  m.CONVERGED = big.abs <= s_.HEADCLOSE ? 1 : 0;
  if (m.CONVERGED == 1 || kouter == m.MXITER) table_.endOfStep(m, s_.IPRINTINT);
}

std::int64_t SipPackage::factorPlace(const Model& m, std::int64_t n) const {
  if (!lastWide_) return n;
  const std::int64_t nrc = static_cast<std::int64_t>(m.NROWS) * m.NCOLS;
  const int k = static_cast<int>(n / nrc) + 1;
  const int i = static_cast<int>(n % nrc / m.NCOLS) + 1, j = static_cast<int>(n % m.NCOLS) + 1;
  const int pos = lastOdd_ ? i - 1 : m.NROWS - i;  // place of the row in the sweep
  const Block b = blockOf(m, lastOdd_, k, pos / kBlockRows);
  const int l = pos % kBlockRows;
  return b.base + static_cast<std::int64_t>(b.m) * ((j - 1 + l) % m.NCOLS) + l;
}

AQX_REGISTER_PACKAGE("SIP", SipPackage)

}  // namespace aqx

// PCG2 on hand-built models: the heads it converges to are compared with a dense direct solution of
// the same equations, for both preconditioners; plus the bookkeeping the driver relies on.
#include "solvers/pcg2.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "driver/model.hpp"
#include "io/record.hpp"
#include "solvers/pcg2_front.hpp"
#include "solvers/pcg2_kernels.hpp"
#include "support/e2e.hpp"

namespace aqx {
namespace {

// A model's equations, kept outside the work array so each outer iteration can re-formulate.
struct Problem {
  int nl, nr, nc;
  std::vector<float> cr, cc, cv, hcoef, rhs;
  std::vector<int> ibound;
  std::vector<double> start;

  Problem(int l, int r, int c)
      : nl(l),
        nr(r),
        nc(c),
        cr(size()),
        cc(size()),
        cv(size()),
        hcoef(size()),
        rhs(size()),
        ibound(size(), 1),
        start(size()) {}
  std::size_t size() const { return static_cast<std::size_t>(nl) * nr * nc; }
  std::size_t at(int k, int i, int j) const { return (j - 1) + nc * ((i - 1) + nr * (k - 1)); }

  // Takes the shared arrays in a fresh work array and copies the problem in.
  void install(Model& m) const {
    m.work->reset();
    m.NLAYER = nl;
    m.NROWS = nr;
    m.NCOLS = nc;
    m.NCELLS = static_cast<std::int64_t>(size());
    m.HEADNEW = m.work->takeDouble(m.NCELLS);
    m.IBOUND = m.work->takeInt(m.NCELLS);
    m.CONDR = m.work->takeReal(m.NCELLS);
    m.CONDC = m.work->takeReal(m.NCELLS);
    m.CONDV = m.work->takeReal(static_cast<std::int64_t>(nr) * nc * (nl - 1));  // no bottom-layer CONDV
    m.HCOEF = m.work->takeReal(m.NCELLS);
    m.RHS = m.work->takeReal(m.NCELLS);
    std::copy(start.begin(), start.end(), m.HEADNEW);
    std::copy(ibound.begin(), ibound.end(), m.IBOUND);
    formulate(m);
  }
  // What the formulate phase of an outer iteration rebuilds.
  void formulate(Model& m) const {
    std::copy(cr.begin(), cr.end(), m.CONDR);
    std::copy(cc.begin(), cc.end(), m.CONDC);
    std::copy(cv.begin(), cv.end() - static_cast<std::ptrdiff_t>(nr) * nc, m.CONDV);
    std::copy(hcoef.begin(), hcoef.end(), m.HCOEF);
    std::copy(rhs.begin(), rhs.end(), m.RHS);
  }

  // Dense Gaussian elimination of the same equations (constant heads from `start`).
  std::vector<double> direct() const {
    std::vector<int> index(size(), -1);
    int nu = 0;
    for (std::size_t n = 0; n < size(); ++n)
      if (ibound[n] > 0) index[n] = nu++;
    std::vector<double> a(static_cast<std::size_t>(nu) * nu, 0.0), b(nu, 0.0);
    for (int k = 1; k <= nl; ++k)
      for (int i = 1; i <= nr; ++i)
        for (int j = 1; j <= nc; ++j) {
          const std::size_t n = at(k, i, j);
          if (ibound[n] <= 0) continue;
          const int row = index[n];
          a[row * nu + row] += hcoef[n];
          b[row] += rhs[n];
          auto link = [&](std::size_t mm, float c) {
            if (ibound[mm] == 0 || c == 0.0f) return;
            a[row * nu + row] -= c;
            if (ibound[mm] > 0) {
              a[row * nu + index[mm]] += c;
            } else {
              b[row] -= c * start[mm];
            }
          };
          if (j < nc) link(at(k, i, j + 1), cr[n]);
          if (j > 1) link(at(k, i, j - 1), cr[at(k, i, j - 1)]);
          if (i < nr) link(at(k, i + 1, j), cc[n]);
          if (i > 1) link(at(k, i - 1, j), cc[at(k, i - 1, j)]);
          if (k < nl) link(at(k + 1, i, j), cv[n]);
          if (k > 1) link(at(k - 1, i, j), cv[at(k - 1, i, j)]);
        }
    for (int c = 0; c < nu; ++c) {
      int piv = c;
      for (int r = c + 1; r < nu; ++r)
        if (std::fabs(a[r * nu + c]) > std::fabs(a[piv * nu + c])) piv = r;
      for (int q = 0; q < nu; ++q) std::swap(a[c * nu + q], a[piv * nu + q]);
      std::swap(b[c], b[piv]);
      for (int r = c + 1; r < nu; ++r) {
        const double f = a[r * nu + c] / a[c * nu + c];
        for (int q = c; q < nu; ++q) a[r * nu + q] -= f * a[c * nu + q];
        b[r] -= f * b[c];
      }
    }
    std::vector<double> x(nu);
    for (int r = nu - 1; r >= 0; --r) {
      double s = b[r];
      for (int q = r + 1; q < nu; ++q) s -= a[r * nu + q] * x[q];
      x[r] = s / a[r * nu + r];
    }
    std::vector<double> h = start;
    for (std::size_t n = 0; n < size(); ++n)
      if (ibound[n] > 0) h[n] = x[index[n]];
    return h;
  }
};

// A 3 x 5 x 6 aquifer with uneven conductances, storage-like HCOEF, pumping and recharge, two
// constant-head cells, one inactive cell and one active cell cut off from every neighbour.
Problem mixedProblem() {
  Problem p(3, 5, 6);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> cond(0.2f, 5.0f), coef(-0.5f, -0.01f), q(-2.0f, 2.0f);
  for (std::size_t n = 0; n < p.size(); ++n) {
    p.cr[n] = cond(rng);
    p.cc[n] = cond(rng);
    p.cv[n] = 0.1f * cond(rng);
    p.hcoef[n] = coef(rng);
    p.rhs[n] = q(rng) + p.hcoef[n] * 20.0f;  // storage term toward an old head of 20
    p.start[n] = 20.0;
  }
  p.ibound[p.at(1, 1, 1)] = -1;
  p.start[p.at(1, 1, 1)] = 25.0;
  p.ibound[p.at(3, 5, 6)] = -1;
  p.start[p.at(3, 5, 6)] = 15.0;
  // Like a flow package, give the inactive cell no conductance, and none at the grid's edges.
  p.ibound[p.at(2, 3, 3)] = 0;
  p.cr[p.at(2, 3, 3)] = p.cr[p.at(2, 3, 2)] = 0.0f;
  p.cc[p.at(2, 3, 3)] = p.cc[p.at(2, 2, 3)] = 0.0f;
  p.cv[p.at(2, 3, 3)] = p.cv[p.at(1, 3, 3)] = 0.0f;
  // An inactive cell in the bottom layer, which has no vertical conductance of its own.
  p.ibound[p.at(3, 2, 4)] = 0;
  p.cr[p.at(3, 2, 4)] = p.cr[p.at(3, 2, 3)] = 0.0f;
  p.cc[p.at(3, 2, 4)] = p.cc[p.at(3, 1, 4)] = 0.0f;
  p.cv[p.at(2, 2, 4)] = 0.0f;
  for (int k = 1; k <= p.nl; ++k)
    for (int i = 1; i <= p.nr; ++i)
      for (int j = 1; j <= p.nc; ++j) {
        if (j == p.nc) p.cr[p.at(k, i, j)] = 0.0f;
        if (i == p.nr) p.cc[p.at(k, i, j)] = 0.0f;
        if (k == p.nl) p.cv[p.at(k, i, j)] = 0.0f;
      }
  // Cell (1,5,1) keeps IBOUND 1 but has no conductance to any neighbour.
  const std::size_t iso = p.at(1, 5, 1);
  p.cr[iso] = 0.0f;
  p.cc[iso] = 0.0f;
  p.cv[iso] = 0.0f;
  p.cc[p.at(1, 4, 1)] = 0.0f;
  return p;
}

struct Outcome {
  int iterations = 0;
  bool converged = false;
};

// Outer iterations as the driver runs them: formulate, solve, until CONVERGED.
Outcome iterate(Model& m, const Problem& p, Pcg2Package& pcg) {
  Outcome run;
  for (m.KOUTER = 1; m.KOUTER <= m.MXITER; ++m.KOUTER) {
    if (m.KOUTER > 1) p.formulate(m);
    pcg.solve(m);
    run.iterations = m.KOUTER;
    if (m.CONVERGED == 1) {
      run.converged = true;
      break;
    }
  }
  return run;
}

Pcg2Package::Settings settings(int precond) {
  Pcg2Package::Settings s;
  s.MXITER = 50;
  s.NINNER = 30;
  s.IPRECOND = precond;
  s.HEADCLOSE = 1e-5f;
  s.RESCLOSE = 1e-5f;
  s.RELAXFAC = 1.0f;
  s.IPRINTLIM = 2;  // no listing output
  return s;
}

// Runs `body` with the listing on a scratch file; returns the listing text.
template <class F>
std::string withListing(Model& m, F body) {
  test::TempDir dir;
  m.LISTUNIT = 6;
  io::open(m.LISTUNIT, (dir / "out.lst").string());
  body();
  io::close(m.LISTUNIT);
  return dir.readText("out.lst");
}

}  // namespace

// Runs the kernels of one incomplete Cholesky call step by step.
struct Pcg2KernelProbe {
  Pcg2Package& pcg;
  void start(Model& m) { pcg.startCall(m); }
  void cleanupAndResidual(Model& m) { pcg.cleanupAndResidual(m); }
  // The forward solve that computes the pivots, and the coefficients arranged for the others.
  void forwardWithPivots(Model& m) {
    pcg.forwardWithPivots(m);
    pcg.skewCoefficients(m);
  }
  void forward(Model& m) { pcg.forward(m); }
  void backward(Model& m) { pcg.backward(m); }
  void scaleBack(Model& m) { pcg.scale(m, false); }
  float polyb() const { return pcg.polyb_; }
  float* w() { return pcg.v_; }
  std::vector<float> forwardResult(const Model& m) const {
    std::vector<float> w(static_cast<std::size_t>(m.NCELLS));
    pcg.forwardResult(m, w.data());
    return w;
  }
  float* v() { return pcg.v_; }
  float* z() { return pcg.z_; }
  float* p() { return pcg.p_; }
  const float* d() const { return pcg.d_; }
  // The flags of the scaled system's products (see pcg2_front.hpp), where they are in use.
  const std::vector<std::uint8_t>& frontFlags() const { return pcg.flags_; }
};

// A problem in a model, with a package set up for the incomplete Cholesky preconditioner and its
// call started (residual taken, inactive faces cleared).
struct StartedCall {
  Model m;
  Pcg2Package pcg;
  Pcg2KernelProbe probe{pcg};
  explicit StartedCall(const Problem& p) {
    p.install(m);
    pcg.configure(m, settings(1));
    probe.start(m);
  }
};

namespace {

// The backward solve cell by cell in reverse natural order, as the method states it.
std::vector<float> plainBackward(const Model& m, const float* w, const float* d) {
  const int nc = m.NCOLS, nr = m.NROWS, nl = m.NLAYER;
  const std::int64_t nrc = static_cast<std::int64_t>(nc) * nr;
  std::vector<float> z(static_cast<std::size_t>(m.NCELLS), 0.0f);
  for (std::int64_t n = m.NCELLS - 1; n >= 0; --n) {
    if (m.IBOUND[n] <= 0) continue;
    const int k = static_cast<int>(n / nrc) + 1, i = static_cast<int>(n % nrc / nc) + 1;
    const int j = static_cast<int>(n % nc) + 1;
    float zn = w[n] / d[n];
    if (k < nl) zn -= m.CONDV[n] * z[n + nrc] / d[n];
    if (i < nr) zn -= m.CONDC[n] * z[n + nc] / d[n];
    if (j < nc) zn -= m.CONDR[n] * z[n + 1] / d[n];
    z[n] = zn;
  }
  return z;
}

// Random equations on a grid with about one cell in ten inactive and one in ten constant head.
Problem randomProblem(int nl, int nr, int nc, unsigned seed) {
  Problem p(nl, nr, nc);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> cond(0.1f, 20.0f), coef(-0.5f, -0.01f), q(-3.0f, 3.0f);
  std::uniform_int_distribution<int> kind(0, 9);
  for (std::size_t n = 0; n < p.size(); ++n) {
    p.cr[n] = cond(rng);
    p.cc[n] = cond(rng);
    p.cv[n] = 0.1f * cond(rng);
    p.hcoef[n] = coef(rng);
    p.rhs[n] = q(rng);
    p.start[n] = 10.0 + q(rng);
    const int c = kind(rng);
    p.ibound[n] = c == 0 ? 0 : c == 1 ? -1 : 1;
  }
  return p;
}

// Steady equations whose residual starts at two cells: 1 at one end of the grid, 1e-33 at the
// other; conductances spread over four orders of magnitude. The products spread both and their
// values fall into the subnormal range, far sooner near the small one, so the polynomial's and the
// matrix product's groups go both ways (see pcg2_front.hpp). A few constant heads keep the
// matrix regular.
Problem frontProblem(int nl, int nr, int nc, unsigned seed) {
  Problem p(nl, nr, nc);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> decades(-4.0f, 0.0f);
  for (std::size_t n = 0; n < p.size(); ++n) {
    p.cr[n] = std::pow(10.0f, decades(rng));
    p.cc[n] = std::pow(10.0f, decades(rng));
    p.cv[n] = std::pow(10.0f, decades(rng));
    p.start[n] = 10.0;
  }
  for (int k = 1; k <= nl; ++k) p.ibound[p.at(k, 1, 1)] = -1;
  p.rhs[p.at(1, nr, nc)] = 1.0f;
  p.rhs[p.at(nl, (nr + 1) / 2, 1 + nc / 3)] = 1e-33f;
  return p;
}

// The same with one conductance of 1e-25: every product may now meet a subnormal, so every group
// takes exact products, with values of every size.
Problem tinyConductanceProblem(int nl, int nr, int nc, unsigned seed) {
  Problem p = frontProblem(nl, nr, nc, seed);
  p.cc[p.at(1, std::min(2, nr), std::min(2, nc))] = 1e-25f;
  for (std::size_t n = 0; n < p.size(); n += 7) p.rhs[n] = 0.5f;
  return p;
}

// The first step of a call (inactive faces cleared, cells without faces made inactive, residuals)
// eight cells at a time gives exactly the cell-by-cell pass, with both preconditioners, on rows
// shorter and longer than eight cells. Besides random inactive and constant-head cells, runs of
// inactive cells across the eights, cells whose faces are all zero (some -0) and cells whose faces
// cancel: these become inactive but keep their faces, which the next cell in the row still uses.
TEST(Pcg2, CleanupEightCellsAtATimeGivesExactlyThePlainPass) {
  if (!Pcg2Package::wideVectorsAvailable()) GTEST_SKIP() << "no wide build on this processor";
  struct Shape {
    int nl, nr, nc;
  };
  const Shape shapes[] = {{1, 1, 1}, {1, 3, 7}, {2, 3, 8}, {3, 4, 9}, {2, 5, 17}, {3, 6, 30}};
  for (const int precond : {1, 2}) {
    for (const Shape g : shapes) {
      Problem prob = randomProblem(g.nl, g.nr, g.nc, 5u * g.nl + 3u * g.nr + g.nc);
      const std::size_t nrc = static_cast<std::size_t>(g.nr) * g.nc;
      for (int k = 1; k <= g.nl; ++k) {
        for (int i = 1; i <= g.nr; ++i) {
          for (int j = 6; j <= std::min(g.nc, 10); ++j) prob.ibound[prob.at(k, i, j)] = 0;
          const int j = (3 * i + k) % g.nc + 1;
          const std::size_t n = prob.at(k, i, j);
          prob.ibound[n] = (i + k) % 3 == 0 ? -1 : 1;
          // All faces of cell n zero, or two that cancel.
          prob.cr[n] = prob.cc[n] = prob.cv[n] = (i % 2 == 0) ? -0.0f : 0.0f;
          if (j > 1) prob.cr[n - 1] = 0.0f;
          if (i > 1) prob.cc[n - g.nc] = 0.0f;
          if (k > 1) prob.cv[n - nrc] = 0.0f;
          if ((i + k) % 2 == 1 && j > 1 && j < g.nc) {
            prob.cr[n] = 2.5f;
            prob.cr[n - 1] = -2.5f;
          }
        }
      }
      std::vector<std::vector<float>> reals[2];
      std::vector<int> ibound[2];
      for (const int wide : {0, 1}) {
        Pcg2Package::useWideVectors(wide);
        Model m;
        prob.install(m);
        Pcg2Package pcg;
        pcg.configure(m, settings(precond));
        Pcg2KernelProbe{pcg}.cleanupAndResidual(m);
        const std::int64_t ncv = static_cast<std::int64_t>(nrc) * (g.nl - 1);
        reals[wide] = {{m.CONDR, m.CONDR + m.NCELLS},
                       {m.CONDC, m.CONDC + m.NCELLS},
                       {m.CONDV, m.CONDV + ncv},
                       {m.HCOEF, m.HCOEF + m.NCELLS},
                       {m.RHS, m.RHS + m.NCELLS}};
        ibound[wide].assign(m.IBOUND, m.IBOUND + m.NCELLS);
      }
      const std::string at = "precond " + std::to_string(precond) + " " + std::to_string(g.nl) + "x" +
                             std::to_string(g.nr) + "x" + std::to_string(g.nc);
      EXPECT_EQ(ibound[1], ibound[0]) << at;
      EXPECT_NE(ibound[0], prob.ibound) << at << ": no cell lost its faces";
      const char* names[] = {"CONDR", "CONDC", "CONDV", "HCOEF", "RHS"};
      for (int a = 0; a < 5; ++a) {
        for (std::size_t n = 0; n < reals[0][a].size(); ++n)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(reals[1][a][n]),
                    std::bit_cast<std::uint32_t>(reals[0][a][n]))
              << at << " " << names[a] << " " << n;
      }
    }
  }
  Pcg2Package::useWideVectors(-1);
}

// The row-interleaved forward and backward solves give exactly the plain cell-by-cell results
// (the forward solve of the first inner iteration, which computes the pivots, is the plain form),
// on grids whose row counts do and do not fill the interleaved groups (and their pairs of bands in
// the wide build), with constant-head and inactive cells and one layer or several, in the plain
// and (where the processor has it) the wide build.
TEST(Pcg2, InterleavedTriangularSolvesGiveExactlyThePlainSolves) {
  struct Shape {
    int nl, nr, nc;
  };
  const Shape shapes[] = {{1, 9, 13}, {3, 5, 6},   {2, 4, 1},   {4, 1, 7},  {1, 13, 2},
                          {2, 17, 9}, {3, 23, 41}, {2, 8, 2},   {1, 12, 3}, {2, 15, 5},
                          {1, 31, 4}, {3, 7, 1},   {2, 27, 11}, {1, 70, 9}};
  std::vector<int> builds{0};
  if (Pcg2Package::wideVectorsAvailable()) builds.push_back(1);
  for (const int wide : builds) {
    Pcg2Package::useWideVectors(wide);
    for (const Shape g : shapes) {
      Problem p = randomProblem(g.nl, g.nr, g.nc, static_cast<unsigned>(g.nl * 100 + g.nr * 10 + g.nc));
      StartedCall call(p);
      Model& m = call.m;
      Pcg2KernelProbe& probe = call.probe;
      probe.forwardWithPivots(m);
      const std::vector<float> plainW(probe.w(), probe.w() + m.NCELLS);
      const std::vector<float> plainZ = plainBackward(m, probe.w(), probe.d());
      probe.backward(m);
      // Forward again with the pivots just computed (cells that are not variable head hold 0).
      probe.forward(m);
      const std::vector<float> w = probe.forwardResult(m);
      std::size_t active = 0;
      for (std::int64_t n = 0; n < m.NCELLS; ++n) {
        active += m.IBOUND[n] > 0 ? 1 : 0;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(w[n]), std::bit_cast<std::uint32_t>(plainW[n]))
            << "wide " << wide << " " << g.nl << "x" << g.nr << "x" << g.nc << " forward cell " << n;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(probe.z()[n]), std::bit_cast<std::uint32_t>(plainZ[n]))
            << "wide " << wide << " " << g.nl << "x" << g.nr << "x" << g.nc << " backward cell " << n;
      }
      EXPECT_GT(active, p.size() / 2);
    }
  }
  Pcg2Package::useWideVectors(-1);
}

// The forward solve that computes the pivots, cell by cell in natural order: the first nonzero
// pivot sets the sign, and a pivot that is zero or of the other sign shifts the diagonal and
// starts again. Returns the shift it ended with (above 0.5: the pass gave up).
double plainPivots(const Model& m, float relax, std::vector<float>& w, std::vector<float>& d) {
  const int nc = m.NCOLS, nr = m.NROWS, nl = m.NLAYER;
  const std::int64_t nrc = static_cast<std::int64_t>(nc) * nr;
  const float *cr = m.CONDR, *cc = m.CONDC, *cv = m.CONDV;
  w.assign(static_cast<std::size_t>(m.NCELLS), 0.0f);
  d.assign(static_cast<std::size_t>(m.NCELLS), 0.0f);
  double delta = 0.0;
  float sign = 0.0f;
  for (;;) {
    bool failed = false;
    std::int64_t n = 0;
    for (int k = 1; k <= nl && !failed; ++k) {
      for (int i = 1; i <= nr && !failed; ++i) {
        for (int j = 1; j <= nc && !failed; ++j, ++n) {
          if (m.IBOUND[n] <= 0) continue;
          const float cW = j > 1 ? cr[n - 1] : 0.0f, dW = j > 1 ? d[n - 1] : 0.0f;
          const float cN = i > 1 ? cc[n - nc] : 0.0f, dN = i > 1 ? d[n - nc] : 0.0f;
          const float cA = k > 1 ? cv[n - nrc] : 0.0f, dA = k > 1 ? d[n - nrc] : 0.0f;
          float wn = m.RHS[n];
          if (dA != 0.0f) wn -= cA * w[n - nrc] / dA;
          if (dN != 0.0f) wn -= cN * w[n - nc] / dN;
          if (dW != 0.0f) wn -= cW * w[n - 1] / dW;
          w[n] = wn;
          const float sum6 =
              (j < nc ? cr[n] : 0.0f) + cW + (i < nr ? cc[n] : 0.0f) + cN + (k < nl ? cv[n] : 0.0f) + cA;
          const float dn0 = m.HCOEF[n] - sum6;
          float squares = 0.0f, fill = 0.0f;
          if (dW != 0.0f) {
            squares += cW * cW / dW;
            fill += cW * ((k < nl ? cv[n - 1] : 0.0f) + cc[n - 1]) / dW;
          }
          if (dN != 0.0f) {
            squares += cN * cN / dN;
            fill += cN * ((k < nl ? cv[n - nc] : 0.0f) + cr[n - nc]) / dN;
          }
          if (dA != 0.0f) {
            squares += cA * cA / dA;
            fill += cA * (cr[n - nrc] + cc[n - nrc]) / dA;
          }
          const float dn = static_cast<float>((1.0 + delta) * dn0 - squares - relax * fill);
          d[n] = dn;
          if (sign == 0.0f && dn != 0.0f) sign = dn > 0.0f ? 1.0f : -1.0f;
          failed = !(dn * sign > 0.0f);
        }
      }
    }
    if (!failed) return delta;
    delta = 1.5 * delta + 0.001;
    if (delta > 0.5) return delta;
  }
}

// The pivots and forward values of the first inner iteration, computed rows four at a time (the
// plain build) or eight rows in vector lanes (the wide build), are exactly those of the plain
// pass: on grids whose row and column counts do and do not fill the groups, blocks and chunks of
// columns, with constant-head and inactive cells, and on grids whose first pivots vanish, so that
// the pass shifts the diagonal and starts again.
TEST(Pcg2, PivotsRowsAtATimeGiveExactlyThePlainPass) {
  struct Case {
    int nl, nr, nc;
    bool vanishing;  // blocks of three cells whose pivots vanish unless the diagonal is shifted
  };
  std::vector<int> builds{0};
  if (Pcg2Package::wideVectorsAvailable()) builds.push_back(1);
  int shifted = 0;
  for (const int wide : builds) {
    Pcg2Package::useWideVectors(wide);
    for (const Case c :
         {Case{1, 9, 13, false}, Case{3, 5, 6, false}, Case{2, 4, 1, false}, Case{4, 1, 7, false},
          Case{2, 17, 9, false}, Case{3, 23, 41, false}, Case{1, 12, 3, false}, Case{2, 16, 24, false},
          Case{1, 8, 1, false}, Case{1, 9, 8, true}, Case{2, 13, 6, true}, Case{2, 18, 21, true}}) {
      for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(testing::Message()
                     << "wide " << wide << " " << c.nl << "x" << c.nr << "x" << c.nc << " seed " << seed);
        Problem p = randomProblem(c.nl, c.nr, c.nc, seed * 1000 + static_cast<unsigned>(c.nr * 10 + c.nc));
        if (c.vanishing) {
          // In each block of two rows and two columns, the first cell joins the next in its row and
          // the one below it by 1; the fourth is inactive. The pivots of the second and third are
          // then exactly 0 without a shift. Cells outside whole blocks are constant head.
          std::fill(p.cr.begin(), p.cr.end(), 0.0f);
          std::fill(p.cc.begin(), p.cc.end(), 0.0f);
          std::fill(p.cv.begin(), p.cv.end(), 0.0f);
          std::fill(p.hcoef.begin(), p.hcoef.end(), 0.0f);
          for (int k = 1; k <= c.nl; ++k) {
            for (int i = 1; i <= c.nr; ++i) {
              for (int j = 1; j <= c.nc; ++j) {
                const std::size_t n = p.at(k, i, j);
                const bool inBlock = i <= c.nr / 2 * 2 && j <= c.nc / 2 * 2;
                const bool top = i % 2 == 1, left = j % 2 == 1;
                p.ibound[n] = !inBlock ? -1 : top || left ? 1 : 0;
                if (inBlock && top && left) p.cr[n] = p.cc[n] = 1.0f;
              }
            }
          }
        }
        StartedCall call(p);
        Model& m = call.m;
        Pcg2KernelProbe& probe = call.probe;
        if (seed == 3 && !c.vanishing) {
          // Conductances toward outside the grid (the start of the call clears them) take no part in
          // the diagonal: only in the fill terms of the cells after them, as in the plain pass.
          for (std::int64_t n = 0; n < m.NCELLS; ++n) {
            if (n % c.nc == c.nc - 1) m.CONDR[n] = 5.0f;
            if (n / c.nc % c.nr == c.nr - 1) m.CONDC[n] = 5.0f;
          }
        }
        std::vector<float> w, d;
        const double delta = plainPivots(m, 1.0f, w, d);
        ASSERT_LE(delta, 0.5);
        shifted += c.vanishing && delta > 0.0 ? 1 : 0;
        probe.forwardWithPivots(m);
        for (std::int64_t n = 0; n < m.NCELLS; ++n) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(probe.w()[n]), std::bit_cast<std::uint32_t>(w[n])) << n;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(probe.d()[n]), std::bit_cast<std::uint32_t>(d[n])) << n;
        }
      }
    }
  }
  Pcg2Package::useWideVectors(-1);
  // Every grid of vanishing pivots needed the shift, in each build.
  EXPECT_EQ(shifted, 9 * static_cast<int>(builds.size()));
}

// The inner iterations of one call written plainly, cell by cell in natural order (the backward
// solve in reverse order), each step a pass of its own: the reference for the fused and
// vectorised kernels. Returns the largest head change and residual of each inner iteration.
struct PlainLargest {
  double dh;
  float r;
  std::int64_t cellH, cellR;
};
std::vector<PlainLargest> plainCall(Model& m, Pcg2Package& pcg, int ninner) {
  Pcg2KernelProbe probe{pcg};
  const Pcg2Package::Settings& s = pcg.settings();
  const int nc = m.NCOLS, nr = m.NROWS, nl = m.NLAYER;
  const std::int64_t nrc = static_cast<std::int64_t>(nc) * nr, ncell = m.NCELLS;
  const int* ib = m.IBOUND;
  const float *cr = m.CONDR, *cc = m.CONDC, *cv = m.CONDV, *hc = m.HCOEF;
  float* rhs = m.RHS;
  float *v = probe.v(), *z = probe.z(), *p = probe.p();
  probe.start(m);
  auto lrc = [&](std::int64_t n, int& k, int& i, int& j) {
    k = static_cast<int>(n / nrc) + 1;
    i = static_cast<int>(n % nrc / nc) + 1;
    j = static_cast<int>(n % nc) + 1;
  };
  // out = c*RHS + (off-diagonal part of the scaled matrix)*in - in.
  auto polyProduct = [&](const float* in, float* out, float c) {
    for (std::int64_t n = 0; n < ncell; ++n) {
      int k, i, j;
      lrc(n, k, i, j);
      float sum = 0.0f;
      if (j < nc) sum += cr[n] * in[n + 1];
      if (j > 1) sum += cr[n - 1] * in[n - 1];
      if (i < nr) sum += cc[n] * in[n + nc];
      if (i > 1) sum += cc[n - nc] * in[n - nc];
      if (k < nl) sum += cv[n] * in[n + nrc];
      if (k > 1) sum += cv[n - nrc] * in[n - nrc];
      out[n] = ib[n] > 0 ? c * rhs[n] + sum - in[n] : 0.0f;
    }
  };
  std::vector<PlainLargest> out;
  double rhoOld = 0.0;
  for (int inner = 1; inner <= ninner; ++inner) {
    if (s.IPRECOND == 2) {
      const float b = probe.polyb();
      std::vector<float> t(rhs, rhs + ncell), u(ncell);
      polyProduct(t.data(), u.data(), 2.25f * b);
      polyProduct(u.data(), t.data(), 1.6875f * b * b);
      polyProduct(t.data(), z, 0.46875f * b * b * b);
      std::copy(t.begin(), t.end(), v);
    } else {
      if (inner == 1) {
        probe.forwardWithPivots(m);
      } else {
        const float* d = probe.d();
        float* w = probe.w();
        for (std::int64_t n = 0; n < ncell; ++n) {
          if (ib[n] <= 0) continue;
          int k, i, j;
          lrc(n, k, i, j);
          float wn = rhs[n];
          if (k > 1 && d[n - nrc] != 0.0f) wn -= cv[n - nrc] * w[n - nrc] / d[n - nrc];
          if (i > 1 && d[n - nc] != 0.0f) wn -= cc[n - nc] * w[n - nc] / d[n - nc];
          if (j > 1 && d[n - 1] != 0.0f) wn -= cr[n - 1] * w[n - 1] / d[n - 1];
          w[n] = wn;
        }
      }
      const std::vector<float> zz = plainBackward(m, probe.w(), probe.d());
      for (std::int64_t n = 0; n < ncell; ++n)
        if (ib[n] > 0) z[n] = zz[n];
    }
    double rho = 0.0;
    for (std::int64_t n = 0; n < ncell; ++n)
      if (ib[n] > 0) rho += static_cast<double>(z[n]) * rhs[n];
    const double beta = inner == 1 ? 0.0 : rho / rhoOld;
    rhoOld = rho;
    for (std::int64_t n = 0; n < ncell; ++n)
      p[n] = inner == 1 ? z[n] : static_cast<float>(beta * p[n] + z[n]);
    double pi = 0.0;
    for (std::int64_t n = 0; n < ncell; ++n) {
      int k, i, j;
      lrc(n, k, i, j);
      const float pn = p[n];
      float sum = 0.0f;
      if (s.IPRECOND == 2) {
        if (j < nc) sum += cr[n] * p[n + 1];
        if (j > 1) sum += cr[n - 1] * p[n - 1];
        if (i < nr) sum += cc[n] * p[n + nc];
        if (i > 1) sum += cc[n - nc] * p[n - nc];
        if (k < nl) sum += cv[n] * p[n + nrc];
        if (k > 1) sum += cv[n - nrc] * p[n - nrc];
        sum -= pn;
      } else {
        if (j < nc) sum += cr[n] * (p[n + 1] - pn);
        if (j > 1) sum += cr[n - 1] * (p[n - 1] - pn);
        if (i < nr) sum += cc[n] * (p[n + nc] - pn);
        if (i > 1) sum += cc[n - nc] * (p[n - nc] - pn);
        if (k < nl) sum += cv[n] * (p[n + nrc] - pn);
        if (k > 1) sum += cv[n - nrc] * (p[n - nrc] - pn);
        sum += hc[n] * pn;
      }
      v[n] = ib[n] > 0 ? sum : 0.0f;
      pi += static_cast<double>(v[n]) * p[n];
    }
    const double alpha = pi != 0.0 ? rho / pi : 1.0;
    const double damp = s.DAMPFAC;
    for (std::int64_t n = 0; n < ncell; ++n) {
      m.HEADNEW[n] += damp * (alpha * p[n]);
      rhs[n] = static_cast<float>(rhs[n] - damp * alpha * v[n]);
    }
    PlainLargest big{0.0, 0.0f, -1, -1};
    double absH = 0.0;
    float absR = 0.0f;
    for (std::int64_t n = 0; n < ncell; ++n) {
      if (ib[n] <= 0) continue;
      const double dh = alpha * p[n];
      if (big.cellH < 0 || std::fabs(dh) > absH) {
        absH = std::fabs(dh);
        big.dh = dh;
        big.cellH = n;
      }
      if (big.cellR < 0 || std::fabs(rhs[n]) > absR) {
        absR = std::fabs(rhs[n]);
        big.r = rhs[n];
        big.cellR = n;
      }
    }
    out.push_back(big);
  }
  if (s.IPRECOND == 2) probe.scaleBack(m);
  return out;
}

// A whole call of the package gives exactly what the plain steps give: heads, residuals, the
// vectors of the last inner iteration and the largest changes of every inner iteration, with both
// preconditioners, on grids that do and do not fill the blocks and vector widths of the kernels,
// with the plain and (where the processor has it) the wide build of the kernels. The last shapes
// are front problems, whose products meet subnormal numbers in some groups of cells and not in
// others.
TEST(Pcg2, FastCallGivesExactlyThePlainSteps) {
  enum Kind { kRandom, kFront, kTiny };
  struct Shape {
    int nl, nr, nc;
    Kind kind = kRandom;
  };
  // clang-format off
  const Shape shapes[] = {{1, 9, 13},           {3, 5, 6},           {2, 4, 1},            {4, 1, 7},
                          {1, 13, 2},           {2, 11, 37},         {2, 17, 9},           {3, 23, 41},
                          {1, 40, 300},         {1, 30, 90, kFront}, {3, 20, 120, kFront}, {6, 16, 66, kFront},
                          {2, 12, 200, kFront}, {2, 9, 45, kTiny},   {1, 5, 19, kTiny},    {2, 4, 1, kTiny},
                          {4, 1, 7, kTiny},     {1, 13, 2, kTiny},   {3, 2, 3, kTiny}};
  // clang-format on
  std::vector<int> builds{0};
  if (Pcg2Package::wideVectorsAvailable()) builds.push_back(1);
  for (const int wide : builds) {
    Pcg2Package::useWideVectors(wide);
    for (const int precond : {1, 2}) {
      for (const Shape g : shapes) {
        const unsigned seed = 31u * g.nl + 7u * g.nr + g.nc;
        const Problem prob = g.kind == kFront  ? frontProblem(g.nl, g.nr, g.nc, seed)
                             : g.kind == kTiny ? tinyConductanceProblem(g.nl, g.nr, g.nc, seed)
                                               : randomProblem(g.nl, g.nr, g.nc, seed);
        auto s = settings(precond);
        s.MXITER = 2;
        s.NINNER = 6;
        s.HEADCLOSE = 0.0f;
        s.RESCLOSE = 0.0f;
        s.DAMPFAC = 0.75f;
        // The work array is shared, so the fast call's results are kept before the plain call runs.
        Model fast;
        prob.install(fast);
        Pcg2Package pf;
        pf.configure(fast, s);
        fast.KOUTER = 1;
        fast.KSTEP = fast.NSTEPS = fast.KPERIOD = 1;
        pf.solve(fast);
        ASSERT_EQ(fast.pcg.PCGINNERTOT, s.NINNER);
        Pcg2KernelProbe f{pf};
        const std::int64_t ncell = fast.NCELLS;
        const std::vector<double> head(fast.HEADNEW, fast.HEADNEW + ncell);
        std::vector<std::vector<float>> vecs;
        for (const float* a : std::vector<const float*>{fast.RHS, f.p(), f.z(), fast.CONDR})
          vecs.emplace_back(a, a + ncell);
        const std::vector<float> hchg(pf.INNERHCHG(), pf.INNERHCHG() + s.NINNER);
        const std::vector<float> rchg(pf.INNERRCHG(), pf.INNERRCHG() + s.NINNER);
        const std::vector<int> hcell(pf.INNERHCELL(), pf.INNERHCELL() + 3 * s.NINNER);
        const std::vector<int> rcell(pf.INNERRCELL(), pf.INNERRCELL() + 3 * s.NINNER);
        if (g.kind != kRandom && precond == 2 && !f.frontFlags().empty()) {
          // The last products took groups both ways (front problems) or all exactly: see the
          // groups' flags of the polynomial (the third block of the flags).
          const int stride = pcg2front::strideFor(g.nc);
          const std::size_t rows = static_cast<std::size_t>(g.nl) * g.nr;
          int taken[2] = {0, 0};
          for (std::size_t r = 0; r < rows; ++r)
            for (int b = 1; b < stride - 2; ++b)
              ++taken[f.frontFlags()[(2 * rows + r) * stride + b] != 0 ? 1 : 0];
          EXPECT_EQ(taken[0] > 0, g.kind == kFront) << g.nl << "x" << g.nr << "x" << g.nc;
          EXPECT_EQ(taken[1] > 0, stride > 3) << g.nl << "x" << g.nr << "x" << g.nc;  // rows with groups
        }
        Model plain;
        prob.install(plain);
        Pcg2Package pp;
        pp.configure(plain, s);
        const std::vector<PlainLargest> want = plainCall(plain, pp, s.NINNER);
        Pcg2KernelProbe r{pp};
        const std::string at = "wide " + std::to_string(wide) + " precond " + std::to_string(precond) + " " +
                               std::to_string(g.nl) + "x" + std::to_string(g.nr) + "x" + std::to_string(g.nc);
        for (int q = 0; q < s.NINNER; ++q) {
          const PlainLargest& b = want[static_cast<std::size_t>(q)];
          const pcg2::Lrc h = pcg2::lrcOf(plain, b.cellH), rr = pcg2::lrcOf(plain, b.cellR);
          EXPECT_EQ((std::vector<int>{hcell[3 * q], hcell[3 * q + 1], hcell[3 * q + 2]}),
                    (std::vector<int>{h.k, h.i, h.j}))
              << at << " inner " << q;
          EXPECT_EQ((std::vector<int>{rcell[3 * q], rcell[3 * q + 1], rcell[3 * q + 2]}),
                    (std::vector<int>{rr.k, rr.i, rr.j}))
              << at << " inner " << q;
          if (precond == 1) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(hchg[q]),
                      std::bit_cast<std::uint32_t>(static_cast<float>(b.dh)))
                << at << " inner " << q;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(rchg[q]), std::bit_cast<std::uint32_t>(b.r))
                << at << " inner " << q;
          }
        }
        const float* now[] = {plain.RHS, r.p(), r.z(), plain.CONDR};
        const char* names[] = {"residual", "p", "z", "CONDR"};
        for (std::int64_t n = 0; n < ncell; ++n) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(head[n]), std::bit_cast<std::uint64_t>(plain.HEADNEW[n]))
              << at << " head " << n;
          for (int a = 0; a < 4; ++a)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(vecs[a][n]), std::bit_cast<std::uint32_t>(now[a][n]))
                << at << " " << names[a] << " " << n;
        }
      }
    }
  }
  Pcg2Package::useWideVectors(-1);
}

class Pcg2Precond : public ::testing::TestWithParam<int> {};

TEST_P(Pcg2Precond, ConvergesToTheDirectSolution) {
  const Problem p = mixedProblem();
  Model m;
  p.install(m);
  m.KSTEP = m.NSTEPS = m.KPERIOD = 1;
  Pcg2Package pcg;
  pcg.configure(m, settings(GetParam()));
  const Outcome run = iterate(m, p, pcg);
  ASSERT_TRUE(run.converged);

  std::vector<double> want = p.direct();
  const std::size_t iso = p.at(1, 5, 1);
  for (std::size_t n = 0; n < p.size(); ++n) {
    if (n == iso || p.ibound[n] == 0) continue;
    EXPECT_NEAR(m.HEADNEW[n], want[n], 2e-3) << "cell " << n;
  }
  // Constant heads untouched; the isolated cell is inactive now and keeps its head.
  EXPECT_NEAR(m.HEADNEW[p.at(1, 1, 1)], 25.0, 1e-9);
  EXPECT_EQ(m.IBOUND[iso], 0);
  EXPECT_EQ(m.HEADNEW[iso], 20.0);
}

INSTANTIATE_TEST_SUITE_P(BothPreconditioners, Pcg2Precond, ::testing::Values(1, 2));

// Linear flow between two constant-head faces: the exact answer is a straight line.
TEST(Pcg2, LinearProfileBetweenConstantHeads) {
  for (int precond : {1, 2}) {
    Problem p(2, 4, 11);
    for (std::size_t n = 0; n < p.size(); ++n) {
      p.cr[n] = 3.0f;
      p.cc[n] = 3.0f;
      p.cv[n] = 1.0f;
      p.start[n] = 0.0;
    }
    for (int k = 1; k <= 2; ++k)
      for (int i = 1; i <= 4; ++i) {
        p.ibound[p.at(k, i, 1)] = -1;
        p.start[p.at(k, i, 1)] = 100.0;
        p.ibound[p.at(k, i, 11)] = -1;
      }
    Model m;
    p.install(m);
    Pcg2Package pcg;
    auto s = settings(precond);
    s.HEADCLOSE = 1e-6f;
    s.RESCLOSE = 1e-5f;
    pcg.configure(m, s);
    ASSERT_TRUE(iterate(m, p, pcg).converged) << "precond " << precond;
    for (int j = 1; j <= 11; ++j)
      EXPECT_NEAR(m.HEADNEW[p.at(2, 3, j)], 100.0 - 10.0 * (j - 1), 1e-3)
          << "precond " << precond << " col " << j;
  }
}

// Scaling is undone on exit: conductances and heads come back (to rounding), and the tables and
// counters the driver reads are filled.
TEST(Pcg2, PolynomialRestoresScaledArraysAndKeepsTables) {
  const Problem p = mixedProblem();
  Model m;
  p.install(m);
  Pcg2Package pcg;
  auto s = settings(2);
  s.MXITER = 3;
  s.NINNER = 4;
  s.PCGCONSECLIM = 0;
  s.IPRINTINT = 0;
  s.DAMPFAC = 0.0f;
  pcg.configure(m, s);
  EXPECT_EQ(m.MXITER, 3);
  EXPECT_EQ(m.pcg.PCGCONSECLIM, 3);  // 0 becomes MXITER
  EXPECT_EQ(pcg.settings().IPRINTINT, 999);
  EXPECT_EQ(pcg.settings().DAMPFAC, 1.0f);
  m.KOUTER = 1;
  m.KSTEP = 1;
  m.NSTEPS = 5;
  pcg.solve(m);
  for (std::size_t n = 0; n < p.size(); ++n) {
    if (m.IBOUND[n] == 0) continue;
    EXPECT_NEAR(m.CONDR[n], p.cr[n], 1e-5f * p.cr[n] + 1e-7f) << n;
    EXPECT_NEAR(m.CONDC[n], p.cc[n], 1e-5f * p.cc[n] + 1e-7f) << n;
  }
  EXPECT_NEAR(m.HEADNEW[p.at(1, 1, 1)], 25.0, 1e-12);
  EXPECT_GT(pcg.POLYB(), 1.0f);
  // Not converged in the first outer iteration: four inner iterations recorded, first flagged.
  EXPECT_EQ(m.CONVERGED, 0);
  ASSERT_EQ(m.pcg.PCGINNERTOT, 4);
  EXPECT_EQ(pcg.INNERFIRST()[0], 1);
  EXPECT_EQ(pcg.INNERFIRST()[1], 0);
  EXPECT_EQ(m.pcg.INNERHCHG, pcg.INNERHCHG());
  for (int q = 0; q < 4; ++q) {
    EXPECT_GE(pcg.INNERHCELL()[3 * q], 1);
    EXPECT_GE(pcg.INNERRCELL()[3 * q + 2], 1);
  }
  // The second call goes on counting; the last allowed call ends the step and clears the count.
  m.KOUTER = 2;
  p.formulate(m);
  pcg.solve(m);
  EXPECT_GE(m.pcg.PCGINNERTOT, 5);
  EXPECT_EQ(pcg.INNERFIRST()[4], 1);
  m.KOUTER = 3;
  p.formulate(m);
  pcg.solve(m);
  EXPECT_EQ(m.pcg.PCGINNERTOT, 0);
}

TEST(Pcg2, FixedPolynomialParameter) {
  const Problem p = mixedProblem();
  Model m;
  p.install(m);
  Pcg2Package pcg;
  auto s = settings(2);
  s.IPOLYB = 2;
  pcg.configure(m, s);
  m.KOUTER = 1;
  pcg.solve(m);
  EXPECT_EQ(pcg.POLYB(), 2.0f);
}

// With several outer iterations a call converges only when its first inner iteration closes;
// one inner iteration per call then judges every call on that iteration.
TEST(Pcg2, OneInnerIterationPerCall) {
  const Problem p = mixedProblem();
  Model m;
  p.install(m);
  Pcg2Package pcg;
  auto s = settings(1);
  s.NINNER = 1;
  s.MXITER = 400;
  pcg.configure(m, s);
  const Outcome run = iterate(m, p, pcg);
  EXPECT_TRUE(run.converged);
  EXPECT_GT(run.iterations, 5);
  // Converged at the last call's only inner iteration.
  EXPECT_EQ(m.pcg.PCGINNERTOT, 0);
  std::vector<double> want = p.direct();
  EXPECT_NEAR(m.HEADNEW[p.at(2, 2, 2)], want[p.at(2, 2, 2)], 1e-2);
}

// A single outer iteration with heads already at the solution: zero curvature is a failure.
TEST(Pcg2, StopsOnZeroCurvatureWithOneOuterIteration) {
  Problem p(1, 1, 3);
  for (std::size_t n = 0; n < p.size(); ++n) {
    p.cr[n] = 1.0f;
    p.start[n] = 5.0;
  }
  p.ibound[0] = -1;
  Model m;
  p.install(m);
  Pcg2Package pcg;
  auto s = settings(1);
  s.MXITER = 1;
  pcg.configure(m, s);
  m.KOUTER = 1;
  const std::string lst = withListing(m, [&] { EXPECT_THROW(pcg.solve(m), io::RunStop); });
  EXPECT_EQ(
      lst,
      "\n CONJUGATE-GRADIENT METHOD FAILED.\n SET MXITER GREATER THAN ONE AND TRY AGAIN.  STOP EXECUTION\n");
}

// A first pivot of one sign followed by pivots of the other cannot be fixed by the shift.
TEST(Pcg2, StopsWhenPivotsChangeSign) {
  Problem p(1, 1, 4);
  for (std::size_t n = 0; n < p.size(); ++n) p.cr[n] = 1.0f;
  p.hcoef[0] = 50.0f;
  p.rhs[3] = 1.0f;
  Model m;
  p.install(m);
  Pcg2Package pcg;
  pcg.configure(m, settings(1));
  m.KOUTER = 1;
  const std::string lst = withListing(m, [&] { EXPECT_THROW(pcg.solve(m), io::RunStop); });
  EXPECT_EQ(lst, " MATRIX IS SEVERELY NON-DAGONALLY DOMINANT.  CHECK INPUT FILES.  STOP EXECUTION\n");
}

// The polynomial preconditioner needs a negative full diagonal to scale by.
TEST(Pcg2, StopsWhenDiagonalCannotBeScaled) {
  Problem p(1, 1, 4);
  for (std::size_t n = 0; n < p.size(); ++n) p.cr[n] = 1.0f;
  p.hcoef[2] = 5.0f;  // diagonal 5 - 2 = 3 > 0
  Model m;
  p.install(m);
  Pcg2Package pcg;
  pcg.configure(m, settings(2));
  m.KOUTER = 1;
  const std::string lst = withListing(m, [&] { EXPECT_THROW(pcg.solve(m), io::RunStop); });
  EXPECT_NE(lst.find("MATRIX DIAGONAL IS NOT NEGATIVE AT LAYER   1, ROW    1, COLUMN    3."),
            std::string::npos)
      << lst;
}

}  // namespace
}  // namespace aqx

namespace aqx {
namespace {

// The two input records, their echo with the replaced zero values, and the end-of-step report.
class Pcg2Listing : public ::testing::Test {
 protected:
  std::string runStep(const std::string& input, int ksteps = 1) {
    test::TempDir dir;
    dir.write("pcg.dat", input);
    const Problem p = mixedProblem();
    p.install(m_);
    m_.LISTUNIT = 6;
    m_.PKGUNIT[kPCG] = 19;
    io::open(6, (dir / "out.lst").string());
    io::openExisting(19, (dir / "pcg.dat").string());
    pcg_.allocate(m_);
    pcg_.readPrepare(m_);
    m_.NSTEPS = 3;
    m_.KPERIOD = 1;
    for (m_.KSTEP = 1; m_.KSTEP <= ksteps; ++m_.KSTEP) {
      for (m_.KOUTER = 1; m_.KOUTER <= m_.MXITER; ++m_.KOUTER) {
        p.formulate(m_);
        pcg_.solve(m_);
        if (m_.CONVERGED) break;
      }
    }
    io::close(19);
    io::close(6);
    return dir.readText("out.lst");
  }
  Model m_;
  Pcg2Package pcg_;
};

TEST_F(Pcg2Listing, EchoAndTablesOfSevenInnerIterations) {
  const std::string lst = runStep(
      "         1         7         2         0\n"
      "       0.0       0.0       0.0         2         0         0       0.0\n");
  EXPECT_EQ(m_.pcg.PCGCONSECLIM, 1);
  EXPECT_EQ(m_.pcg.PCGINNERTOT, 0);
  EXPECT_EQ(pcg_.POLYB(), 2.0f);
  const std::vector<std::string> want = {
      "0PCG2 -- CONJUGATE GRADIENT SOLUTION PACKAGE, VERSION 2.1, 6/1/95",
      " MAXIMUM OF   1 CALLS OF SOLUTION ROUTINE",
      " MAXIMUM OF   7 INTERNAL ITERATIONS PER CALL TO SOLUTION ROUTINE",
      " MATRIX PRECONDITIONING TYPE :    2",
  };
  const std::vector<std::string> got = test::lines(lst);
  ASSERT_GE(got.size(), 30u) << lst;
  for (std::size_t q = 0; q < want.size(); ++q) EXPECT_EQ(got[q], want[q]);
  EXPECT_NE(lst.find("                                                          THE MATRIX WILL BE SCALED\n"),
            std::string::npos)
      << lst;
  EXPECT_NE(lst.find("PCG HEAD AND RESIDUAL CHANGE PRINTOUT INTERVAL =      999\n"), std::string::npos)
      << lst;
  EXPECT_NE(lst.find("DAMPING PARAMETER =    0.10000E+01\n"), std::string::npos) << lst;
  EXPECT_NE(
      lst.find("\n0\n     1 CALLS TO PCG ROUTINE FOR TIME STEP   1 IN STRESS PERIOD  1\n"
               "     7 TOTAL ITERATIONS\n"
               "0B OF THE POLYNOMIAL PRECONDITIONING METHOD:   0.2000E+01\n"
               "0MAXIMUM HEAD CHANGE FOR EACH ITERATION (1 INDICATES THE FIRST INNER ITERATION):\n"
               "0    HEAD CHANGE  LAYER,ROW,COL    HEAD CHANGE  LAYER,ROW,COL    HEAD CHANGE  LAYER,ROW,COL"
               "    HEAD CHANGE  LAYER,ROW,COL\n"),
      std::string::npos)
      << lst;
  // Four entries, then three, in each table.
  std::size_t head = lst.find("0MAXIMUM HEAD CHANGE");
  std::size_t resid = lst.find("0MAXIMUM RESIDUAL FOR EACH ITERATION");
  ASSERT_NE(resid, std::string::npos);
  const std::vector<std::string> h = test::lines(lst.substr(head, resid - head));
  ASSERT_EQ(h.size(), 6u) << lst;
  EXPECT_EQ(h[3].size(), 1u + 4u * 30u) << h[3];
  // The 2X that opens the unused fourth entry is still written.
  EXPECT_EQ(h[4].size(), 1u + 3u * 30u + 2u) << h[4];
  EXPECT_EQ(h[3].substr(0, 4), "   1");  // first inner iteration flagged
  EXPECT_EQ(h[5], "0");
}

TEST_F(Pcg2Listing, PrintLimitOneWritesOnlyTheSummaryAndTwoNothing) {
  const std::string one = runStep(
      "         1         5         1         0\n"
      "       0.0       0.0       1.0         0         1         1       1.0\n",
      2);
  EXPECT_NE(
      one.find(
          "\n     1 CALLS TO PCG ROUTINE FOR TIME STEP   2 IN STRESS PERIOD  1\n     5 TOTAL ITERATIONS\n"),
      std::string::npos)
      << one;
  EXPECT_EQ(one.find("MAXIMUM HEAD CHANGE"), std::string::npos);
}

TEST_F(Pcg2Listing, PrintLimitTwoWritesNothingButClearsTheCount) {
  const std::string two = runStep(
      "         1         5         1         0\n"
      "       0.0       0.0       1.0         0         1         2       1.0\n");
  EXPECT_EQ(two.find("CALLS TO PCG ROUTINE FOR TIME STEP"), std::string::npos) << two;
  EXPECT_EQ(m_.pcg.PCGINNERTOT, 0);
}

}  // namespace
}  // namespace aqx

namespace aqx {
namespace {

// Settings that leave the solver without a way to iterate stop the run at allocation.
TEST(Pcg2Input, RefusesNoInnerIterationsAndUnknownPreconditioner) {
  const std::pair<const char*, const char*> cases[] = {
      {"         5         0         1         0\n",
       " NUMBER OF INTERNAL ITERATIONS PER CALL MUST BE AT LEAST 1."},
      {"         5        10         3         0\n", " MATRIX PRECONDITIONING TYPE MUST BE 1 OR 2."},
  };
  for (const auto& [input, message] : cases) {
    test::TempDir dir;
    dir.write("pcg.dat", input);
    Model m;
    m.work->reset();
    m.NLAYER = m.NROWS = m.NCOLS = 2;
    m.NCELLS = 8;
    m.LISTUNIT = 6;
    m.PKGUNIT[kPCG] = 19;
    io::open(6, (dir / "out.lst").string());
    io::openExisting(19, (dir / "pcg.dat").string());
    Pcg2Package pcg;
    EXPECT_THROW(pcg.allocate(m), io::RunStop);
    io::close(19);
    io::close(6);
    const std::string lst = dir.readText("out.lst");
    EXPECT_NE(lst.find(message), std::string::npos) << lst;
  }
}

}  // namespace
}  // namespace aqx

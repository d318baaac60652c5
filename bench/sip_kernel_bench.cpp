// Marginal cost of one SIP outer iteration with each sweep kernel (the plain one and the wide one
// where the processor has it), against the memory bandwidth measured in the same process.
//
// Steady confined models of 1000 x 1000 x 1 and 200 x 200 x 25 cells with strongly heterogeneous
// transmissivity (log-normal, standard deviation of ln T 1, correlation length 4 cells, seeded),
// constant heads on the first and last column, the seed 0.001 (five parameters, both sweep
// directions in turn). Each kernel is timed at 2 and 10 outer iterations and the difference
// divided by cells x 8, so set-up and end-of-call work drop out. Counters:
//   ns_cell_iter   marginal nanoseconds per cell and outer iteration (least of three repetitions)
//   bound_ns       76 bytes per cell / triad bandwidth over arrays of the model's size
//   ratio          ns_cell_iter / bound_ns (the goal is 2.5)
// Times are processor times of the benchmark thread (the machine may be shared with other work).
//
//   sip_kernel_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

#include "driver/model.hpp"
#include "io/record.hpp"
#include "lognormal_field.hpp"
#include "solvers/sip.hpp"

namespace {

using aqx::Model;

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Triad bandwidth (bytes per second) a = b + s*c over float arrays of n elements, best of eight.
double triadBytesPerSecond(std::size_t n) {
  std::vector<float> a(n, 0.0f), b(n, 1.0f), c(n, 2.0f);
  double best = 1e30;
  for (int rep = 0; rep < 8; ++rep) {
    const double t0 = cpuSeconds();
    const float s = 3.0f + static_cast<float>(rep);
    for (std::size_t i = 0; i < n; ++i) a[i] = b[i] + s * c[i];
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
    best = std::min(best, cpuSeconds() - t0);
  }
  return 12.0 * static_cast<double>(n) / best;
}

// Fills a model of nl x nr x nc cells held in the model's work array: conductances between cells
// of 100 x 100 by the harmonic mean of the transmissivities (base 50), a leakance of 10 between
// layers, HCOEF and RHS 0.
struct Problem {
  Model m;
  std::vector<double> start;
  std::vector<int> ibound;

  void build(int nl, int nr, int nc) {
    const std::size_t nrc = static_cast<std::size_t>(nr) * nc, n = nrc * nl;
    m.work->reset();
    aqx::io::close(90);
    aqx::io::open(90, "/dev/null");
    m.LISTUNIT = 90;
    m.NLAYER = nl;
    m.NROWS = nr;
    m.NCOLS = nc;
    m.NCELLS = static_cast<std::int64_t>(n);
    m.HEADNEW = m.work->takeDouble(m.NCELLS);
    m.IBOUND = m.work->takeInt(m.NCELLS);
    m.CONDR = m.work->takeReal(m.NCELLS);
    m.CONDC = m.work->takeReal(m.NCELLS);
    m.CONDV = m.work->takeReal(m.NCELLS);
    m.HCOEF = m.work->takeReal(m.NCELLS);
    m.RHS = m.work->takeReal(m.NCELLS);
    m.KSTEP = m.NSTEPS = m.KPERIOD = 1;
    std::vector<float> t(n);
    for (int k = 0; k < nl; ++k) {
      const std::vector<double> f = aqx::bench::lognormalLayer(nr, nc, 1.0, 4.0, 1u + 7919u * (k + 1));
      for (std::size_t c = 0; c < nrc; ++c) t[k * nrc + c] = static_cast<float>(50.0 * f[c]);
    }
    start.assign(n, 95.0);
    ibound.assign(n, 1);
    auto harmonic = [](float a, float b) { return 2.0f * a * b / (a + b); };
    for (int k = 0; k < nl; ++k)
      for (int i = 0; i < nr; ++i)
        for (int j = 0; j < nc; ++j) {
          const std::size_t c = k * nrc + static_cast<std::size_t>(i) * nc + j;
          m.CONDR[c] = j + 1 < nc ? harmonic(t[c], t[c + 1]) : 0.0f;
          m.CONDC[c] = i + 1 < nr ? harmonic(t[c], t[c + nc]) : 0.0f;
          m.CONDV[c] = k + 1 < nl ? 10.0f : 0.0f;
          m.HCOEF[c] = 0.0f;
          m.RHS[c] = 0.0f;
          if (j == 0 || j == nc - 1) {
            ibound[c] = -1;
            start[c] = j == 0 ? 100.0 : 90.0;
          }
        }
  }

  void reset() {
    std::copy(start.begin(), start.end(), m.HEADNEW);
    std::copy(ibound.begin(), ibound.end(), m.IBOUND);
  }
};

void BM_SipKernel(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  if (wide && !aqx::sip::wideAvailable()) {
    state.SkipWithError("no 512-bit vector units");
    return;
  }
  static Problem p;  // one work array per process: built again for each benchmark
  p.build(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
          static_cast<int>(state.range(3)));
  const aqx::sip::Kernel saved = aqx::sip::kernel();
  aqx::sip::setKernel(wide ? aqx::sip::Kernel::Wide : aqx::sip::Kernel::Plain);
  aqx::SipPackage sip;
  sip.configure(p.m, {.MXITER = 1000,
                      .NITPARM = 5,
                      .ACCEL = 1.0f,
                      .HEADCLOSE = 0.0f,
                      .ICALCSEED = 0,
                      .WSEED = 0.001f,
                      .IPRINTINT = 999});
  p.m.MXITER = 1000;
  auto run = [&](int count) {
    p.reset();
    const double t0 = cpuSeconds();
    for (int it = 1; it <= count; ++it) {
      p.m.KOUTER = it;
      sip.solve(p.m);
    }
    return cpuSeconds() - t0;
  };
  auto least = [&](int count) {
    double best = 1e30;
    for (int rep = 0; rep < 3; ++rep) best = std::min(best, run(count));
    return best;
  };
  double t1 = 0.0, t2 = 0.0;
  for (auto _ : state) {
    t1 = least(2);
    t2 = least(10);
  }
  aqx::sip::setKernel(saved);
  const double ns = 1e9 * (t2 - t1) / (static_cast<double>(p.m.NCELLS) * 8.0);
  const double bound = 1e9 * 76.0 / triadBytesPerSecond(static_cast<std::size_t>(p.m.NCELLS));
  state.counters["ns_cell_iter"] = ns;
  state.counters["bound_ns"] = bound;
  state.counters["ratio"] = ns / bound;
}

BENCHMARK(BM_SipKernel)
    ->ArgNames({"wide", "nlay", "nrow", "ncol"})
    ->Args({0, 1, 1000, 1000})
    ->Args({1, 1, 1000, 1000})
    ->Args({0, 25, 200, 200})
    ->Args({1, 25, 200, 200})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// PCG2: preconditioned conjugate gradients on the residual form of the flow equations.
//
// Each solve call (one per outer iteration) forms the residual of the current heads, then runs up
// to NINNER inner iterations for the head change with one of two preconditioners:
//   1  modified incomplete Cholesky (pivots computed in the first inner iteration of the call,
//      shifted towards the diagonal when a pivot vanishes or changes sign);
//   2  a cubic polynomial in the symmetrically scaled matrix (unit diagonal).
// The largest head change and residual of every inner iteration of the time step are kept in
// tables that the listing shows and the driver's consecutive-iteration rule reads (Model::pcg).
#pragma once

#include <cstdint>
#include <vector>

#include "driver/package.hpp"

namespace aqx {

class Pcg2Package : public Package {
 public:
  // The two input records.
  struct Settings {
    int MXITER = 0, NINNER = 0, IPRECOND = 1, PCGCONSECLIM = 0;
    float HEADCLOSE = 0.0f, RESCLOSE = 0.0f, RELAXFAC = 1.0f;
    int IPOLYB = 0, IPRINTINT = 999, IPRINTLIM = 0;
    float DAMPFAC = 1.0f;
  };

  void allocate(Model& m) override;     // record 1, echo, arrays
  void readPrepare(Model& m) override;  // record 2, echo
  void solve(Model& m) override;        // one outer iteration

  // Without an input file: applies the settings as the two reading phases would (the
  // replacements of zero values included) and takes the arrays. For tests and benchmarks.
  void configure(Model& m, const Settings& s);

  const Settings& settings() const { return s_; }
  float POLYB() const { return polyb_; }
  // Per-inner-iteration tables of the time step, 1-based position p at index p - 1.
  const float* INNERHCHG() const { return hchg_; }
  const float* INNERRCHG() const { return rchg_; }
  const int* INNERHCELL() const { return hcell_; }  // layer, row, column per entry
  const int* INNERRCELL() const { return rcell_; }
  const int* INNERFIRST() const { return first_; }

  // Whether the processor has the 256-bit vectors of the wide kernel builds; and, for the tests,
  // the choice of build: 1 wide, 0 plain, -1 as the processor allows (the default).
  static bool wideVectorsAvailable();
  static void useWideVectors(int on);

  // Lets the tests drive single kernels, to compare the fast triangular solves with a plain form.
  friend struct Pcg2KernelProbe;

 private:
  // The largest head change and residual of one inner iteration (scaled back when the matrix
  // is scaled) with their cells, and the first cells whose change or residual is not a finite
  // number (-1: none, as for the cells when there is no variable-head cell).
  struct InnerLargest {
    float hchg = 0.0f, rchg = 0.0f;
    std::int64_t cellH = -1, cellR = -1;
    std::int64_t badH = -1, badR = -1;
    bool diverged() const { return badH >= 0 || badR >= 0; }
  };

  void applyRecord1(Model& m);
  void applyRecord2(Model& m);
  void takeArrays(Model& m);
  void cleanupAndResidual(Model& m);
  void scale(Model& m, bool down);
  void computePolyb(Model& m);
  void forwardWithPivots(Model& m);
  void skewCoefficients(const Model& m);
  void forward(Model& m);
  void forwardResult(const Model& m, float* w) const;
  void backward(Model& m);
  double polynomial(Model& m);                              // returns rho
  double matrixProduct(Model& m, bool first, double beta);  // PCGP, PCGV; returns pi
  float leastCoefficient(const Model& m);                   // of the scaled matrix, for the flags
  // The steps of one solve call, in order.
  void startCall(Model& m);                  // residual, scaling, POLYB
  double precondition(Model& m, int inner);  // PCGZ from the residual; returns rho
  double rhoOf(const Model& m) const;        // PCGZ . RHS
  double stepLength(const Model& m, double rho, double pi) const;
  InnerLargest updateAndLargest(Model& m, double alpha);  // heads, residuals, largest changes
  void record(const Model& m, int inner, const InnerLargest& big);
  [[noreturn]] void stopDivergedStep(Model& m, const InnerLargest& big);
  void endOfStep(Model& m);

  Settings s_;
  float polyb_ = 0.0f;
  std::int64_t ni_ = 0;  // NINNER * MXITER: length of the per-inner-iteration tables
  float* v_ = nullptr;   // PCGV
  float* z_ = nullptr;   // PCGZ
  float* p_ = nullptr;   // PCGP
  float* d_ = nullptr;   // PCGDIAG
  float* hchg_ = nullptr;
  int* hcell_ = nullptr;
  float* rchg_ = nullptr;
  int* rcell_ = nullptr;
  int* first_ = nullptr;
  // The incomplete Cholesky solves in diagonal order of bands of rows (pcg2_kernels.cpp): pivots,
  // CONDR, CONDC, CONDV, pivots and CONDC of the row before, and the two intermediate vectors;
  // outside the work array, as working copies arranged for the sweeps.
  std::vector<float> sD_, sCR_, sCC_, sCV_, sDN_, sCN_, sW_, sZ_, rowsBuf_;
  // The scaled system's products by the kernels of pcg2_front.cpp: the least nonzero coefficient
  // magnitude of the call (once found), and the flags of RHS (as made, and twice spread), of
  // PCGP, and of the groups of a row that read PCGP's, one after the other.
  float leastCoefficient_ = 0.0f;
  bool leastCoefficientKnown_ = false;
  std::vector<std::uint8_t> flags_;
  std::vector<std::uint8_t> rowAny_;  // for each block of flags but the last, whether a row has one
  // The least nonzero magnitude of the scaled residual (its bits less 1) and whether it is 0 at a
  // variable-head cell, from the scaling or the last update, known until the next polynomial
  // takes them; whether the updates are still to look; whether the next search direction may
  // hold a tiny value, and whether the last one did.
  std::uint32_t leastResidual_ = 0;
  bool residualHadZero_ = true;
  bool leastResidualKnown_ = false;
  bool lookAtResidual_ = true;
  bool directionTiny_ = true;
  bool directionHadTiny_ = true;
};

}  // namespace aqx

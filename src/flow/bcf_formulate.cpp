// Block-centred flow, per time step and per outer iteration: transmissivity of convertible layers
// from the current head, drying and wetting of cells, storage terms and the correction of vertical
// flow into cells whose head lies below their top.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "flow/bcf.hpp"
#include "flow/bcf_vector.hpp"
#include "io/record.hpp"

namespace aqx {

namespace {
constexpr int kWetMark = 30000;  // a cell wetted in the current layer pass

// The loops below run the cells of a layer (or the columns of a row) in vector lanes (see
// bcf_vector.hpp).

// Storage of cells 0 .. count-1 of a layer whose storage coefficient changes at the top of the
// cell (arrays from the layer's first cell; s2 and top from the layer's stretch of STOR2 and TOP).
AQX_BCF_ROWS void storageConvertible(std::int64_t count, const int* __restrict ib,
                                     const float* __restrict stor1, const float* __restrict stor2,
                                     const float* __restrict top, const float* __restrict hold,
                                     const double* __restrict hnew, float r, float* __restrict hcoef,
                                     float* __restrict rhs) {
  for (std::int64_t c = 0; c < count; ++c) {
    const float t = top[c];
    const float s1 = stor1[c] * r;
    const float s2 = stor2[c] * r;
    const float sOld = hold[c] > t ? s1 : s2;
    const float h = static_cast<float>(hnew[c]);
    const float sNew = h > t ? s1 : s2;
    const float hc = hcoef[c] - sNew;
    const float q = rhs[c] - sOld * (hold[c] - t) - t * sNew;
    const bool on = ib[c] > 0;
    hcoef[c] = on ? hc : hcoef[c];
    rhs[c] = on ? q : rhs[c];
  }
}

// Storage of cells 0 .. count-1 of a layer with one storage coefficient.
AQX_BCF_ROWS void storageConfined(std::int64_t count, const int* __restrict ib, const float* __restrict stor1,
                                  const float* __restrict hold, float r, float* __restrict hcoef,
                                  float* __restrict rhs) {
  for (std::int64_t c = 0; c < count; ++c) {
    const float st = stor1[c] * r;
    const float hc = hcoef[c] - st;
    const float q = rhs[c] - st * hold[c];
    const bool on = ib[c] > 0;
    hcoef[c] = on ? hc : hcoef[c];
    rhs[c] = on ? q : rhs[c];
  }
}

// Saturated thickness of a cell from its current head, at most its top where `kCapped` (type 3).
template <bool kCapped>
AQX_BCF_CELL float thickness(const double* hnew, const float* top, const float* bottom, int c) {
  double h = hnew[c];
  if constexpr (kCapped) {
    const double t = top[c];
    h = t < h ? t : h;  // std::min(h, t)
  }
  return static_cast<float>(h - static_cast<double>(bottom[c]));
}

// Transmissivity (or, for the unconfined rule, hydraulic conductivity and saturated thickness) of
// the cells of one row of a convertible layer, none of which is a dry cell that may wet or an
// active cell that goes dry: an inactive cell gets 0, an active one its saturated thickness from
// the current head. Arrays from the row's first cell.
template <bool kCapped, bool kUnconfined>
AQX_BCF_ROWS void convertibleRow(int ncol, const int* __restrict ib, const double* __restrict hnew,
                                 const float* __restrict top, const float* __restrict bottom,
                                 const float* __restrict hydcond, float* __restrict condc,
                                 float* __restrict buff) {
  for (int c = 0; c < ncol; ++c) {
    const float b = thickness<kCapped>(hnew, top, bottom, c);
    const float k = hydcond[c];
    const bool off = ib[c] == 0;
    if constexpr (kUnconfined) {
      condc[c] = off ? 0.0f : k;
      buff[c] = off ? 0.0f : b;
    } else {
      condc[c] = off ? 0.0f : b * k;
    }
  }
}

// Whether the row holds a cell that the fast row above does not handle: a dry cell that may wet
// in this iteration (kTryWet), or an active cell whose saturated thickness is not positive.
template <bool kCapped, bool kTryWet>
AQX_BCF_ROWS bool rowNeedsCells(int ncol, const int* __restrict ib, const double* __restrict hnew,
                                const float* __restrict top, const float* __restrict bottom,
                                const float* __restrict wetdry) {
  int any = 0;
  for (int c = 0; c < ncol; ++c) {
    const float b = thickness<kCapped>(hnew, top, bottom, c);
    const bool mayWet = kTryWet ? wetdry[c] != 0.0f : false;
    const bool dry = b <= 0.0f;
    any |= (ib[c] == 0 ? mayWet : dry) ? 1 : 0;
  }
  return any != 0;
}

// The fast row where the row allows it; false where it must run cell by cell.
template <bool kCapped>
bool fastConvertibleRow(int ncol, const int* ib, const double* hnew, const float* top, const float* bottom,
                        const float* wetdry, const float* hydcond, bool tryWet, bool unconfined, float* condc,
                        float* buff) {
  const bool needs = tryWet ? rowNeedsCells<kCapped, true>(ncol, ib, hnew, top, bottom, wetdry)
                            : rowNeedsCells<kCapped, false>(ncol, ib, hnew, top, bottom, wetdry);
  if (needs) return false;
  if (unconfined) {
    convertibleRow<kCapped, true>(ncol, ib, hnew, top, bottom, hydcond, condc, buff);
  } else {
    convertibleRow<kCapped, false>(ncol, ib, hnew, top, bottom, hydcond, condc, buff);
  }
  return true;
}

// The vertical flow correction of cells 0 .. count-1: where `head` (the cell's own, or that of its
// neighbour below) lies below `top`, (top - head) CONDV is added to the cell's RHS (`add`) or
// subtracted from it.
AQX_BCF_ROWS void limitVertical(std::int64_t count, const int* __restrict ib, const double* __restrict head,
                                const float* __restrict top, const float* __restrict condv, bool add,
                                float* __restrict rhs) {
  for (std::int64_t c = 0; c < count; ++c) {
    const float h = static_cast<float>(head[c]);
    const float t = top[c];
    const float d = (t - h) * condv[c];
    const float q = add ? rhs[c] + d : rhs[c] - d;
    rhs[c] = ib[c] > 0 && h < t ? q : rhs[c];
  }
}
}  // namespace

void BcfPackage::advance(Model& m) {
  // A dry cell that may wet starts the step with its bottom as old head, so that the storage term
  // of a cell that wets during the step counts from there.
  if (!transient() || !wetting()) return;
  const std::int64_t nrc = static_cast<std::int64_t>(m.NROWS) * m.NCOLS;
  for (int k = 1; k <= m.NLAYER; ++k) {
    if (convPos_[k - 1] == 0) continue;
    const std::int64_t kb = nrc * (convPos_[k - 1] - 1);
    const std::int64_t lay = nrc * (k - 1);
    for (std::int64_t c = 0; c < nrc; ++c) {
      if (m.IBOUND[lay + c] == 0 && WETDRY[kb + c] != 0.0f) m.HEADOLD[lay + c] = BOTTOM[kb + c];
    }
  }
}

void BcfPackage::formulate(Model& m) {
  const int nlay = m.NLAYER, nrow = m.NROWS, ncol = m.NCOLS;
  const std::int64_t nrc = static_cast<std::int64_t>(nrow) * ncol;
  float* HCOEF = m.HCOEF;
  float* RHS = m.RHS;
  const int* IBOUND = m.IBOUND;
  const double* HNEW = m.HEADNEW;
  const float* HOLD = m.HEADOLD;

  // 1. Convertible layers.
  for (int k = 1; k <= nlay; ++k) {
    if (convPos_[k - 1] > 0) recomputeLayer(m, k, convPos_[k - 1], topPos_[k - 1]);
  }

  const bool lanes = bcf::vectorRows();

  // 2. Storage.
  if (transient()) {
    const float r = 1.0f / m.DELT;
    for (int k = 1; k <= nlay; ++k) {
      const std::int64_t lay = nrc * (k - 1);
      const int type = m.LAYCON[k - 1];
      if ((type == 0 || type == 1) && lanes) {
        storageConfined(nrc, IBOUND + lay, STOR1 + lay, HOLD + lay, r, HCOEF + lay, RHS + lay);
      } else if (type == 0 || type == 1) {
        for (std::int64_t c = 0; c < nrc; ++c) {
          const std::int64_t n = lay + c;
          if (IBOUND[n] <= 0) continue;
          const float s = STOR1[n] * r;
          HCOEF[n] = HCOEF[n] - s;
          RHS[n] = RHS[n] - s * HOLD[n];
        }
      } else {
        const std::int64_t kt = nrc * (topPos_[k - 1] - 1);
        if (lanes) {
          storageConvertible(nrc, IBOUND + lay, STOR1 + lay, STOR2 + kt, TOP + kt, HOLD + lay, HNEW + lay, r,
                             HCOEF + lay, RHS + lay);
          continue;
        }
        for (std::int64_t c = 0; c < nrc; ++c) {
          const std::int64_t n = lay + c;
          if (IBOUND[n] <= 0) continue;
          const float t = TOP[kt + c];
          const float s1 = STOR1[n] * r;
          const float s2 = STOR2[kt + c] * r;
          const float sOld = HOLD[n] > t ? s1 : s2;
          const float h = static_cast<float>(HNEW[n]);
          const float sNew = h > t ? s1 : s2;
          HCOEF[n] = HCOEF[n] - sNew;
          RHS[n] = RHS[n] - sOld * (HOLD[n] - t) - t * sNew;
        }
      }
    }
  }

  // 3. Vertical flow into a cell whose head is below its top is limited to what the top allows.
  const float* CONDV = m.CONDV;
  for (int k = 1; k <= nlay; ++k) {
    const std::int64_t lay = nrc * (k - 1);
    const int type = m.LAYCON[k - 1];
    if ((type == 2 || type == 3) && k > 1 && lanes) {
      const std::int64_t kt = nrc * (topPos_[k - 1] - 1);
      limitVertical(nrc, IBOUND + lay, HNEW + lay, TOP + kt, CONDV + lay - nrc, true, RHS + lay);
    } else if ((type == 2 || type == 3) && k > 1) {
      const std::int64_t kt = nrc * (topPos_[k - 1] - 1);
      for (std::int64_t c = 0; c < nrc; ++c) {
        const std::int64_t n = lay + c;
        if (IBOUND[n] <= 0) continue;
        const float h = static_cast<float>(HNEW[n]);
        const float t = TOP[kt + c];
        if (h < t) RHS[n] = RHS[n] + (t - h) * CONDV[n - nrc];
      }
    }
    if (k < nlay) {
      const int below = m.LAYCON[k];
      if ((below == 2 || below == 3) && lanes) {
        const std::int64_t kt = nrc * (topPos_[k] - 1);
        limitVertical(nrc, IBOUND + lay, HNEW + lay + nrc, TOP + kt, CONDV + lay, false, RHS + lay);
      } else if (below == 2 || below == 3) {
        const std::int64_t kt = nrc * (topPos_[k] - 1);
        for (std::int64_t c = 0; c < nrc; ++c) {
          const std::int64_t n = lay + c;
          if (IBOUND[n] <= 0) continue;
          const float h = static_cast<float>(HNEW[n + nrc]);
          const float t = TOP[kt + c];
          if (h < t) RHS[n] = RHS[n] - (t - h) * CONDV[n];
        }
      }
    }
  }
}

void BcfPackage::logConversion(Model& m, int k, const char* kind, int i, int j) {
  pending_[npending_++] = LogEntry{kind, i, j};
  if (npending_ == 5) flushLog(m, k);
}

void BcfPackage::flushLog(Model& m, int k) {
  if (npending_ == 0) return;
  if (!headingWritten_) {
    io::write(m.LISTUNIT,
              AQX_FMT("(1X/1X,'CELL CONVERSIONS FOR ITER.=',I3,'  LAYER=',I3,'  STEP=',I3,'  PERIOD=',I3,'   "
                      "(ROW,COL)')"),
              m.KOUTER, k, m.KSTEP, m.KPERIOD);
    headingWritten_ = true;
  }
  std::vector<io::OutItem> items;
  items.reserve(15);
  for (int e = 0; e < npending_; ++e) {
    items.emplace_back(pending_[e].kind);
    items.emplace_back(pending_[e].row);
    items.emplace_back(pending_[e].col);
  }
  io::writeItems(m.LISTUNIT, AQX_FMT("(1X,3X,5(A,'(',I3,',',I3,')   '))"), items);
  npending_ = 0;
}

void BcfPackage::recomputeLayer(Model& m, int k, int kb, int kt) {
  const int nlay = m.NLAYER, nrow = m.NROWS, ncol = m.NCOLS;
  const std::int64_t nrc = static_cast<std::int64_t>(nrow) * ncol;
  const std::int64_t lay = nrc * (k - 1);
  const std::int64_t bot = nrc * (kb - 1);
  const std::int64_t topBase = kt > 0 ? nrc * (kt - 1) : 0;
  const int type = m.LAYCON[k - 1];
  const bool unconfined = m.LAYAVG[k - 1] == 30;
  int* IBOUND = m.IBOUND;
  double* HNEW = m.HEADNEW;
  float* CONDC = m.CONDC;
  float* CONDV = m.CONDV;
  float* BUFF = m.BUFF;

  const bool tryWet = wetting() && m.KOUTER % s_.IWETINTERVAL == 0;
  npending_ = 0;
  headingWritten_ = false;

  const bool lanes = bcf::vectorRows();
  for (int i = 1; i <= nrow; ++i) {
    const std::int64_t c0 = static_cast<std::int64_t>(ncol) * (i - 1);
    if (lanes) {
      // A row of ordinary cells changes nothing but their own CONDC (and BUFF), so it runs in
      // vector lanes; a row with a cell that may wet or goes dry runs cell by cell below.
      const int* ib = IBOUND + lay + c0;
      const double* hn = HNEW + lay + c0;
      // (WETDRY exists only with wetting, and is read only then.)
      const float *bo = BOTTOM + bot + c0, *hy = HYDCOND + bot + c0;
      const float* wd = WETDRY != nullptr ? WETDRY + bot + c0 : nullptr;
      float *cc = CONDC + lay + c0, *bu = BUFF + lay + c0;
      const bool fast = type == 3 ? fastConvertibleRow<true>(ncol, ib, hn, TOP + topBase + c0, bo, wd, hy,
                                                             tryWet, unconfined, cc, bu)
                                  : fastConvertibleRow<false>(ncol, ib, hn, nullptr, bo, wd, hy, tryWet,
                                                              unconfined, cc, bu);
      if (fast) continue;
    }
    for (int j = 1; j <= ncol; ++j) {
      const std::int64_t c = c0 + (j - 1);
      const std::int64_t n = lay + c;
      if (IBOUND[n] == 0) {
        bool wetted = false;
        if (tryWet && WETDRY[bot + c] != 0.0f) {
          const float wd = WETDRY[bot + c];
          const float w = std::fabs(wd);
          const float threshold = BOTTOM[bot + c] + w;
          // A neighbour wets the cell when its head reaches the threshold and it is an ordinary
          // active cell (not constant head, not wetted earlier in this pass).
          auto qualifies = [&](std::int64_t nn) {
            return static_cast<float>(HNEW[nn]) >= threshold && IBOUND[nn] > 0 && IBOUND[nn] != kWetMark;
          };
          std::int64_t found = -1;
          if (k < nlay && qualifies(n + nrc)) {
            found = n + nrc;
          } else if (wd > 0.0f) {
            if (j > 1 && qualifies(n - 1)) {
              found = n - 1;
            } else if (j < ncol && qualifies(n + 1)) {
              found = n + 1;
            } else if (i > 1 && qualifies(n - ncol)) {
              found = n - ncol;
            } else if (i < nrow && qualifies(n + ncol)) {
              found = n + ncol;
            }
          }
          if (found >= 0) {
            const float b = BOTTOM[bot + c];
            if (s_.IWETEQN == 0) {
              const float hn = static_cast<float>(HNEW[found]);
              HNEW[n] = static_cast<double>(b + s_.WETFACTOR * (hn - b));
            } else {
              HNEW[n] = static_cast<double>(b + s_.WETFACTOR * w);
            }
            if (k < nlay && IBOUND[n + nrc] != 0) CONDV[n] = CVSAVE[n];
            if (k > 1 && IBOUND[n - nrc] != 0) CONDV[n - nrc] = CVSAVE[n - nrc];
            IBOUND[n] = kWetMark;
            logConversion(m, k, "WET", i, j);
            wetted = true;
          }
        }
        if (!wetted) {
          CONDC[n] = 0.0f;
          if (unconfined) BUFF[n] = 0.0f;
          continue;
        }
      }

      // Active cell (or one just wetted): saturated thickness from the current head.
      double h = HNEW[n];
      if (type == 3) h = std::min(h, static_cast<double>(TOP[topBase + c]));
      const float b = static_cast<float>(h - static_cast<double>(BOTTOM[bot + c]));
      if (b <= 0.0f) {
        logConversion(m, k, "DRY", i, j);
        HNEW[n] = static_cast<double>(s_.HEADDRY);
        CONDC[n] = 0.0f;
        if (IBOUND[n] < 0) {
          io::write(m.LISTUNIT, AQX_FMT("(1X/1X,'CONSTANT-HEAD CELL WENT DRY',' -- SIMULATION ABORTED')"));
          io::write(
              m.LISTUNIT,
              AQX_FMT("(1X,'LAYER=',I2,'   ROW=',I3,'   COLUMN=',I3,'   ITERATION=',I3,'   TIME STEP=',I3,"
                      "'   STRESS PERIOD=',I3)"),
              k, i, j, m.KOUTER, m.KSTEP, m.KPERIOD);
          io::stopRun();
        }
        IBOUND[n] = 0;
        if (k < nlay) CONDV[n] = 0.0f;
        if (k > 1) CONDV[n - nrc] = 0.0f;
      } else if (unconfined) {
        CONDC[n] = HYDCOND[bot + c];
        BUFF[n] = b;
      } else {
        CONDC[n] = b * HYDCOND[bot + c];
      }
    }
  }

  flushLog(m, k);
  if (wetting()) {
    for (std::int64_t c = 0; c < nrc; ++c) {
      if (IBOUND[lay + c] == kWetMark) IBOUND[lay + c] = 1;
    }
  }
  switch (m.LAYAVG[k - 1]) {
    case 0:
      bcf::averageHarmonic(m.CONDR, CONDC, ANISO, m.DELR, m.DELC, k, ncol, nrow);
      break;
    case 10:
      bcf::averageArithmetic(m.CONDR, CONDC, ANISO, m.DELR, m.DELC, k, ncol, nrow);
      break;
    case 20:
      bcf::averageLogarithmic(m.CONDR, CONDC, ANISO, m.DELR, m.DELC, k, ncol, nrow);
      break;
    default:
      bcf::averageUnconfined(m.CONDR, CONDC, ANISO, m.DELR, m.DELC, BUFF, k, ncol, nrow);
      break;
  }
}

}  // namespace aqx

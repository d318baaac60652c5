// The basic package: define, allocate, read-and-prepare, stress periods, time steps, the
// per-iteration reset and the output phase.
#include "bas/bas.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "bas/time_steps.hpp"
#include "bas/value_checks.hpp"
#include "driver/allocation_report.hpp"
#include "driver/name_file.hpp"
#include "io/arrays.hpp"
#include "io/record.hpp"
#include "io/word.hpp"

namespace aqx {

namespace {

// The two labels are blank-padded to the same width; each names its array when READIMAT or
// READRMAT reads it, and when checkLayer reports a bad initial head.
constexpr std::string_view kBoundaryLabel = "          BOUNDARY ARRAY";
constexpr std::string_view kInitialHeadLabel = "            INITIAL HEAD";

}  // namespace

void Bas::define(Model& m) {
  // The name file is read first: it supplies LISTUNIT and BASUNIT, which every read and write
  // below uses.
  readNameFile(m);
  const int lu = m.LISTUNIT;
  io::write(lu,
            AQX_FMT("('1',33X,'AQUIFEX'/6X,'KESTREL MODULAR',' FINITE-DIFFERENCE GROUND-WATER FLOW MODEL')"));

  // Title.
  for (std::string& t : m.TITLE) {
    // Each title is set to 80 blanks before its (A) read, which fills it from the next line of
    // BASUNIT.
    t.assign(80, ' ');
    io::read(m.BASUNIT, AQX_FMT("(A)"), t);
  }
  io::write(lu, AQX_FMT("(1X/1X,A)"), m.TITLE[0]);
  io::write(lu, AQX_FMT("(1X,A)"), m.TITLE[1]);

  // Dimensions and options: both lines are read before either is interpreted, because "FREE" on
  // the options line decides how the dimension line is read.
  std::string dims(80, ' ');
  std::string options(80, ' ');
  io::read(m.BASUNIT, AQX_FMT("(A)"), dims);
  io::read(m.BASUNIT, AQX_FMT("(A)"), options);

  m.XSECT = 0;
  m.CHCHFLOW = 0;
  m.FREEFMT = 0;
  io::Words optionWords(options, lu, m.BASUNIT);
  // Each upper() call takes the next word and advances column(). Unknown words are ignored, and a
  // repeated word only sets its flag again.
  while (optionWords.column() < 80) {
    const std::string_view w = optionWords.upper();
    if (w == "XSECTION") {
      m.XSECT = 1;
    } else if (w == "CHTOCH") {
      m.CHCHFLOW = 1;
    } else if (w == "FREE") {
      m.FREEFMT = 1;
      io::write(lu, AQX_FMT("(1X,'THE FREE FORMAT OPTION HAS BEEN SELECTED')"));
    }
  }

  // The six values start at zero before either the fixed or the free form is read.
  int v[6] = {0, 0, 0, 0, 0, 0};
  if (m.FREEFMT == 0) {
    // In the fixed form the six integers are ten-column fields, NLAYER through CONTINUEFLAG in
    // that order; a line that does not parse stops the run with the line quoted.
    if (!io::readInternal(dims, AQX_FMT("(6I10)"), std::span<int>(v, 6))) {
      throw io::IoError("read", m.BASUNIT, io::fileName(m.BASUNIT), 3,
                        "the dimension line does not hold six integers in (6I10): " + dims);
    }
  } else {
    io::Words dimWords(dims, lu, m.BASUNIT);
    for (int& x : v) x = dimWords.integer();
  }
  m.NLAYER = v[0];
  m.NROWS = v[1];
  m.NCOLS = v[2];
  m.NPERIOD = v[3];
  m.TIMEUNIT = v[4];
  m.CONTINUEFLAG = v[5];

  io::write(lu, AQX_FMT("(1X,I4,' LAYERS',I10,' ROWS',I10,' COLUMNS')"), m.NLAYER, m.NROWS, m.NCOLS);
  io::write(lu, AQX_FMT("(1X,I3,' STRESS PERIOD(S) IN SIMULATION')"), m.NPERIOD);
  // A grid without cells along some direction has nothing to simulate, and negative sizes would
  // make every array length meaningless: stop before anything is taken from the work array.
  if (m.NLAYER < 1 || m.NROWS < 1 || m.NCOLS < 1) {
    io::write(lu, AQX_FMT("(1X/1X,'NUMBERS OF LAYERS, ROWS AND COLUMNS MUST ALL BE AT LEAST 1')"));
    io::stopRun();
  }
  // Every array length and work-array count is a multiple of the number of cells: a grid far
  // beyond any work array (past 2**48 cells) would make those counts overflow, so it stops here.
  // Smaller grids that do not fit are reported by the work array's usage lines.
  constexpr std::int64_t kMostCells = std::int64_t{1} << 48;
  // The product of columns and rows is compared against the limit divided by NLAYER, so the test
  // never forms the full product that could overflow. NLAYER is at least 1 here, so the division
  // is defined. For 200 x 200 x 25, 40,000 is far below 2**48 / 25, about 1.1e13.
  if (static_cast<std::int64_t>(m.NCOLS) * m.NROWS > kMostCells / m.NLAYER) {
    io::write(lu, AQX_FMT("(1X/1X,'THE GRID HAS MORE THAN 2**48 CELLS: NO WORK ARRAY CAN HOLD IT')"));
    io::stopRun();
  }

  // A model without a stress period simulates nothing; a run that ended normally would hide it.
  if (m.NPERIOD < 1) {
    io::write(lu, AQX_FMT("(1X/1X,'THERE MUST BE AT LEAST ONE STRESS PERIOD')"));
    io::stopRun();
  }

  // Out-of-range codes become 0 before the switch, so its default branch sees only 5 and reports
  // years.
  if (m.TIMEUNIT < 0 || m.TIMEUNIT > 5) m.TIMEUNIT = 0;
  switch (m.TIMEUNIT) {
    case 0:
      io::write(lu, AQX_FMT("(1X,'MODEL TIME UNITS ARE UNDEFINED')"));
      break;
    case 1:
      io::write(lu, AQX_FMT("(1X,'MODEL TIME UNIT IS SECONDS')"));
      break;
    case 2:
      io::write(lu, AQX_FMT("(1X,'MODEL TIME UNIT IS MINUTES')"));
      break;
    case 3:
      io::write(lu, AQX_FMT("(1X,'MODEL TIME UNIT IS HOURS')"));
      break;
    case 4:
      io::write(lu, AQX_FMT("(1X,'MODEL TIME UNIT IS DAYS')"));
      break;
    default:
      io::write(lu, AQX_FMT("(1X,'MODEL TIME UNIT IS YEARS')"));
      break;
  }
  if (m.XSECT != 0) io::write(lu, AQX_FMT("(1X,'CROSS SECTION OPTION IS SPECIFIED')"));
  if (m.CHCHFLOW != 0) io::write(lu, AQX_FMT("(1X,'CALCULATE FLOW BETWEEN ADJACENT CONSTANT-HEAD CELLS')"));

  m.TOTTIME = 0.0f;
  // The work array is emptied here, so allocate() takes its arrays from the start.
  m.work->reset();
  // After the checks above, the 64-bit product cannot overflow.
  m.NCELLS = static_cast<std::int64_t>(m.NCOLS) * m.NROWS * m.NLAYER;
}

void Bas::allocate(Model& m) {
  const int lu = m.LISTUNIT;
  io::write(lu,
            AQX_FMT("(1X/1X,'BAS5 -- BASIC MODEL PACKAGE, VERSION 5, 1/1/95',' INPUT READ FROM UNIT',I3)"),
            m.BASUNIT);
  io::readFixedOrFree(m.BASUNIT, m.FREEFMT != 0, AQX_FMT("(2I10)"), m.IAPART, m.ISTRT);
  if (m.IAPART != 0) {
    io::write(lu, AQX_FMT("(1X,'ARRAYS RHS AND BUFF WILL HAVE SEPARATE MEMORY ALLOCATIONS')"));
  } else {
    io::write(lu, AQX_FMT("(1X,'ARRAYS RHS AND BUFF WILL SHARE MEMORY')"));
  }
  if (m.ISTRT != 0) {
    io::write(lu, AQX_FMT("(1X,'INITIAL HEAD WILL BE KEPT THROUGHOUT THE SIMULATION')"));
  } else {
    io::write(lu, AQX_FMT("(1X,'INITIAL HEAD WILL NOT BE KEPT THROUGHOUT THE',' SIMULATION, WHICH MEANS'/1X,"
                          "'DRAWDOWN CANNOT BE CALCULATED')"));
  }

  WorkArray& x = *m.work;
  // The report is created before the first take, so its line at the end covers what BAS takes in
  // between.
  const AllocationReport report(m);
  const std::int64_t n = m.NCELLS;
  m.HEADNEW = x.takeDouble(n);
  m.HEADOLD = x.takeReal(n);
  m.IBOUND = x.takeInt(n);
  m.CONDR = x.takeReal(n);
  m.CONDC = x.takeReal(n);
  // CONDV holds only the NLAYER - 1 interfaces between layers. One layer gives a count of 0; 200 x
  // 200 x 25 gives 40,000 x 24 = 960,000.
  m.CONDV = x.takeReal(static_cast<std::int64_t>(m.NCOLS) * m.NROWS * (m.NLAYER - 1));
  m.HCOEF = x.takeReal(n);
  m.RHS = x.takeReal(n);
  m.DELR = x.takeReal(m.NCOLS);
  m.DELC = x.takeReal(m.NROWS);
  m.IOFLG = x.takeInt(4 * static_cast<std::int64_t>(m.NLAYER));
  // With IAPART 0, BUFF is the same storage as RHS, so anything written to BUFF overwrites RHS.
  m.BUFF = m.IAPART != 0 ? x.takeReal(n) : m.RHS;
  // HSTART stays null unless ISTRT is set; code that reads it must check ISTRT or the pointer
  // first.
  m.HSTART = m.ISTRT != 0 ? x.takeReal(n) : nullptr;

  report.report(AQX_FMT("(1X,I10,' ELEMENTS IN X ARRAY ARE USED BY BAS')"));
}

void Bas::readPrepare(Model& m) {
  const int lu = m.LISTUNIT;
  io::write(lu, AQX_FMT("('1'/1X,A)"), m.TITLE[0]);
  io::write(lu, AQX_FMT("(1X,A)"), m.TITLE[1]);

  const std::int64_t layerSize = static_cast<std::int64_t>(m.NCOLS) * m.NROWS;
  if (m.XSECT != 0) {
    // In cross-section mode one NLAYER x NCOLS array is read, with one row per layer and layer
    // number -1.
    io::READIMAT(m.IBOUND, kBoundaryLabel, m.NLAYER, m.NCOLS, -1, m.BASUNIT, lu);
  } else {
    for (int k = 1; k <= m.NLAYER; ++k) {
      io::READIMAT(m.IBOUND + layerSize * (k - 1), kBoundaryLabel, m.NROWS, m.NCOLS, k, m.BASUNIT, lu);
    }
  }

  io::readFixedOrFree(m.BASUNIT, m.FREEFMT != 0, AQX_FMT("(F10.0)"), m.NOFLOWHEAD);
  io::write(lu,
            AQX_FMT("(1X/1X,'AQUIFER HEAD WILL BE SET TO ',1P,G11.5,' AT ALL NO-FLOW NODES (IBOUND=0).')"),
            m.NOFLOWHEAD);

  if (m.XSECT != 0) {
    io::READRMAT(m.HEADOLD, kInitialHeadLabel, m.NLAYER, m.NCOLS, -1, m.BASUNIT, lu);
    // The cell index is (k-1) * NCOLS + (j-1), one row per layer. Only cells with nonzero IBOUND
    // go through the non-finite check.
    checkLayer(
        lu, m.HEADOLD, m.NLAYER, m.NCOLS, -1, Refuse::NonFinite, kInitialHeadLabel,
        [&m](int k, int j) { return m.IBOUND[static_cast<std::int64_t>(k - 1) * m.NCOLS + (j - 1)] != 0; });
  } else {
    for (int k = 1; k <= m.NLAYER; ++k) {
      float* heads = m.HEADOLD + layerSize * (k - 1);
      io::READRMAT(heads, kInitialHeadLabel, m.NROWS, m.NCOLS, k, m.BASUNIT, lu);
      checkLayer(lu, heads, m.NROWS, m.NCOLS, k, Refuse::NonFinite, kInitialHeadLabel, activeCell(m, k));
    }
  }

  // HEADOLD keeps the value read also at no-flow cells; HEADNEW starts there at NOFLOWHEAD.
  for (std::int64_t c = 0; c < m.NCELLS; ++c) {
    // HEADNEW is double; at no-flow cells it takes NOFLOWHEAD, while HEADOLD keeps the value read
    // there.
    m.HEADNEW[c] = m.IBOUND[c] == 0 ? static_cast<double>(m.NOFLOWHEAD) : static_cast<double>(m.HEADOLD[c]);
  }
  // HSTART gets HEADOLD as read, including values at no-flow cells.
  if (m.ISTRT != 0) std::copy(m.HEADOLD, m.HEADOLD + m.NCELLS, m.HSTART);

  for (auto& row : m.BUDVAL) row.fill(0.0f);
  // The output-control settings start from their defaults and take OC's unit before ocInitialise()
  // runs with them.
  oc_ = bas::OcSettings{};
  oc_.unit = m.PKGUNIT[kOC];
  bas::ocInitialise(m, oc_);
}

void Bas::stressPeriod(Model& m) {
  const int lu = m.LISTUNIT;
  float perlen = 0.0f;
  int nsteps = 0;
  float tsmult = 0.0f;
  io::readFixedOrFree(m.BASUNIT, m.FREEFMT != 0, AQX_FMT("(F10.0,I10,F10.0)"), perlen, nsteps, tsmult);
  io::write(lu,
            AQX_FMT("('1'/28X,'STRESS PERIOD NO.',I4,', LENGTH =',G15.7/28X,46('-')//30X,'NUMBER OF TIME "
                    "STEPS =',I6//31X,'MULTIPLIER FOR DELT =',F10.3)"),
            m.KPERIOD, perlen, nsteps, tsmult);
  // NSTEPS and TSMULT are stored before they are checked; a bad value stops the run anyway.
  m.NSTEPS = nsteps;
  m.TSMULT = tsmult;
  if (nsteps < 1) {
    io::write(lu, AQX_FMT("(1X/1X,'THERE MUST BE AT LEAST ONE TIME STEP')"));
    io::stopRun();
  }
  // The negated comparison also catches a NaN length, which a plain perlen <= 0 test would let
  // through.
  if (!(perlen > 0.0f)) {
    io::write(lu, AQX_FMT("(1X/1X,'PERLEN MUST BE GREATER THAN 0.0')"));
    io::stopRun();
  }
  if (!(tsmult > 0.0f)) {
    io::write(lu, AQX_FMT("(1X/1X,'TSMULT MUST BE GREATER THAN 0.0')"));
    io::stopRun();
  }

  // First step length, so that the geometric series of the period's steps adds up to PERLEN.
  float delt = perlen / static_cast<float>(nsteps);
  // With a multiplier of exactly 1 the geometric formula would divide 0 by 0, so equal steps are
  // used instead.
  if (tsmult != 1.0f) {
    const float numerator = perlen * (1.0f - tsmult);
    // DELT = PERLEN (1 - r) / (1 - r**n). For PERLEN 7, three steps and r 2, this gives -7 / -7 =
    // 1, so the steps are 1, 2 and 4, which add up to 7.
    delt = numerator / (1.0f - powInt(tsmult, nsteps));
  }
  m.DELT = delt;
  io::write(lu, AQX_FMT("(1X/28X,'INITIAL TIME STEP SIZE =',G15.7)"), m.DELT);
  // PERTIME restarts with each period; advance() adds each step to it and to TOTTIME.
  m.PERTIME = 0.0f;
}

void Bas::advance(Model& m) {
  // Step 1 keeps the first length set by stressPeriod(); each later step multiplies the previous
  // length, so stressPeriod() must run before the period's first advance().
  if (m.KSTEP != 1) m.DELT = m.TSMULT * m.DELT;
  m.TOTTIME = m.TOTTIME + m.DELT;
  m.PERTIME = m.PERTIME + m.DELT;
  // At the start of the step, HEADOLD takes the previous solution rounded to float.
  for (std::int64_t c = 0; c < m.NCELLS; ++c) m.HEADOLD[c] = static_cast<float>(m.HEADNEW[c]);
}

// Both terms restart from zero in each iteration before the other packages add their parts.
void Bas::formulate(Model& m) {
  std::fill(m.HCOEF, m.HCOEF + m.NCELLS, 0.0f);
  std::fill(m.RHS, m.RHS + m.NCELLS, 0.0f);
}

void Bas::outputControl(Model& m) {
  bas::ocStep(m, oc_);
}

void Bas::output(Model& m) {
  if (m.CONVERGED == 0) {
    io::write(m.LISTUNIT,
              AQX_FMT("(1X/11X,'****FAILED TO CONVERGE IN TIME STEP',I3,' OF STRESS PERIOD',I3,'****')"),
              m.KSTEP, m.KPERIOD);
  }
  bool printed = false;
  if (m.HDOUTFLAG != 0) {
    // The call comes before the || so that drawdown output still runs after head output has
    // printed; the reversed order would skip it.
    printed = bas::headOutput(m, oc_) || printed;
    printed = bas::drawdownOutput(m, oc_) || printed;
  }
  if (m.BUDPRTFLAG != 0) {
    bas::printBudget(m);
    printed = true;
  }
  // The time summary and the page eject are written only when some output was printed in this
  // step.
  if (printed) {
    bas::printTimeSummary(m);
    io::write(m.LISTUNIT, AQX_FMT("('1')"));
  }
}

}  // namespace aqx

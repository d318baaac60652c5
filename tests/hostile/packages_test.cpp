// Hostile input to every package, starting from the whole-model fuzz seeds: counts over their
// maximum and negative, cells, layers, segments and reaches outside their ranges, periods and
// steps of zero length, damaged restart records. Every case must stop with its own message and a
// nonzero status of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "hostile/every_package.hpp"

namespace aqx::test {
namespace {

// Seeds that everyPackageModel turns into whole models. Every seed is checked untouched below; the
// edit cases use only "bcf_solver0" and the restart cases only "tlk_restart".
const char* const kSeeds[] = {"bcf_solver0", "bcf_solver1",   "bcf_solver2", "bcf_solver3", "gfd_solver0",
                              "gfd_solver1", "free_variants", "steady",      "wetting",     "tlk_restart"};

// This is the baseline. Each seed must run to status 0, so a stop in a hostile case below comes
// from its edit and not from a seed that was already broken.
TEST(HostilePackages, TheUntouchedModelsRun) {
  for (const char* seed : kSeeds) {
    // Names the seed in any failure, since all seeds share one test.
    SCOPED_TRACE(seed);
    TempDir dir;
    RunResult r = runFiles(dir, everyPackageModel(seed));
    EXPECT_EQ(r.status, 0) << r.err << allText(dir, r, model_input::kListing).substr(0, 0);
  }
}

// One line of one file replaced.
struct Edit {
  // Label put into SCOPED_TRACE, so a failing case can be told apart from the others in the same
  // loop.
  const char* what;
  // Name of a file in the model, as fileOf looks it up.
  const char* file;
  // from must appear verbatim in that file, and only its first occurrence is replaced by to. Texts
  // such as "         2\n         1         2" tie a count to the record that follows it, so the
  // intended line is the one hit.
  std::string from, to;
  // Text handed to expectCleanStop as the message the stop must contain.
  const char* mention;
};

// For example, raising the WEL count from 2 to 3 while its maximum stays 2 must stop with "NWELLS(
// 3) IS GREATER THAN MXWELL(   2)".
TEST(HostilePackages, CountsCellsAndPeriodsOutOfRange) {
  const Edit edits[] = {
      {"WEL count over its maximum", "m.wel", "         2\n         1         2",
       "         3\n         1         2", "NWELLS(   3) IS GREATER THAN MXWELL(   2)"},
      {"WEL layer outside the grid", "m.wel", "         1         2         3      -0.5",
       "         3         2         3      -0.5",
       "WEL ENTRY     1 IS OUTSIDE THE GRID: LAYER     3, ROW     2, COLUMN     3"},
      {"DRN row outside the grid", "m.drn", "         1         3         2",
       "         1         4         2",
       "DRN ENTRY     1 IS OUTSIDE THE GRID: LAYER     1, ROW     4, COLUMN     2"},
      {"RIV column outside the grid", "m.riv", "         1         1         3       9.5",
       "         1         1         0       9.5",
       "RIV ENTRY     1 IS OUTSIDE THE GRID: LAYER     1, ROW     1, COLUMN     0"},
      {"GHB count over its maximum", "m.ghb", "         1\n         2         3",
       "         5\n         2         3", "NBOUND(   5) IS GREATER THAN MXBND(   1)"},
      {"CHD cell outside the grid", "m.chd", "         1         1         1      10.0",
       "         1         1         9      10.0",
       "CHD ENTRY     1 IS OUTSIDE THE GRID: LAYER     1, ROW     1, COLUMN     9"},
      {"CHD count over its maximum", "m.chd", "         1\n         1         1",
       "         2\n         1         1", "NCHDCELLS(   2) IS GREATER THAN MXCHDCELLS(   1)"},
      {"HFB cell outside the grid", "m.hfb", "         2         2         2         3",
       "         2         2         2         5", "ERROR DETECTED IN LOCATION DATA OF BARRIER NO.   1"},
      {"HFB counts over the total", "m.hfb", "         1\n         1\n", "         1\n         2\n",
       "BARRIER NO.     2 IS BEYOND THE TOTAL OF     1 HORIZONTAL FLOW BARRIERS"},
      {"STR reach count over its maximum", "m.str", "         2         0         0\n",
       "         3         0         0\n", "NSTREM(   3) IS GREATER THAN MXSTRM(   2)"},
      {"STR segment outside its range", "m.str", "    1    2    3    2    1", "    1    2    3    9    1",
       "STREAM REACH     2 HAS SEGMENT NUMBER     9 AFTER SEGMENT     1"},
      {"STR reach cell outside the grid", "m.str", "    1    2    2    1    1", "    3    2    2    1    1",
       "STREAM REACH     1 IS OUTSIDE THE GRID: LAYER     3, ROW     2, COLUMN     2"},
      {"STR tributary outside the segments", "m.str", "    0\n    1\n", "    0\n    7\n",
       "STREAM SEGMENT     2 HAS TRIBUTARY     7, NOT BETWEEN 0 AND NSEGMENT(     2)"},
      {"STR diversion outside the segments", "m.str", "         0\n         0\n        -1",
       "         0\n         5\n        -1",
       "STREAM SEGMENT     2 IS DIVERTED FROM SEGMENT     5, NOT BETWEEN 0 AND NSEGMENT(     2)"},
      {"FHB flow cell outside the grid", "m.fhb", "2 2 4 0", "2 2 5 0",
       "FHB SPECIFIED-FLOW CELL     1 IS OUTSIDE THE GRID: LAYER          2, ROW          2, COLUMN          "
       "5"},
      {"FHB head cell layer outside the grid", "m.fhb", "1 3 4 0", "3 3 4 0",
       "FHB SPECIFIED-HEAD CELL     1 IS OUTSIDE THE GRID: LAYER          3, ROW          3, COLUMN          "
       "4"},
      {"FHB negative number of times", "m.fhb", "3 1 1 0 40 0 0", "-3 1 1 0 40 0 0",
       "NOT ENOUGH TIMES SPECIFIED FOR FHB1 PACKAGE."},
      {"RES negative reservoir count", "m.res", "         1        40         1",
       "        -1        40         1", "ABORTING, NUMBER OF RESERVOIRS LESS THAN 1..."},
      {"TLK units not fewer than layers", "m.tlk", "         1        40         3",
       "         2        40         3", "2 CONFINING UNITS EXCEED THE MAXIMUM ALLOWABLE FOR THIS PROBLEM"},
      {"TLK confining layer outside the grid", "m.tlk", "\n 1\n", "\n 2\n",
       "CONFINING UNIT   1 LIES BELOW LAYER   2: THE LAYER ABOVE MUST BE 1 TO   1"},
      {"zero-length period", "m.bas", "       2.0         2       1.2", "       0.0         2       1.2",
       "PERLEN MUST BE GREATER THAN 0.0"},
      {"period of no steps", "m.bas", "       2.0         2       1.2", "       2.0         0       1.2",
       "THERE MUST BE AT LEAST ONE TIME STEP"},
      {"negative number of steps", "m.bas", "       2.0         2       1.2",
       "       2.0        -3       1.2", "THERE MUST BE AT LEAST ONE TIME STEP"},
      {"step multiplier of zero", "m.bas", "       2.0         2       1.2", "       2.0         2       0.0",
       "TSMULT MUST BE GREATER THAN 0.0"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    // A fresh model for each case, so each edit is tested alone and edits never pile up.
    model_input::Files files = everyPackageModel("bcf_solver0");
    std::string& text = fileOf(files, e.file);
    const std::size_t at = text.find(e.from);
    // If a seed no longer contains the anchor text, the test stops here. Without this, it would
    // run an unedited model and judge that run instead.
    ASSERT_NE(at, std::string::npos) << e.from;
    // Replaces exactly from.size() characters. The rest of the file keeps its layout.
    text.replace(at, e.from.size(), e.to);
    // Each run gets its own directory, so no case sees files left by an earlier one.
    TempDir dir;
    expectCleanStop(dir, runFiles(dir, files), e.mention);
  }
}

// The restart record TLK reads at the start: too short for the grid, a previous step length that
// is not positive (it divides), and numbers that are not finite.
TEST(HostilePackages, DamagedTlkRestartRecord) {
  // whole stays untouched and is copied again for every case. probe is used only to read the
  // original in.rst.
  const model_input::Files whole = everyPackageModel("tlk_restart");
  model_input::Files probe = whole;
  const std::string record = fileOf(probe, "in.rst");
  // The cases below write value 11, whose bytes start at offset 40, so the record must run past
  // that point.
  ASSERT_GT(record.size(), 40u);
  // place counts 4-byte values from 1. Place 1 overwrites bytes 0 to 3, and place 11 overwrites
  // bytes 40 to 43. The float's bytes are copied in host order into a copy of the record.
  auto withValue = [&](int place, float v) {
    std::string r = record;
    std::memcpy(r.data() + 4 * (place - 1), &v, 4);
    return r;
  };
  // NaN and infinity give values that are not finite, for the finiteness check; the zero case hits
  // the positivity check on the step length instead.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each case supplies the whole content of in.rst and the text its stop message must contain.
  const struct {
    const char* what;
    std::string bytes;
    std::string mention;
  } cases[] = {
      {"empty", "", "RESTART RECORD ON UNIT  46 HAS           0 BYTES"},
      {"one value", record.substr(0, 4), "RESTART RECORD ON UNIT  46 HAS           4 BYTES"},
      {"half", record.substr(0, record.size() / 2), "RESTART RECORD ON UNIT  46 HAS"},
      {"one byte short", record.substr(0, record.size() - 1), "RESTART RECORD ON UNIT  46 HAS"},
      {"previous step of zero", withValue(1, 0.0f),
       "TLK RESTART RECORD AT VALUE     1 MUST BE GREATER THAN 0.0"},
      {"time not a number", withValue(2, nan), "TLK RESTART RECORD AT VALUE     2 IS NOT A FINITE NUMBER"},
      {"state infinite", withValue(11, inf), "TLK RESTART RECORD AT VALUE    11 IS NOT A FINITE NUMBER"},
      {"last state not a number", withValue(static_cast<int>(record.size() / 4), nan),
       "IS NOT A FINITE NUMBER"},
  };
  // Cases share nothing except the untouched whole model, so their order does not matter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model_input::Files files = whole;
    // Only the restart file changes. Every package file stays as in the working seed, so the stop
    // must come from reading the record.
    fileOf(files, "in.rst") = c.bytes;
    TempDir dir;
    // For the last value, record.size() / 4 picks the final whole 4-byte value, so the check must
    // reach the end of the record.
    expectCleanStop(dir, runFiles(dir, files), c.mention);
  }
}

}  // namespace
}  // namespace aqx::test

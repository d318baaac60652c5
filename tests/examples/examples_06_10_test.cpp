// Runs the bundled examples 06 to 10 and checks each against the numbers its README promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/binary_files.hpp"
#include "support/budget_listing.hpp"
#include "support/e2e.hpp"
#include "support/example_check.hpp"

namespace aqx::test {
namespace {

// An example copied into a scratch folder and run there with one name file.
struct ExampleRun {
  // Scratch folder that holds the copied example and every file each run writes, so later runs in
  // one test see the outputs of earlier ones.
  TempDir dir;
  RunResult result;
  std::vector<ListedBudget> budgets;

  // Copies the example and runs it once; tests that need more name files call run() again in the
  // same folder.
  ExampleRun(const std::string& name, const std::string& nameFile) {
    copyExample(name, dir.path());
    run(nameFile);
  }
  void run(const std::string& nameFile) {
    // Each call replaces result and budgets, so both always describe the latest run only.
    result = runAquifex(dir.path(), {nameFile}, "", {60, 0});
    // Listing name comes from the name file: "fault.nam" gives "fault.lst"; with no dot, rfind
    // returns npos and the whole name is kept, so "fault" gives "fault.lst".
    const std::string lst = nameFile.substr(0, nameFile.rfind('.')) + ".lst";
    // A missing listing leaves budgets empty, which expectSoundRun reports as a failure.
    budgets = dir.exists(lst) ? listedBudgets(dir.readText(lst)) : std::vector<ListedBudget>{};
  }
  std::vector<LayerRecord> heads(const std::string& file) const { return readLayerFile(dir.readBytes(file)); }
  std::vector<BudgetRecord> cellFlows(const std::string& file) const {
    return readBudgetFile(dir.readBytes(file));
  }
};

// The run ended well and every budget it printed closes.
void expectSoundRun(const ExampleRun& r) {
  // ASSERT inside a void helper only leaves the helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  ASSERT_EQ(r.result.status, 0) << r.result.out << r.result.err;
  ASSERT_FALSE(r.budgets.empty());
  for (const ListedBudget& b : r.budgets) {
    // Both the volume and the rate discrepancy of every printed budget must stay under 0.1 in
    // absolute value.
    EXPECT_LT(std::fabs(b.discrepancyVolume), 0.1) << "period " << b.kper << " step " << b.kstep;
    EXPECT_LT(std::fabs(b.discrepancyRate), 0.1) << "period " << b.kper << " step " << b.kstep;
  }
}

void expectCheck(const std::string& example, const std::string& what, double measured) {
  // Expected value and tolerance are looked up by example name and by this exact description
  // string, so a misspelled `what` finds a different entry or none.
  const ExampleCheck c = exampleCheck(example, what);
  EXPECT_NEAR(measured, c.value, c.tolerance) << what;
}

// Head of (layer, row, column) in the last record of that layer.
double lastHead(const std::vector<LayerRecord>& heads, int layer, int row, int column) {
  // Walks backward so the latest record of the layer, the end of the run, is used.
  for (auto r = heads.rbegin(); r != heads.rend(); ++r) {
    if (r->layer == layer) return r->at(row, column);
  }
  // A missing layer is a non-fatal failure and returns NaN, so any comparison made with the result
  // fails too.
  ADD_FAILURE() << "no head record for layer " << layer;
  return std::nan("");
}

// Returns the first match in file order; labels carry their fixed-width padding and must match
// character for character.
const BudgetRecord* findRecord(const std::vector<BudgetRecord>& records, const std::string& label, int kper,
                               int kstep) {
  for (const BudgetRecord& r : records) {
    if (r.label == label && r.kper == kper && r.kstep == kstep) return &r;
  }
  ADD_FAILURE() << "no record \"" << label << "\" for period " << kper << " step " << kstep;
  // Callers must assert non-null before dereferencing.
  return nullptr;
}

TEST(Examples, FaultBarrierFollowsTheSeriesResistances) {
  const std::string name = "06-fault-barrier";
  ExampleRun r(name, "fault.nam");
  ASSERT_NO_FATAL_FAILURE(expectSoundRun(r));
  // Inflow and outflow at constant heads must agree within 1e-3, so rateIn alone stands for the
  // flow through the aquifer.
  const ListedBudgetRow& ch = r.budgets.back().row("   CONSTANT HEAD");
  EXPECT_NEAR(ch.rateIn, ch.rateOut, 1e-3);
  expectCheck(name, "flow through the aquifer", ch.rateIn);

  const auto flows = r.cellFlows("fault.cbc");
  const BudgetRecord* right = findRecord(flows, "FLOW RIGHT FACE ", 1, 1);
  ASSERT_NE(right, nullptr);
  // Column 5's right face of rows 1 to 3 is checked against one shared expected value.
  for (int i = 1; i <= 3; ++i) expectCheck(name, "flow through the fault in one row", right->at(1, i, 5));

  const auto heads = r.heads("fault.hds");
  // Drop from column 5 to column 6, the cells on either side of the face checked above.
  for (int i = 1; i <= 3; ++i)
    expectCheck(name, "head drop across the fault", lastHead(heads, 1, i, 5) - lastHead(heads, 1, i, 6));
}

TEST(Examples, ReservoirLeaksAtTheHandComputedRates) {
  const std::string name = "07-reservoir";
  ExampleRun r(name, "res.nam");
  ASSERT_NO_FATAL_FAILURE(expectSoundRun(r));
  const ListedBudgetRow& leakage = r.budgets.back().row(" RESERV. LEAKAGE");
  // Leakage only ever enters the aquifer, and the constant-head outflow must carry it away within
  // 0.05.
  EXPECT_EQ(leakage.rateOut, 0.0);
  expectCheck(name, "total reservoir leakage", leakage.rateIn);
  EXPECT_NEAR(r.budgets.back().row("   CONSTANT HEAD").rateOut, leakage.rateIn, 0.05);

  const auto flows = r.cellFlows("res.cbc");
  const BudgetRecord* cells = findRecord(flows, " RESERV. LEAKAGE", 1, 1);
  ASSERT_NE(cells, nullptr);
  expectCheck(name, "leakage through the bed of column 3", cells->at(1, 1, 3));
  EXPECT_EQ(cells->at(1, 1, 4), 0.0f);  // dry: its land lies above the stage
  EXPECT_EQ(cells->at(1, 1, 5), 0.0f);
  expectCheck(name, "head in column 1", lastHead(r.heads("res.hds"), 1, 1, 1));

  // The reservoir's line of the conditions table: number, stage, area, volume.
  const std::vector<std::string> lst = lines(r.dir.readText("res.lst"));
  bool found = false;
  // i + 3 < size keeps lst[i + 3] in range; the data line sits three lines below the heading,
  // which must begin its line. Every printed table is checked, so all periods must agree.
  for (std::size_t i = 0; i + 3 < lst.size(); ++i) {
    if (lst[i].find(" RESERVOIR CONDITIONS FOR STRESS PERIOD") != 0) continue;
    int number = 0;
    double stage = 0.0, area = 0.0, volume = 0.0;
    ASSERT_EQ(std::sscanf(lst[i + 3].c_str(), "%d %lf %lf %lf", &number, &stage, &area, &volume), 4)
        << lst[i + 3];
    EXPECT_EQ(number, 1);
    EXPECT_NEAR(stage, 12.5, 1e-4);
    expectCheck(name, "flooded area", area);
    expectCheck(name, "reservoir volume", volume);
    found = true;
  }
  EXPECT_TRUE(found);
}

TEST(Examples, AquitardLeakageFollowsTheClosedForms) {
  const std::string name = "08-aquitard-leakage";
  ExampleRun r(name, "aquitard.nam");
  ASSERT_NO_FATAL_FAILURE(expectSoundRun(r));
  // Exactly three budgets must be printed; the last one is checked.
  ASSERT_EQ(r.budgets.size(), 3u);
  const ListedBudget& last = r.budgets.back();
  expectCheck(name, "steady leakage through the aquitard", last.row("    C.H. LEAKAGE").rateIn);
  EXPECT_NEAR(last.row("   CONSTANT HEAD").rateOut, last.row("    C.H. LEAKAGE").rateIn, 0.01);
  const ListedBudgetRow& bed = last.row("    C.B. STORAGE");
  expectCheck(name, "water released from aquitard storage", bed.volIn - bed.volOut);

  // The flow out of the base is kept as the flow into the base, negative, in the layer above.
  const auto flows = r.cellFlows("aquitard.cbc");
  // The descriptions pair step 10 with 0.2 days and step 25 with 0.5 days.
  const struct {
    int kstep;
    const char* what;
  } early[] = {{10, "flow out of the aquitard base at 0.2 days"},
               {25, "flow out of the aquitard base at 0.5 days"}};
  for (const auto& e : early) {
    const BudgetRecord* base = findRecord(flows, "    FLOW IN BASE", 1, e.kstep);
    const BudgetRecord* top = findRecord(flows, "     FLOW IN TOP", 1, e.kstep);
    ASSERT_TRUE(base && top);
    expectCheck(name, e.what, -base->at(1, 1, 2));
    // Early on the aquitard drains mostly from storage: far less enters its top.
    EXPECT_LT(top->at(1, 1, 2), 0.6 * -base->at(1, 1, 2)) << e.what;
  }
}

TEST(Examples, FhbPumpingRecordIsIntegratedOverEachStep) {
  const std::string name = "09-fhb-pumping";
  ExampleRun r(name, "pumping.nam");
  ASSERT_NO_FATAL_FAILURE(expectSoundRun(r));
  // Seven budgets; the specified-flow row must show no inflow in any of them.
  ASSERT_EQ(r.budgets.size(), 7u);
  const std::string label = " SPECIFIED FLOWS";
  for (const ListedBudget& b : r.budgets) EXPECT_EQ(b.row(label).rateIn, 0.0);
  expectCheck(name, "volume pumped in 40 days", r.budgets.back().row(label).volOut);
  expectCheck(name, "pumping rate in step 2", r.budgets[1].row(label).rateOut);
  expectCheck(name, "pumping rate in the last step", r.budgets.back().row(label).rateOut);

  const auto flows = r.cellFlows("pumping.cbc");
  const BudgetRecord* step2 = findRecord(flows, label, 1, 2);
  ASSERT_NE(step2, nullptr);
  // The cell-by-cell value is negative for withdrawal; negated, it must meet the same check as the
  // listed step-2 rate.
  expectCheck(name, "pumping rate in step 2", -step2->at(1, 1, 5));
}

// Largest difference between the layer-2 heads of period 2 of the whole run and those of the
// continued run, step by step.
double largestRecoveryDifference(const std::vector<LayerRecord>& whole,
                                 const std::vector<LayerRecord>& second) {
  // a takes the layer-2 records of period 2 of the whole run, b every layer-2 record of the
  // continued run; only cell (1,1) is compared.
  std::vector<float> a, b;
  for (const LayerRecord& r : whole)
    if (r.kper == 2 && r.layer == 2) a.push_back(r.at(1, 1));
  for (const LayerRecord& r : second)
    if (r.layer == 2) b.push_back(r.at(1, 1));
  EXPECT_EQ(a.size(), 40u);
  EXPECT_EQ(a.size(), b.size());
  // A size mismatch returns NaN, so the caller's expectCheck fails as well.
  if (a.empty() || a.size() != b.size()) return std::nan("");
  double worst = 0.0;
  // Values are widened to double before subtracting, so the difference itself adds no float
  // rounding.
  for (std::size_t t = 0; t < a.size(); ++t) worst = std::max(worst, std::fabs(double(a[t]) - double(b[t])));
  return worst;
}

TEST(Examples, RunContinuedFromTheRestartRecordMatchesTheWholeRun) {
  const std::string name = "10-tlk-restart";
  ExampleRun r(name, "whole.nam");
  ASSERT_NO_FATAL_FAILURE(expectSoundRun(r));
  // Whole-run heads are read into memory before later runs write to the same folder.
  const auto whole = r.heads("whole.hds");
  // The first part must leave first.rst; the second run must then report reading a restart record
  // at time 2.
  r.run("first.nam");
  ASSERT_NO_FATAL_FAILURE(expectSoundRun(r));
  ASSERT_TRUE(r.dir.exists("first.rst"));
  r.run("second.nam");
  ASSERT_NO_FATAL_FAILURE(expectSoundRun(r));
  EXPECT_NE(r.dir.readText("second.lst")
                .find(" A RESTART RECORD FOR TRANSIENT LEAKAGE HAS BEEN READ FOR TIME=   2.000000"),
            std::string::npos);
  expectCheck(name, "largest head difference between the continued and the uninterrupted run",
              largestRecoveryDifference(whole, r.heads("second.hds")));

  // The same continuation with the restart unit cleared.
  std::string tlk = r.dir.readText("second.tlk");
  // The 10-wide field at offsets 40 to 49 must hold 46 before it is overwritten; the replacement
  // keeps the width, so later fields stay in their columns.
  ASSERT_EQ(tlk.substr(40, 10), "        46");
  tlk.replace(40, 10, "         0");
  r.dir.write("second.tlk", tlk);
  r.run("second.nam");
  ASSERT_NO_FATAL_FAILURE(expectSoundRun(r));
  // This case has its own check entry, separate from the continuation that read the restart
  // record.
  expectCheck(name, "largest head difference when continued without the restart record",
              largestRecoveryDifference(whole, r.heads("second.hds")));
}

}  // namespace
}  // namespace aqx::test

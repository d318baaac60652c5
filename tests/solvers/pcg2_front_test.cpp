// The flags that route PCG2's products of the scaled system between plain and exact products:
// the limit below which a number is tiny, which groups of cells a row's flags mark, and which
// groups then take exact products. The flags decide only the speed (both ways give the same
// values, which the package's call tests check), so what is checked here is that no group that
// may meet a tiny value is left to the plain products, and that groups far from one are.
#include "solvers/pcg2_front.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace aqx::pcg2front {
namespace {

constexpr double kLeastNormal = 1.1754943508222875e-38;

TEST(Pcg2Front, TinyLimitKeepsProductsNormal) {
  // Above the limit, `products` successive products with multipliers of at least `least` stay
  // normal; the limit is a power of two, so it is within a factor 2^products of the least such.
  for (const float least : {1.0f, 0.75f, 0.5f, 1e-3f, 3.3e-7f, 2e-20f}) {
    for (const int products : {1, 2, 3}) {
      const float limit = std::bit_cast<float>(tinyBelow(least, products));
      const double kept = std::pow(static_cast<double>(least), products) * limit;
      const std::string at = std::to_string(least) + " x" + std::to_string(products);
      if (limit == std::numeric_limits<float>::infinity()) {  // no float is large enough
        EXPECT_LT(std::pow(static_cast<double>(least), products) * std::numeric_limits<float>::max(),
                  kLeastNormal)
            << at;
        continue;
      }
      EXPECT_GE(kept, kLeastNormal) << at;
      if (limit > std::numeric_limits<float>::min()) {
        EXPECT_LT(kept, kLeastNormal * std::ldexp(1.0, products)) << at;
      }
    }
  }
  // Multipliers of 1 or more: only subnormal numbers are tiny. None (infinity): the same. A
  // subnormal or zero multiplier: every finite nonzero number is.
  EXPECT_EQ(tinyBelow(1.0f, 1), 0x00800000u);
  EXPECT_EQ(tinyBelow(8.0f, 3), 0x00800000u);
  EXPECT_EQ(tinyBelow(std::numeric_limits<float>::infinity(), 2), 0x00800000u);
  EXPECT_EQ(tinyBelow(0.0f, 1), 0x7f800000u);
  EXPECT_EQ(tinyBelow(1e-40f, 2), 0x7f800000u);
  EXPECT_EQ(tinyBelow(std::numeric_limits<float>::quiet_NaN(), 1), 0x7f800000u);
}

// A grid of nl x nr x nc cells (no matrix: the flags read only the vectors).
Grid gridOf(int nl, int nr, int nc) {
  return Grid{nc,      nr,      nl,     static_cast<std::int64_t>(nr) * nc, strideFor(nc), nullptr,
              nullptr, nullptr, nullptr};
}

// Whether group m's flag with reach `reach` takes column j: its own cells and those within
// `reach` of them, and the end cell at either end of the row for the group at that end.
bool reaches(int nc, int m, int j, int reach) {
  const int groups = strideFor(nc) - 3;
  const int first = m == 0 ? 0 : 1 + 16 * m - reach;
  const int last = m == groups - 1 ? nc - 1 : std::min(nc - 2, 16 + 16 * m) + reach;
  return j >= first && j <= last;
}

TEST(Pcg2Front, FlagsMarkTheGroupsWithinReachOfATinyValue) {
  if (!available()) GTEST_SKIP() << "no 512-bit kernels on this processor";
  const std::uint32_t limit = tinyBelow(1e-3f, 1);  // 2^-116
  const float below = std::ldexp(1.0f, -117), at = std::ldexp(1.0f, -116);
  // Values that are tiny and values that are not: zeros, the limit itself, normal numbers.
  const float tiny[] = {below, -below, 1e-40f, -std::numeric_limits<float>::denorm_min()};
  const float notTiny[] = {0.0f, -0.0f, at, -at, 1.0f, std::numeric_limits<float>::infinity()};
  for (const int reach : {0, 1, 3, 16}) {
    for (const int nc : {3, 4, 5, 17, 18, 19, 20, 21, 34, 36, 40}) {
      const Grid g = gridOf(1, 2, nc);
      const int groups = g.stride - 3;
      for (int j = 0; j < nc; ++j) {
        for (const float v : tiny) {
          std::vector<float> x(static_cast<std::size_t>(2 * nc), 1.0f);
          x[static_cast<std::size_t>(nc + j)] = v;
          std::vector<std::uint8_t> f(static_cast<std::size_t>(2 * g.stride), 0);
          EXPECT_TRUE(flagRow(g, x.data(), 1, limit, reach, f.data()));
          for (int m = 0; m < groups; ++m)
            EXPECT_EQ(f[static_cast<std::size_t>(g.stride + 1 + m)], reaches(nc, m, j, reach) ? 1 : 0)
                << "reach " << reach << " nc " << nc << " column " << j << " value " << v << " group " << m;
          EXPECT_EQ(f[static_cast<std::size_t>(g.stride)], 0);
          EXPECT_EQ(f[static_cast<std::size_t>(2 * g.stride - 1)], 0);
        }
      }
      std::vector<float> x(static_cast<std::size_t>(2 * nc));
      for (std::size_t n = 0; n < x.size(); ++n) x[n] = notTiny[n % std::size(notTiny)];
      std::vector<std::uint8_t> f(static_cast<std::size_t>(2 * g.stride), 0);
      EXPECT_FALSE(flagRow(g, x.data(), 0, limit, reach, f.data()));
      EXPECT_FALSE(flagRow(g, x.data(), 1, limit, reach, f.data()));
      for (const std::uint8_t b : f) EXPECT_EQ(b, 0) << "reach " << reach << " nc " << nc;
    }
  }
}

// One tiny value in a grid, at each of a spread of cells, with the flags as flagRow would set
// them (a reach of one cell for readersOfTiny, three for the spreads). Every group that reads the
// cell (in its own row, as a cell or an east or west neighbour; in the rows and layers next to it,
// as a cell's neighbour) must be marked by readersOfTiny, and no group more than a cell away from
// it. The spreads must mark exactly the groups with a cell within three cells, rows and layers of
// it.
TEST(Pcg2Front, GroupsThatMayReadATinyValueAreMarked) {
  const int nl = 8, nr = 9, nc = 53;  // groups of 16 between the end cells: 16, 16, 16, 3
  const Grid g = gridOf(nl, nr, nc);
  const int rows = nl * nr, groups = g.stride - 3, radius = 3;
  for (int k = 0; k < nl; k += 3) {
    for (int i = 0; i < nr; i += 4) {
      for (const int j : {0, 1, 16, 17, 30, 48, 49, 51, 52}) {
        const int at = k * nr + i;
        std::vector<std::uint8_t> f(static_cast<std::size_t>(rows) * g.stride, 0), f3(f.size(), 0);
        for (int m = 0; m < groups; ++m) {
          f[static_cast<std::size_t>(at) * g.stride + 1 + m] = reaches(nc, m, j, kReadersReach) ? 1 : 0;
          f3[static_cast<std::size_t>(at) * g.stride + 1 + m] = reaches(nc, m, j, radius) ? 1 : 0;
        }
        std::vector<std::uint8_t> fAny(static_cast<std::size_t>(rows), 0), eAny(fAny.size());
        fAny[static_cast<std::size_t>(at)] = 1;
        std::vector<std::uint8_t> e(f.size()), d(f.size()), need(static_cast<std::size_t>(groups));
        for (int r = 0; r < rows; ++r)
          eAny[r] = spreadInLayer(g, f3.data(), fAny.data(), r, radius, e.data());
        for (int r = 0; r < rows; ++r) {
          // Without a flag to spread the row is left as it is: none of its groups marked.
          if (!spreadAcrossLayers(g, e.data(), eAny.data(), r, radius, d.data()))
            std::fill_n(d.begin() + static_cast<std::ptrdiff_t>(r) * g.stride + 1, groups, 0);
        }
        for (int r = 0; r < rows; ++r) {
          const int kr = r / nr, ir = r % nr;
          if (!readersOfTiny(g, f.data(), fAny.data(), r, need.data()))
            std::fill(need.begin(), need.end(), 0);
          const int dk = std::abs(kr - k), di = std::abs(ir - i);
          for (int m = 0; m < groups; ++m) {
            const int first = 1 + 16 * m, last = std::min(nc - 2, 16 + 16 * m);
            // The group reads column j of the tiny cell's row, or of a row next to it.
            const bool sameRow = r == at && j >= first - 1 && j <= last + 1;
            const bool nextRow = dk + di == 1 && j >= first && j <= last;
            const std::string where = "cell " + std::to_string(k) + "," + std::to_string(i) + "," +
                                      std::to_string(j) + " row " + std::to_string(r) + " group " +
                                      std::to_string(m);
            const std::uint8_t marked = need[static_cast<std::size_t>(m)];
            if (sameRow || nextRow) {
              EXPECT_EQ(marked, 1) << where;
            }
            // And no more than the groups within a cell of it, in its row or the rows next to it.
            EXPECT_EQ(marked, dk + di <= 1 && reaches(nc, m, j, kReadersReach) ? 1 : 0) << where;
            const bool near = dk <= radius && di <= radius && reaches(nc, m, j, radius);
            EXPECT_EQ(d[static_cast<std::size_t>(r) * g.stride + 1 + m], near ? 1 : 0) << where;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace aqx::pcg2front

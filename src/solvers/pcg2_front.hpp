// Internal to PCG2: exact products for the polynomial preconditioner and the matrix product of
// the scaled system near subnormal numbers, for processors with the 512-bit instruction set.
//
// In a solve that starts from a local residual (constant heads, wells), each product spreads the
// residual one cell further, and the values at its front decay through the subnormal range. A
// single-precision product with a subnormal operand or result costs about a hundred times an
// ordinary one on current processors; in a model of 25 layers of 200 x 200 cells that was about
// half the time of an iteration. So the kernels (pcg2_kernels.cpp) take each row's cells between
// its end cells in groups of 16: a group near a "tiny" value takes its products here, in double
// precision rounded once to single (which gives exactly the single-precision products, see
// single_ops.hpp), every other group the plain ones. Every cell gets exactly the operations of
// the plain kernels, in the same order, whichever way its group goes: the flags decide only the
// speed.
//
// A tiny value is nonzero and below the magnitude from which products with the scaled matrix's
// coefficients and the polynomial's constants stay normal. Flagging each product's result would
// cost about as much as the products, so the polynomial's three products share the flags of the
// residual, with a limit low enough for three products in turn, spread three cells, rows and
// layers each way (as far as three products carry a value). The matrix product reads the search
// direction's own flags.
#pragma once

#include <cstdint>

namespace aqx::pcg2front {

// Whether the processor has what these kernels need (and the build has them).
bool available();

// The grid and the scaled matrix. A row's flags are `stride` bytes: a 0, one for each group of 16
// cells between the row's end cells (local columns 16 m + 1 .. 16 m + 16), the end cells' own
// folded into the first and the last group's (only the groups of their own row read them), and
// two more 0s.
struct Grid {
  int nc, nr, nl;
  std::int64_t nrc;
  int stride;
  const int* ib;
  const float *cr, *cc, *cv;
};
int strideFor(int nc);

// The bits of the least magnitude from which `products` successive products with numbers of
// magnitude at least `least` stay normal: below it a number is tiny. With `least` 0 (a subnormal
// multiplier) every finite nonzero number is tiny.
std::uint32_t tinyBelow(float least, int products);

// The flags of row `at` of x into f (the flags of all rows): 1 for the groups that hold a value
// below the limit `tiny`, or have one within `reach` cells of theirs in the row (0 <= reach <= 16;
// the end cells count as the first and the last group's at any reach). Returns whether the row
// has one.
bool flagRow(const Grid& g, const float* x, int at, std::uint32_t tiny, int reach, std::uint8_t* f);

// Flags spread over rows and layers: e's row `at` marks the groups flagged in f's rows of the
// same layer within `radius` of it; then d's row `at` marks the groups of e's rows in the layers
// within `radius` (same row). fAny and eAny tell for each row whether it has a flag (as flagRow
// and spreadInLayer return it); without any among the rows it takes, a spread returns false
// (spreadInLayer clears e's row, spreadAcrossLayers leaves d's as it is).
bool spreadInLayer(const Grid& g, const std::uint8_t* f, const std::uint8_t* fAny, int at, int radius,
                   std::uint8_t* e);
bool spreadAcrossLayers(const Grid& g, const std::uint8_t* e, const std::uint8_t* eAny, int at, int radius,
                        std::uint8_t* d);

// The reach in cells of the flags that readersOfTiny reads: a cell's east and west neighbours.
inline constexpr int kReadersReach = 1;

// need[m] for the groups m of row `at` (layer-major over the grid's rows): whether the group
// may read a tiny value of the vector whose flags, made with a reach of kReadersReach, are f: in
// its own row, its flag covers its east and west neighbours; in the rows and layers next to it,
// the same group's flags cover its neighbours. fAny tells for each row whether it has a flag; without
// any among the rows the groups read, returns false and leaves need as it is.
bool readersOfTiny(const Grid& g, const std::uint8_t* f, const std::uint8_t* fAny, int at,
                   std::uint8_t* need);

// Cells n .. n + count - 1 of row `at`, between its end cells, by exact products: out = c * rhs +
// A * in (A with unit negative diagonal), or with rhs null out = A * in; 0 for cells that are not
// variable-head. Each cell's terms are added in the plain kernels' order: east, west, south,
// north, below, above, then the constant term, then the cell's own value. With `dot`, returns
// acc + out . dot over the cells in natural order (each term out[m] * dot[m] in double), added as
// the cells come out so that the sum proceeds with the products; else acc as it is.
double exactCells(const Grid& g, const float* rhs, const float* in, float* out, float c, int at,
                  std::int64_t n, int count, const float* dot, double acc);

}  // namespace aqx::pcg2front

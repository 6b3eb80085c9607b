/*
 * Answers two lookups by lens type from constant tables: the field of view and the five polynomial
 * coefficients. Both public functions pass the code through RowOf, which gives one row index valid
 * for kFov and kPoly alike, or -1. Each then supplies its own fallback for -1, zero degrees or the
 * identity polynomial, so neither reports an error. The tables are never written, so calls need no
 * order or locking.
 */
#include "lens_table.h"

#include <cstdint>

namespace zor {
namespace {

// Sizes both tables and bounds RowOf. To add a type, raise this and extend kFov and kPoly
// together: surplus entries fail to compile, but missing ones are silently filled with zeros,
// which for kPoly means an all-zero polynomial instead of the identity.
constexpr int kRows = 103;  // lens types 1..103

// Coefficients run from the lowest power up, and their number must agree with the five values
// getLensDistortPoly copies.
struct Poly {
  double c[5];
};

// clang-format off
constexpr double kFov[kRows] = {
  220, 210, 170, 236, 0, 211, 0, 220, 210, 200.3,
  214, 200, 210, 210, 203, 210, 210, 191, 200, 0,
  190, 208, 205, 196, 200, 210, 190, 203, 196, 190,
  200, 210, 200, 151, 156.6, 0, 133.774, 200, 190, 200,
  200, 190, 190, 200, 200, 0, 0, 0, 0, 150,
  190, 190, 190, 190, 190, 210, 0, 150, 190, 0,
  0, 200, 82, 200, 0, 0, 0, 151, 0, 200,
  200, 0, 0, 150, 150, 0, 190, 190, 190, 150,
  150, 150, 190, 0, 200, 190, 190, 0, 150, 0,
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  0, 158, 155,
};

// Returns the angle unchanged, h(90) = 90. It fills the gaps in kPoly and also serves codes
// outside the table.
constexpr Poly I   = {{0, 1, 0, 0, 0}};
// h(90) = -0.0004 + 1.728 - 0.0640 - 0.0762 - 0.1636, about 1.424. The negative higher terms bend
// the curve over near 111 degrees, just past half of type 1's 220 degree field, so a height
// identifies one positive angle only up to there.
constexpr Poly P1  = {{-0.0004, 0.0192, -7.897e-06, -1.045e-07, -2.494e-09}};
constexpr Poly P3  = {{0, 0.033707, 0.00010995, -3.4202e-06, 9.3345e-09}};
constexpr Poly P4  = {{0.0007, 0.0183, 8.474e-06, -5.955e-07, 1.014e-09}};
constexpr Poly P6  = {{-0.0008, 0.018, -1.252e-05, -6.696e-08, -1.437e-09}};
constexpr Poly P8  = {{-0.0025, 0.0169, -3.679e-05, 6.7575e-07, -4.1093e-09}};
constexpr Poly P9  = {{0.0026, 0.0171, 1.219e-05, -2.7019e-07, -9.5596e-10}};
constexpr Poly P10 = {{0, 0.0166, -1.1297e-05, 1.3325e-07, -2.015e-09}};
constexpr Poly P11 = {{0, 0.0169, -1.8189e-05, 2.4828e-07, -2.6403e-09}};
constexpr Poly P12 = {{-0.001, 0.0331, -1.6306e-05, 1.3047e-07, -3.2436e-09}};
constexpr Poly P13 = {{-0.0028074, 0.024317, -5.045e-05, 1.1095e-06, -8.8568e-09}};
constexpr Poly P14 = {{-0.00087373, 0.015051, -1.3445e-05, 2.2256e-07, -2.0802e-09}};
constexpr Poly P15 = {{0, 0.018777, 1.3379e-05, -1.7029e-07, -3.38e-09}};
constexpr Poly P16 = {{0, 0.018393, -2.1462e-05, 4.0165e-07, -3.7618e-09}};
constexpr Poly P18 = {{0, 0.031036, -8.0394e-06, -3.3297e-07, -2.9722e-09}};
constexpr Poly P19 = {{0, 0.024134, -7.4557e-05, 2.0846e-06, -1.4576e-08}};
// With c1 = 1 the result stays close to the angle: h(90) is about 90.44, against 1.424 for P1.
// Rows therefore do not share one height scale, and raw values of different lens types cannot be
// compared directly.
constexpr Poly P21 = {{0, 1, -0.000198467, 4.4154e-06, -1.77966e-08}};
constexpr Poly P22 = {{0, 1, 0.000268828, 1.82414e-05, -1.54088e-07}};
constexpr Poly P23 = {{0, 0.020237, 1.2379e-05, -6.4541e-07, -4.954e-10}};
constexpr Poly P24 = {{0, 0.0256, -7.0571e-05, 2.2326e-06, -1.7215e-08}};
constexpr Poly P27 = {{0, 0.023693, -5.9584e-05, 1.8402e-06, -1.4809e-08}};
constexpr Poly P29 = {{0, 0.024029, -6.86e-05, 2.0052e-06, -1.4266e-08}};
constexpr Poly P30 = {{0, 0.019269, 6.4339e-06, 9.0452e-07, -9.2109e-09}};
constexpr Poly P31 = {{0, 0.10392, 1.8477e-05, 3.6264e-08, -2.2362e-08}};
constexpr Poly P32 = {{0, 1, -0.001663, 4.0685e-05, -3.4541e-07}};
// Used by types 34 and 68, for which kFov also holds the same value, 151.
constexpr Poly P34 = {{0, 0.05247669, -2.57248e-05, 8.14169254e-07, -7.908613e-09}};
constexpr Poly P35 = {{0, 0.09279641, -1.4925244e-05, 1.7604798e-06, -2.254106e-09}};
constexpr Poly P37 = {{0, 0.025880234, -0.000100010007, 5.29093e-06, -4.71066e-08}};
constexpr Poly P38 = {{0, 0.024336, -7.55532e-05, 2.13171e-06, -1.5040305e-08}};
constexpr Poly P39 = {{0, 0.0236785, -5.894477e-05, 1.810191e-06, -1.4521993e-08}};
constexpr Poly P40 = {{0, 0.0259398, -7.3377467e-05, 2.2925e-06, -1.7776969e-08}};
constexpr Poly P41 = {{0, 0.02413266, -7.451592e-05, 2.0839511e-06, -1.4573211e-08}};
constexpr Poly P42 = {{0, 0.024446313655691, -7.9118706055e-05, 2.24180908e-06, -1.5675326e-08}};
constexpr Poly P43 = {{0, 0.02586, -8.1e-05, 2.41e-06, -1.819e-08}};
constexpr Poly P44 = {{0, 0.02434, -7.555e-05, 2.132e-06, -1.504e-08}};
constexpr Poly P45 = {{0, 0.02956668, -1.437188e-05, 5.78260464e-07, -7.237882e-09}};
constexpr Poly P50 = {{0, 0.03638676938359, -5.4394828366e-05, 1.194065668e-06, -1.8897389e-08}};
constexpr Poly P52 = {{0, 0.02351, -4.995e-05, 1.609e-06, -1.324e-08}};
constexpr Poly P53 = {{0, 0.02467, -8.474e-05, 2.384e-06, -1.664e-08}};
constexpr Poly P54 = {{0, 0.02279, -6.703e-05, 1.849e-06, -1.206e-08}};
constexpr Poly P55 = {{0, 0.02445, -7.925e-05, 2.245e-06, -1.57e-08}};
constexpr Poly P56 = {{0, 0.01841, -2.251e-05, 4.293e-07, -3.919e-09}};
// Used by types 58 and 74. c0 is not 0 here, so h(0) is -0.004578 and not exactly zero.
constexpr Poly P58 = {{-0.004578, 0.05344, -0.0001393, 5.218e-06, -4.475e-08}};
constexpr Poly P59 = {{-0.003288, 0.02443, -7.682e-05, 2.184e-06, -1.536e-08}};
constexpr Poly P62 = {{0, 0.04216, -4.022e-05, 1.604e-06, -1.5e-08}};
constexpr Poly P63 = {{0, 0.08178, 0.0001012, 6.863e-06, 5.401e-08}};
constexpr Poly P64 = {{0, 0.04272, -4.509e-05, 1.774e-06, -1.642e-08}};
constexpr Poly P70 = {{0, 0.02235, -5.382e-05, 2.001e-06, -1.392e-08}};
constexpr Poly P71 = {{0, 0.02249, -5.79e-05, 1.932e-06, -1.295e-08}};
constexpr Poly P75 = {{0, 0.05271, -0.0001055, 4.62e-06, -4.118e-08}};
constexpr Poly P77 = {{0, 0.02296, -5.413e-05, 1.95e-06, -1.334e-08}};
constexpr Poly P78 = {{0, 0.02481, -8.254e-05, 2.739e-06, -1.972e-08}};
constexpr Poly P79 = {{0, 0.02252, -4.713e-05, 1.749e-06, -1.191e-08}};
constexpr Poly P82 = {{0, 0.05343, -0.0001819, 4.973e-06, -3.637e-08}};
constexpr Poly P83 = {{0, 0.024, -6.316e-05, 2.013e-06, -1.456e-08}};
constexpr Poly P85 = {{0, 0.02513, -1.602e-05, 3.923e-07, -4.763e-09}};
constexpr Poly P86 = {{0, 0.02056, 0.000135, -2.033e-06, 8.676e-09}};
constexpr Poly P87 = {{0, 0.01854, 0.0002531, -4.285e-06, 1.96e-08}};
constexpr Poly P89 = {{0, 0.07682, 0.0001, -7.677e-07, -1.688e-10}};
constexpr Poly P102 = {{0, 0.04901, 0.0001308, -1.795e-06, 8.665e-09}};
constexpr Poly P103 = {{0, 0.07046, -8.085e-05, 9.264e-06, -9.001e-08}};

// Entry k belongs to lens type k + 1, so inserting or dropping an entry shifts all later types.
// Several types share a constant: editing P13 changes types 13, 17 and 26 together.
constexpr Poly kPoly[kRows] = {
  P1,  P1,  P3,  P4,  I,   P6,  I,   P8,  P9,  P10,   //   1..10
  P11, P12, P13, P14, P15, P16, P13, P18, P19, I,     //  11..20
  P21, P22, P23, P24, P12, P13, P27, P15, P29, P30,   //  21..30
  P31, P32, P19, P34, P35, I,   P37, P38, P39, P40,   //  31..40
  P41, P42, P43, P44, P45, I,   I,   I,   I,   P50,   //  41..50
  P42, P52, P53, P54, P55, P56, I,   P58, P59, I,     //  51..60
  I,   P62, P63, P64, I,   I,   I,   P34, I,   P70,   //  61..70
  P71, I,   I,   P58, P75, I,   P77, P78, P79, P75,   //  71..80
  P50, P82, P83, I,   P85, P86, P87, I,   P89, I,     //  81..90
  I,   I,   I,   I,   I,   I,   I,   I,   I,   I,     //  91..100
  I,   P102, P103,                                    // 101..103
};
// clang-format on

// Row index of a lens type, or -1: low 8 bits minus 1 in 8-bit arithmetic,
// so code 0 wraps to 255 and falls out.
int RowOf(int lensType) {
  // Higher bits are dropped, so 257 reads the same row as type 1. Code 104 gives 103, the first
  // row past the end, and so -1.
  const uint8_t row = static_cast<uint8_t>(static_cast<uint8_t>(lensType) - 1);
  return row < kRows ? row : -1;
}

}  // namespace

// Type 14 reads row 13 and gives 210. Zero can come from a zero entry as well as from a code
// outside the table, so check it before dividing by the result.
double getLensFov(int lensType) {
  const int row = RowOf(lensType);
  return row < 0 ? 0.0 : kFov[row];
}

void getLensDistortPoly(std::vector<double>& coeffs, int lensType) {
  const int row = RowOf(lensType);
  // Code 200 has no row and gets the identity, so callers receive five usable coefficients for any
  // code.
  const Poly& p = row < 0 ? I : kPoly[row];
  coeffs.assign(p.c, p.c + 5);
}

}  // namespace zor

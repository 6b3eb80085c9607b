/*
 * Converts a sample's two vectors in place by looking up its layout code in a table of signed axis
 * permutations. The table is scanned linearly and the first row holding the code is applied, with
 * separate permutations for the two vectors.
 */
#include "gyro_axes.h"

#include <initializer_list>

namespace zor {
namespace {

// Each output component as a signed 1-based input axis: -2 is -y.
struct Layout {
  // Refers to an array that lives as long as the table row it initialises; a Layout copied
  // elsewhere must not outlive that row.
  std::initializer_list<int> codes;
  int acc[3];
  int second[3];
};

const Layout kLayouts[] = {
    {{0, 14, 17, 28, 34, 146}, {-2, -3, -1}, {2, 3, 1}},
    {{1, 129}, {-3, 1, -2}, {-3, 1, -2}},
    {{2, 18, 23, 50, 127}, {-3, 1, 2}, {3, -1, -2}},
    {{3}, {1, 2, -3}, {-1, -2, 3}},
    {{4, 32, 119}, {3, -1, 2}, {-3, 1, -2}},
    {{6, 10, 20, 126}, {-3, -1, -2}, {3, 1, 2}},
    {{7, 156}, {-3, -2, 1}, {3, 2, -1}},
    {{8, 133}, {3, -2, -1}, {-3, 2, 1}},
    {{9, 38}, {3, 1, -2}, {-3, -1, 2}},
    {{16, 27, 120, 147}, {-2, 3, 1}, {2, -3, -1}},
    {{19, 145}, {2, -3, 1}, {-2, 3, -1}},
    {{21, 24}, {2, -1, -3}, {-2, 1, 3}},
    {{25, 33, 37}, {-2, 1, -3}, {2, -1, 3}},
    {{26}, {2, 3, -1}, {-2, -3, 1}},
    {{30}, {3, 2, 1}, {-3, -1, -2}},
    {{31}, {-3, -2, 1}, {3, 1, -2}},
    {{36}, {2, 1, 3}, {-2, -1, -3}},
    {{116}, {3, -2, 1}, {3, -2, 1}},
    {{117}, {3, 1, 2}, {3, 2, 1}},
    {{125, 130, 135}, {-3, 2, 1}, {-3, 2, 1}},
    {{128}, {-3, 1, -2}, {-3, 2, -1}},
    {{131, 138, 153}, {-3, 2, -1}, {3, -2, 1}},
    {{132, 136}, {3, -1, 2}, {-3, -1, -2}},
    {{139}, {3, 2, -1}, {3, 2, -1}},
    {{140}, {3, 2, 1}, {-3, -2, -1}},
    {{141}, {3, 2, -1}, {-3, -2, -1}},
    {{151}, {-1, -2, -3}, {1, 2, 3}},
};

void Remap(std::array<double, 3>& v, const int (&axes)[3]) {
  // The copy is needed because v is overwritten while its old components are still being read.
  const std::array<double, 3> in = v;
  for (int i = 0; i < 3; ++i) {
    const int a = axes[i];
    // Entries must be 1 to 3 or their negatives, since 0 would index outside the array. With {-2,
    // -3, -1}, the input (1, 2, 3) becomes (-2, -3, -1).
    v[i] = a > 0 ? in[a - 1] : -in[-a - 1];
  }
}

}  // namespace

void AlignAxes(Stabilizer::GyroData& sample, Stabilizer::GYROTYPE type) {
  for (const Layout& layout : kLayouts) {
    for (int code : layout.codes) {
      if (code != int(type)) continue;
      Remap(sample.acc, layout.acc);
      Remap(sample.gyro, layout.second);
      return;
    }
  }
}

}  // namespace zor

/*
 * Checks a per-element median over the last few frames. Run works in place on one frame: a flagged
 * row is binned, added to each element's history and replaced by the lower median, while an
 * unflagged row keeps its values and shortens that history. Because the state lives in the filter,
 * every case builds a new one and feeds its frames in order. By default the result is the edge of
 * a bin; the exact mode returns the stored value itself.
 */
#include "temporal_median_filter.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

namespace {

using lumo::flow::TemporalMedianFilter;

// Feeds one element frame after frame; a NaN in `flagged` means an unflagged frame.
std::vector<float> Feed(TemporalMedianFilter& f, const std::vector<float>& in, const std::vector<bool>& flags) {
  std::vector<float> out;
  for (size_t k = 0; k < in.size(); ++k) {
    float v = in[k];
    // No flags at all means every frame is flagged. The vector passed to Run has one entry per
    // row, here a single one.
    f.Run(&v, 1, 1, 1, {flags.empty() ? true : bool(flags[k])});
    out.push_back(v);
  }
  return out;
}

TEST(TemporalMedianFilter, ValueSequencesAndBinEdges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The expected values fit a bin of (v - origin) * scale cut towards zero: 1.04 gives 10.4, bin
  // 10, edge 1.0; -0.05 gives -0.5, bin 0; -0.1 gives -1 and is returned unchanged. In the window
  // of 10, an unflagged frame wipes four stored values but takes only the oldest of five, so 9
  // joins {2, 3, 4, 5} and the median is 4.
  struct Case {
    const char* name;
    float origin, scale;
    int bins, window;
    std::vector<float> in;
    std::vector<bool> flags;
    std::vector<float> out;
  } cases[] = {
      {"lower median, moved bin", 0, 10, 100, 3, {1.0f, 5.0f, 2.0f, 9.0f}, {}, {1.0f, 1.0f, 2.0f, 5.0f}},
      {"outputs are bin edges", 0, 10, 100, 3, {1.04f}, {}, {1.0f}},
      {"just below origin lands in bin 0", 0, 10, 100, 3, {-0.05f}, {}, {0.0f}},
      {"one bin below origin is rejected", 0, 10, 100, 3, {-0.1f}, {}, {-0.1f}},
      {"negative scale counts down", 5, -10, 100, 3, {4.0f, 6.0f}, {}, {4.0f, 6.0f}},
      {"upper range limit", 0, 10, 100, 3, {9.95f, 10.0f}, {}, {9.9f, 10.0f}},
      {"rejected value leaves history", 0, 10, 100, 3, {1.0f, nan, 3.0f}, {}, {1.0f, nan, 1.0f}},
      {"no bins accept nothing", 0, 10, 0, 3, {1.0f}, {}, {1.0f}},
      {"unflagged wipes a short history", 0, 10, 100, 10, {1, 2, 3, 4, 7, 9}, {1, 1, 1, 1, 0, 1},
       {1, 1, 2, 2, 7, 9}},
      {"unflagged drops the oldest of a long one", 0, 10, 100, 10, {1, 2, 3, 4, 5, 7, 9}, {1, 1, 1, 1, 1, 0, 1},
       {1, 1, 2, 2, 3, 7, 4}},
      {"window 3: one value is dropped", 0, 10, 100, 3, {2, 7, 6}, {1, 0, 1}, {2, 7, 6}},
  };
  for (const Case& c : cases) {
    TemporalMedianFilter f(1, 1, c.origin, c.scale, c.bins, c.window);
    std::vector<float> got = Feed(f, c.in, c.flags);
    ASSERT_EQ(got.size(), c.out.size()) << c.name;
    for (size_t k = 0; k < got.size(); ++k) {
      // NaN equals nothing, itself included, so a rejected NaN needs its own check.
      if (std::isnan(c.out[k]))
        EXPECT_TRUE(std::isnan(got[k])) << c.name << " #" << k;
      else
        EXPECT_NEAR(got[k], c.out[k], 1e-5f) << c.name << " #" << k;
    }
  }
}

TEST(TemporalMedianFilter, ExactValuesAreTheWindowMedian) {
  struct Case {
    const char* name;
    float origin, scale;
    std::vector<float> in, out;
  } cases[] = {
      {"lower median, moved bin", 0, 10, {1.04f, 5.07f, 2.02f, 9.01f}, {1.04f, 1.04f, 2.02f, 5.07f}},
      {"negative scale counts down", 5, -10, {4.04f, 4.47f, 3.33f}, {4.04f, 4.47f, 4.04f}},
      {"two values of one bin", 0, 10, {1.07f, 1.01f, 1.04f}, {1.07f, 1.01f, 1.04f}},
  };
  for (const Case& c : cases) {
    TemporalMedianFilter f(1, 1, c.origin, c.scale, 100, 3, true);
    const std::vector<float> got = Feed(f, c.in, {});
    ASSERT_EQ(got.size(), c.out.size()) << c.name;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_FLOAT_EQ(got[k], c.out[k]) << c.name << " #" << k;
  }
  // On any sequence the exact median lies in the bin whose edge the binned filter gives.
  std::mt19937 rng(7);
  // The range reaches past both ends of the binned interval 0 to 10, so some values are rejected
  // as well.
  std::uniform_real_distribution<float> d(-2.f, 12.f);
  for (int window : {3, 10}) {
    TemporalMedianFilter edge(1, 1, 0.f, 10.f, 100, window), exact(1, 1, 0.f, 10.f, 100, window, true);
    for (int k = 0; k < 200; ++k) {
      const float v = d(rng);
      const bool flag = k % 7 != 3;
      float a = v, b = v;
      edge.Run(&a, 1, 1, 1, {flag});
      exact.Run(&b, 1, 1, 1, {flag});
      // An accepted value is compared by bin, because one filter returns the edge and the other a
      // stored value. In all other cases both must hand back the input, so the results are equal.
      if (flag && edge.bin(v) >= 0) {
        ASSERT_EQ(edge.bin(b), edge.bin(a)) << window << " #" << k;
      } else {
        ASSERT_EQ(a, b) << window << " #" << k;
      }
    }
  }
}

TEST(TemporalMedianFilter, NegativeBinCountFailsConstruction) {
  // A count of 0 is allowed and accepts nothing, as in the table above; only the negative count is
  // expected to throw.
  EXPECT_THROW(TemporalMedianFilter(4, 4, 0.f, 10.f, -1, 3), std::length_error);
}

TEST(TemporalMedianFilter, RowsFlagsAndThreadCount) {
  const int cols = 37, rows = 29, frames = 12;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-2.f, 12.f);
  std::vector<std::vector<float>> input(frames, std::vector<float>(cols * rows));
  for (auto& fr : input)
    for (float& v : fr) v = d(rng);
  std::vector<bool> flags(rows);
  for (int r = 0; r < rows; ++r) flags[r] = r % 3 != 1;
  auto run = [&] {
    TemporalMedianFilter f(cols, rows, 0.f, 10.f, 100, 5);
    // Run overwrites its frame, so each run filters a copy, and the new filter starts with empty
    // histories.
    std::vector<std::vector<float>> out = input;
    for (auto& fr : out) f.Run(fr.data(), cols, rows, cols, flags);
    return out;
  };
  std::vector<std::vector<float>> all = run(), single;
  {
    // The limit holds only while this object lives, so the block confines it to the second run.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    single = run();
  }
  // Equality is exact: how the work is split between threads may not change a single value.
  EXPECT_EQ(all, single);
  for (int k = 0; k < frames; ++k)
    for (int r = 1; r < rows; r += 3)
      for (int c = 0; c < cols; ++c) ASSERT_EQ(all[k][r * cols + c], input[k][r * cols + c]);
}

}  // namespace

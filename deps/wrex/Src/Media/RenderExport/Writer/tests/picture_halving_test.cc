/*
 * Checks which conversions the halver accepts, then the bytes it writes. One test is a table of
 * formats and sizes; the other fills padded planes with random bytes, halves them and recomputes
 * each output byte with scalar arithmetic. YUV420P and NV12 share the same loops, told apart by
 * plane count, bytes per row and channel step.
 */
#include "picture_halving.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace wrex {
namespace {

TEST(PictureHalving, OnlyExactHalvesOfEvenSizesIn420) {
  // 3838x1918 to 1919x959 is an exact half but has odd output sizes; 5760x2880 to 1920x960 is a
  // third. The zero case satisfies 0 = 2 * 0 and must still be refused.
  struct Case {
    int format, inW, inH, outW, outH;
    bool can;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, 3840, 1920, 1920, 960, true}, {AV_PIX_FMT_NV12, 3840, 1920, 1920, 960, true},
      {AV_PIX_FMT_YUV420P, 5760, 2880, 1920, 960, false}, {AV_PIX_FMT_YUV420P, 3842, 1920, 1920, 960, false},
      {AV_PIX_FMT_YUV420P, 3840, 1920, 1920, 640, false}, {AV_PIX_FMT_YUV420P, 3838, 1918, 1919, 959, false},
      {AV_PIX_FMT_YUV422P, 3840, 1920, 1920, 960, false}, {AV_PIX_FMT_YUV420P, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CanHalvePicture(c.format, c.inW, c.inH, c.outW, c.outH), c.can)
        << c.format << " " << c.inW << "x" << c.inH << " to " << c.outW << "x" << c.outH;
}

// Every output byte the rounded mean of its 2x2 block (of each channel of an
// NV12 pair), on padded rows that stay as they were, at widths that end inside
// and outside the 16-byte steps.
TEST(PictureHalving, EachPixelIsTheRoundedMeanOfItsBlock) {
  std::mt19937 random(7);
  for (const int format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}) {
    for (const int outW : {2, 32, 38, 100}) {
      const int outH = 6;
      const bool nv12 = format == AV_PIX_FMT_NV12;
      const int planes = nv12 ? 2 : 3;
      struct Plane {
        int outBytes, rows;
      } plane[3] = {{outW, outH}};
      // An NV12 chroma row holds outW / 2 pairs of two bytes, so it is as long as a luma row.
      for (int p = 1; p < planes; ++p) plane[p] = {nv12 ? outW : outW / 2, outH / 2};
      std::vector<std::vector<uint8_t>> in(planes), out(planes);
      const uint8_t* inData[4] = {};
      uint8_t* outData[4] = {};
      int inLinesize[4] = {}, outLinesize[4] = {};
      for (int p = 0; p < planes; ++p) {
        // Input and output padding differ, so a halver that ignored either stride would read or
        // write the wrong rows.
        inLinesize[p] = 2 * plane[p].outBytes + 13;
        outLinesize[p] = plane[p].outBytes + 5;
        in[p].resize(size_t(inLinesize[p]) * 2 * plane[p].rows);
        for (auto& b : in[p]) b = uint8_t(random());
        out[p].assign(size_t(outLinesize[p]) * plane[p].rows, 0xAB);
        inData[p] = in[p].data();
        outData[p] = out[p].data();
      }
      ASSERT_TRUE(CanHalvePicture(format, 2 * outW, 2 * outH, outW, outH));
      HalvePicture(format, inData, inLinesize, outData, outLinesize, outW, outH);
      for (int p = 0; p < planes; ++p) {
        const int step = nv12 && p == 1 ? 2 : 1;  // a channel's neighbour in a UV row is 2 bytes on
        for (int y = 0; y < plane[p].rows; ++y) {
          const uint8_t* a = in[p].data() + size_t(2 * y) * inLinesize[p];
          const uint8_t* b = a + inLinesize[p];
          const uint8_t* o = out[p].data() + size_t(y) * outLinesize[p];
          for (int x = 0; x < plane[p].outBytes; ++x) {
            // For NV12 chroma, x = 3 gives i = 1 * 2 * 2 + 1 = 5, so bytes 5 and 7 of both rows
            // are averaged. With step 1, i is 2 * x.
            const int i = (x / step) * 2 * step + x % step;
            ASSERT_EQ(o[x], (a[i] + a[i + step] + b[i] + b[i + step] + 2) / 4)
                << "format " << format << " width " << outW << " plane " << p << " at " << x << "," << y;
          }
          for (int x = plane[p].outBytes; x < outLinesize[p]; ++x) ASSERT_EQ(o[x], 0xAB) << "padding written";
        }
      }
    }
  }
}

}  // namespace
}  // namespace wrex

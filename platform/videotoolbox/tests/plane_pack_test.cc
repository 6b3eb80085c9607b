// Packing 4:2:0 planar pictures into bi-planar buffers: the scaler's result for 8 bit,
// every chroma pair for 10 bit, rows past the picture and row padding left alone, at
// any alignment of source and destination.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
// Strides of both planes are counted in bytes. A chroma plane has half the width and height,
// rounded up, and each of its samples becomes one half of a U, V pair in dst_uv.
void zvt_pack_nv12(const uint8_t* const src[3], const int src_stride[3], int width, int height, uint8_t* dst_y,
                   size_t y_stride, uint8_t* dst_uv, size_t uv_stride);
// Takes the same arguments, strides still in bytes, but samples are 16 bits wide with the value in
// the low 10 bits.
void zvt_pack_p010(const uint8_t* const src[3], const int src_stride[3], int width, int height, uint8_t* dst_y,
                   size_t y_stride, uint8_t* dst_uv, size_t uv_stride);
}

namespace {

struct Geometry {
  int width, height;
  int src_shift;  // bytes the source planes start past an aligned address
  int dst_shift;  // the same for the destination planes
};

// Both destinations are filled with this before packing, so a byte written outside the picture
// differs from the reference unless it happens to have this very value.
constexpr uint8_t kUntouched = 0xa5;

// The plane pointers point into mem. Moving the struct keeps them valid because the vectors keep
// their heap blocks; a copy would still point into the original.
struct PlanarSource {
  std::vector<uint8_t> mem[3];
  const uint8_t* plane[3];
  int stride[3];
};

// Random samples (below 1024 for 16-bit ones), strides with padding.
PlanarSource MakeSource(const Geometry& g, int bytes, std::mt19937* rng) {
  PlanarSource p;
  for (int i = 0; i < 3; i++) {
    // Chroma sizes round up: a 17x9 picture has 9x5 chroma samples.
    int w = i ? (g.width + 1) / 2 : g.width, h = i ? (g.height + 1) / 2 : g.height;
    // At least 40 bytes of padding, rounded to an even stride so that 16-bit rows stay aligned:
    // width 17 at one byte gives 58.
    p.stride[i] = (w * bytes + 40 + 1) & ~1;
    // The 64 spare bytes pay for rounding the start up to a 64-byte boundary, which can skip 63.
    p.mem[i].resize(p.stride[i] * h + 64 + g.src_shift);
    for (size_t k = 0; k < p.mem[i].size(); k += bytes) {
      uint32_t v = (*rng)();
      if (bytes == 2) v &= 1023;
      std::memcpy(&p.mem[i][k], &v, std::min<size_t>(bytes, p.mem[i].size() - k));
    }
    uintptr_t base = (reinterpret_cast<uintptr_t>(p.mem[i].data()) + 63) & ~uintptr_t(63);
    p.plane[i] = reinterpret_cast<const uint8_t*>(base) + g.src_shift;
  }
  return p;
}

struct PackedDest {
  std::vector<uint8_t> mem;
  uint8_t *base, *y, *uv;  // base: aligned start of the compared bytes
  size_t size, y_stride, uv_stride;
};

PackedDest MakeDest(const Geometry& g, int bytes) {
  PackedDest d;
  // A multiple of 64 with at least 64 bytes of padding: 97 bytes of picture give a stride of 192.
  d.y_stride = ((size_t)g.width * bytes + 63 + 64) & ~size_t(63);
  d.uv_stride = ((size_t)((g.width + 1) / 2) * 2 * bytes + 63 + 64) & ~size_t(63);
  // One row more than the picture in each plane, to catch a packer that writes past the last row.
  size_t y_size = d.y_stride * (g.height + 1), uv_size = d.uv_stride * ((g.height + 1) / 2 + 1);
  d.size = y_size + uv_size + 128;
  d.mem.assign(d.size + 64, kUntouched);
  d.base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(d.mem.data()) + 63) & ~uintptr_t(63));
  d.y = d.base + g.dst_shift;
  // y_size is a multiple of 64, so chroma starts with the same misalignment as luma.
  d.uv = d.y + y_size;
  return d;
}

// Empty when equal, else where the first difference is.
std::string FirstDifference(const PackedDest& got, const PackedDest& want) {
  // Compares padding and spare rows too. Both buffers must come from the same geometry, since
  // offsets are matched from base and the position is worked out from want alone: luma offset 300
  // at stride 128 is row 2, byte 44.
  for (size_t i = 0; i < want.size; i++)
    if (got.base[i] != want.base[i]) {
      const uint8_t* at = want.base + i;
      bool chroma = at >= want.uv;
      size_t off = at - (chroma ? want.uv : want.y);
      size_t stride = chroma ? want.uv_stride : want.y_stride;
      return std::string(chroma ? "chroma" : "luma") + " row " + std::to_string(off / stride) + " byte " +
             std::to_string(off % stride) + ": " + std::to_string(got.base[i]) + " vs " + std::to_string(want.base[i]);
    }
  return "";
}

const Geometry kGeometries[] = {
    {1, 1, 0, 0}, {2, 2, 0, 0}, {17, 9, 3, 0}, {33, 5, 0, 8}, {96, 64, 0, 0}, {97, 63, 1, 4}, {1918, 1078, 0, 0},
    {1920, 1080, 5, 2},
};

TEST(PlanePack, EightBitEqualsTheScalerAndWritesOnlyThePicture) {
  std::mt19937 rng(7);
  for (const Geometry& g : kGeometries) {
    SCOPED_TRACE(testing::Message() << g.width << "x" << g.height << " shifts " << g.src_shift << "/" << g.dst_shift);
    PlanarSource src = MakeSource(g, 1, &rng);
    PackedDest got = MakeDest(g, 1), want = MakeDest(g, 1);
    zvt_pack_nv12(src.plane, src.stride, g.width, g.height, got.y, got.y_stride, got.uv, got.uv_stride);
    // Source and target sizes are equal, so the scaler only rearranges the samples and its output
    // can serve as the reference.
    SwsContext* sws = sws_getContext(g.width, g.height, AV_PIX_FMT_YUV420P, g.width, g.height, AV_PIX_FMT_NV12,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    uint8_t* dst[4] = {want.y, want.uv, nullptr, nullptr};
    int dst_stride[4] = {(int)want.y_stride, (int)want.uv_stride, 0, 0};
    sws_scale(sws, src.plane, src.stride, 0, g.height, dst, dst_stride);
    sws_freeContext(sws);
    EXPECT_EQ(FirstDifference(got, want), "") << "picture bytes, row padding and the rows after it";
  }
}

TEST(PlanePack, TenBitMovesSamplesToTheTopBitsAndFillsEveryChromaPair) {
  std::mt19937 rng(11);
  for (const Geometry& g : kGeometries) {
    SCOPED_TRACE(testing::Message() << g.width << "x" << g.height << " shifts " << g.src_shift << "/" << g.dst_shift);
    const Geometry even{g.width, g.height, g.src_shift & ~1, g.dst_shift & ~1};  // 16-bit samples stay aligned
    PlanarSource src = MakeSource(even, 2, &rng);
    PackedDest got = MakeDest(even, 2), want = MakeDest(even, 2);
    zvt_pack_p010(src.plane, src.stride, g.width, g.height, got.y, got.y_stride, got.uv, got.uv_stride);
    auto sample = [&](int plane, int x, int y) {
      uint16_t v;
      std::memcpy(&v, src.plane[plane] + (size_t)y * src.stride[plane] + 2 * x, 2);
      // Moves the 10 bits to the top of the word and leaves the low six zero: 1023 becomes 65472.
      return (uint16_t)(v << 6);
    };
    for (int y = 0; y < g.height; y++)
      for (int x = 0; x < g.width; x++) {
        uint16_t v = sample(0, x, y);
        std::memcpy(want.y + y * want.y_stride + 2 * x, &v, 2);
      }
    // Odd sizes still need their last pair: 97x63 has 49x32 pairs of 4 bytes, the last column and
    // row included.
    for (int y = 0; y < (g.height + 1) / 2; y++)
      for (int x = 0; x < (g.width + 1) / 2; x++) {
        uint16_t uv[2] = {sample(1, x, y), sample(2, x, y)};
        std::memcpy(want.uv + y * want.uv_stride + 4 * x, uv, 4);
      }
    EXPECT_EQ(FirstDifference(got, want), "");
  }
}

}  // namespace

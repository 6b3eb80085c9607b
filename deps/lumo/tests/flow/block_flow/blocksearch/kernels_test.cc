/*
 * Checks the SAD and copy kernels against simple reference loops, and the lookups that choose a
 * kernel by block size, sample format and instruction set. Size tables are expanded from the same
 * macros that list the block sizes. Random blocks with marked padding then go through each
 * looked-up kernel, forwards and with negative pitches. Fixed seeds make every run use the same
 * data, and the extremes, zero sizes and plain row copies have tests of their own.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "block_sizes.h"
#include "copy_kernels.h"
#include "motion_vector.h"
#include "sad_kernels.h"

namespace lumo {
namespace block_flow {
namespace {

struct Size {
  int w, h;
};
// The list macros apply this to each width and height, and the trailing comma turns the expansion
// into an array initializer. A size added to a list is therefore tested without editing this code.
#define LUMO_SIZE_ROW(W, H) {W, H},
const Size kSse2Sizes[] = {LUMO_BLOCK_SIZES_SSE2(LUMO_SIZE_ROW)};
const Size kAllSizes[] = {LUMO_BLOCK_SIZES(LUMO_SIZE_ROW)};
#undef LUMO_SIZE_ROW

// A block of w x h bytes in a buffer with `pad` bytes after each row, filled randomly;
// the padding bytes hold 255 or 0 so that reading them would change a sum.
struct Block {
  int pitch;
  std::vector<unsigned char> bytes;
  // The generator is taken by reference, so blocks built one after another get different contents;
  // a copy would give equal blocks and zero sums.
  Block(int w, int h, int pad, std::mt19937& rng, unsigned char pad_value) : pitch(w + pad) {
    bytes.assign(static_cast<size_t>(pitch) * h, pad_value);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bytes[static_cast<size_t>(y) * pitch + x] = static_cast<unsigned char>(rng());
  }
  unsigned char* top() { return bytes.data(); }
  // Start of the last row. Paired with the negated pitch it makes a kernel visit the same rows
  // from the end back to the first.
  unsigned char* bottom(int h) { return bytes.data() + static_cast<size_t>(h - 1) * pitch; }
};

// Samples are widened to int before subtracting, so differences keep their sign until abs. Row
// offsets are signed, which also permits negative pitches.
unsigned RefSad(const unsigned char* s, int sp, const unsigned char* r, int rp, int w, int h) {
  unsigned sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) sum += std::abs(int(s[std::ptrdiff_t(y) * sp + x]) - int(r[std::ptrdiff_t(y) * rp + x]));
  return sum;
}

TEST(SadKernels, Sse2EqualsPortableOnAllSizesAndPitches) {
  std::mt19937 rng(5);
  for (const Size& sz : kSse2Sizes) {
    SadFunction c = get_sad_function(sz.w, sz.h, 8, NO_SIMD);
    SadFunction sse = get_sad_function(sz.w, sz.h, 8, USE_SSE2);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(sse, nullptr);
    // The reference gets 3 more padding bytes than the source, so a kernel that mixes up the
    // pitches reads wrong rows. For width 16 the pitches are 16 and 19, which also moves reference
    // rows off 16-byte alignment.
    for (int pad : {0, 7}) {
      // Exactly sized buffers (pad 0) put the block's last byte at the end of the allocation.
      Block s(sz.w, sz.h, pad, rng, 255), r(sz.w, sz.h, pad + 3, rng, 0);
      const unsigned expected = RefSad(s.top(), s.pitch, r.top(), r.pitch, sz.w, sz.h);
      EXPECT_EQ(c(s.top(), s.pitch, r.top(), r.pitch), expected) << sz.w << "x" << sz.h;
      EXPECT_EQ(sse(s.top(), s.pitch, r.top(), r.pitch), expected) << sz.w << "x" << sz.h;
      // Negative pitches: the same rows walked upwards from the last.
      EXPECT_EQ(sse(s.bottom(sz.h), -s.pitch, r.bottom(sz.h), -r.pitch), expected);
      EXPECT_EQ(c(s.bottom(sz.h), -s.pitch, r.bottom(sz.h), -r.pitch), expected);
    }
  }
  // This table also covers sizes outside the SSE2 one, so only the portable kernel is requested.
  for (const Size& sz : kAllSizes) {
    Block s(sz.w, sz.h, 0, rng, 0), r(sz.w, sz.h, 0, rng, 0);
    EXPECT_EQ(get_sad_function(sz.w, sz.h, 8, NO_SIMD)(s.top(), s.pitch, r.top(), r.pitch),
              RefSad(s.top(), s.pitch, r.top(), r.pitch, sz.w, sz.h));
  }
}

TEST(SadKernels, Lookup) {
  EXPECT_EQ(get_sad_function(16, 16, 8, USE_SSE2), static_cast<SadFunction>(&::Sad_sse2<16, 16>));
  EXPECT_EQ(get_sad_function(16, 16, 8, NO_SIMD), static_cast<SadFunction>(&Sad_C<16, 16, unsigned char>));
  const SadFunction wide = &Sad_C<16, 16, uint16_t>;
  // Depths above 8 that are supported share one kernel on 16-bit samples; 9 and 17 are refused
  // below.
  for (int depth : {10, 12, 15, 16}) EXPECT_EQ(get_sad_function(16, 16, depth, NO_SIMD), wide) << depth;
  const struct {
    int w, h, depth, arch;
  } nulls[] = {{16, 16, 9, 0}, {16, 16, 17, 0}, {3, 3, 8, 2}, {2, 1, 8, 2}, {16, 16, 16, 2},
               {16, 16, 8, 1}, {5, 5, 8, 0},   {64, 8, 8, 0}, {16, 16, 32, 0}, {16, 16, 8, 3}};
  for (const auto& n : nulls)
    EXPECT_EQ(get_sad_function(n.w, n.h, n.depth, arch_t(n.arch)), nullptr) << n.w << "x" << n.h << " d" << n.depth;
  // Having a portable kernel does not imply one for other arch values: 2 x 1 is found here but is
  // null above.
  for (const Size& sz : {Size{16, 1}, Size{4, 1}, Size{2, 1}}) EXPECT_NE(get_sad_function(sz.w, sz.h, 8, NO_SIMD), nullptr);
  // The 0 x 0 entry is a callable kernel, not null, and must return 0 without touching its
  // pointers.
  for (int depth : {8, 12, 16}) {
    SadFunction zero = get_sad_function(0, 0, depth, NO_SIMD);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero(nullptr, 0, nullptr, 0), 0u);
  }
}

// The totals need 32 bits: 64 * 64 * 255 = 1044480 no longer fits in 16, and 4096 * 65535 =
// 268431360 still fits in an unsigned.
TEST(SadKernels, LargestSumsAndSixteenBitPitch) {
  std::vector<unsigned char> full(64 * 64, 255), none(64 * 64, 0);
  EXPECT_EQ(get_sad_function(64, 64, 8, NO_SIMD)(full.data(), 64, none.data(), 64), 1044480u);
  EXPECT_EQ(get_sad_function(64, 64, 8, USE_SSE2)(full.data(), 64, none.data(), 64), 1044480u);
  std::vector<uint16_t> high(64 * 64, 65535), low(64 * 64, 0);
  SadFunction wide = get_sad_function(64, 64, 16, NO_SIMD);
  auto bytes = [](std::vector<uint16_t>& v) { return reinterpret_cast<const unsigned char*>(v.data()); };
  EXPECT_EQ(wide(bytes(high), 128, bytes(low), 128), 268431360u);
  // The pitch counts bytes: rows of 4 samples are 8 bytes apart.
  std::vector<uint16_t> a = {1, 2, 3, 4, 5, 6, 7, 8}, b(8, 0);
  EXPECT_EQ(get_sad_function(4, 2, 16, NO_SIMD)(bytes(a), 8, bytes(b), 8), 36u);
  // A pitch of 4 bytes is two samples, so the second row starts at 3 and the rows overlap: 10 + 18
  // = 28.
  EXPECT_EQ(get_sad_function(4, 2, 16, NO_SIMD)(bytes(a), 4, bytes(b), 4), 1u + 2 + 3 + 4 + 3 + 4 + 5 + 6);
}

TEST(CopyKernels, LookupAndExactCopies) {
  EXPECT_EQ(GetCopyFunction(16, 16, 1, NO_SIMD), static_cast<CopyFunction>(&Copy_C<16, 16, unsigned char>));
  // Asking for SSE2 yields the portable copy, so both requests must give the same pointer.
  EXPECT_EQ(GetCopyFunction(16, 16, 1, USE_SSE2), GetCopyFunction(16, 16, 1, NO_SIMD));
  EXPECT_EQ(GetCopyFunction(3, 6, 1, NO_SIMD), static_cast<CopyFunction>(&Copy_C<3, 6, unsigned char>));
  // The third argument is bytes per sample. 16 x 16 is requested with 2 and has no copy kernel,
  // while the other sizes fail with 1.
  for (const Size& sz : {Size{16, 16}, Size{5, 5}, Size{0, 0}, Size{64, 8}, Size{6, 4}})
    EXPECT_EQ(GetCopyFunction(sz.w, sz.h, sz.w == 16 ? 2 : 1, NO_SIMD), nullptr) << sz.w << "x" << sz.h;
  std::mt19937 rng(9);
  for (const Size& sz : kAllSizes) {
    CopyFunction copy = GetCopyFunction(sz.w, sz.h, 1, NO_SIMD);
    ASSERT_NE(copy, nullptr);
    Block src(sz.w, sz.h, 5, rng, 1);
    for (bool upwards : {false, true}) {
      Block dst(sz.w, sz.h, 9, rng, 0xEE);
      // The snapshot lets the loop below prove that bytes past the block width are untouched, not
      // just that the block arrived.
      const std::vector<unsigned char> before = dst.bytes;
      if (upwards)
        copy(dst.bottom(sz.h), -dst.pitch, src.bottom(sz.h), -src.pitch);
      else
        copy(dst.top(), dst.pitch, src.top(), src.pitch);
      for (int y = 0; y < sz.h; ++y)
        for (int x = 0; x < dst.pitch; ++x) {
          const unsigned char got = dst.bytes[size_t(y) * dst.pitch + x];
          EXPECT_EQ(got, x < sz.w ? src.bytes[size_t(y) * src.pitch + x] : before[size_t(y) * dst.pitch + x]);
        }
    }
  }
}

TEST(CopyKernels, BitBlt) {
  std::vector<unsigned char> src(40), dst(40, 0xEE);
  // Values run from 1 to 40 and never equal the 0xEE fill, so a stray write is visible.
  for (int i = 0; i < 40; ++i) src[i] = static_cast<unsigned char>(i + 1);
  BitBlt(dst.data(), 10, src.data(), 10, 0, 4);
  BitBlt(dst.data(), 10, src.data(), 10, 5, 0);
  // A negative height must copy nothing, just like a zero width or height.
  BitBlt(dst.data(), 10, src.data(), 10, 5, -2);
  EXPECT_EQ(dst, std::vector<unsigned char>(40, 0xEE));
  BitBlt(dst.data(), 7, src.data(), 10, 5, 1);  // one row, unequal pitches
  for (int i = 0; i < 40; ++i) EXPECT_EQ(dst[i], i < 5 ? src[i] : 0xEE) << i;
  std::vector<unsigned char> packed(40, 0), rows(40, 0);
  // Row size equals both pitches, so the data is contiguous; the result must match four single-row
  // copies.
  BitBlt(packed.data(), 10, src.data(), 10, 10, 4);
  for (int y = 0; y < 4; ++y) BitBlt(rows.data() + 10 * y, 10, src.data() + 10 * y, 10, 10, 1);
  EXPECT_EQ(packed, rows);
  EXPECT_EQ(packed, src);
  std::vector<unsigned char> up(40, 0xEE);
  BitBlt(up.data() + 30, -10, src.data() + 30, -10, 4, 3);  // rows 3, 2, 1
  // Row 0 is never reached, because three rows upwards from row 3 end at row 1. Only the first 4
  // bytes of each copied row change.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(up[i], (i >= 10 && i % 10 < 4) ? src[i] : 0xEE) << i;
}

static_assert(sizeof(MotionVector) == 3 * sizeof(int32_t), "three ints a block, as in the vector matrix");

}  // namespace
}  // namespace block_flow
}  // namespace lumo

/*
 * Pins the numbers that the small graphics types promise: byte sizes, enum values, the bit layout
 * of Ids and packed states, and vertex layout offsets. The checks are plain computation on values,
 * so no engine is set up. A table with one row per pixel format drives the main test, and the
 * others compare against literals, so reordering an enum or moving a bit field fails here. Inputs
 * that a function refuses end the process, and those are tried in death checks.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "Gfx/GfxAttrs.h"
#include "Gfx/GfxStates.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/VertexLayout.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

using PF = PixelFormat;
using PC = PixelChannel;

// Bytes per pixel (0: refused), row pitch of width 5, and the bits of R, G, B, A, depth, stencil.
struct FormatRow {
  PF::Code code;
  int32_t bytes;
  int32_t pitch5;
  int8_t r, g, b, a, depth, stencil;
};

// RG16 is the one row with 0 for both size and pitch, as both functions refuse it. Rows with a
// pitch but no size are the compressed formats, whose pitch counts whole blocks. For DXT1, width 5
// spans two blocks of four pixels, 2 * 8 = 16 bytes.
const FormatRow kFormats[] = {
    {PF::RGBA8, 4, 20, 8, 8, 8, 8, 0, 0},
    {PF::RGB8, 3, 15, 8, 8, 8, 0, 0, 0},
    {PF::RGBA16, 8, 40, 16, 16, 16, 16, 0, 0},
    {PF::RGB16, 6, 30, 16, 16, 16, 0, 0, 0},
    {PF::RGBA4, 2, 10, 4, 4, 4, 4, 0, 0},
    {PF::R5G6B5, 2, 10, 5, 6, 5, 0, 0, 0},
    {PF::R5G5B5A1, 2, 10, 5, 5, 5, 1, 0, 0},
    {PF::R10G10B10A2, 4, 20, 10, 10, 10, 2, 0, 0},
    {PF::RGBA32F, 16, 80, 32, 32, 32, 32, 0, 0},
    {PF::RGBA16F, 8, 40, 16, 16, 16, 16, 0, 0},
    {PF::RG32F, 8, 40, 32, 32, 0, 0, 0, 0},
    {PF::R32F, 4, 20, 32, 0, 0, 0, 0, 0},
    {PF::R16F, 2, 10, 16, 0, 0, 0, 0, 0},
    {PF::RG8, 2, 10, 0, 0, 0, 0, 0, 0},
    {PF::RG16, 0, 0, 0, 0, 0, 0, 0, 0},
    {PF::R8, 1, 5, 8, 0, 0, 0, 0, 0},
    {PF::R16, 2, 10, 16, 0, 0, 0, 0, 0},
    {PF::DXT1, 0, 16, 0, 0, 0, 0, 0, 0},
    {PF::DXT3, 0, 32, 0, 0, 0, 0, 0, 0},
    {PF::DXT5, 0, 32, 0, 0, 0, 0, 0, 0},
    {PF::DEPTH, 2, 10, 0, 0, 0, 0, 16, 0},
    {PF::DEPTHSTENCIL, 4, 20, 0, 0, 0, 0, 24, 8},
    {PF::PVRTC2_RGB, 0, 16, 0, 0, 0, 0, 0, 0},
    {PF::PVRTC4_RGB, 0, 16, 0, 0, 0, 0, 0, 0},
    {PF::PVRTC2_RGBA, 0, 16, 0, 0, 0, 0, 0, 0},
    {PF::PVRTC4_RGBA, 0, 16, 0, 0, 0, 0, 0, 0},
    {PF::ETC2_RGB8, 0, 16, 0, 0, 0, 0, 0, 0},
    {PF::ETC2_SRGB8, 0, 16, 0, 0, 0, 0, 0, 0},
    {PF::BGRA8, 4, 20, 8, 8, 8, 8, 0, 0},
    {PF::BGRA16, 8, 40, 16, 16, 16, 16, 0, 0},
    {PF::BGRA4, 2, 10, 4, 4, 4, 4, 0, 0},
    {PF::B5G5R5A1, 2, 10, 5, 5, 5, 1, 0, 0},
    {PF::B10G10R10A2, 4, 20, 10, 10, 10, 2, 0, 0},
    {PF::BGRA16F, 8, 40, 16, 16, 16, 16, 0, 0},
    {PF::BGRA32F, 16, 80, 32, 32, 32, 32, 0, 0},
};

TEST(PixelFormat, SizePitchAndBitsOfEveryFormat) {
  // Catches a format added to the enum without a row here, which the loop would otherwise pass
  // over in silence.
  ASSERT_EQ(sizeof(kFormats) / sizeof(kFormats[0]), static_cast<size_t>(PF::NumPixelFormats));
  for (const FormatRow& f : kFormats) {
    SCOPED_TRACE(testing::Message() << "format " << f.code);
    // ByteSize ends the process for a compressed format, so it is called only when the row gives a
    // size. RG16 enters neither branch and has just its channel bits and depth queries checked.
    if (f.bytes > 0) {
      EXPECT_EQ(PF::ByteSize(f.code), f.bytes);
      EXPECT_EQ(PF::RowPitch(f.code, 5), f.pitch5);
    } else if (f.pitch5 > 0) {
      EXPECT_TRUE(PF::IsCompressedFormat(f.code));
      EXPECT_EQ(PF::RowPitch(f.code, 5), f.pitch5);
    }
    EXPECT_EQ(PF::NumBits(f.code, PC::Red), f.r);
    EXPECT_EQ(PF::NumBits(f.code, PC::Green), f.g);
    EXPECT_EQ(PF::NumBits(f.code, PC::Blue), f.b);
    EXPECT_EQ(PF::NumBits(f.code, PC::Alpha), f.a);
    EXPECT_EQ(PF::NumBits(f.code, PC::Depth), f.depth);
    EXPECT_EQ(PF::NumBits(f.code, PC::Stencil), f.stencil);
    EXPECT_EQ(PF::NumBits(f.code, PC::RGBA), 0) << "not a single channel";
    EXPECT_EQ(PF::IsValidTextureDepthFormat(f.code), f.code == PF::DEPTH || f.code == PF::DEPTHSTENCIL);
    EXPECT_EQ(PF::IsDepthStencilFormat(f.code), f.code == PF::DEPTHSTENCIL);
  }
  EXPECT_EQ(PF::NumBits(PF::InvalidPixelFormat, PC::Red), 0);
}

TEST(PixelFormat, CompressedRowPitches) {
  struct Case {
    PF::Code code;
    int32_t width, pitch;
  };
  // Partial blocks count as whole ones: DXT3 at width 9 needs three blocks of 16 bytes, 48 in all.
  // PVRTC4 at width 4 gives 16, two blocks of 8 bytes where the width alone would need one. RGB8
  // at width 5 is 15, so uncompressed rows get no padding.
  for (Case c : {Case{PF::DXT1, 1, 8}, Case{PF::DXT5, 1, 16}, Case{PF::PVRTC4_RGBA, 4, 16},
                 Case{PF::ETC2_RGB8, 16, 32}, Case{PF::RGB8, 5, 15}, Case{PF::DXT3, 9, 48},
                 Case{PF::PVRTC2_RGB, 16, 32}}) {
    EXPECT_EQ(PF::RowPitch(c.code, c.width), c.pitch) << c.code << " width " << c.width;
  }
}

TEST(PixelFormat, RefusedFormatsEnd) {
  const char* text = "PixelFormat::ByteSize\\(\\): cannot get byte size for compressed format!";
  EXPECT_TORVIK_DEATH(PF::ByteSize(PF::DXT1), text);
  EXPECT_TORVIK_DEATH(PF::ByteSize(PF::RG16), text);
  EXPECT_TORVIK_DEATH(PF::RowPitch(PF::RG16, 4), text);
  EXPECT_TORVIK_DEATH(PF::ByteSize(static_cast<PF::Code>(35)), text);
  EXPECT_TORVIK_DEATH(IndexType::ByteSize(static_cast<IndexType::Code>(3)),
                      "IndexType::ByteSize\\(\\) called with invalid type!");
  EXPECT_TORVIK_DEATH(VertexAttr::ToString(VertexAttr::NumVertexAttrs), "VertexAttr::ToString\\(\\): invalid value!");
}

TEST(GfxTypes, SmallTables) {
  EXPECT_EQ(IndexType::ByteSize(IndexType::None), 0);
  EXPECT_EQ(IndexType::ByteSize(IndexType::Index16), 2);
  EXPECT_EQ(IndexType::ByteSize(IndexType::Index32), 4);
  const char* names[] = {"position", "normal",  "texcoord0", "texcoord1", "texcoord2", "texcoord3",
                         "tangent",  "binormal", "weights",  "indices",   "color0",    "color1",
                         "instance0", "instance1", "instance2", "instance3"};
  for (int i = 0; i < VertexAttr::NumVertexAttrs; i++) {
    EXPECT_STREQ(VertexAttr::ToString(static_cast<VertexAttr::Code>(i)), names[i]);
  }
  const int32_t sizes[] = {4, 8, 12, 16, 4, 4, 4, 4, 4, 4, 8, 8, 4};
  for (int i = 0; i < VertexFormat::NumVertexFormats; i++) {
    EXPECT_EQ(VertexFormat::ByteSize(static_cast<VertexFormat::Code>(i)), sizes[i]) << i;
  }
  // The invalid values sit above the count and not on it: there are 35 pixel formats, 35 is the
  // count itself and 36 means invalid.
  EXPECT_EQ(VertexAttr::InvalidVertexAttr, 17);
  EXPECT_EQ(VertexFormat::InvalidVertexFormat, 14);
  EXPECT_EQ(PixelFormat::InvalidPixelFormat, 36);
  EXPECT_EQ(PixelChannel::RGBA, 15u);
}

TEST(Id, Layout) {
  // The 64-bit value holds the stamp in the upper 32 bits, the type from bit 16 and the slot in
  // the low 16 bits: 0xCAFEBABE, 3 for Pipeline, 0x1234.
  Id id(0x1234, 0xCAFEBABE, GfxResourceType::Pipeline);
  EXPECT_EQ(id.Value(), 0xCAFEBABE00031234ull);
  EXPECT_TRUE(id.IsValid());
  EXPECT_EQ(Id::FromValue(id.Value()), id);
  Id invalid;
  EXPECT_EQ(invalid.Value(), ~0ull);
  EXPECT_FALSE(invalid.IsValid());
  // Validity depends on the stamp alone. A stamp of 0xFFFFFFFF is invalid even with slot and type
  // 0, and 0xFFFFFFFE is valid even when all lower bits are set.
  EXPECT_TRUE(Id::FromValue(0xFFFFFFFEFFFFFFFFull).IsValid());
  EXPECT_FALSE(Id::FromValue(0xFFFFFFFF00000000ull).IsValid());
  EXPECT_TRUE(Id(1, 0, 0) < Id(0, 1, 0)) << "the stamp is the high word";
}

TEST(GfxStates, DefaultWords) {
  EXPECT_EQ(DepthStencilState().Hash, 0x00FF7F8770007000ull);
  EXPECT_EQ(BlendState().Hash, 0x00008A8078004002ull);
  EXPECT_EQ(RasterizerState().Hash, 0x0094);
  EXPECT_EQ(SamplerState().Hash, 0x0015);
  EXPECT_EQ(PassAction().Flags, 0x010F);

  BlendState blend;
  // Writing a field changes Hash with no further call. The write mask takes four bits from bit 27,
  // and Red has the value 8, which lands on 27 + 3 = 30.
  blend.ColorWriteMask = PixelChannel::Red;
  EXPECT_EQ(blend.Hash & (0xFull << 27), 1ull << 30) << "red is bit 30";
  blend.ColorFormat = PixelFormat::BGRA32F;
  EXPECT_EQ((blend.Hash >> 31) & 0xFF, 34u);
  RasterizerState raster;
  raster.SampleCount = 4;
  // The sample count starts at bit 7. Going from 1 to 4 replaces 0x80 by 0x200, so 0x0094 becomes
  // 0x0214.
  EXPECT_EQ(raster.Hash, 0x0214);

  DepthStencilState a, b;
  EXPECT_FALSE(a != b);
  b.StencilBack.PassOp = StencilOp::Replace;
  EXPECT_TRUE(a != b);
  // Copying a back into b undoes the stencil change, so the next inequality comes from StencilRef
  // alone, which occupies the top byte.
  b = a;
  b.StencilRef = 3;
  EXPECT_TRUE(a != b);
  EXPECT_EQ(b.Hash >> 56, 3u);
}

TEST(GfxAttrs, PassActionAndDisplay) {
  PassAction def;
  EXPECT_EQ(def.Color[3], glm::vec4(0, 0, 0, 1));
  EXPECT_EQ(def.Depth, 1.0f);
  EXPECT_EQ(def.Stencil, 0);
  PassAction clear = PassAction::Clear(glm::vec4(0.5f, 0.25f, 0, 1), 0.5f, 7);
  for (const glm::vec4& c : clear.Color) EXPECT_EQ(c, glm::vec4(0.5f, 0.25f, 0, 1));
  EXPECT_EQ(clear.Depth, 0.5f);
  EXPECT_EQ(clear.Stencil, 7);
  EXPECT_EQ(clear.Flags, 0x010F);

  TextureAttrs tex;
  tex.Width = 64;
  tex.Height = 32;
  tex.ColorFormat = PixelFormat::RGBA16F;
  tex.DepthFormat = PixelFormat::DEPTH;
  tex.SampleCount = 4;
  DisplayAttrs d = DisplayAttrs::FromTextureAttrs(tex);
  EXPECT_EQ(d.WindowWidth, 64);
  EXPECT_EQ(d.FramebufferHeight, 32);
  EXPECT_EQ(d.ColorPixelFormat, PixelFormat::RGBA16F);
  EXPECT_EQ(d.DepthPixelFormat, PixelFormat::DEPTH);
  EXPECT_EQ(d.SampleCount, 4);
  EXPECT_FALSE(d.Windowed);
  EXPECT_TRUE(d.WindowTitle.Empty());

  ImageDataAttrs img;
  EXPECT_EQ(img.Offsets[5][11], 0);
  EXPECT_EQ(img.Sizes[0][0], 0);
}

TEST(VertexLayout, ComponentsAndOffsets) {
  VertexLayout l({{VertexAttr::Position, VertexFormat::Float3}, {VertexAttr::TexCoord0, VertexFormat::Float2}});
  EXPECT_EQ(l.ByteSize(), 20);
  EXPECT_EQ(l.NumComponents(), 2);
  EXPECT_EQ(l.ComponentByteOffset(0), 0);
  EXPECT_EQ(l.ComponentByteOffset(1), 12);
  EXPECT_EQ(l.ComponentIndexByVertexAttr(VertexAttr::TexCoord0), 1);
  EXPECT_EQ(l.ComponentIndexByVertexAttr(VertexAttr::Normal), -1);
  EXPECT_FALSE(l.Contains(VertexAttr::Normal));
  EXPECT_TRUE(l.Contains(VertexAttr::Position));
  EXPECT_TRUE(VertexLayout().Empty());
  EXPECT_EQ(VertexLayout().ComponentAt(15).Attr, 17);
  EXPECT_EQ(VertexLayout().ComponentAt(15).Format, 14);
}

TEST(VertexLayout, BoundsEnd) {
  EXPECT_TORVIK_DEATH(
      {
        VertexLayout l;
        for (int i = 0; i < 17; i++) l.Add(static_cast<VertexAttr::Code>(i % 16), VertexFormat::Byte4);
      },
      "TORVIK ASSERT: this->numComps < GfxConfig::MaxNumVertexLayoutComponents");
  EXPECT_TORVIK_DEATH(
      {
        VertexLayout l;
        for (int i = 0; i < 16; i++) l.Add(static_cast<VertexAttr::Code>(i), VertexFormat::Float4);
      },
      "TORVIK ASSERT: newSize <= 255");
  EXPECT_TORVIK_DEATH(VertexLayout().Add(VertexAttr::Position, static_cast<VertexFormat::Code>(13)),
                      "VertexFormat::ByteSize\\(\\) called with invalid format!");
  // Sixteen components of up to 255 bytes are accepted.
  VertexLayout full;
  // 15 * 16 + 12 = 252. Ending with Float3 instead of Float4 is what keeps the total under the
  // limit.
  for (int i = 0; i < 15; i++) full.Add(static_cast<VertexAttr::Code>(i), VertexFormat::Float4);
  full.Add(VertexAttr::Instance3, VertexFormat::Float3);
  EXPECT_EQ(full.ByteSize(), 252);
  EXPECT_EQ(full.NumComponents(), 16);
}

}  // namespace
}  // namespace Torvik

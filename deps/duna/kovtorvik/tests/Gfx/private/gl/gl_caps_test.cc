/*
 * Pins the capability detection and the conversions from engine enums to GL enums, as seen from a
 * desktop GL 3.3 context. The detected flavour is shared state: the GL formats that glTypes
 * returns change with the last call to glCaps::detect. The capability tests therefore run on an
 * engine of their own, and the one that switches flavour puts the desktop one back. The GlTypes
 * tests set up no engine and expect the desktop values.
 */
#include <gtest/gtest.h>

#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glTypes.h"
#include "gl_engine.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

using _priv::glCaps;
using _priv::glTypes;

struct GlCaps : testing::Test {
  test::glEngine engine;
  // A failed assertion here keeps the test body from running, so no capability is queried without
  // a working engine.
  void SetUp() override { ASSERT_TRUE(engine.Setup()); }
};

TEST_F(GlCaps, DesktopFeatureTable) {
  ASSERT_TRUE(glCaps::IsValid());
  ASSERT_TRUE(glCaps::IsFlavour(glCaps::DesktopGL33));
  // Indexed by feature code, so the rows must keep the order of the enum. A feature added to the
  // enum without a row here would be expected to be false, because missing initialisers become
  // false.
  const bool expected[GfxFeature::NumFeatures] = {
      true,   // CompressedDXT
      false,  // CompressedPVRTC
      false,  // CompressedATC
      false,  // CompressedETC2
      true,   // FloatTextures
      false,  // HalfFloatTextures
      true,   // InstancedDraw
      true,   // BottomLeftOrigin
      false,  // TopLeftOrigin
      true,   // MultisampleTargets
      true,   // Packed1010102Vertices
      true,   // MultipleTargets
      true,   // VolumeTextures
      true,   // LayeredTextures
      true,   // WrappedNativeTextures
      true,   // BGRA8Textures
      false,  // YUVTargetSampling
      false,  // ExternalImageSampling
  };
  for (int code = 0; code < GfxFeature::NumFeatures; code++) {
    EXPECT_EQ(engine.renderer().queryFeature(static_cast<GfxFeature::Code>(code)), expected[code]) << code;
  }
  // The rows above cover codes 0 to 17, so 18 is the first one past them. A code outside the range
  // must answer false.
  EXPECT_FALSE(engine.renderer().queryFeature(static_cast<GfxFeature::Code>(18)));
  EXPECT_FALSE(engine.renderer().queryFeature(static_cast<GfxFeature::Code>(1000)));

  // Format support has to agree with the features above: DXT textures are available, PVRTC and
  // ETC2 are not.
  EXPECT_FALSE(glCaps::HasTextureFormat(PixelFormat::PVRTC4_RGBA));
  EXPECT_FALSE(glCaps::HasTextureFormat(PixelFormat::ETC2_RGB8));
  EXPECT_TRUE(glCaps::HasTextureFormat(PixelFormat::BGRA8));
  EXPECT_TRUE(glCaps::HasTextureFormat(PixelFormat::DXT5));
  EXPECT_TRUE(glCaps::HasTextureFormat(PixelFormat::RGBA16F));
}

TEST_F(GlCaps, LimitsComeFromTheContext) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  EXPECT_GT(maxSize, 0);
  // The maximum size differs between drivers, so it is compared with what GL itself reports. The
  // two limits below are only held to a lower bound.
  EXPECT_EQ(engine.renderer().queryGPULimit(GPUCapability::MaxTextureSize), maxSize);
  EXPECT_GE(glCaps::GetLimit(glCaps::MaxVertexAttribs), 16);
  EXPECT_GE(glCaps::GetLimit(glCaps::MaxCombinedTextureImageUnits), 16);
  // A capability number without an implementation ends the process with a message that names the
  // number; no default value is returned.
  EXPECT_TORVIK_DEATH(engine.renderer().queryGPULimit(static_cast<GPUCapability::CapabilityNumber>(1)),
                      "capabilityNumber :1 has no implementation");
}

// A core context has no extension string: the ES detection reads it as empty.
TEST_F(GlCaps, EmbeddedFlavoursReadANullExtensionStringAsEmpty) {
  // Only the recorded flavour changes here, the context stays a desktop one. Under ES 2 the
  // internal format of an upload must equal its format, hence the unsized GL_RGBA for RGBA8 and
  // GL_LUMINANCE twice for R8.
  glCaps::detect(glCaps::GLES2);
  EXPECT_FALSE(glCaps::HasFeature(glCaps::TextureCompressionDXT));
  EXPECT_FALSE(glCaps::HasFeature(glCaps::InstancedArrays));
  EXPECT_EQ(glTypes::asGLTexImageFormat(PixelFormat::R8), static_cast<GLenum>(GL_LUMINANCE));
  EXPECT_EQ(glTypes::asGLTexImageInternalFormat(PixelFormat::R8), static_cast<GLenum>(GL_LUMINANCE));
  EXPECT_EQ(glTypes::asGLTexImageInternalFormat(PixelFormat::RGBA8), static_cast<GLenum>(GL_RGBA));
  // Instancing and ETC2 are part of ES 3 itself, so they are present even with an empty extension
  // string. The YUV target depends on an extension and stays off.
  glCaps::detect(glCaps::GLES3);
  EXPECT_TRUE(glCaps::HasFeature(glCaps::InstancedArrays));
  EXPECT_TRUE(glCaps::HasFeature(glCaps::TextureCompressionETC2));
  EXPECT_FALSE(glCaps::HasFeature(glCaps::YUVTarget));
  // The flavour outlives this test, so it must be set back for tests that run later in the same
  // process. R8 then maps to GL_RED and GL_R8 again.
  glCaps::detect(glCaps::DesktopGL33);
  EXPECT_EQ(glTypes::asGLTexImageFormat(PixelFormat::R8), static_cast<GLenum>(GL_RED));
  EXPECT_EQ(glTypes::asGLTexImageInternalFormat(PixelFormat::R8), static_cast<GLenum>(GL_R8));
}

TEST(GlTypes, PixelFormatTable) {
  struct {
    PixelFormat::Code code;
    GLenum format, internal, type;
  } const rows[] = {
      {PixelFormat::RGBA8, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE},
      {PixelFormat::RGB8, GL_RGB, GL_RGB8, GL_UNSIGNED_BYTE},
      {PixelFormat::R5G6B5, GL_RGB, GL_RGB5, GL_UNSIGNED_SHORT_5_6_5},
      {PixelFormat::R10G10B10A2, GL_RGBA, GL_RGB10_A2, GL_UNSIGNED_INT_2_10_10_10_REV},
      {PixelFormat::RGBA16F, GL_RGBA, GL_RGBA16F, GL_HALF_FLOAT},
      {PixelFormat::R32F, GL_RED, GL_R32F, GL_FLOAT},
      {PixelFormat::RG16, GL_RG, GL_RG16, GL_UNSIGNED_SHORT},
      {PixelFormat::DEPTH, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT},
      {PixelFormat::DEPTHSTENCIL, GL_DEPTH_STENCIL, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8},
      {PixelFormat::BGRA8, GL_BGRA, GL_RGBA8, GL_UNSIGNED_BYTE},
      {PixelFormat::B10G10R10A2, GL_BGRA, GL_RGB10_A2, GL_UNSIGNED_INT_2_10_10_10_REV},
      {PixelFormat::BGRA32F, GL_BGRA, GL_RGBA32F, GL_FLOAT},
  };
  // The channel order shows only in the transfer format: BGRA8 is uploaded as GL_BGRA but stored
  // as GL_RGBA8, just like RGBA8.
  for (const auto& row : rows) {
    EXPECT_EQ(glTypes::asGLTexImageFormat(row.code), row.format) << row.code;
    EXPECT_EQ(glTypes::asGLTexImageInternalFormat(row.code), row.internal) << row.code;
    EXPECT_EQ(glTypes::asGLTexImageType(row.code), row.type) << row.code;
  }
  // For a compressed format the format conversion gives the compressed enum itself. There is no
  // matching pixel type, and asking for one ends the process.
  EXPECT_EQ(glTypes::asGLTexImageFormat(PixelFormat::DXT1), static_cast<GLenum>(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT));
  EXPECT_EQ(glTypes::asGLTexImageInternalFormat(PixelFormat::ETC2_SRGB8), static_cast<GLenum>(GL_COMPRESSED_SRGB8_ETC2));
}

TEST(GlTypes, EnumTables) {
  EXPECT_EQ(glTypes::asGLTextureTarget(TextureType::TextureExternal), 0x8D65u);
  EXPECT_EQ(glTypes::asGLTextureTarget(TextureType::TextureArray), static_cast<GLenum>(GL_TEXTURE_2D_ARRAY));
  EXPECT_EQ(glTypes::asGLTextureTarget(TextureType::TextureRectangle), static_cast<GLenum>(GL_TEXTURE_RECTANGLE));
  EXPECT_EQ(glTypes::asGLBufferUsage(Usage::Stream), static_cast<GLenum>(GL_STREAM_DRAW));
  EXPECT_EQ(glTypes::asGLPrimitiveType(PrimitiveType::TriangleStrip), static_cast<GLenum>(GL_TRIANGLE_STRIP));
  EXPECT_EQ(glTypes::asGLTexFilterMode(TextureFilterMode::NearestMipmapLinear),
            static_cast<GLenum>(GL_NEAREST_MIPMAP_LINEAR));
  EXPECT_EQ(glTypes::asGLDepthAttachmentFormat(PixelFormat::DEPTHSTENCIL), static_cast<GLenum>(GL_DEPTH24_STENCIL8));
  // The cube face targets are consecutive GL values, so face 2 gives
  // GL_TEXTURE_CUBE_MAP_POSITIVE_X + 2, which is positive Y.
  for (int face = 0; face <= 4; face++) {
    EXPECT_EQ(glTypes::asGLCubeFaceTarget(face), static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face));
  }
  // Face 5 is the real negative Z. Numbers outside 0 to 5, such as 7 and -1, end up on that face
  // too and raise no error.
  for (int face : {5, 7, -1}) {
    EXPECT_EQ(glTypes::asGLCubeFaceTarget(face), static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)) << face;
  }
}

// A code without a GL counterpart must stop the process and not yield a value that GL would reject
// later. The expected texts are regular expressions, which is why their parentheses are escaped.
TEST(GlTypesDeathTest, InvalidCodesEndTheProcess) {
  EXPECT_TORVIK_DEATH(glTypes::asGLTexImageType(PixelFormat::DXT1), "glTypes::asGLTexImageType\\(\\): invalid param!");
  EXPECT_TORVIK_DEATH(glTypes::asGLIndexType(IndexType::None), "glTypes::asGLIndexType\\(\\): invalid param!");
  EXPECT_TORVIK_DEATH(glTypes::asGLShaderStage(ShaderStage::InvalidShaderStage),
                      "glTypes::asGLShaderType\\(\\): invalid param!");
  EXPECT_TORVIK_DEATH(glTypes::asGLDepthAttachmentFormat(PixelFormat::RGBA8),
                      "glTypes::asGLRenderbufferFormat\\(\\): invalid param!");
  EXPECT_TORVIK_DEATH(glTypes::asGLTexImageFormat(PixelFormat::InvalidPixelFormat),
                      "glTypes::asGLTexImageFormat\\(\\): invalid param!");
  EXPECT_TORVIK_DEATH(glTypes::asGLBufferUsage(Usage::InvalidUsage), "glTypes::asGLBufferUsage\\(\\): invalid param!");
}

}  // namespace
}  // namespace Torvik

/*
 * Translates engine codes into the enums OpenGL calls expect, and framebuffer status values into
 * names for logs. The pixel format conversions share one table indexed by code, read after a range
 * check, and two of them adjust the answer for GLES2; the other enum conversions are switches or
 * simple arithmetic. A code without a GL counterpart is logged and aborts, except that cube faces
 * and status names have a fallback. Nothing is cached here, but the GLES2 answers depend on
 * glCaps. Format, internal format and type come from three separate calls, and have to fit
 * together in one upload.
 */
#include "Gfx/private/gl/glTypes.h"

#include <cstdlib>

#include "Core/Log.h"
#include "Gfx/private/gl/glCaps.h"

namespace Torvik {
namespace _priv {

namespace {

// Being noreturn, it can stand as the default case of the switches below with no return value
// after it. The text goes through "%s", so a percent sign in it is not read as a conversion.
[[noreturn]] void invalidParam(const char* text) {
  Log::Error("%s", text);
  abort();
}

// One row per pixel format: format, internal format, component type (0 for
// compressed formats).
struct pixelFormatRow {
  GLenum format;
  GLenum internalFormat;
  GLenum type;
};

// The index is the PixelFormat code itself, so the rows must stay in the order of that enum. A
// surplus row does not compile, but a forgotten one does: the last row is then all zeros, and a
// row missing in the middle shifts those after it. The GL_BGRA rows differ from the GL_RGBA ones
// only in the layout of the client's data; the stored format is an RGBA one in both.
const pixelFormatRow pixelFormatTable[PixelFormat::NumPixelFormats] = {
    {GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE},
    {GL_RGB, GL_RGB8, GL_UNSIGNED_BYTE},
    {GL_RGBA, GL_RGBA16, GL_UNSIGNED_SHORT},
    {GL_RGB, GL_RGB16, GL_UNSIGNED_SHORT},
    {GL_RGBA, GL_RGBA4, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_RGB, GL_RGB5, GL_UNSIGNED_SHORT_5_6_5},
    {GL_RGBA, GL_RGB5_A1, GL_UNSIGNED_SHORT_5_5_5_1},
    {GL_RGBA, GL_RGB10_A2, GL_UNSIGNED_INT_2_10_10_10_REV},
    {GL_RGBA, GL_RGBA32F, GL_FLOAT},
    {GL_RGBA, GL_RGBA16F, GL_HALF_FLOAT},
    {GL_RG, GL_RG32F, GL_FLOAT},
    {GL_RED, GL_R32F, GL_FLOAT},
    {GL_RED, GL_R16F, GL_HALF_FLOAT},
    {GL_RG, GL_RG8, GL_UNSIGNED_BYTE},
    {GL_RG, GL_RG16, GL_UNSIGNED_SHORT},
    {GL_RED, GL_R8, GL_UNSIGNED_BYTE},
    {GL_RED, GL_R16, GL_UNSIGNED_SHORT},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT},
    {GL_DEPTH_STENCIL, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8},
    {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0},
    {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0},
    {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0},
    {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0},
    {GL_COMPRESSED_RGB8_ETC2, GL_COMPRESSED_RGB8_ETC2, 0},
    {GL_COMPRESSED_SRGB8_ETC2, GL_COMPRESSED_SRGB8_ETC2, 0},
    {GL_BGRA, GL_RGBA8, GL_UNSIGNED_BYTE},
    {GL_BGRA, GL_RGBA16, GL_UNSIGNED_SHORT},
    {GL_BGRA, GL_RGBA4, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_BGRA, GL_RGB5_A1, GL_UNSIGNED_SHORT_5_5_5_1},
    {GL_BGRA, GL_RGB10_A2, GL_UNSIGNED_INT_2_10_10_10_REV},
    {GL_BGRA, GL_RGBA16F, GL_HALF_FLOAT},
    {GL_BGRA, GL_RGBA32F, GL_FLOAT},
};

// NumPixelFormats is a count, not a format, so it is refused too; as an index it would read one
// row past the table.
bool isValidPixelFormat(PixelFormat::Code c) { return c >= 0 && c < PixelFormat::NumPixelFormats; }

// The single-channel formats are luminance under GLES2.
bool isSingleChannel(PixelFormat::Code c) {
  return c == PixelFormat::R32F || c == PixelFormat::R16F || c == PixelFormat::R8 || c == PixelFormat::R16;
}

// The GLES2 internal format is the plain format for uncompressed formats.
bool gles2() { return glCaps::IsFlavour(glCaps::GLES2); }

}  // namespace

// Gives the layout of the client's pixels. R8 yields GL_RED from the table, but GL_LUMINANCE under
// GLES2. A shader still finds the value in the red channel, though luminance repeats it in green
// and blue where GL_RED leaves zero.
GLenum glTypes::asGLTexImageFormat(PixelFormat::Code c) {
  if (!isValidPixelFormat(c)) invalidParam("glTypes::asGLTexImageFormat(): invalid param!\n");
  if (isSingleChannel(c) && gles2()) return GL_LUMINANCE;
  return pixelFormatTable[c].format;
}

GLenum glTypes::asGLTexImageInternalFormat(PixelFormat::Code c) {
  if (!isValidPixelFormat(c)) invalidParam("glTypes::asGLTexImageFormat(): invalid param!\n");
  // GLES2 wants the internal format of glTexImage2D to equal the format, so this branch mirrors
  // asGLTexImageFormat() and the two must change together. A GL_RGBA, GL_RGBA8 row gives GL_RGBA
  // here and GL_RGBA8 on other flavours.
  if (gles2()) {
    if (isSingleChannel(c)) return GL_LUMINANCE;
    return pixelFormatTable[c].format;
  }
  return pixelFormatTable[c].internalFormat;
}

GLenum glTypes::asGLTexImageType(PixelFormat::Code c) {
  // The range check stands first so that the table is not read with a bad index. Compressed
  // formats have type 0 and abort here, so callers must keep them away; compressed uploads take no
  // component type.
  if (!isValidPixelFormat(c) || pixelFormatTable[c].type == 0) {
    invalidParam("glTypes::asGLTexImageType(): invalid param!\n");
  }
  return pixelFormatTable[c].type;
}

// Unlike asGLTexImageInternalFormat(), this does not ask glCaps: the answer is the sized format
// under GLES2 as well. Colour formats abort.
GLenum glTypes::asGLDepthAttachmentFormat(PixelFormat::Code c) {
  switch (c) {
    case PixelFormat::DEPTH: return GL_DEPTH_COMPONENT16;
    case PixelFormat::DEPTHSTENCIL: return GL_DEPTH24_STENCIL8;
    default: invalidParam("glTypes::asGLRenderbufferFormat(): invalid param!\n");
  }
}

GLenum glTypes::asGLIndexType(IndexType::Code c) {
  switch (c) {
    case IndexType::Index16: return GL_UNSIGNED_SHORT;
    case IndexType::Index32: return GL_UNSIGNED_INT;
    default: invalidParam("glTypes::asGLIndexType(): invalid param!\n");
  }
}

GLenum glTypes::asGLPrimitiveType(PrimitiveType::Code c) {
  switch (c) {
    case PrimitiveType::Points: return GL_POINTS;
    case PrimitiveType::Lines: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::Triangles: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    default: invalidParam("glTypes::asGLPrimitiveType(): invalid param!\n");
  }
}

GLenum glTypes::asGLShaderStage(ShaderStage::Code c) {
  switch (c) {
    case ShaderStage::VS: return GL_VERTEX_SHADER;
    case ShaderStage::FS: return GL_FRAGMENT_SHADER;
    default: invalidParam("glTypes::asGLShaderType(): invalid param!\n");
  }
}

// GL accepts only the first two as a magnification filter; the four mipmap modes are for
// minification. This function does not know which one is meant, so the caller has to.
GLenum glTypes::asGLTexFilterMode(TextureFilterMode::Code c) {
  switch (c) {
    case TextureFilterMode::Nearest: return GL_NEAREST;
    case TextureFilterMode::Linear: return GL_LINEAR;
    case TextureFilterMode::NearestMipmapNearest: return GL_NEAREST_MIPMAP_NEAREST;
    case TextureFilterMode::NearestMipmapLinear: return GL_NEAREST_MIPMAP_LINEAR;
    case TextureFilterMode::LinearMipmapNearest: return GL_LINEAR_MIPMAP_NEAREST;
    case TextureFilterMode::LinearMipmapLinear: return GL_LINEAR_MIPMAP_LINEAR;
    default: invalidParam("glTypes::asGLTexFilterMode(): invalid param!\n");
  }
}

GLenum glTypes::asGLTexWrapMode(TextureWrapMode::Code c) {
  switch (c) {
    case TextureWrapMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
    case TextureWrapMode::Repeat: return GL_REPEAT;
    case TextureWrapMode::MirroredRepeat: return GL_MIRRORED_REPEAT;
    default: invalidParam("glTypes::asGLTexWrapMode(): invalid param!\n");
  }
}

GLenum glTypes::asGLTextureTarget(TextureType::Code c) {
  switch (c) {
    case TextureType::Texture2D: return GL_TEXTURE_2D;
    case TextureType::TextureCube: return GL_TEXTURE_CUBE_MAP;
    case TextureType::Texture3D: return GL_TEXTURE_3D;
    case TextureType::TextureArray: return GL_TEXTURE_2D_ARRAY;
    case TextureType::TextureExternal: return GL_TEXTURE_EXTERNAL_OES;
    case TextureType::TextureRectangle: return GL_TEXTURE_RECTANGLE;
    default: invalidParam("glTypes::asGLTextureTarget(): invalid param!\n");
  }
}

// InvalidUsage, the initial value in the buffer attributes of resourceBase.h, has no case here, so
// the usage must be filled in before it is converted.
GLenum glTypes::asGLBufferUsage(Usage::Code c) {
  switch (c) {
    case Usage::Immutable: return GL_STATIC_DRAW;
    case Usage::Dynamic: return GL_DYNAMIC_DRAW;
    case Usage::Stream: return GL_STREAM_DRAW;
    default: invalidParam("glTypes::asGLBufferUsage(): invalid param!\n");
  }
}

GLenum glTypes::asGLCubeFaceTarget(int c) {
  // GL numbers the six face targets consecutively as +X, -X, +Y, -Y, +Z, -Z, so 2 gives +Y and 4
  // gives +Z. Face 5 takes the return below, and so do -1 and 6, without an abort.
  if (c >= 0 && c <= 4) return GL_TEXTURE_CUBE_MAP_POSITIVE_X + c;
  return GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// The status comes from the driver and not from engine code, so an unlisted value is named
// "unknown" instead of aborting. GL_FRAMEBUFFER_COMPLETE is not listed either. The strings are
// literals and must not be freed.
const char* glTypes::framebufferStatusName(GLenum status) {
  switch (status) {
    case GL_FRAMEBUFFER_UNDEFINED: return "GL_FRAMEBUFFER_UNDEFINED";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    default: return "unknown";
  }
}

}  // namespace _priv
}  // namespace Torvik

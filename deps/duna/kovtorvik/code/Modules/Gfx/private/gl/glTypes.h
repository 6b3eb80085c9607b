// The engine's codes as OpenGL enums. An out-of-range code ends the process.
#pragma once

#include "Gfx/GfxTypes.h"
#include "Gfx/private/gl/gfxLoader.h"

#ifndef GL_TEXTURE_EXTERNAL_OES
#define GL_TEXTURE_EXTERNAL_OES 0x8D65
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG
#define GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG 0x8C00
#define GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG 0x8C01
#define GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG 0x8C02
#define GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG 0x8C03
#endif
#ifndef GL_LUMINANCE
#define GL_LUMINANCE 0x1909
#endif

namespace Torvik {
namespace _priv {

class glTypes {
 public:
  static GLenum asGLTexImageFormat(PixelFormat::Code c);
  static GLenum asGLTexImageInternalFormat(PixelFormat::Code c);
  static GLenum asGLTexImageType(PixelFormat::Code c);
  static GLenum asGLDepthAttachmentFormat(PixelFormat::Code c);
  static GLenum asGLIndexType(IndexType::Code c);
  static GLenum asGLPrimitiveType(PrimitiveType::Code c);
  static GLenum asGLShaderStage(ShaderStage::Code c);
  static GLenum asGLTexFilterMode(TextureFilterMode::Code c);
  static GLenum asGLTexWrapMode(TextureWrapMode::Code c);
  static GLenum asGLTextureTarget(TextureType::Code c);
  static GLenum asGLBufferUsage(Usage::Code c);
  // Faces 0 to 4 from +X; any other value is -Z.
  static GLenum asGLCubeFaceTarget(int c);
  // "GL_FRAMEBUFFER_UNDEFINED" ... or "unknown", for completeness warnings.
  static const char* framebufferStatusName(GLenum status);
};

}  // namespace _priv
}  // namespace Torvik

// The texture and render-pass half of the GL factory.
#include <algorithm>

#include "Core/Assertion.h"
#include "Core/Log.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glFactory.h"
#include "Gfx/private/gl/glRenderer.h"
#include "Gfx/private/gl/glTypes.h"

namespace Torvik {
namespace _priv {

namespace {

// Drops the between-levels part of a minification filter and keeps the part used within a level,
// so GL_LINEAR_MIPMAP_NEAREST becomes GL_LINEAR. Filters without a mipmap part pass through
// unchanged.
GLenum baseFilter(GLenum filter) {
  switch (filter) {
    case GL_NEAREST_MIPMAP_NEAREST:
    case GL_NEAREST_MIPMAP_LINEAR: return GL_NEAREST;
    case GL_LINEAR_MIPMAP_NEAREST:
    case GL_LINEAR_MIPMAP_LINEAR: return GL_LINEAR;
    default: return filter;
  }
}

// Tests whichever framebuffer is bound, so it has to run before the next bind. An incomplete one
// is only logged and the caller carries on.
void checkFramebuffer() {
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Log::Warn("glRenderPassFactory: framebuffer completeness check failed with '%s'\n",
              glTypes::framebufferStatusName(status));
  }
}

// Layers of an array texture stay the same on every level; a 3D texture's
// depth halves.
GLsizei levelDepth(const TextureSetup& setup, int32_t mip) {
  if (setup.Type == TextureType::TextureArray) return setup.Depth;
  // The shift runs out on small levels: depth 4 gives 4, 2, 1 and then 0, which is raised to 1
  // because a level needs at least one slice.
  int32_t d = setup.Depth >> mip;
  return d > 0 ? d : 1;
}

}  // namespace

// All format and feature checks come before the first GL change, so a Failed return leaves no GL
// object behind and no state to restore. The byte size is ignored; offsets and sizes are taken
// from setup.ImageData.
ResourceState::Code glFactory::initTexture(texture* tex, const void* data, int32_t /*size*/) {
  const TextureSetup& setup = tex->Setup;
  // No colour format is accepted only for a depth-only render target, which gets a depth
  // renderbuffer and no colour texture.
  if (setup.ColorFormat == PixelFormat::InvalidPixelFormat) {
    if (!PixelFormat::IsValidTextureDepthFormat(setup.DepthFormat)) {
      Log::Warn("glTextureFactory: Both color format and depth format are invalid\n");
      return ResourceState::Failed;
    }
    torvik_assert(setup.IsRenderTarget);
  } else if (!glCaps::HasTextureFormat(setup.ColorFormat)) {
    Log::Warn("glTextureFactory: unsupported texture format for resource '%s'\n", setup.Locator.Name().AsCStr());
    return ResourceState::Failed;
  }
  if (setup.Type == TextureType::TextureArray && !glCaps::HasFeature(glCaps::TextureArray)) {
    Log::Warn("glTextureFactory: array textures not supported\n");
    return ResourceState::Failed;
  }
  if (setup.Type == TextureType::Texture3D && !glCaps::HasFeature(glCaps::Texture3D)) {
    Log::Warn("glTextureFactory: 3D textures not supported\n");
    return ResourceState::Failed;
  }

  // Image rows are read as tightly packed. With 3-byte pixels and a width of 5 a row has 15 bytes,
  // and an alignment of 4 would make GL step 16 and skew the image. The caller's value is put back
  // at the end.
  GLint unpackAlignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  const bool hasColor = setup.ColorFormat != PixelFormat::InvalidPixelFormat;
  // Depth-only targets get no slot, so the creation loop does not run for them. A stream texture
  // gets two, and both are filled with the same initial data.
  tex->numSlots = !hasColor ? 0 : (setup.TextureUsage == Usage::Stream ? 2 : 1);
  tex->nativeHandles = false;
  // GL_RGBA8 is a filler for the depth-only case; the later uses all require a colour format.
  const GLenum glInternalFormat = hasColor ? glTypes::asGLTexImageInternalFormat(setup.ColorFormat) : GL_RGBA8;
  const GLenum glTextureTarget = glTypes::asGLTextureTarget(setup.Type);

  if (setup.ShouldSetupFromNativeTexture()) {
    // Native names are adopted as they are: no storage, filter or wrap mode is set on them, and
    // the flag keeps destroyTexture from deleting them. The render-target part below still
    // applies.
    tex->nativeHandles = true;
    tex->glTextures[0] = static_cast<GLuint>(setup.NativeHandle[0] & 0xFFFFFFFF);
    tex->glTextures[1] = static_cast<GLuint>(setup.NativeHandle[1] & 0xFFFFFFFF);
  } else if (hasColor) {
    const GLenum glFormat = glTypes::asGLTexImageFormat(setup.ColorFormat);
    const bool compressed = PixelFormat::IsCompressedFormat(setup.ColorFormat);
    const GLenum glType = compressed ? 0 : glTypes::asGLTexImageType(setup.ColorFormat);
    for (int32_t slot = 0; slot < tex->numSlots; slot++) {
      // The bind below goes straight to GL on unit 0, past the renderer's cache, which would
      // otherwise still believe in the old binding.
      this->pointers.renderer->invalidateTextureState();
      glGenTextures(1, &tex->glTextures[slot]);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(glTextureTarget, tex->glTextures[slot]);

      GLenum minFilter = glTypes::asGLTexFilterMode(static_cast<TextureFilterMode::Code>(setup.Sampler.MinFilter));
      const GLenum magFilter =
          glTypes::asGLTexFilterMode(static_cast<TextureFilterMode::Code>(setup.Sampler.MagFilter));
      if (setup.NumMipMaps == 1) {
        // GL expects levels up to 1000 by default, so a one-level texture with a mipmap filter
        // would be incomplete and not sample properly. GLES2 lacks this parameter, and there the
        // reduced filter alone does the job.
        if (!glCaps::IsFlavour(glCaps::GLES2)) glTexParameteri(glTextureTarget, GL_TEXTURE_MAX_LEVEL, 0);
        minFilter = baseFilter(minFilter);
      }
      glTexParameteri(glTextureTarget, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
      glTexParameteri(glTextureTarget, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));

      // Cube maps ignore the wrap modes of the setup: a coordinate at a face's edge must not wrap
      // to the opposite side of that face.
      if (setup.Type == TextureType::TextureCube) {
        glTexParameteri(glTextureTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(glTextureTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      } else {
        glTexParameteri(glTextureTarget, GL_TEXTURE_WRAP_S,
                        static_cast<GLint>(glTypes::asGLTexWrapMode(
                            static_cast<TextureWrapMode::Code>(setup.Sampler.WrapU))));
        glTexParameteri(glTextureTarget, GL_TEXTURE_WRAP_T,
                        static_cast<GLint>(glTypes::asGLTexWrapMode(
                            static_cast<TextureWrapMode::Code>(setup.Sampler.WrapV))));
        if (setup.Type == TextureType::Texture3D && !glCaps::IsFlavour(glCaps::GLES2)) {
          glTexParameteri(glTextureTarget, GL_TEXTURE_WRAP_R,
                          static_cast<GLint>(glTypes::asGLTexWrapMode(
                              static_cast<TextureWrapMode::Code>(setup.Sampler.WrapW))));
        }
      }

      const int32_t numFaces = setup.Type == TextureType::TextureCube ? 6 : 1;
      const bool is2D = setup.Type == TextureType::Texture2D || setup.Type == TextureType::TextureCube;
      const bool is3D = setup.Type == TextureType::Texture3D || setup.Type == TextureType::TextureArray;
      for (int32_t face = 0; face < numFaces; face++) {
        const GLenum imgTarget =
            setup.Type == TextureType::TextureCube ? glTypes::asGLCubeFaceTarget(face) : glTextureTarget;
        for (int32_t mip = 0; mip < setup.NumMipMaps; mip++) {
          // Each side stops at 1 on its own: a 256 by 16 texture has an 8 by 1 level at mip 5,
          // where 16 >> 5 would give 0.
          const GLsizei w = std::max(setup.Width >> mip, 1);
          const GLsizei h = std::max(setup.Height >> mip, 1);
          const void* ptr = nullptr;
          GLsizei size = 0;
          // Levels past those in ImageData keep a null pointer, with which the uncompressed calls
          // allocate the level but leave its contents undefined. With 5 levels in the setup and 3
          // in the data, that holds for mips 3 and 4.
          if (data && mip < setup.ImageData.NumMipMaps) {
            ptr = static_cast<const uint8_t*>(data) + setup.ImageData.Offsets[face][mip];
            size = setup.ImageData.Sizes[face][mip];
          }
          if (is2D) {
            if (compressed) {
              glCompressedTexImage2D(imgTarget, mip, glInternalFormat, w, h, 0, size, ptr);
            } else {
              glTexImage2D(imgTarget, mip, static_cast<GLint>(glInternalFormat), w, h, 0, glFormat, glType, ptr);
            }
          } else if (is3D) {
            const GLsizei d = levelDepth(setup, mip);
            if (compressed) {
              glCompressedTexImage3D(imgTarget, mip, glInternalFormat, w, h, d, 0, size, ptr);
            } else {
              glTexImage3D(imgTarget, mip, static_cast<GLint>(glInternalFormat), w, h, d, 0, glFormat, glType,
                           ptr);
            }
          }
        }
      }
    }
  }

  if (setup.IsRenderTarget) {
    bool msaa = false;
    if (setup.SampleCount > 1) {
      // Without the feature a sample count above 1 falls back to single sampling: no MSAA
      // renderbuffer is made, and initRenderPass then attaches the texture itself.
      msaa = glCaps::HasFeature(glCaps::MSAARenderTargets);
      tex->glMSAATexture =
          msaa && setup.Type == TextureType::Texture2D && glCaps::HasFeature(glCaps::MSAATextureExtension);
      // This renderbuffer takes the multisampled drawing in place of the texture, which
      // initRenderPass attaches to a separate resolve framebuffer.
      if (hasColor && msaa && !tex->glMSAATexture) {
        glGenRenderbuffers(1, &tex->glMSAARenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, tex->glMSAARenderbuffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, setup.SampleCount, glInternalFormat, setup.Width,
                                         setup.Height);
      }
    } else {
      tex->glMSAATexture = false;
    }
    if (setup.HasDepth()) {
      glGenRenderbuffers(1, &tex->glDepthRenderbuffer);
      glBindRenderbuffer(GL_RENDERBUFFER, tex->glDepthRenderbuffer);
      const GLenum depthFormat = glTypes::asGLDepthAttachmentFormat(setup.DepthFormat);
      // Depth follows the colour side's choice of sampling, since a framebuffer whose attachments
      // differ in sample count is incomplete.
      if (msaa) {
        torvik_assert_msg(!tex->glMSAATexture, "MSAA texture only enabled for GLES3");
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, setup.SampleCount, depthFormat, setup.Width,
                                         setup.Height);
      } else {
        glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, setup.Width, setup.Height);
      }
    }
  }

  // The attributes repeat the setup; for a native texture too, nothing is queried from GL.
  TextureAttrs& attrs = tex->textureAttrs;
  attrs.Locator = setup.Locator;
  attrs.Type = setup.Type;
  attrs.ColorFormat = setup.ColorFormat;
  attrs.DepthFormat = setup.DepthFormat;
  attrs.SampleCount = setup.SampleCount;
  attrs.TextureUsage = setup.TextureUsage;
  attrs.Width = setup.Width;
  attrs.Height = setup.Height;
  attrs.Depth = setup.Depth;
  attrs.NumMipMaps = setup.NumMipMaps;
  attrs.IsRenderTarget = setup.IsRenderTarget;
  attrs.HasDepthBuffer = setup.DepthFormat != PixelFormat::None;
  tex->glTarget = glTextureTarget;
  this->pointers.renderer->invalidateTextureState();
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
  return ResourceState::Valid;
}

// The cache is invalidated because GL may hand out a deleted name again, and a stale entry would
// then pass for the new texture. Renderbuffers are deleted even beside native textures, as
// initTexture made them itself. Clear comes last because it zeroes the names.
void glFactory::destroyTexture(texture* tex) {
  this->pointers.renderer->invalidateTextureState();
  if (!tex->nativeHandles) {
    for (GLuint& name : tex->glTextures) {
      if (name != 0) glDeleteTextures(1, &name);
    }
  }
  if (tex->glMSAARenderbuffer != 0) glDeleteRenderbuffers(1, &tex->glMSAARenderbuffer);
  if (tex->glDepthRenderbuffer != 0) glDeleteRenderbuffers(1, &tex->glDepthRenderbuffer);
  tex->Clear();
}

// Attaches to the framebuffer bound at the time, so the caller binds first. Empty entries are
// skipped without moving the others: a texture in entry 2 stays at GL_COLOR_ATTACHMENT0 + 2.
void glFactory::attachFramebufferTextures(renderPass* rp, bool msaaRoute) {
  for (int32_t i = 0; i < GfxConfig::MaxNumColorAttachments; i++) {
    const texture* colorTex = rp->colorTextures[i];
    if (!colorTex) continue;
    const GLenum attachment = GL_COLOR_ATTACHMENT0 + i;
    if (msaaRoute) {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, colorTex->glMSAARenderbuffer);
      continue;
    }
    const GLuint glTex = colorTex->glTextures[0];
    const auto& att = rp->Setup.ColorAttachments[i];
    switch (colorTex->textureAttrs.Type) {
      case TextureType::Texture2D:
        torvik_assert_msg(!colorTex->glMSAATexture, "current platform should not support msaa texture extension");
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, glTex, att.MipLevel);
        break;
      case TextureType::TextureRectangle:
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_RECTANGLE, glTex, att.MipLevel);
        break;
      case TextureType::TextureCube:
        // Slice selects the cube face here, and the layer or depth slice in the default case for
        // array and 3D textures.
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, glTypes::asGLCubeFaceTarget(att.Slice), glTex,
                               att.MipLevel);
        break;
      default: glFramebufferTextureLayer(GL_FRAMEBUFFER, attachment, glTex, att.MipLevel, att.Slice); break;
    }
  }
}

ResourceState::Code glFactory::initRenderPass(renderPass* rp) {
  gfxFactoryBase::initRenderPass(rp);
  const texture* first = rp->colorTextures[0];
  if (!first) {
    Log::Warn("glRenderPassFactory: render pass '%s' has no texture at colour attachment 0\n",
              rp->Setup.Locator.Name().AsCStr());
    return ResourceState::Failed;
  }
  // Attachment 0 decides for the whole pass. On this route every other colour texture must have an
  // MSAA renderbuffer as well, because attaching name 0 leaves its attachment point empty.
  const bool msaaRoute = first->glMSAARenderbuffer != 0 && !first->glMSAATexture;

  GLint savedFramebuffer = 0;
  // The current binding is saved and restored at the end, so creating a pass does not redirect the
  // caller's drawing.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
  glGenFramebuffers(1, &rp->glFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, rp->glFramebuffer);
  this->attachFramebufferTextures(rp, msaaRoute);
  if (const texture* ds = rp->depthStencilTexture) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ds->glDepthRenderbuffer);
    // A combined format keeps depth and stencil in one renderbuffer, which therefore goes on both
    // attachment points.
    if (PixelFormat::IsDepthStencilFormat(ds->textureAttrs.DepthFormat)) {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, ds->glDepthRenderbuffer);
    }
  }
  checkFramebuffer();

  if (msaaRoute) {
    // Each colour texture gets a framebuffer of its own, always at attachment 0: the texture of
    // entry 2 sits at GL_COLOR_ATTACHMENT0 of resolve framebuffer 2. A blit reads from a single
    // colour buffer, so attachments are resolved one at a time.
    for (int32_t i = 0; i < GfxConfig::MaxNumColorAttachments; i++) {
      const texture* colorTex = rp->colorTextures[i];
      if (!colorTex) continue;
      const auto& att = rp->Setup.ColorAttachments[i];
      glGenFramebuffers(1, &rp->glMSAAResolveFramebuffers[i]);
      glBindFramebuffer(GL_FRAMEBUFFER, rp->glMSAAResolveFramebuffers[i]);
      const GLuint glTex = colorTex->glTextures[0];
      switch (colorTex->textureAttrs.Type) {
        case TextureType::Texture2D:
          glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, glTex, att.MipLevel);
          break;
        case TextureType::TextureCube:
          glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, glTypes::asGLCubeFaceTarget(att.Slice),
                                 glTex, att.MipLevel);
          break;
        default:
          glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, glTex, att.MipLevel, att.Slice);
          break;
      }
      checkFramebuffer();
    }
  }

  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
  this->pointers.renderer->invalidateTextureState();
  return ResourceState::Valid;
}

// Only framebuffer objects are deleted; the attached textures and renderbuffers belong to their
// texture resources. Resolve entries are 0 for empty attachments and for passes off the MSAA
// route.
void glFactory::destroyRenderPass(renderPass* rp) {
  if (rp->glFramebuffer != 0) glDeleteFramebuffers(1, &rp->glFramebuffer);
  for (GLuint& fb : rp->glMSAAResolveFramebuffers) {
    if (fb != 0) glDeleteFramebuffers(1, &fb);
  }
  gfxFactoryBase::destroyRenderPass(rp);
}

}  // namespace _priv
}  // namespace Torvik

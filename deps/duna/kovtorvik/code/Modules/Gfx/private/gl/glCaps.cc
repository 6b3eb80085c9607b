/*
 * Finds out once what the GL context can do and answers later queries from that record. Setup runs
 * detect a single time; detect fills the feature flags, from the flavour alone on desktop and
 * mostly from the extension string on GLES, then reads the limits and logs them. The queries and
 * the instancing wrappers read only the stored state, so Setup must come first, with a context
 * current.
 */
#include "Gfx/private/gl/glCaps.h"

#include <cstring>
#include <mutex>

#include "Core/Assertion.h"
#include "Core/Log.h"
#include "Core/String/StringBuilder.h"

namespace Torvik {
namespace _priv {

// One record for the whole process, not one per context.
glCaps::capsState glCaps::state;

namespace {

// A null extension string counts as empty.
const char* extensionString() {
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return ext ? ext : "";
}

// Finds parts anywhere in the text, so they are written without the vendor prefix:
// "_texture_compression_s3tc" matches GL_EXT_texture_compression_s3tc.
bool containsAny(const char* text, std::initializer_list<const char*> parts) {
  for (const char* part : parts) {
    if (strstr(text, part)) return true;
  }
  return false;
}

// The render-target and texture features that desktop GL 3.3 and GLES3 both have.
void setCoreFeatures(bool* f) {
  f[glCaps::MSAARenderTargets] = true;
  f[glCaps::PackedVertexFormat_10_10_10_2_Reserved] = true;
  f[glCaps::PackedVertexFormat_10_10_10_2] = true;
  f[glCaps::MultipleRenderTarget] = true;
  f[glCaps::Texture3D] = true;
  f[glCaps::TextureArray] = true;
}

}  // namespace

// Only the first call detects anything; a later call returns without effect, even with another
// flavour. Threads that arrive during detection wait for it to finish.
void glCaps::Setup(Flavour flavour) {
  static std::once_flag once;
  std::call_once(once, [flavour] { detect(flavour); });
}

// Starts from a fresh state, so features not set below keep the value capsState gives them. A
// flavour other than DesktopGL33 and GLES2 is handled as GLES3.
void glCaps::detect(Flavour flavour) {
  state = capsState();
  state.valid = 1;
  state.flavour = flavour;
  bool* f = state.features;
  // Desktop features are fixed by the flavour and the extension string is not consulted, as a core
  // profile does not offer it through glGetString.
  if (flavour == DesktopGL33) {
    f[TextureCompressionDXT] = true;
    f[TextureFloat] = true;
    f[InstancedArrays] = true;
    f[TextureFormatBGRA8] = true;
    setCoreFeatures(f);
  } else {
    const char* ext = extensionString();
    f[TextureCompressionDXT] =
        containsAny(ext, {"_texture_compression_s3tc", "_compressed_texture_s3tc", "_texture_compression_dxt1"});
    f[TextureCompressionPVRTC] = containsAny(ext, {"_texture_compression_pvrtc", "_compressed_texture_pvrtc"});
    f[TextureCompressionATC] = containsAny(ext, {"_compressed_ATC_texture", "_compressed_texture_atc"});
    f[TextureFloat] = containsAny(ext, {"_texture_float"});
    f[InstancedArrays] = containsAny(ext, {"_instanced_arrays"});
    f[DebugOutput] = containsAny(ext, {"_debug_output"});
    f[TextureFormatBGRA8] = containsAny(ext, {"_texture_format_BGRA8888"});
    if (flavour == GLES2) {
      f[TextureHalfFloat] = containsAny(ext, {"_texture_half_float"});
    } else {
      // Must run before TextureFloat is forced to true, as it takes over the result of the
      // extension search. Without a "_texture_float" extension, half float ends false and float
      // true.
      f[TextureHalfFloat] = f[TextureFloat];
      f[InstancedArrays] = true;
      f[TextureFloat] = true;
      f[TextureCompressionETC2] = true;
      setCoreFeatures(f);
      const char* again = extensionString();
      f[MSAATextureExtension] = containsAny(again, {"_multisampled_render_to_texture"});
      f[YUVTarget] = containsAny(again, {"EXT_YUV_target"});
      f[EGLImageExternal] = containsAny(again, {"OES_EGL_image_external"});
    }
  }
  Log::Info("has gl_multisampled_render_to_texture feature ? %s\n", f[MSAATextureExtension] ? "yes" : "no");

  int32_t* l = state.limits;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &l[MaxTextureSize]);
  glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &l[MaxCubeMapTextureSize]);
  // GL writes two values for this query, width and height, so it needs an array instead of one
  // limit slot.
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  l[MaxViewPortWidth] = dims[0];
  l[MaxViewPortHeight] = dims[1];
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &l[MaxVertexAttribs]);
  // GLES2 has no query for uniform components, so this limit and the fragment one keep their
  // initial value there.
  if (flavour != GLES2) glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &l[MaxVertexUniformComponents]);
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &l[MaxCombinedTextureImageUnits]);
  glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &l[MaxVertexTextureImageUnits]);
  if (flavour != GLES2) glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, &l[MaxFragmentUniformComponents]);

  printInfo(flavour);
}

// Maps the public feature codes to the detected flags. The origin and wrapped-texture answers are
// constants of this back end, and a code without a case counts as not supported.
bool glCaps::QueryFeature(GfxFeature::Code feature) {
  const bool* f = state.features;
  switch (feature) {
    case GfxFeature::CompressedDXT: return f[TextureCompressionDXT];
    case GfxFeature::CompressedPVRTC: return f[TextureCompressionPVRTC];
    case GfxFeature::CompressedATC: return f[TextureCompressionATC];
    case GfxFeature::CompressedETC2: return f[TextureCompressionETC2];
    case GfxFeature::FloatTextures: return f[TextureFloat];
    case GfxFeature::HalfFloatTextures: return f[TextureHalfFloat];
    case GfxFeature::InstancedDraw: return f[InstancedArrays];
    case GfxFeature::BottomLeftOrigin: return true;
    case GfxFeature::TopLeftOrigin: return false;
    case GfxFeature::MultisampleTargets: return f[MSAARenderTargets];
    case GfxFeature::Packed1010102Vertices: return f[PackedVertexFormat_10_10_10_2];
    case GfxFeature::MultipleTargets: return f[MultipleRenderTarget];
    case GfxFeature::VolumeTextures: return f[Texture3D];
    case GfxFeature::LayeredTextures: return f[TextureArray];
    case GfxFeature::WrappedNativeTextures: return true;
    case GfxFeature::BGRA8Textures: return f[TextureFormatBGRA8];
    case GfxFeature::YUVTargetSampling: return f[YUVTarget];
    case GfxFeature::ExternalImageSampling: return f[EGLImageExternal];
    default: return false;
  }
}

// Compressed formats depend on the flag of their family, and BGRA8 has a flag of its own.
bool glCaps::HasTextureFormat(PixelFormat::Code format) {
  switch (format) {
    case PixelFormat::DXT1:
    case PixelFormat::DXT3:
    case PixelFormat::DXT5: return state.features[TextureCompressionDXT];
    case PixelFormat::PVRTC2_RGB:
    case PixelFormat::PVRTC4_RGB:
    case PixelFormat::PVRTC2_RGBA:
    case PixelFormat::PVRTC4_RGBA: return state.features[TextureCompressionPVRTC];
    case PixelFormat::ETC2_RGB8:
    case PixelFormat::ETC2_SRGB8: return state.features[TextureCompressionETC2];
    case PixelFormat::BGRA8: return state.features[TextureFormatBGRA8];
    // Other uncompressed formats are taken as supported; a compressed format without a case above
    // is refused.
    default: return !PixelFormat::IsCompressedFormat(format);
  }
}

// This wrapper and the two draws below do nothing when instancing is absent: no error is raised
// and nothing is drawn, so callers that need to know ask for GfxFeature::InstancedDraw.
void glCaps::VertexAttribDivisor(GLuint index, GLuint divisor) {
  if (state.features[InstancedArrays]) glVertexAttribDivisor(index, divisor);
}

void glCaps::DrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  if (state.features[InstancedArrays]) glDrawArraysInstanced(mode, first, count, instances);
}

void glCaps::DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const GLvoid* offset,
                                   GLsizei instances) {
  if (state.features[InstancedArrays]) glDrawElementsInstanced(mode, count, type, offset, instances);
}

// Queries GL afresh instead of printing the stored limits, but reads the feature flags, so detect
// calls it last.
void glCaps::printInfo(Flavour flavour) {
  printString(GL_VERSION, "GL_VERSION", false);
  printString(GL_VENDOR, "GL_VENDOR", false);
  printString(GL_RENDERER, "GL_RENDERER", false);
  printString(GL_SHADING_LANGUAGE_VERSION, "GL_SHADING_LANGUAGE_VERSION", false);
  auto logInt = [](GLenum e, const char* name) {
    GLint value = 0;
    glGetIntegerv(e, &value);
    Log::Info("%s: %d\n", name, value);
  };
  logInt(GL_MAX_TEXTURE_SIZE, "GL_MAX_TEXTURE_SIZE");
  logInt(GL_MAX_CUBE_MAP_TEXTURE_SIZE, "GL_MAX_CUBE_MAP_TEXTURE_SIZE");
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  Log::Info("%s: %d %d\n", "GL_MAX_VIEWPORT_DIMS", dims[0], dims[1]);
  logInt(GL_MAX_VERTEX_ATTRIBS, "GL_MAX_VERTEX_ATTRIBS");
  logInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, "GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS");
  logInt(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, "GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS");
  if (flavour != GLES2) {
    logInt(GL_MAX_VERTEX_UNIFORM_COMPONENTS, "GL_MAX_VERTEX_UNIFORM_COMPONENTS");
    logInt(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, "GL_MAX_FRAGMENT_UNIFORM_COMPONENTS");
  }
  // These limits are asked for only where the feature exists, since an unknown enum would raise a
  // GL error.
  if (state.features[MultipleRenderTarget]) logInt(GL_MAX_COLOR_ATTACHMENTS, "GL_MAX_COLOR_ATTACHMENTS");
  if (state.features[Texture3D]) logInt(GL_MAX_3D_TEXTURE_SIZE, "GL_MAX_3D_TEXTURE_SIZE");
  // Left out on desktop, where a core profile returns null for this string.
  if (flavour != DesktopGL33) printString(GL_EXTENSIONS, "GL_EXTENSIONS", true);
}

void glCaps::printString(GLenum glEnum, const char* name, bool splitWords) {
  torvik_assert(name);
  const char* text = reinterpret_cast<const char*>(glGetString(glEnum));
  // glGetString returns null on an error, for example for an enum the context does not accept; the
  // value is then skipped with a warning.
  if (!text) {
    Log::Warn("::glGetString() returned nullptr!\n");
    return;
  }
  StringBuilder builder;
  if (splitWords) {
    // The leading space also becomes a line break, so the list starts below its name: "a b" is
    // logged as a and b on lines of their own.
    builder.Append(" ");
    builder.Append(text);
    builder.SubstituteAll(" ", "\n");
  } else {
    builder.Append(text);
  }
  Log::Info("%s: %s\n", name, builder.AsCStr());
}

}  // namespace _priv
}  // namespace Torvik

namespace Torvik {
namespace _priv {

// Called by the Qt display manager, which cannot include the GL names.
void glCapsSetupDesktop() { glCaps::Setup(glCaps::DesktopGL33); }

}  // namespace _priv
}  // namespace Torvik

// What the current OpenGL context can do: detected once per process, then
// read without locks by the whole back end.
#pragma once

#include <cstdint>

#include "Gfx/GfxFeature.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/private/gl/gfxLoader.h"

namespace Torvik {
namespace _priv {

class glCaps {
 public:
  enum Flavour { DesktopGL33 = 0, GLES2 = 1, GLES3 = 2 };

  enum Limit {
    MaxTextureSize = 0,
    MaxCubeMapTextureSize,
    MaxViewPortWidth,
    MaxViewPortHeight,
    MaxVertexAttribs,
    MaxVertexUniformComponents,
    MaxVaryingVectors,  // nothing writes it
    MaxCombinedTextureImageUnits,
    MaxVertexTextureImageUnits,
    MaxFragmentUniformComponents,

    NumLimits
  };

  enum Feature {
    TextureCompressionDXT = 0,
    TextureCompressionPVRTC,
    TextureCompressionETC2,
    TextureCompressionATC,
    TextureFloat,
    TextureHalfFloat,
    InstancedArrays,
    DebugOutput,
    MSAARenderTargets,
    PackedVertexFormat_10_10_10_2_Reserved,  // set with the next three, never queried
    PackedVertexFormat_10_10_10_2,
    MultipleRenderTarget,
    Texture3D,
    TextureArray,
    MSAATextureExtension,
    TextureFormatBGRA8,
    YUVTarget,
    EGLImageExternal,

    NumFeatures
  };

  // Detects once per process; later calls do nothing, whatever the flavour.
  static void Setup(Flavour flavour);
  static void Discard() {}

  static bool IsValid() { return state.valid != 0; }
  static Flavour GetFlavour() { return state.flavour; }
  static bool IsFlavour(Flavour flavour) { return state.flavour == flavour; }
  static int32_t GetLimit(Limit limit) { return state.limits[limit]; }
  static bool HasFeature(Feature feature) { return state.features[feature]; }
  // The answer of the facade's QueryFeature.
  static bool QueryFeature(GfxFeature::Code feature);
  static bool HasTextureFormat(PixelFormat::Code format);

  // Instancing entry points; nothing happens without instancing.
  static void VertexAttribDivisor(GLuint index, GLuint divisor);
  static void DrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances);
  static void DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const GLvoid* offset,
                                    GLsizei instances);

  static void printInfo(Flavour flavour);
  static void printString(GLenum glEnum, const char* name, bool splitWords);

  // Detection itself, outside the once-guard (for tests of other flavours).
  static void detect(Flavour flavour);

 private:
  struct capsState {
    int32_t valid = 0;
    Flavour flavour = DesktopGL33;
    int32_t limits[NumLimits] = {};
    bool features[NumFeatures] = {};
  };
  static capsState state;
};

}  // namespace _priv
}  // namespace Torvik

/*
 * Fixes the array sizes used by the module's records, so a changed value changes their layout.
 */
#pragma once

#include <cstdint>

namespace Torvik {

// Compile-time limits of the graphics module.
class GfxConfig {
 public:
  static const int32_t MaxNumPrimGroups = 8;
  // Twelve levels make a full chain from 2048 pixels down to 1.
  static const int32_t MaxNumTextureMipMaps = 12;
  static const int32_t MaxNumFaces = 6;
  static const int32_t MaxNumColorAttachments = 4;
  static const int32_t MaxNumInputMeshes = 4;
  static const int32_t MaxNumVertexLayoutComponents = 16;
  static const int32_t MaxNumUniformBlocks = 8;
  // The sum of the two stage limits below, 8 + 16.
  static const int32_t MaxNumShaderTextures = 24;
  static const int32_t MaxNumVertexShaderTextures = 8;
  static const int32_t MaxNumFragmentShaderTextures = 16;
  static const int32_t NumShaderLangs = 5;
};

}  // namespace Torvik

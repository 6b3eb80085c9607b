/*
 * Chooses how pictures are read back and in which pixel format, falling back step by step to the
 * engine reader.
 */
#include "texture_reader.h"

#include <algorithm>

#include "cuda_texture_reader.h"
#include "pixel_buffer_texture_reader.h"
#include "torvik_texture_reader.h"

namespace kovrender {

std::unique_ptr<TextureReader> TextureReader::ResolveReader(const TextureReaderOptions& options) {
  if (!options.preferTorvikTextureReader) {
    if (options.cudaContext) {
      auto cuda = std::make_unique<CudaTextureReader>();
      // A reader whose Init fails is destroyed at the end of its scope, so its destructor must
      // cope with an unfinished set-up.
      if (cuda->Init(options.appContext, options.cudaContext, options.width, options.height) == 0) return cuda;
    }
    auto pixelBuffer = std::make_unique<PixelBufferTextureReader>();
    if (pixelBuffer->Init(options.appContext, options.width, options.height) == 0) return pixelBuffer;
  }
  auto reader = std::make_unique<TorvikTextureReader>();
  reader->Init(options.appContext, options.width, options.height);
  return reader;
}

int TextureReader::ResolvePixelFormat(const std::vector<int>& requested) const {
  const std::vector<int> supported = SupportedPixelFormats();
  // The caller's order decides: for {BGRA, RGBA}, a reader supporting both answers BGRA.
  for (int format : requested) {
    if (std::find(supported.begin(), supported.end(), format) != supported.end()) return format;
  }
  return -1;
}

}  // namespace kovrender

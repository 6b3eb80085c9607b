#include "texture_reader.h"

#include <algorithm>

#include "torvik_texture_reader.h"

namespace kovrender {

std::unique_ptr<TextureReader> TextureReader::ResolveReader(const TextureReaderOptions& options) {
  // The CUDA and pixel-buffer readers cannot be set up on this platform:
  // no CUDA libraries, no OpenGL texture cache in the video layer.
  auto reader = std::make_unique<TorvikTextureReader>();
  reader->Init(options.appContext, options.width, options.height);
  return reader;
}

int TextureReader::ResolvePixelFormat(const std::vector<int>& requested) const {
  const std::vector<int> supported = SupportedPixelFormats();
  for (int format : requested) {
    if (std::find(supported.begin(), supported.end(), format) != supported.end()) return format;
  }
  return -1;
}

}  // namespace kovrender

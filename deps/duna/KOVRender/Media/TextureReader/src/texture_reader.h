// Brings a rendered picture back from the GPU into a decoded-frame sample in
// the pixel format the encoder wants.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Core/AppContext.h"
#include "Engine/Render/RenderPassPool.h"
#include "asset/media_sample.h"

namespace kovrender {

struct TextureReaderOptions {
  Torvik::AppContext* appContext = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  void* cudaContext = nullptr;
  bool preferTorvikTextureReader = false;
  bool enableAndroidTextureReader = false;
  bool renderToExternalAndroidSurface = false;
};

class TextureReader {
 public:
  virtual int DefaultPixelFormat() const = 0;
  virtual std::vector<int> SupportedPixelFormats() const = 0;
  // Without an item the display is read. The callback is not called.
  virtual bool ReadFrame(const std::shared_ptr<zor::MediaSample>& sample, const Torvik::RenderPassItem* item,
                         const std::function<void()>& done) = 0;
  virtual ~TextureReader() = default;

  // Never null.
  static std::unique_ptr<TextureReader> ResolveReader(const TextureReaderOptions& options);
  // The first requested format the reader supports; -1 for none.
  int ResolvePixelFormat(const std::vector<int>& requested) const;
};

}  // namespace kovrender

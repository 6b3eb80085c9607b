// Idle converters kept from frame to frame, oldest first.
#pragma once

#include <list>
#include <memory>

#include "Core/AppContext.h"
#include "color_converter.h"

namespace kovrender {

class MediaTexture;

class ColorConvertCache {
 public:
  explicit ColorConvertCache(Torvik::AppContext* appContext) : appContext_(appContext) {}

  // A pooled converter the texture accepts, else a new one from its factory
  // (initialised); empty for a texture without a factory.
  std::shared_ptr<ColorConverter> FetchColorConverter(const std::shared_ptr<MediaTexture>& texture);
  void ReturnColorConvert(const std::shared_ptr<ColorConverter>& converter) { pool_.push_back(converter); }
  void PurgeUnusedColorConverts() { pool_.clear(); }
  size_t IdleCount() const { return pool_.size(); }

 private:
  std::list<std::shared_ptr<ColorConverter>> pool_;
  Torvik::AppContext* appContext_;
};

}  // namespace kovrender

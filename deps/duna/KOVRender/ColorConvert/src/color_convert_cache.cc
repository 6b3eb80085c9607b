/*
 * Reuses the first idle converter the texture accepts, else builds and initialises one from the
 * texture's factory. A match leaves the pool, so the cache cannot hand it out again until it is
 * returned.
 */
#include "color_convert_cache.h"

#include "media_texture.h"

namespace kovrender {

std::shared_ptr<ColorConverter> ColorConvertCache::FetchColorConverter(const std::shared_ptr<MediaTexture>& texture) {
  for (auto it = pool_.begin(); it != pool_.end(); ++it) {
    if (texture->IsCompatibleConverter(it->get())) {
      std::shared_ptr<ColorConverter> found = *it;
      pool_.erase(it);
      return found;
    }
  }
  std::shared_ptr<ColorConverterFactory> factory = texture->GetConverterFactory();
  if (!factory) return nullptr;
  std::shared_ptr<ColorConverter> created = factory->Create();
  if (created) created->Init(appContext_);
  return created;
}

}  // namespace kovrender

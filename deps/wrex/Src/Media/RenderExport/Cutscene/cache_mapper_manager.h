// Holder of the transition cache's mapper.
#pragma once

#include <memory>

#include "frame_mapper2.h"

namespace wrex {

class CacheMapperManager {
 public:
  virtual ~CacheMapperManager() = default;
  virtual void SetCacheMapper(const std::shared_ptr<CacheMapper2>& mapper) { cacheMapper_ = mapper; }

 protected:
  std::shared_ptr<CacheMapper2> cacheMapper_;
};

}  // namespace wrex

/*
 * Looks a size up under one lock and adds its pool on first request; pools stay in creation order,
 * so the front one is dropped.
 */
#include "buffer_pools.h"

namespace wrex::frender {

BufferPools::~BufferPools() {
  for (auto& p : pools_) av_buffer_pool_uninit(&p.second);
}

AVBufferRef* BufferPools::Get(size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& p : pools_)
    if (p.first == size) return av_buffer_pool_get(p.second);
  // The empty check keeps front() valid when maxSizes_ is 0.
  if (pools_.size() >= maxSizes_ && !pools_.empty()) {
    av_buffer_pool_uninit(&pools_.front().second);
    pools_.erase(pools_.begin());
  }
  AVBufferPool* pool = av_buffer_pool_init(size, nullptr);
  if (!pool) return nullptr;
  pools_.emplace_back(size, pool);
  return av_buffer_pool_get(pool);
}

}  // namespace wrex::frender

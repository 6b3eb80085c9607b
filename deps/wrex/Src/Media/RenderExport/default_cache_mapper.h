// Transition cache frames: hardware frames go in as memory copies and come out
// as pool pixel buffers ready for upload.
#pragma once

#include <string>

#include "default_frame_mapper.h"

namespace wrex {

class DefaultCacheMapper : public CacheMapper2 {
 public:
  explicit DefaultCacheMapper(const std::string& name) : name_(name) {}

  std::shared_ptr<AVFrame> MapAVFrameCachePush(const std::shared_ptr<AVFrame>& frame) override;
  std::shared_ptr<AVFrame> MapAVFrameCachePop(const std::shared_ptr<AVFrame>& frame) override;
  std::shared_ptr<AVFrame> CloneCacheFrame(const std::shared_ptr<AVFrame>& frame) override;

 private:
  FrameColorMemo last_;
  std::string name_;
};

}  // namespace wrex

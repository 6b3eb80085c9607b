// Interface of the writer's inputs: each adds one stream to the muxer.
#pragma once

#include <memory>

#include "av_toolbox/av_error.h"
#include "av_toolbox/muxer.h"

namespace zor {

class AbstractMediaAssetWriterInput {
 public:
  virtual std::shared_ptr<Error> Init(const std::shared_ptr<Muxer>& muxer) = 0;
  virtual std::shared_ptr<Error> Flush() = 0;
  // Any thread: the input's encoder stops at once and what it holds is dropped.
  virtual void Abandon() {}
  virtual ~AbstractMediaAssetWriterInput() = default;
};

}  // namespace zor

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
  virtual ~AbstractMediaAssetWriterInput() = default;
};

}  // namespace zor

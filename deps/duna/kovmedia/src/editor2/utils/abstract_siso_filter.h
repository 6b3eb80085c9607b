// Single-input, single-output audio filter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asset/media_sample.h"
#include "av_toolbox/av_error.h"

namespace zor {

class AbstractSisoFilter {
 public:
  virtual ~AbstractSisoFilter() = default;
  // One sample in (null at the end of input); outputs are appended to out.
  virtual std::shared_ptr<Error> Filter(const std::shared_ptr<MediaSample>& sample,
                                        std::vector<std::shared_ptr<MediaSample>>& out) = 0;
  virtual std::string GenFilterDesc() = 0;
};

}  // namespace zor

// Builds a chain of byte sources from a parameter record.
#pragma once

#include <memory>

#include "av_toolbox/iosource/io_source.h"
#include "av_toolbox/iosource/io_source_param.h"

namespace zor {

class AbstractSourceCache;

class IOSourceFactory {
 public:
  // Never null; nothing is opened until the first use.
  static std::shared_ptr<IOSource> Create(const IOSourceParam& param);
  static std::shared_ptr<IOSource> Create(const IOSourceParam& param, const std::shared_ptr<AbstractSourceCache>& cache);
};

}  // namespace zor

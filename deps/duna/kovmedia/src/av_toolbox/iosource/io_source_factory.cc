/*
 * Chooses the source classes for a parameter record by testing its flags in a fixed order, the
 * first match deciding the outer layer.
 */
#include "av_toolbox/iosource/io_source_factory.h"

#include "av_toolbox/buffered_io_source.h"
#include "av_toolbox/iosource/avio_source.h"
#include "av_toolbox/iosource/cached_source.h"
#include "av_toolbox/iosource/cached_source2.h"
#include "av_toolbox/iosource/rebuild_source_wrapper.h"

namespace zor {

std::shared_ptr<IOSource> IOSourceFactory::Create(const IOSourceParam& param) {
  // The file cache wins over disposal, and both win over plain buffering.
  if (param.enableFileCache) return std::make_shared<CachedSource>(param);
  if (param.enableDispose) return std::make_shared<RebuildSourceWrapper>(param, nullptr);
  auto avio = std::make_shared<AVIOSource>(param.uri, param.readPartial);
  avio->set_network_id(param.networkId);
  avio->set_reconnect(param.enableReconnect);
  if (param.enableBuffering)
    return std::make_shared<BufferedIOSource>(avio, param.bufferSize, param.backReadSize, param.readPartial);
  return avio;
}

std::shared_ptr<IOSource> IOSourceFactory::Create(const IOSourceParam& param,
                                                  const std::shared_ptr<AbstractSourceCache>& cache) {
  if (!param.enableFormatParseCache || !cache) return Create(param);
  // RebuildSourceWrapper calls back into this factory with enableDispose cleared in its own copy;
  // otherwise it would wrap itself without end.
  if (param.enableDispose) return std::make_shared<RebuildSourceWrapper>(param, cache);
  return std::make_shared<CachedSource2>(param, cache);
}

}  // namespace zor

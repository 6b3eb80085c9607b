#include "av_toolbox/iosource/io_source_factory.h"

#include "av_toolbox/buffered_io_source.h"
#include "av_toolbox/iosource/avio_source.h"
#include "llog.h"

namespace zor {

namespace {

// Stands where a source kind of the chain is not part of this build: every
// operation reports AVERROR(ENOSYS), so callers get an error instead of a
// chain that silently lacks what they asked for.
class UnavailableSource : public IOSource {
 public:
  bool Seekable() override { return false; }
  bool Writable() override { return false; }
  int32_t Read(uint8_t*, int32_t) override { return AVERROR(ENOSYS); }
  int32_t Write(const uint8_t*, int32_t) override { return AVERROR(ENOSYS); }
  int64_t Seek(int64_t, int32_t) override { return AVERROR(ENOSYS); }
  void Interrupt() override {}
  void Dispose() override {}
  IOSourceState GetIOSourceState() override { return IOSourceState(); }
  int64_t GetFileSize() override { return AVERROR(ENOSYS); }
  int32_t GetError() override { return AVERROR(ENOSYS); }
};

std::shared_ptr<IOSource> Unavailable(const char* what, const IOSourceParam& param) {
  LOG(3) << what << " is not available in this build, param: " << param.ToString();
  return std::make_shared<UnavailableSource>();
}

}  // namespace

std::shared_ptr<IOSource> IOSourceFactory::Create(const IOSourceParam& param) {
  if (param.enableFileCache) return Unavailable("disk cached source", param);
  if (param.enableDispose) return Unavailable("disposable source", param);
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
  if (param.enableDispose) return Unavailable("disposable source", param);
  return Unavailable("memory cached source", param);
}

}  // namespace zor

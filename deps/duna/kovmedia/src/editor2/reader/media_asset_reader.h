// Turns one loaded asset into per-track packet streams. Demultiplexing runs on
// the thread of whichever output pulls; other tracks' packets wait in sinks.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "asset/abstract_media_asset.h"
#include "asset/media_sample.h"
#include "av_toolbox/av_error.h"

namespace zor {

extern const char* const kMediaAssetReaderErrorDomain;

class MediaAssetReaderOutput;

class IMediaAssetReader {
 public:
  virtual std::shared_ptr<Error> AppendOutputSample(int trackId, std::vector<std::shared_ptr<MediaSample>>& out) = 0;
  virtual bool IsPacketEOF(int trackId) = 0;
  virtual ~IMediaAssetReader() = default;
};

class MediaAssetReader : public IMediaAssetReader, public std::enable_shared_from_this<MediaAssetReader> {
 public:
  // Queue length at which a track without an output drops its oldest packet.
  static constexpr size_t kParkedLimit = 100;

  explicit MediaAssetReader(const std::shared_ptr<AbstractMediaAsset>& asset);

  void AddOutput(const std::shared_ptr<MediaAssetReaderOutput>& output);
  // The first failed output initialisation, by ascending track id.
  std::shared_ptr<Error> StartReading();
  std::shared_ptr<Error> Seek(int streamIndex, int64_t timestamp, int flags);

  std::shared_ptr<Error> AppendOutputSample(int trackId, std::vector<std::shared_ptr<MediaSample>>& out) override;
  bool IsPacketEOF(int trackId) override;

 private:
  struct Sink {
    bool hasOutput = false;
    bool hasPulled = false;
    std::shared_ptr<Error> error;
    std::list<std::shared_ptr<MediaSample>> packets;
    std::mutex mutex;
  };
  // Moves the sink's queue to out; false when it was empty.
  static bool TakeQueued(Sink& sink, std::vector<std::shared_ptr<MediaSample>>& out);
  void Park(const std::shared_ptr<MediaSample>& sample);

  std::shared_ptr<AbstractMediaAsset> asset_;
  std::map<int, std::shared_ptr<Sink>> sinks_;
  std::mutex sinksMutex_;
  std::mutex readMutex_;
  bool eof_ = false;
};

}  // namespace zor

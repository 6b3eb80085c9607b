/*
 * Lets several track outputs share one demuxer: an output whose queue is empty reads the asset on
 * its own thread until a packet of its track turns up, leaving packets of other tracks in their
 * sinks. readMutex_ guards the asset and eof_, sinksMutex_ the map, and each sink's mutex its
 * fields. Where several are held at once they are taken in that order, and new code must keep to
 * it or risk a deadlock. An output has to be attached with AddOutput before it can pull.
 */
#include "editor2/reader/media_asset_reader.h"

extern "C" {
#include <libavutil/error.h>
}

#include "editor2/reader/media_asset_reader_output.h"
#include "llog.h"

namespace zor {

const char* const kMediaAssetReaderErrorDomain = "com.zorvalen.kovmedia.assetreader";

MediaAssetReader::MediaAssetReader(const std::shared_ptr<AbstractMediaAsset>& asset) : asset_(asset) {}

// Init runs before any lock is taken, so opening a decoder does not hold up other tracks. Its
// error is not returned here but kept in the sink for StartReading. The track may have a sink
// already, because Park creates one for packets that no output reads yet; the new output then
// receives those packets first. A second output for the same track fails the CHECK.
void MediaAssetReader::AddOutput(const std::shared_ptr<MediaAssetReaderOutput>& output) {
  std::shared_ptr<Error> init = output->Init();
  const int id = output->GetTrack()->streamIndex;
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard<std::mutex> lock(sinksMutex_);
    auto it = sinks_.find(id);
    if (it != sinks_.end()) {
      std::lock_guard<std::mutex> sinkLock(it->second->mutex);
      CHECK(!it->second->hasOutput) << "track " << id << " has an output already";
      sink = it->second;
    } else {
      sink = std::make_shared<Sink>();
      sinks_[id] = sink;
    }
  }
  {
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->hasOutput = true;
    sink->error = init;
  }
  // reader_ is a weak_ptr, so an output does not keep the reader alive. shared_from_this requires
  // that a shared_ptr already owns the reader.
  output->reader_ = shared_from_this();
}

std::shared_ptr<Error> MediaAssetReader::StartReading() {
  std::lock_guard<std::mutex> read(readMutex_);
  std::lock_guard<std::mutex> lock(sinksMutex_);
  for (auto& entry : sinks_) {
    std::lock_guard<std::mutex> sinkLock(entry.second->mutex);
    if (entry.second->error) return entry.second->error;
  }
  return nullptr;
}

std::shared_ptr<Error> MediaAssetReader::Seek(int streamIndex, int64_t timestamp, int flags) {
  // Held for the whole seek, so no pull can read a packet from the old position and queue it after
  // the queues were cleared.
  std::lock_guard<std::mutex> read(readMutex_);
  eof_ = false;
  std::shared_ptr<Error> r = asset_->Seek(streamIndex, timestamp, flags);
  std::lock_guard<std::mutex> lock(sinksMutex_);
  for (auto& entry : sinks_) {
    Sink& sink = *entry.second;
    std::lock_guard<std::mutex> sinkLock(sink.mutex);
    sink.packets.clear();
    // An output that has never pulled gets no marker: it has seen no earlier sample that the new
    // ones could break with.
    if (!r && sink.hasPulled) sink.packets.push_back(MediaAssetReaderOutput::kDiscontinuitySample);
  }
  return r;
}

// The caller must hold sink.mutex.
bool MediaAssetReader::TakeQueued(Sink& sink, std::vector<std::shared_ptr<MediaSample>>& out) {
  if (sink.packets.empty()) return false;
  out.insert(out.end(), sink.packets.begin(), sink.packets.end());
  sink.packets.clear();
  return true;
}

void MediaAssetReader::Park(const std::shared_ptr<MediaSample>& sample) {
  const int id = sample->packet->stream_index;
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard<std::mutex> lock(sinksMutex_);
    auto it = sinks_.find(id);
    if (it == sinks_.end()) {
      LOG(1) << "add sink which has no ouput yet, id: " << id;
      it = sinks_.emplace(id, std::make_shared<Sink>()).first;
    }
    sink = it->second;
  }
  std::lock_guard<std::mutex> lock(sink->mutex);
  // Nothing is dropped for an attached output, so this queue grows for as long as other tracks are
  // pulled and this one is not.
  if (sink->hasOutput) {
    sink->packets.push_back(sample);
    return;
  }
  // A parked queue starts at a key frame and stays short.
  if (sink->packets.empty() && !(sample->packet->flags & AV_PKT_FLAG_KEY)) return;
  sink->packets.push_back(sample);
  if (sink->packets.size() >= kParkedLimit) sink->packets.pop_front();
}

// Success with nothing appended means the asset has ended; the caller tells this by IsPacketEOF.
std::shared_ptr<Error> MediaAssetReader::AppendOutputSample(int trackId,
                                                            std::vector<std::shared_ptr<MediaSample>>& out) {
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard<std::mutex> lock(sinksMutex_);
    auto it = sinks_.find(trackId);
    if (it != sinks_.end()) sink = it->second;
  }
  bool attached = false;
  if (sink) {
    std::lock_guard<std::mutex> lock(sink->mutex);
    attached = sink->hasOutput;
  }
  if (!attached) return NewErrorWithDescription(-57012101, kMediaAssetReaderErrorDomain, "output not add to reader");
  {
    // Fast path: queued packets are taken without readMutex_, so an output with a backlog need not
    // wait while another thread demuxes.
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->hasPulled = true;
    if (TakeQueued(*sink, out)) return nullptr;
  }
  std::lock_guard<std::mutex> read(readMutex_);
  {
    // Looks again because the thread that held readMutex_ until now may have parked packets of
    // this track. Reading on without this check would deliver a newer packet ahead of them.
    std::lock_guard<std::mutex> lock(sink->mutex);
    if (TakeQueued(*sink, out)) return nullptr;
  }
  for (;;) {
    if (eof_) return nullptr;
    std::shared_ptr<MediaSample> sample;
    std::shared_ptr<Error> r = asset_->NextSample(sample);
    if (r && r->code == AVERROR_EOF) {
      eof_ = true;
      return nullptr;
    }
    if (r) return r;
    if (!sample || !sample->packet) continue;
    if (sample->packet->stream_index == trackId) {
      out.push_back(sample);
      return nullptr;
    }
    Park(sample);
  }
}

// Queued packets count as not ended even when the demuxer is through. Taking readMutex_ makes the
// call wait for a running demux, which may still change eof_.
bool MediaAssetReader::IsPacketEOF(int trackId) {
  std::lock_guard<std::mutex> read(readMutex_);
  std::lock_guard<std::mutex> lock(sinksMutex_);
  auto it = sinks_.find(trackId);
  if (it != sinks_.end()) {
    std::lock_guard<std::mutex> sinkLock(it->second->mutex);
    if (!it->second->packets.empty()) return false;
  }
  return eof_;
}

}  // namespace zor

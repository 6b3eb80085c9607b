// Demuxer the rest of the system holds: FFmpeg's demuxer, or the MJPEG demuxer for bare MJPEG.
#pragma once

#include <atomic>
#include <mutex>

#include "av_toolbox/idemuxer.h"

namespace zor {

class Demuxer {
 public:
  Demuxer(const std::string& url, int64_t size_limit);
  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  void SetIOSourceParam(const IOSourceParam& param);
  void set_fast_parse(bool fast);
  void set_enable_mjpeg_demuxer(bool enable);
  void DisposeUnderlyingResource();
  int Open(std::map<std::string, std::string>* options, const std::shared_ptr<IOSource>& source);

  void Close() { demuxer_->Close(); }
  AVStream* video_stream() { return demuxer_->video_stream(); }
  std::map<std::string, std::string> read_all_metadata() { return demuxer_->read_all_metadata(); }
  AVStream* StreamAtIndex(unsigned index) { return demuxer_->StreamAtIndex(index); }
  int64_t bitrate() { return demuxer_->bitrate(); }
  int nb_streams() { return demuxer_->nb_streams(); }
  // Holds for the current demuxer and every one Open makes afterwards.
  void Interrupt();
  int Seek(int stream_index, int64_t timestamp, int flags) { return demuxer_->Seek(stream_index, timestamp, flags); }
  void FlushIO() { demuxer_->FlushIO(); }
  int NextPacket(std::shared_ptr<KOVPacket>& packet) { return demuxer_->NextPacket(packet); }

  // The current demuxer, for the operations the facade does not forward.
  const std::shared_ptr<IDemuxer>& demuxer() const { return demuxer_; }

 private:
  // Guards demuxer_ against Interrupt from another thread while Open replaces it.
  std::mutex demuxer_mutex_;
  std::atomic<bool> interrupted_{false};
  std::shared_ptr<IDemuxer> demuxer_;
  std::string url_;
  int64_t size_limit_;
  bool fast_parse_ = false;
  bool enable_mjpeg_demuxer_ = false;
  IOSourceParam io_param_;
};

}  // namespace zor

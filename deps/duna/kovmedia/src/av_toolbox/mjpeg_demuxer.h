// Demuxer for bare MJPEG streams: indexes every JPEG picture and reads it by offset.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "av_toolbox/idemuxer.h"

namespace zor {

// Reports a single video stream at a fixed frame rate. Configure it, call Open, then alternate
// NextPacket and Seek from one thread; Interrupt alone is prepared to cut into a running Open or
// read. The reading position, the index and last_error_ have no lock.
class MjpegDemuxer : public IDemuxer {
 public:
  // Byte range of one picture, counted from the start of the input.
  struct FrameEntry {
    int64_t offset;
    int32_t size;
  };

  // size_limit > 0: the frame scan reads at most that many bytes.
  MjpegDemuxer(const std::string& url, int64_t size_limit);
  ~MjpegDemuxer() override;

  int Open(std::map<std::string, std::string>* options, const std::shared_ptr<IOSource>& source) override;
  std::string url() override { return url_; }
  void EnableBuffering(int buffer_size, int back_size) override;
  void EnableDisposeUnderlyingResource(bool enable) override { io_param_.enableDispose = enable; }
  // Replaces the whole struct, so buffering and dispose settings made earlier survive only if
  // param carries them too.
  void SetIOSourceParam(const IOSourceParam& param) override { io_param_ = param; }
  void DisposeUnderlyingResource() override;
  IOSourceState GetIOSourceState() override;
  // Read by Open, so it has to be set before that call.
  void set_fast_parse(bool fast) override { fast_parse_ = fast; }
  AVFormatContext* fmt_ctx() override { return fmt_ctx_; }
  AVStream* video_stream() override;
  AVStream* audio_stream() override { return nullptr; }
  AVStream* data_stream() override { return nullptr; }
  bool read_metadata(const std::string& key, std::string* value) override;
  std::map<std::string, std::string> read_all_metadata() override;
  AVStream* StreamAtIndex(unsigned index) override { return index == 0 ? video_stream() : nullptr; }
  AVStream* StreamOfType(AVMediaType type) override {
    return type == AVMEDIA_TYPE_VIDEO ? video_stream() : nullptr;
  }
  // In milliseconds; -1 without a stream.
  int64_t video_duration() override;
  int64_t audio_duration() override { return -1; }
  int64_t duration() override { return video_duration(); }
  int64_t bitrate() override { return fmt_ctx_ ? fmt_ctx_->bit_rate : 0; }
  int video_stream_index() override { return 0; }
  int audio_stream_index() override { return AVERROR_STREAM_NOT_FOUND; }
  int subtitle_stream_index() override { return AVERROR_STREAM_NOT_FOUND; }
  int data_stream_index() override { return AVERROR_STREAM_NOT_FOUND; }
  bool has_sphere_mapping_data() override { return false; }
  bool has_stereo3d_data() override { return false; }
  bool get_sphere_mapping_data(AVSphericalProjection*) override { return false; }
  bool get_stereo3d_type(AVStereo3DType*) override { return false; }
  // Constant, even before Open, when video_stream() is still null.
  int nb_streams() override { return 1; }
  int NextPacket(std::shared_ptr<KOVPacket>& packet) override;
  int Seek(int stream_index, int64_t timestamp, int flags) override;
  void Interrupt() override;
  void FlushIO() override {}
  void Close() override;

  // Stays empty until the scan has run, which under fast parse is the first NextPacket or Seek.
  const std::vector<FrameEntry>& frames() const { return frames_; }

 private:
  static int InterruptCallback(void* opaque);
  int ScanAllFrames();
  int OpenReadIO();
  // Runs the scan and makes the read source when not done yet.
  int PrepareReading();
  int SeekReadSource(int64_t offset);

  std::string url_;
  int64_t size_limit_;
  std::shared_ptr<IOSource> source_;
  AVFormatContext* fmt_ctx_ = nullptr;
  // Wraps the source given to Open; null when FFmpeg does its own I/O.
  AVIOContext* custom_io_ = nullptr;
  int32_t frame_rate_ = 30;
  bool fast_parse_ = false;
  // Set when the scan starts, not when it succeeds, so it is not run twice.
  bool scanned_ = false;
  std::mutex scan_mutex_;
  std::shared_ptr<IOSource> scan_source_;
  std::vector<FrameEntry> frames_;
  std::mutex open_mutex_;
  std::shared_ptr<IOSource> open_source_;
  std::shared_ptr<IOSource> read_source_;
  // Where read_source_ stands; it must follow each completed read or seek, since NextPacket
  // compares it with the next picture's offset.
  int64_t read_pos_ = 0;
  std::mutex read_mutex_;
  // Once nonzero it ends NextPacket and Seek for good; a plain end of stream is not stored here.
  int32_t last_error_ = 0;
  std::atomic<bool> interrupted_{false};
  // Index into frames_ of the next picture; also the base of its timestamp.
  uint64_t next_index_ = 0;
  bool closed_ = false;
  IOSourceParam io_param_;
};

}  // namespace zor

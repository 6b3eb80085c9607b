// Writes BGR (or grey) pictures as a video track into the container of the
// path's extension. "avc1" (also "H264", "X264") encodes H.264 with libx264;
// "MJPG" encodes Motion JPEG and is refused for MP4 and MOV paths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

struct AVCodecContext;
struct AVFrame;
struct AVFormatContext;
struct SwsContext;

namespace zor {

class Encoder;
class Muxer;

class VideoFileWriter {
 public:
  VideoFileWriter();
  ~VideoFileWriter();
  VideoFileWriter(const VideoFileWriter&) = delete;
  VideoFileWriter& operator=(const VideoFileWriter&) = delete;

  // colour: pictures are 3-channel BGR, otherwise 1-channel grey. False for
  // an unknown code or container, a refused pair or a file that cannot be made.
  bool Open(const std::string& path, const std::string& fourcc, double fps, int width, int height, bool colour);
  bool IsOpened() const { return opened_; }
  // A picture of the opened size and channel count; false otherwise.
  bool Write(const cv::Mat& picture);
  // Flushes the encoder and closes the file; false when the last pictures or the file's end could
  // not be written (then the file is not whole). True when nothing was open.
  bool Release();
  // The error of the file's last failed write since Open, its header's included (AVERROR(ENOSPC)
  // where the disk was full); 0 when none failed.
  int WriteError() const { return write_error_; }
  // Closes the file without flushing the encoder, for a file that is given up:
  // what the encoder holds is dropped and its codec closes on a thread of its
  // own (Encoder::Abandon).
  void Abandon();

 private:
  bool Drain();

  std::unique_ptr<Encoder> encoder_;
  std::unique_ptr<Muxer> muxer_;
  std::shared_ptr<AVCodecContext> ctx_;
  SwsContext* sws_ = nullptr;
  std::shared_ptr<AVFrame> frame_;
  bool opened_ = false;
  bool colour_ = true;
  int width_ = 0;
  int height_ = 0;
  int64_t next_pts_ = 0;
  int write_error_ = 0;
};

}  // namespace zor

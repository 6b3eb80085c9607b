// Reads the video track of a file as BGR pictures in presentation order, with
// its rate, size, frame count and the time of the next picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

struct AVFrame;
struct SwsContext;

namespace zor {

class Demuxer;
class Decoder;

class VideoFileReader {
 public:
  VideoFileReader();
  ~VideoFileReader();
  VideoFileReader(const VideoFileReader&) = delete;
  VideoFileReader& operator=(const VideoFileReader&) = delete;

  // False (and closed) when the file has no decodable video track.
  bool Open(const std::string& path);
  bool IsOpened() const { return opened_; }
  void Release();

  double FrameRate() const { return frame_rate_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The container's count, or duration times rate when it has none.
  int64_t FrameCount() const { return frame_count_; }
  // Presentation time of the picture the next Read gives, in ms from the
  // track's start; after the last picture, the end of the track.
  double PositionMs() const;

  // The next Read gives the first picture at or after ms.
  bool SeekMs(double ms);
  // The next picture as 8-bit BGR; false and an empty image at the end.
  bool Read(cv::Mat& bgr);

 private:
  bool DecodeNext(std::shared_ptr<AVFrame>& frame);
  double FrameMs(const AVFrame& frame) const;

  std::unique_ptr<Demuxer> demuxer_;
  std::unique_ptr<Decoder> decoder_;
  SwsContext* sws_ = nullptr;
  std::shared_ptr<AVFrame> pending_;
  bool opened_ = false;
  bool draining_ = false;
  bool decoder_done_ = false;
  int stream_index_ = -1;
  double time_base_ = 0;  // seconds per tick
  int64_t start_pts_ = 0;
  double frame_rate_ = 0;
  int width_ = 0;
  int height_ = 0;
  int64_t frame_count_ = 0;
  double last_ms_ = 0;
};

}  // namespace zor

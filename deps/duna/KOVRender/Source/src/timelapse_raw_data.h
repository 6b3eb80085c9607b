// Frame time stamps of a timelapse recording: frame time to camera time and back.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "raw_data_buffer.h"

namespace kovrender {

class TimelapseRawData {
 public:
  explicit TimelapseRawData(double frameRate) : frameRate_(frameRate) {}
  virtual ~TimelapseRawData() = default;
  double FrameRate() const { return frameRate_; }
  void SetFirstTimestamp(double ms) { firstTimestamp_ = ms; }
  double FirstTimestamp() const { return firstTimestamp_; }

 protected:
  double frameRate_;
  double firstTimestamp_ = -1.0;
};

class FixedTimelapseRawData : public TimelapseRawData {
 public:
  FixedTimelapseRawData(double frameRate, std::shared_ptr<RawDataMemBuffer> buffer)
      : TimelapseRawData(frameRate), buffer_(std::move(buffer)) {}

  void SetTimeScale(double scale) { timeScale_ = scale; }
  double TimeScale() const { return timeScale_; }

  // Camera time (ms) of the frame shown at pts (ms); pts itself without items.
  virtual double SystemTimestampFromVideoPts(double ptsMs);
  // Frame time (ms) of the frame nearest to camera time t; 0 without items.
  virtual double SystemTimestampToVideoPts(double timeMs);
  virtual std::shared_ptr<RawDataMemBuffer> GetRawBuffer() const { return buffer_; }
  virtual size_t Size() const { return buffer_ ? buffer_->Count() : 0; }
  virtual std::vector<double> TimeList() const;
  // Seconds between the two middle frames; 1 with fewer than two.
  virtual double Interval() const;
  virtual void InterruptIO() const {
    if (buffer_) buffer_->InterruptIO();
  }

 private:
  int64_t Timestamp(size_t index) const;

  std::shared_ptr<RawDataMemBuffer> buffer_;
  double timeScale_ = 1.0;
  std::mutex mutex_;
};

}  // namespace kovrender

// Per-frame exposure times of a recording, looked up by media time.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "asset/idx_timed.h"
#include "raw_data_buffer.h"

namespace kovrender {

class ExposureRawData {
 public:
  explicit ExposureRawData(double timeOffsetMs) : exposureTimeOffsetListMs_{timeOffsetMs} {}
  explicit ExposureRawData(std::vector<double> timeOffsetsMs) : exposureTimeOffsetListMs_(std::move(timeOffsetsMs)) {}
  virtual ~ExposureRawData() = default;

  std::vector<double> GetExposureTimeOffsetListMs() const { return exposureTimeOffsetListMs_; }
  // Keeps the true rate behind the nominal one.
  void SetFrameRate(double fps);
  std::optional<double> FrameRate() const { return frameRate_; }

 protected:
  std::optional<double> frameRate_;
  std::vector<double> exposureTimeOffsetListMs_;
};

class FixedExposureRawData : public ExposureRawData {
 public:
  FixedExposureRawData(double timeOffsetMs, std::shared_ptr<RawDataMemBuffer> buffer, double timeScale);
  FixedExposureRawData(std::vector<double> timeOffsetsMs, std::shared_ptr<RawDataMemBuffer> buffer, double timeScale);

  // Exposure time of the first item at or after camera time t (ms); 0 without items.
  virtual double GetShutterSpeed(double timeMs);
  virtual size_t Size() const { return buffer_ ? buffer_->Count() : 0; }
  virtual void InterruptIO() const {
    if (buffer_) buffer_->InterruptIO();
  }
  virtual std::shared_ptr<RawDataMemBuffer> GetRawBuffer() const { return buffer_; }
  // Camera time (ms) of a frame time; -1 with an error line when the record
  // has no items, no frame rate or no such segment.
  virtual double SystemTimestampMsFromVideoPts(zor::IdxTimed pts);

  const std::vector<int32_t>& FirstFrameIndexOffsets() const { return firstFrameIndexOffset_; }

 private:
  void ComputeFirstFrames();
  size_t NearestIndex(double t) const;
  int64_t Timestamp(size_t index) const;

  std::shared_ptr<RawDataMemBuffer> buffer_;
  double timeScale_;
  std::vector<int32_t> firstFrameIndexOffset_;
  std::mutex mutex_;
};

}  // namespace kovrender

// Gyro samples of a recording: one item buffer per segment, with each
// segment's camera-to-media time offset.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "gyro_types.h"
#include "raw_data_buffer.h"

namespace kovrender {

class GyroRawData {
 public:
  GyroRawData(zor::Stabilizer::GYROTYPE gyroType, double timeOffset) : gyroType_(gyroType), timeOffsets_{timeOffset} {}
  GyroRawData(zor::Stabilizer::GYROTYPE gyroType, std::vector<double> timeOffsets)
      : gyroType_(gyroType), timeOffsets_(std::move(timeOffsets)) {}
  virtual ~GyroRawData() = default;

  zor::Stabilizer::GYROTYPE GyroType() const { return gyroType_; }
  const std::vector<double>& TimeOffsets() const { return timeOffsets_; }

 protected:
  zor::Stabilizer::GYROTYPE gyroType_;
  std::vector<double> timeOffsets_;
};

class FixGyroData : public GyroRawData {
 public:
  // (items, item count, call number over all segments, stop flag)
  using ConsumeFunc = std::function<void(const uint8_t*, size_t, int, bool&)>;

  FixGyroData(zor::Stabilizer::GYROTYPE gyroType, double timeOffset, std::shared_ptr<RawDataBufferBase> buffer);
  // Segments overlapping their predecessor lose the items not newer than its last one.
  FixGyroData(zor::Stabilizer::GYROTYPE gyroType, std::vector<double> timeOffsets,
              std::vector<std::shared_ptr<RawDataBufferBase>> buffers);

  // Hands every segment's items to fn and empties the buffers.
  virtual bool Consume(size_t batch, const ConsumeFunc& fn);
  virtual size_t Size() const;
  virtual void InterruptIO() const;
  virtual bool IsStream() const;
  virtual const std::vector<std::shared_ptr<RawDataBufferBase>>& GetRawBuffer() const { return buffers_; }
  virtual int Reserved() const { return 0; }

 private:
  void TrimOverlaps();

  std::vector<std::shared_ptr<RawDataBufferBase>> buffers_;
};

}  // namespace kovrender

// 3A (exposure, white balance, focus) samples looked up by camera time.
#pragma once

#include <memory>

#include "raw_data_buffer.h"
#include "raw_items.h"

namespace kovrender {

class ThreeARawData {
 public:
  virtual ~ThreeARawData() = default;
  virtual bool GetItem(double timeMs, RawThreeAItem& out) = 0;
  virtual int GetISOValue(double timeMs) = 0;
  virtual bool IsStream() const = 0;
};

class FixedThreeARawData : public ThreeARawData {
 public:
  FixedThreeARawData(double timeOffsetMs, std::shared_ptr<RawDataMemBuffer> buffer)
      : buffer_(std::move(buffer)), timeOffset_(timeOffsetMs) {}

  // The first item at or after the time (the last one when none); false without items.
  bool GetItem(double timeMs, RawThreeAItem& out) override;
  // ISO interpolated between neighbours; 0 with an error line without items.
  int GetISOValue(double timeMs) override;
  bool IsStream() const override { return buffer_ && buffer_->IsStream(); }

 private:
  size_t Count() const { return buffer_ ? buffer_->Count() : 0; }
  size_t LowerBound(double t) const;
  const RawThreeAItem& Item(size_t index) const;

  std::shared_ptr<RawDataMemBuffer> buffer_;
  double timeOffset_;
};

}  // namespace kovrender

// The time map of a retimed recording: media time to the origin source time.
#pragma once

#include <memory>

#include "BufferRef.h"
#include "raw_data_buffer.h"
#include "raw_items.h"

namespace kovrender {

class TimeMapRawData {
 public:
  virtual ~TimeMapRawData() = default;
  virtual const uint8_t* Data() const = 0;
  virtual double MapToOriginSrcTimeMs(double mediaTimeMs) const = 0;
};

class FixedTimeMapRawData : public TimeMapRawData {
 public:
  // Null for a record that is empty, whose sizes disagree with its counts,
  // that is shorter than its header says or that has no map item.
  static std::shared_ptr<FixedTimeMapRawData> Create(brenk::ReadOnlyBufferRef data);

  const uint8_t* Data() const override { return data_.Data(); }
  // Origin time, interpolated along the neighbouring map items.
  double MapToOriginSrcTimeMs(double mediaTimeMs) const override;
  size_t Count() const { return mapBuffer_ ? mapBuffer_->Count() : 0; }

 private:
  explicit FixedTimeMapRawData(brenk::ReadOnlyBufferRef data) : data_(std::move(data)) {}
  bool ParseHeader();
  const RawTimeMapItem& Item(size_t index) const;

  RawTimeMapHeader header_{};
  std::shared_ptr<RawDataMemBuffer> mapBuffer_;
  brenk::ReadOnlyBufferRef data_;
};

}  // namespace kovrender

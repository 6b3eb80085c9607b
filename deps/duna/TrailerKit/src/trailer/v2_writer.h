// Writer of version-2 trailers: a gyro record and a metadata record only.
#pragma once

#include "trailer/trailer_writer.h"

namespace extra_info {

class V2Writer : public IWriter {
 public:
  using IWriter::IWriter;
  using IWriter::WriteFrame;

  int Version() const override { return Version2; }
  int SetupHeader() override;
  int WriteFrame(FrameInfo& frame, const void* data, int length) override;
  int EraseFrameAt(size_t index) override;

  int WriteMetadataFrame(FrameInfo& frame, const void* data, int length);
  int WriteGyroFrame(FrameInfo& frame, const void* data, int length);

 private:
  // WriteMetadataFrame, first superseding a listed metadata record.
  int AppendMetadataFrame(FrameInfo& frame, const void* data, int length);
  // The gyro payload and its block at the end of the trailer.
  int AppendGyroFrame(FrameInfo& frame, const void* data, int length);
  int LastIndexOf(uint8_t type) const;
};

}  // namespace extra_info

// Entry point for the metadata trailer of one byte source: finds it, lists and
// reads its records, writes and erases records, copies whole trailers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "trailer/extra_info.h"
#include "trailer/frame_type.h"
#include "trailer/io_source.h"

namespace extra_info {

class IReader;
class IWriter;

class IOTool {
 public:
  // The source is not owned and must outlive the tool.
  explicit IOTool(IOSource* source);
  virtual ~IOTool();
  IOTool(const IOTool&) = delete;
  IOTool& operator=(const IOTool&) = delete;

  // 0, -5000 when the source ends with no trailer, or the reader's failure.
  int ReadHeader();
  int Version() const;
  int32_t TotalSize() const;
  int64_t ExtraInfoStartPos() const;
  // The records the header read listed, in file order; empty without one.
  const std::vector<FrameInfo>& Frames() const;

  // Starts an empty trailer of version 2 or 3 behind the end of the source.
  int SetupNewFrameInfo(int version);

  int ReadFrame(uint8_t type, void* buffer, int length, int position);
  int ReadFrame(const FrameInfo& frame, void* buffer, int length, int position);
  // Copies the last listed record of the type; -1 when there is none.
  int ReadFrameInfo(uint8_t type, FrameInfo& frame);
  // Appends a record and fills in its offset and length; length 0 writes nothing.
  int WriteFrame(FrameInfo& frame, const void* data, int length);
  // Replaces every record of the frame's type by one new record.
  int UpdateFrame(FrameInfo& frame, const void* data, int length);

  // Copies the whole trailer into a new buffer that the caller frees with
  // delete[]; on failure the pointer stays null and the size 0.
  int ReadExtraInfo(uint8_t** data, int* size);
  // Replaces the source's trailer by the given complete trailer.
  int WriteExtraInfo(const void* data, int length);

 private:
  void Reset();

  IOSource* source_;
  std::unique_ptr<IReader> reader_;
  std::unique_ptr<IWriter> writer_;
  std::unique_ptr<ExtraInfo> info_;
};

}  // namespace extra_info

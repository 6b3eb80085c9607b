// Reader of one trailer version: lists the records and reads their payloads.
#pragma once

#include <cstdint>
#include <istream>

#include "trailer/extra_info.h"
#include "trailer/io_source.h"

namespace extra_info {

class IReader {
 public:
  IReader(IOSource* source, ExtraInfo* info) : source_(source), info_(info) {}
  virtual ~IReader() = default;

  virtual int Version() const = 0;
  // Fills the trailer state from the end of the source.
  virtual int ReadHeader() = 0;
  // Reads length bytes, position bytes into the payload of the last record of the type.
  virtual int ReadFrame(uint8_t type, void* buffer, int length, int position);
  virtual int ReadFrame(const FrameInfo& frame, void* buffer, int length, int position) = 0;
  // Seeks the stream to the payload of the last record of the type; reads nothing.
  virtual int ReadFrame(uint8_t type, std::istream* stream) = 0;
  // Reads count bytes from the trailer start.
  virtual int ReadExtraInfo(void* buffer, uint8_t count);

 protected:
  const FrameInfo* FindLast(uint8_t type) const;
  // Range-checked read inside the payload of a listed record.
  int ReadPayload(const FrameInfo& frame, void* buffer, int length, int position);
  int SeekStream(uint8_t type, std::istream* stream, int missing_level);

  IOSource* source_;
  ExtraInfo* info_;
};

// Reads the last count bytes of the source; -50000 when the source is shorter.
int ReadSourceEnd(IOSource* source, uint8_t* buffer, int count, int64_t* size);

void LogFrameMissing(int level, uint8_t type);

}  // namespace extra_info

// Writer of one trailer version: starts a trailer, appends and erases records,
// keeping the shared trailer state in step with the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>

#include "trailer/extra_info.h"
#include "trailer/io_source.h"

namespace extra_info {

class IWriter {
 public:
  IWriter(IOSource* source, ExtraInfo* info) : source_(source), info_(info) {}
  virtual ~IWriter() = default;

  virtual int Version() const = 0;
  // Starts an empty trailer at the start position.
  virtual int SetupHeader() = 0;
  // Appends one record; fills in the record's offset and length.
  virtual int WriteFrame(FrameInfo& frame, const void* data, int length) = 0;
  virtual int WriteFrame(FrameInfo& frame, std::istream* stream);
  // Erases the first listed record of the type; 0 when there is none.
  virtual int EraseFrame(uint8_t type);
  // Erases every listed record of the type.
  virtual int EraseFrames(uint8_t type);

  // Cuts the source at the trailer start; the trailer state is left as it is.
  int Erase();
  // Erases the listed record at the index of the frames.
  virtual int EraseFrameAt(size_t index) = 0;

 protected:
  // Index of the first listed record of the type, or -1.
  int FirstIndexOf(uint8_t type) const;

  IOSource* source_;
  ExtraInfo* info_;
};

}  // namespace extra_info

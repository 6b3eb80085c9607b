// Reader of version-2 trailers: an optional gyro record and the metadata record.
#pragma once

#include "trailer/trailer_reader.h"

namespace extra_info {

class V2Reader : public IReader {
 public:
  using IReader::IReader;
  using IReader::ReadFrame;

  static int Probe(IOSource* source);

  int Version() const override { return Version2; }
  int ReadHeader() override;
  // Looks the record up by its type alone.
  int ReadFrame(const FrameInfo& frame, void* buffer, int length, int position) override;
  int ReadFrame(uint8_t type, std::istream* stream) override;
};

}  // namespace extra_info

// Reader of version-3 trailers: records with 6-byte tails and a 72-byte footer.
#pragma once

#include "trailer/trailer_reader.h"

namespace extra_info {

class V3Reader : public IReader {
 public:
  using IReader::IReader;
  using IReader::ReadFrame;

  static int Probe(IOSource* source);

  int Version() const override { return Version3; }
  int ReadHeader() override;
  int ReadFrame(const FrameInfo& frame, void* buffer, int length, int position) override;
  int ReadFrame(uint8_t type, std::istream* stream) override;
};

}  // namespace extra_info

// Writer of version-3 trailers.
#pragma once

#include "trailer/trailer_writer.h"

namespace extra_info {

// The using lines inherit the base constructors and keep the base WriteFrame overloads visible,
// which the override here would otherwise hide.
class V3Writer : public IWriter {
 public:
  using IWriter::IWriter;
  using IWriter::WriteFrame;

  int Version() const override { return Version3; }
  int SetupHeader() override;
  int WriteFrame(FrameInfo& frame, const void* data, int length) override;
  int EraseFrameAt(size_t index) override;

 private:
  int AppendFooter();
};

}  // namespace extra_info

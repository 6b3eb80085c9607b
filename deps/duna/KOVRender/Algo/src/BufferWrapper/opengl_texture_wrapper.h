// An exchange image kept as a plain engine texture: the CPU uploads into it
// (usage 6) or reads it back (usage 9).
#pragma once

#include "buffer_wrapper.h"

namespace kovrender {

class OpenGLTextureWrapper : public BufferWrapperBase {
 public:
  OpenGLTextureWrapper(int width, int height, unsigned usage) : BufferWrapperBase(width, height, usage) {}
  bool Init(Torvik::AppContext* appContext) override;
  // width x height RGBA8, rows bottom first; the size is not read.
  bool DownloadData(void* data, int size) override;
  bool UploadData(const void* data, int size) override;
};

}  // namespace kovrender

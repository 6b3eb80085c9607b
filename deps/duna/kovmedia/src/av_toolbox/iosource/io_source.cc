#include "av_toolbox/iosource/io_source.h"

namespace zor {

int IOSourceReadWrap(void* opaque, uint8_t* buffer, int size) {
  int ret = static_cast<IOSource*>(opaque)->Read(buffer, size);
  // FFmpeg 5 takes 0 from a stream callback as the end, with a warning.
  return ret == 0 && size > 0 ? AVERROR_EOF : ret;
}

int64_t IOSourceSeekWrap(void* opaque, int64_t offset, int whence) {
  return static_cast<IOSource*>(opaque)->Seek(offset, whence);
}

int IOSourceWriteWrap(void* opaque, uint8_t* buffer, int size) {
  return static_cast<IOSource*>(opaque)->Write(buffer, size);
}

}  // namespace zor

// Byte-stream interface that FFmpeg reads through an AVIO context.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/error.h>
}

namespace zor {

// Cached copy of a source that no longer matches the source.
constexpr int kCacheMismatchError = FFERRTAG('C', 'M', 'I', 'S');

struct IOSourceState {
  int64_t bufferedSize = -1;
  int64_t bufferSize = -1;
  double bufferedPercent = -1.0;
};

class IOSource {
 public:
  virtual ~IOSource() = default;
  virtual bool Seekable() = 0;
  virtual bool Writable() = 0;
  // Bytes delivered or a negative FFmpeg error (AVERROR_EOF at the end).
  virtual int32_t Read(uint8_t* buffer, int32_t length) = 0;
  virtual int32_t Write(const uint8_t* buffer, int32_t length) = 0;
  // AVIO seek-callback convention, including AVSEEK_SIZE.
  virtual int64_t Seek(int64_t offset, int32_t whence) = 0;
  // Any thread; blocked reads return, later ones fail with AVERROR_EXIT. Permanent.
  virtual void Interrupt() = 0;
  virtual void Dispose() = 0;
  virtual IOSourceState GetIOSourceState() = 0;
  virtual int64_t GetFileSize() = 0;
  virtual int32_t GetError() = 0;
};

// FFmpeg custom I/O callbacks; opaque is an IOSource*.
int IOSourceReadWrap(void* opaque, uint8_t* buffer, int size);
int64_t IOSourceSeekWrap(void* opaque, int64_t offset, int whence);
int IOSourceWriteWrap(void* opaque, uint8_t* buffer, int size);

}  // namespace zor

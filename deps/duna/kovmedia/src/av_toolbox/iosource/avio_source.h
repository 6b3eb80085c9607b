// Byte source over an FFmpeg AVIO context on a path or URL, opened on first use.
#pragma once

#include <atomic>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

#include "av_toolbox/iosource/io_source.h"
#include "av_toolbox/iosource/io_source_param.h"

namespace zor {

class AVIOSource : public IOSource {
 public:
  AVIOSource(const std::string& uri, bool readPartial);
  ~AVIOSource() override;

  void set_network_id(int64_t id) { networkId_ = id; }
  void set_reconnect(bool reconnect) { reconnect_ = reconnect; }

  bool Seekable() override;
  bool Writable() override;
  int32_t Read(uint8_t* buffer, int32_t length) override;
  int32_t Write(const uint8_t* buffer, int32_t length) override;
  int64_t Seek(int64_t offset, int32_t whence) override;
  void Interrupt() override;
  void Dispose() override {}
  IOSourceState GetIOSourceState() override { return IOSourceState(); }
  int64_t GetFileSize() override;
  int32_t GetError() override { return error_; }

  static int check_interrupt(void* opaque);

  // The dictionary the open uses; the caller frees it.
  AVDictionary* BuildOpenOptions() const;

 private:
  void EnsureOpened();
  int64_t QuerySize();

  std::string uri_;
  bool readPartial_;
  int32_t flags_ = AVIO_FLAG_READ;
  std::atomic<bool> interrupted_{false};
  AVIOContext* avio_ = nullptr;
  AVIOInterruptCB interruptCallback_;
  int32_t error_ = 0;
  bool opened_ = false;
  std::optional<int64_t> fileSize_;
  int64_t networkId_ = kNetworkIdUnset;
  bool reconnect_ = false;
};

}  // namespace zor

// Read-only byte source over a remote file, read with HTTP range requests.
#pragma once

#include <string>

#include "trailer/io_source.h"

namespace extra_info {

// Failures are libcurl error codes (below 100) or HTTP status codes.
class HttpSource : public IOSource {
 public:
  HttpSource(const std::string& url, int64_t network_id);

  int GetSize(int64_t* size) override;
  int Read(void* buffer, int length, int64_t position) override;
  int Write(const void* buffer, int length, int64_t position) override;
  int Truncate(int64_t length) override;

  const std::string& url() const { return url_; }
  int64_t network_id() const { return network_id_; }

 private:
  std::string url_;
  int64_t network_id_;
};

}  // namespace extra_info

// Which byte source serves the trailer of a file or URL, and the read-only
// source over the media library's buffered, disk-cached I/O.
#pragma once

#include <cstdint>
#include <string>

#include "av_toolbox/iosource/io_source.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "trailer/io_source.h"
#include "url.h"

namespace kovrender {

struct ExtraInfoUrlParam {
  std::string url;
  std::string cacheDirectory;
  int64_t networkId = zor::kNetworkIdUnset;
};

// A file source for paths and file URLs, an HTTP source for http(s) without a
// cache folder, else a cached source; any other scheme gets a source that
// refuses every call. The caller owns the result.
extra_info::IOSource* CreateExtraInfoSource(const Url& url, const std::string& cacheDirectory, int64_t networkId);

// Switches the disk file cache on when the setting names a folder.
zor::IOSourceParam& EnableFileCache(zor::IOSourceParam& param, const zor::DiskCacheSetting& setting);

// The media library's 1 MiB buffered source with the "extrainfocache" disk cache.
zor::IOSourceParam CachedReadParam(const std::string& uri, int64_t networkId, const std::string& cacheDirectory);

// Reads until `length` bytes are in; fewer bytes before the end, or an error, give -1.
int ReadFully(zor::IOSource& source, uint8_t* buffer, int length);

class ExtraInfoCachedSource : public extra_info::IOSource {
 public:
  explicit ExtraInfoCachedSource(const ExtraInfoUrlParam& param);

  int GetSize(int64_t* size) override;
  // 0 only when all `length` bytes were read.
  int Read(void* buffer, int length, int64_t position) override;
  int Write(const void* buffer, int length, int64_t position) override;
  int Truncate(int64_t length) override;

 private:
  std::string url_;
  std::string cacheDirectory_;
  int64_t networkId_;
  zor::IOSourceParam param_;
};

}  // namespace kovrender

/*
 * Chooses the byte source behind a trailer from the URL's scheme, and implements the read-only
 * source that goes through the media library's buffered, disk-cached I/O. That cached source
 * builds its library parameters once, in the constructor. Each size query or read then creates its
 * own library source from them, so no read position carries over from one call to the next.
 */
#include "extra_info_source.h"

#include "av_toolbox/iosource/io_source_factory.h"
#include "llog.h"
#include "trailer/file_source.h"
#include "trailer/http_source.h"

namespace kovrender {

namespace {

// The source of a location no source here can read: every call fails.
class RefusedSource : public extra_info::IOSource {
 public:
  int GetSize(int64_t*) override { return -1; }
  int Read(void*, int, int64_t) override { return -1; }
  int Write(const void*, int, int64_t) override { return -1; }
  int Truncate(int64_t) override { return -1; }
};

}  // namespace

extra_info::IOSource* CreateExtraInfoSource(const Url& url, const std::string& cacheDirectory, int64_t networkId) {
  if (url.scheme_.empty() || url.scheme_ == "file") return new extra_info::FileSource(url.path_);
  if (url.scheme_ != "http" && url.scheme_ != "https") {
    LOG(3) << "extra_info source refused, unsupported scheme: " << zor::UrlForLog(url.url_);
    // Returning an object instead of null keeps ownership the same for every scheme: the caller's
    // first GetSize gives -1 and the source is deleted as usual.
    return new RefusedSource();
  }
  if (networkId != zor::kNetworkIdUnset) {
    LOG(1) << "create extra_info source, uri:" << zor::UrlForLog(url.url_) << ", network id " << networkId;
  }
  if (cacheDirectory.empty()) return new extra_info::HttpSource(url.url_, networkId);
  LOG(1) << "create extra_info source, uri:" << zor::UrlForLog(url.url_) << ", cache directory:" << cacheDirectory;
  return new ExtraInfoCachedSource({url.url_, cacheDirectory, networkId});
}

zor::IOSourceParam& EnableFileCache(zor::IOSourceParam& param, const zor::DiskCacheSetting& setting) {
  // An empty folder returns param untouched, so CachedReadParam still yields usable read settings.
  if (setting.rootDir.empty()) {
    LOG(2) << "empty cache dir:" << setting.rootDir;
    return param;
  }
  param.enableFormatParseCache = false;
  param.enableFileCache = true;
  param.cacheSetting = setting;
  return param;
}

zor::IOSourceParam CachedReadParam(const std::string& uri, int64_t networkId, const std::string& cacheDirectory) {
  zor::IOSourceParam param;
  param.uri = uri;
  param.readPartial = false;
  param.networkId = networkId;
  param.enableBuffering = true;
  param.bufferSize = 1048576;
  param.backReadSize = 0;
  param.enableDispose = false;
  param.enableFormatParseCache = false;
  return EnableFileCache(param, zor::DiskCacheSetting(cacheDirectory, zor::DiskCacheSetting::kExtraInfoCache));
}

int ReadFully(zor::IOSource& source, uint8_t* buffer, int length) {
  int done = 0;
  while (done < length) {
    // One read may deliver less than asked, so the loop continues at done. For length 10, reads of
    // 4 and 6 give 0, while 4 followed by 0 gives -1 with four bytes already in the buffer.
    int32_t n = source.Read(buffer + done, length - done);
    if (n <= 0) return -1;
    done += n;
  }
  return 0;
}

ExtraInfoCachedSource::ExtraInfoCachedSource(const ExtraInfoUrlParam& param)
    : url_(param.url),
      cacheDirectory_(param.cacheDirectory),
      networkId_(param.networkId),
      param_(CachedReadParam(param.url, param.networkId, param.cacheDirectory)) {}

int ExtraInfoCachedSource::GetSize(int64_t* size) {
  std::shared_ptr<zor::IOSource> source = zor::IOSourceFactory::Create(param_);
  int64_t n = source->GetFileSize();
  // A negative size is handed on as the error code, and *size keeps its old value.
  if (n < 0) return int(n);
  if (size) *size = n;
  return 0;
}

int ExtraInfoCachedSource::Read(void* buffer, int length, int64_t position) {
  // Bad arguments are turned away before a source is created. A length of 0 passes, and then only
  // the seek can fail.
  if (length < 0 || position < 0) return -1;
  std::shared_ptr<zor::IOSource> source = zor::IOSourceFactory::Create(param_);
  if (source->Seek(position, SEEK_SET) < 0) return -1;
  return ReadFully(*source, static_cast<uint8_t*>(buffer), length);
}

int ExtraInfoCachedSource::Write(const void*, int, int64_t) { return -1; }

int ExtraInfoCachedSource::Truncate(int64_t) { return -1; }

}  // namespace kovrender

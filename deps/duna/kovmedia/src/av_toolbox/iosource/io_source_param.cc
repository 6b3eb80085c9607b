/*
 * Implements the settings that describe a source chain, along with helpers for hashing,
 * directories and log text. The Enable methods check their arguments and leave the record
 * unchanged when they are bad, so IOSourceFactory later sees consistent flags. The URL helpers cut
 * queries out of text meant for logs.
 */
#include "av_toolbox/iosource/io_source_param.h"

#include <cerrno>
#include <cstring>
#include <sstream>

extern "C" {
#include <libavutil/md5.h>
}

#include "FileUtil.h"
#include "llog.h"

namespace zor {

namespace {
constexpr int64_t kDefaultDirectoryLimit = 536870912;  // 512 MiB
}

// The names are directories on disk, so changing one makes existing cache files under the old name
// unreachable.
const char* DiskCacheCategoryFolderName(DiskCacheSetting::Category category) {
  switch (category) {
    case DiskCacheSetting::kDefaultFileCache: return "defaultfilecache";
    case DiskCacheSetting::kBgmCache: return "bgmcache";
    case DiskCacheSetting::kExtraInfoCache: return "extrainfocache";
    case DiskCacheSetting::kFormatParse: return "formatparse";
  }
  return "unknowncategory";
}

// rootDir stays empty here, so EnableFileCache refuses a default setting.
DiskCacheSetting::DiskCacheSetting() : dir("defaultfilecache"), category(kDefaultFileCache) {}

DiskCacheSetting::DiskCacheSetting(const std::string& root, Category cat)
    : rootDir(root), dir(brenk::AppendPath(root, DiskCacheCategoryFolderName(cat))), category(cat) {}

int64_t DiskCacheSetting::GetDirectorySizeLimit() const {
  switch (category) {
    case kExtraInfoCache: return 419430400;  // 400 MiB
    default: return kDefaultDirectoryLimit;
  }
}

// 31457280 bytes is 30 MiB.
int64_t DiskCacheSetting::GetSingleFileSizeLimit() const { return category == kBgmCache ? 31457280 : 0; }

std::string IOSourceParam::ToString() const {
  std::ostringstream os;
  os << "{ uri: " << UrlForLog(uri) << " ";
  if (enableBuffering)
    os << "enable buffering, " << "buffer size: " << bufferSize << ", back read size: " << backReadSize << " ";
  if (enableDispose) os << "enable dispose ";
  if (enableFileCache)
    os << "enable filecache, dir: " << cacheSetting.dir << " category: "
       << DiskCacheCategoryFolderName(cacheSetting.category) << " ";
  if (enableFormatParseCache)
    os << "enable format parse cache, dir: " << cacheSetting.dir << " category: "
       << DiskCacheCategoryFolderName(cacheSetting.category) << " ";
  os << "}";
  return os.str();
}

// Reconnecting and the network id do not count, as they configure the plain source without adding
// a layer.
bool IOSourceParam::IsCustomSource() const {
  return enableFormatParseCache || enableFileCache || enableBuffering || enableDispose;
}

// Returns *this on failure too, so calls can be chained, but the caller must look at
// enableBuffering to learn the outcome. With size 4096 a back size of 4094 is accepted and 4095
// refused; size 1 gives a limit of -1 and refuses every back size.
IOSourceParam& IOSourceParam::EnableBuffering(int32_t size, int32_t backSize) {
  if (size <= 0 || backSize < 0) {
    LOG(2) << "invalid argument, bufferSize:" << size << " backSize:" << backSize;
    return *this;
  }
  // A ring of n bytes holds n - 1; the reader needs room beyond the kept history.
  if (int64_t(backSize) > int64_t(size) - 2) {
    LOG(2) << "invalid argument, bufferSize:" << size << " backSize:" << backSize
           << ", the back size must be at most bufferSize - 2";
    return *this;
  }
  enableBuffering = true;
  bufferSize = size;
  backReadSize = backSize;
  return *this;
}

IOSourceParam& IOSourceParam::EnableFileCache(const DiskCacheSetting& setting) {
  if (setting.rootDir.empty()) {
    LOG(2) << "empty cache dir:" << setting.rootDir;
    return *this;
  }
  enableFileCache = true;
  // The factory overload that takes a cache tests the format parse flag first, so leaving it set
  // could bypass the file cache.
  enableFormatParseCache = false;
  cacheSetting = setting;
  return *this;
}

void EnableBuffering(IOSourceParam& param, int32_t bufferSize, int32_t backSize) {
  param.EnableBuffering(bufferSize, backSize);
}

// Each of the 16 digest bytes gives two characters, high half first, so 0x0a becomes "0a" and the
// length is 32.
std::string GenerateMD5HashKey(const std::string& text) {
  uint8_t digest[16];
  av_md5_sum(digest, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (uint8_t b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

int32_t GetMD5HashKeyLength() { return 32; }

bool SimpleCacheDeleteFile(const std::string& path) { return brenk::DeletePath(path, false); }

bool CreateDiretoryIfNotExist(const std::string& path) {
  if (brenk::IsDirectory(path)) return true;
  LOG(1) << "create directory: " << path;
  if (brenk::CreateDirectory2(path)) return true;
  // Saved at once, since later calls may overwrite errno.
  const int err = errno;
  const char* text = strerror(err);
  LOG(3) << "failed create directory: " << path << ", err: " << (text ? text : "null");
  return false;
}

// Text without "://" is taken as a path and returned whole, because ? and # are legal in file
// names.
std::string UrlForLog(const std::string& url) {
  if (url.find("://") == std::string::npos) return url;
  size_t cut = url.find_first_of("?#");
  return cut == std::string::npos ? url : url.substr(0, cut);
}

std::string RedactUrlQueries(const std::string& text) {
  size_t scheme = text.find("://");
  if (scheme == std::string::npos) return text;
  std::string out;
  size_t pos = 0;
  while (scheme != std::string::npos) {
    // The URL runs to the next blank or quote.
    size_t end = text.find_first_of(" \t\r\n'\"", scheme);
    if (end == std::string::npos) end = text.size();
    size_t query = text.find_first_of("?#", scheme);
    // A ? or # beyond the end of this URL belongs to later text and must stay. Without a query
    // nothing is copied yet; a later append takes this stretch along.
    if (query != std::string::npos && query < end) {
      out.append(text, pos, query - pos);
      pos = end;
    }
    scheme = text.find("://", end);
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace zor

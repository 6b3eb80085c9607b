// Description of a byte-source chain and the cache settings inside it.
#pragma once

#include <cstdint>
#include <string>

namespace zor {

struct DiskCacheSetting {
  enum Category : int32_t {
    kDefaultFileCache = 0,
    kBgmCache = 1,
    kExtraInfoCache = 2,
    kFormatParse = 3,
  };

  DiskCacheSetting();
  DiskCacheSetting(const std::string& rootDir, Category category);

  int64_t GetDirectorySizeLimit() const;
  // 0 means no limit.
  int64_t GetSingleFileSizeLimit() const;

  std::string rootDir;
  std::string dir;
  Category category;
};

const char* DiskCacheCategoryFolderName(DiskCacheSetting::Category category);

constexpr int64_t kNetworkIdUnset = -2147483648LL;

struct IOSourceParam {
  std::string uri;
  bool readPartial = true;
  int64_t networkId = kNetworkIdUnset;
  bool enableDispose = false;
  bool enableReconnect = false;
  bool enableBuffering = false;
  int32_t bufferSize = 0;
  int32_t backReadSize = 0;
  bool enableFormatParseCache = false;
  bool enableFileCache = false;
  DiskCacheSetting cacheSetting;

  std::string ToString() const;
  bool IsCustomSource() const;
  IOSourceParam& EnableBuffering(int32_t bufferSize, int32_t backSize);
  IOSourceParam& EnableFileCache(const DiskCacheSetting& setting);
};

// The demuxers' shared form of IOSourceParam::EnableBuffering.
void EnableBuffering(IOSourceParam& param, int32_t bufferSize, int32_t backSize);

// Lower-case hex MD5 of the text's bytes.
std::string GenerateMD5HashKey(const std::string& text);
int32_t GetMD5HashKeyLength();
bool SimpleCacheDeleteFile(const std::string& path);
bool CreateDiretoryIfNotExist(const std::string& path);

// A URL without its query (which may carry access tokens), for log lines.
std::string UrlForLog(const std::string& url);
// The text with the query of every URL in it removed.
std::string RedactUrlQueries(const std::string& text);

}  // namespace zor

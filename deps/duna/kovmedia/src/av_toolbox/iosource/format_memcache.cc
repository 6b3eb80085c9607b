/*
 * Keeps byte ranges of one source as offset-tagged buffers and turns them into a checksummed
 * binary image and back. WriteData appends ranges as they come, ReadData answers from them, and
 * SerializeToMemory merges them before writing a fixed head, a JSON part and one record per range.
 * CreateFromMemory reverses this on a new object: checksum, version, JSON, then records, whose
 * offsets are checked against the file size from the JSON. The read, write and serialize calls
 * lock mutex_; the merging and parsing helpers do not.
 */
#include "av_toolbox/iosource/format_memcache.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/base64.h>
}

#include "StringUtil.h"
#include "Uri.h"
#include "av_toolbox/iosource/cache_block_list.h"
#include "av_toolbox/iosource/io_source_param.h"

namespace zor {

namespace {
constexpr int64_t kMaxCachedBytes = 3145728;  // 3 MiB
// DeserializeFromMemory rejects an image with another number, so change this whenever the layout
// below changes.
constexpr int32_t kFormatCacheVersion = 4;
// Checksum at 0 (8 bytes), version at 8, JSON length at 12 and record count at 16, 4 bytes each.
constexpr size_t kHeadSize = 20;
// An 8-byte offset and a 4-byte size; the record's bytes follow.
constexpr size_t kRecordHeadSize = 12;

// Shifting byte by byte keeps the image independent of host byte order and alignment: int32 4
// becomes 04 00 00 00.
template <typename T>
void PutLE(uint8_t* at, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) at[i] = uint8_t(uint64_t(value) >> (8 * i));
}

template <typename T>
T GetLE(const uint8_t* at) {
  uint64_t v = 0;
  for (size_t i = sizeof(T); i-- > 0;) v = (v << 8) | at[i];
  return T(v);
}

// The CRC has 32 bits, so the upper four bytes of the 8-byte field are zero.
uint64_t Crc(const uint8_t* data, size_t size) {
  return uint64_t(crc32(0L, size ? data : nullptr, uInt(size)));
}
}  // namespace

FormatMemcache::FormatMemcache(const std::string& url, const std::string& hashKey)
    : url_(brenk::Uri(url).BaseUrl()), hashKey_(hashKey.empty() ? GenerateMD5HashKey(url_) : hashKey) {}

// A miss is not an error: the result is 0 and *nread stays 0. A hit is served from one entry, so
// it can be shorter than dst even when another entry continues the range.
int FormatMemcache::ReadData(int64_t offset, ByteSpan dst, size_t* nread) {
  std::lock_guard<std::mutex> lock(mutex_);
  *nread = 0;
  for (const BufferEntry& e : bufferList_) {
    const int64_t end = e.offset + int64_t(e.data.size());
    if (e.offset > offset || end <= offset) continue;
    // An entry at 100 with 50 bytes, read at 120 into 64 bytes, gives min(30, 64) = 30.
    const size_t n = std::min(size_t(end - offset), dst.size);
    if (n) memcpy(dst.data, e.data.data() + (offset - e.offset), n);
    *nread = n;
    break;
  }
  return 0;
}

int FormatMemcache::WriteData(int64_t offset, ByteSpan src) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The test runs before the new bytes are added, so one write may carry the total past the limit.
  // totalSize_ keeps its value when the list is dropped, so later writes end here too.
  if (totalSize_ > kMaxCachedBytes) {
    LOG(2) << "uri: " << UrlForLog(url_) << " memcached too much data, size:" << totalSize_ << ", maybe unexpected";
    bufferList_.clear();
    bufferList_.shrink_to_fit();
    return 0;
  }
  if (offset >= 0 && src.size > 0) {
    BufferEntry e;
    e.data.assign(src.data, src.data + src.size);
    e.offset = offset;
    bufferList_.push_back(std::move(e));
    totalSize_ += int64_t(src.size);
    dirty_ = true;
  }
  return 0;
}

// Needs mutex_ held by the caller. Leaves the entries sorted, with a gap between neighbours;
// touching ranges are joined as well as overlapping ones.
void FormatMemcache::ShrinkBufferList() {
  std::sort(bufferList_.begin(), bufferList_.end(),
            [](const BufferEntry& a, const BufferEntry& b) { return a.offset < b.offset; });
  std::vector<BufferEntry> merged;
  for (size_t i = 0; i < bufferList_.size();) {
    BufferEntry e = std::move(bufferList_[i]);
    int64_t end = e.offset + int64_t(e.data.size());
    size_t j = i + 1;
    for (; j < bufferList_.size(); ++j) {
      const BufferEntry& f = bufferList_[j];
      if (f.offset > end) break;
      const int64_t fend = f.offset + int64_t(f.data.size());
      if (fend > end) {
        // Appends just the part beyond the current end. With [0,100) and [60,150), it skips 100 -
        // 60 = 40 bytes and adds 50; in the overlap the bytes already in e win.
        e.data.insert(e.data.end(), f.data.begin() + (end - f.offset), f.data.end());
        end = fend;
      }
    }
    merged.push_back(std::move(e));
    i = j;
  }
  bufferList_.swap(merged);
}

void FormatMemcache::SetSourceInfo(BasicSourceInfo info) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unchanged size and seekable flag leave dirty_ alone, so repeating the same info causes no
  // new write.
  if (info.filesize != sourceInfo_.filesize || info.seekable != sourceInfo_.seekable) dirty_ = true;
  sourceInfo_ = info;
}

void FormatMemcache::GetSourceInfo(BasicSourceInfo* info) {
  CHECK(info != NULL);
  std::lock_guard<std::mutex> lock(mutex_);
  *info = sourceInfo_;
}

// Reads the members without locking; SerializeToMemory calls it with mutex_ held.
std::string FormatMemcache::SerializeToJson() {
  // Base64 turns each started group of 3 bytes into 4 characters, plus the terminating NUL: 4
  // bytes need 9. The NUL stays in the JSON string, and ParseJson stops at it through c_str().
  std::string uri(((url_.size() + 2) / 3) * 4 + 1, '\0');
  if (!url_.empty() &&
      !av_base64_encode(&uri[0], int(uri.size()), reinterpret_cast<const uint8_t*>(url_.data()), int(url_.size())))
    LOG(2) << "av_base64_encode failed, url:" << UrlForLog(url_);
  nlohmann::json doc;
  doc["uri"] = uri;
  doc["hashKey"] = hashKey_;
  doc["filesize"] = sourceInfo_.filesize;
  doc["seekable"] = sourceInfo_.seekable;
  doc["createTime"] = NowSeconds();
  return doc.dump(1);
}

std::shared_ptr<std::vector<uint8_t>> FormatMemcache::SerializeToMemory() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string json = SerializeToJson();
  if (json.empty()) return nullptr;
  // Merging must come before the sizes and the record count are taken, since it changes both.
  ShrinkBufferList();
  size_t total = kHeadSize + json.size();
  for (const BufferEntry& e : bufferList_) total += kRecordHeadSize + e.data.size();
  auto out = std::make_shared<std::vector<uint8_t>>(total);
  uint8_t* p = out->data();
  PutLE<int32_t>(p + 8, kFormatCacheVersion);
  PutLE<int32_t>(p + 12, int32_t(json.size()));
  PutLE<int32_t>(p + 16, int32_t(bufferList_.size()));
  memcpy(p + kHeadSize, json.data(), json.size());
  size_t at = kHeadSize + json.size();
  for (const BufferEntry& e : bufferList_) {
    PutLE<int64_t>(p + at, e.offset);
    PutLE<int32_t>(p + at + 8, int32_t(e.data.size()));
    if (!e.data.empty()) memcpy(p + at + kRecordHeadSize, e.data.data(), e.data.size());
    at += kRecordHeadSize + e.data.size();
  }
  // Written last because it covers everything after itself, from the version to the final record.
  PutLE<uint64_t>(p, Crc(p + 8, total - 8));
  return out;
}

std::shared_ptr<FormatMemcache> FormatMemcache::CreateFromMemory(ByteSpan data) {
  if (data.size < kHeadSize) {
    LOG(2) << "invalid head";
    return nullptr;
  }
  auto cache = std::make_shared<FormatMemcache>("", "");
  // Clears what the constructor put there, so both values come from the parsed JSON.
  cache->url_.clear();
  cache->hashKey_.clear();
  if (!cache->DeserializeFromMemory(data)) {
    LOG(2) << "Deserialize failed. invalid data";
    return nullptr;
  }
  return cache;
}

// Works on an object without entries and takes no lock. A failure may leave some fields and
// entries filled, so the object should be dropped, as CreateFromMemory does.
bool FormatMemcache::DeserializeFromMemory(ByteSpan data) {
  CHECK(bufferList_.empty());
  if (data.size < kHeadSize) return false;
  const uint8_t* p = data.data;
  if (GetLE<uint64_t>(p) != Crc(p + 8, data.size - 8)) {
    LOG(2) << "crc32 check failed";
    return false;
  }
  const int32_t version = GetLE<int32_t>(p + 8);
  if (version != kFormatCacheVersion) {
    LOG(2) << "cache version not match, expect: " << kFormatCacheVersion << ", current: " << version;
    return false;
  }
  const int32_t jsonLength = GetLE<int32_t>(p + 12);
  const int32_t count = GetLE<int32_t>(p + 16);
  if (jsonLength <= 0 || count < 0 || kHeadSize + size_t(jsonLength) > data.size) return false;
  // Must precede the records, because their offsets are compared with the file size read here.
  if (!DeserializeJson(ByteSpan(const_cast<uint8_t*>(p + kHeadSize), size_t(jsonLength)))) {
    LOG(1) << "parse json failed, url:" << UrlForLog(url_);
    return false;
  }
  size_t at = kHeadSize + size_t(jsonLength);
  for (int32_t i = 0; i < count; ++i) {
    const size_t left = data.size - at;
    // When at is past the end, left has wrapped around, so at is tested first. A record needs at
    // least one byte after its head, which fits WriteData storing no empty ranges.
    if (at >= data.size || left <= kRecordHeadSize) {
      LOG(1) << "invalid size of buffer head, leftSize:" << (at >= data.size ? 0 : left);
      return false;
    }
    const int64_t offset = GetLE<int64_t>(p + at);
    const int32_t size = GetLE<int32_t>(p + at + 8);
    if (offset > sourceInfo_.filesize) {
      LOG(1) << "invalid offset:" << offset << " left:" << sourceInfo_.filesize;
      return false;
    }
    // Comparing with what is left after the record head keeps the copy below inside data.
    if (offset < 0 || size < 0 || size_t(size) > left - kRecordHeadSize) {
      LOG(1) << "invalid size of buffer, expect:" << size << " left:" << left;
      return false;
    }
    BufferEntry e;
    e.offset = offset;
    e.data.assign(p + at + kRecordHeadSize, p + at + kRecordHeadSize + size);
    bufferList_.push_back(std::move(e));
    at += kRecordHeadSize + size_t(size);
  }
  return true;
}

// Turns the exceptions for bad syntax, a missing key or a wrong type, including those from
// ParseJson, into false.
bool FormatMemcache::DeserializeJson(ByteSpan text) {
  try {
    return ParseJson(nlohmann::json::parse(text.data, text.data + text.size));
  } catch (const nlohmann::json::exception& e) {
    LOG(3) << "parse json failed, error: " << e.id << ", desc: " << e.what();
    return false;
  }
}

bool FormatMemcache::ParseJson(const nlohmann::json& json) {
  const std::string uri = json.at("uri").get<std::string>();
  hashKey_ = json.at("hashKey").get<std::string>();
  sourceInfo_.filesize = json.at("filesize").get<int64_t>();
  sourceInfo_.seekable = json.at("seekable").get<int32_t>();
  std::vector<uint8_t> decoded(uri.size() * 3 / 4 + 64);
  const int n = av_base64_decode(decoded.data(), uri.c_str(), int(decoded.size()));
  if (n < 0) {
    LOG(2) << "av_base64_decode failed, base64 url: " << uri << " retVal: " << n;
    return false;
  }
  url_.assign(reinterpret_cast<const char*>(decoded.data()), size_t(n));
  // A web source without a positive size is refused; other URLs may have an unknown size.
  if ((brenk::StringStartsWithIgnoreCase(url_, "http://") || brenk::StringStartsWithIgnoreCase(url_, "https://")) &&
      sourceInfo_.filesize <= 0) {
    LOG(3) << "invalid filesize:" << sourceInfo_.filesize;
    return false;
  }
  return true;
}

}  // namespace zor


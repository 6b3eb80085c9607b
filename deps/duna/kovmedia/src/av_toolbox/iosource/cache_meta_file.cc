/*
 * Saves a cache's description and block list as checksummed JSON and rebuilds a cache from it.
 * Serialize dumps the JSON and appends the MD5 of that text. Loading goes the other way:
 * ReadJsonContent checks and strips the digest, ParseAll checks version and fields, then the
 * blocks are handed to the slice map. Failures come back as false, an empty string or null, so a
 * caller can treat a damaged file like an absent one.
 */
#include "av_toolbox/iosource/cache_meta_file.h"

#include <limits>

#include "FileUtil.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "llog.h"

namespace zor {

namespace {
constexpr int64_t kMaxSliceFileSize = 104857600;  // 100 MiB
}

bool MetaPersistentUtil::Serialize(const std::string& path, const std::shared_ptr<SimpleSliceCache>& cache) {
  if (!cache) {
    LOG(3) << "!!Serialize with null cache info";
    return false;
  }
  const std::shared_ptr<BasicMetaInfo>& meta = cache->metaInfo();
  CHECK(meta != nullptr);
  // The time is stored in the shared record, so later saves keep the first value.
  if (meta->createTime == 0) meta->createTime = NowSeconds();
  nlohmann::json blocks = nlohmann::json::array();
  // The list is taken as it stands; FileCacher::SyncMeta rebuilds it from the slices just before
  // calling here. A null list is saved as an empty blockList.
  const auto& list = cache->originalList();
  for (size_t i = 0; list && i < list->Size(); ++i) {
    const SimpleEntry& e = list->Get(int32_t(i));
    blocks.push_back({{"dataSize", e.dataSize}, {"offset", e.offset}});
  }
  nlohmann::json doc;
  doc["blockList"] = blocks;
  doc["createTime"] = meta->createTime;
  doc["diskSpaceSize"] = meta->diskSpaceSize;
  doc["filesize"] = meta->filesize.load();
  doc["hashKey"] = meta->hashKey;
  doc["lastAccessTime"] = meta->lastAccessTime;
  doc["seekable"] = meta->seekable.load();
  doc["sliceFileSize"] = kSliceFileSize;
  doc["uri"] = meta->uri;
  doc["version"] = kFileCacherVersion;
  std::string text = doc.dump(1);
  // The digest covers the exact bytes of the dump, so even a change of whitespace in the file
  // makes the load fail.
  text += GenerateMD5HashKey(text);
  bool ok = brenk::WriteFile(path, text.data(), long(text.size()));
  if (!ok) LOG(3) << "failed to write database: " << path;
  return ok;
}

std::shared_ptr<SimpleSliceCache> MetaPersistentUtil::Load(const std::string& path) { return Deserialize(path); }

std::string MetaPersistentUtil::ReadJsonContent(const std::string& path) {
  if (!brenk::IsFile(path)) return std::string();
  std::string content;
  if (!brenk::ReadFileToString(path, &content)) {
    LOG(3) << "read file cache database: " << path << " failed";
    return std::string();
  }
  const size_t digestLength = size_t(GetMD5HashKeyLength());
  // A file of exactly the digest's length is refused as well, since it would leave no JSON text.
  if (content.size() <= digestLength) {
    LOG(3) << "json file size too small: " << content.size() << " path:" << path;
    return std::string();
  }
  std::string text = content.substr(0, content.size() - digestLength);
  if (GenerateMD5HashKey(text) != content.substr(content.size() - digestLength)) {
    LOG(3) << "json file md5 mismatch, path:" << path;
    return std::string();
  }
  return text;
}

std::shared_ptr<SimpleSliceCache> MetaPersistentUtil::Deserialize(const std::string& path) {
  std::string text = ReadJsonContent(path);
  if (text.empty()) return nullptr;
  try {
    return ParseAll(text);
  } catch (const nlohmann::json::exception& e) {
    LOG(3) << "load file cache database: " << path << " failed: " << e.id << ", desc: " << e.what();
    return nullptr;
  }
}

std::shared_ptr<SimpleSliceCache> MetaPersistentUtil::ParseAll(const std::string& text) {
  nlohmann::json doc = nlohmann::json::parse(text);
  std::shared_ptr<BasicMetaInfo> meta = ParseBasicMediaInfo(doc);
  if (!meta) return nullptr;
  auto list = std::make_shared<SimpleEntryList>();
  // A missing blockList is no error and gives a cache without blocks, unlike the fields read with
  // at(), which throw when absent.
  if (doc.contains("blockList")) {
    for (const auto& element : doc.at("blockList")) {
      const int64_t offset = element.at("offset").get<int64_t>();
      // The test below subtracts dataSize from the maximum instead of adding it to offset, so the
      // check itself cannot overflow; the sign tests before it keep the subtraction in range.
      const int64_t dataSize = element.at("dataSize").get<int64_t>();
      // A block the slice map cannot place makes the whole file unusable.
      if (offset < 0 || dataSize < 0 || offset > std::numeric_limits<int64_t>::max() - dataSize) {
        LOG(2) << "invalid block, offset " << offset << " dataSize " << dataSize << meta->GetSimpleDescribe();
        return nullptr;
      }
      list->PushBack({offset, dataSize});
    }
  }
  auto cache = std::make_shared<SimpleSliceCache>(meta);
  return cache->BuildSliceList(list) ? cache : nullptr;
}

std::shared_ptr<BasicMetaInfo> MetaPersistentUtil::ParseBasicMediaInfo(const nlohmann::json& doc) {
  // Checked before the other fields are read, so a file of another version gives null even if its
  // fields differ.
  const int64_t version = doc.at("version").get<int64_t>();
  if (version != kFileCacherVersion) {
    LOG(2) << "cache version not match, expect: " << kFileCacherVersion << ", current: " << version;
    return nullptr;
  }
  const std::string uri = doc.at("uri").get<std::string>();
  const std::string hashKey = doc.at("hashKey").get<std::string>();
  const int64_t filesize = doc.at("filesize").get<int64_t>();
  const int32_t seekable = doc.at("seekable").get<int32_t>();
  const int64_t lastAccessTime = doc.at("lastAccessTime").get<int64_t>();
  const int64_t createTime = doc.at("createTime").get<int64_t>();
  const int64_t sliceFileSize = doc.at("sliceFileSize").get<int64_t>();
  const int64_t diskSpaceSize = doc.at("diskSpaceSize").get<int64_t>();
  // Size 0 is refused too, so a record saved with an unknown or empty size is not loaded again.
  if (filesize <= 0) {
    LOG(2) << "invalid filesize " << filesize;
    return nullptr;
  }
  if (sliceFileSize < 1 || sliceFileSize > kMaxSliceFileSize) {
    LOG(2) << "invalid sliceFileSize " << sliceFileSize;
    return nullptr;
  }
  auto meta = std::make_shared<BasicMetaInfo>(uri, filesize, seekable, hashKey);
  // Replaces the default set by the constructor, because slice files are opened and length-checked
  // against this value.
  meta->sliceFileSize = sliceFileSize;
  meta->diskSpaceSize = diskSpaceSize;
  meta->lastAccessTime = lastAccessTime;
  meta->createTime = createTime;
  return meta;
}

}  // namespace zor

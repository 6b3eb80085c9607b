/*
 * Keeps a file's cached byte ranges as sorted, merged blocks, together with the record that
 * describes the cached source. WriteData appends a block and rebuilds the list at once, and
 * ReadData leans on that order; PushBack skips the rebuild and leaves the order to its caller.
 * Nothing here locks, so callers must serialise their access to a list.
 */
#include "av_toolbox/iosource/cache_block_list.h"

#include <algorithm>
#include <ctime>
#include <sstream>

#include "av_toolbox/iosource/io_source_param.h"
#include "av_toolbox/iosource/slice_map.h"
#include "llog.h"

namespace zor {

void SimpleEntryList::PushBack(const SimpleEntry& entry) { entries_.push_back(entry); }

void SimpleEntryList::WriteData(int64_t offset, int64_t dataSize) {
  CHECK(offset >= 0);
  CHECK(dataSize >= 0);
  entries_.push_back({offset, dataSize});
  Rebuild();
}

bool SimpleEntryList::ReadData(int64_t offset, int64_t& inOutSize) const {
  CHECK(offset >= 0);
  CHECK(inOutSize >= 0);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const SimpleEntry& e = entries_[i];
    int64_t available = -1;
    // A block of size 0 at exactly this offset also counts as a hit, with inOutSize cut to 0.
    if (e.offset == offset) {
      available = e.dataSize;
    } else if (e.offset < offset && e.offset + e.dataSize > offset &&
               (i + 1 == entries_.size() || entries_[i + 1].offset > offset)) {
      // With a block {200, 50}, a read of 100 at 220 gets 200 + 50 - 220 = 30 bytes.
      available = e.offset + e.dataSize - offset;
    }
    if (available >= 0) {
      inOutSize = std::min(inOutSize, available);
      return true;
    }
  }
  inOutSize = 0;
  return false;
}

void SimpleEntryList::Rebuild() {
  std::sort(entries_.begin(), entries_.end(),
            [](const SimpleEntry& a, const SimpleEntry& b) { return a.offset < b.offset; });
  std::vector<SimpleEntry> merged;
  for (size_t i = 0; i < entries_.size();) {
    int64_t start = entries_[i].offset;
    int64_t end = start + entries_[i].dataSize;
    size_t j = i + 1;
    // Touching blocks join too: {0,100}, {100,50}, {300,10} become {0,150}, {300,10}. The max
    // matters when a block lies inside the one before it, as {10,20} in {0,100}, where end must
    // stay 100.
    for (; j < entries_.size() && entries_[j].offset <= end; ++j)
      end = std::max(end, entries_[j].offset + entries_[j].dataSize);
    merged.push_back({start, end - start});
    i = j;
  }
  entries_.swap(merged);
}

const SimpleEntry& SimpleEntryList::Get(int32_t index) const {
  CHECK(index >= 0 && size_t(index) < entries_.size()) << " index: " << index << " size: " << entries_.size();
  return entries_[size_t(index)];
}

BasicMetaInfo::BasicMetaInfo(const std::string& u, int64_t size, int32_t seek, const std::string& key)
    : uri(u), hashKey(key), sliceFileSize(kSliceFileSize), filesize(size), seekable(seek) {}

std::string BasicMetaInfo::GetSimpleDescribe() const {
  std::ostringstream os;
  os << " uri: " << UrlForLog(uri) << " hash: " << hashKey << " filesize: " << filesize.load();
  return os.str();
}

int64_t NowSeconds() { return int64_t(time(nullptr)); }

}  // namespace zor

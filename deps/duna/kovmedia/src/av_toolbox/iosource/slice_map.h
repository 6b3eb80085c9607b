// Where the cached ranges of one source fall onto fixed-size slice files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "av_toolbox/iosource/cache_block_list.h"

namespace zor {

constexpr int32_t kSliceFileSize = 1048576;
constexpr int32_t kSliceFileCheckSumLength = 8;

struct SlicePiece {
  int64_t offsetInSlice = 0;
  int64_t size = 0;
  int32_t sliceIndex = 0;
};

class SimpleSliceCache {
 public:
  explicit SimpleSliceCache(std::shared_ptr<BasicMetaInfo> metainfo);

  // False when a block lies beyond the source's size.
  bool BuildSliceList(std::shared_ptr<SimpleEntryList> list);
  std::vector<SlicePiece> MapOriginalOffsetToSlice(int64_t offset, int64_t size) const;
  std::shared_ptr<SimpleEntryList> GetOrCreateSliceEntryList(int32_t index);
  // Null when the slice has no entry.
  std::shared_ptr<SimpleEntryList> FindSliceEntryList(int32_t index) const;
  void EraseSlice(int32_t index) { sliceLists_.erase(index); }
  void BuildOriginalList();
  std::vector<int32_t> GetSliceIndexListOnDisk() const;

  const std::shared_ptr<BasicMetaInfo>& metaInfo() const { return metaInfo_; }
  int64_t sliceDataSize() const { return sliceDataSize_; }
  size_t SliceCount() const { return sliceLists_.size(); }
  const std::shared_ptr<SimpleEntryList>& originalList() const { return originalList_; }

 private:
  std::shared_ptr<BasicMetaInfo> metaInfo_;
  int64_t sliceDataSize_;
  std::shared_ptr<SimpleEntryList> originalList_;
  std::map<int32_t, std::shared_ptr<SimpleEntryList>> sliceLists_;
};

}  // namespace zor

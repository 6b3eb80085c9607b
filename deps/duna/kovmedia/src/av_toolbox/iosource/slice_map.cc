/*
 * Translates between byte ranges of the original file and ranges inside fixed-size slices.
 * BuildSliceList splits the blocks of an original list into per-slice lists, and BuildOriginalList
 * goes the other way. Both rely on sliceDataSize_, the payload of one slice, and the class takes
 * no lock around its lists.
 */
#include "av_toolbox/iosource/slice_map.h"

#include <algorithm>

#include "llog.h"

namespace zor {

SimpleSliceCache::SimpleSliceCache(std::shared_ptr<BasicMetaInfo> metainfo) : metaInfo_(metainfo) {
  CHECK(metainfo != nullptr);
  // A slice file also carries a checksum, so its payload is smaller than the file.
  sliceDataSize_ = metaInfo_->sliceFileSize - kSliceFileCheckSumLength;
  originalList_ = std::make_shared<SimpleEntryList>();
}

// The range is clipped to the file size, and one starting at or past the end gives no pieces. With
// a payload of 100, offset 250 and size 200 give slice 2 (50, 50), slice 3 (0, 100) and slice 4
// (0, 50), as offset in slice and size.
std::vector<SlicePiece> SimpleSliceCache::MapOriginalOffsetToSlice(int64_t offset, int64_t size) const {
  std::vector<SlicePiece> pieces;
  if (!metaInfo_ || sliceDataSize_ <= 0) return pieces;
  const int64_t filesize = metaInfo_->filesize.load();
  const int64_t length = offset + size <= filesize ? size : filesize - offset;
  if (length <= 0) return pieces;
  const int32_t first = int32_t(offset / sliceDataSize_);
  // One past the last slice, by rounding up: (250 + 100 + 200 - 1) / 100 = 5.
  const int32_t end = int32_t((offset + sliceDataSize_ + length - 1) / sliceDataSize_);
  if (first >= end) return pieces;
  int64_t consumed = 0;
  for (int32_t k = first;; ++k) {
    // stop and consumed count from the start of the range, not of the file or slice.
    const int64_t stop = std::min(length, (int64_t(k) + 1) * sliceDataSize_ - offset);
    pieces.push_back({offset + consumed - int64_t(k) * sliceDataSize_, stop - consumed, k});
    if (k + 1 >= end || stop == length) break;
    consumed = stop;
  }
  return pieces;
}

// A null list succeeds and changes nothing. A block reaching past the file size returns false with
// the slices of earlier blocks already filled; a block out of order is just logged.
bool SimpleSliceCache::BuildSliceList(std::shared_ptr<SimpleEntryList> list) {
  if (!list) return true;
  sliceLists_.clear();
  // The list is shared with the caller, not copied.
  originalList_ = list;
  int64_t previous = 0;
  for (size_t i = 0; i < list->Size(); ++i) {
    const SimpleEntry& block = list->Get(int32_t(i));
    if (block.offset < previous)
      LOG(2) << "!! block " << i << " out of order. " << metaInfo_->GetSimpleDescribe();
    if (metaInfo_->filesize.load() < block.offset + block.dataSize) {
      LOG(2) << StringPrintf("invalid block %d, offset %lld, dataSize %lld, filesize %lld", int(i),
                             (long long)block.offset, (long long)block.dataSize,
                             (long long)metaInfo_->filesize.load());
      return false;
    }
    for (const SlicePiece& piece : MapOriginalOffsetToSlice(block.offset, block.dataSize))
      GetOrCreateSliceEntryList(piece.sliceIndex)->PushBack({piece.offsetInSlice, piece.size});
    previous = block.offset;
  }
  return true;
}

std::shared_ptr<SimpleEntryList> SimpleSliceCache::GetOrCreateSliceEntryList(int32_t index) {
  auto& list = sliceLists_[index];
  if (!list) list = std::make_shared<SimpleEntryList>();
  return list;
}

// Unlike GetOrCreateSliceEntryList it adds nothing, so a lookup does not make a slice appear in
// GetSliceIndexListOnDisk.
std::shared_ptr<SimpleEntryList> SimpleSliceCache::FindSliceEntryList(int32_t index) const {
  auto it = sliceLists_.find(index);
  return it == sliceLists_.end() ? nullptr : it->second;
}

void SimpleSliceCache::BuildOriginalList() {
  auto list = std::make_shared<SimpleEntryList>();
  for (const auto& slice : sliceLists_)
    for (size_t i = 0; i < slice.second->Size(); ++i) {
      const SimpleEntry& e = slice.second->Get(int32_t(i));
      // With a payload of 100, offset 20 in slice 3 is 320 in the original file.
      list->WriteData(int64_t(slice.first) * sliceDataSize_ + e.offset, e.dataSize);
    }
  // Replaces the pointer, so holders of the previous list keep it unchanged.
  originalList_ = list;
}

std::vector<int32_t> SimpleSliceCache::GetSliceIndexListOnDisk() const {
  std::vector<int32_t> out;
  for (const auto& slice : sliceLists_) out.push_back(slice.first);
  return out;
}

}  // namespace zor

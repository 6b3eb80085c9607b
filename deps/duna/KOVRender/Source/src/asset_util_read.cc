/*
 * Reads one sensor record from the trailer of every segment in a playlist and joins the pieces
 * into a single run of items. Segments may overlap in time, so an item layout tells the joiner how
 * large an item is and when one is later than another, and repeated items are dropped at each
 * seam. The public readers choose the frame type and layout, then return the joined bytes or wrap
 * them in a record object with the first-frame offset of each segment. Gyro data can instead be
 * left in the files and described by byte ranges. A segment that can't be read fails the whole
 * record, but costs the offset list just a 0.0 entry.
 */
#include <cstring>
#include <functional>

#include "asset_util.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "extra_info_asset.h"
#include "extra_info_source.h"
#include "llog.h"
#include "raw_items.h"
#include "trailer/io_tool.h"

namespace kovrender {
namespace {

constexpr int64_t kNoNetworkId = -2147483648LL;

// How the items of one record kind are ordered in time.
struct ItemLayout {
  // Bytes from one item to the next. It is used as a divisor, so it must not be zero.
  size_t size;
  // True when item b is later than item a.
  std::function<bool(const uint8_t* a, const uint8_t* b)> later;
};

ItemLayout ByI64(size_t size) {
  // Strictly greater, so an item with the same stamp as the last joined one counts as a repeat and
  // is dropped.
  return {size, [](const uint8_t* a, const uint8_t* b) { return ItemI64(b) > ItemI64(a); }};
}
ItemLayout ByU64(size_t size) {
  // Compares the same eight bytes as unsigned. A stamp with its top bit set would be negative in a
  // signed comparison and seem earlier than all others.
  return {size, [](const uint8_t* a, const uint8_t* b) { return uint64_t(ItemI64(b)) > uint64_t(ItemI64(a)); }};
}
ItemLayout ByU32(size_t size) {
  return {size, [](const uint8_t* a, const uint8_t* b) { return ItemU32(b) > ItemU32(a); }};
}
// Time stamp, then the 16-bit field at byte 8 on equal stamps.
ItemLayout ByI64ThenU16(size_t size) {
  return {size, [](const uint8_t* a, const uint8_t* b) {
            int64_t ta = ItemI64(a), tb = ItemI64(b);
            // After a last item of stamp 1000 and field 3, an item (1000, 4) is later and is kept,
            // while (1000, 3) is a repeat.
            return tb > ta || (tb == ta && ItemU16(b + 8) > ItemU16(a + 8));
          }};
}

// Both the item size and the comparison depend on the flag, so it has to match how the record was
// written; a wrong one would cut the bytes at the wrong places.
ItemLayout GyroLayout(bool rawGyro) { return rawGyro ? ByU64(kRawGyroItemSize) : ByI64(kGyroItemSize); }

// One segment's trailer; the source lives as long as the tool.
struct SegmentTrailer {
  // Declared before the tool because members are destroyed in reverse order: the tool holds a raw
  // pointer to the source and must go first.
  std::unique_ptr<extra_info::IOSource> source;
  std::unique_ptr<extra_info::IOTool> tool;
};

// A null tool is the sign of failure, given when the version read from the header is below 1.
// Returning the struct is fine for the tool's raw pointer, since moving a unique_ptr doesn't move
// the source itself.
SegmentTrailer OpenTrailer(const std::string& url, const std::string& cacheDirectory) {
  SegmentTrailer t;
  t.source.reset(CreateExtraInfoSource(Url(url), cacheDirectory, kNoNetworkId));
  t.tool = std::make_unique<extra_info::IOTool>(t.source.get());
  t.tool->ReadHeader();
  if (t.tool->Version() < 1) t.tool.reset();
  return t;
}

bool Empty(const std::shared_ptr<zor::EmPlaylist>& playlist) { return !playlist || playlist->SegmentCount() == 0; }

// Joins one record over all segments, dropping the items of each segment
// that are not later than the joined record's last item. Any failing
// segment empties the output.
void ReadFrameRawData(const std::shared_ptr<zor::EmPlaylist>& playlist, brenk::WritableBufferRef& out,
                      extra_info::FrameType frameType, const std::string& cacheDirectory, const ItemLayout& layout) {
  if (Empty(playlist)) {
    LOG(3) << "play list is empty";
    return;
  }
  // Collected locally, so that out receives data only once all segments have been read.
  std::vector<uint8_t> joined;
  for (int i = 0; i < playlist->SegmentCount(); ++i) {
    const std::string& url = playlist->GetSegment(i).url;
    SegmentTrailer trailer = OpenTrailer(url, cacheDirectory);
    if (!trailer.tool) {
      LOG(2) << "create iotool fail, url:" << zor::UrlForLog(url);
      out.Free();
      return;
    }
    extra_info::FrameInfo info;
    // The length is signed, and the check also protects the conversion below: a negative value
    // turned into size_t would ask for a huge allocation.
    if (trailer.tool->ReadFrameInfo(frameType, info) != 0 || info.length < 1) {
      LOG(2) << "read frame info fail, url:" << zor::UrlForLog(url);
      out.Free();
      return;
    }
    std::vector<uint8_t> record(size_t(info.length));
    if (trailer.tool->ReadFrame(info, record.data(), info.length, 0) != 0) {
      LOG(2) << "read frame fail, url:" << zor::UrlForLog(url);
      out.Free();
      return;
    }
    // Rounds down to whole items: with 20-byte items, 110 bytes count as 5.
    const size_t count = record.size() / layout.size;
    // Whole items only: a partial trailing item would shift every later one.
    const size_t wholeJoined = joined.size() / layout.size;
    joined.resize(wholeJoined * layout.size);
    // The number of leading items to skip. If the joined data ends at stamp 500 and this segment
    // has 480, 500, 520, it stops at 2 and just 520 is added. The scan ends at the first later
    // item and the rest go in unchecked, so a segment's items are expected to be in time order.
    size_t first = 0;
    if (wholeJoined > 0) {
      const uint8_t* last = joined.data() + (wholeJoined - 1) * layout.size;
      while (first < count && !layout.later(last, record.data() + first * layout.size)) ++first;
    }
    // Copies up to the record's end, so a partial last item goes in as well and is cut off when
    // the next segment is joined. The insert may move the buffer, which is why the pointer to the
    // last item is taken anew for each segment.
    joined.insert(joined.end(), record.begin() + std::ptrdiff_t(first * layout.size), record.end());
  }
  out.Free();
  if (!joined.empty()) out.Append(joined.data(), joined.size());
}

// Starts from an empty buffer, so an empty playlist and a failed segment both come back with size
// 0, which is what the callers test.
brenk::WritableBufferRef Join(const std::shared_ptr<zor::EmPlaylist>& playlist, extra_info::FrameType type,
                              const std::string& cacheDirectory, const ItemLayout& layout) {
  brenk::WritableBufferRef out;
  ReadFrameRawData(playlist, out, type, cacheDirectory, layout);
  return out;
}

}  // namespace

// Gives one entry per segment in playlist order. A segment that fails to parse still gets an
// entry, since leaving it out would shift the offsets of all later segments.
std::vector<double> AssetUtil::ReadFirstFrameTimestampOffset(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                             const std::string& cacheDirectory) {
  std::vector<double> offsets;
  if (Empty(playlist)) {
    LOG(3) << "play list is empty";
    return offsets;
  }
  for (int i = 0; i < playlist->SegmentCount(); ++i) {
    const std::string& url = playlist->GetSegment(i).url;
    ExtraInfoAsset asset(url, cacheDirectory, kNoNetworkId);
    if (asset.Parse(ExtraInfo)) {
      offsets.push_back(asset.GetFirstFrameTimeOffsetMs());
    } else {
      LOG(3) << "parse asset fail, set time offset to 0.0, url:" << zor::UrlForLog(url);
      offsets.push_back(0.0);
    }
  }
  return offsets;
}

std::shared_ptr<FixGyroData> AssetUtil::ReadGyroData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                     zor::Stabilizer::GYROTYPE gyroType, bool rawGyro, bool stream,
                                                     extra_info::FrameType frameType,
                                                     const std::string& cacheDirectory) {
  // The item sizes and comparisons below fit gyro items, so other frame types are ruled out first.
  CHECK(frameType == extra_info::FrameType::FrameTypeGyro || frameType == extra_info::FrameType::FrameTypeGyroSecondary);
  if (Empty(playlist)) {
    LOG(3) << "play list is empty";
    return nullptr;
  }
  const size_t itemSize = rawGyro ? kRawGyroItemSize : kGyroItemSize;
  std::vector<std::shared_ptr<RawDataBufferBase>> buffers;
  // When streaming, the item bytes stay in the files and each segment gets its own buffer. This
  // path doesn't go through Join, so it drops no items that overlap between segments.
  if (stream) {
    for (int i = 0; i < playlist->SegmentCount(); ++i) {
      const std::string& url = playlist->GetSegment(i).url;
      SegmentTrailer trailer = OpenTrailer(url, cacheDirectory);
      extra_info::FrameInfo info;
      if (!trailer.tool || trailer.tool->ReadFrameInfo(frameType, info) != 0 || info.length < 1) {
        LOG(1) << "extra not have frame type FrameTypeGyro, url:" << zor::UrlForLog(url);
        return nullptr;
      }
      // The frame's offset counts from the start of the trailer, so the trailer's own position is
      // added to get a place in the file. Going through uint32_t keeps an offset with its top bit
      // set from being extended as a negative number.
      uint64_t start = uint64_t(trailer.tool->ExtraInfoStartPos()) + uint64_t(uint32_t(info.offset));
      buffers.push_back(
          std::make_shared<RawDataFileBuffer>(url, start, start + uint64_t(info.length), itemSize, cacheDirectory));
    }
  } else {
    brenk::WritableBufferRef joined = Join(playlist, frameType, cacheDirectory, GyroLayout(rawGyro));
    if (joined.Size() == 0) {
      // Segment 0 exists at this point, because an empty playlist has already returned.
      LOG(1) << "extra not have frame type FrameTypeGyro, url:" << zor::UrlForLog(playlist->GetSegment(0).url);
      return nullptr;
    }
    // One buffer for the whole playlist, where streaming has one per segment. The bytes are moved
    // out, so joined must not be used afterwards.
    buffers.push_back(std::make_shared<RawDataMemBuffer>(std::move(joined), itemSize, 0));
  }
  // Opens the segments a second time, now to read their first-frame offsets; the list has one
  // entry per segment whichever path filled the buffers.
  return std::make_shared<FixGyroData>(gyroType, ReadFirstFrameTimestampOffset(playlist, cacheDirectory),
                                       std::move(buffers));
}

// Follows the in-memory path of ReadGyroData and has no streaming form. The result is null for an
// empty playlist or when any segment lacks the record.
std::shared_ptr<FixedExposureRawData> AssetUtil::ReadExposureData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                                  extra_info::FrameType frameType,
                                                                  const std::string& cacheDirectory,
                                                                  float timeScale) {
  CHECK(frameType == extra_info::FrameType::FrameTypeExposure ||
        frameType == extra_info::FrameType::FrameTypeExposureSecondary);
  if (Empty(playlist)) {
    LOG(3) << "play list is empty";
    return nullptr;
  }
  brenk::WritableBufferRef joined = Join(playlist, frameType, cacheDirectory, ByI64(sizeof(RawExposureItem)));
  if (joined.Size() == 0) {
    LOG(1) << "extra not have frame type "
           << (frameType == extra_info::FrameTypeExposure ? "FrameTypeExposure" : "FrameTypeExposureSecondary")
           << ", url:" << zor::UrlForLog(playlist->GetSegment(0).url);
    return nullptr;
  }
  // The item size must be the one given to the join above, or the buffer would split the bytes
  // differently from how they were joined.
  auto buffer = std::make_shared<RawDataMemBuffer>(std::move(joined), sizeof(RawExposureItem), 0);
  return std::make_shared<FixedExposureRawData>(ReadFirstFrameTimestampOffset(playlist, cacheDirectory), buffer,
                                                double(timeScale));
}

// Returns the joined bytes alone, without the segment offsets that ReadGyroData attaches. Failure
// shows as an empty buffer, not as null.
brenk::WritableBufferRef AssetUtil::ReadRawGyroData(const std::shared_ptr<zor::EmPlaylist>& playlist, bool rawGyro,
                                                    const std::string& cacheDirectory) {
  return Join(playlist, extra_info::FrameTypeGyro, cacheDirectory, GyroLayout(rawGyro));
}

brenk::WritableBufferRef AssetUtil::ReadRawGyroSecondaryData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                             bool rawGyro, const std::string& cacheDirectory) {
  return Join(playlist, extra_info::FrameTypeGyroSecondary, cacheDirectory, GyroLayout(rawGyro));
}

brenk::WritableBufferRef AssetUtil::ReadRawExposureData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                        const std::string& cacheDirectory) {
  return Join(playlist, extra_info::FrameTypeExposure, cacheDirectory, ByI64(sizeof(RawExposureItem)));
}

brenk::WritableBufferRef AssetUtil::ReadRawExposureSecondaryData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                                 const std::string& cacheDirectory) {
  return Join(playlist, extra_info::FrameTypeExposureSecondary, cacheDirectory, ByI64(sizeof(RawExposureItem)));
}

// These items are ordered by a 32-bit stamp, unlike the 64-bit ones of the other records.
brenk::WritableBufferRef AssetUtil::ReadRawThreeAData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                      const std::string& cacheDirectory) {
  return Join(playlist, extra_info::FrameTypeAaaData, cacheDirectory, ByU32(sizeof(RawThreeAItem)));
}

// Items can share a stamp, so the 16-bit field breaks the tie. With the stamp alone, a later item
// with the same stamp as the last joined one would be dropped at the seam.
brenk::WritableBufferRef AssetUtil::ReadRawGpsData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                   const std::string& cacheDirectory) {
  return Join(playlist, extra_info::FrameTypeGps, cacheDirectory, ByI64ThenU16(kGpsItemSize));
}

// Ordered like the GPS record, with its own item size.
brenk::WritableBufferRef AssetUtil::ReadRawStarNumData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                       const std::string& cacheDirectory) {
  return Join(playlist, extra_info::FrameTypeStarNum, cacheDirectory, ByI64ThenU16(kStarNumItemSize));
}

}  // namespace kovrender

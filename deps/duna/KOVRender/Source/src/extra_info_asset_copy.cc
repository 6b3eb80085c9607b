// Whole-record copies and sensor records by media time of the trailer asset.
#include <cmath>
#include <cstring>
#include <functional>

#include "asset_util.h"
#include "extra_info_asset.h"
#include "llog.h"
#include "metadata/cpp_pb_serializer.h"
#include "metadata/gyro_data_parser.h"
#include "metadata/metadata_keys.h"
#include "metadata_read.h"
#include "offset_util.h"
#include "raw_items.h"
#include "three_a_raw_data.h"
#include "time_map_raw_data.h"
#include "timelapse_raw_data.h"

namespace kovrender {

namespace mk = extra_info::metadata;

namespace {

// Index of the first item whose time stamp is not below target; the count
// when none is, or when an item cannot be read.
size_t LowerBound(size_t count, int64_t target, const std::function<bool(size_t, int64_t&)>& timestampAt) {
  // Binary search over [lo, hi): items before lo are below target, items from hi on are not. It
  // needs ascending time stamps. For stamps 10, 20, 20, 30 and target 20, mid goes 2, 1, 0 and the
  // result is 1, the first of the equal stamps.
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int64_t ts = 0;
    // Stops at once, since without a stamp there is no way to tell which half to keep. If this
    // happens for the lower bound of a range, the range comes out empty.
    if (!timestampAt(mid, ts)) return count;
    if (ts < target) lo = mid + 1; else hi = mid;
  }
  return lo;
}

// Item indexes, half open: last is one past the final item, so last - first is the item count and
// equal values mean an empty range.
struct Bounds {
  size_t first = 0;
  size_t last = 0;
};

// Turns a start and duration in seconds into item indexes. The offset is in milliseconds, and
// scale converts milliseconds to the record's unit. With range {2, 1.5}, offset 500 and scale 1,
// the stamps are 2500 and 4000; with scale 1000 they are 2500000 and 4000000. An item exactly at
// the end stamp is left out.
Bounds RangeBounds(Range<double, double> range, double scale, double offsetMs, size_t count,
                   const std::function<bool(size_t, int64_t&)>& timestampAt) {
  // In C++ a plain cast of a double outside the int64_t range is undefined, so both stamps go
  // through a helper.
  const int64_t t1 = SaturatedStamp(1000.0 * range.first * scale + offsetMs * scale);
  const int64_t t2 = SaturatedStamp(offsetMs * scale + (range.first + range.second) * 1000.0 * scale);
  Bounds b;
  b.first = LowerBound(count, t1, timestampAt);
  b.last = LowerBound(count, t2, timestampAt);
  // A negative duration puts the end before the start. Callers compute last - first unsigned, so
  // bounds of 5 and 3 would wrap to a huge count without this; now they give an empty range.
  if (b.last < b.first) b.last = b.first;
  return b;
}

// The returned function holds the buffer by reference, so the buffer must outlive it. Callers keep
// the shared pointer in the same scope as the search. u32 selects 32-bit stamps, used for 3A
// items; the other records have 64-bit ones.
std::function<bool(size_t, int64_t&)> ItemTimestamps(RawDataBufferBase& buffer, bool u32) {
  return [&buffer, u32](size_t i, int64_t& ts) {
    uint8_t item[kGyroItemSize];
    // The scratch array has room for one gyro item of the non-raw kind. Larger items are refused
    // before the read could run past it, and LowerBound then returns the count.
    if (buffer.ElementSize() > sizeof item || !buffer.Read(item, i)) return false;
    // Widened as unsigned, so a stamp such as 3000000000 stays positive and the order holds.
    ts = u32 ? int64_t(ItemU32(item)) : ItemI64(item);
    return true;
  };
}

}  // namespace

std::shared_ptr<RawDataBufferBase> ExtraInfoAsset::SearchItems(const extra_info::FrameInfo& info,
                                                               size_t itemSize) const {
  // Reads the whole record into a buffer of its own, so the search sees the same item indexes as
  // it would in a file.
  if (FromBytes()) {
    return std::make_shared<RawDataMemBuffer>(ReadRecordBytes(info, uint64_t(info.length), 0), itemSize);
  }
  // The file buffer takes a start and an end position, not a length: a record at 1000 with 560
  // bytes spans 1000 to 1560.
  const uint64_t start = RecordStart(info);
  return std::make_shared<RawDataFileBuffer>(trailerLocation_, start, start + uint64_t(info.length), itemSize,
                                             cacheDirectory_);
}

double ExtraInfoAsset::RecordFrameRate() const {
  if (!Has(mk::kFrameRate)) {
    LOG(2) << "no framerate info, assume 30.0";
    return 30.0;
  }
  const int32_t rate = MetaInt(Value(mk::kFrameRate));
  // A rate of 0 or below would put every frame at one time, or at an infinite one.
  if (rate <= 0) {
    LOG(2) << "invalid framerate info " << rate << ", assume 30.0";
    return 30.0;
  }
  return double(rate);
}

std::shared_ptr<GyroRawData> ExtraInfoAsset::CopyGyroRawData(Range<double, double> range, bool stream,
                                                             extra_info::FrameType frameType) const {
  // Only the two gyro records hold items of the sizes chosen below.
  CHECK(frameType == extra_info::FrameType::FrameTypeGyro || frameType == extra_info::FrameType::FrameTypeGyroSecondary);
  if (!parseState_) return nullptr;
  // Raw and non-raw recordings use different item sizes. The same size must serve the search, the
  // byte offsets and the final buffer, or the items would be cut at the wrong places.
  const bool raw = IsRawGyro();
  const size_t itemSize = raw ? kRawGyroItemSize : kGyroItemSize;
  const auto gyroType = zor::Stabilizer::GYROTYPE(OffsetUtil::ResolveGyroType(this));
  // Version 2 payloads have to be parsed as a whole by CopyGyroData, so they cannot be streamed
  // straight from the file.
  const int version = ioTool_->Version();
  // Without a file the items come from the trailer bytes held in memory.
  stream = stream && version != 2 && !FromBytes();
  // The playlist reader supplies the record here, so neither this trailer's own gyro record nor
  // the range plays a part.
  if (isLoopVideo_ && playList_) {
    return AssetUtil::ReadGyroData(playList_, gyroType, raw, stream, frameType, cacheDirectory_);
  }
  extra_info::FrameInfo info;
  if (!ListedRecord(frameType, info)) return nullptr;
  const double scale = TimeScale();
  const double offset = TimestampOffsetBetweenSystemAndMedia();
  const uint64_t start = RecordStart(info);
  const uint64_t length = uint64_t(info.length);
  // Searching by time needs fixed-size items, which a version 2 payload does not have before
  // parsing. For such a trailer the range is ignored and the whole record is returned.
  const bool ranged = version >= 3 && range.second != 0;
  Bounds b;
  if (ranged) {
    // Used for the search only; the items are then streamed or copied separately. The search
    // object must stay alive until the bounds are found.
    std::shared_ptr<RawDataBufferBase> search = SearchItems(info, itemSize);
    b = RangeBounds(range, scale, offset, search->Count(), ItemTimestamps(*search, false));
  }
  std::shared_ptr<RawDataBufferBase> buffer;
  if (stream) {
    // Item indexes become file positions. With a start of 1000, items of 20 bytes and bounds 3 to
    // 8, the stream covers 1060 to 1160.
    uint64_t from = ranged ? start + b.first * itemSize : start;
    uint64_t to = ranged ? start + b.last * itemSize : start + length;
    buffer = std::make_shared<RawDataFileBuffer>(trailerLocation_, from, to, itemSize, cacheDirectory_);
  } else {
    // Length first, then offset. With the same bounds this asks for 100 bytes from byte 60 of the
    // record.
    brenk::WritableBufferRef bytes = ranged ? CopyGyroData(frameType, (b.last - b.first) * itemSize, b.first * itemSize)
                                            : CopyGyroData(frameType, length, 0);
    // Covers a failed read and also a range with no items, so a copied gyro range without items is
    // null, while exposure and timelapse give a record with no items.
    if (bytes.Size() == 0) return nullptr;
    buffer = std::make_shared<RawDataMemBuffer>(std::move(bytes), itemSize, 0);
  }
  // The offset goes in as milliseconds, without the scale, next to items that keep their stored
  // stamps.
  return std::make_shared<FixGyroData>(gyroType, offset, buffer);
}

brenk::WritableBufferRef ExtraInfoAsset::CopyGyroData(uint8_t type, uint64_t length, uint64_t offset) const {
  CHECK(type == extra_info::FrameType::FrameTypeGyro || type == extra_info::FrameType::FrameTypeGyroSecondary);
  extra_info::FrameInfo info;
  if (!ListedRecord(type, info)) return {};
  if (length + offset > uint64_t(info.length)) return {};
  // The stored payload is serialized, so it is parsed into a plain run of items here. Offset and
  // length are applied before parsing; callers in this class pass the whole record for this
  // version.
  if (ioTool_->Version() == 2) {
    brenk::WritableBufferRef bytes = ReadRecordBytes(info, length, offset);
    if (bytes.Size() == 0) return {};
    // The parser takes its input as a vector by move, hence the copy out of the buffer.
    std::vector<uint8_t> payload(bytes.Data(), bytes.Data() + bytes.Size());
    extra_info::GyroDataParser parser(std::make_shared<extra_info::CppPbSerializer>(), IsRawGyro());
    parser.ParseFromBuffer(std::move(payload));
    std::vector<uint8_t>& items = parser.TakeGyroBuffer();
    // The size is passed on as an int, and a value above INT32_MAX would not fit.
    if (items.empty() || items.size() > size_t(INT32_MAX)) return {};
    return brenk::WritableBufferRef(items.data(), int(items.size()));
  }
  return ReadRecordBytes(info, length, offset);
}

std::shared_ptr<ExposureRawData> ExtraInfoAsset::CopyExposureRawData(Range<double, double> range,
                                                                     extra_info::FrameType frameType) const {
  CHECK(frameType == extra_info::FrameType::FrameTypeExposure ||
        frameType == extra_info::FrameType::FrameTypeExposureSecondary);
  // The parse test comes first, so ioTool_ is not touched on an asset that has not been parsed.
  if (!parseState_ || ioTool_->Version() <= 2) return nullptr;
  const double scale = TimeScale();
  const double frameRate = RecordFrameRate();
  if (isLoopVideo_ && playList_) {
    // The scale is 1 or 1000, and both are exact as a float. The joined record can be null, so the
    // frame rate is set only after a test.
    auto joined = AssetUtil::ReadExposureData(playList_, frameType, cacheDirectory_, float(scale));
    if (joined) joined->SetFrameRate(frameRate);
    return joined;
  }
  extra_info::FrameInfo info;
  if (!ListedRecord(frameType, info)) return nullptr;
  const double offset = TimestampOffsetBetweenSystemAndMedia();
  // Starts as the whole record; a non-zero duration narrows it. Bounds of 10 and 25 give 15 items,
  // read from the byte offset of item 10.
  uint64_t n = uint64_t(info.length), from = 0;
  if (range.second != 0) {
    std::shared_ptr<RawDataBufferBase> search = SearchItems(info, sizeof(RawExposureItem));
    const Bounds b = RangeBounds(range, scale, offset, search->Count(), ItemTimestamps(*search, false));
    n = (b.last - b.first) * sizeof(RawExposureItem);
    from = b.first * sizeof(RawExposureItem);
  }
  brenk::WritableBufferRef bytes;
  // A range without items is a valid result and yields a record with none. The read is skipped for
  // it because an empty buffer from ReadRecordBytes means failure.
  if (n > 0) {
    bytes = ReadRecordBytes(info, n, from);
    if (bytes.Size() == 0) return nullptr;
  }
  // Takes both offset and scale, since the items keep the stamps as stored in the trailer.
  auto record = std::make_shared<FixedExposureRawData>(
      offset, std::make_shared<RawDataMemBuffer>(std::move(bytes), sizeof(RawExposureItem), 0), scale);
  record->SetFrameRate(frameRate);
  return record;
}

std::shared_ptr<TimelapseRawData> ExtraInfoAsset::CopyTimelapseRawData(Range<double, double> range) const {
  // Loop videos get no timelapse record, with or without a playlist. The version is read last,
  // after the parse test.
  if (isLoopVideo_ || !parseState_ || ioTool_->Version() < 3) return nullptr;
  extra_info::FrameInfo info;
  if (!ListedRecord(extra_info::FrameTypeFramePts, info)) return nullptr;
  const double offset = TimestampOffsetBetweenSystemAndMedia();
  const double scale = TimeScale();
  uint64_t n = uint64_t(info.length), from = 0;
  // The stamps searched are those of the frame time record, in the same unit as the exposure
  // stamps.
  if (range.second != 0) {
    std::shared_ptr<RawDataBufferBase> search = SearchItems(info, sizeof(RawTimelapseItem));
    const Bounds b = RangeBounds(range, scale, offset, search->Count(), ItemTimestamps(*search, false));
    n = (b.last - b.first) * sizeof(RawTimelapseItem);
    from = b.first * sizeof(RawTimelapseItem);
  }
  brenk::WritableBufferRef bytes;
  if (n > 0) {
    bytes = ReadRecordBytes(info, n, from);
    if (bytes.Size() == 0) return nullptr;
  }
  const double frameRate = RecordFrameRate();
  auto timelapseBuffer = std::make_shared<RawDataMemBuffer>(std::move(bytes), sizeof(RawTimelapseItem), 0);
  CHECK(timelapseBuffer != nullptr);
  auto record = std::make_shared<FixedTimelapseRawData>(frameRate, timelapseBuffer);
  record->SetTimeScale(scale);
  // The first stamp is that of the copied part, not of the whole record, so with a range it is the
  // first item inside it. Division by the scale turns it into milliseconds: 2500000 at scale 1000
  // becomes 2500.
  RawTimelapseItem first;
  if (timelapseBuffer->Read(&first, 0)) {
    record->SetFirstTimestamp(double(first.timestamp) / scale);
  } else {
    // Also reached when the range holds no items. The record is still returned, but no first time
    // stamp is set on it.
    LOG(2) << "Incorrect timelapse data.";
  }
  return record;
}

std::shared_ptr<ThreeARawData> ExtraInfoAsset::CopyThreeARawDataInTimestampRange(
    const Range<double, double>& range) const {
  if (!parseState_) return nullptr;
  const int version = ioTool_->Version();
  if (version <= 2) {
    LOG(3) << "ioTools version error! version:" << version << " required version:" << 3;
    return nullptr;
  }
  extra_info::FrameInfo info;
  if (!ListedRecord(extra_info::FrameTypeAaaData, info)) {
    LOG(3) << "Read ThreeA FrameData error!";
    return nullptr;
  }
  // Whole milliseconds only: 12.9 becomes 12 and -12.9 becomes -12. The same truncated value is
  // used for the search and given to the record, so both place the items alike.
  const double offset = std::trunc(TimestampOffsetBetweenSystemAndMedia());
  uint64_t n = uint64_t(info.length), from = 0;
  if (range.second != 0) {
    std::shared_ptr<RawDataBufferBase> search = SearchItems(info, sizeof(RawThreeAItem));
    // 3A items carry 32-bit stamps, unlike the other records searched here.
    auto ts = ItemTimestamps(*search, true);
    // RangeBounds is not used because 3A stamps are in milliseconds even for raw gyro recordings,
    // so TimeScale must not be applied. Range {2, 1} with offset 12 searches for 2012 and 3012.
    size_t first = LowerBound(search->Count(), SaturatedStamp(range.first * 1000 + offset), ts);
    size_t last = LowerBound(search->Count(), SaturatedStamp((range.first + range.second) * 1000 + offset), ts);
    // Keeps the unsigned subtraction below from wrapping when the duration is negative.
    if (last < first) last = first;
    n = (last - first) * sizeof(RawThreeAItem);
    from = first * sizeof(RawThreeAItem);
  }
  brenk::WritableBufferRef bytes;
  if (n > 0) {
    bytes = ReadRecordBytes(info, n, from);
    if (bytes.Size() == 0) return nullptr;
  }
  return std::make_shared<FixedThreeARawData>(
      offset, std::make_shared<RawDataMemBuffer>(std::move(bytes), sizeof(RawThreeAItem), 0));
}

std::shared_ptr<TimeMapRawData> ExtraInfoAsset::CopyTimeMapRawData() const {
  extra_info::FrameInfo info;
  // The same literal type as in CopyTimeMapData; the two must stay equal for both to reach the
  // same record.
  if (!ListedRecord(128, info)) return nullptr;
  brenk::WritableBufferRef bytes = ReadRecordBytes(info, uint64_t(info.length), 0);
  if (bytes.Size() == 0) return nullptr;
  // The bytes are moved into a read-only buffer, so bytes must not be used after this.
  return FixedTimeMapRawData::Create(brenk::ReadOnlyBufferRef(std::move(bytes)));
}

std::shared_ptr<GyroRawData> ExtraInfoAsset::CopyGyroRawData(bool stream) const {
  // A zero duration selects the whole record; the other overloads without a range rely on this
  // too.
  return CopyGyroRawData({0, 0}, stream, extra_info::FrameTypeGyro);
}
std::shared_ptr<GyroRawData> ExtraInfoAsset::CopySecondaryGyroRawData(bool stream) const {
  return CopyGyroRawData({0, 0}, stream, extra_info::FrameTypeGyroSecondary);
}
std::shared_ptr<ExposureRawData> ExtraInfoAsset::CopyExposureRawData() const {
  return CopyExposureRawData({0, 0}, extra_info::FrameTypeExposure);
}
std::shared_ptr<TimelapseRawData> ExtraInfoAsset::CopyTimelapseRawData() const { return CopyTimelapseRawData({0, 0}); }
std::shared_ptr<GyroRawData> ExtraInfoAsset::CopyGyroRawDataInTimestampRange(Range<double, double> range) const {
  // Ranged gyro copies do not stream: the items are read into memory, so the result does not read
  // the file later.
  return CopyGyroRawData(range, false, extra_info::FrameTypeGyro);
}
std::shared_ptr<GyroRawData> ExtraInfoAsset::CopySecondaryGyroRawDataInTimestampRange(
    Range<double, double> range) const {
  return CopyGyroRawData(range, false, extra_info::FrameTypeGyroSecondary);
}
std::shared_ptr<ExposureRawData> ExtraInfoAsset::CopyExposureRawDataInTimestampRange(
    Range<double, double> range) const {
  return CopyExposureRawData(range, extra_info::FrameTypeExposure);
}
std::shared_ptr<ExposureRawData> ExtraInfoAsset::CopySecondaryExposureRawDataInTimestampRange(
    Range<double, double> range) const {
  return CopyExposureRawData(range, extra_info::FrameTypeExposureSecondary);
}
std::shared_ptr<TimelapseRawData> ExtraInfoAsset::CopyTimelapseRawDataInTimestampRange(
    Range<double, double> range) const {
  return CopyTimelapseRawData(range);
}
std::shared_ptr<ExposureRawData> ExtraInfoAsset::CopySecondaryExposureRawData() const {
  return CopyExposureRawData({0, 0}, extra_info::FrameTypeExposureSecondary);
}

brenk::WritableBufferRef ExtraInfoAsset::CopyThumbnailData() const { return CopyExtraFrame(extra_info::FrameTypeThumbnail); }
brenk::WritableBufferRef ExtraInfoAsset::CopyThumbnailExtData() const {
  return CopyExtraFrame(extra_info::FrameTypeExtThumbnail);
}
brenk::WritableBufferRef ExtraInfoAsset::CopyGpsData() const {
  // A loop video takes its GPS data from the playlist. The star number, 3A, exposure and gyro
  // copies below make the same choice, and without a playlist they fall back to this trailer's
  // record.
  if (isLoopVideo_ && playList_) return AssetUtil::ReadRawGpsData(playList_, cacheDirectory_);
  return CopyExtraFrame(extra_info::FrameTypeGps);
}
brenk::WritableBufferRef ExtraInfoAsset::CopyStarNumData() const {
  if (isLoopVideo_ && playList_) return AssetUtil::ReadRawStarNumData(playList_, cacheDirectory_);
  return CopyExtraFrame(extra_info::FrameTypeStarNum);
}
brenk::WritableBufferRef ExtraInfoAsset::CopyThreeAData() const {
  if (isLoopVideo_ && playList_) return AssetUtil::ReadRawThreeAData(playList_, cacheDirectory_);
  return CopyExtraFrame(extra_info::FrameTypeAaaData);
}
brenk::WritableBufferRef ExtraInfoAsset::CopyExposureData() const {
  if (isLoopVideo_ && playList_) return AssetUtil::ReadRawExposureData(playList_, cacheDirectory_);
  return CopyExtraFrame(extra_info::FrameTypeExposure);
}
// Anchors are stored in the highlight record, and there is no playlist branch for them.
brenk::WritableBufferRef ExtraInfoAsset::CopyAnchorsData() const { return CopyExtraFrame(extra_info::FrameTypeHighlight); }
brenk::WritableBufferRef ExtraInfoAsset::CopyThreeASimulationData() const {
  return CopyExtraFrame(extra_info::FrameTypeAaaSim);
}
brenk::WritableBufferRef ExtraInfoAsset::CopyGryoData() const {
  // The playlist reader is told whether the gyro is raw, since the item size depends on it.
  if (isLoopVideo_ && playList_) return AssetUtil::ReadRawGyroData(playList_, IsRawGyro(), cacheDirectory_);
  extra_info::FrameInfo info;
  if (!ListedRecord(extra_info::FrameTypeGyro, info)) return {};
  // Goes through CopyGyroData rather than CopyExtraFrame so that a version 2 payload comes back as
  // parsed items.
  return CopyGyroData(extra_info::FrameTypeGyro, uint64_t(info.length), 0);
}
brenk::WritableBufferRef ExtraInfoAsset::CopySecondaryExposureData() const {
  if (isLoopVideo_ && playList_) return AssetUtil::ReadRawExposureSecondaryData(playList_, cacheDirectory_);
  return CopyExtraFrame(extra_info::FrameTypeExposureSecondary);
}
brenk::WritableBufferRef ExtraInfoAsset::CopySecondaryGryoData() const {
  if (isLoopVideo_ && playList_) return AssetUtil::ReadRawGyroSecondaryData(playList_, IsRawGyro(), cacheDirectory_);
  return CopyExtraFrame(extra_info::FrameTypeGyroSecondary);
}
// Bytes of the frame time record as stored, without the time scale and frame rate that
// CopyTimelapseRawData attaches.
brenk::WritableBufferRef ExtraInfoAsset::CopyTimelapseData() const { return CopyExtraFrame(extra_info::FrameTypeFramePts); }
brenk::WritableBufferRef ExtraInfoAsset::CopyTimeMapData() const { return CopyExtraFrame(128); }
brenk::WritableBufferRef ExtraInfoAsset::CopySpeedData() const { return CopyExtraFrame(extra_info::FrameTypeSpeed); }
brenk::WritableBufferRef ExtraInfoAsset::CopyTBoxData() const { return CopyExtraFrame(extra_info::FrameTypeTbox); }

}  // namespace kovrender

/*
 * Reads, edits and writes back the metadata trailer of a media file or byte buffer, and answers
 * typed questions about the recording. A constructor sets up the byte source and the IOTool over
 * it; Parse then loads the metadata record into a container and fills gaps from the gyro record.
 * Until Parse succeeds, parseState_ stays zero and the accessors give defaults. Edits change just
 * the container and reach the trailer when Save is called. The camera and lens facts are worked
 * out once, during the metadata parse, and the later queries build on them.
 */
#include "extra_info_asset.h"

#include <algorithm>
#include <cstring>

#include "asset/emu_json.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "extra_info_source.h"
#include "lens_limits.h"
#include "llog.h"
#include "metadata/cpp_json_serializer.h"
#include "metadata/cpp_pb_serializer.h"
#include "metadata/gyro_data_parser.h"
#include "metadata/metadata_keys.h"
#include "asset_info_fill.h"
#include "metadata_read.h"
#include "offset_util.h"
#include "trailer/memory_source.h"
#include "zorva_camera.h"

namespace kovrender {

namespace mk = extra_info::metadata;

namespace {

constexpr char kTrailerMarker[] = "8db42d694ccc418790edff439fe026bf";
// A multiple of both item sizes: 28 raw items of 20 bytes or 10 motion items of 56.
constexpr int kGyroProbeBytes = 560;

// The model text without the NUL bytes and spaces a fixed-length field is padded with.
std::string ModelName(std::string text) {
  // The explicit length 2 keeps the NUL in the search set; without it the string would end at the
  // space. Text made up of padding alone becomes empty.
  const size_t end = text.find_last_not_of(std::string(" \0", 2));
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// A function-local static, so GetExtraMetadata can return a reference to it that stays valid.
const extra_info::MetadataValue& EmptyValue() {
  static const extra_info::MetadataValue empty;
  return empty;
}

// Low byte first whatever the host order: 0x1234 is stored as 34 12 00 00.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// One metadata record behind a minimal version-3 footer.
std::vector<uint8_t> WrapMetadataPayload(const std::vector<uint8_t>& payload) {
  const uint32_t n = uint32_t(payload.size());
  std::vector<uint8_t> out(payload);
  out.push_back(extra_info::FrameTypeMetadata);
  out.push_back(1);
  PutLe32(out, n);
  out.insert(out.end(), 32, 0);
  // The total counts the payload plus 78 bytes: 2 for the type and the byte after it, 4 for the
  // length, 32 zeros, 4 each for this total and the version, and 32 for the marker. A payload of
  // 100 bytes gives 178. Changing any part of the layout means changing this number.
  PutLe32(out, n + 78);
  PutLe32(out, 3);
  out.insert(out.end(), kTrailerMarker, kTrailerMarker + 32);
  return out;
}

}  // namespace

ExtraInfoAsset::ExtraInfoAsset(const std::string& path, const std::string& cacheDirectory, int64_t networkId)
    : url_(path), networkId_(networkId), cacheDirectory_(cacheDirectory) {
  std::string location = path;
  emuJsonType_ = zor::CheckEmuJsonType(path);
  // For a playlist the trailer is read from its first segment. If the playlist does not load,
  // location stays the given path, yet the asset still counts as a loop video.
  if (emuJsonType_ != 0) {
    isLoopVideo_ = true;
    zor::EmuJsonDeserializer reader;
    if (!reader.Deserialize(path) && reader.playlist_ && reader.playlist_->SegmentCount() > 0) {
      playList_ = reader.playlist_;
      location = playList_->GetSegment(0).url;
    } else {
      LOG(2) << "deserialize loop video json fail, path:" << zor::UrlForLog(path);
    }
  }
  trailerLocation_ = location;
  ioSource_.reset(CreateExtraInfoSource(Url(location), cacheDirectory_, networkId_));
  // The tool works on a bare pointer, so ioSource_ must stay in place for as long as ioTool_ is
  // used.
  ioTool_ = std::make_unique<extra_info::IOTool>(ioSource_.get());
}

ExtraInfoAsset::ExtraInfoAsset(const std::vector<uint8_t>& bytes, bool endsWithTrailer) : url_(""), data_(bytes) {
  // Bytes without a trailer are taken as a single metadata payload and wrapped, so both kinds go
  // through the same Parse. data_ keeps the bytes as they were passed in, without the wrapping.
  std::vector<uint8_t> source = endsWithTrailer ? bytes : WrapMetadataPayload(bytes);
  ioSource_ = std::make_unique<extra_info::MemorySource>(source.data(), int(source.size()));
  ioTool_ = std::make_unique<extra_info::IOTool>(ioSource_.get());
}

ExtraInfoAsset::~ExtraInfoAsset() = default;

// The argument is ignored. parseState_ is set as the last step, so a failed parse leaves the
// accessors on their defaults and a later call tries again from the header. A trailer that was
// just set up skips the gyro step.
bool ExtraInfoAsset::Parse(uint32_t) {
  if (parseState_ & 1) return true;
  if (ioTool_->ReadHeader() != 0) {
    LOG(1) << "extrainfo asset Parse: iotool read header fail";
    return false;
  }
  if (!ParseExtraMetadata()) return false;
  if (!isNewExtraInfo_ && !ParseExtraGyro()) return false;
  parseState_ |= kMetadataOptionTrailer;
  return true;
}

bool ExtraInfoAsset::ParseExtraMetadata() {
  if (ioTool_->Version() < 2) {
    LOG(3) << "parse extra metadata fail, io version < 2";
    return false;
  }
  extra_info::FrameInfo info;
  // A negative length is refused here because the cast to size_t below would turn it into a huge
  // allocation.
  if (ioTool_->ReadFrameInfo(extra_info::FrameTypeMetadata, info) != 0 || info.length < 0) {
    LOG(3) << "parse extra metadata fail, read frame info: metadata fail";
    return false;
  }
  std::string payload(size_t(info.length), '\0');
  if (info.length > 0 && ioTool_->ReadFrame(info, payload.data(), info.length, 0) != 0) {
    LOG(3) << "parse extra metadata fail, read frame: metadata fail";
    return false;
  }
  // The version of the record, not that of the trailer, decides how its bytes are decoded. The
  // container keeps this serializer, so Save writes the same encoding back.
  if (info.version == 1) {
    serializer_ = std::make_shared<extra_info::CppPbSerializer>();
  } else {
    serializer_ = std::make_shared<extra_info::CppJsonSerializer>();
  }
  extraMetadatas_ = std::make_unique<extra_info::MetadataContainer>(serializer_);
  // An empty record is a new trailer's; other bytes that do not read are kept from Save.
  metadataUnreadable_ = !extraMetadatas_->Update(payload) && !payload.empty();

  // A stored model name comes first. Without one, a version 1 record leaves the camera open for
  // the offset to settle below, while other versions are taken as Pell.
  if (extraMetadatas_->Has(mk::kCameraType)) {
    captureCamera_ = ZorvaCamera::CameraByName(ModelName(MetaText(extraMetadatas_->Get(mk::kCameraType))));
  } else if (info.version == 1) {
    LOG(3) << "Camera Name is empty!";
  } else {
    captureCamera_ = ZorvaCamera::Pell;
  }
  std::string offset = extraMetadatas_->Has(mk::kOffset) ? MetaText(extraMetadatas_->Get(mk::kOffset)) : "";
  if (OffsetUtil::IsValid(offset)) {
    lensType_ = OffsetUtil::GetLensType(offset);
    lensVersion_ = OffsetUtil::GetLensVersion(offset);
    lensCount_ = OffsetUtil::GetLensCount(offset);
    // The offset gives the camera only when nothing above has set it; the lens facts come from the
    // offset in either case.
    if (!captureCamera_) {
      captureCamera_ = OffsetUtil::GetZorvaCamera(offset);
      if (captureCamera_ == ZorvaCamera::Nuvrel) {
        LOG(2) << "get camera form offset result is TarnVo, but actual camera maybe TarnVosk";
      }
    }
  }
  if (lensType_ == -1) LOG(3) << "Camera's LensType is incorrect. offset is " << offset;
  if (!captureCamera_) LOG(3) << "Capture Camera is nullptr.";
  return true;
}

// Asks the container directly because ParseExtraGyro calls this before Parse has set parseState_,
// when HasMetadata would still answer false.
bool ExtraInfoAsset::IsPhotoGroupMediaType() const {
  // Before a parse there is no container: no group.
  if (!extraMetadatas_ || !extraMetadatas_->Has(mk::kFileSubMediaType)) return false;
  int type = MetaInt(extraMetadatas_->Get(mk::kFileSubMediaType));
  return type == 4 || type == 5 || type == 7 || type == 10 || type == 19;
}

// Fills in the first frame timestamp and the first gyro item when the metadata lacks them, taking
// both from the gyro record. Having no such record is not a failure; one that cannot be read or
// parsed is, and makes Parse fail.
bool ExtraInfoAsset::ParseExtraGyro() {
  if (!extraMetadatas_) {
    LOG(3) << "parse extra gyro fail, metadata container emtpy, parse gyro fail";
    return false;
  }
  if (captureCamera_ == ZorvaCamera::PellS) return true;
  const bool hasTimestamp = extraMetadatas_->Has(mk::kFirstFrameTimestamp);
  const bool validTimestamp = hasTimestamp && MetaLong(extraMetadatas_->Get(mk::kFirstFrameTimestamp)) > 0;
  const bool hasGyro = extraMetadatas_->Has(mk::kGyro);
  const int groupIndex =
      extraMetadatas_->Has(mk::kFileGroupInfoIndex) ? MetaInt(extraMetadatas_->Get(mk::kFileGroupInfoIndex)) : -1;
  // Nothing is needed when both values are present, or for a photo group member other than index
  // 0. A group photo without an index reads as -1 and is skipped as well.
  if ((validTimestamp && hasGyro) || (IsPhotoGroupMediaType() && groupIndex != 0)) return true;

  extra_info::FrameInfo info;
  const bool hasRecord = ioTool_->ReadFrameInfo(extra_info::FrameTypeGyro, info) == 0 && info.length > 0;
  if (!hasRecord) {
    if (!Path().empty()) {
      LOG(3) << "parse extra gyro fail, read frame info: gyro fail";
    } else {
      if (!validTimestamp) LOG(2) << "ctor from buffer, but first frame timestamp is invaild";
      if (!hasGyro) LOG(2) << "ctor from buffer, but both lose kGyro and no gyro frame";
    }
    return true;
  }
  const bool raw = extraMetadatas_->Has(mk::kIsRawGyro) && MetaBool(extraMetadatas_->Get(mk::kIsRawGyro));
  const int itemSize = raw ? 20 : 56;
  const bool v2 = ioTool_->Version() == 2;
  // Version 3: the first whole items of at most 560 bytes, also of a shorter record.
  int length = v2 ? info.length : std::min(kGyroProbeBytes, info.length) / itemSize * itemSize;
  if (length == 0) return true;
  std::vector<uint8_t> bytes(size_t(length), 0);
  if (ioTool_->ReadFrame(info, bytes.data(), length, 0) != 0) {
    LOG(3) << "parse extra gyro fail, read frame: gyro fail";
    return false;
  }
  std::unique_ptr<extra_info::GyroDataParser> parser;
  if (v2) {
    parser = std::make_unique<extra_info::GyroDataParser>(std::make_shared<extra_info::CppPbSerializer>(), raw);
  } else {
    parser = std::make_unique<extra_info::GyroDataParser>(raw, 0);
  }
  if (!parser->ParseFromBuffer(std::move(bytes))) {
    LOG(3) << "GyroDataParse parse fail";
    return false;
  }
  if (!validTimestamp) {
    // Goes straight to the container, as SetExtraMetadata refuses changes before parseState_ is
    // set. It also leaves metadataModified_ alone, so CopyExtraFrame goes on returning the stored
    // record, while a later Save does write the filled values.
    extraMetadatas_->Set(mk::kFirstFrameTimestamp, extra_info::MetadataValue::Of<int64_t>(parser->time_offset()));
  }
  // A gyro value already in the metadata is kept. Otherwise one item is stored as its raw bytes,
  // in the layout that kIsRawGyro names.
  if (!hasGyro) {
    if (raw) {
      extra_info::RawGyroItem item;
      if (parser->ReadNext(&item)) extraMetadatas_->Set(mk::kGyro, extra_info::MetadataValue(&item, sizeof item));
    } else {
      extra_info::MotionItem item;
      if (parser->ReadNext(&item)) extraMetadatas_->Set(mk::kGyro, extra_info::MetadataValue(&item, sizeof item));
    }
  }
  return true;
}

// The source and ioTool_ stay, so Parse can be called again and reads the trailer afresh. Edits
// that were not saved are lost.
void ExtraInfoAsset::Reset() {
  extraMetadatas_.reset();
  parseState_ = 0;
  isNewExtraInfo_ = false;
}

bool ExtraInfoAsset::Save() {
  // Having nothing parsed counts as success, because there is nothing to write.
  if (!parseState_ || !extraMetadatas_) return true;
  if (metadataUnreadable_) {
    LOG(3) << "save extra metadata refused, the stored metadata record does not read";
    return false;
  }
  std::string payload;
  // A map that does not serialize would be written as an empty record.
  if (!extraMetadatas_->Serialize(&payload)) {
    LOG(3) << "save extra metadata fail, serialize metadata fail";
    return false;
  }
  extra_info::FrameInfo info;
  // A record already listed keeps its own version, the number the next parse chooses a serializer
  // by. If none is listed, a fresh description is made.
  if (ioTool_->ReadFrameInfo(extra_info::FrameTypeMetadata, info) != 0) {
    info = extra_info::FrameInfo();
    info.type = extra_info::FrameTypeMetadata;
    info.version = 1;
  }
  int rc = ioTool_->UpdateFrame(info, payload.data(), int(payload.size()));
  if (rc != 0) {
    LOG(3) << "save extra metadata fail, update frame: " << rc;
    return false;
  }
  return true;
}

void ExtraInfoAsset::AppendNewExtraInfo(int version) { SetupNewExtraInfo(version); }

void ExtraInfoAsset::SetupNewExtraInfo(int version) {
  ioTool_->SetupNewFrameInfo(version);
  // Must be set before Parse, which would otherwise go looking for a gyro record.
  isNewExtraInfo_ = true;
  Parse(ExtraInfo);
}

int ExtraInfoAsset::WriteFrame(extra_info::FrameInfo& frame, const uint8_t* data, int length) {
  if (!parseState_) return -1;
  return ioTool_->WriteFrame(frame, data, length);
}

bool ExtraInfoAsset::HasMetadata(const std::string& key, uint32_t) const {
  return parseState_ && extraMetadatas_ && extraMetadatas_->Has(key);
}

void ExtraInfoAsset::DeleteMetadata(const std::string& key, uint32_t) {
  if (!parseState_ || !extraMetadatas_) return;
  extraMetadatas_->Delete(key);
  // Tells CopyExtraFrame that the stored record no longer matches the container.
  metadataModified_ = true;
}

void ExtraInfoAsset::SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) {
  if (!parseState_ || !extraMetadatas_) return;
  extraMetadatas_->Set(key, value);
  metadataModified_ = true;
}

const extra_info::MetadataValue& ExtraInfoAsset::GetExtraMetadata(const std::string& key) const {
  if (!parseState_) {
    LOG(2) << "GetExtraMetadata fail, because parseState is invalid, return empty metadata value"
           << "did you forget check Parse return value?";
    return EmptyValue();
  }
  // Reset clears parseState_ together with the container, so a parsed asset without one is treated
  // as a programming error and not as a missing key.
  CHECK(extraMetadatas_ != nullptr)
      << "No extra metadata in file, can't get. Use method HasMetadata before get to check whether exits metadata or "
         "exits key";
  // A missing key reads as empty rather than ending in the container's throw.
  if (!extraMetadatas_->Has(key)) return EmptyValue();
  return extraMetadatas_->Get(key);
}

int ExtraInfoAsset::IntOr(const char* key, int fallback) const { return Has(key) ? MetaInt(Value(key)) : fallback; }

bool ExtraInfoAsset::BoolOf(const char* key) const { return Has(key) && MetaBool(Value(key)); }

// Before a parse this gives an empty string silently; afterwards a missing or invalid offset also
// gives one, but with an error line that uses what as its label.
std::string ExtraInfoAsset::ValidOffset(const char* key, const char* what) const {
  if (!parseState_) return "";
  std::string text = Has(key) ? MetaText(Value(key)) : "";
  if (OffsetUtil::IsValid(text)) return text;
  LOG(3) << what << " is invalid. offset:" << text;
  return "";
}

std::string ExtraInfoAsset::GetOffset() const { return ValidOffset(mk::kOffset, "Offset"); }
std::string ExtraInfoAsset::GetOffsetV2() const { return ValidOffset(mk::kOffsetV2, "OffsetV2"); }
std::string ExtraInfoAsset::GetOffsetV3() const { return ValidOffset(mk::kOffsetV3, "OffsetV3"); }

// The length is checked first because the integer read needs 4 bytes; a shorter value reads as 0.
int ExtraInfoAsset::SubMediaType() const {
  return Has(mk::kFileSubMediaType) && Value(mk::kFileSubMediaType).length() >= 4 ? MetaInt(Value(mk::kFileSubMediaType))
                                                                                 : 0;
}
std::string ExtraInfoAsset::GroupIdentify() const {
  return Has(mk::kFileGroupInfoIdentify) ? MetaText(Value(mk::kFileGroupInfoIdentify)) : "";
}
int ExtraInfoAsset::GroupIndex() const { return IntOr(mk::kFileGroupInfoIndex, -1); }
int ExtraInfoAsset::GroupTotal() const { return IntOr(mk::kFileGroupInfoTotal, 0); }
int ExtraInfoAsset::TotalFrames() const { return IntOr(mk::kTotalFrames, 0); }
double ExtraInfoAsset::TotalTimeS() const {
  if (!Has(mk::kTotalTime) || Value(mk::kTotalTime).length() < 4) return 0.0;
  return double(Value(mk::kTotalTime).As<uint32_t>());
}

double ExtraInfoAsset::TimestampOffsetBetweenSystemAndMedia() const {
  if (!parseState_) return 0.0;
  double offset = Has(mk::kFirstFrameTimestamp) ? double(MetaLong(Value(mk::kFirstFrameTimestamp))) : 0.0;
  // Raw gyro recordings store this stamp in units a thousand times finer, so 1500000 becomes 1500
  // there and stays 1500000 otherwise.
  return IsRawGyro() ? offset / 1000.0 : offset;
}

bool ExtraInfoAsset::IsFisheye3D() const { return IntOr(mk::kQuorStatusMode, 0) == 1; }

bool ExtraInfoAsset::IsBulletTimeVideo() const {
  if (!parseState_) return false;
  // On this camera sub-type 1 does not mean bullet time. With no known camera the sub-type alone
  // decides.
  if (captureCamera_ && captureCamera_->Name() == ZorvaCamera::VEKO->Name()) return false;
  return IntOr(mk::kFileSubMediaType, 0) == 1;
}

bool ExtraInfoAsset::IsNormalPlane() const {
  const ZorvaCamera* camera = CaptureCamera();
  if (camera != ZorvaCamera::VEKO && camera != ZorvaCamera::VEKO2 && camera != ZorvaCamera::VEKO3) return false;
  // The rate must be 90 or more: 120 passes, 60 does not.
  return !IsBulletTimeVideo() && IntOr(mk::kFrameRate, 0) > 89;
}

bool ExtraInfoAsset::IsSelfie() const { return BoolOf(mk::kIsSelfie); }
bool ExtraInfoAsset::IsStillwakeOnline() const { return BoolOf(mk::kIsStillwakeOnline); }
bool ExtraInfoAsset::IsDewarp() const { return BoolOf(mk::kIsDewarp); }
bool ExtraInfoAsset::IsRawGyro() const { return BoolOf(mk::kIsRawGyro); }
int ExtraInfoAsset::BatteryType() const { return IntOr(mk::kBatteryType, 0); }
int ExtraInfoAsset::CameraPosture() const { return IntOr(mk::kCameraPosture, 0); }
int ExtraInfoAsset::GetVideoPtsType() const { return IntOr(mk::kVideoPtsType, 0); }
int ExtraInfoAsset::GetOffsetState() const { return IntOr(mk::kOffsetState, 0); }

// A picture side no camera records reads as no size.
bool ExtraInfoAsset::Dimension(int32_t& width, int32_t& height) const {
  // Both sides must pass, so one bad side makes GetWidth and GetHeight both return 0.
  return Has(mk::kDimension) && MetaPair(Value(mk::kDimension), width, height) &&
         zor::lens_limits::ImageSide(width) && zor::lens_limits::ImageSide(height);
}
int ExtraInfoAsset::GetWidth() const {
  int32_t w = 0, h = 0;
  return Dimension(w, h) ? w : 0;
}
int ExtraInfoAsset::GetHeight() const {
  int32_t w = 0, h = 0;
  return Dimension(w, h) ? h : 0;
}

int ExtraInfoAsset::GetAccRange() const {
  if (!Has(mk::kGyroConfigInfo)) return 8;
  int32_t acc = 0, gyro = 0;
  // Zero counts as unset. Each range is judged alone: a stored pair of 0 and 1000 gives 8 here and
  // 1000 from GetGyroRange.
  if (MetaPair(Value(mk::kGyroConfigInfo), acc, gyro) && acc != 0) return acc;
  LOG(3) << "maybe firmware bug, fill gyroConfigInfo data but write error value";
  LOG(1) << "force reset acc range to 8";
  return 8;
}

int ExtraInfoAsset::GetGyroRange() const {
  if (!Has(mk::kGyroConfigInfo)) return 2000;
  int32_t acc = 0, gyro = 0;
  if (MetaPair(Value(mk::kGyroConfigInfo), acc, gyro) && gyro != 0) return gyro;
  LOG(3) << "maybe firmware bug, fill gyroConfigInfo data but write error value";
  LOG(1) << "force reset gyro range to 2000";
  return 2000;
}

// A record of length zero counts as absent, so RecordSize gives 0 and CopyExtraFrame an empty
// buffer for it.
bool ExtraInfoAsset::ListedRecord(uint8_t type, extra_info::FrameInfo& info) const {
  return parseState_ && ioTool_->ReadFrameInfo(type, info) == 0 && info.length > 0;
}

int ExtraInfoAsset::RecordSize(uint8_t type) const {
  extra_info::FrameInfo info;
  return ListedRecord(type, info) ? info.length : 0;
}

brenk::WritableBufferRef ExtraInfoAsset::CopyExtraFrame(uint8_t type) const {
  if (!parseState_) return {};
  // Once edited, the metadata is serialized from memory, so the caller sees changes that Save has
  // not yet written. Other record types come from the trailer.
  if (type == extra_info::FrameTypeMetadata && metadataModified_ && extraMetadatas_) {
    std::string payload;
    if (!extraMetadatas_->Serialize(&payload)) return {};
    return brenk::WritableBufferRef(reinterpret_cast<const uint8_t*>(payload.data()), int(payload.size()));
  }
  extra_info::FrameInfo info;
  if (!ListedRecord(type, info)) return {};
  return ReadRecordBytes(info, uint64_t(info.length), 0);
}

brenk::WritableBufferRef ExtraInfoAsset::ReadRecordBytes(const extra_info::FrameInfo& info, uint64_t length,
                                                         uint64_t offset) const {
  // Both values are narrowed to int for ReadFrame, so larger ones are refused here instead of
  // wrapping.
  if (length == 0 || length > uint64_t(INT32_MAX) || offset > uint64_t(INT32_MAX)) return {};
  brenk::WritableBufferRef bytes{int(length)};
  std::memset(bytes.WritableData(), 0, size_t(length));
  if (ioTool_->ReadFrame(info, bytes.WritableData(), int(length), int(offset)) != 0) return {};
  return bytes;
}

uint64_t ExtraInfoAsset::RecordStart(const extra_info::FrameInfo& info) const {
  // Widening through uint32_t keeps the offset from being sign-extended: 0xFFFFFFF0 adds
  // 4294967280 rather than taking 16 away.
  return uint64_t(ioTool_->ExtraInfoStartPos()) + uint64_t(uint32_t(info.offset));
}

// Fields guarded by Has are left as they are when the key is absent, so info keeps the defaults it
// came with. The unguarded ones are overwritten on each call, with fallbacks where nothing is
// stored. Before a parse info is not touched at all.
bool ExtraInfoAsset::GetAssetInfo(AssetInfo& info) const {
  if (!parseState_) return false;
  FillAssetShape(*this, info);
  info.offset = GetOffset();
  info.gyroDataSize = GetGyroDataSize();
  info.exposureDataSize = GetExposureDataSize();
  info.isYul3Selfie = IsYul3Selfie();
  if (Has(mk::kOriginalOffset)) info.originalOffset = MetaText(Value(mk::kOriginalOffset));
  if (Has(mk::kSerialNumber)) info.serialNumber = MetaText(Value(mk::kSerialNumber));
  if (Has(mk::kFwVersion)) info.fwVersion = MetaText(Value(mk::kFwVersion));
  if (Has(mk::kFileSubMediaType)) info.subMediaType = SubMediaType();
  if (Has(mk::kFileGroupInfoIdentify)) info.fileGroupIdentify = GroupIdentify();
  if (Has(mk::kFileGroupInfoIndex)) info.fileGroupIndex = GroupIndex();
  if (Has(mk::kFileGroupInfoTotal)) info.fileGroupTotal = GroupTotal();
  if (Has(mk::kWindowCropInfo)) FillWindowCrop(Value(mk::kWindowCropInfo), info);
  info.totalFrames = TotalFrames();
  if (Has(mk::kIsSelfie)) info.isSelfie = IsSelfie();
  if (Has(mk::kIsStillwakeOnline)) info.isStillwakeOnline = IsStillwakeOnline();
  if (Has(mk::kIsDewarp)) info.isDewarp = IsDewarp();
  if (Has(mk::kBatteryType)) info.batteryType = BatteryType();
  if (Has(mk::kCameraPosture)) info.cameraPosture = CameraPosture();
  if (Has(mk::kResolutionSize)) FillResolutionSize(Value(mk::kResolutionSize), info);
  if (Has(mk::kFovType)) info.fovType = IntOr(mk::kFovType, 0);
  if (CaptureCamera()) info.cameraName = CaptureCamera()->Name();
  info.lensType = lensType_;
  info.lensVersion = lensVersion_;
  info.lensCount = CaptureLensCount();
  if (Has(mk::kGyroFilterType)) info.gyroFilterType = IntOr(mk::kGyroFilterType, 0);
  if (Has(mk::kGyroDeviceType)) info.gyroDeviceType = IntOr(mk::kGyroDeviceType, 0);
  // Copies the stored text as it is, while GetOffsetV2 would give an empty string for text that
  // does not validate.
  if (Has(mk::kOffsetV2)) info.offsetV2 = MetaText(Value(mk::kOffsetV2));
  if (Has(mk::kOffsetV3)) info.offsetV3 = MetaText(Value(mk::kOffsetV3));
  if (Has(mk::kOriginalOffsetV2)) info.originalOffsetV2 = MetaText(Value(mk::kOriginalOffsetV2));
  if (Has(mk::kOriginalOffsetV3)) info.originalOffsetV3 = MetaText(Value(mk::kOriginalOffsetV3));
  if (Has(mk::kFocusSensor)) info.focusSensor = IntOr(mk::kFocusSensor, 0);
  if (Has(mk::kExpectOutputType)) info.expectOutputType = IntOr(mk::kExpectOutputType, 0);
  if (Has(mk::kAudioMode)) info.audioMode = IntOr(mk::kAudioMode, 0);
  if (Has(mk::kIsRawGyro)) info.isRawGyro = IsRawGyro();
  if (Has(mk::kRawCaptureType)) info.rawCaptureType = IntOr(mk::kRawCaptureType, 0);
  if (Has(mk::kVideoPtsType)) info.videoPtsType = GetVideoPtsType();
  if (Has(mk::kOffsetState)) info.offsetState = GetOffsetState();
  // Written even without a stored gyro configuration, in which case the ranges are 8 and 2000.
  info.accRange = GetAccRange();
  info.gyroRange = GetGyroRange();
  return true;
}

}  // namespace kovrender

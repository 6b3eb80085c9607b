/*
 * Describes a video by merging what the demuxer reports with what the file's trailer records.
 * Parse has to run first: it loads the trailer view, then the tracks and tags, and if there is no
 * trailer it looks for a lens offset in the description tag or in the first subtitle packet. The
 * queries then choose a source one by one, mostly preferring the track for picture properties and
 * the trailer for camera facts. GetAssetInfo runs those queries to fill one AssetInfo, and format
 * tests such as IsZorFormat build on the offset found.
 */
#include "video_asset.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "asset/emu_json.h"
#include "asset/media_asset.h"
#include "asset/media_asset_track.h"
#include "av_toolbox/av_error.h"
#include "av_toolbox/codec_parser.h"
#include "av_toolbox/iosource/input_options.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "llog.h"
#include "metadata/metadata_keys.h"
#include "asset_info_fill.h"
#include "asset_util.h"
#include "camera_lens_type.h"
#include "metadata_read.h"
#include "offset/offset_serializer.h"
#include "offset/pell_v1_serializer.h"
#include "offset_util.h"
#include "zorva_camera.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
}

namespace kovrender {

namespace mk = extra_info::metadata;

namespace {

// The smallest 32-bit integer marks "no network chosen". It is still passed on as the option; the
// test against it just keeps the log quiet.
constexpr int64_t kNoNetworkId = -2147483648LL;
constexpr int kMjpegChunk = 10240;

std::string Lower(std::string s) {
  // The unsigned char parameter matters, as tolower is undefined for negative char values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string CodecName(int codecId) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(AVCodecID(codecId));
  return d ? d->name : "";
}

// Seconds of a stream duration; an unknown duration is 0.
double DurationS(const zor::MediaAssetTrack& track) {
  // A zero denominator would break the rescale. The duration goes through nanoseconds: 900900
  // ticks of 1/90000 become 10010000000 ns, then 10.01 s.
  if (track.duration == AV_NOPTS_VALUE || track.timeBase.den == 0) return 0.0;
  return double(av_rescale_q(track.duration, track.timeBase, {1, 1000000000})) / 1000000.0 / 1000.0;
}

// The function-local static lets a missing key be answered by reference without the reference
// dangling.
const extra_info::MetadataValue& EmptyValue() {
  static const extra_info::MetadataValue empty;
  return empty;
}

}  // namespace

// Demuxing and trailer reading wait for Parse, so a new object has no tracks and no trailer.
VideoAsset::VideoAsset(const std::string& path, const std::string& cacheDirectory, int64_t networkId)
    : url_(path), networkId_(networkId), isEmuJson_(zor::CheckEmuJsonType(path) != 0), cacheDirectory_(cacheDirectory) {}

VideoAsset::VideoAsset(const std::string& path, int64_t networkId) : VideoAsset(path, "", networkId) {}

VideoAsset::~VideoAsset() = default;

std::unique_ptr<ExtraInfoAsset> VideoAsset::ParseExtraInfo() {
  auto view = std::make_unique<ExtraInfoAsset>(Path(), cacheDirectory_, networkId_);
  // A failed parse yields null, which keeps the rule that a non-null extraInfoAsset_ is a usable
  // trailer.
  if (!view->Parse(kMetadataOptionTrailer)) return nullptr;
  return view;
}

bool VideoAsset::Parse(uint32_t option) {
  // The test is on the view, not on parsedOptions_, so a trailer that was not found is looked for
  // again on the next call. The demuxer step below is tried once until Reset, even if it fails.
  if ((option & ExtraInfo) && !extraInfoAsset_) {
    extraInfoAsset_ = ParseExtraInfo();
    parsedOptions_ |= kMetadataOptionTrailer;
  }
  if ((option & Desc) && !(parsedOptions_ & Desc)) {
    parsedOptions_ |= Desc;
    zor::IOSourceParam param;
    param.uri = Path();
    param.readPartial = true;
    param.networkId = networkId_;
    param.enableDispose = false;
    param.enableBuffering = false;
    param.enableFileCache = false;
    param.enableFormatParseCache = false;
    param.bufferSize = 0;
    param.backReadSize = 0;
    param.cacheSetting = zor::DiskCacheSetting();
    // Caching and buffering stay off by default; a cache directory turns on the format-parse cache
    // and nothing else.
    if (!cacheDirectory_.empty()) {
      param.enableFormatParseCache = true;
      param.cacheSetting = zor::DiskCacheSetting(cacheDirectory_, zor::DiskCacheSetting::kFormatParse);
    }
    auto media = std::make_unique<zor::MediaAsset>(Path(), 0);
    media->SetFastParse(true);
    media->SetIOSourceParam(param);
    std::shared_ptr<zor::Error> error = media->Load();
    // Either a null error or one with code 0 counts as success.
    if (error && error->code != 0) {
      std::ostringstream text;
      text << *error;
      LOG(3) << "demuxer parse asset failed: " << zor::RedactUrlQueries(text.str());
    } else {
      if (auto v = zor::MainVideoTrack(media->Tracks())) videoTrack_ = v;
      if (auto a = media->FirstTrackWithMediaType(AVMEDIA_TYPE_AUDIO)) audioTrack_ = a;
      descMetadata_ = media->ReadAllMetaData();
      bitrate_ = media->GetBitrate();
      demuxerParsed_ = true;
      // The trailer step has to come first, because this test decides whether the fallback offsets
      // are read. Asking for Desc alone therefore takes the fallback even for a file with a
      // trailer.
      if (!extraInfoAsset_) {
        ParseOldOffset();
        ParsePellV1Offset(media.get());
      }
    }
  }
  // True when any source is held, including from an earlier call, so it does not prove that the
  // part just asked for was found.
  return demuxerParsed_ || extraInfoAsset_ || descOffsetMetadata_;
}

void VideoAsset::ParseOldOffset() {
  auto it = descMetadata_.find("description");
  const std::string text = it == descMetadata_.end() ? "" : it->second;
  if (text.empty()) return;
  // The container is made before the text is checked, so an unrelated description leaves it empty.
  // Test Has(kOffset), not the pointer, to learn whether an offset exists.
  descOffsetMetadata_ = std::make_unique<extra_info::MetadataContainer>(nullptr);
  if (extra_info::OffsetSerializer::CheckOffsetString(text)) {
    descOffsetMetadata_->Set(mk::kOffset, extra_info::MetadataValue(text));
    return;
  }
  extra_info::CameraOffset offset;
  // A Base64 record is decoded and written back as offset text, so readers of kOffset meet the
  // same kind of value on both paths.
  if (extra_info::OffsetSerializer::ParseBase64Encoded(text, &offset)) {
    descOffsetMetadata_->Set(mk::kOffset, extra_info::MetadataValue(extra_info::OffsetSerializer::Serialize(offset, 3)));
  }
}

// Runs after ParseOldOffset and replaces its container when a subtitle record is found. It
// consumes samples from the demuxer, which is acceptable because Parse discards the media object
// afterwards.
void VideoAsset::ParsePellV1Offset(zor::MediaAsset* mediaAsset) {
  if (!mediaAsset) return;
  auto subtitles = mediaAsset->TracksWithMediaType(AVMEDIA_TYPE_SUBTITLE);
  if (subtitles.empty()) return;
  const int stream = subtitles[0]->streamIndex;
  std::shared_ptr<zor::MediaSample> sample;
  for (;;) {
    // Samples of other streams are skipped; an error or a missing packet ends the search, so a
    // file whose subtitle stream is empty does not loop forever.
    std::shared_ptr<zor::Error> error = mediaAsset->NextSample(sample);
    if ((error && error->code != 0) || !sample || !sample->packet) return;
    if (sample->packet->stream_index == stream) break;
  }
  const AVPacket& packet = *sample->packet;
  // This minimum also keeps the size - 2 below from wrapping round.
  if (packet.size < 160) {
    LOG(2) << "first subtitle pkt size not correct";
    return;
  }
  LOG(1) << "pell v1.";
  std::string record(192, '\0');
  const size_t available = size_t(packet.size) - 2;
  // The first two bytes are skipped and the record is always 192 bytes, zero-padded at the end: a
  // 170-byte packet supplies 168 bytes and leaves 24 zeros, while a 300-byte one is cut at 192.
  std::copy_n(packet.data + 2, std::min<size_t>(192, available), record.begin());
  descOffsetMetadata_ =
      std::make_unique<extra_info::MetadataContainer>(std::make_shared<extra_info::PellV1VideoSerializer>());
  descOffsetMetadata_->Update(record);
}

// Clearing parsedOptions_ lets Parse run the demuxer again, and dropping the MJPEG duration forces
// a new count. Pointers obtained from GetExtraInfoAsset are invalid after this.
void VideoAsset::Reset() {
  parsedOptions_ = 0;
  extraInfoAsset_.reset();
  descOffsetMetadata_.reset();
  mjpegDurationS_.reset();
}

// With no trailer there is nothing to write, which counts as success.
bool VideoAsset::Save() { return !extraInfoAsset_ || extraInfoAsset_->Save(); }

void VideoAsset::AppendNewExtraInfo(int version) {
  // Replaces any view already held, along with edits not yet saved in it. Being non-null, the new
  // view also stops a later Parse from reading the file's trailer over it.
  extraInfoAsset_ = std::make_unique<ExtraInfoAsset>(Path(), cacheDirectory_, networkId_);
  extraInfoAsset_->SetupNewExtraInfo(version);
  parsedOptions_ |= kMetadataOptionTrailer;
}

std::string VideoAsset::GetOffset() const {
  std::string offset = extraInfoAsset_ ? extraInfoAsset_->GetOffset() : "";
  // An offset found through the demuxer overrides the trailer's. The validity check comes last, so
  // a bad override gives an empty result and not the trailer's value.
  if (descOffsetMetadata_ && descOffsetMetadata_->Has(mk::kOffset)) {
    offset = MetaText(descOffsetMetadata_->Get(mk::kOffset));
  }
  return OffsetUtil::IsValid(offset) ? offset : "";
}

// The extension is compared without regard to case. Any other file still qualifies if it carries a
// valid offset, so a renamed recording is recognised.
bool VideoAsset::IsZorFormat() const {
  const std::string path = Lower(url_.path_);
  const std::string ext = ".zorv";
  if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0) return true;
  return !GetOffset().empty();
}

bool VideoAsset::IsPanoramaFormat() const {
  // Projection 0 is FFmpeg's equirectangular value. A file that counts as Zor format is excluded
  // even if its track has spherical data.
  return videoTrack_ && videoTrack_->hasSpherical && videoTrack_->sphericalProjection == 0 && !IsZorFormat();
}

bool VideoAsset::TrailerHas(const char* key) const { return HasMetadata(key, ExtraInfo); }

// GetExtraMetadata also falls back to demuxer tags and logs when the key is missing, so check
// TrailerHas first, as IsFisheye3D does.
int VideoAsset::TrailerInt(const char* key) const { return MetaInt(GetExtraMetadata(key)); }

bool VideoAsset::IsFisheye3D() const { return TrailerHas(mk::kQuorStatusMode) && TrailerInt(mk::kQuorStatusMode) == 1; }

// The trailer's own answer wins. Otherwise two cameras are judged by frame rate, so 120 fps from
// Tarn qualifies and 60 does not; for TarnYul the guess is made just when no sub media type was
// recorded.
bool VideoAsset::IsBulletTimeVideo() const {
  if (!IsZorFormat() || !extraInfoAsset_) return false;
  if (extraInfoAsset_->IsBulletTimeVideo()) return true;
  const ZorvaCamera* camera = extraInfoAsset_->CaptureCamera();
  if (camera == ZorvaCamera::Tarn) return VideoFramerate() >= 90;
  if (camera == ZorvaCamera::TarnYul) {
    return !extraInfoAsset_->HasMetadata(mk::kFileSubMediaType, ExtraInfo) && VideoFramerate() >= 90;
  }
  return false;
}

// Outside Zor format, whatever is not a panorama is a plane. Within it, the plane case is limited
// to the three VEKO cameras at 90 fps or more, with bullet time excluded first.
bool VideoAsset::IsNormalPlane() const {
  if (!IsZorFormat()) return !IsPanoramaFormat();
  const ZorvaCamera* camera = CaptureCamera();
  if (camera != ZorvaCamera::VEKO && camera != ZorvaCamera::VEKO2 && camera != ZorvaCamera::VEKO3) return false;
  return !IsBulletTimeVideo() && VideoFramerate() >= 90;
}

// Expands to several statements ending in a return, so it must form the whole body. Unlike a
// silent fallback, it logs on every call made without a trailer.
#define KOVRENDER_TRAILER_OR_ERROR(expr, fallback)         \
  if (!extraInfoAsset_) {                                  \
    LOG(3) << "AssetFile does not contain ExtraInfo!";     \
    return fallback;                                       \
  }                                                        \
  return extraInfoAsset_->expr;

bool VideoAsset::IsSelfie() const { KOVRENDER_TRAILER_OR_ERROR(IsSelfie(), false) }
bool VideoAsset::IsStillwakeOnline() const { KOVRENDER_TRAILER_OR_ERROR(IsStillwakeOnline(), false) }
bool VideoAsset::IsDewarp() const { KOVRENDER_TRAILER_OR_ERROR(IsDewarp(), false) }
bool VideoAsset::IsRawGyro() const { KOVRENDER_TRAILER_OR_ERROR(IsRawGyro(), false) }
int VideoAsset::BatteryType() const { KOVRENDER_TRAILER_OR_ERROR(BatteryType(), 0) }
int VideoAsset::CameraPosture() const { KOVRENDER_TRAILER_OR_ERROR(CameraPosture(), 0) }

#undef KOVRENDER_TRAILER_OR_ERROR

const ZorvaCamera* VideoAsset::CaptureCamera() const {
  // The trailer's camera is preferred; the result can still be null when camera_ was never set, so
  // callers test it before use.
  if (extraInfoAsset_ && extraInfoAsset_->CaptureCamera()) return extraInfoAsset_->CaptureCamera();
  return camera_;
}

int VideoAsset::GetWidth() const {
  if (videoTrack_) return videoTrack_->width;
  return extraInfoAsset_ ? extraInfoAsset_->GetWidth() : 0;
}

int VideoAsset::GetHeight() const {
  if (videoTrack_) return videoTrack_->height;
  return extraInfoAsset_ ? extraInfoAsset_->GetHeight() : 0;
}

double VideoAsset::VideoBitrate() const { return videoTrack_ ? double(videoTrack_->bitRate) : 0.0; }

// The track's average rate is used once Desc was attempted, giving 29.97 for 30000/1001, 1.0 for
// an unknown rate and 0.0 for no track. A static timelapse, or an asset without a Desc parse, uses
// the trailer's rate instead.
double VideoAsset::VideoFramerate() const {
  if ((parsedOptions_ & Desc) && !IsStaticTimelapseVideo()) {
    if (!videoTrack_) return 0.0;
    AVRational r = videoTrack_->avgFrameRate;
    if (r.num == 0 || r.den == 0) return 1.0;
    return double(r.num) / double(r.den);
  }
  if (extraInfoAsset_ && extraInfoAsset_->HasMetadata(mk::kFrameRate, ExtraInfo)) {
    return double(MetaInt(extraInfoAsset_->GetExtraMetadata(mk::kFrameRate)));
  }
  return 0.0;
}

double VideoAsset::VideoDurationS() const {
  // A static timelapse is timed by its frames at 30 per second, so 900 frames last 30 s whatever
  // the track says.
  if (extraInfoAsset_ && extraInfoAsset_->IsStaticTimelapseVideo()) return extraInfoAsset_->TotalFrames() / 30.0;
  if (videoTrack_ && videoTrack_->codecId != AV_CODEC_ID_MJPEG) return DurationS(*videoTrack_);
  if (videoTrack_) {
    if (isEmuJson_) {
      LOG(2) << "Loop Video not support parse Mjpeg frame count currently";
      return 0.0;
    }
    // Counting reads the whole file, so the result is kept until Reset, a count of 0 included.
    if (!mjpegDurationS_) {
      PerformanceTrackingObj timer("parse mjpeg frame count");
      mjpegDurationS_ = ParseMjpegFrameCount() / 30.0;
    }
    return *mjpegDurationS_;
  }
  return extraInfoAsset_ ? extraInfoAsset_->TotalTimeS() : 0.0;
}

// Feeds the raw file to an MJPEG parser chunk by chunk and adds up the packets it reports. Failure
// to open gives 0; a later failure gives the count so far.
int VideoAsset::ParseMjpegFrameCount() const {
  const std::string url = Path();
  if (!url_.scheme_.empty() && url_.scheme_ != "file") {
    LOG(2) << "parse mjpeg frame count is slow for http url: " << zor::UrlForLog(url);
  }
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "network_id", networkId_, 0);
  if (networkId_ != kNoNetworkId) LOG(1) << "VideoAsset::mjpeg set network id " << networkId_;
  zor::SetSafeInputOptions(&options, url);
  AVIOContext* io = nullptr;
  int rc = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
  // avio_open2 leaves unused options in the dictionary, so it is freed here, ahead of the error
  // check, for both outcomes.
  av_dict_free(&options);
  if (rc < 0) {
    LOG(3) << "failed open: " << zor::UrlForLog(url) << " " << zor::FFmpegErrorToString(rc);
    return 0;
  }
  int count = 0;
  zor::CodecParser parser(AV_CODEC_ID_MJPEG);
  if (!parser.Open()) {
    LOG(3) << "failed open mjpeg parser to parse frame count";
    avio_close(io);
    return 0;
  }
  // FFmpeg parsers may read a little past the data, hence the zeroed padding after the chunk.
  std::vector<uint8_t> chunk(kMjpegChunk + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  for (;;) {
    int n = avio_read(io, chunk.data(), kMjpegChunk);
    // At the end of input, or on a read error, the parser is called once more with no data to
    // flush a last frame it may still hold.
    int packets = n > 0 ? parser.ParseGetPacketCount(chunk.data(), n) : parser.ParseGetPacketCount(nullptr, 0);
    if (packets < 0) {
      LOG(3) << "failed parse mjpeg file: " << zor::FFmpegErrorToString(packets);
      break;
    }
    count += packets;
    if (n <= 0) break;
  }
  avio_close(io);
  return count;
}

bool VideoAsset::GetSphereMappingTypeName(std::string& name) const {
  if (!videoTrack_ || !videoTrack_->hasSpherical) return false;
  switch (videoTrack_->sphericalProjection) {
    case AV_SPHERICAL_EQUIRECTANGULAR: name = "equirectangular"; break;
    case AV_SPHERICAL_CUBEMAP: name = "cubemap"; break;
    case AV_SPHERICAL_EQUIRECTANGULAR_TILE: name = "tiled equirectangular"; break;
    // An unlisted projection still returns true, with an empty name: the data is there but has no
    // name here. GetStereo3dTypeName works the same way.
    default: name.clear(); break;
  }
  return true;
}

bool VideoAsset::GetStereo3dTypeName(std::string& name) const {
  if (!videoTrack_ || !videoTrack_->hasStereo3d) return false;
  switch (videoTrack_->stereo3dType) {
    case AV_STEREO3D_2D: name = "mono"; break;
    case AV_STEREO3D_SIDEBYSIDE: name = "left-right"; break;
    case AV_STEREO3D_TOPBOTTOM: name = "top-bottom"; break;
    default: name.clear(); break;
  }
  return true;
}

bool VideoAsset::GetStereo3dType(AVStereo3DType* type) const {
  if (!videoTrack_ || !videoTrack_->hasStereo3d) return false;
  // Passing null is allowed for callers that just want to know whether stereo data exists.
  if (type) *type = AVStereo3DType(videoTrack_->stereo3dType);
  return true;
}

// The Desc bit searches the demuxer's tags; the ExtraInfo bit searches the trailer and then the
// fallback offset container, so kOffset can be present without a trailer.
bool VideoAsset::HasMetadata(const std::string& key, uint32_t option) const {
  if ((option & Desc) && descMetadata_.count(key)) return true;
  if (!(option & ExtraInfo)) return false;
  return (extraInfoAsset_ && extraInfoAsset_->HasMetadata(key, option)) ||
         (descOffsetMetadata_ && descOffsetMetadata_->Has(key));
}

void VideoAsset::DeleteMetadata(const std::string& key, uint32_t option) {
  // Erases the tag from the in-memory copy; the file's own tags are untouched.
  if (option & Desc) descMetadata_.erase(key);
  if ((option & ExtraInfo) && extraInfoAsset_) extraInfoAsset_->DeleteMetadata(key, option);
}

const extra_info::MetadataValue& VideoAsset::GetExtraMetadata(const std::string& key) const {
  if (extraInfoAsset_ && extraInfoAsset_->HasMetadata(key, kMetadataOptionAll)) {
    return extraInfoAsset_->GetExtraMetadata(key);
  }
  if (descOffsetMetadata_ && descOffsetMetadata_->Has(key)) return descOffsetMetadata_->Get(key);
  auto it = descMetadata_.find(key);
  if (it != descMetadata_.end()) {
    extra_info::MetadataValue value(it->second);
    // The method returns a reference, so a value built from a tag must outlive the call. Equal
    // values are reused, which stops repeated queries from growing the list; the list must not
    // move its elements on push_back, as earlier references may still be in use.
    for (const auto& kept : descValues_) {
      if (kept == value) return kept;
    }
    descValues_.push_back(std::move(value));
    return descValues_.back();
  }
  LOG(2) << "both extraInfoAsset and descMetadata empty, return empty metadata value";
  return EmptyValue();
}

void VideoAsset::SetExtraMetadata(const std::string& key, const extra_info::MetadataValue& value) {
  if (!extraInfoAsset_) {
    LOG(3) << "ExtraInfoAsset is nullptr!";
    return;
  }
  extraInfoAsset_->SetExtraMetadata(key, value);
}

bool VideoAsset::GetAssetInfo(AssetInfo& info) const {
  // Without any parsed source the call fails before touching info.
  if (!demuxerParsed_ && !extraInfoAsset_ && !descOffsetMetadata_) return false;
  auto has = [this](const char* key) { return HasMetadata(key, ExtraInfo); };
  auto integer = [this](const char* key) { return MetaInt(GetExtraMetadata(key)); };
  FillAssetShape(*this, info);
  info.accRange = GetAccRange();
  info.gyroRange = GetGyroRange();
  info.isYul3Selfie = IsYul3Selfie();
  // The key may exist while its text is invalid; the field is then set but empty, which differs
  // from unset.
  if (has(mk::kOffset)) info.offset = GetOffset();
  info.gyroDataSize = GetGyroDataSize();
  info.exposureDataSize = GetExposureDataSize();
  FillKeyedFields(*this, info);
  if (extraInfoAsset_) {
    if (has(mk::kFileSubMediaType)) info.subMediaType = extraInfoAsset_->SubMediaType();
    if (has(mk::kFileGroupInfoIdentify)) info.fileGroupIdentify = extraInfoAsset_->GroupIdentify();
    if (has(mk::kFileGroupInfoIndex)) info.fileGroupIndex = extraInfoAsset_->GroupIndex();
    if (has(mk::kFileGroupInfoTotal)) info.fileGroupTotal = extraInfoAsset_->GroupTotal();
  }
  if (extraInfoAsset_) info.totalFrames = extraInfoAsset_->TotalFrames();
  info.bitrate = double(bitrate_);
  info.videoBitrate = VideoBitrate();
  info.audioBitrate = audioTrack_ ? double(audioTrack_->bitRate) : 0.0;
  info.audioDurationS = audioTrack_ ? DurationS(*audioTrack_) : 0.0;
  info.audioChannels = audioTrack_ ? audioTrack_->channels : 0;
  info.audioChannelLayout = audioTrack_ ? int64_t(audioTrack_->channelLayout) : 0;
  info.audioSampleRate = audioTrack_ ? audioTrack_->sampleRate : 0;
  info.audioCodecName = audioTrack_ ? CodecName(audioTrack_->codecId) : "";
  info.hasVideoStream = videoTrack_ != nullptr;
  info.hasAudioStream = audioTrack_ != nullptr;
  info.frameRate = VideoFramerate();
  // For an MJPEG track the first call here reads the whole file, so GetAssetInfo can be slow.
  info.durationS = VideoDurationS();
  info.videoCodecName = videoTrack_ ? CodecName(videoTrack_->codecId) : "";
  std::string name;
  // The name can be shared because each getter overwrites it whenever it returns true.
  if (GetSphereMappingTypeName(name)) info.sphereMappingTypeName = name;
  if (GetStereo3dTypeName(name)) info.stereo3dTypeName = name;
  if (CaptureCamera()) info.cameraName = CaptureCamera()->Name();
  if (extraInfoAsset_) {
    info.lensType = CaptureCameraLensType();
    info.lensVersion = CaptureCameraLensVersion();
    info.lensCount = CaptureLensCount();
  } else if (info.offset) {
    info.lensType = OffsetUtil::GetLensType(*info.offset);
    info.lensCount = OffsetUtil::GetLensCount(*info.offset);
  }
  // IsNormalPlane is also true for ordinary videos outside Zor format, so the last test is what
  // limits the rotation to camera slow motion.
  if (CaptureCameraLensType() == LensTypeVeko && IsNormalPlane() && IsZorFormat())
    info.slowMotionPlaneRotationDegree = AssetUtil::ResolveVEKOCameraSlowMotionVideoPlaneRotationDegree(this);
  if (has(mk::kAudioMode)) info.audioMode = integer(mk::kAudioMode);
  return true;
}

}  // namespace kovrender

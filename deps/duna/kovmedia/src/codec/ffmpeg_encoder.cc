/*
 * Turns a settings map into an opened FFmpeg encoder, then frames into packets. Open builds the
 * codec context through InitCodecContext, which picks the implementation before applying the
 * settings one by one, and retries once in software when a VideoToolbox or system AAC encoder does
 * not open. EncodeFrame sends frames, resampled first when the system AAC encoder needs it, and
 * collects the packets that are ready; SendEOF drains the rest. An error stored in lastError_
 * while opening is returned by both from then on.
 */
#include "codec/ffmpeg_encoder.h"

#include <cstring>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "av_toolbox/codec_context.h"
#include "av_toolbox/codec_utils.h"
#include "av_toolbox/encoder.h"
#include "llog.h"

namespace zor {

const char* const kFFmpegEncoderDomain = "com.zorvalen.kovmedia.ffmpegencoder";

namespace {

// Ties an FFmpeg encoder name to the number kept in encoderKind_. With invFramerateTimebase set,
// InitCodecContext replaces the requested time base by one over the frame rate.
struct KindRow {
  const char* name;
  int kind;
  bool invFramerateTimebase;
};

const KindRow kKinds[] = {
    {"libx264", 0, true},           {"libx265", 1, true},           {"h264_nvenc", 2, true},
    {"hevc_nvenc", 3, true},        {"h264_videotoolbox", 4, false}, {"hevc_videotoolbox", 5, false},
    {"h264_amf", 8, true},          {"hevc_amf", 9, true},          {"h264_qsv", 10, false},
    {"hevc_qsv", 11, false},
};

// Exact match on the name; null or a name outside the table gives null, which callers must handle.
const KindRow* KindOf(const char* name) {
  for (const auto& row : kKinds)
    if (name && strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

bool IsVideoCodec(AVCodecID id) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(id);
  // An id without a descriptor counts as not video.
  return d && d->type == AVMEDIA_TYPE_VIDEO;
}

// Codecs for which a missing or failing hardware encoder leads to a software one. For others, a
// null context ends InitCodecContext with an error.
bool HasSoftwareFallback(AVCodecID id) {
  return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_MJPEG;
}

// Only a build with the platform's AAC encoder has a system encoder.
bool SystemAACAvailable() { return avcodec_find_encoder_by_name("aac_at") != nullptr; }

// Only VideoToolbox names match, so Open retries video in software for these encoders alone.
bool IsHardwareEncoder(const std::string& name) { return name.find("videotoolbox") != std::string::npos; }

// The value must have been stored as exactly T, since any_cast does not convert: an int stored
// under a bool key does not read as a bool.
template <typename T>
T Get(const InputSettings& s, InputSettingKey key, const T& fallback) {
  auto it = s.find(key);
  return it == s.end() ? fallback : any_cast<T>(it->second);
}

const char* Or(const char* name, const char* fallback) { return name ? name : fallback; }

// x264 "key=value" pairs after those the encoder's context holds already; the new text.
std::string AddX264Params(AVCodecContext* ctx, const std::string& params) {
  // Setting the option replaces the whole string, so the earlier text is read and joined with a
  // colon. With "force-cfr=1" present, adding "ref=3" gives "force-cfr=1:ref=3", and the bitrate
  // and x264 settings can arrive in either order.
  std::string all = params;
  uint8_t* earlier = nullptr;
  if (av_opt_get(ctx->priv_data, "x264-params", 0, &earlier) >= 0 && earlier && *earlier)
    all = reinterpret_cast<const char*>(earlier) + (":" + params);
  // av_opt_get hands over an allocated string, which has to be freed even if it was empty; av_free
  // accepts null.
  av_free(earlier);
  av_opt_set(ctx->priv_data, "x264-params", all.c_str(), 0);
  return all;
}

}  // namespace

// The encoder is released before the hardware and codec contexts it works with; keep this order
// when adding members.
FFmpegEncoder::~FFmpegEncoder() {
  resampler_.reset();
  lastError_.reset();
  encoder_.reset();
  ownHwaccelContext_.reset();
  codecContext_.reset();
}

// The order is the point here: implementation, kind and name come first because ParseSetting
// depends on them, and the hardware frames come last because they need the parsed size and pixel
// format.
std::shared_ptr<Error> FFmpegEncoder::InitCodecContext(const InputSettings& settings) {
  AVCodecID codec = AV_CODEC_ID_H264;
  if (settings.count(kCodecID)) {
    codec = any_cast<AVCodecID>(settings.at(kCodecID));
  } else {
    LOG(1) << "no codecID set, use H264 default.";
  }
  if (settings.count(kEnableVideoHwaccel)) {
    hardwareSwitch_ = any_cast<bool>(settings.at(kEnableVideoHwaccel));
  } else {
    hardwareSwitch_ = true;
    LOG(1) << "no hwaccel set, use true default.";
  }
  // Decided before the settings are applied, since the sample format setting is overridden when
  // the system encoder is used.
  useSystemAAC_ = codec == AV_CODEC_ID_AAC && Get<bool>(settings, kPreferSystemAudioEncoder, true) &&
                  SystemAACAvailable();
  const bool video = IsVideoCodec(codec);
  if ((hardwareSwitch_ && video) || useSystemAAC_) {
    codecContext_ = NewAVHwaccelEncodeContextFromID(
        codec, Get<HWVideoAccelType>(settings, kHwaccelType, HWVideoAccelType::kNone));
    // A null context here means no hardware encoder was found. This is separate from the retry in
    // Open, which covers an encoder that was found but did not open.
    if (!codecContext_ && HasSoftwareFallback(codec)) {
      LOG(2) << "no hardware encoder for " << avcodec_get_name(codec) << ", use software encoder";
      codecContext_ = NewAVEncodeContextFromID(codec);
    }
  } else {
    codecContext_ = NewAVEncodeContextFromID(codec);
  }
  if (!codecContext_) return NewError(-57011102, kFFmpegEncoderDomain);

  const char* implementation = codecContext_->codec ? codecContext_->codec->name : "";
  const KindRow* row = KindOf(implementation);
  // Encoders outside the table get kind 12, and so none of the treatment tied to kinds 0 and 5.
  encoderKind_ = row ? row->kind : 12;
  encoderName_ = implementation;
  if (codec == AV_CODEC_ID_PRORES) {
    bool preferApple = Get<bool>(settings, kPreferAppleProres, true);
    LOG(1) << "Prores preferApple " << preferApple;
    // Only the kind and the name change; the codec context stays the one chosen above.
    if (preferApple) {
      encoderKind_ = 7;
      encoderName_ = "AppleOfficialProres";
    }
  }

  for (const auto& entry : settings) ParseSetting(entry.first, entry.second);

  // Puts the parameter sets into extradata instead of the stream, which is also where Open looks
  // for the level to lower.
  codecContext_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The hvc1 tag says that the parameter sets are stored outside the samples, which fits the
  // global header flag.
  if (codec == AV_CODEC_ID_HEVC) codecContext_->codec_tag = MKTAG('h', 'v', 'c', '1');

  // Missing required settings trip a CHECK rather than return an Error, so callers must supply all
  // keys for the media type.
  CHECK(settings.count(kTimebase)) << "FFmpegEncoder: timebase must be set in setting.";
  const AVMediaType type = avcodec_get_type(codec);
  if (type == AVMEDIA_TYPE_AUDIO) {
    CHECK(settings.count(kAudioSampleFormat)) << "FFmpegEncoder: audio sample format must be set.";
    CHECK(settings.count(kAudioBitrate)) << "FFmpegEncoder: audiobitrate must be set.";
    CHECK(settings.count(kAudioSampleRate)) << "FFmpegEncoder: audio sample rate must be set.";
    CHECK(settings.count(kAudioChannelLayout)) << "FFmpegEncoder: audio channel layout must be set.";
  } else if (type == AVMEDIA_TYPE_VIDEO) {
    CHECK(settings.count(kVideoFramerate)) << "FFmpegEncoder: framerate must be set.";
    CHECK(settings.count(kVideoPixelFormat)) << "FFmpegEncoder: pixelformat must be set.";
    CHECK(settings.count(kVideoWidth)) << "FFmpegEncoder: width must be set";
    CHECK(settings.count(kVideoHeight)) << "FFmpegEncoder: height must be set.";
    const AVRational rate = any_cast<AVRational>(settings.at(kVideoFramerate));
    // Durations are counted in the units of the timebase setting, whatever time base the codec
    // context ends up with. At 30/1 frames per second and a timebase of 1/90000, one frame lasts
    // 3000.
    const AVRational timebase = any_cast<AVRational>(settings.at(kTimebase));
    // A rate that is not known (0/1, 0/0) gives the packets no duration.
    frameDuration_ = rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), timebase) : 0;
    // Must follow the settings loop, which would otherwise write the requested time base over this
    // one.
    if (row && row->invFramerateTimebase) {
      codecContext_->time_base = av_inv_q(rate);
      LOG(0) << "update encoder timebase to inv(framerate).";
    }
    if (hardwareSwitch_) {
      // The external context is stored before binding, because BindHwaccelContext creates its
      // device from it when no context was given.
      if (settings.count(kExternalHwaccelContext)) {
        externalHwaccelContext_ = any_cast<void*>(settings.at(kExternalHwaccelContext));
        LOG(0) << "external hwaccel context: " << externalHwaccelContext_;
      }
      BindHwaccelContext(givenHwaccelContext_);
    }
  }
  return nullptr;
}

// Applies one setting to the codec context or to a member. Keys may come in any order, so a case
// must not rely on another setting having been applied already.
void FFmpegEncoder::ParseSetting(InputSettingKey key, const any& value) {
  AVCodecContext* ctx = codecContext_.get();
  switch (key) {
    case kCodecID: {
      const AVCodecDescriptor* d = avcodec_descriptor_get(any_cast<AVCodecID>(value));
      LOG(0) << "FFmpegEncoder set codec:" << (d ? d->name : "null");
      break;
    }
    case kTimebase:
      ctx->time_base = any_cast<AVRational>(value);
      LOG(0) << "FFmpegEncoder set timebase:" << ctx->time_base.num << "/" << ctx->time_base.den;
      break;
    case kVideoFramerate:
      ctx->framerate = any_cast<AVRational>(value);
      LOG(0) << "FFmpegEncoder set framerate:" << ctx->framerate.num << "/" << ctx->framerate.den;
      break;
    case kVideoPixelFormat: {
      AVPixelFormat format = any_cast<AVPixelFormat>(value);
      const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
      CHECK(descriptor != nullptr);
      // The H.264 VideoToolbox encoder is opened with NV12. The flag makes Open put the requested
      // format back afterwards, so that EncodeFrame compares frames with what the caller asked
      // for. The HEVC counterpart is swapped in Open instead.
      if (format == AV_PIX_FMT_VIDEOTOOLBOX && encoderName_ == "h264_videotoolbox") {
        format = AV_PIX_FMT_NV12;
        videoToolboxSubstituted_ = true;
      }
      ctx->pix_fmt = format;
      LOG(0) << "FFmpegEncoder set pixel format:" << descriptor->name;
      break;
    }
    case kVideoColorRange:
      ctx->color_range = any_cast<AVColorRange>(value);
      LOG(0) << "FFmpegEncoder set color range:" << Or(av_color_range_name(ctx->color_range), "null");
      break;
    case kVideoColorSpace: {
      const std::string name = any_cast<std::string>(value);
      LOG(0) << "FFmpegEncoder set color space:" << name;
      if (name == "bt.601") {
        ctx->color_primaries = AVCOL_PRI_SMPTE170M;
        ctx->color_trc = AVCOL_TRC_SMPTE170M;
        ctx->colorspace = AVCOL_SPC_SMPTE170M;
      } else if (name == "bt.709") {
        ctx->color_primaries = AVCOL_PRI_BT709;
        ctx->color_trc = AVCOL_TRC_BT709;
        ctx->colorspace = AVCOL_SPC_BT709;
      } else {
        // An unknown name leaves the three colour fields as they were and is not an error.
        LOG(3) << "unknown color space name: " << name;
      }
      break;
    }
    case kVideoWidth:
      ctx->width = any_cast<int>(value);
      LOG(0) << "FFmpegEncoder set width:" << ctx->width;
      break;
    case kVideoHeight:
      ctx->height = any_cast<int>(value);
      LOG(0) << "FFmpegEncoder set height:" << ctx->height;
      break;
    case kVideoBitrate:
      // Added to the parameters already present, so a separate x264 setting is not lost.
      if (encoderKind_ == 0) {
        LOG(0) << "FFmpegEncoder set x264 encoder force-cfr=1.";
        AddX264Params(ctx, "force-cfr=1");
      }
      ctx->bit_rate = int64_t(any_cast<int>(value));
      LOG(0) << "FFmpegEncoder set video bitrate:" << ctx->bit_rate;
      break;
    case kVideoBFrames:
      ctx->max_b_frames = any_cast<int>(value);
      LOG(0) << "FFmpegEncoder set bframes:" << ctx->max_b_frames;
      break;
    case kVideoGopSize:
      ctx->gop_size = any_cast<int>(value);
      LOG(0) << "FFmpegEncoder set gopSize:" << ctx->gop_size;
      break;
    case kVideoThreads:
      ctx->thread_count = any_cast<int>(value);
      LOG(0) << "FFmpegEncoder set threads:" << ctx->thread_count;
      break;
    case kVideoPreset:
    case kVideoTune:
    case kVideoProfile:
    case kVideoCoder: {
      // The four keys differ only in the name of the encoder's private option. If an encoder lacks
      // the option, av_opt_set changes nothing and encoding goes on with the default.
      const char* option = key == kVideoPreset ? "preset" : key == kVideoTune ? "tune"
                           : key == kVideoProfile ? "profile" : "coder";
      const std::string text = any_cast<std::string>(value);
      av_opt_set(ctx->priv_data, option, text.c_str(), 0);
      LOG(0) << "FFmpegEncoder set " << option << ":" << text;
      break;
    }
    case kVideoX264Params: {
      // The parameter string means something to libx264 alone, so other encoders skip it and still
      // open.
      if (encoderKind_ != 0) {
        LOG(1) << "FFmpegEncoder ignores x264 parameters for encoder " << encoderName_;
        break;
      }
      LOG(0) << "FFmpegEncoder set x264-params:" << AddX264Params(ctx, any_cast<std::string>(value));
      break;
    }
    case kVideoLevel:
      ctx->level = any_cast<int>(value);
      LOG(0) << "FFmpegEncoder set level:" << ctx->level;
      break;
    case kVideoQScale: {
      int q = any_cast<int>(value);
      // FFmpeg expects quality in lambda units, where FF_QP2LAMBDA is 118: a q of 20 becomes 2360.
      // With qualityMode_ set, EncodeFrame also writes the value into each frame.
      ctx->flags |= AV_CODEC_FLAG_QSCALE;
      ctx->global_quality = FF_QP2LAMBDA * q;
      qualityMode_ = true;
      LOG(0) << "FFmpegEncoder set qscale to: " << q;
      break;
    }
    case kVideoToolboxRealtime: {
      bool on = any_cast<bool>(value);
      av_opt_set_int(ctx->priv_data, "realtime", on ? 1 : 0, 0);
      LOG(0) << "FFmpegEncoder set videoToolboxRealtime:" << on;
      break;
    }
    case kForceVideotoolbox4KAlbumCompatible:
      forceVideoToolbox4KAlbumCompatible_ = any_cast<bool>(value);
      LOG(0) << "FFmpegEncoder set forceVideoToolbox4KAlbumCompatible:" << forceVideoToolbox4KAlbumCompatible_;
      break;
    // Logged only, like the system audio choice below: InitCodecContext acted on both before this
    // loop began.
    case kEnableVideoHwaccel:
      LOG(0) << "FFmpegEncoder set enbaleVideoHwaccel " << any_cast<bool>(value);
      break;
    case kPreferSystemAudioEncoder:
      LOG(1) << "FFmpegEncoder prefer system audio aac encoder: " << any_cast<bool>(value);
      break;
    // A bare pointer is kept, so the caller's object must stay alive while Open runs.
    case kHwaccelContext:
      givenHwaccelContext_ = any_cast<const HwaccelContext*>(value);
      LOG(0) << "FFmpegEncoder set hwaccel context.";
      break;
    case kMediaCodecModel:
      mediaCodecModel_ = any_cast<std::string>(value);
      LOG(1) << "FFmpegEncoder set mediacodec model: " << mediaCodecModel_;
      break;
    case kMediaCodecOperatingRate:
      mediaCodecOperatingRate_ = any_cast<int>(value);
      LOG(1) << "FFmpegEncoder set mediacodec operating rate to: " << mediaCodecOperatingRate_;
      break;
    case kAudioSampleFormat: {
      AVSampleFormat format = any_cast<AVSampleFormat>(value);
      LOG(0) << "FFmpegEncoder set sample format:" << Or(av_get_sample_fmt_name(format), "null");
      // Has to agree with the output format that Open gives the resampler, which converts frames
      // arriving in another format.
      if (useSystemAAC_) {
        format = AV_SAMPLE_FMT_S16;
        LOG(1) << "update encoding sample format to " << "s16";
      }
      ctx->sample_fmt = format;
      break;
    }
    case kAudioSampleRate:
      ctx->sample_rate = any_cast<int>(value);
      LOG(0) << "FFmpegEncoder set samplerate:" << ctx->sample_rate;
      break;
    case kAudioChannelLayout: {
      uint64_t mask = any_cast<uint64_t>(value);
      // A layout may own allocated memory, so it is released before being overwritten.
      av_channel_layout_uninit(&ctx->ch_layout);
      av_channel_layout_from_mask(&ctx->ch_layout, mask);
      LOG(0) << "FFmpegEncoder set channel layout:" << mask;
      break;
    }
    case kAudioBitrate:
      ctx->bit_rate = int64_t(any_cast<int>(value));
      LOG(0) << "FFmpegEncoder set audio bitrate:" << ctx->bit_rate;
      break;
    default:
      break;
  }
}

// Gives an encoder with CUDA input its pool of hardware frames; other pixel formats need none and
// return at once. The device is taken from the given context if it has a buffer, otherwise a new
// one is created, on the external context when that is set.
std::shared_ptr<Error> FFmpegEncoder::BindHwaccelContext(const HwaccelContext* given) {
  if (codecContext_->pix_fmt != AV_PIX_FMT_CUDA) return nullptr;
  LOG(1) << "config nvidia enc hwacceltrue ctx";
  AVBufferRef* deviceRef = nullptr;
  if (given && given->buffer()) {
    auto* frames = reinterpret_cast<AVHWFramesContext*>(given->buffer()->data);
    // Takes a reference of its own, so the release further down does not touch the caller's
    // device.
    deviceRef = av_buffer_ref(frames->device_ref);
  } else {
    AVDictionary* options = nullptr;
    if (externalHwaccelContext_) {
      av_dict_set_int(&options, "cuda_context", int64_t(reinterpret_cast<intptr_t>(externalHwaccelContext_)), 0);
    }
    int ret = av_hwdevice_ctx_create(&deviceRef, AV_HWDEVICE_TYPE_CUDA, "cuvid", options, 0);
    av_dict_free(&options);
    if (ret < 0) return NewAVEncoderError(ret, "");
  }
  CHECK(deviceRef != nullptr);
  AVBufferRef* hwframeCtxRef = av_hwframe_ctx_alloc(deviceRef);
  // The frames context holds its own reference to the device, so this one can go right after the
  // allocation.
  av_buffer_unref(&deviceRef);
  CHECK(hwframeCtxRef != nullptr);
  auto* frames = reinterpret_cast<AVHWFramesContext*>(hwframeCtxRef->data);
  // These fields must be filled in before av_hwframe_ctx_init, which sets up the pool from them.
  // The frames are CUDA surfaces whose pixels are laid out as NV12.
  frames->format = AV_PIX_FMT_CUDA;
  frames->sw_format = AV_PIX_FMT_NV12;
  frames->width = codecContext_->width;
  frames->height = codecContext_->height;
  int ret = av_hwframe_ctx_init(hwframeCtxRef);
  if (ret < 0) {
    LOG(3) << "av_hwframe_ctx_init failed:" << ret << ", err:" << FFmpegErrorToString(ret);
    av_buffer_unref(&hwframeCtxRef);
    return NewAVEncoderError(ret, "");
  }
  codecContext_->hw_frames_ctx = hwframeCtxRef;
  codecContext_->pix_fmt = AV_PIX_FMT_CUDA;
  codecContext_->sw_pix_fmt = AV_PIX_FMT_NV12;
  ownHwaccelContext_ = std::make_shared<HwaccelContext>(hwframeCtxRef);
  return nullptr;
}

// Lowers the level byte of an H.264 SPS at the start of the extradata, in place. Behind the start
// code come the NAL header, the profile and the constraint flags, so the level is at index 6 after
// 00 00 01 and at 7 after 00 00 00 01.
std::shared_ptr<Error> ClampExtradataLevelTo50(uint8_t* data, int size) {
  int at = -1;
  if (data && size > 6 && data[0] == 0 && data[1] == 0 && data[2] == 1) {
    at = 6;
  } else if (data && size > 7 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) {
    at = 7;
  }
  // Extradata without a start code, such as the length-prefixed avcC form, ends up here, as does
  // data too short to hold the level byte.
  if (at < 0) {
    LOG(3) << "extradata not found nalu splitter.";
    return NewErrorWithDescription(-57011101, kFFmpegEncoderDomain, "extradata not found nalu splitter.");
  }
  // The byte is ten times the level: 52, level 5.2, becomes 50, while 41 stays.
  if (data[at] > 50) {
    LOG(1) << "force change videotoolbox sps level from " << int(data[at]) << " to 50";
    data[at] = 50;
  }
  return nullptr;
}

std::shared_ptr<Error> FFmpegEncoder::ForceChangeExtradataLevel() {
  return ClampExtradataLevelTo50(codecContext_->extradata, codecContext_->extradata_size);
}

// Starts over with one setting switched off. That setting is what allowed the retry in Open, so
// the second attempt cannot come back here for the same reason.
std::shared_ptr<Error> FFmpegEncoder::OpenAgain(const InputSettings& settings, InputSettingKey off) {
  InputSettings copy = settings;
  copy[off] = false;
  resampler_.reset();
  encoder_.reset();
  ownHwaccelContext_.reset();
  codecContext_.reset();
  // ParseSetting only ever turns these two flags on. Left over from the first attempt, they would
  // give the software encoder a VideoToolbox pixel format or quality values that were not asked
  // for.
  videoToolboxSubstituted_ = false;
  qualityMode_ = false;
  givenHwaccelContext_ = nullptr;
  return Open(copy);
}

// Sets up the context, opens the encoder, then adjusts what depends on the opened state: extradata
// level, pixel format and resampler. A failure that is not retried is stored in lastError_, which
// blocks later encoding.
std::shared_ptr<Error> FFmpegEncoder::Open(const InputSettings& settings) {
  std::shared_ptr<Error> init = InitCodecContext(settings);
  if (init) {
    LOG(3) << "err:" << *init;
    lastError_ = NewErrorWithDescription(-57011103, kFFmpegEncoderDomain,
                                         "open encoder failed while init context(" + init->description + ")");
    return lastError_;
  }
  // HEVC VideoToolbox sees NV12 only during the open call. The format is restored right after it,
  // on failure too, before the result is looked at.
  const bool swapVideoToolbox = encoderKind_ == 5 && codecContext_->pix_fmt == AV_PIX_FMT_VIDEOTOOLBOX;
  if (swapVideoToolbox) codecContext_->pix_fmt = AV_PIX_FMT_NV12;
  encoder_.reset();
  // No platform ProRes encoder exists here: kind 7 opens the software ProRes encoder.
  encoder_ = std::make_unique<Encoder>(codecContext_);
  int ret = encoder_->Open();
  if (swapVideoToolbox) codecContext_->pix_fmt = AV_PIX_FMT_VIDEOTOOLBOX;
  if (ret < 0) {
    LOG(3) << "err:" << FFmpegErrorToString(ret);
    const AVCodecID codec = codecContext_->codec_id;
    if (codec == AV_CODEC_ID_AAC && useSystemAAC_) {
      LOG(3) << "open system audio encoder failed, fallback to soft encoder";
      codecutils::AACodecInfo info;
      info.isEncoder = true;
      info.atOpen = true;
      info.channels = codecContext_->ch_layout.nb_channels;
      // Values the context does not hold are taken from the settings, so the failure statistics
      // are filled in as far as possible.
      info.sampleRate = codecContext_->sample_rate > 0 ? codecContext_->sample_rate
                                                       : Get<int>(settings, kAudioSampleRate, 0);
      info.bitRate = codecContext_->bit_rate > 0 ? codecContext_->bit_rate : Get<int>(settings, kAudioBitrate, 0);
      info.bitsPerCodedSample = 0;
      // The mask shares a union with other data and is valid only for the native channel order.
      info.channelLayout = codecContext_->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? codecContext_->ch_layout.u.mask
                                                                                     : 0;
      if (!info.channelLayout) info.channelLayout = Get<uint64_t>(settings, kAudioChannelLayout, 0);
      codecutils::SystemAACodecStatisticsCollector::Inst().AddSystemEncoderFailureStatistics(info);
      return OpenAgain(settings, kPreferSystemAudioEncoder);
    }
    // All three conditions are needed: hardware was allowed, the codec has a software encoder, and
    // the one that failed was VideoToolbox. Otherwise the error is final.
    if (hardwareSwitch_ && HasSoftwareFallback(codec) && IsHardwareEncoder(encoderName_)) {
      LOG(3) << "open hardware encoder " << encoderName_ << " failed, fallback to software encoder";
      return OpenAgain(settings, kEnableVideoHwaccel);
    }
    lastError_ = NewErrorWithDescription(-57011103, kFFmpegEncoderDomain,
                                         "open encoder failed(" + FFmpegErrorToString(ret) + ")");
    return lastError_;
  }
  LOG(1) << "Open FFmpegEncoder:" << encoderName_;
  LOG(1) << "Extradata size: " << codecContext_->extradata_size;
  // Runs after opening, since the encoder writes its extradata then. If no start code is found,
  // Open as a whole fails.
  if (forceVideoToolbox4KAlbumCompatible_ && codecContext_->extradata_size > 0) {
    lastError_ = ForceChangeExtradataLevel();
    if (lastError_) return lastError_;
  }
  if (videoToolboxSubstituted_) codecContext_->pix_fmt = AV_PIX_FMT_VIDEOTOOLBOX;
  resampler_.reset();
  // Made for the system AAC encoder only; it delivers S16 at the encoder's rate and layout. Other
  // audio encoders must be given frames that already fit.
  if (useSystemAAC_ && codecContext_->codec_id == AV_CODEC_ID_AAC) {
    if (codecContext_->ch_layout.nb_channels == 0) av_channel_layout_default(&codecContext_->ch_layout, 2);
    const int channels = codecContext_->ch_layout.nb_channels;
    const uint64_t layout =
        codecContext_->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? codecContext_->ch_layout.u.mask : 0;
    resampler_ = std::make_shared<AudioResampler>(codecContext_->time_base);
    resampler_->SetOutFormat(AV_SAMPLE_FMT_S16);
    resampler_->SetOutSampleRate(codecContext_->sample_rate);
    resampler_->SetOutChannel(channels, layout);
  }
  return nullptr;
}

// Never returns 0: it appends packets until the encoder reports a negative code. AVERROR(EAGAIN)
// means that it wants more input and AVERROR_EOF that it is drained, so callers decide which of
// the two is normal.
int FFmpegEncoder::ReceivePackets(std::vector<std::shared_ptr<AVPacket>>& packets) {
  for (;;) {
    std::shared_ptr<KOVPacket> packet;
    int ret = encoder_->ReceivePacket(packet);
    if (ret < 0) return ret;
    // Audio keeps the codec's own duration: the last packet's tells how much of it is padding.
    if (codecContext_->codec_type != AVMEDIA_TYPE_AUDIO) packet->duration = frameDuration_;
    packets.push_back(packet);
  }
}

// One frame may give no packet or several. Packets are appended, so those received before an error
// stay in the caller's list.
std::shared_ptr<Error> FFmpegEncoder::EncodeFrame(const std::shared_ptr<AVFrame>& frame,
                                                  std::vector<std::shared_ptr<AVPacket>>& packets) {
  if (lastError_) return lastError_;
  // A null frame is an error here and does not mean the end of the stream; SendEOF is the way to
  // drain.
  if (!encoder_ || !frame) return NewErrorWithDescription(AVERROR(EINVAL), kFFmpegEncoderDomain, "no frame");
  AVCodecContext* ctx = codecContext_.get();
  if (qualityMode_) frame->quality = ctx->global_quality;
  std::vector<std::shared_ptr<AVFrame>> frames;
  if (ctx->codec_type == AVMEDIA_TYPE_VIDEO) {
    AVColorRange range = frame->color_range;
    // The YUVJ format implies full range even when the field is unset, so it is not reported as a
    // mismatch.
    if (range == AVCOL_RANGE_UNSPECIFIED && frame->format == AV_PIX_FMT_YUVJ420P) range = AVCOL_RANGE_JPEG;
    if (frame->format == AV_PIX_FMT_VIDEOTOOLBOX && ctx->pix_fmt == AV_PIX_FMT_VIDEOTOOLBOX) range = ctx->color_range;
    // Only a warning: the frame is sent on unconverted.
    if (frame->format != ctx->pix_fmt || range != ctx->color_range) {
      LOG(2) << "encode frame pixel format or color range not match with the encoder setting: "
             << "frame format: " << Or(av_get_pix_fmt_name(AVPixelFormat(frame->format)), "unkonwn")
             << ", color range: " << Or(av_color_range_name(range), "unknown")
             << ", encoder setting frame format: " << Or(av_get_pix_fmt_name(ctx->pix_fmt), "unknown")
             << ", color range name: " << Or(av_color_range_name(ctx->color_range), "unknown");
    }
  }
  // A frame that already has the encoder's format, rate and layout skips the resampler and is sent
  // as it is.
  if (resampler_ && ctx->codec_type == AVMEDIA_TYPE_AUDIO &&
      (frame->format != AV_SAMPLE_FMT_S16 || frame->sample_rate != ctx->sample_rate ||
       av_channel_layout_compare(&frame->ch_layout, &ctx->ch_layout) != 0)) {
    int ret = resampler_->Convert(frame.get(), frames);
    if (ret < 0) return NewAVEncoderError(ret, "convert audio frame failed");
  } else {
    frames.push_back(frame);
  }
  for (const auto& f : frames) {
    int ret = encoder_->SendFrame(f);
    if (ret < 0) return NewAVEncoderError(ret, "send frame");
    ret = ReceivePackets(packets);
    // Wanting more input is the expected end of each round. Anything else is an error, the end of
    // stream included, as no end was sent yet.
    if (ret != AVERROR(EAGAIN)) return NewAVEncoderError(ret, "receive packet");
  }
  return nullptr;
}

void FFmpegEncoder::Abandon() {
  if (codecContext_) Encoder::Abandon(codecContext_.get());
}

// Order matters: samples still held in the resampler have to be encoded before the encoder is told
// that the input has ended.
std::shared_ptr<Error> FFmpegEncoder::SendEOF(std::vector<std::shared_ptr<AVPacket>>& packets) {
  if (lastError_) return lastError_;
  if (!encoder_) return nullptr;
  if (resampler_) {
    std::vector<std::shared_ptr<AVFrame>> frames;
    int ret = resampler_->SendEOF(frames);
    if (ret < 0) return NewAVEncoderError(ret, "resampler send eof failed");
    // The remaining frames are still tried after a failure, and the first error is the one
    // returned. In that case the encoder itself is not drained.
    std::shared_ptr<Error> first;
    for (const auto& f : frames) {
      auto r = EncodeFrame(f, packets);
      if (r && !first) first = r;
    }
    if (first) return first;
  }
  int ret = encoder_->SendEOF();
  if (ret < 0) return NewAVEncoderError(ret, "send eof");
  ret = ReceivePackets(packets);
  // Another code than the end of stream is only logged; the packets collected so far stay in the
  // list and the call succeeds.
  if (ret != AVERROR_EOF) LOG(3) << "drain encoder ended with: " << FFmpegErrorToString(ret);
  return nullptr;
}

}  // namespace zor

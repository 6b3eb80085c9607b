/*
 * Opens an FFmpeg decoder from a map of settings and falls back to software when a hardware video
 * decoder or the system AAC decoder won't open. Open loops over DoOpen, which has InitCodecContext
 * choose and fill the codec context and decide whether a retry is allowed, then opens a Decoder on
 * it. Members carry the outcome between the steps: after a failure Open reads codecContext_,
 * systemAudioDecoder_ and hwDecodeDetecting_, and Reset must clear them before the next try.
 */
#include "codec/ffmpeg_decoder.h"

#include <atomic>
#include <cstring>
#include <sstream>

extern "C" {
#include <libavutil/opt.h>
}

#include "av_toolbox/codec_context.h"
#include "av_toolbox/codec_utils.h"
#include "codec/extradata.h"
#include "llog.h"

namespace zor {

namespace {

std::atomic<int32_t> gDecoderIds{0};

// Yields the fallback when the key is absent. T has to be the type the value was stored with, so a
// key read here and again in ParseSettings must use the same type in both places.
template <typename T>
T Get(const OutputSettings& s, OutputSettingKey key, const T& fallback) {
  auto it = s.find(key);
  return it == s.end() ? fallback : any_cast<T>(it->second);
}

// Only a build with the platform's AAC decoder has a system decoder.
bool SystemAACAvailable() { return avcodec_find_decoder_by_name("aac_at") != nullptr; }

const char* CodecName(const AVCodecContext* ctx) { return ctx && ctx->codec ? ctx->codec->name : ""; }

// The result of av_opt_set_int is ignored, so a codec that doesn't know the option goes on without
// it. ParseSettings can therefore send MediaCodec options without checking which codec was chosen.
void SetPrivInt(AVCodecContext* ctx, const char* name, int64_t value) {
  if (ctx->priv_data) av_opt_set_int(ctx->priv_data, name, value, 0);
}

void SetPrivText(AVCodecContext* ctx, const char* name, const std::string& value) {
  if (ctx->priv_data) av_opt_set(ctx->priv_data, name, value.c_str(), 0);
}

}  // namespace

FFmpegDecoder::FFmpegDecoder() : decoderId_(gDecoderIds.fetch_add(1)) {}

FFmpegDecoder::~FFmpegDecoder() { LOG(1) << logPrefix_ << "destructed: " << static_cast<void*>(this); }

// Puts the members that steer an open back to their starting values, so a second DoOpen isn't
// swayed by the first. settings_, spsRewriter_ and the output size are left alone.
void FFmpegDecoder::Reset() {
  decoder_.reset();
  codecContext_.reset();
  pendingPackets_.clear();
  hwDetectingPackets_.clear();
  lastError_.reset();
  hwaccelContext_.reset();
  intraRefreshDropPts_.clear();
  enableVideoHwaccel_ = true;
  copyVideoHwaccel_ = false;
  draining_ = false;
  outputFull_ = false;
  hwDecodeDetecting_ = false;
  intraRefresh_ = false;
  autoSwitchToSoftDecoding_ = true;
  systemAudioDecoder_ = true;
  maxOutFrameCountOnce_ = 2147483647;
  lastPts_ = AV_NOPTS_VALUE;
  prevPts_ = AV_NOPTS_VALUE;
}

// Gathers audio parameters for the failure statistics. Values in the codec context come first, and
// the settings fill those still 0. Open calls this before Reset, which would drop the context.
void FFmpegDecoder::ReportSystemAACFailure(bool atOpen) {
  codecutils::AACodecInfo info;
  info.isEncoder = false;
  info.atOpen = atOpen;
  if (codecContext_) {
    info.channels = codecContext_->ch_layout.nb_channels;
    info.sampleRate = codecContext_->sample_rate;
    info.bitsPerCodedSample = codecContext_->bits_per_coded_sample;
    // u.mask is a channel mask only in native order; a custom order keeps a pointer in the same
    // union.
    if (codecContext_->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) info.channelLayout = codecContext_->ch_layout.u.mask;
  }
  if (!info.channels) info.channels = Get<int>(settings_, OutputSettingKey::kAudioChannels, 0);
  if (!info.sampleRate) info.sampleRate = Get<int>(settings_, OutputSettingKey::kAudioSampleRate, 0);
  if (!info.channelLayout) info.channelLayout = Get<uint64_t>(settings_, OutputSettingKey::kAudioChannelLayout, 0);
  codecutils::SystemAACodecStatisticsCollector::Inst().AddSystemDecoderFailureStatistics(info);
}

// Returns null on success, otherwise the error of the last try. At most two rounds run: the retry
// switches the failed hardware or system AAC path off, InitCodecContext then leaves
// hwDecodeDetecting_ unset, and a second failure is returned.
std::shared_ptr<Error> FFmpegDecoder::Open(const OutputSettings& settings) {
  OutputSettings s = settings;
  for (;;) {
    std::shared_ptr<Error> r = DoOpen(s);
    if (!r) return r;
    // Without a context, either the codec id is unknown or no decoder context could be created,
    // software included, so a retry would gain nothing.
    if (!codecContext_) {
      LOG(1) << logPrefix_ << "Codec unsupport, failed open: " << *r;
      return r;
    }
    if (!hwDecodeDetecting_) return r;
    s = settings;
    if (systemAudioDecoder_ && codecContext_->codec_id == AV_CODEC_ID_AAC) {
      LOG(3) << logPrefix_ << "open system aac decoder failed, " << *r << " switch to software decoding";
      s[OutputSettingKey::kPreferSystemAudioDecoder] = false;
      ReportSystemAACFailure(true);
    } else {
      LOG(3) << logPrefix_ << "hardware decoder detecting finish, not support resolution: " << codecContext_->width
             << "x" << codecContext_->height << " is not supported, failed open: " << *r
             << "switch to software decoding";
      s[OutputSettingKey::kEnableVideoHwaccel] = false;
    }
    // Has to come last, since the branches above still read codecContext_. The retry depends on
    // it: InitCodecContext creates a software context only while codecContext_ is null, so a kept
    // one would be opened again.
    Reset();
  }
}

std::shared_ptr<Error> FFmpegDecoder::DoOpen(const OutputSettings& settings) {
  settings_ = settings;
  std::shared_ptr<Error> r = InitCodecContext(settings);
  if (r) {
    lastError_ = r;
    return r;
  }
  decoder_ = std::make_unique<Decoder>(codecContext_);
  int code = decoder_->Open();
  if (code != 0) {
    lastError_ = NewAVDecoderError(code, "Open Decoder");
    return lastError_;
  }
  LOG(0) << logPrefix_ << "Open FFmpegDecoder:" << CodecName(codecContext_.get()) << ", "
         << static_cast<void*>(decoder_.get());
  // Software decoding is settled by now and can be reported. Audio codecs get here too, because
  // InitCodecContext turns enableVideoHwaccel_ off for them; with hardware still enabled, nothing
  // is reported here.
  if (!enableVideoHwaccel_) Notify(false);
  if (codecContext_->hw_frames_ctx) {
    hwaccelContext_ = std::make_shared<HwaccelContext>(codecContext_->hw_frames_ctx);
    LOG(1) << logPrefix_ << "set hwaccel decode context";
  }
  // Replaces a four-channel layout with FFmpeg's default for that count: quad, mask 0x33, would
  // become 4.0, mask 0x107. The old layout is uninitialised first because a custom one owns
  // memory.
  if (systemAudioDecoder_ && codecContext_->ch_layout.nb_channels == 4) {
    AVChannelLayout four{};
    av_channel_layout_default(&four, 4);
    LOG(2) << logPrefix_ << "modify output channel layout from " << codecContext_->ch_layout.u.mask << " to "
           << four.u.mask;
    av_channel_layout_uninit(&codecContext_->ch_layout);
    codecContext_->ch_layout = four;
  }
  return nullptr;
}

void FFmpegDecoder::Notify(bool hwaccel) {
  if (!videoDecoderInfoObserver_ || !codecContext_) return;
  VideoDecoderInfo info;
  info.decoderId = decoderId_;
  info.hwaccel = hwaccel;
  info.copyHwaccel = copyVideoHwaccel_;
  info.codecId = int32_t(codecContext_->codec_id);
  videoDecoderInfoObserver_(info);
}

// Tries a hardware or system context first where the settings allow it, then software. The video
// flags are corrected to match a software fallback, so later steps can go by them instead of the
// request.
std::shared_ptr<Error> FFmpegDecoder::InitCodecContext(const OutputSettings& s) {
  const AVCodecID codec = Get<AVCodecID>(s, OutputSettingKey::kCodecID, AV_CODEC_ID_H264);
  enableVideoHwaccel_ = Get<bool>(s, OutputSettingKey::kEnableVideoHwaccel, true);
  copyVideoHwaccel_ = Get<bool>(s, OutputSettingKey::kCopyVideoHwaccel, false);
  preferOfficialHwaccel_ = Get<bool>(s, OutputSettingKey::kPreferOfficialHwaccel, false);
  const AVCodecDescriptor* d = avcodec_descriptor_get(codec);
  if (!d) {
    return NewErrorWithDescription(-57011001, kAVDecoderErrorDomain, "no this codec: " + std::to_string(int(codec)));
  }
  const bool video = d->type == AVMEDIA_TYPE_VIDEO;
  if (!video) enableVideoHwaccel_ = false;
  const std::string label = Get<std::string>(s, OutputSettingKey::kDecoderName, "");
  logPrefix_ = std::string(d->name) + "[id:" + std::to_string(decoderId_) + "]" +
               (label.empty() ? "" : "(" + label + ")") + " ";
  systemAudioDecoder_ = Get<bool>(s, OutputSettingKey::kPreferSystemAudioDecoder, true) &&
                        codec == AV_CODEC_ID_AAC && SystemAACAvailable();
  if (enableVideoHwaccel_ || systemAudioDecoder_) {
    codecContext_ = NewAVHwaccelDecodeContextFromID(codec, copyVideoHwaccel_, preferOfficialHwaccel_, nullptr,
                                                    HWVideoAccelType::kNone);
  }
  // Null here means that no hardware was asked for or none could be created. Clearing the video
  // flags keeps the code below from arming a video retry, as the context is already a software
  // one.
  if (!codecContext_) {
    codecContext_ = NewAVDecodeContextFromID(codec);
    enableVideoHwaccel_ = false;
    copyVideoHwaccel_ = false;
    if (!codecContext_) {
      return NewErrorWithDescription(-57011001, kAVDecoderErrorDomain,
                                     std::string("Codec ") + d->name + " not support");
    }
  }
  // Must run before ParseSettings: it creates spsRewriter_, which the extradata case there uses to
  // filter the bytes.
  ProcessVideoOutputSettings(codec, s);
  ParseSettings(s);
  // Checked after ParseSettings, which may have just set the flag from
  // kAutoSwitchToSoftwareDecoding. With it false, detection stays off and Open hands back the
  // first error.
  if (autoSwitchToSoftDecoding_) {
    if (enableVideoHwaccel_ && video) {
      hwDecodeDetecting_ = true;
      LOG(1) << logPrefix_ << "video hw decode detecting enabled";
    }
    if (systemAudioDecoder_) {
      hwDecodeDetecting_ = true;
      LOG(1) << logPrefix_ << "audio hw decode detecting enabled";
    }
  }
  return nullptr;
}

// Turns video output settings into codec options. The videotoolboxasync decoders take them as
// private options, while FFmpeg's own h264 and hevc with VideoToolbox take them through the record
// behind ctx->opaque.
void FFmpegDecoder::ProcessVideoOutputSettings(AVCodecID codec, const OutputSettings& s) {
  AVCodecContext* ctx = codecContext_.get();
  outputWidth_ = 0;
  outputHeight_ = 0;
  if (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC) {
    refreshCount_ = Get<int>(s, OutputSettingKey::kIntraRefreshCount, 0);
    int w = Get<int>(s, OutputSettingKey::kVideoOutputWidth, 0);
    int h = Get<int>(s, OutputSettingKey::kVideoOutputHeight, 0);
    bool taken = w >= 1 && h >= 1;
    if (!taken) {
      const double f = Get<double>(s, OutputSettingKey::kVideoOutputScaleFactor, 1.0);
      // Accepts only real downscaling. The margins treat a factor stored as almost 1 or almost 0
      // as no scaling, and factors above 1 are ignored too.
      if (f > 0.00001 && f < 0.99999) {
        const int bw = Get<int>(s, OutputSettingKey::kVideoWidth, 0);
        const int bh = Get<int>(s, OutputSettingKey::kVideoHeight, 0);
        if (bw < 1 || bh < 1) {
          LOG(2) << logPrefix_ << "kVideoOutputScaleFactor require kVideoWidth and kVideoHeight";
        } else {
          w = int(bw * f);
          h = int(bh * f);
          taken = true;
        }
      }
    }
    if (taken) {
      // Rounds up to even numbers, which 4:2:0 chroma needs. A 1919x1081 source at factor 0.5 is
      // truncated to 959x540 and becomes 960x540 here. A side truncated to 0 stays 0 and fails the
      // check below.
      w = (w + 1) & ~1;
      h = (h + 1) & ~1;
      if (w > 0 && h > 0) {
        SetPrivInt(ctx, "cv_pix_width", w);
        SetPrivInt(ctx, "cv_pix_height", h);
        // The cast relies on opaque pointing to a VideoToolboxDecodeOptions whenever the pixel
        // format is VideoToolbox.
        if (ctx->opaque && ctx->pix_fmt == AV_PIX_FMT_VIDEOTOOLBOX) {
          auto* record = static_cast<VideoToolboxDecodeOptions*>(ctx->opaque);
          record->cv_pix_width = w;
          record->cv_pix_height = h;
        }
        outputWidth_ = w;
        outputHeight_ = h;
      }
    }
  }
  force10bitToNv12_ = Get<bool>(s, OutputSettingKey::kForce10bitVideoOutputNV12, false);
  const int v = Get<int>(s, OutputSettingKey::kCmFormatDescriptionFromExtradata, -1);
  const std::string name = CodecName(ctx);
  if (name == "hevc_videotoolboxasync") {
    LOG(1) << logPrefix_ << "hevc_videotoolboxasync output color space set to auto";
    SetPrivText(ctx, "cv_pix_fmt_type", "auto");
    if (force10bitToNv12_) SetPrivText(ctx, "force_10bit_output_nv12", "1");
    SetPrivInt(ctx, "cm_video_format_description_create_from_extradata", v);
  } else if (name == "h264_videotoolboxasync") {
    auto it = s.find(OutputSettingKey::kCodecOutputColorSpace);
    const int space = it == s.end() ? 2 : int(any_cast<CodecOutputColorSpace>(it->second));
    if (space == 0) {
      LOG(1) << logPrefix_ << "codec output color space set to video range";
      SetPrivText(ctx, "cv_pix_fmt_type", "kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange");
    } else if (space == 1) {
      LOG(1) << logPrefix_ << "codec output color space set to full range";
      SetPrivText(ctx, "cv_pix_fmt_type", "kCVPixelFormatType_420YpCbCr8BiPlanarFullRange");
    } else if (space == 2) {
      LOG(1) << logPrefix_ << "codec output color space set to auto";
      SetPrivText(ctx, "cv_pix_fmt_type", "auto");
    }
    SetPrivInt(ctx, "cm_video_format_description_create_from_extradata", v);
  } else if ((name == "h264" || name == "hevc") && ctx->pix_fmt == AV_PIX_FMT_VIDEOTOOLBOX && ctx->opaque) {
    // FFmpeg's h264 and hevc decoders keep the same name with and without hardware, so the pixel
    // format and the record are what tell the VideoToolbox case apart.
    auto* record = static_cast<VideoToolboxDecodeOptions*>(ctx->opaque);
    if (name == "hevc") record->force_10bit_output_nv12 = force10bitToNv12_;
    record->cm_video_format_description_create_from_extradata = v;
  }
  if (Get<bool>(s, OutputSettingKey::kLowDelayDecode, false)) {
    if (codec == AV_CODEC_ID_H264) {
      // Provisional: ParseSettings drops the rewriter again if ShouldFilter turns the extradata
      // down.
      spsRewriter_ = std::make_shared<H264MetadataBsfFilter>();
      LOG(1) << logPrefix_ << "hint we may need to rewrite h264 sps";
    } else {
      spsRewriter_.reset();
    }
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  } else {
    // Reset doesn't touch spsRewriter_, so one left by an earlier open has to be dropped here.
    spsRewriter_.reset();
  }
}

// Copies settings into the codec context and builds one log line on the way. Entries come in the
// map's own order, not the order of the cases. Some cases only log, because the value was used
// earlier; they show the request, not the outcome, so hwaccel may read as enabled after a software
// fallback.
void FFmpegDecoder::ParseSettings(const OutputSettings& s) {
  AVCodecContext* ctx = codecContext_.get();
  std::ostringstream summary;
  using K = OutputSettingKey;
  for (const auto& entry : s) {
    const any& value = entry.second;
    switch (entry.first) {
      case K::kCodecID: {
        const AVCodecDescriptor* d = avcodec_descriptor_get(any_cast<AVCodecID>(value));
        summary << "codec: " << (d ? d->name : "null");
        break;
      }
      case K::kEnableVideoHwaccel:
        summary << ", enable video hwaccel: " << any_cast<bool>(value);
        break;
      case K::kCopyVideoHwaccel:
        summary << ", copy video hwaccel: " << any_cast<bool>(value);
        break;
      case K::kVideoThreads:
        ctx->thread_count = any_cast<int>(value);
        summary << ", threads: " << ctx->thread_count;
        break;
      case K::kDownsamplingFactor: {
        const int factor = any_cast<int>(value);
        if (strcmp(CodecName(ctx), "libjpeg-turbo") == 0) {
          SetPrivText(ctx, "jpegturbo_decode_downsampling_factor", std::to_string(factor));
          summary << ", downsampling factor: " << factor;
        }
        break;
      }
      case K::kExtradata: {
        Extradata extradata = any_cast<Extradata>(value);
        // Frees and clears the old buffer first, so empty extradata ends as a null pointer with
        // size 0 instead of keeping stale bytes.
        av_freep(&ctx->extradata);
        ctx->extradata_size = 0;
        if (spsRewriter_ && !H264MetadataBsfFilter::ShouldFilter(ctx, extradata)) spsRewriter_.reset();
        if (spsRewriter_) {
          LOG(2) << logPrefix_ << " apply h264 sps rewriter";
          extradata = spsRewriter_->FilterExtradata(extradata);
        }
        if (extradata.size() > 0) {
          // FFmpeg requires zeroed padding after the extradata, since its bitstream readers may
          // read past the end; extradata_size leaves it out. The av_malloc family is needed
          // because FFmpeg frees the buffer with the context.
          ctx->extradata = static_cast<uint8_t*>(av_mallocz(size_t(extradata.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
          CHECK(ctx->extradata != nullptr) << "av_mallocz extradata failed.";
          memcpy(ctx->extradata, extradata.data(), size_t(extradata.size()));
          ctx->extradata_size = extradata.size();
        }
        summary << ", extradata size: " << extradata.size();
        break;
      }
      case K::kEglContext: {
        void* egl = any_cast<void*>(value);
        if (egl) summary << ", egl context: " << egl;
        break;
      }
      case K::kMaxOutFrameCountOnce: {
        const int limit = any_cast<int>(value);
        if (limit >= 1) {
          maxOutFrameCountOnce_ = limit;
          summary << ", max out frame count once time: " << limit;
        }
        break;
      }
      case K::kVideoWidth:
        ctx->width = any_cast<int>(value);
        summary << ", width:" << ctx->width;
        break;
      case K::kVideoHeight:
        ctx->height = any_cast<int>(value);
        summary << ", height:" << ctx->height;
        break;
      case K::kVideoFramerate: {
        ctx->framerate = any_cast<AVRational>(value);
        summary << ", fps: " << (ctx->framerate.den ? double(ctx->framerate.num) / ctx->framerate.den : 0.0);
        break;
      }
      case K::kAutoSwitchToSoftwareDecoding:
        autoSwitchToSoftDecoding_ = any_cast<bool>(value);
        summary << ", auto switch to software decoding: " << autoSwitchToSoftDecoding_;
        break;
      case K::kPreferOfficialHwaccel:
        summary << ", prefer official hwaccel: " << preferOfficialHwaccel_;
        break;
      case K::kBitsPerCodedSample:
        ctx->bits_per_coded_sample = any_cast<int>(value);
        summary << ", bits_per_coded_sample: " << ctx->bits_per_coded_sample;
        break;
      case K::kAudioSampleFormat:
        ctx->sample_fmt = AVSampleFormat(any_cast<int>(value));
        summary << ", sample_fmt: " << int(ctx->sample_fmt);
        break;
      case K::kAudioSampleRate:
        ctx->sample_rate = any_cast<int>(value);
        summary << ", sample_rate: " << ctx->sample_rate;
        break;
      case K::kAudioChannelLayout: {
        const uint64_t mask = any_cast<uint64_t>(value);
        av_channel_layout_uninit(&ctx->ch_layout);
        if (mask) av_channel_layout_from_mask(&ctx->ch_layout, mask);
        summary << ", channel_layout: " << mask;
        break;
      }
      case K::kAudioChannels: {
        const int channels = any_cast<int>(value);
        // A layout mask given as well wins; a bare count gets the default order.
        if (ctx->ch_layout.nb_channels != channels) {
          // Runs only when the counts differ. Mask 0x3 with 2 channels stays as it is; with 6
          // channels, a layout already set from that mask gives way to the default for six.
          av_channel_layout_uninit(&ctx->ch_layout);
          av_channel_layout_default(&ctx->ch_layout, channels);
        }
        summary << ", channels: " << channels;
        break;
      }
      case K::kPktTimebase:
        ctx->pkt_timebase = any_cast<AVRational>(value);
        summary << ", pkt_timebase: {" << ctx->pkt_timebase.num << "," << ctx->pkt_timebase.den << "}";
        break;
      case K::kMediaCodecPriority:
        SetPrivInt(ctx, "mediacodec_priority", any_cast<int>(value));
        summary << ", mc_priority: " << any_cast<int>(value);
        break;
      case K::kMediaCodecLowLatency:
        SetPrivInt(ctx, "mediacodec_low_latency", any_cast<int>(value));
        summary << ", mc_low_latency: " << any_cast<int>(value);
        break;
      case K::kCpuReadUsage:
        SetPrivInt(ctx, "ahardwarebuffer_with_cpu_read_usage", any_cast<bool>(value) ? 1 : 0);
        summary << ", cpu read usage: " << any_cast<bool>(value);
        break;
      case K::kOperatingRate:
        SetPrivInt(ctx, "mediacodec_operating_rate", any_cast<int>(value));
        summary << ", operating-rate: " << any_cast<int>(value);
        break;
      case K::kDontSetYuv420Flexible:
        if (any_cast<bool>(value)) {
          ctx->hwaccel_flags |= 0x400;
          summary << ", don't set yuv420flexible";
        }
        break;
      case K::kPreferSystemAudioDecoder:
        summary << ", preferSystemAudioDecoder: " << any_cast<bool>(value);
        break;
      case K::kImageReaderMaxImages:
        SetPrivInt(ctx, "imagereader_max_images", any_cast<int>(value));
        summary << ", max-images: " << any_cast<int>(value);
        break;
      case K::kForce10bitVideoOutputNV12:
        summary << ", force10bitVideoOutputNV12: " << any_cast<bool>(value);
        break;
      case K::kVideoOutputWidth:
        summary << ", outWidth:" << any_cast<int>(value);
        break;
      case K::kVideoOutputHeight:
        summary << ", outHeight:" << any_cast<int>(value);
        break;
      case K::kVideoOutputScaleFactor:
        summary << ", outScaleFactor:" << any_cast<double>(value);
        break;
      // Keys such as kLowDelayDecode take effect in ProcessVideoOutputSettings and don't appear in
      // the log line.
      default:
        break;
    }
  }
  LOG(1) << logPrefix_ << "settings: " << summary.str();
}

// The number is an AVSampleFormat for audio and an AVPixelFormat otherwise, so the caller has to
// know the media type. FFmpeg's NONE is -1 in both enums, so a failed open and an undetermined
// format look the same.
int FFmpegDecoder::Format() const {
  if (lastError_ || !codecContext_) return -1;
  return codecContext_->codec_type == AVMEDIA_TYPE_AUDIO ? int(codecContext_->sample_fmt)
                                                         : int(codecContext_->pix_fmt);
}

}  // namespace zor

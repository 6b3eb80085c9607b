/*
 * Creates FFmpeg codec contexts by id, by name or through a table of hardware codecs, and wraps
 * them in shared pointers whose deleters also release what was attached. Each creator looks up the
 * codec, then goes through one helper that allocates the context. Decode contexts may carry a
 * record in `opaque`, whose type depends on the decoder. None of the creators opens the codec;
 * they return null when it isn't found.
 */
#include "av_toolbox/codec_context.h"

#include <cstring>

extern "C" {
#include <libavcodec/videotoolbox.h>
}

#include "av_toolbox/av_error.h"
#include "llog.h"

namespace zor {

namespace {

void FreeDecodeContext(AVCodecContext* ctx) {
  // What the VideoToolbox callback installed goes with the context, also when
  // no Decoder released it first or the pixel format no longer names it.
  const bool vt_callback = ctx->get_format == &UseVideoToolboxPixelFormat;
  if (vt_callback && ctx->hwaccel_context) av_videotoolbox_default_free(ctx);
  // `opaque` is an untyped pointer, so the pixel format or the installed callback decides which
  // type to delete. The wrong cast here would corrupt memory.
  if (ctx->opaque && ctx->pix_fmt == AV_PIX_FMT_CUDA) {
    auto* record = static_cast<CuvidDecodeOpaque*>(ctx->opaque);
    // Drops the record's own reference to the buffer before the record goes.
    av_buffer_unref(&record->buffer);
    delete record;
    ctx->opaque = nullptr;
    LOG(0) << "unref cuvid decode opaque.";
  } else if (ctx->opaque && (ctx->pix_fmt == AV_PIX_FMT_VIDEOTOOLBOX || vt_callback)) {
    delete static_cast<VideoToolboxDecodeOptions*>(ctx->opaque);
    ctx->opaque = nullptr;
  }
  // Comes last: the steps above read fields of the context, and FFmpeg doesn't free `opaque`
  // itself.
  avcodec_free_context(&ctx);
}

void FreeEncodeContext(AVCodecContext* ctx) { avcodec_free_context(&ctx); }

void CloseAndFreeEncodeContext(AVCodecContext* ctx) {
  avcodec_close(ctx);
  avcodec_free_context(&ctx);
}

// `codec` must not be null, as its name is read when the allocation fails. The deleter runs when
// the last shared reference goes.
std::shared_ptr<AVCodecContext> MakeContext(const AVCodec* codec, void (*deleter)(AVCodecContext*)) {
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) {
    LOG(3) << "avcodec_alloc_context3 failed: " << codec->name;
    return nullptr;
  }
  return std::shared_ptr<AVCodecContext>(ctx, deleter);
}

}  // namespace

// A null result means that there is no entry for the codec, and NewAVHwaccelDecodeContextFromID
// then returns null as well.
const char* HwaccelDecoderName(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_H264: return "h264_videotoolboxasync";
    case AV_CODEC_ID_HEVC: return "hevc_videotoolboxasync";
    case AV_CODEC_ID_MJPEG: return "mjpeg_videotoolbox_decoder";
    // No system AAC codec here: FFmpeg's own.
    case AV_CODEC_ID_AAC: return "aac";
    default: return nullptr;
  }
}

const char* HwaccelEncoderName(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_MJPEG: return "mjpeg_videotoolbox_encoder";
    case AV_CODEC_ID_H264: return "h264_videotoolbox";
    case AV_CODEC_ID_HEVC: return "hevc_videotoolbox";
    case AV_CODEC_ID_AAC: return "aac";
    default: return nullptr;
  }
}

std::shared_ptr<AVCodecContext> NewAVDecodeContextFromID(AVCodecID id) {
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) {
    LOG(2) << "unable to find decoder ID:" << int(id);
    return nullptr;
  }
  return MakeContext(codec, &FreeDecodeContext);
}

std::shared_ptr<AVCodecContext> NewAVDecodeContextFromName(const std::string& name, void* user) {
  const AVCodec* codec = avcodec_find_decoder_by_name(name.c_str());
  if (!codec) {
    LOG(2) << "unable to find decoder:" << name;
    return nullptr;
  }
  auto ctx = MakeContext(codec, &FreeDecodeContext);
  // Only these two decoders get a record that carries `user`; for any other name the argument is
  // ignored.
  if (ctx && (name == "h264_cuvid" || name == "hevc_cuvid")) {
    auto* record = new CuvidDecodeOpaque;
    record->user = user;
    ctx->opaque = record;
  }
  return ctx;
}

// The unnamed parameters have no effect. With the stock flag, H.264 and HEVC use the decoder found
// by id plus a VideoToolbox callback; everything else goes through the name table.
std::shared_ptr<AVCodecContext> NewAVHwaccelDecodeContextFromID(AVCodecID id, bool, bool use_stock_videotoolbox,
                                                                void*, HWVideoAccelType) {
  if (use_stock_videotoolbox && (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC)) {
    auto ctx = NewAVDecodeContextFromID(id);
    if (ctx) {
      ctx->opaque = new VideoToolboxDecodeOptions;
      // Set before the codec is opened, so that IsStockVideoToolboxDecoder and the deleter
      // recognise the context from the start.
      ctx->pix_fmt = AV_PIX_FMT_VIDEOTOOLBOX;
      ctx->get_format = &UseVideoToolboxPixelFormat;
    }
    return ctx;
  }
  const char* name = HwaccelDecoderName(id);
  if (!name) return nullptr;
  return NewAVDecodeContextFromName(name, nullptr);
}

// Callback with which FFmpeg asks for the output format. It attaches a VideoToolbox context on
// first use and doesn't look at the list of offered formats. AV_PIX_FMT_NONE tells FFmpeg that no
// format could be chosen.
AVPixelFormat UseVideoToolboxPixelFormat(AVCodecContext* ctx, const AVPixelFormat*) {
  // On a repeated call the context already attached is kept; a second one would replace the
  // pointer and leak the first.
  if (ctx->hwaccel_context) return AV_PIX_FMT_VIDEOTOOLBOX;
  AVVideotoolboxContext* vt = av_videotoolbox_alloc_context();
  if (!vt) {
    LOG(3) << "av_videotoolbox_alloc_context failed";
    return AV_PIX_FMT_NONE;
  }
  const VideoToolboxDecodeOptions defaults;
  // A non-null `opaque` must point to VideoToolboxDecodeOptions, as the cast can't check it.
  // Without one the default options apply.
  const auto* options = ctx->opaque ? static_cast<const VideoToolboxDecodeOptions*>(ctx->opaque) : &defaults;
  vt->cv_pix_width = options->cv_pix_width;
  vt->cv_pix_height = options->cv_pix_height;
  vt->force_10bit_output_nv12 = options->force_10bit_output_nv12;
  vt->cm_video_format_description_create_from_extradata = options->cm_video_format_description_create_from_extradata;
  int ret = av_videotoolbox_default_init2(ctx, vt);
  if (ret < 0) {
    LOG(3) << "av_videotoolbox_default_init err:" << FFmpegErrorToString(ret);
    // The init call has stored `vt` in the codec context by now, so it is released through `ctx`,
    // which also clears the pointer that the check at the top relies on.
    av_videotoolbox_default_free(ctx);
    return AV_PIX_FMT_NONE;
  }
  LOG(1) << "use videotoolbox decode.";
  return AV_PIX_FMT_VIDEOTOOLBOX;
}

// True for a context in VideoToolbox format whose decoder is neither of the two async ones: "h264"
// qualifies, "h264_videotoolboxasync" doesn't.
bool IsStockVideoToolboxDecoder(const AVCodecContext* ctx) {
  if (ctx->pix_fmt != AV_PIX_FMT_VIDEOTOOLBOX || !ctx->codec) return false;
  return strcmp(ctx->codec->name, "h264_videotoolboxasync") != 0 && strcmp(ctx->codec->name, "hevc_videotoolboxasync") != 0;
}

std::shared_ptr<AVCodecContext> NewAVEncodeContextFromID(AVCodecID id) {
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) {
    LOG(2) << "unable to find encoder, ID:" << int(id);
    return nullptr;
  }
  return MakeContext(codec, &FreeEncodeContext);
}

std::shared_ptr<AVCodecContext> NewAVEncodeContextFromName(const std::string& name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (!codec) {
    LOG(2) << "unable to find encoder name:" << name;
    return nullptr;
  }
  // Contexts made by name are closed explicitly before they are freed, unlike those made by id.
  // This includes the hardware encoders, which are created through this function.
  return MakeContext(codec, &CloseAndFreeEncodeContext);
}

// The acceleration type is ignored; the codec id alone picks the encoder, and an id outside the
// table gives null.
std::shared_ptr<AVCodecContext> NewAVHwaccelEncodeContextFromID(AVCodecID id, HWVideoAccelType) {
  const char* name = HwaccelEncoderName(id);
  if (!name) return nullptr;
  return NewAVEncodeContextFromName(name);
}

}  // namespace zor

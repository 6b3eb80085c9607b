// Codec contexts made per codec id or name, and the hardware codec choice.
// Contexts come back unopened; a null handle means the codec is missing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zor {

// Kept in callers' settings; the factories choose by codec id alone.
enum class HWVideoAccelType {
  kNone = 0,
  kVideoToolbox = 1,
  kCUVID = 2,
  kQSV = 3,
  kCUDA = 4,
};

// Put into `opaque` of a stock H.264/HEVC decoder prepared for the
// VideoToolbox acceleration; owned and freed by the context's deleter.
struct VideoToolboxDecodeOptions {
  int32_t cv_pix_width = 0;   // 0: the coded width
  int32_t cv_pix_height = 0;  // 0: the coded height
  bool force_10bit_output_nv12 = false;
  int32_t cm_video_format_description_create_from_extradata = -1;  // -1 auto, 0 no, 1 yes
};

// Put into `opaque` of the CUVID decoders.
struct CuvidDecodeOpaque {
  AVBufferRef* buffer = nullptr;
  void* user = nullptr;
};

std::shared_ptr<AVCodecContext> NewAVDecodeContextFromID(AVCodecID id);
std::shared_ptr<AVCodecContext> NewAVDecodeContextFromName(const std::string& name, void* user);
// Only the id and use_stock_videotoolbox are read.
std::shared_ptr<AVCodecContext> NewAVHwaccelDecodeContextFromID(AVCodecID id, bool unused_flag,
                                                                bool use_stock_videotoolbox, void* unused_user,
                                                                HWVideoAccelType type);
// get_format of stock H.264/HEVC contexts: attaches the VideoToolbox
// acceleration once; AV_PIX_FMT_NONE when that fails.
AVPixelFormat UseVideoToolboxPixelFormat(AVCodecContext* ctx, const AVPixelFormat* offered);
// A stock decoder context with the acceleration attached (pix_fmt
// AV_PIX_FMT_VIDEOTOOLBOX, not one of the asynchronous decoders).
bool IsStockVideoToolboxDecoder(const AVCodecContext* ctx);
std::shared_ptr<AVCodecContext> NewAVEncodeContextFromID(AVCodecID id);
std::shared_ptr<AVCodecContext> NewAVEncodeContextFromName(const std::string& name);
std::shared_ptr<AVCodecContext> NewAVHwaccelEncodeContextFromID(AVCodecID id, HWVideoAccelType type);

// Names of the hardware codecs for an id; null for ids without one.
const char* HwaccelDecoderName(AVCodecID id);
const char* HwaccelEncoderName(AVCodecID id);

}  // namespace zor

/*
 * Reads the colour description of H.264 and HEVC streams from their extradata.
 * RetriveColorInfoFromExtraData checks the codec and the bytes, ReadSpsColour has FFmpeg extract
 * and decode the SPS, and ColourOf brings the codec's own info struct to one common form. A
 * failure on the way gives false and leaves the caller's struct as it was.
 */
#include "av_toolbox/color_info.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/extradata_parse.h>
#include <libavutil/error.h>
}

#include "av_toolbox/av_error.h"
#include "llog.h"

namespace zor {
namespace codecutils {

namespace {

struct SpsColour {
  bool present = false;
  bool full_range = false;
  int primaries = AVCOL_PRI_UNSPECIFIED;
  int transfer = AVCOL_TRC_UNSPECIFIED;
  int matrix = AVCOL_SPC_UNSPECIFIED;
};

// A template because the H.264 and HEVC info structs are separate types that share these field
// names.
template <typename Info>
SpsColour ColourOf(const Info& info) {
  SpsColour c;
  c.present = info.colour_description_present_flag != 0;
  c.full_range = info.full_range > 0;
  c.primaries = info.color_primaries;
  c.transfer = info.color_trc;
  c.matrix = info.colorspace;
  return c;
}

// Parses the extradata's first SPS; negative FFmpeg error on failure.
int ReadSpsColour(const uint8_t* extradata, int size, bool hevc, SpsColour* out) {
  AVBufferRef* sps = nullptr;
  AVBufferRef* pps = nullptr;
  int ret = hevc ? av_h265_extradata_parse(nullptr, extradata, size, &sps, &pps)
                 : av_h264_extradata_parse(nullptr, extradata, size, &sps, &pps);
  // A parse that succeeds without an SPS counts as invalid data, so the info calls below never get
  // a null buffer.
  if (ret >= 0 && !sps) ret = AVERROR_INVALIDDATA;
  if (ret >= 0) {
    if (hevc) {
      AVHEVCSPSInfo info{};
      ret = av_h265_sps_get_info(sps, &info);
      if (ret >= 0) *out = ColourOf(info);
    } else {
      AVH264SPSInfo info{};
      ret = av_h264_sps_get_info(sps, &info);
      if (ret >= 0) *out = ColourOf(info);
    }
  }
  // Reached on success and failure alike; av_buffer_unref accepts a buffer that was never set.
  av_buffer_unref(&sps);
  av_buffer_unref(&pps);
  return ret;
}

}  // namespace

bool RetriveColorInfoFromExtraData(const uint8_t* extradata, int size, AVCodecID codec, ColorInfo* info) {
  if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) return false;
  if (!extradata || size <= 0) {
    LOG(3) << "invalid args, ptr: " << static_cast<const void*>(extradata) << ", size: " << size
           << ", codec: " << avcodec_get_name(codec);
    return false;
  }
  SpsColour colour;
  int ret = ReadSpsColour(extradata, size, codec == AV_CODEC_ID_HEVC, &colour);
  if (ret < 0) {
    LOG(3) << "parse extradata failed, " << FFmpegErrorToString(ret);
    return false;
  }
  if (!colour.present) {
    LOG(2) << "sps does not contain color info";
    return false;
  }
  // A null info is allowed and turns the call into a mere test for a colour description.
  if (info) {
    info->range = colour.full_range ? 2 : 1;
    info->matrix = colour.matrix;
    info->primaries = colour.primaries;
    info->transfer = colour.transfer;
  }
  return true;
}

}  // namespace codecutils
}  // namespace zor

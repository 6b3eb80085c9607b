// Small FFmpeg helpers of the recognisers.
#pragma once

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zor {
namespace mp4repair {

// Owned empty frame; null inside when the allocation failed.
std::shared_ptr<AVFrame> NewFrame();

// log2_max_frame_num and whether field pictures are allowed, from the SPS that the
// first PPS of H.264 extradata names: 1 found, 0 no SPS, negative parse error.
int ReadH264Sps(const uint8_t* extradata, int size, int32_t* frameNumBits, bool* fieldPicAllowed);

// One audio decode call; returns the input bytes it consumed or a negative error.
int DecodeAudioConsumed(AVCodecContext* context, AVFrame* frame, int* gotFrame, AVPacket* packet);

// Length in bits of the frame an ALAC decoder context decoded last, or a negative error.
int AlacFrameBits(const AVCodecContext* context);

}  // namespace mp4repair
}  // namespace zor

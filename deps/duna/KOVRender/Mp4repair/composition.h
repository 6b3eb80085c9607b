// Presentation order of video samples rebuilt from the picture order counts of their slices.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct AVCodecContext;

namespace zor {
namespace mp4repair {

// Picture order count of each sample, in decode order, read by FFmpeg's parser of the stream's
// codec with the reference's parameter sets. False when a sample has none (not H.264 or HEVC,
// or bytes the parser does not take).
bool PictureOrderCounts(const AVCodecContext* reference, int64_t samples,
                        const std::function<const uint8_t*(int64_t index, int32_t* size)>& sampleBytes,
                        std::vector<int32_t>* pocs);

// Composition offsets (presentation minus decode time, plus `shift`, never negative) of samples with
// the given decode durations. A new coded sequence starts at a sync sample whose count goes back.
// Empty when every sample shows in decode order.
std::vector<int32_t> CompositionOffsets(const std::vector<int32_t>& pocs, const std::vector<bool>& sync,
                                        const std::vector<int32_t>& durations, int32_t* shift);

}  // namespace mp4repair
}  // namespace zor

// Kernels of the second Metal version, compiled by the context under "SIHV2".
#include "singleImageHdrMetalV2.h"

namespace lumo {

// In dark areas the lift is capped: gray 32 gives w = 0.25, so e is at most 40 and ratio at most
// 41 / 33. A ratio above 1 is pulled towards 1 by a table weight per channel, and the smallest
// result serves all three, which keeps their proportions. Otherwise, with e above 230, it fades to
// 1: e = 242.5 gives w = 0.25, and 255 leaves the colour unchanged. Overflow scales all channels
// by 255 / max, so 300, 150, 75 becomes 255, 128, 64, where a plain clamp would shift the hue.
const char* const kSingleImageHdrV2KernelSrc = R"METAL(
#include <metal_stdlib>
#include <metal_math>
using namespace metal;

kernel void cvt2ScaledGrayKernel(texture2d<half, access::read> bgraTex [[texture(0)]],
                                 texture2d<half, access::write> scaledGrayTex [[texture(1)]],
                                 uint2 gid [[thread_position_in_grid]]) {
  const uint gw = scaledGrayTex.get_width(), gh = scaledGrayTex.get_height();
  if (gid.x >= gw || gid.y >= gh) return;
  const uint sw = bgraTex.get_width(), sh = bgraTex.get_height();
  const float cw = float(sw) / float(gw), ch = float(sh) / float(gh);
  const uint x0 = uint(ceil(float(gid.x) * cw)), x1 = min(uint(ceil(float(gid.x + 1) * cw)), sw);
  const uint y0 = uint(ceil(float(gid.y) * ch)), y1 = min(uint(ceil(float(gid.y + 1) * ch)), sh);
  half4 m;
  if (x1 <= x0 || y1 <= y0) {
    // Gray larger than the source: the texel at the block's corner.
    m = bgraTex.read(uint2(min(x0, sw - 1), min(y0, sh - 1)));
  } else {
    half4 sum = half4(0.0h);
    for (uint y = y0; y < y1; ++y)
      for (uint x = x0; x < x1; ++x) sum += bgraTex.read(uint2(x, y));
    m = sum / half((x1 - x0) * (y1 - y0));
  }
  scaledGrayTex.write(half4(0.114h * m.x + 0.587h * m.y + 0.299h * m.z), gid);
}

kernel void hdrKernel(texture2d<float, access::read> srcTexture [[texture(0)]],
                      texture2d<float, access::sample> grayTexture [[texture(1)]],
                      texture2d<float, access::sample> ehTexture [[texture(2)]],
                      texture2d<float, access::write> dstTexture [[texture(3)]],
                      texture2d<float, access::read> weightTexture [[texture(4)]],
                      uint2 gid [[thread_position_in_grid]]) {
  const uint W = dstTexture.get_width(), H = dstTexture.get_height();
  if (gid.x >= W || gid.y >= H) return;
  constexpr sampler s(coord::normalized, address::clamp_to_edge, filter::linear);
  const float2 uv = float2((float(gid.x) + 0.5f) / float(W), (float(gid.y) + 0.5f) / float(H));
  uint4 px = uint4(srcTexture.read(gid) * 255.0f);
  const float g = grayTexture.sample(s, uv).x * 255.0f;
  float e = ehTexture.sample(s, uv).x;
  if (g < 64.0f) {
    const float w = (g / 64.0f) * (g / 64.0f);
    e = max(g, min(e, (1.0f + w) * g));
  }
  const uint a = (px.x + px.y + px.z) / 3;
  float ratio = (e + 1.0f) / (g + 1.0f);
  if (ratio > 1.0f) {
    float best = ratio;
    for (uint i = 0; i < 3; ++i) {
      const float wi = weightTexture.read(uint2(px[i], a)).x;
      best = min(best, ratio * wi + (1.0f - wi));
    }
    ratio = best;
  } else if (e > 230.0f) {
    const float w = ((255.0f - e) / 25.0f) * ((255.0f - e) / 25.0f);
    ratio = ratio * w + 1.0f - w;
  }
  for (uint i = 0; i < 3; ++i) px[i] = uint(float(px[i]) * ratio);
  const uint m = max(px.x, max(px.y, px.z));
  if (m > 255u)
    for (uint i = 0; i < 3; ++i) px[i] = uint(float(px[i]) * 255.0f / float(m) + 0.5f);
  dstTexture.write(float4(clamp(px, uint4(0u), uint4(255u))) / 255.0f, gid);
}
)METAL";

}  // namespace lumo

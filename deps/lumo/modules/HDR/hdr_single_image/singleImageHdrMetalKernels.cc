// Kernels of the first Metal version, compiled by the context under "SIHV1".
#include "singleImageHdrMetal.h"

namespace lumo {

// Block edges are ceil(i * source / gray), so neighbouring blocks share an edge and no texel
// counts twice: 10 columns onto 4 give 0..2, 3..4, 5..7 and 8..9. The skin value is a product of
// two ramps, brightness from 40 to 60 and cosine to a fixed colour from 0.99 to 0.993, so a dark
// pixel scores zero whatever its hue. The gain in enhance is (eh + 1) / (gray + 1) on the 255
// scale: gray 51 and eh 101 give 102 / 52, about 1.96. The added one keeps the divisor above zero,
// and weight then blends the gained colour with the source.
const char* const kSingleImageHdrV1KernelSrc = R"METAL(
#include <metal_stdlib>
#include <metal_math>
using namespace metal;

// Mean of the source block under one gray pixel; an empty block (gray larger than the
// source) takes the texel at its corner.
static float4 blockMean(texture2d<float, access::read> bgraTex, uint2 gid, uint gw, uint gh) {
  const uint sw = bgraTex.get_width(), sh = bgraTex.get_height();
  const float cw = float(sw) / float(gw), ch = float(sh) / float(gh);
  const uint x0 = uint(ceil(float(gid.x) * cw)), x1 = min(uint(ceil(float(gid.x + 1) * cw)), sw);
  const uint y0 = uint(ceil(float(gid.y) * ch)), y1 = min(uint(ceil(float(gid.y + 1) * ch)), sh);
  if (x1 <= x0 || y1 <= y0) return bgraTex.read(uint2(min(x0, sw - 1), min(y0, sh - 1)));
  float4 sum = float4(0.0f);
  for (uint y = y0; y < y1; ++y)
    for (uint x = x0; x < x1; ++x) sum += bgraTex.read(uint2(x, y));
  return sum / float((x1 - x0) * (y1 - y0));
}

kernel void BGRA2ScaledGrayArea(texture2d<float, access::read> bgraTex [[texture(0)]],
                                texture2d<float, access::write> scaledGrayTex [[texture(1)]],
                                uint2 gid [[thread_position_in_grid]]) {
  const uint gw = scaledGrayTex.get_width(), gh = scaledGrayTex.get_height();
  if (gid.x >= gw || gid.y >= gh) return;
  const float4 m = blockMean(bgraTex, gid, gw, gh);
  scaledGrayTex.write(float4(0.114f * m.x + 0.587f * m.y + 0.299f * m.z), gid);
}

kernel void BGRA2ScaledGrayAreaWithSkin(texture2d<float, access::read> bgraTex [[texture(0)]],
                                        texture2d<float, access::write> scaledGrayTex [[texture(1)]],
                                        texture2d<float, access::write> skinConfidTex [[texture(2)]],
                                        uint2 gid [[thread_position_in_grid]]) {
  const uint gw = scaledGrayTex.get_width(), gh = scaledGrayTex.get_height();
  if (gid.x >= gw || gid.y >= gh) return;
  const float4 m = blockMean(bgraTex, gid, gw, gh);
  scaledGrayTex.write(float4(0.114f * m.x + 0.587f * m.y + 0.299f * m.z), gid);
  const float B = m.x, G = m.y, R = m.z;
  const float norm = sqrt(B * B + G * G + R * R) * 255.0f + 0.001f;
  const float cosv = (0.71711814f * R + 0.50702041f * G + 0.47819653f * B) * 255.0f / norm;
  const float bright = clamp((norm - 40.0f) / (60.0f - 40.0f), 0.0f, 1.0f);
  const float skin = clamp((cosv - 0.99f) / (0.993f - 0.99f), 0.0f, 1.0f);
  skinConfidTex.write(float4(bright * skin), gid);
}

kernel void enhance(texture2d<half, access::read> srcTexture [[texture(0)]],
                    texture2d<float, access::sample> I1Texture [[texture(1)]],
                    texture2d<float, access::sample> ehTexture [[texture(2)]],
                    texture2d<half, access::write> hdrTexture [[texture(3)]],
                    constant float& weight [[buffer(0)]],
                    uint2 gid [[thread_position_in_grid]]) {
  const uint W = hdrTexture.get_width(), H = hdrTexture.get_height();
  if (gid.x >= W || gid.y >= H) return;
  constexpr sampler s(coord::normalized, address::clamp_to_edge, filter::linear);
  const float2 uv = float2((float(gid.x) + 0.5f) / float(W), (float(gid.y) + 0.5f) / float(H));
  const half i1 = half(I1Texture.sample(s, uv).x) + half(1.0h / 255.0h);
  const half4 c = srcTexture.read(gid);
  const half e = (half(ehTexture.sample(s, uv).x) + 1.0h) / 255.0h;
  const half3 gained = clamp(e * c.xyz / i1, 0.0h, 1.0h);
  const float3 out = float3(gained) * weight + float3(c.xyz) * (1.0f - weight);
  hdrTexture.write(half4(half3(out), c.w), gid);
}
)METAL";

}  // namespace lumo

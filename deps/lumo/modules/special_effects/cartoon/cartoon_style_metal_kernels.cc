// Kernels of the cartoon effect's GPU step; one thread per output pixel.
#include "cartoon_style_metal.h"

namespace lumo {

// Init looks these kernels up by name, and ConfigStep1Kernels binds their slots by number, so both
// must change together. The C++ compiler sees only a string. In the edge kernel, equal blurs of
// 0.5 give a difference of 3.825 and so 255, while 0.48 against 0.5 gives -1.275 and so 0, a black
// line. LicFilter starts weightSum at 1, which prevents a division by zero for L = 0. With ten
// samples the weights sum to 1387, so a white area gives 353430 / 1387 = 254. Each trace step
// moves two pixels, the field's vector length.
const char* const kCartoonStyleMetalKernels = R"METAL(
#include <metal_stdlib>
#include <simd/simd.h>
using namespace metal;

constant half kR = 0.299h;
constant half kG = 0.587h;
constant half kB = 0.114h;
constant half kU = 0.492h;
constant half kV = 0.877h;

constexpr sampler linear_sampler(coord::normalized, address::clamp_to_edge, filter::linear);

// Channels 0, 1, 2 of the source are blue, green, red; chroma keeps full resolution.
kernel void CvtBGR2YUV420(texture2d<half, access::read> src [[texture(0)]],
                          texture2d<half, access::write> luma [[texture(1)]],
                          texture2d<half, access::write> chroma [[texture(2)]],
                          uint2 gid [[thread_position_in_grid]]) {
  if (gid.x >= src.get_width() || gid.y >= src.get_height()) return;
  const half4 c = src.read(gid);
  const half y = c.x * kB + c.y * kG + c.z * kR;
  const half u = saturate((c.x - y) * kU + 0.5h);
  const half v = saturate((c.z - y) * kV + 0.5h);
  luma.write(half4(y, 0.0h, 0.0h, 0.0h), gid);
  chroma.write(half4(u, v, 0.0h, 0.0h), gid);
}

// Sobel of the linearly resampled luma at the tensor's size: (gx * gx, gx * gy, gy * gy, 0).
kernel void CalculateEfgData(texture2d<float, access::sample> luma [[texture(0)]],
                             texture2d<float, access::write> efg [[texture(1)]],
                             uint2 gid [[thread_position_in_grid]]) {
  const uint w = efg.get_width(), h = efg.get_height();
  if (gid.x >= w || gid.y >= h) return;
  const float2 texel = float2(1.0f / float(w), 1.0f / float(h));
  const float2 c = (float2(gid) + 0.5f) * texel;
  const float tl = luma.sample(linear_sampler, c + float2(-texel.x, -texel.y)).x;
  const float tm = luma.sample(linear_sampler, c + float2(0.0f, -texel.y)).x;
  const float tr = luma.sample(linear_sampler, c + float2(texel.x, -texel.y)).x;
  const float ml = luma.sample(linear_sampler, c + float2(-texel.x, 0.0f)).x;
  const float mr = luma.sample(linear_sampler, c + float2(texel.x, 0.0f)).x;
  const float bl = luma.sample(linear_sampler, c + float2(-texel.x, texel.y)).x;
  const float bm = luma.sample(linear_sampler, c + float2(0.0f, texel.y)).x;
  const float br = luma.sample(linear_sampler, c + float2(texel.x, texel.y)).x;
  const float gx = (tr + 2.0f * mr + br) - (tl + 2.0f * ml + bl);
  const float gy = (bl + 2.0f * bm + br) - (tl + 2.0f * tm + tr);
  efg.write(float4(gx * gx, gx * gy, gy * gy, 0.0f), gid);
}

// Edge-tangent vectors of length 2; a NaN angle gives the zero vector.
kernel void CalculateVecField(texture2d<float, access::read> efg [[texture(0)]],
                              texture2d<half, access::write> field [[texture(1)]],
                              constant float& scale [[buffer(0)]],
                              uint2 gid [[thread_position_in_grid]]) {
  if (gid.x >= field.get_width() || gid.y >= field.get_height()) return;
  const float4 t = efg.read(gid);
  const float E = t.x, F = t.y, G = t.z;
  const float D = sqrt((E - G) * (E - G) + 4.0f * F * F);
  const float lambda1 = (E + G + D) * 0.5f;
  const float lambda2 = (E + G - D) * 0.5f;
  const float lambda = fabs(lambda1) > fabs(lambda2) ? lambda1 : lambda2;
  // (F, lambda - E) vanishes on an edge along the y axis; (lambda - G, F) is its eigenvector then.
  const float theta = (F == 0.0f && lambda - E == 0.0f && G - lambda != 0.0f) ? atan2(G - lambda, F)
                                                                           : atan2(-F, lambda - E);
  if (isnan(theta)) {
    field.write(half4(0.0h), gid);
    return;
  }
  field.write(half4(half(2.0f * cos(theta)), half(2.0f * sin(theta)), 0.0h, 0.0h), gid);
}

kernel void CalculateEdgeXDoG(texture2d<float, access::read> narrow [[texture(0)]],
                              texture2d<float, access::read> wide [[texture(1)]],
                              texture2d<ushort, access::write> edges [[texture(2)]],
                              uint2 gid [[thread_position_in_grid]]) {
  if (gid.x >= edges.get_width() || gid.y >= edges.get_height()) return;
  const float y0 = narrow.read(gid).x;
  const float y1 = wide.read(gid).x;
  const float diff = (y0 - 0.97f * y1) * 255.0f;
  ushort e = 255;
  if (diff < 0.0f) e = ushort(rint(255.0f * saturate(1.0f + tanh(10.0f * diff))));
  edges.write(ushort4(e, 0, 0, 0), gid);
}

// One forward trace of L samples along the reduced field, read at full-size coordinates.
kernel void LicFilter(texture2d<ushort, access::sample> edges [[texture(0)]],
                      texture2d<float, access::sample> field [[texture(1)]],
                      texture2d<uint, access::write> out [[texture(2)]],
                      constant int& L [[buffer(0)]],
                      uint2 gid [[thread_position_in_grid]]) {
  const uint w = out.get_width(), h = out.get_height();
  if (gid.x >= w || gid.y >= h) return;
  const uint weights[10] = {256, 248, 225, 193, 155, 117, 83, 55, 34, 20};
  const float2 size = float2(w, h);
  uint sum = 0, weightSum = 1;
  float2 p = float2(gid) + 0.5f;
  for (int i = 0; i < L; ++i) {
    const float2 uv = p / size;
    sum += uint(edges.sample(linear_sampler, uv).x) * weights[i];
    weightSum += weights[i];
    p += field.sample(linear_sampler, uv).xy;
  }
  out.write(uint4(sum / weightSum, 0, 0, 0), gid);
}
)METAL";

}  // namespace lumo

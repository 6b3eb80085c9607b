// Scene recovery from the upsampled transmission map, then the look table by tetrahedral
// interpolation, one thread per output pixel.
#include "underwater_correction_metal_v2.h"

namespace lumo {

const char* const kUnderwaterV2KernelSource = R"METAL(
#include <metal_stdlib>
#include <metal_math>
using namespace metal;

constant float min_transmission = 0.3f;
constant float i_255f = 1.0f / 255.0f;

constexpr sampler trans_sampler(coord::normalized, address::clamp_to_edge, filter::linear);

inline int4 LutNode(texture2d<ushort, access::read> lut_tex, int i, int j, int k, int nodes, int range) {
  // Upper indices are held at the last node: their terms have weight 0.
  i = min(i, nodes - 1);
  j = min(j, nodes - 1);
  k = min(k, nodes - 1);
  return clamp(int4(lut_tex.read(uint2(k, i * nodes + j))), int4(0), int4(range - 1));
}

kernel void RemoveWaterThenLut(texture2d<ushort, access::read> src [[texture(0)]],
                               texture2d<float, access::sample> trans_map [[texture(1)]],
                               texture2d<ushort, access::read> lut_tex [[texture(2)]],
                               texture2d<float, access::write> dst [[texture(3)]],
                               constant float* atmos_light [[buffer(0)]],
                               constant int* strides [[buffer(1)]],
                               uint2 gid [[thread_position_in_grid]]) {
  const uint W = src.get_width();
  const uint H = src.get_height();
  if (gid.x >= W || gid.y >= H) return;
  const float2 uv = (float2(gid) + 0.5f) / float2(W, H);
  const float t = max(trans_map.sample(trans_sampler, uv).r, min_transmission);
  const float inv_t = 1.0f / t;
  const ushort4 p = src.read(gid);
  int c[3];
  for (int k = 0; k < 3; ++k) {
    const float v = (float(p[k]) - atmos_light[k]) * inv_t + atmos_light[k];
    c[k] = clamp(int(short(round(v))), 0, 255);
  }
  const int R = strides[0];
  const int S = strides[1];
  const int N = strides[2];
  if (R > 1) {
    const int x0 = c[0] / S, y0 = c[1] / S, z0 = c[2] / S;
    const int x1 = x0 + 1, y1 = y0 + 1, z1 = z0 + 1;
    const int dx = c[0] % S, dy = c[1] % S, dz = c[2] % S;
    const int4 q0 = LutNode(lut_tex, x0, y0, z0, N, R);
    const int4 q3 = LutNode(lut_tex, x1, y1, z1, N, R);
    int4 q1, q2, vx, vy, vz;
    if (dx > dy && dy > dz) {
      q1 = LutNode(lut_tex, x1, y0, z0, N, R);
      q2 = LutNode(lut_tex, x1, y1, z0, N, R);
      vx = q1 - q0; vy = q2 - q1; vz = q3 - q2;
    } else if (dx > dy && dx > dz) {
      q1 = LutNode(lut_tex, x1, y0, z0, N, R);
      q2 = LutNode(lut_tex, x1, y0, z1, N, R);
      vx = q1 - q0; vy = q3 - q2; vz = q2 - q1;
    } else if (dx > dy) {
      q1 = LutNode(lut_tex, x0, y0, z1, N, R);
      q2 = LutNode(lut_tex, x1, y0, z1, N, R);
      vx = q2 - q1; vy = q3 - q2; vz = q1 - q0;
    } else if (dx > dz) {
      q1 = LutNode(lut_tex, x0, y1, z0, N, R);
      q2 = LutNode(lut_tex, x1, y1, z0, N, R);
      vx = q2 - q1; vy = q1 - q0; vz = q3 - q2;
    } else if (dy > dz) {
      q1 = LutNode(lut_tex, x0, y1, z0, N, R);
      q2 = LutNode(lut_tex, x0, y1, z1, N, R);
      vx = q3 - q2; vy = q1 - q0; vz = q2 - q1;
    } else {
      q1 = LutNode(lut_tex, x0, y0, z1, N, R);
      q2 = LutNode(lut_tex, x0, y1, z1, N, R);
      vx = q3 - q2; vy = q2 - q1; vz = q1 - q0;
    }
    const int4 r = clamp(q0 + (vx * dx + vy * dy + vz * dz) / S, int4(0), int4(R - 1));
    c[0] = r.x; c[1] = r.y; c[2] = r.z;
  } else if (R == 1) {
    // A one-node table: every colour takes that node.
    const int4 r = int4(lut_tex.read(uint2(0, 0)));
    c[0] = r.x; c[1] = r.y; c[2] = r.z;
  }
  dst.write(float4(c[0] * i_255f, c[1] * i_255f, c[2] * i_255f, 1.0f), gid);
}
)METAL";

}  // namespace lumo

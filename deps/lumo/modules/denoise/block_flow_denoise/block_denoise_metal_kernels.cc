// Merge kernels of the GPU block denoiser. Planes pack four samples of a row per texel;
// block tables hold (x offset, y offset, luma weight, chroma weight) per 16 x 16 block.
#include "block_denoise_metal.h"

namespace lumo {

// ReadTexel adds half a texel and divides by the texture size, so nearest filtering hits exactly
// the texel asked for, and clamp_to_edge repeats the border texel when a motion vector points
// outside the plane. Each macro use at the end creates one entry point for a fixed reference count
// N, with N pasted into its name. BlockDenoiseMetal::Init builds the same names at run time and
// fails with -30 if a pipeline is missing, so a renamed kernel or a larger reference count needs a
// change on both sides.
const char* const kBlockDenoiseKernelSrcs = R"METAL(
#include <metal_stdlib>
using namespace metal;

constexpr sampler texel_sampler(coord::normalized, address::clamp_to_edge, filter::nearest);

template <typename T>
inline vec<T, 4> ReadTexel(texture2d<T, access::sample> tx, int x, int y) {
  const float2 size = float2(tx.get_width(), tx.get_height());
  return tx.sample(texel_sampler, (float2(x, y) + 0.5f) / size);
}

inline int LimitWeight(int block_weight, uint src, uint ref, float noise_lv) {
  // A level of 0 or below leaves only the source sample.
  if (!(noise_lv > 0.0f)) return 0;
  const float s = 3.0f;
  const float diff = fabs(float(src) - float(ref));
  if (diff < noise_lv) return block_weight;
  const float t = s * noise_lv - diff;
  if (t < 0.0f) return 0;
  return min(block_weight, int(256.0f * t / (diff * (s - 1.0f))));
}

// One texel of four samples: source weight 255, bias 128.
inline uint4 MergeTexel(uint4 src, thread const uint4* lo, thread const uint4* hi, thread const int* o,
                        thread const int* w, int n, float noise_lv) {
  int sum[4], weight_sum[4];
  for (int k = 0; k < 4; ++k) {
    weight_sum[k] = 255;
    sum[k] = int(src[k]) * 255 + 128;
  }
  for (int r = 0; r < n; ++r) {
    const uint eight[8] = {lo[r].x, lo[r].y, lo[r].z, lo[r].w, hi[r].x, hi[r].y, hi[r].z, hi[r].w};
    for (int k = 0; k < 4; ++k) {
      const uint ref = eight[o[r] + k];
      const int lw = LimitWeight(w[r], src[k], ref, noise_lv);
      sum[k] += lw * int(ref);
      weight_sum[k] += lw;
    }
  }
  return uint4(uint(sum[0] / weight_sum[0]), uint(sum[1] / weight_sum[1]), uint(sum[2] / weight_sum[2]),
               uint(sum[3] / weight_sum[3]));
}

#define PROC_SRC_WITH_FLOW_Y(N)                                                                        \
kernel void proc_src_with_flow_##N##_y_c4(                                                             \
    texture2d<uint, access::sample> src_noise_tex_y [[texture(0)]],                                    \
    array<texture2d<uint, access::sample>, N> ref_texs [[texture(1)]],                                 \
    array<texture2d<short, access::sample>, N> flow_texs [[texture(N + 1)]],                           \
    texture2d<uint, access::write> denoise_tex_y [[texture(2 * N + 1)]],                               \
    constant float& noise_lv [[buffer(0)]],                                                            \
    uint2 gid [[thread_position_in_grid]]) {                                                           \
  if (gid.x >= flow_texs[0].get_width() || gid.y >= flow_texs[0].get_height()) return;                 \
  int4 table[N];                                                                                       \
  for (int r = 0; r < N; ++r) table[r] = int4(ReadTexel(flow_texs[r], int(gid.x), int(gid.y)));        \
  for (int row = 0; row < 16; ++row) {                                                                 \
    const int y = int(gid.y) * 16 + row;                                                               \
    for (int col = 0; col < 4; ++col) {                                                                \
      const int x = int(gid.x) * 4 + col;                                                              \
      uint4 lo[N], hi[N];                                                                              \
      int o[N], w[N];                                                                                  \
      for (int r = 0; r < N; ++r) {                                                                    \
        const int q = table[r].x >> 2;                                                                 \
        o[r] = table[r].x - 4 * q;                                                                     \
        w[r] = table[r].z;                                                                             \
        lo[r] = ReadTexel(ref_texs[r], x + q, y + table[r].y);                                         \
        hi[r] = ReadTexel(ref_texs[r], x + q + 1, y + table[r].y);                                     \
      }                                                                                                \
      const uint4 src = ReadTexel(src_noise_tex_y, x, y);                                              \
      denoise_tex_y.write(MergeTexel(src, lo, hi, o, w, N, noise_lv), uint2(x, y));                    \
    }                                                                                                  \
  }                                                                                                    \
}

#define PROC_SRC_WITH_FLOW_UV(N)                                                                       \
kernel void proc_src_with_flow_##N##_uv_c4(                                                            \
    texture2d<uint, access::sample> src_noise_tex_u [[texture(0)]],                                    \
    array<texture2d<uint, access::sample>, N> ref_texs_u [[texture(1)]],                               \
    texture2d<uint, access::sample> src_noise_tex_v [[texture(N + 1)]],                                \
    array<texture2d<uint, access::sample>, N> ref_texs_v [[texture(N + 2)]],                           \
    array<texture2d<short, access::sample>, N> flow_texs [[texture(2 * N + 2)]],                       \
    texture2d<uint, access::write> denoise_tex_u [[texture(3 * N + 2)]],                               \
    texture2d<uint, access::write> denoise_tex_v [[texture(3 * N + 3)]],                               \
    constant float& noise_lv [[buffer(0)]],                                                            \
    uint2 gid [[thread_position_in_grid]]) {                                                           \
  if (gid.x >= flow_texs[0].get_width() || gid.y >= flow_texs[0].get_height()) return;                 \
  int4 table[N];                                                                                       \
  for (int r = 0; r < N; ++r) table[r] = int4(ReadTexel(flow_texs[r], int(gid.x), int(gid.y)));        \
  for (int row = 0; row < 8; ++row) {                                                                  \
    const int y = int(gid.y) * 8 + row;                                                                \
    for (int col = 0; col < 2; ++col) {                                                                \
      const int x = int(gid.x) * 2 + col;                                                              \
      uint4 lo_u[N], hi_u[N], lo_v[N], hi_v[N];                                                        \
      int o[N], w[N];                                                                                  \
      for (int r = 0; r < N; ++r) {                                                                    \
        const int dx = table[r].x >> 1, dy = table[r].y >> 1;                                          \
        const int q = dx >> 2;                                                                         \
        o[r] = dx - 4 * q;                                                                             \
        w[r] = table[r].w;                                                                             \
        lo_u[r] = ReadTexel(ref_texs_u[r], x + q, y + dy);                                             \
        hi_u[r] = ReadTexel(ref_texs_u[r], x + q + 1, y + dy);                                         \
        lo_v[r] = ReadTexel(ref_texs_v[r], x + q, y + dy);                                             \
        hi_v[r] = ReadTexel(ref_texs_v[r], x + q + 1, y + dy);                                         \
      }                                                                                                \
      denoise_tex_u.write(MergeTexel(ReadTexel(src_noise_tex_u, x, y), lo_u, hi_u, o, w, N, noise_lv), \
                          uint2(x, y));                                                                \
      denoise_tex_v.write(MergeTexel(ReadTexel(src_noise_tex_v, x, y), lo_v, hi_v, o, w, N, noise_lv), \
                          uint2(x, y));                                                                \
    }                                                                                                  \
  }                                                                                                    \
}

PROC_SRC_WITH_FLOW_Y(6)
PROC_SRC_WITH_FLOW_Y(5)
PROC_SRC_WITH_FLOW_Y(4)
PROC_SRC_WITH_FLOW_Y(3)
PROC_SRC_WITH_FLOW_Y(2)
PROC_SRC_WITH_FLOW_Y(1)
PROC_SRC_WITH_FLOW_UV(6)
PROC_SRC_WITH_FLOW_UV(5)
PROC_SRC_WITH_FLOW_UV(4)
PROC_SRC_WITH_FLOW_UV(3)
PROC_SRC_WITH_FLOW_UV(2)
PROC_SRC_WITH_FLOW_UV(1)
)METAL";

}  // namespace lumo

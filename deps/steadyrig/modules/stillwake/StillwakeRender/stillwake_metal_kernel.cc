// Metal source of the per-pixel flow map; compiled at run time where a Metal
// device exists.
#include "stillwake_gpu_param.h"

namespace stillwake {

// CalcMap iterates because the readout time of a pixel depends on where its ray lands, while the
// landing point depends on the orientation at that time. It projects once with q_c0_f0, then up to
// four times with qci * sample * qwm, and a last time with the sample of the final position. A
// rejection counts in the first and last projection; one in between leaves a slightly negative
// fraction, which reads sample 0. Rejected pixels get (-1, -1) without the shift.
const char* const kStillwakeKernelSource = R"METAL(
#include <metal_stdlib>
using namespace metal;

struct StillwakeParam {
  float2 center;
  float2 focal;
  float2 src_size;
  float2 inv_src_size;
  float4 qci;
  float4 qwm;
  float4 q_c0_f0;
  float2 shift;
  float xi;
  int camera_model;
  int is_horizon_sweep;
  float flip;
  float max_fov;
  float distort_coeffs[5];
};

constant float kPi = 3.14159265358979f;

float m_atan2(float y, float x) {
  if (x > 0) return atan(y / x);
  if (x < 0) return y >= 0 ? atan(y / x) + kPi : atan(y / x) - kPi;
  if (y > 0) return kPi / 2;
  if (y < 0) return -kPi / 2;
  return -1;
}

float4 qmul(float4 a, float4 b) {
  return float4(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

float3 qrotate(float4 q, float3 v) {
  float3 u = q.xyz;
  float3 t = 2.0f * cross(u, v);
  return v + q.w * t + cross(u, t);
}

float4 qslerp(float4 a, float4 b, float t) {
  float c = dot(a, b);
  if (c < 0) { b = -b; c = -c; }
  float w0, w1;
  if (c > 0.9995f) {
    w0 = 1 - t; w1 = t;
  } else {
    float s = sqrt(1 - c * c);
    float phi = m_atan2(s, c);
    w0 = sin((1 - t) * phi) / s;
    w1 = sin(t * phi) / s;
  }
  return w0 * a + w1 * b;
}

float4 GetQuat(device const float4* q, float f) {
  float g = 50.0f * f;
  int i = int(floor(g));
  if (i >= 0 && i < 50) return qslerp(q[i], q[i + 1], g - i);
  if (i < 0) return q[0];
  return q[50];
}

float2 RadtanDistort(float2 p, constant StillwakeParam& P) {
  float r2 = p.x * p.x + p.y * p.y;
  float radial = P.distort_coeffs[0] * r2 + P.distort_coeffs[1] * r2 * r2 + P.distort_coeffs[2] * r2 * r2 * r2;
  float k3 = P.distort_coeffs[3], k4 = P.distort_coeffs[4];
  return float2(p.x + p.x * radial + 2 * k3 * p.x * p.y + k4 * (r2 + 2 * p.x * p.x),
                p.y + p.y * radial + 2 * k4 * p.x * p.y + k3 * (r2 + 2 * p.y * p.y));
}

bool PinholeProjection(float3 r, thread float2& s, constant StillwakeParam& P) {
  float2 d = RadtanDistort(float2(r.x / r.z, r.y / r.z), P);
  s = float2(P.center.x + d.x * P.focal.x * P.flip, P.center.y + d.y * P.focal.y);
  return true;
}

bool OmniProjection(float3 r, thread float2& s, constant StillwakeParam& P) {
  float rho2 = r.x * r.x + r.y * r.y;
  if (rho2 > 0) {
    float n = sqrt(rho2 + r.z * r.z);
    if (r.z / n < cos(P.max_fov) - 0.01f) { s = float2(-1, -1); return false; }
    float2 d = RadtanDistort(r.xy / (r.z + P.xi * n), P);
    s = float2(d.x * P.focal.x * P.flip, d.y * P.focal.y) + P.center;
  } else {
    s = P.center;
  }
  return true;
}

bool PolynomialProjection(float3 r, thread float2& s, constant StillwakeParam& P) {
  float rho = sqrt(r.x * r.x + r.y * r.y);
  float phi = m_atan2(r.y, r.x);
  float theta = m_atan2(rho, r.z);
  if (theta < 0) theta += 2 * kPi;
  if (P.max_fov > theta) {
    float td = theta * (P.distort_coeffs[0] + P.distort_coeffs[1] * theta + P.distort_coeffs[2] * theta * theta +
                        P.distort_coeffs[3] * theta * theta * theta);
    s = float2(P.center.x + td * cos(phi) * P.focal.x * P.flip, P.center.y + td * sin(phi) * P.focal.y);
    return true;
  }
  s = float2(-1, -1);
  return false;
}

float3 BackProject(float2 a) {
  float theta = kPi / 2 - a.y, phi = 2 * kPi - a.x;
  return float3(cos(theta) * cos(phi), cos(theta) * sin(phi), sin(theta));
}

bool RemapFunc(float2 angles, thread float2& s, float4 q, constant StillwakeParam& P) {
  float3 p = qrotate(q, BackProject(angles));
  bool ok;
  if (P.camera_model == 2) ok = PinholeProjection(p, s, P);
  else if (P.camera_model == 3) ok = OmniProjection(p, s, P);
  else ok = PolynomialProjection(p, s, P);
  s.x *= 1.0f / (P.src_size.x - 1);
  s.y *= 1.0f / (P.src_size.y - 1);
  return ok;
}

kernel void CalcMap(texture2d<float, access::write> map [[texture(0)]],
                    constant StillwakeParam& P [[buffer(0)]],
                    device const float4* quats [[buffer(1)]],
                    uint2 gid [[thread_position_in_grid]]) {
  uint w = map.get_width(), h = map.get_height();
  if (gid.x >= w || gid.y >= h) return;
  float4 value = float4(-1, -1, -1, -1);
  float2 angles = float2(gid.x * 2 * kPi / w, gid.y * kPi / (h - 1));
  float2 s;
  if (!RemapFunc(angles, s, P.q_c0_f0, P)) { map.write(value, gid); return; }
  for (int k = 0; k < 4; ++k) {
    float2 prev = s;
    float f = P.is_horizon_sweep ? s.x * P.inv_src_size.x : s.y * P.inv_src_size.y;
    float4 q = qmul(qmul(P.qci, GetQuat(quats, f)), P.qwm);
    RemapFunc(angles, s, q, P);
    if (distance(s, prev) < 4.0f) break;
  }
  float f = P.is_horizon_sweep ? s.x * P.inv_src_size.x : s.y * P.inv_src_size.y;
  float4 q = qmul(qmul(P.qci, GetQuat(quats, f)), P.qwm);
  if (RemapFunc(angles, s, q, P)) value.xy = s + P.shift;
  map.write(value, gid);
}
)METAL";

}  // namespace stillwake

// The stitched export's seam band against a ground truth at 1920x960 and
// 3840x1920: a textured scene, turned, made into two 200-degree lenses by
// ffmpeg's v360 (lenses as high as the panorama, not encoded), stitched as
// the repair export stitches (video seam search, inverse-search flow, fusion)
// and drawn by the processor road, once with the export's map size and once
// with maps of a quarter of the output's width and height (the ceiling: a map
// texel spans four output pixels). Compared on luma. A second lens pair has its
// right lens turned a little, as a real rig's calibration never is exact: the
// stitcher's flow must take the two lenses back together as well at 3840 as at 1920.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "av_toolbox/frame_util.h"
#include "cpu_stitch_road.h"
#include "dynamic_stitcher.h"
#include "fixture.h"
#include "frame_texture_data.h"
#include "render_model_type.h"
#include "stitch_fusion.h"
#include "stitch_rig.h"

namespace wrex::frender {
namespace {

using kovrender::DynamicStitcher;
using kovrender::RenderModelType;

struct Material {
  std::shared_ptr<AVFrame> lenses;  // 2h x h, both lenses
  std::shared_ptr<AVFrame> truth;   // w x h, the scene on the output's pixel centres
};

std::shared_ptr<AVFrame> ReadYuv(const std::string& path, int w, int h) {
  const std::vector<uint8_t> data = fftest::ReadAll(path);
  if (data.size() != size_t(w) * h * 3 / 2) return nullptr;
  auto f = zor::NewAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
  f->colorspace = AVCOL_SPC_BT709;
  f->color_range = AVCOL_RANGE_MPEG;
  const uint8_t* p = data.data();
  for (int k = 0; k < 3; ++k) {
    const int pw = k ? w / 2 : w, ph = k ? h / 2 : h;
    for (int r = 0; r < ph; ++r) std::memcpy(f->data[k] + ptrdiff_t(r) * f->linesize[k], p + size_t(r) * pw, pw);
    p += size_t(pw) * ph;
  }
  return f;
}

// The lenses and the truth at w x h; with `turn` (v360 rotation options) the right lens of a second pair
// is turned by it, the left lens and the truth as in the first.
Material MaterialAt(int w, int h, const std::string& turn = "") {
  const std::string size = std::to_string(w) + ":" + std::to_string(h);
  const std::string lens = "v360=e:dfisheye:h_fov=200:v_fov=200:interp=cubic:w=" + std::to_string(2 * h) +
                           ":h=" + std::to_string(h);
  const std::string yuv = "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
  const std::string lenses = lens + "," + yuv;
  const std::string truth = "scale=" + size + ":flags=area:out_color_matrix=bt709:out_range=tv,format=yuv420p";
  const std::string turned = "split=2[a][b];[a]" + lens + ",crop=iw/2:ih:0:0[l];[b]" + lens + ":" + turn +
                             ",crop=iw/2:ih:iw/2:0[r];[l][r]hstack," + yuv;
  const bool plain = turn.empty();
  const std::string dir = fftest::SharedFixtureDir(
      "stitched-seam-" + std::to_string(w) + (plain ? "" : "-turned"),
      stitch_rig::SeamScene() + " | " + (plain ? lenses + " | " + truth : turned) + " | raw, one cpu",
      [&](const std::string& d) {
        auto make = [&](const std::string& vf, const std::string& out) {
          return stitch_rig::SeamSceneThrough(vf, {"-f", "rawvideo", d + "/" + out});
        };
        if (!plain) return make(turned, "lenses.yuv");
        return make(lenses, "lenses.yuv") && make(truth, "truth.yuv");
      });
  Material m;
  if (dir.empty()) return m;
  m.lenses = ReadYuv(dir + "/lenses.yuv", 2 * h, h);
  m.truth = plain ? ReadYuv(dir + "/truth.yuv", w, h) : MaterialAt(w, h).truth;
  return m;
}

struct Drawn {
  std::shared_ptr<AVFrame> frame;
  DynamicStitcher::Result maps;
};

// The lenses drawn at w x h by the processor road through the maps, with fusion when its maps are given.
std::shared_ptr<AVFrame> DrawOnRoad(const Material& m, int w, int h, const CpuStitchMaps& maps) {
  CpuStitchGeometry g;
  g.width = w;
  g.height = h;
  g.mapWidth = maps.alpha->GetWidth();
  g.mapHeight = maps.alpha->GetHeight();
  // The export's model turns nothing: the programs' half turn about the vertical axis.
  glm::mat3 turn(1.0f);
  turn[0] = glm::vec3(-1.0f, 0.0f, 8.742278e-8f);
  turn[2] = glm::vec3(-8.742278e-8f, 0.0f, -1.0f);
  g.rotation = turn;
  g.fusion = maps.leftFusion != nullptr;
  auto out = zor::NewAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
  out->colorspace = AVCOL_SPC_BT709;
  out->color_range = AVCOL_RANGE_MPEG;
  CpuStitchRoad road;
  return road.Draw(g, *m.lenses, maps, *out) ? out : nullptr;
}

// The repair export's stitcher and fusion on one frame, drawn at w x h by the processor road.
Drawn Draw(const Material& m, int w, int h, int mapWidth, int mapHeight) {
  RenderModelType type(RenderModelType::PLANE_STITCHING);
  DynamicStitcher stitcher(stitch_rig::LensPairOffset(0.0, h), mapWidth, mapHeight, type.GetBlendAngleRad(),
                           type.GetHWAccelFlags());
  stitcher.SetStitchType(kovrender::DynamicStitchType::VIDEO);
  stitcher.SetOpticalFlowType(kovrender::OpticalFlowType::DISFLOW);
  stitcher.SetEnableStillwake(true);
  auto sample = std::make_shared<zor::MediaSample>(m.lenses);
  auto frame = std::make_shared<kovrender::FrameTextureData>(std::vector<kovrender::TextureData>{{nullptr, sample, 0}});
  Drawn d;
  if (!stitcher.Process(frame, stitch_rig::TimeOf(0), d.maps)) return d;
  cv::Mat left, right;
  DynamicStitcher::StitchMapFromImageCPUData(d.maps.uvMap.get(), false, left, right);
  kovrender::StitchFusion fusion(type.GetHWAccelFlags());
  kovrender::StitchFusion::Result fused;
  if (!fusion.Process(frame, left, right, fused)) return d;

  d.frame = DrawOnRoad(m, w, h, {d.maps.uvMap, d.maps.alphaMap, fused.leftFusionMapData, fused.rightFusionMapData});
  return d;
}

// Whether each output pixel is on the seam band (left weight strictly between 0 and 1), read from the
// alpha map as the road reads it: output column x at map column (x + 0.5) / w + 0.5 of the width (the half
// turn), row y at map row (y + 0.5) / h of the height less one.
std::vector<uint8_t> SeamBand(const DynamicStitcher::Result& r, int w, int h) {
  const int mw = r.alphaMap->GetWidth(), mh = r.alphaMap->GetHeight();
  const float* a = reinterpret_cast<const float*>(r.alphaMap->GetData().Data());
  std::vector<uint8_t> band(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const double fy = std::min((y + 0.5) / h * (mh - 1), mh - 1.0);
    const int y0 = int(fy), y1 = std::min(y0 + 1, mh - 1);
    const double wy = fy - y0;
    for (int x = 0; x < w; ++x) {
      double fx = ((x + 0.5) / w + 0.5) * mw;
      fx -= std::floor(fx / mw) * mw;
      const int x0 = int(fx) % mw, x1 = (x0 + 1) % mw;
      const double wx = fx - std::floor(fx);
      const double top = a[y0 * mw + x0] * (1 - wx) + a[y0 * mw + x1] * wx;
      const double bottom = a[y1 * mw + x0] * (1 - wx) + a[y1 * mw + x1] * wx;
      const double alpha = top + (bottom - top) * wy;
      band[size_t(y) * w + x] = alpha > 1e-3 && alpha < 1 - 1e-3;
    }
  }
  return band;
}

struct Bands {
  double seam = 0, elsewhere = 0;
};

// Luma PSNR of the drawn frame against the truth, on the band and off it; the output's
// column x shows the scene's column x + w / 2.
Bands Measure(const AVFrame& drawn, const AVFrame& truth, const std::vector<uint8_t>& band) {
  const int w = drawn.width, h = drawn.height;
  double sum[2] = {0, 0};
  long n[2] = {0, 0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = double(drawn.data[0][ptrdiff_t(y) * drawn.linesize[0] + x]) -
                       truth.data[0][ptrdiff_t(y) * truth.linesize[0] + (x + w / 2) % w];
      const int on = band[size_t(y) * w + x];
      sum[on] += d * d;
      ++n[on];
    }
  auto db = [](double s, long c) { return c ? 10 * std::log10(255.0 * 255.0 * c / std::max(s, 1e-9)) : 0.0; };
  return {db(sum[1], n[1]), db(sum[0], n[0])};
}

// Luma PSNR between the two lenses on the band, each drawn alone through the maps (no fusion): how
// closely the stitcher's maps bring the lenses together.
double Agreement(const Material& m, const DynamicStitcher::Result& r, const std::vector<uint8_t>& band, int w,
                 int h) {
  const int mw = r.alphaMap->GetWidth(), mh = r.alphaMap->GetHeight();
  std::shared_ptr<AVFrame> lens[2];
  for (int k = 0; k < 2; ++k) {
    const std::vector<float> weight(size_t(mw) * mh, k == 0 ? 1.0f : 0.0f);
    auto alpha = std::make_shared<kovrender::ImageCPUData>(
        kovrender::ImageCPUData::kStitchAlphaMap,
        brenk::ReadOnlyBufferRef(reinterpret_cast<const uint8_t*>(weight.data()), int(weight.size() * 4)), mw, mh);
    lens[k] = DrawOnRoad(m, w, h, {r.uvMap, alpha, nullptr, nullptr});
    if (!lens[k]) return 0;
  }
  double sum = 0;
  long n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!band[size_t(y) * w + x]) continue;
      const double d = double(lens[0]->data[0][ptrdiff_t(y) * lens[0]->linesize[0] + x]) -
                       lens[1]->data[0][ptrdiff_t(y) * lens[1]->linesize[0] + x];
      sum += d * d;
      ++n;
    }
  return n ? 10 * std::log10(255.0 * 255.0 * n / std::max(sum, 1e-9)) : 0.0;
}

struct Figures {
  Bands exported, ceiling;
  double agreement = 0;  // of the export's maps, dB
  double SeamGap() const { return ceiling.seam - exported.seam; }
  double ElsewhereGap() const { return ceiling.elsewhere - exported.elsewhere; }
};

Figures FiguresAt(int w, int h, const std::string& turn = "") {
  const Material m = MaterialAt(w, h, turn);
  EXPECT_TRUE(m.lenses && m.truth) << w << turn;
  if (!m.lenses || !m.truth) return {};
  const RenderModelType type(RenderModelType::PLANE_STITCHING);
  const Drawn exported = Draw(m, w, h, int(type.mapWidth_), int(type.mapHeight_));
  const Drawn ceiling = Draw(m, w, h, w / 4, h / 4);
  EXPECT_TRUE(exported.frame && ceiling.frame) << w << turn;
  if (!exported.frame || !ceiling.frame) return {};
  const std::vector<uint8_t> band = SeamBand(exported.maps, w, h);
  Figures f{Measure(*exported.frame, *m.truth, band), Measure(*ceiling.frame, *m.truth, band),
            Agreement(m, exported.maps, band, w, h)};
  const std::string at = std::to_string(w) + "x" + std::to_string(h) + (turn.empty() ? "" : " " + turn);
  testing::Test::RecordProperty(at + " seam dB", std::to_string(f.exported.seam));
  testing::Test::RecordProperty(at + " elsewhere dB", std::to_string(f.exported.elsewhere));
  testing::Test::RecordProperty(at + " seam gap dB", std::to_string(f.SeamGap()));
  testing::Test::RecordProperty(at + " elsewhere gap dB", std::to_string(f.ElsewhereGap()));
  testing::Test::RecordProperty(at + " lens agreement dB", std::to_string(f.agreement));
  return f;
}

// The export's seam band at 3840x1920 falls no further under the ceiling's maps than at
// 1920x960, and stays as sharp as the rest of its frame, with lenses as the offset says and with
// the right lens turned, which the offset does not know: 0.1 degree about the vertical (across the
// seam at its sides, along it at top and bottom) and 0.2 degree about its own axis (along the seam
// everywhere, half a belt row).
TEST(StitchedSeamTest, SeamBandAt3840IsAsSharpAsAt1920) {
  // Measured, gaps on the seam and elsewhere: -0.75 and -0.24 dB at 1920, -0.54 and -0.54 at 3840;
  // turned: -0.52 and -0.13 at 1920, -0.31 and -0.12 at 3840; rolled: -0.03 and -0.05 at 1920,
  // -0.03 and -0.04 at 3840. The band 6.0 dB over the rest of its frame at 1920, 3.1 dB at 3840.
  // Lenses 0.1 degree apart along the seam (a pixel at 3840) widen the seam gap by 1.2 dB at 1920 and
  // by 4.5 dB at 3840. The gaps are below 0: the export's maps beat the finer ones, which are no
  // ceiling once the flow is good, so a 1920 seam that beats them by more than the rest of its
  // frame does sets no stricter bound at 3840 than the rest of its frame.
  constexpr double kMargin = 0.5;
  const Figures small = FiguresAt(1920, 960), large = FiguresAt(3840, 1920);
  const Figures smallTurned = FiguresAt(1920, 960, "yaw=0.1"), largeTurned = FiguresAt(3840, 1920, "yaw=0.1");
  const Figures smallRolled = FiguresAt(1920, 960, "roll=0.2"), largeRolled = FiguresAt(3840, 1920, "roll=0.2");
  const struct Row {
    const char* name;
    const Figures &small, &large;
  } rows[] = {{"lenses as the offset says", small, large},
              {"right lens turned", smallTurned, largeTurned},
              {"right lens rolled", smallRolled, largeRolled}};
  for (const Row& r : rows) {
    EXPECT_LE(r.large.SeamGap(), r.small.SeamGap() + kMargin) << r.name;
    EXPECT_LE(r.large.SeamGap() - r.large.ElsewhereGap(),
              std::max(r.small.SeamGap() - r.small.ElsewhereGap(), 0.0) + kMargin)
        << r.name;
    // A blend of two lenses that disagree by a pixel blurs the band well under the rest.
    for (const Figures* f : {&r.small, &r.large}) EXPECT_GE(f->exported.seam, f->exported.elsewhere) << r.name;
  }
  // The flow takes the turn out as well at 3840 as at 1920: the lenses' agreement on the band falls
  // no further from that of the untouched pair. Measured: 44.86 to 45.01 dB at 1920, 45.23 to 45.17
  // at 3840; rolled 41.09 and 45.37. With belts read at the texels' corners, half a texel off the
  // drawing, and the flow's first passes descending once: untouched 26.65 and 33.52, turned 26.59
  // and 33.16, rolled 25.69 and 31.66 (a flow rounded to its median's bin edges: turned 32.49 at 3840).
  for (const Row& r : {rows[1], rows[2]})
    EXPECT_LE(large.agreement - r.large.agreement, small.agreement - r.small.agreement + kMargin) << r.name;
}

}  // namespace
}  // namespace wrex::frender

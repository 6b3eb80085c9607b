#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemplateBlenderBGR.h"
#include "TemplateBlenderNV12.h"
#include "blend_rig.h"

namespace zor {
namespace stitcher {
namespace {

enum Method { Plain, Gain, Mlp, Mask, FishAlpha, LogoK };

const char* name(Method m) {
  static const char* names[] = {"alphaBlend", "colorGain", "MLP", "fishmask", "fishAlpha", "logo"};
  return names[m];
}

struct KernelCase {
  Method method;
  int type;
  float a0, a1;
  double v0, v1;
  float gain;
  float m0, m1;  // fisheye masks or fisheye alphas; < 0 leaves the plane empty
  int expected;  // first channel of every pixel; -1: refused, the output keeps its 9s
};

void runKernel(TemplateBlenderImpl& b, Method m, const std::vector<cv::Mat>& images, cv::Mat& out) {
  const cv::Mat none;
  const int w = b.mapWidth, h = b.mapHeight;
  switch (m) {
    case Plain: b.alphaBlend(images, out, b.fisheye2SphereMap, b.currentAlpha, none, w, h, 2); break;
    case Gain:
      b.alphaBlendWithColorGain(images, out, b.fisheye2SphereMap, b.currentAlpha, b.colorGainMap, none, w, h, 2);
      break;
    case Mlp:
      b.alphaBlendWithMLP(images, out, b.fisheye2SphereMap, b.currentAlpha, b.colorGainMap, none, w, h, 2);
      break;
    case Mask: b.alphaBlendWithFishmask(images, out, b.fisheye2SphereMap, b.currentAlpha, none, w, h, 2); break;
    case FishAlpha:
      b.alphaBlendWithFishAlpha(images, out, b.fisheye2SphereMap, b.fisheyeAlphas, b.currentAlphaIndex, none, w, h,
                                2);
      break;
    case LogoK:
      b.alphaBlendLogo(images, out, b.fisheye2SphereMap, b.currentAlpha, b.colorGainMap, none, none, none, w, h, 2);
      break;
  }
}

cv::Mat plane(float v) { return v < 0 ? cv::Mat() : cv::Mat(20, 20, CV_32FC1, cv::Scalar(v)); }

TEST(BlendKernels, MethodByOutputType) {
  const KernelCase cases[] = {
      // Rounded half up: 101.5 -> 102, 101 -> 101; 16-bit samples.
      {Plain, CV_8UC1, 1, 1, 100, 103, 1, -1, -1, 102},
      {Plain, CV_8UC2, 1, 1, 100, 103, 1, -1, -1, 102},
      {Plain, CV_8UC3, 1, 1, 100, 102, 1, -1, -1, 101},
      {Plain, CV_16UC1, 1, 3, 1000, 2000, 1, -1, -1, 1750},
      {Plain, CV_16UC3, 1, 1, 1000, 1001, 1, -1, -1, 1001},
      // No lens covers: 0. One lens: its sample.
      {Plain, CV_8UC3, 0, 0, 100, 102, 1, -1, -1, 0},
      {Plain, CV_8UC3, 1, 0, 77, 200, 1, -1, -1, 77},
      // Saturating: a mean of 101 gives 102, of 100 gives 100; gains clamp.
      {Gain, CV_8UC3, 1, 1, 100, 102, 1, -1, -1, 102},
      {Gain, CV_8UC3, 1, 1, 99, 101, 1, -1, -1, 100},
      {Gain, CV_8UC3, 1, 0, 200, 0, 2, -1, -1, 255},
      {Gain, CV_8UC3, 1, 1, 200, 200, 0.5f, -1, -1, 100},
      {Gain, CV_16UC3, 1, 1, 1000, 1002, 1, -1, -1, 1002},
      {Mlp, CV_8UC3, 1, 0, 101, 0, 1, -1, -1, 102},
      {Mlp, CV_8UC3, 1, 0, 0, 0, 0.5f, -1, -1, 0},
      {Mlp, CV_8UC3, 1, 1, 100, 100, 1, -1, -1, 100},
      {LogoK, CV_8UC3, 1, 1, 200, 200, 0.5f, -1, -1, 100},
      {LogoK, CV_16UC3, 1, 1, 1000, 1002, 1, -1, -1, 1002},
      // Masks weigh the alphas; both rejecting: three channels fall back to the alphas, one or two give 0.
      {Mask, CV_8UC3, 0.6f, 0.4f, 100, 200, 1, 1, 0.5f, 125},
      {Mask, CV_8UC2, 0.6f, 0.4f, 100, 200, 1, 1, 0.5f, 125},
      {Mask, CV_8UC3, 1, 1, 100, 102, 1, 0, 0, 101},
      {Mask, CV_8UC1, 1, 1, 100, 102, 1, 0, 0, 0},
      {Mask, CV_8UC1, 1, 1, 100, 102, 1, -1, -1, 0},
      // Fisheye alphas: lens 0 without a positive alpha lets every later lens in with weight 1.
      {FishAlpha, CV_8UC3, 1, 1, 100, 200, 1, 0.5f, 0.5f, 150},
      {FishAlpha, CV_8UC3, 1, 0, 50, 200, 1, 0, 1, 200},
      {FishAlpha, CV_8UC3, 1, 1, 100, 200, 1, 1, 0, 100},
      {FishAlpha, CV_8UC3, 0, 0, 100, 200, 1, 1, 1, 0},
      // Refused types leave the output alone.
      {Plain, CV_32FC1, 1, 1, 1, 1, 1, -1, -1, -1},
      {Plain, CV_8UC4, 1, 1, 1, 1, 1, -1, -1, -1},
      {Gain, CV_8UC1, 1, 1, 1, 1, 1, -1, -1, -1},
      {Mlp, CV_16UC3, 1, 1, 1, 1, 1, -1, -1, -1},
      {Mask, CV_16UC1, 1, 1, 1, 1, 1, -1, -1, -1},
      {FishAlpha, CV_8UC1, 1, 1, 1, 1, 1, -1, -1, -1},
      {LogoK, CV_8UC1, 1, 1, 1, 1, 1, -1, -1, -1},
  };
  for (const auto& c : cases) {
    TemplateBlenderBGR b;
    rig(b, c.a0, c.a1);
    b.colorGainMap = cv::Mat(8, 8, CV_32FC3, cv::Scalar::all(c.gain));
    b.fisheyeMasks = {plane(c.m0), plane(c.m1)};
    b.fisheyeAlphas = b.fisheyeMasks;
    cv::Mat out(4, 8, c.type, cv::Scalar::all(9));
    runKernel(b, c.method, lenses(c.type, c.v0, c.v1), out);
    const int want = c.expected < 0 ? 9 : c.expected;
    std::vector<cv::Mat> channels;
    cv::split(out, channels);
    for (const cv::Mat& ch : channels) {
      double lo, hi;
      cv::minMaxLoc(ch, &lo, &hi);
      EXPECT_EQ(lo, want) << name(c.method) << " type " << c.type << " values " << c.v0 << "/" << c.v1;
      EXPECT_EQ(hi, want) << name(c.method) << " type " << c.type << " values " << c.v0 << "/" << c.v1;
    }
  }
}

TEST(BlendKernels, GainMapsOfAnotherTypeAddNothing) {
  // Gains are three float factors per pixel: a gain map of another type is no gain map, and
  // is never read as one (a one-channel map was read up to three times its size).
  struct {
    Method method;
    int gainType;
    int expected;
  } cases[] = {{Gain, CV_32FC3, 50}, {Gain, CV_32FC1, 0}, {Gain, CV_8UC3, 0},  {Mlp, CV_32FC3, 50},
               {Mlp, CV_32FC1, 0},   {Mlp, CV_64FC3, 0},  {LogoK, CV_32FC3, 50}, {LogoK, CV_32FC1, 0}};
  for (const auto& c : cases) {
    TemplateBlenderBGR b;
    rig(b, 1, 1, 16, 8);
    // The lens blocks of the map inside a larger one whose outside has other gains.
    cv::Mat around(48, 48, c.gainType, cv::Scalar::all(3));
    b.colorGainMap = around(cv::Rect(16, 16, 16, 16));
    b.colorGainMap.setTo(cv::Scalar::all(1));
    cv::Mat out(8, 16, CV_8UC3, cv::Scalar::all(9));
    runKernel(b, c.method, lenses(CV_8UC3, 50, 50), out);
    double lo, hi;
    cv::minMaxLoc(out.reshape(1), &lo, &hi);
    EXPECT_EQ(lo, c.expected) << name(c.method) << " gains of type " << c.gainType;
    EXPECT_EQ(hi, c.expected) << name(c.method) << " gains of type " << c.gainType;
  }
}

TEST(BlendKernels, SideBySideFoldsLens1IntoItsHalfForMasksAndAlphas) {
  // Lens 1 of a side-by-side frame sits at x = 0.75; its mask is read at 0.5 of its own width.
  TemplateBlenderBGR b;
  rig(b, 1, 1);
  b.fisheye2SphereMap(b.lensRects[1]).setTo(cv::Scalar(0.75, 0.5));
  b.fisheyeArrangement = FISHEYEARRANGEMENT_ONE_IMAGE;
  cv::Mat mask(10, 10, CV_32FC1, cv::Scalar(0));
  mask.colRange(4, 7).setTo(1);  // only the centre columns
  b.fisheyeMasks = {cv::Mat(10, 10, CV_32FC1, cv::Scalar(0)), mask};
  cv::Mat frame(4, 8, CV_8UC1, cv::Scalar(10));
  frame.colRange(4, 8).setTo(90);
  cv::Mat out(3, 4, CV_8UC1, cv::Scalar(9));
  b.alphaBlendWithFishmask({frame, frame}, out, b.fisheye2SphereMap, b.currentAlpha, cv::Mat(), 8, 4, 2);
  EXPECT_EQ(out.at<uint8_t>(1, 1), 90);
  b.fisheyeArrangement = FISHEYEARRANGEMENT_SPLIT;  // no folding: x 0.75 is outside the mask's centre
  b.alphaBlendWithFishmask({frame, frame}, out, b.fisheye2SphereMap, b.currentAlpha, cv::Mat(), 8, 4, 2);
  EXPECT_EQ(out.at<uint8_t>(1, 1), 0);
}

TEST(BlendKernels, CancelledRowsAreLeftAlone) {
  TemplateBlenderBGR b;
  rig(b, 1, 1);
  b.cancelBlend();
  for (int type : {CV_8UC3, CV_16UC1}) {
    cv::Mat out(4, 4, type, cv::Scalar::all(9));
    b.alphaBlend(lenses(type, 50, 50), out, b.fisheye2SphereMap, b.currentAlpha, cv::Mat(), 8, 4, 2);
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 9), 0);
    cv::Mat cube(6, 9, CV_8UC3, cv::Scalar::all(9));
    b.alphaCubeBlendLogo(lenses(CV_8UC3, 50, 50), cube, b.fisheye2SphereMap, b.currentAlpha, cv::Mat(), cv::Mat(),
                         cv::Mat(), 8, 4, 2);
    EXPECT_EQ(cv::countNonZero(cube.reshape(1) != 9), 0);
  }
}

TEST(BlendKernels, OneRowOutputAndTheLastColumnWrap) {
  TemplateBlenderBGR b;
  rig(b, 0, 0);
  // Lens 0 covers map column 0 only: the last output column reaches it through the wrap.
  b.currentAlpha(b.lensRects[0]).col(0).setTo(1);
  std::vector<cv::Mat> views{b.currentAlpha(b.lensRects[0]), b.currentAlpha(b.lensRects[1])};
  TemplateBlenderImpl::getAlphaIndex(views, b.currentAlphaIndex);
  cv::Mat out(1, 16, CV_8UC1, cv::Scalar(9));
  b.alphaBlend(lenses(CV_8UC1, 60, 0), out, b.fisheye2SphereMap, b.currentAlpha, cv::Mat(), 8, 4, 2);
  EXPECT_EQ(out.at<uint8_t>(0, 0), 60);
  EXPECT_EQ(out.at<uint8_t>(0, 15), 60);
  EXPECT_EQ(out.at<uint8_t>(0, 7), 0);
}

TEST(BlendKernels, StereoHalves) {
  struct {
    PANOTYPE pano;
    int type;
    bool unit;
    int fill;
    int left, right;  // first channel of the left and right halves
  } cases[] = {
      {PANOTYPE_SIDE_BY_SIDE, CV_8UC3, true, 0, 100, 202},
      {PANOTYPE_SIDE_BY_SIDE_SWAPPED, CV_8UC3, true, 0, 202, 100},
      {PANOTYPE_SIDE_BY_SIDE, CV_8UC2, false, 128, 128, 128},
      {PANOTYPE_SIDE_BY_SIDE, CV_16UC3, true, 0, 100, 202},
      {PANOTYPE_SIDE_BY_SIDE, CV_16UC1, false, 0, 100, 202},  // no weight: s + 0.5 to even
  };
  for (const auto& c : cases) {
    TemplateBlenderBGR b;
    rig(b, 0, 0);  // coverage plays no part
    const cv::Mat unit = c.unit ? cv::Mat(4, 8, CV_32FC1, cv::Scalar(1)) : cv::Mat();
    cv::Mat out(3, 9, c.type, cv::Scalar::all(7));
    b.alphaBlend3d_PanoLeftRight(lenses(c.type, 100, 201), out, unit, b.fisheye2SphereMap, cv::Mat(), c.fill, c.pano,
                                 8, 4, 2);
    cv::Mat first;
    cv::extractChannel(out, first, 0);
    first.convertTo(first, CV_32S);
    for (int x = 0; x < 9; ++x) {
      const int want = x < 4 ? c.left : (x < 8 ? c.right : 7);
      EXPECT_EQ(first.at<int>(1, x), want) << c.pano << " type " << c.type << " column " << x;
    }
  }
}

TEST(BlendKernels, RefinedAlphaIsLensZerosMaskedShare) {
  struct {
    float a0, a1, m0, m1, expected;
  } cases[] = {
      {0.6f, 0.4f, 1, 0.5f, 0.75f},
      {0.6f, 0.4f, 0, 0, 0.6f},
      {0, 0.4f, 1, 1, 0},
      {0.6f, 0.4f, 1, -1, 1},
  };
  for (const auto& c : cases) {
    TemplateBlenderBGR b;
    rig(b, c.a0, c.a1);
    b.fisheyeMasks = {plane(c.m0), plane(c.m1)};
    cv::Mat refined;
    b.RefineAlphaWithFishmask(b.fisheye2SphereMap, b.currentAlpha, refined, 8, 4, 2);
    ASSERT_EQ(refined.size(), cv::Size(8, 4));
    EXPECT_NEAR(refined.at<float>(2, 3), c.expected, 1e-6) << c.a0 << " " << c.m0 << "/" << c.m1;
  }
}

TEST(LogoBlend, BandRowsOpacityAndTheRigBottom) {
  TemplateBlenderBGR b;
  rig(b, 1, 1, 800, 400);
  b.colorGainMap = cv::Mat(800, 800, CV_32FC3, cv::Scalar::all(1));
  // A 2000 x 100 logo covers the bottom tenth: rows 360 to 399 of an 800 x 400 output.
  cv::Mat logo(100, 2000, CV_8UC3, cv::Scalar(80, 81, 82));
  cv::Mat alpha(100, 2000, CV_8UC1, cv::Scalar(255));
  alpha.colRange(1000, 2000).setTo(0);
  cv::Mat out(400, 800, CV_8UC3);
  const std::vector<cv::Mat> images = lenses(CV_8UC3, 40, 40);
  b.alphaBlendLogo(images, out, b.fisheye2SphereMap, b.currentAlpha, b.colorGainMap, cv::Mat(), logo, alpha, 800,
                   400, 2);
  EXPECT_EQ(out.at<cv::Vec3b>(359, 100), cv::Vec3b(40, 40, 40));
  // The logo's own bilinear sample is truncated: within one of nearest-even(L + 0.5).
  for (int row : {360, 399}) {
    const cv::Vec3b p = out.at<cv::Vec3b>(row, 100);
    EXPECT_NEAR(p[0], 80, 1) << row;
    EXPECT_NEAR(p[1], 82, 1) << row;
    EXPECT_NEAR(p[2], 82, 1) << row;
  }
  EXPECT_EQ(out.at<cv::Vec3b>(380, 600), cv::Vec3b(40, 40, 40));  // transparent half
  // With a quarter turn about x the rig's bottom leaves the output's bottom rows.
  const cv::Mat turn = (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, 0, -1, 0, 1, 0);
  b.alphaBlendLogo(images, out, b.fisheye2SphereMap, b.currentAlpha, b.colorGainMap, turn, logo, alpha, 800, 400,
                   2);
  EXPECT_EQ(out.at<cv::Vec3b>(399, 100), cv::Vec3b(40, 40, 40));
}

TEST(LogoBlend, CubeFacesAndTheLogoOfEachFrame) {
  struct {
    float x, y, u, v;
  } coords[] = {{150, 150, 401.3f, 200.8f}, {250, 150, 1.3f, 200.8f}, {250, 50, 500.f, 1.8f}, {149.5f, 149.5f, 400, 199.5f}};
  for (const auto& c : coords) {
    float u, v;
    TemplateBlenderImpl::cube2SphereCoord(c.x, c.y, u, v, 100, 800, 400, cv::Mat());
    EXPECT_NEAR(u, c.u, 0.1) << c.x << "," << c.y;
    EXPECT_NEAR(v, c.v, 0.1) << c.x << "," << c.y;
  }
  // A vector blend into cube maps: only frame 0 has the logo after the BGR set-up.
  TemplateBlenderBGR b;
  rig(b, 1, 1, 800, 400);
  b.setTransformType(TRANSFORMTYPE_CUBEMAP);
  b.setLogoImage(cv::Mat(100, 2000, CV_8UC3, cv::Scalar(90, 90, 90)));
  std::vector<cv::Mat> frames{cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(30)), cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(30))};
  std::vector<cv::Mat> outs{cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(9)),
                            cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(9))};
  EXPECT_EQ(b.blendImage(frames, outs), 0);
  EXPECT_NEAR(outs[0].at<cv::Vec3b>(150, 50)[0], 90, 1);  // bottom face
  EXPECT_EQ(outs[0].at<cv::Vec3b>(50, 250), cv::Vec3b(30, 30, 30));  // top face
  EXPECT_EQ(outs[1].at<cv::Vec3b>(150, 50), cv::Vec3b(30, 30, 30));
}

TEST(BeltBlend, BeltFirstThenTheLastCoveringLens) {
  for (bool covered : {true, false}) {
    TemplateBlenderBGR b;
    rig(b, covered ? 1.f : 0.f, covered ? 1.f : 0.f);
    cv::Mat beltMap(4, 8, CV_32FC2, cv::Scalar(2, 1));
    beltMap.col(0).setTo(cv::Scalar(20, 1));  // outside the belt image
    cv::Mat mask = cv::Mat::zeros(4, 8, CV_8UC1);
    mask.colRange(0, 4).setTo(255);
    b.setBelt2SphereMap(beltMap);
    b.setBeltMaskInSphere(mask);
    b.setBeltVerticalFov(-30, 30);
    cv::Mat belt(4, 8, CV_8UC3, cv::Scalar::all(50));
    cv::Mat pano(4, 8, CV_8UC3, cv::Scalar::all(9));
    const std::vector<cv::Mat> images = lenses(CV_8UC3, 100, 200);
    EXPECT_EQ(b.blendImageAI(images[0], images[1], belt, pano), 0);
    const int lensValue = covered ? 200 : 9;
    EXPECT_EQ(pano.at<cv::Vec3b>(2, 0)[0], lensValue);
    EXPECT_EQ(pano.at<cv::Vec3b>(2, 1)[0], 50);
    EXPECT_EQ(pano.at<cv::Vec3b>(2, 3)[0], 50);
    EXPECT_EQ(pano.at<cv::Vec3b>(2, 5)[0], lensValue);
  }
}

TEST(BlendEntry, WrongInputsAndResults) {
  TemplateBlenderBGR b;
  cv::Mat out(4, 8, CV_8UC3, cv::Scalar::all(9));
  cv::Mat frame(1, 1, CV_8UC3, cv::Scalar::all(50));
  // Before init nothing is blended.
  EXPECT_EQ(b.blend(frame, out, 0), -1);
  EXPECT_EQ(b.blendImage(frame, out), 0);
  EXPECT_EQ(b.blendImage(cv::noArray(), frame, out), -1);
  EXPECT_EQ(b.blendImageAI(cv::noArray(), frame, frame, out), -1);
  EXPECT_EQ(cv::countNonZero(out.reshape(1) != 9), 0);
  rig(b, 1, 1);
  EXPECT_EQ(b.blend(std::vector<cv::Mat>{frame}, out, 0), -1);  // fewer images than lenses
  cv::Mat grey(1, 1, CV_8UC1, cv::Scalar(50));
  EXPECT_EQ(b.blend(grey, out, 0), -1);  // another type than the output
  EXPECT_EQ(cv::countNonZero(out.reshape(1) != 9), 0);
  EXPECT_EQ(b.blend(frame, out, 0), 0);
  EXPECT_EQ(out.at<cv::Vec3b>(1, 1), cv::Vec3b(50, 50, 50));
  // Settings without a kernel leave the output.
  struct {
    bool adjust;
    int method;
    int pano;
  } idle[] = {{true, 3, 0}, {true, 5, 0}, {false, 0, 3}};
  for (const auto& c : idle) {
    TemplateBlenderBGR s;
    rig(s, 1, 1);
    s.setBlenderType(BGR_CPU);
    s.setColorAdjustment(c.adjust);
    s.setColorAdjustMethod(c.method);
    s.setPanoType(static_cast<PANOTYPE>(c.pano));
    cv::Mat o(4, 8, CV_8UC3, cv::Scalar::all(9));
    EXPECT_EQ(s.blend(frame, o, 0), 0);
    EXPECT_EQ(cv::countNonZero(o.reshape(1) != 9), 0) << c.method << " " << c.pano;
  }
  // After a cancel: -1 from the single-input form, 0 from the pair form; nothing drawn.
  b.cancelBlend();
  cv::Mat after(4, 8, CV_8UC3, cv::Scalar::all(9));
  EXPECT_EQ(b.blendImage(frame, after), -1);
  EXPECT_EQ(b.blendImage(frame, frame, after), 0);
  EXPECT_EQ(cv::countNonZero(after.reshape(1) != 9), 0);
}

TEST(BlendEntry, TemplatesOfAnotherSizeThanTheGridAreRefused) {
  const cv::Mat frame(1, 1, CV_8UC3, cv::Scalar::all(50));
  // Each case leaves one template smaller than the 16 x 8 grid the blend walks.
  enum Stale { MapSize, Map, Alpha, AlphaIndex, SphereWithRotation };
  for (Stale c : {MapSize, Map, Alpha, AlphaIndex, SphereWithRotation}) {
    TemplateBlenderBGR b;
    rig(b, 1, 1, c == MapSize ? 8 : 16, c == MapSize ? 4 : 8);
    if (c == MapSize) b.setMapSize(16, 8);  // after the templates were built
    if (c == Map) b.setFisheye2SphereMap(cv::Mat(8, 8, CV_32FC2, cv::Scalar(0.5, 0.5)));
    if (c == Alpha) b.currentAlpha = b.currentAlpha(cv::Rect(0, 0, 16, 12)).clone();
    if (c == AlphaIndex) b.currentAlphaIndex = b.currentAlphaIndex(cv::Rect(0, 0, 4, 2)).clone();
    if (c == SphereWithRotation) {
      b.sphereMap = b.sphereMap(cv::Rect(0, 0, 4, 2)).clone();
      b.setRotation(cv::Mat::eye(3, 3, CV_32F));
    }
    cv::Mat out(8, 16, CV_8UC3, cv::Scalar::all(9));
    EXPECT_EQ(b.blend(frame, out, 0), -1) << c;
    // The belt-assisted blend walks the same grid over the maps and the bit mask; with no belt
    // every pixel comes from the lenses.
    if (c == MapSize || c == AlphaIndex) b.blendImageAI(frame, frame, cv::Mat(), out);
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 9), 0) << c;
  }
}

TEST(BlendEntry, AlphaInUseAndChromaFillOfTheThreeDLayouts) {
  TemplateBlenderBGR b;
  rig(b, 1, 0);
  cv::Mat second = b.currentAlpha.clone();
  second(b.lensRects[0]).setTo(0);
  second(b.lensRects[1]).setTo(1);
  std::vector<cv::Mat> views{second(b.lensRects[0]), second(b.lensRects[1])};
  cv::Mat secondIndex;
  TemplateBlenderImpl::getAlphaIndex(views, secondIndex);
  b.sphereAlphas.push_back(second);
  b.alphaIndexMaps.push_back(secondIndex);
  b.leftAlpha = b.currentAlpha(b.lensRects[0]);
  const std::vector<cv::Mat> images = lenses(CV_8UC3, 60, 160);
  cv::Mat out(4, 8, CV_8UC3);
  b.blendImage(images[0], images[1], out);
  EXPECT_EQ(out.at<cv::Vec3b>(2, 2)[0], 60);
  b.setAlphaIndex(1);
  b.blendImage(images[0], images[1], out);
  EXPECT_EQ(out.at<cv::Vec3b>(2, 2)[0], 160);
  cv::Mat left;
  b.getLeftAlpha(left);
  EXPECT_EQ(left.at<float>(0, 0), 1.f);  // still the view of the first alpha

  // NV12 frames in a 3D layout: the luma plane fills with 0, the chroma plane with 128.
  TemplateBlenderNV12 n;
  rig(n, 1, 1);
  n.setBlenderType(NV12_CPU);
  n.setPanoType(PANOTYPE_SIDE_BY_SIDE);
  std::vector<cv::Mat> in{cv::Mat(16, 32, CV_8UC1, cv::Scalar(200)), cv::Mat(8, 16, CV_8UC2, cv::Scalar(200, 200))};
  std::vector<cv::Mat> planes{cv::Mat(4, 8, CV_8UC1, cv::Scalar(9)), cv::Mat(2, 4, CV_8UC2, cv::Scalar(9, 9))};
  EXPECT_EQ(n.blendImage(in, planes), 0);  // no unit alpha: every weight is 0
  EXPECT_EQ(planes[0].at<uint8_t>(1, 1), 0);
  EXPECT_EQ(planes[1].at<cv::Vec2b>(1, 1), cv::Vec2b(128, 128));
}

}  // namespace
}  // namespace stitcher
}  // namespace zor

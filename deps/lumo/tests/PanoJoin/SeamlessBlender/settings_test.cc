// Settings, defaults and unsupported answers of the seamless blender interface and its facade.
#include <typeinfo>

#include <gtest/gtest.h>

#include "SeamlessBlenderBGR.h"
#include "SeamlessBlenderNV12.h"
#include "SeamlessBlenderRaw.h"
#include "SeamlessBlenderYUV420P.h"
#include "log_lines.h"
#include "seam_rig.h"
#include "seamless_blender_metal.h"

namespace zor {
namespace stitcher {
namespace {

// Pins the settings, default values and log texts of the blender interface and its facade, mostly
// without blending a frame. Implementations are built directly to check how setters derive belt
// size, clamps and flags, and through the facade to check which class a blender type selects. A
// minimal subclass and a facade with no implementation cover the unsupported answers, where the
// returned code, the logged text and the untouched outputs are all compared.
TEST(SeamlessBlenderSettings, BeltSizeFollowsSpeedBlendAngleAndMultiRes) {
  struct Case {
    int speed;
    float angle;  // < 0: not set
    int width, height;
  } cases[] = {{2, -1, 180, 3240}, {0, -1, 60, 1080}, {1, -1, 90, 1620}, {7, -1, 180, 3240},
               {2, 20, 216, 3240}, {0, 20, 72, 1080}};
  for (const Case& c : cases) {
    SeamlessBlenderNV12 b;
    b.setSpeed(static_cast<SPEED>(c.speed));
    if (c.angle >= 0) b.setBlendAngle(c.angle);
    EXPECT_EQ(b.beltWidth, c.width) << c.speed << " " << c.angle;
    EXPECT_EQ(b.beltHeight, c.height) << c.speed << " " << c.angle;
  }
  SeamlessBlenderNV12 b;
  b.setMultiResMatchFlag(true);
  EXPECT_EQ(cv::Size(b.beltWidth, b.beltHeight), cv::Size(60, 1080));
  b.setSpeed(SPEED_MEDIUM);
  b.setMultiResMatchFlag(false);  // leaves the last size
  EXPECT_EQ(cv::Size(b.beltWidth, b.beltHeight), cv::Size(90, 1620));
}

// The angle rate is clamped to 0..1: 1.5 becomes 1, -0.2 becomes 0, and 0.25 passes unchanged.
TEST(SeamlessBlenderSettings, PlainSettersClampAndSize) {
  SeamlessBlenderNV12 b;
  b.setBlenderAnlgeRate(1.5f);
  EXPECT_EQ(b.blendAngleRate, 1.f);
  b.setBlenderAnlgeRate(-0.2f);
  EXPECT_EQ(b.blendAngleRate, 0.f);
  b.setBlenderAnlgeRate(0.25f);
  EXPECT_EQ(b.blendAngleRate, 0.25f);
  // Type 4 goes first because the object is shared: a true left behind by type 0 or 13 could
  // otherwise blur its check.
  for (int type : {4, 0, 13}) {
    b.setBlenderType(static_cast<BLENDERTYPE>(type));
    b.setColorAdjustment(true);
    EXPECT_EQ(b.colorAdjustment, type != 4) << type;
  }
  b.setFisheyeSize(1920, 1920);
  EXPECT_EQ(b.lensCount, 2);
  // One size fills the entries of both lenses as given; the width is not split between them.
  EXPECT_EQ(b.fisheyeWidths, std::vector<int>({1920, 1920}));
  EXPECT_EQ(b.fisheyeHeights, std::vector<int>({1920, 1920}));
}

TEST(SeamlessBlenderSettings, UnsupportedSlotsAnswerWithTheirTextsAndChangeNothing) {
  // Only `setRotation` and `init` are overridden, so the calls in the table reach the base class's
  // own answers.
  struct Probe : SeamlessBlenderBase {
    void setRotation(cv::InputArray) override {}
    lumo::aError init(const std::string&) override { return {}; }
  } b;
  cv::Mat m, out;
  std::vector<cv::Mat> v;
  struct Case {
    const char* text;
    // Calls without a result return 0 as a filler; the loop compares only the log text, and
    // selected return codes are checked after it.
    std::function<int()> call;
  } cases[] = {
      {"not supported function", [&] { b.setBeltImgAccuracyLevel(1); return 0; }},
      {"not supported function", [&] { b.setFisheye2SphereMap(m); return 0; }},
      {"not supported function", [&] { b.resetOpticalFlow(); return 0; }},
      {"not supported function", [&] { return b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code; }},
      {"not supported blendImage type", [&] { return b.blendImage(m, out); }},
      {"not supported blendFrame type", [&] { return b.blendFrame(m, m, out); }},
      {"not supported", [&] { return b.setFrame(m); }},
      {"not supported", [&] { return b.setImage(m, m, true); }},
      {"not supported function:getLeftMap", [&] { b.getLeftMap(out, MAPTYPE_STORED); return 0; }},
      {"not supported function:getAlphaIndex", [&] { return b.getAlphaIndex(); }},
      {"not supported function:calcFisheyeMaskv", [&] { b.calcFisheyeMaskv(v, 1, 1, 0, 0); return 0; }},
  };
  for (const Case& c : cases) {
    int r = 0;
    const std::string log = logged([&] { r = c.call(); });
    // This is a substring search, so the rows with the bare text "not supported" would accept a
    // longer message too.
    EXPECT_NE(log.find(c.text), std::string::npos) << c.text << " in " << log;
  }
  int r = 0;
  EXPECT_EQ(logged([&] { r = b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code; }).empty(), false);
  // The codes differ by kind of call: the dynamic stitcher set-up answers -3, the frame setter and
  // the alpha index -1.
  EXPECT_EQ(r, -3);
  EXPECT_EQ(b.setFrame(m), -1);
  EXPECT_EQ(b.getAlphaIndex(), -1);
  // The GPU memory form fails silently in the base class, while the BGR blender below logs a line
  // for the same call.
  EXPECT_TRUE(logged([&] { r = b.setFrame(std::vector<lumo::GpuMem>{}); }).empty());
  EXPECT_EQ(r, -1);
  // Belt and map width still hold their defaults after all the refused calls.
  EXPECT_EQ(b.beltWidth, 180);
  EXPECT_EQ(b.mapWidth, 800);

  // The CPU blender's GPU frame forms.
  SeamlessBlenderBGR cpu;
  EXPECT_NE(logged([&] { r = cpu.setFrame(std::vector<lumo::GpuMem>{}); }).find("not supported function:setFrame"),
            std::string::npos);
  EXPECT_EQ(r, -1);
  EXPECT_NE(logged([&] { r = cpu.setFrame(nullptr, nullptr); }).find("metal share not support"), std::string::npos);
  EXPECT_EQ(r, -1);
}

// The log and the implementation are checked independently, because type 19 writes a line and
// still gets an implementation, while an unsupported type writes one and gets none.
TEST(SeamlessBlenderFacade, BlenderTypesPickTheirImplementation) {
  struct Case {
    int type;
    const char* impl;  // nullptr: none
    const char* log;
  } cases[] = {
      {0, typeid(SeamlessBlenderBGR).name(), nullptr},
      {4, typeid(SeamlessBlenderNV12).name(), nullptr},
      {9, typeid(SeamlessBlenderYUV420P).name(), nullptr},
      {19, typeid(SeamlessBlenderMetal).name(), "seamless blender type metal"},
      {13, typeid(SeamlessBlenderRaw).name(), nullptr},
      {5, nullptr, "lumo: not support blender type"},
      {17, nullptr, "lumo: not support blender type"},
      {18, nullptr, "lumo: not support blender type"},
      {20, nullptr, "lumo: not support blender type"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<SeamlessBlender> f;
    // The choice is made in the constructor, so the construction itself has to run inside the log
    // capture.
    const std::string log = logged([&] { f = std::make_unique<SeamlessBlender>(static_cast<BLENDERTYPE>(c.type),
                                                                                PANOTYPE_SIDE_BY_SIDE); });
    if (c.log) {
      EXPECT_NE(log.find(c.log), std::string::npos) << c.type;
    } else {
      EXPECT_TRUE(log.empty()) << c.type << ": " << log;
    }
    if (!c.impl) {
      EXPECT_FALSE(f->implementation()) << c.type;
      // A refused type leaves the implementation null, so the dereference below must not be
      // reached.
      continue;
    }
    const SeamlessBlenderBase& b = *f->implementation();
    // `typeid` on a reference to a polymorphic base gives the dynamic type, which is what
    // identifies the class chosen.
    EXPECT_STREQ(typeid(b).name(), c.impl);
    EXPECT_EQ(b.blenderType, c.type);
    EXPECT_EQ(b.panoType, PANOTYPE_SIDE_BY_SIDE);
    EXPECT_EQ(cv::Size(b.mapWidth, b.mapHeight), cv::Size(800, 400));
    EXPECT_EQ(b.blendAngle, 16.f);
    EXPECT_EQ(cv::Size(b.beltWidth, b.beltHeight), cv::Size(180, 3240));
  }
}

// Having a name and having an implementation are separate matters: 17 and 18 are named here but
// get no implementation from the facade, while 19 gets one yet falls to the unknown text with its
// number appended.
TEST(SeamlessBlenderFacade, BlenderTypeNames) {
  const std::pair<int, const char*> cases[] = {{0, "BGR_CPU"},        {4, "NV12_CPU"},
                                               {6, "NV12_CUDA_ARRAY"}, {13, "RAW_CPU"},
                                               {17, "OPENCL2_SVM"},    {18, "VULKAN"},
                                               {19, "UNKONW BLENDERTYPE:19"}, {-1, "UNKONW BLENDERTYPE:-1"}};
  for (const auto& c : cases) EXPECT_EQ(blenderTypeName(static_cast<BLENDERTYPE>(c.first)), c.second) << c.first;
}

// Each of the three video flags moves the belt's vertical range but keeps it 400 degrees long:
// -290 to 110 for stand-up, -380 to 20 for the other two.
TEST(SeamlessBlenderFacade, FlagSettersWriteFieldsAndBeltRange) {
  SeamlessBlender f(NV12_CPU, PANOTYPE_PANORAMA);
  SeamlessBlenderBase& b = *f.implementation();
  f.setTARNVOStandUpFlag(true);
  EXPECT_TRUE(b.standUpFlag);
  EXPECT_EQ(b.beltVerticalFovBegin, -290.f);
  EXPECT_EQ(b.beltVerticalFovEnd, 110.f);
  f.setTARNVOStandUpFlag(false);  // keeps the angles
  EXPECT_FALSE(b.standUpFlag);
  EXPECT_EQ(b.beltVerticalFovBegin, -290.f);
  for (int which = 0; which < 2; ++which) {
    // A new facade for each flag ensures the range read back comes from that flag alone.
    SeamlessBlender g(NV12_CPU, PANOTYPE_PANORAMA);
    SeamlessBlenderBase& c = *g.implementation();
    if (which == 0) g.setBulletTimeVideoFlag(true); else g.set4KSelfiVideoFlag(true);
    EXPECT_EQ(which == 0 ? c.bulletTimeVideoFlag : c.selfie4KVideoFlag, true);
    EXPECT_EQ(c.beltVerticalFovBegin, -380.f);
    EXPECT_EQ(c.beltVerticalFovEnd, 20.f);
  }
  f.setTARNYUL2ColdShoeFlag(3);
  f.setBeltImgIntensityAdjustFlag(true);
  f.setBlendUsingFisheyeMask(true);
  EXPECT_EQ(b.coldShoeFlag, 3);
  EXPECT_TRUE(b.beltImgIntensityAdjustFlag);
  EXPECT_TRUE(b.blendUsingFisheyeMask);
  f.setSpeed(SPEED_FAST);
  int w = 0, h = 0;
  f.getBeltSize(w, h);
  EXPECT_EQ(cv::Size(w, h), cv::Size(60, 1080));
}

// With a null implementation the facade must answer by itself: setters do nothing, calls with a
// result return an error code, and output arguments keep their contents.
TEST(SeamlessBlenderFacade, WithoutImplementationEveryCallAnswersUnsupported) {
  std::unique_ptr<SeamlessBlender> f;
  logged([&] { f = std::make_unique<SeamlessBlender>(OPENCL2_SVM, PANOTYPE_PANORAMA); });
  // The 5 in `out` and the 7 and 9 in `w` and `h` are markers that show whether a refused getter
  // wrote anything.
  cv::Mat image(8, 8, CV_8UC1, cv::Scalar(1)), out(2, 2, CV_32FC1, cv::Scalar(5));
  lumo::aError r;
  int frame = 0, index = 0, w = 7, h = 9;
  const std::string log = logged([&] {
    f->setSpeed(SPEED_FAST);
    f->setTARNVOStandUpFlag(true);
    r = f->init(rig::offsetOf(11));
    // The three results are summed, so the expected -3 corresponds to -1 from each call.
    frame = f->setFrame(image) + f->setImage(image) + f->setFrame(image, image);
    index = f->getAlphaIndex();
    f->getLeftMap(out, MAPTYPE_STORED);
    f->getBeltSize(w, h);
  });
  EXPECT_EQ(r.code, -3);
  EXPECT_EQ(frame, -3);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(out.at<float>(0, 0), 5.f);
  EXPECT_EQ(cv::Size(w, h), cv::Size(7, 9));
  EXPECT_NE(log.find("not supported function:init"), std::string::npos);
  EXPECT_EQ(f->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, -3);
}

}  // namespace
}  // namespace stitcher
}  // namespace zor

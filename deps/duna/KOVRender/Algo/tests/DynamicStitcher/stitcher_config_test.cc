// Blender choice, set-up and feeding, setters, refusals and the map images.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "av_toolbox/frame_util.h"
#include "stitch_rig.h"
#include "stitch_type_names.h"
#include "stitcher_impl.h"

namespace kovrender {
namespace {

using stitch_rig::Captured;

using Config = StitcherImpl::BlenderConfig;

// Checks the stitcher's steps one at a time, mostly on StitcherImpl itself. ChooseBlenderConfig
// picks mode, layout and stage frame use from the samples, SureInitBlender makes or keeps a
// blender for that choice, and SetFrameToBlender feeds it. SampleOf and InputOf build inputs into
// which no picture is drawn, and Captured hands back the text logged during a call, which is often
// what tells one branch from another. The later tests go through the public DynamicStitcher for
// its setters, refused offsets and map images.
std::shared_ptr<zor::MediaSample> SampleOf(AVPixelFormat format, int stage = -1, int w = 64, int h = 32) {
  auto sample = std::make_shared<zor::MediaSample>(zor::NewAVFrame(w, h, format, 32));
  if (stage >= 0) sample->SetGpuFriendlyFrame(zor::NewAVFrame(w, h, static_cast<AVPixelFormat>(stage), 32));
  return sample;
}

StitcherImpl::StitchInput InputOf(std::vector<std::shared_ptr<zor::MediaSample>> samples, double timeMs = 0) {
  StitcherImpl::StitchInput in;
  in.samples = std::move(samples);
  in.time = zor::IdxTimed(0, timeMs);
  // The time jump check goes by the clip time, so it is set here beside the time given to the
  // constructor; a test can then move it alone.
  in.time.clipTimeMs = timeMs;
  return in;
}

// Writes the request straight into the field, so the setter's rule for one lens plays no part. The
// size given to InitCommon is that of both lenses side by side, twice as wide as high.
std::unique_ptr<StitcherImpl> Impl(DynamicStitchType type) {
  auto impl = std::make_unique<StitcherImpl>(stitch_rig::LensPairOffset(), stitch_rig::kMapWidth,
                                             stitch_rig::kMapHeight, stitch_rig::kBlendAngle, 15);
  impl->reqStitchType_ = type;
  impl->InitCommon(false, 2 * stitch_rig::kLens, stitch_rig::kLens);
  return impl;
}

// The table holds these rules: a template request takes the NV12 layout even for an RGBA frame;
// one RGB frame becomes an image stitch even when video was asked; two YUV frames of one format
// become video even when image was asked; two RGB frames, or two frames of different formats, fall
// back to the template. The request value 7 passes through unchanged.
TEST(StitcherConfigTest, BlenderChoiceByRequestFramesAndFormat) {
  const auto T = DynamicStitchType::TEMPLATE, I = DynamicStitchType::IMAGE, V = DynamicStitchType::VIDEO;
  struct Case {
    DynamicStitchType requested;
    std::vector<AVPixelFormat> frames;
    Config expected;
    const char* line;
  } cases[] = {
      {T, {AV_PIX_FMT_RGBA}, {T, zor::NV12_CPU, false}, nullptr},
      {T, {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P}, {T, zor::NV12_CPU, false}, nullptr},
      {I, {AV_PIX_FMT_RGBA}, {I, zor::BGR_CPU, false}, nullptr},
      {I, {AV_PIX_FMT_RGB24}, {I, zor::BGR_CPU, false}, nullptr},
      {I, {AV_PIX_FMT_NV12}, {I, zor::NV12_CPU, false}, nullptr},
      {I, {AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA}, {T, zor::NV12_CPU, false}, "either image nor video"},
      {V, {AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA}, {T, zor::NV12_CPU, false}, "either image nor video"},
      {I, {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P}, {V, zor::NV12_CPU, false}, nullptr},
      {V, {AV_PIX_FMT_RGB24}, {I, zor::BGR_CPU, false}, "use image dynamic stitch mode instead of video"},
      {V, {AV_PIX_FMT_YUVJ420P}, {V, zor::NV12_CPU, false}, nullptr},
      {static_cast<DynamicStitchType>(7), {AV_PIX_FMT_NV12}, {static_cast<DynamicStitchType>(7), zor::NV12_CPU, false},
       nullptr},
      {V, {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}, {T, zor::NV12_CPU, false}, "frame in video sample group have different"},
  };
  for (const Case& c : cases) {
    auto impl = Impl(c.requested);
    std::vector<std::shared_ptr<zor::MediaSample>> samples;
    for (AVPixelFormat f : c.frames) samples.push_back(SampleOf(f));
    Config got;
    const std::string log = Captured([&] { got = impl->ChooseBlenderConfig(InputOf(samples)); });
    EXPECT_TRUE(got == c.expected) << int(c.requested) << " " << c.frames.size() << " -> " << int(got.mode) << " "
                                   << int(got.type);
    // A null line means that no text is checked for the case, not that nothing was logged.
    if (c.line) EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
}

TEST(StitcherConfigTest, StageFramesOfDifferentFormatsOrCountOnlyDropTheStageFrames) {
  auto impl = Impl(DynamicStitchType::VIDEO);
  std::string log = Captured([&] {
    // Both original frames are NV12 and only the second stage frame differs, so the mode stays
    // VIDEO and just the last field, the use of stage frames, is false.
    const Config c = impl->ChooseBlenderConfig(
        InputOf({SampleOf(AV_PIX_FMT_NV12, AV_PIX_FMT_NV12), SampleOf(AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P)}));
    EXPECT_TRUE(c == (Config{DynamicStitchType::VIDEO, zor::NV12_CPU, false}));
  });
  EXPECT_NE(log.find("stage frame in video sample group have different format!"), std::string::npos);
  log = Captured([&] {
    // The second sample has no stage frame, which gives two originals against one stage frame.
    // Only the log line is checked here, not the returned configuration.
    impl->ChooseBlenderConfig(InputOf({SampleOf(AV_PIX_FMT_NV12, AV_PIX_FMT_NV12), SampleOf(AV_PIX_FMT_NV12)}));
  });
  EXPECT_NE(log.find("orignal sample group have: 2 frames, but stage frames only have: 1"), std::string::npos);
}

TEST(StitcherConfigTest, BlenderIsKeptPerConfigurationAndAFailedInitStaysFailed) {
  auto impl = Impl(DynamicStitchType::VIDEO);
  const auto yuv = InputOf({SampleOf(AV_PIX_FMT_YUV420P, -1, 2 * stitch_rig::kLens, stitch_rig::kLens)});
  ASSERT_TRUE(impl->SureInitBlender(yuv));
  // The address tells a kept blender from a new one: the second call with the same input must
  // leave it as it is.
  const auto* first = impl->blender_.get();
  EXPECT_TRUE(impl->SureInitBlender(yuv));
  EXPECT_EQ(impl->blender_.get(), first);
  EXPECT_EQ(impl->blenderType_, zor::NV12_CPU);
  // Another pixel format of the same layout makes it again.
  std::string log = Captured([&] { EXPECT_TRUE(impl->SureInitBlender(InputOf({SampleOf(AV_PIX_FMT_NV12, -1, 2 * stitch_rig::kLens, stitch_rig::kLens)}))); });
  EXPECT_NE(log.find("re-init blender"), std::string::npos);
  // A frame of no supported software format is refused.
  log = Captured([&] { EXPECT_FALSE(impl->SureInitBlender(InputOf({SampleOf(AV_PIX_FMT_YUV444P, -1, 2 * stitch_rig::kLens, stitch_rig::kLens)}))); });
  EXPECT_NE(log.find("hwframe have software format not support: yuv444p"), std::string::npos);

  StitcherImpl bad("2_1_2_3", 64, 32, 0.1, 0);  // not an offset the blender reads
  // InitCommon is not called on this object, so the lens count is set by hand before the blender
  // is asked for.
  bad.lensCount_ = 2;
  bad.reqStitchType_ = DynamicStitchType::TEMPLATE;
  log = Captured([&] { EXPECT_FALSE(bad.SureInitBlender(yuv)); });
  EXPECT_NE(log.find("blender init fail, reason:"), std::string::npos);
  // The same input again: the result is still false, but the missing log line shows that the
  // failure was remembered and no new blender was tried.
  log = Captured([&] { EXPECT_FALSE(bad.SureInitBlender(yuv)); });
  EXPECT_EQ(log.find("blender init fail"), std::string::npos) << "no second attempt";
}

TEST(StitcherConfigTest, StageFrameChangeIsLoggedWithTheFormerSetting) {
  auto impl = Impl(DynamicStitchType::TEMPLATE);
  // Set by hand to differ from what the sample gives, which has no stage frame. The log line then
  // says yes, the value before the change, while the field ends up false.
  impl->useStageFrame_ = true;
  const std::string log = Captured([&] { impl->SureInitBlender(InputOf({SampleOf(AV_PIX_FMT_NV12, -1, 2 * stitch_rig::kLens, stitch_rig::kLens)})); });
  EXPECT_NE(log.find("use stage frame for blender?  yes"), std::string::npos);
  EXPECT_FALSE(impl->useStageFrame_);
}

// The largest step taken as continuous lies between 1999 and 2000.5 ms for DYNAMICSTITCH and
// between 499 and 500.5 ms for DISFLOW. A time just under and one just over pin each limit.
TEST(StitcherConfigTest, SourceTimeJumpResetsTheTemporalStateOnce) {
  struct Case {
    OpticalFlowType flow;
    double second;
    bool reset;
  } cases[] = {{OpticalFlowType::DYNAMICSTITCH, 2000.5, true},
               {OpticalFlowType::DYNAMICSTITCH, 1999.0, false},
               {OpticalFlowType::DISFLOW, 500.5, true},
               {OpticalFlowType::DISFLOW, 499.0, false}};
  for (const Case& c : cases) {
    // A new object for each case, so that its first frame has no earlier time to be measured
    // against.
    auto impl = Impl(DynamicStitchType::VIDEO);
    impl->opticalFlowType_ = c.flow;
    const auto a = InputOf({SampleOf(AV_PIX_FMT_YUV420P, -1, 2 * stitch_rig::kLens, stitch_rig::kLens)}, 0.0);
    ASSERT_TRUE(impl->SureInitBlender(a));
    std::string log = Captured([&] { EXPECT_TRUE(impl->SetFrameToBlender(a, nullptr)); });
    EXPECT_EQ(log.find("frame not continious"), std::string::npos) << "the first frame never resets";
    // The copy shares its samples with the first input, so the clip time is the only thing that
    // can cause a reset.
    auto b = a;
    b.time.clipTimeMs = c.second;
    log = Captured([&] { EXPECT_TRUE(impl->SetFrameToBlender(b, nullptr)); });
    EXPECT_EQ(log.find("frame not continious, reset stitcher") != std::string::npos, c.reset) << c.second;
    // The last time moves on with or without a reset, so the next frame is measured from this one
    // and a single jump resets only once.
    EXPECT_DOUBLE_EQ(impl->lastFrameSrcTimeMs_, c.second);
  }
}

TEST(StitcherConfigTest, TemplateInputsAreNotHandedToTheBlender) {
  auto impl = Impl(DynamicStitchType::TEMPLATE);
  // The mode is set by hand because SureInitBlender, which would choose it, is not run here.
  impl->stitchMode_ = DynamicStitchType::TEMPLATE;
  // No blender exists: a template input returns before any blender call.
  EXPECT_TRUE(impl->SetFrameToBlender(InputOf({SampleOf(AV_PIX_FMT_NV12), SampleOf(AV_PIX_FMT_NV12)}), nullptr));
}

TEST(StitcherConfigTest, TemplateResultSplitsTheMapPerLens) {
  auto two = std::make_unique<StitcherImpl>(stitch_rig::LensPairOffset(), 64, 32, 0.1, 0);
  // The template map stacks the lenses: rows 0 to 31 belong to the left one and rows 32 to 63 to
  // the right one. A value of -1 marks a point without a source.
  cv::Mat map(64, 64, CV_32FC2, cv::Scalar(-1, -1));
  // Row 40 is row 8 of the right half. Its u of 0.6 counts within one lens image and becomes (0.6
  // + 1) / 2 = 0.8 across the pair, while v stays at 0.2.
  map.at<cv::Vec2f>(40, 3) = cv::Vec2f(0.6f, 0.2f);
  cv::Mat l, r, a;
  two->GetTemplateStitchResult(map, l, r, a);
  EXPECT_EQ(l.size(), cv::Size(64, 32));
  EXPECT_FLOAT_EQ(r.at<cv::Vec2f>(8, 3)[0], 0.8f);
  EXPECT_FLOAT_EQ(r.at<cv::Vec2f>(8, 3)[1], 0.2f);
  // The marker must come through unchanged; halved like a real coordinate it would be -0.5 and no
  // longer be recognised.
  EXPECT_FLOAT_EQ(l.at<cv::Vec2f>(0, 0)[0], -1.f);
  EXPECT_FLOAT_EQ(a.at<float>(5, 5), 1.f) << "no blender: alpha of 1";

  StitcherImpl one("", 64, 32, 0.1, 0);
  one.lensCount_ = 1;
  one.width_ = 64;
  one.height_ = 32;
  cv::Mat m1(32, 64, CV_32FC2, cv::Scalar(0.3, 0.3));
  one.GetTemplateStitchResult(m1, l, r, a);
  // countNonZero takes a single channel, so the map of pairs is first viewed as one channel with
  // twice the columns. With one lens the right map is all zero.
  EXPECT_EQ(cv::countNonZero(r.reshape(1)), 0);
  EXPECT_FLOAT_EQ(l.at<cv::Vec2f>(0, 0)[0], 0.3f) << "one lens is not converted";
}

TEST(StitcherConfigTest, SettersAndTheirEdges) {
  DynamicStitcher one("", 64, 32, 0.1, 0);
  EXPECT_TRUE(one.impl()->refused_);

  // One lens keeps TEMPLATE whatever is asked.
  DynamicStitcher s(stitch_rig::LensPairOffset(), 64, 32, 0.1, 0);
  // The count must be changed before the setter runs, as the setter looks at it to decide whether
  // the request is taken.
  s.impl()->lensCount_ = 1;
  s.SetStitchType(DynamicStitchType::VIDEO);
  EXPECT_EQ(s.impl()->reqStitchType_, DynamicStitchType::TEMPLATE);
  EXPECT_TRUE(s.IsInited()) << "one lens needs no blender";

  DynamicStitcher d(stitch_rig::LensPairOffset(), 64, 32, 0.1, 0);
  EXPECT_FALSE(d.IsInited()) << "two lenses need a blender";
  d.SetDebug(10, "/tmp");
  // A later call with level 0 does not turn the performance trace off again, as the check below
  // shows.
  d.SetDebug(0, "");
  EXPECT_TRUE(d.impl()->perfTrace_);
  // A map of size 0 x 0 is enough here: only its presence is looked at, to see which setter call
  // drops the last result.
  d.impl()->lastResult_.uvMap = std::make_shared<ImageCPUData>(ImageCPUData::kStitchUvMap, brenk::ReadOnlyBufferRef(), 0, 0);
  d.SetEnableStillwake(false);
  EXPECT_TRUE(d.impl()->lastResult_.uvMap) << "same value keeps the last result";
  d.SetEnableStillwake(true);
  EXPECT_FALSE(d.impl()->lastResult_.uvMap);
  // The death test runs the call in a child process, so the abort does not end this one. The bars
  // are escaped because the text is matched as a regular expression, where a bare bar means a
  // choice.
  EXPECT_DEATH(d.SetDynamicStitchAccuracyLevel(2), "0 == level \\|\\| 1 == level");
}

TEST(StitcherConfigTest, UnusableOffsetsAreRefusedWithoutEndingTheProcess) {
  struct Case {
    std::string offset;
    DynamicStitchType type;
  } cases[] = {{"", DynamicStitchType::VIDEO}, {"not an offset", DynamicStitchType::TEMPLATE}};
  const cv::Mat rgb(32, 64, CV_8UC3, cv::Scalar(1, 2, 3));
  for (const Case& c : cases) {
    DynamicStitcher s(c.offset, 64, 32, 0.1, 0);
    s.SetStitchType(c.type);
    DynamicStitcher::Result r;
    auto frame = stitch_rig::MakeFrame(rgb, AV_PIX_FMT_YUV420P, 1, 0);
    // Called ahead of Process on purpose: with an offset that cannot be used this step, too, must
    // return and leave the refusal to Process.
    s.SureInit(frame);
    const std::string log = Captured([&] { EXPECT_FALSE(s.Process(frame, zor::IdxTimed(0.0), r)); });
    EXPECT_NE(log.find("refused"), std::string::npos);
    EXPECT_FALSE(r.uvMap);
    // After a refusal the map getters must give null instead of reaching for a blender.
    EXPECT_FALSE(s.GetColorAdjustMap(8, 8));
    EXPECT_FALSE(s.GetFisheyeAlphaMap(8, 8, 0.1f));
  }
}

TEST(StitcherConfigTest, ColourAdjustAndFisheyeAlphaMaps) {
  DynamicStitcher s(stitch_rig::LensPairOffset(), stitch_rig::kMapWidth, stitch_rig::kMapHeight,
                    stitch_rig::kBlendAngle, 0);
  std::string log = Captured([&] { EXPECT_FALSE(s.GetColorAdjustMap(8, 8)); });
  EXPECT_NE(log.find("calculate color adjust map fail"), std::string::npos) << "no blender: an error line";
  EXPECT_FALSE(s.GetFisheyeAlphaMap(8, 8, 0.1f));
  const cv::Mat rgb(stitch_rig::kLens, 2 * stitch_rig::kLens, CV_8UC3, cv::Scalar(90, 90, 90));
  s.SureInit(stitch_rig::MakeFrame(rgb, AV_PIX_FMT_YUV420P, 1, 0));
  ASSERT_TRUE(s.IsInited());
  // Lens type 12 has no luminance compensation: empty, and logged every time.
  for (int i = 0; i < 2; ++i) {
    log = Captured([&] { EXPECT_FALSE(s.GetColorAdjustMap(64, 64)); });
    EXPECT_NE(log.find("calculate color adjust map fail, because not support lens type"), std::string::npos);
  }
  const auto a = s.GetFisheyeAlphaMap(96, 96, 0.1f);
  ASSERT_TRUE(a);
  // The size asked for is that of one lens. The map holds both side by side, so 96 becomes 192
  // columns, with one float for each pixel.
  EXPECT_EQ(a->GetWidth(), 192);
  EXPECT_EQ(a->GetHeight(), 96);
  EXPECT_EQ(a->GetUsage(), ImageCPUData::kOptStitchMap);
  EXPECT_EQ(a->GetData().Size(), 192 * 96 * 4);
  // The same size and angle give back the very same object, so the map is kept between calls. A
  // change of the angle by 0.00001 is already enough for a new one.
  EXPECT_EQ(s.GetFisheyeAlphaMap(96, 96, 0.1f), a);
  EXPECT_NE(s.GetFisheyeAlphaMap(96, 96, 0.1f + 1e-5f), a);
}

// The blender makes a colour-adjust map in its lenses' layout, twice as wide as high; a map asked at
// another size is that map resampled, read within its own rows.
TEST(StitcherConfigTest, ColourAdjustMapsOfAnySizeResampleTheLensMap) {
  const cv::Mat rgb(stitch_rig::kLens, 2 * stitch_rig::kLens, CV_8UC3, cv::Scalar(90, 90, 90));
  // One column or row away from 200 x 100 in each direction, then a square and a 3:1 map, so that
  // row length and lens layout no longer match the size asked for.
  const cv::Size sizes[] = {{199, 100}, {201, 100}, {200, 101}, {200, 99}, {100, 100}, {300, 100}};
  // The lens types with luminance curves.
  for (int type : {27, 39, 52}) {
    // Makes a new stitcher for each size, so no map kept from another size can be returned. An
    // empty matrix stands for failure and is checked by the caller.
    auto mapOf = [&](cv::Size size) {
      DynamicStitcher s(stitch_rig::LensPairOffset(0.0, stitch_rig::kLens, type), size.width, size.height,
                        stitch_rig::kBlendAngle, 0);
      std::shared_ptr<ImageCPUData> map;
      Captured([&] {
        s.SureInit(stitch_rig::MakeFrame(rgb, AV_PIX_FMT_YUV420P, 1, 0));
        map = s.GetColorAdjustMap(size.width, size.height);
      });
      if (!map) return cv::Mat();
      EXPECT_EQ(map->GetWidth(), size.width);
      EXPECT_EQ(map->GetHeight(), size.height);
      EXPECT_EQ(map->GetData().Size(), size_t(size.area()) * 4);
      // The matrix only wraps the map's memory, which may go when the lambda returns and its
      // pointer is released, so the pixels are cloned.
      return cv::Mat(size, CV_32FC1, const_cast<uint8_t*>(map->GetData().Data())).clone();
    };
    // At 200 x 100 the map has the lenses' own 2:1 shape, which makes it the reference the other
    // sizes are compared with.
    const cv::Mat lens = mapOf({200, 100});
    ASSERT_FALSE(lens.empty()) << "lens type " << type;
    for (const cv::Size& size : sizes) {
      const cv::Mat got = mapOf(size);
      ASSERT_FALSE(got.empty()) << "lens type " << type << ", " << size;
      double lo = 0, hi = 0;
      cv::minMaxLoc(got, &lo, &hi);
      // The curves' gains lie between 0.94 and 1.5.
      EXPECT_TRUE(lo >= 0.9 && hi <= 1.5) << "lens type " << type << ", " << size << ": " << lo << " to " << hi;
      cv::Mat want;
      cv::resize(lens, want, size, 0, 0, cv::INTER_LINEAR);
      // Only the lens rims, where the gain steps to 1, may differ by more than a resampling.
      const cv::Mat off = cv::abs(got - want) > 0.02f;
      // At most one pixel in fifty may be off by more than 0.02, for example 398 of the 19900
      // pixels at 199 x 100.
      EXPECT_LE(cv::countNonZero(off), size.area() / 50) << "lens type " << type << ", " << size;
    }
  }
}

TEST(StitcherConfigTest, NamesOfBlenderAndComputeTypes) {
  struct B {
    int v;
    const char* name;
  } blenders[] = {{0, "BGR_CPU"}, {4, "NV12_CPU"}, {5, "NV12_CUDA"}, {17, "OPENCL2_SVM"}, {18, "VULKAN"},
                  {19, "UNKONW BLENDERTYPE:19"}, {-1, "UNKONW BLENDERTYPE:-1"}};
  // The values are cast from plain numbers, so the test ties each name to its number and also
  // reaches values without a name, such as 19 and -1, whose text ends in the number.
  for (const B& b : blenders) EXPECT_EQ(BlendTypeToString(static_cast<zor::BLENDERTYPE>(b.v)), b.name);
  struct C {
    int v;
    const char* name;
  } computes[] = {{0, "CPU"}, {1, "METAL"}, {2, "VULKAN"}, {3, "UNKONW COMPUTE TYPE:3"}};
  for (const C& c : computes)
    EXPECT_EQ(ComputeTypeToString(static_cast<stillwake::StillwakeRender2::ComputeType>(c.v)), c.name);
}

}  // namespace
}  // namespace kovrender

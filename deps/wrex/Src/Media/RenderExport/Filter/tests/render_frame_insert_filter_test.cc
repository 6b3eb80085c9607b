/*
 * Feeds units through the frame insert filter into a recording successor and compares what arrives
 * with the input. Most tests build an InsertChain, which starts the filter and clip 0, push units
 * with Filter and read the recorder only after Finish or WaitAllTasks, because the filter may
 * still be working when Filter returns. Cropped output is compared pixel by pixel, while frames
 * that should pass untouched are compared by pointer. Captured log text covers outcomes that the
 * units alone do not show. MixRGBAData is static and is tested without a chain.
 */
#include <gtest/gtest.h>

#include "av_toolbox/frame_util.h"
#include "chain_test_support.h"
#include "ex_mat_color_type.h"
#include "render_frame_insert_filter.h"
#include "test_sources.h"
#include "wrex_frame_util.h"

namespace wrex {
namespace {

using zor::test::LogCapture;
using OutRecorder = test::RecordingFilter<OutputUnit>;

// The function-local static decodes the recording once, on first use, and every later call returns
// the same frames, so a test must not change their pixels.
const std::vector<std::shared_ptr<zor::MediaSample>>& Padded() {
  static const auto frames = test::DecodeVideo(test::Fixtures().padded, 4);
  return frames;
}

// The constructor takes the filter through mapper, insets, successor, Start and the start of clip
// 0, so a test can call Filter at once. Hooks are set afterwards, but before the first unit they
// should see.
struct InsertChain {
  explicit InsertChain(int colorType = EX_MAT_COLOR_I420, int inset = 96)
      : filter(std::make_shared<RenderFrameInsertFilter>(false, 160, 96, 1)), next(std::make_shared<OutRecorder>()) {
    filter->SetFrameMapper(test::Mapper(colorType, "FrameInsertMapper"));
    // A negative inset leaves the edge info unset, which is not the same as insets of zero.
    // SizesThatNeedNoCrop uses -1 for this.
    if (inset >= 0) filter->SetEdgeInfo(std::make_shared<EdgeInsets_s2<int>>(EdgeInsets_s2<int>{inset, inset, inset, inset}));
    filter->SetNextFiler(next);
    filter->Start();
    filter->FilterClipStart(0);
  }
  // Ends clip 0 and then the filter. The tests read the recorder without a lock, so they call this
  // first to let pending units arrive.
  void Finish() {
    filter->FilterClipEnd(0);
    filter->End();
  }
  std::shared_ptr<RenderFrameInsertFilter> filter;
  std::shared_ptr<OutRecorder> next;
};

// Gives all three times of the unit the same value, so a unit can be followed through the filter
// by its media time.
std::shared_ptr<OutputUnit> At(const std::shared_ptr<zor::MediaSample>& sample, double ms) {
  auto unit = test::MakeOutputUnit(sample);
  unit->sample_->meta->mediaTimeMs = unit->sample_->meta->srcTimeMs = unit->sample_->meta->srcProgressTimeMs = ms;
  return unit;
}

// Compares row by row because the two frames may have different line sizes, and the padding bytes
// after a row carry no picture. Positions and sizes count samples of the given plane, and bpp
// turns them into bytes: x0 96 in RGBA is byte 384 of the row.
bool PlaneEqualsCrop(const AVFrame& big, int plane, int x0, int y0, const AVFrame& small, int w, int h, int bpp) {
  for (int y = 0; y < h; ++y)
    if (memcmp(big.data[plane] + (y + y0) * big.linesize[plane] + x0 * bpp,
               small.data[plane] + y * small.linesize[plane], size_t(w) * bpp) != 0)
      return false;
  return true;
}

// The padded recording is 352 wide, so insets of 96 on both sides leave 352 - 96 - 96 = 160,
// exactly the width the filter was built for.
TEST(RenderFrameInsertFilter, CropsTheInsetsAndKeepsTheCentre) {
  ASSERT_EQ(Padded().size(), 4u);
  const auto& padded = Padded()[0]->frame;
  ASSERT_EQ(padded->width, 352);
  {
    InsertChain chain(EX_MAT_COLOR_I420);
    chain.filter->Filter(test::MakeOutputUnit(Padded()[0]));
    chain.Finish();
    ASSERT_EQ(chain.next->units.size(), 1u);
    const AVFrame& out = *chain.next->units[0]->sample_->frame;
    EXPECT_EQ(out.width, 160);
    EXPECT_EQ(out.height, 96);
    EXPECT_TRUE(PlaneEqualsCrop(*padded, 0, 96, 96, out, 160, 96, 1));
    // The chroma planes of I420 have half the size in both directions, so the crop starts at 48,
    // 48 and measures 80 x 48.
    EXPECT_TRUE(PlaneEqualsCrop(*padded, 1, 48, 48, out, 80, 48, 1));
    EXPECT_TRUE(PlaneEqualsCrop(*padded, 2, 48, 48, out, 80, 48, 1));
  }
  {
    // The same picture as packed RGBA has a single plane with 4 bytes per pixel, so the crop
    // offset is in whole pixels and no plane is halved.
    std::shared_ptr<AVFrame> rgba;
    AVFrameToRGBA(padded, rgba);
    ASSERT_TRUE(rgba);
    auto sample = std::make_shared<zor::MediaSample>(rgba);
    InsertChain chain(EX_MAT_COLOR_RGBA);
    chain.filter->Filter(std::make_shared<OutputUnit>(sample, false));
    chain.Finish();
    ASSERT_EQ(chain.next->units.size(), 1u);
    const AVFrame& out = *chain.next->units[0]->sample_->frame;
    EXPECT_EQ(out.format, AV_PIX_FMT_RGBA);
    EXPECT_TRUE(PlaneEqualsCrop(*rgba, 0, 96, 96, out, 160, 96, 4));
  }
}

// Three inputs that must come out as the very same frame object: a frame of the plain recording,
// one too narrow to crop, and a padded one in a chain without insets. Equal pointers prove that no
// new frame was made.
TEST(RenderFrameInsertFilter, SizesThatNeedNoCrop) {
  const auto& source = test::AvFrames()[0];
  const auto& padded = Padded()[0];
  auto small = std::make_shared<zor::MediaSample>(zor::NewAVFrame(120, 96, AV_PIX_FMT_YUV420P, 32));
  InsertChain chain;
  InsertChain noInsets(EX_MAT_COLOR_I420, -1);
  LogCapture log;
  chain.filter->Filter(At(source, 0));
  chain.filter->Filter(At(small, 40));
  noInsets.filter->Filter(At(padded, 0));
  chain.Finish();
  noInsets.Finish();
  const std::string text = log.Stop();
  ASSERT_EQ(chain.next->units.size(), 2u);
  EXPECT_EQ(chain.next->units[0]->sample_->frame, source->frame);
  EXPECT_EQ(chain.next->units[1]->sample_->frame, small->frame);
  // The frame 120 wide is below the target of 160. It is reported in the log but still handed on,
  // not dropped.
  EXPECT_NE(text.find(" error too less than w 120 < 160"), std::string::npos);
  ASSERT_EQ(noInsets.next->units.size(), 1u);
  EXPECT_EQ(noInsets.next->units[0]->sample_->frame, padded->frame);
}

// A chroma sample of I420 covers two luma samples each way, so a crop cannot start at luma 97
// without shifting the colours. The filter uses 96 instead, which again leaves 160 of the 352
// columns.
TEST(RenderFrameInsertFilter, OddInsetsOnI420AreRoundedDown) {
  InsertChain chain(EX_MAT_COLOR_I420, 97);
  LogCapture log;
  chain.filter->Filter(At(Padded()[0], 0));
  chain.filter->Filter(At(Padded()[1], 40));
  chain.Finish();
  const std::string text = log.Stop();
  const auto first = text.find(" odd edge insets for I420 rounded down to even: 97 97 97 97");
  EXPECT_NE(first, std::string::npos);
  // Searching on from just past the first hit shows that two cropped units give only one message.
  EXPECT_EQ(text.find(" odd edge insets", first + 1), std::string::npos);
  ASSERT_EQ(chain.next->units.size(), 2u);
  EXPECT_EQ(chain.next->units[1]->sample_->frame->width, 160);
  EXPECT_TRUE(PlaneEqualsCrop(*Padded()[1]->frame, 0, 96, 96, *chain.next->units[1]->sample_->frame, 160, 96, 1));
}

// Each block builds its own chain, because an ended transition, a cleared hook or a stored error
// stays with the filter and would affect the next case.
TEST(RenderFrameInsertFilter, TransitionHooks) {
  const auto& f = test::AvFrames();
  {  // over: the rest of the export is dropped, clip end and end still go on
    InsertChain chain;
    int calls = 0;
    chain.filter->onCutsceneCachePush_ = [&](const std::shared_ptr<zor::MediaSample>&, bool&, bool& over, bool&) {
      // The first unit passes. The second call sets over, so that unit and all later ones are
      // dropped, including the one of clip 1, and the hook is not called again: one unit out, two
      // calls.
      over = ++calls == 2;
      return kWrexNoError;
    };
    for (int i = 0; i < 4; ++i) chain.filter->Filter(At(f[i], i * 40.0));
    chain.filter->FilterClipEnd(0);
    chain.filter->FilterClipStart(1);
    chain.filter->Filter(At(f[4], 200));
    chain.filter->FilterClipEnd(1);
    chain.filter->End();
    EXPECT_EQ(chain.next->units.size(), 1u);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(chain.next->calls.back(), "clip end 1");
    EXPECT_EQ(chain.next->ends.load(), 1);
  }
  {  // drop removes one unit, taken keeps it from the next filter
    InsertChain chain;
    int calls = 0;
    chain.filter->onPrevCutsceneRender_ = [&](const std::shared_ptr<zor::MediaSample>&, bool& taken, bool&,
                                              bool& drop) {
      ++calls;
      // Call 1 drops its unit, call 2 takes it and call 3 does neither. Units 2, 3 and 4 therefore
      // reach the successor, and units 3 and 4 no longer meet the hook.
      drop = calls == 1;
      taken = calls == 2;
      return kWrexNoError;
    };
    LogCapture log;
    for (int i = 0; i < 5; ++i) chain.filter->Filter(At(f[i], i * 40.0));
    chain.Finish();
    // The third call takes nothing: the transition is over and the hook is cleared.
    EXPECT_NE(log.Stop().find(" cutscene render over no need cutscenerender callback"), std::string::npos);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(chain.next->units.size(), 3u);
    EXPECT_FALSE(chain.filter->onPrevCutsceneRender_);
  }
  {  // a hook error stops the unit and is returned
    InsertChain chain;
    chain.filter->onCutsceneCachePush_ = [](const std::shared_ptr<zor::MediaSample>&, bool&, bool&, bool&) {
      return NewWrexError(5, "cache failed", "test");
    };
    chain.filter->Filter(At(f[0], 0));
    // The hook may run after the first Filter has returned. Waiting here makes sure its error is
    // stored, so the second call is certain to return it.
    chain.filter->WaitAllTasks();
    auto error = chain.filter->Filter(At(f[1], 40));
    ASSERT_NE(error, kWrexNoError);
    EXPECT_EQ(error->code, 5);
    chain.Finish();
    EXPECT_TRUE(chain.next->units.empty());
  }
  {  // transition units never enter; the frame-count callback ends the output
    InsertChain chain;
    // The second argument marks the unit as a transition unit. Filter answers with success, yet
    // the unit is only logged and never reaches the successor.
    auto cut = std::make_shared<OutputUnit>(test::Reshare(f[0]), true);
    LogCapture log;
    EXPECT_EQ(chain.filter->Filter(cut), kWrexNoError);
    int counted = 0;
    // The callback answers false for counts 1 and 2 and true from 3 on, so two of the five units
    // get out.
    chain.filter->onPostFrameCntExceed_ = [&] { return ++counted > 2; };
    for (int i = 0; i < 5; ++i) chain.filter->Filter(At(f[i], i * 40.0));
    chain.Finish();
    EXPECT_NE(log.Stop().find(" render frame insert filter with cutscene?"), std::string::npos);
    EXPECT_EQ(chain.next->units.size(), 2u);
  }
}

// Units at 0, 80 and 120 ms go in and four come out. The first asks for frameInsertNum 2, which
// puts one extra frame at 40 ms, halfway to the following unit at 80 ms.
TEST(RenderFrameInsertFilter, FrameInsertRun) {
  const auto& f = test::AvFrames();
  InsertChain chain;
  auto marked = At(f[0], 0);
  marked->insertInfo_ = std::make_shared<InsertInfo>();
  marked->insertInfo_->frameInsertNum = 2;
  chain.filter->Filter(marked);
  chain.filter->WaitAllTasks();
  // All tasks are done and still nothing has come out: the marked unit is held back until its
  // follower arrives, since the frame between needs both ends.
  EXPECT_TRUE(chain.next->units.empty());
  chain.filter->Filter(At(f[2], 80));
  chain.filter->Filter(At(f[3], 120));
  chain.Finish();
  ASSERT_EQ(chain.next->units.size(), 4u);
  std::vector<double> times;
  for (const auto& u : chain.next->units) times.push_back(u->sample_->meta->mediaTimeMs);
  EXPECT_EQ(times, (std::vector<double>{0, 40, 80, 120}));
  EXPECT_EQ(chain.next->units[0]->sample_->frame, f[0]->frame);
  // The frame at 40 ms must be a new one and not the first frame handed on twice.
  EXPECT_NE(chain.next->units[1]->sample_->frame, f[0]->frame);
  EXPECT_EQ(chain.next->units[2]->sample_->frame, f[2]->frame);
}

// The overlay must hold rows x cols x 4 bytes, here 2 x 2 x 4 = 16. The alpha of the frame, 77,
// stays as it is in every case.
TEST(RenderFrameInsertFilter, MixRGBAData) {
  cv::Mat frame(2, 2, CV_8UC4, cv::Scalar(100, 150, 200, 77));
  struct Case {
    std::vector<unsigned char> dash;
    cv::Vec4b first;
  };
  // The last case adds the overlay to the frame scaled by (255 - 128) / 255. Red is 10 + 49.8,
  // stored as 59, green is 20 + 74.7, stored as 94, and blue would be 349 and is held at 255. With
  // overlay alpha 255 nothing of the frame's colour remains.
  const Case cases[] = {
      {std::vector<unsigned char>(16, 0), {100, 150, 200, 77}},                      // alpha 0
      {std::vector<unsigned char>(15, 255), {100, 150, 200, 77}},                    // wrong size
      {{10, 20, 30, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {10, 20, 30, 77}},  // opaque
      {{10, 20, 250, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {59, 94, 255, 77}},   // premultiplied
  };
  for (const auto& c : cases) {
    // The mix writes into the matrix it is given, and a plain cv::Mat copy would share its pixels,
    // so each case works on a clone.
    cv::Mat mat = frame.clone();
    LogCapture log;
    RenderFrameInsertFilter::MixRGBAData(mat, c.dash);
    const std::string text = log.Stop();
    EXPECT_EQ(mat.at<cv::Vec4b>(0, 0), c.first) << c.dash.size();
    // The last pixel has a fully transparent overlay, or one refused for its size, so it must keep
    // the frame's colour.
    EXPECT_EQ(mat.at<cv::Vec4b>(1, 1), cv::Vec4b(100, 150, 200, 77));
    EXPECT_EQ(text.find(" error rgbaDashBorad size 15 rows 2, cols2") != std::string::npos, c.dash.size() == 15);
  }
}

}  // namespace
}  // namespace wrex

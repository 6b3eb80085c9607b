/*
 * Checks what PtsHandle decides for single video frames: drop, keep, insert copies, freeze, repeat
 * or blend for motion blur. Clip builds a one-file clip from speed segments, VideoUnit wraps a
 * bare timestamp as a unit, and Handle runs a list of such units through one PtsHandle. Describe
 * then turns the fields left on each unit into a short string, so a test compares two lists of
 * strings. A handle gets its FrameScaleManager and clip before the first unit.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <vector>

#include "pts_handle.h"

namespace wrex {
namespace {

// One speed segment over start to end in source milliseconds. The factor stretches time: 2 doubles
// the output frames, 0.25 leaves one output frame for four source frames.
struct Seg {
  double factor, start, end;
  int blur = -1;  // frames blended per output frame
  int kind = 0;   // 3 freeze, 4 repeat single
};

// srcMs serves as both the clip's end and the file's total length, so the whole file is used. A
// frameScale of 2 means two source frames per output frame and sets outputFps_ to 15. A cutMs
// above 0 puts a transition after the clip.
std::shared_ptr<ExporterFileClip2> Clip(const std::vector<Seg>& segs, double frameScale, double srcMs,
                                        double cutMs = 0) {
  std::vector<ExporterTimeScale2> scales;
  for (const auto& s : segs) scales.emplace_back(s.factor, s.start, s.end, 0, 0, s.blur, false, s.kind);
  auto clip = std::make_shared<ExporterFileClip2>(std::vector<std::string>{"a.mp4"}, 0, srcMs, srcMs, 30.0, scales,
                                                  30.0, 0);
  clip->exporterFpsScale_ = frameScale;
  clip->outputFps_ = 30.0 / frameScale;
  clip->cutDurationMediaMs_ = cutMs;
  clip->Build(0, 0, 0);
  return clip;
}

// The AVFrame is null because the decisions rest on metadata alone. The isVideoSample extra is
// what marks the unit as video; the audio test leaves it out.
std::shared_ptr<InputUnit> VideoUnit(double srcMs) {
  auto sample = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
  sample->meta->srcTimeMs = srcMs;
  sample->meta->SetExtra("isVideoSample", true);
  return std::make_shared<InputUnit>(std::vector<std::shared_ptr<zor::MediaSample>>{sample}, nullptr);
}

// What the chain is told about a unit: "drop", "ins N", "frz N", "rep N",
// "blur(ratio,index,total)" / "tgt(...)" for a group's target, "^" both
// frame-insert flags, "'" the render flag only; "-" nothing.
std::string Describe(const InputUnit& u) {
  std::ostringstream os;
  // Three significant digits make a ratio of 1/3 print as 0.333, which the expected strings rely
  // on.
  os << std::setprecision(3);
  if (u.discard_) os << "drop ";
  if (u.insertInfo_) {
    if (u.insertInfo_->frameInsertNum > 0) os << "ins " << u.insertInfo_->frameInsertNum << " ";
    if (u.insertInfo_->freezeCnt > 0) os << "frz " << u.insertInfo_->freezeCnt << " ";
    if (u.insertInfo_->repeatCnt > 0) os << "rep " << u.insertInfo_->repeatCnt << " ";
  }
  if (const auto& b = u.motionBlur_)
    os << (b->isTarget ? "tgt(" : "blur(") << b->ratio << "," << b->motionblurIndex << "," << b->discardTotal << ") ";
  // frameInsertFlag_ without renderFlag_ prints nothing, so no test here would notice that state.
  if (u.renderFlag_ && u.frameInsertFlag_) os << "^";
  else if (u.renderFlag_) os << "'";
  std::string s = os.str();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // Only trailing blanks go. The blank before a closing mark stays, hence "ins 2 ^" and
  // "blur(1,0,2) '".
  return s.empty() ? "-" : s;
}

// One PtsHandle sees all the timestamps in order, so cycles and open blur groups carry over from
// frame to frame, while each call starts with a new handle.
std::vector<std::string> Handle(const std::shared_ptr<ExporterClip2>& clip, const std::vector<double>& srcMs,
                                bool retainFirst = false, bool denoise = false) {
  PtsHandle handle(30.0, true);
  handle.SetFrameScaleManager(std::make_shared<FrameScaleManager>());
  handle.SetRetainFirst(retainFirst);
  handle.SetClip(clip);
  handle.SetClipHasDenoise(0, denoise);
  std::vector<std::string> out;
  for (double ms : srcMs) {
    auto unit = VideoUnit(ms);
    EXPECT_FALSE(handle.Handle(unit)->value);
    out.push_back(Describe(*unit));
  }
  return out;
}

// Each time is computed from the index rather than by adding up steps, so rounding does not
// accumulate: 4 frames at 60 fps give 0, 16.67, 33.33 and 50 ms.
std::vector<double> Frames(int count, double fps, double from = 0) {
  std::vector<double> out;
  for (int i = 0; i < count; ++i) out.push_back(from + i * 1000.0 / fps);
  return out;
}

using V = std::vector<std::string>;

// The inserts of a fractional factor must add up over the run: at 2.5, four frames give 2 + 3 + 2
// + 3 = 10. In a blur group the ratio is 1 / (index + 1), so 1, 0.5, 0.333 weighs the frames
// equally.
TEST(PtsHandleTest, DecisionsBySegment) {
  const struct {
    const char* name;
    std::vector<Seg> segs;
    double frameScale;
    bool retainFirst, denoise;
    std::vector<double> src;
    V expected;
  } cases[] = {
      {"factor 1 at the source rate", {{1, 0, 1000}}, 1, false, false, Frames(3, 30), {"-", "-", "-"}},
      {"60 fps to 30: every second stays", {{1, 0, 1000}}, 2, false, false, Frames(4, 60),
       {"drop", "-", "drop", "-"}},
      {"60 fps to 30, first kept", {{1, 0, 1000}}, 2, true, false, Frames(5, 60), {"-", "drop", "-", "drop", "-"}},
      {"60 fps to 30 with a blur of 2", {{1, 0, 1000, 2}}, 2, false, false, Frames(4, 60),
       {"blur(1,0,2) '", "tgt(0.5,1,2)", "blur(1,0,2) '", "tgt(0.5,1,2)"}},
      {"frame scale 4 with a blur of 2", {{1, 0, 1000, 2}}, 4, false, false, Frames(8, 120),
       {"blur(1,0,4) '", "tgt(0.5,1,4)", "drop", "drop", "blur(1,0,4) '", "tgt(0.5,1,4)", "drop", "drop"}},
      {"factor 2.5", {{2.5, 0, 1000}}, 1, false, false, Frames(4, 30), {"ins 2 ^", "ins 3 ^", "ins 2 ^", "ins 3 ^"}},
      {"factor 1.5: every second frame", {{1.5, 0, 1000}}, 1, false, false, Frames(4, 30),
       {"-", "ins 2 ^", "^", "ins 2 ^"}},
      {"factor 1.5, denoised", {{1.5, 0, 1000}}, 1, false, true, Frames(3, 30), {"^", "ins 2 ^", "^"}},
      {"freeze segment", {{3, 0, 1000, -1, 3}}, 1, false, false, Frames(2, 30), {"frz 3", "frz 3"}},
      {"repeat single", {{2, 0, 1000, -1, 4}}, 1, false, false, Frames(2, 30), {"rep 2", "rep 2"}},
      {"outside every segment", {{1, 0, 1000}}, 1, false, false, {1500}, {"-"}},
      {"slow after a fast segment's open blur group", {{0.25, 0, 100, 3}, {2, 100, 1000}}, 1, false, false,
       {0, 33.3, 133.3, 166.7}, {"blur(1,0,4) '", "blur(0.5,1,4) '", "ins 2 ^", "ins 2 ^"}},
      {"fast segment closes the previous segment's group", {{0.25, 0, 100, 3}, {1.0 / 3, 100, 1000}}, 1, false,
       false, {0, 33.3, 133.3, 166.7, 200, 233.3},
       {"blur(1,0,4) '", "blur(0.5,1,4) '", "tgt(0.333,2,4)", "drop", "drop", "-"}},
      {"normal segment closes the previous segment's group", {{0.25, 0, 100, 3}, {1, 100, 1000}}, 1, false, false,
       {0, 33.3, 133.3, 166.7}, {"blur(1,0,4) '", "blur(0.5,1,4) '", "tgt(0.333,2,4)", "-"}},
  };
  for (const auto& c : cases) {
    // The file lasts 2000 ms while the segments end at 1000 at the latest, so the frame at 1500 ms
    // is inside the file but outside every segment.
    auto clip = Clip(c.segs, c.frameScale, 2000);
    EXPECT_EQ(Handle(clip, c.src, c.retainFirst, c.denoise), c.expected) << c.name;
  }
}

// The sample carries no isVideoSample extra, and the factor of 0.5 would thin out video, so "-"
// shows that speed handling is skipped.
TEST(PtsHandleTest, AudioUnitsPassUnchanged) {
  auto clip = Clip({{0.5, 0, 1000}}, 1, 1000);
  PtsHandle handle(30.0, true);
  handle.SetFrameScaleManager(std::make_shared<FrameScaleManager>());
  handle.SetClip(clip);
  auto sample = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
  sample->meta->srcTimeMs = 0;
  auto audio = std::make_shared<InputUnit>(std::vector<std::shared_ptr<zor::MediaSample>>{sample}, nullptr);
  handle.Handle(audio);
  EXPECT_EQ(Describe(*audio), "-");
}

TEST(PtsHandleTest, FramesPastTheFileEndStayWhenTheEndFrameIsCopied) {
  // A one-file clip of 1000 ms followed by a transition: frames after 965.2 ms feed its copies.
  auto clip = Clip({{1, 0, 1000}}, 2, 1000, 500);
  // Without this precondition the list below would not exercise the copied end frame.
  ASSERT_TRUE(clip->IsCutRepeatTail());
  // At scale 2 the frames alternate between drop and keep. 983.3 would be the next drop, but it
  // lies past 965.2 and comes out as the target of a group instead.
  const auto got = Handle(clip, {900, 916.7, 950, 966.7, 983.3});
  EXPECT_EQ(got, (V{"drop", "-", "drop", "-", "tgt(1,0,2)"}));
}

TEST(PtsHandleTest, ANewClipStartsAFreshCycle) {
  PtsHandle handle(30.0, true);
  handle.SetFrameScaleManager(std::make_shared<FrameScaleManager>());
  handle.SetClip(Clip({{1, 0, 1000}}, 3, 1000));
  auto first = VideoUnit(0);
  handle.Handle(first);
  EXPECT_EQ(Describe(*first), "drop");  // a cycle of three is cut off here
  // The second clip has the same values as the first, so only the change of clip can restart the
  // cycle. Had the count carried on from the one frame already dropped, the result would be drop,
  // "-", drop.
  handle.SetClip(Clip({{1, 0, 1000}}, 3, 1000));
  std::vector<std::string> got;
  for (double ms : Frames(3, 90)) {
    auto unit = VideoUnit(ms);
    handle.Handle(unit);
    got.push_back(Describe(*unit));
  }
  EXPECT_EQ(got, (V{"drop", "drop", "-"}));
}

// EXPECT_DEATH runs its statement in a child process and matches the text against that process's
// stderr. The second case sets neither manager nor clip, and the third passes a sample as the
// unit's second argument, where the other tests pass nullptr.
TEST(PtsHandleDeathTest, ProgrammingErrorsStop) {
  EXPECT_DEATH(PtsHandle(0, true), "error outVideoFps 0");
  EXPECT_DEATH(
      {
        PtsHandle handle(30.0, true);
        handle.Handle(VideoUnit(0));
      },
      " clip_ null");
  EXPECT_DEATH(
      {
        PtsHandle handle(30.0, true);
        handle.SetFrameScaleManager(std::make_shared<FrameScaleManager>());
        handle.SetClip(Clip({{1, 0, 1000}}, 1, 1000));
        auto sample = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
        sample->meta->SetExtra("isVideoSample", true);
        handle.Handle(std::make_shared<InputUnit>(std::vector<std::shared_ptr<zor::MediaSample>>{sample}, sample));
      },
      " error pts handle cutscene ");
}

}  // namespace
}  // namespace wrex

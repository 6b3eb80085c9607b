/*
 * Checks the arithmetic that lays segments end to end on one clip timeline, in milliseconds and in
 * time base ticks, and in both directions. Further tests cover which segments count as usable, the
 * printed form and the playlists that CheckPlaylist refuses. The segments are built in memory and
 * their files need not exist, so usability here rests on the url and the valid flag.
 */
#include "asset/em_playlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "asset/emu_json.h"
#include "test_sources.h"

namespace zor {
namespace {

// Segment 0 covers 0 to 1000 ms of the clip, segment 1 covers 1000 to 3000 ms.
EmPlaylist TwoSegments() { return EmPlaylist({EmSegment("a.mp4", 1000, true), EmSegment("b.mp4", 2000, true)}); }

TEST(EmPlaylistTest, ClipTimesMapToSegments) {
  const EmPlaylist p = TwoSegments();
  struct Case {
    double clip;
    bool ok;
    int segment;
    double ms;
  };
  // The seam belongs to the later segment: 1000 is segment 1 at 0. A time a hair before it,
  // 999.999995, goes there too and comes out slightly negative. The same slack holds at the clip's
  // end, but 3000.5 is refused. A refused time still sets the output to the nearest end: 2000 in
  // segment 1, or 0 in segment 0.
  const Case cases[] = {
      {0, true, 0, 0},          {999.5, true, 0, 999.5},   {1000.0, true, 1, 0},     {999.999995, true, 1, -0.000005},
      {2999, true, 1, 1999},    {3000, true, 1, 2000},     {3000.000005, true, 1, 2000.000005},
      {3000.5, false, 1, 2000}, {-1, false, 0, 0},
  };
  for (const auto& c : cases) {
    IdxTimed out;
    EXPECT_EQ(p.MapClipSrcTimeToSegmentSrcTime(c.clip, out), c.ok) << c.clip;
    EXPECT_EQ(out.segmentIndex, c.segment) << c.clip;
    EXPECT_NEAR(out.timeMs, c.ms, 1e-9) << c.clip;
    // The mapping does not fill in the clip time, which stays at -1.
    EXPECT_DOUBLE_EQ(out.clipTimeMs, -1.0);
  }
  // With no later segment to move to, a time just past the end stays in segment 0.
  const EmPlaylist single({EmSegment("a.mp4", 1000, true)});
  IdxTimed out;
  EXPECT_TRUE(single.MapClipSrcTimeToSegmentSrcTime(1000.000005, out));
  EXPECT_EQ(out.segmentIndex, 0);
}

TEST(EmPlaylistTest, SegmentTimesMapToClip) {
  const EmPlaylist p = TwoSegments();
  struct Case {
    int segment;
    double ms;
    bool ok;
    double clip;
  };
  // In this direction a segment's end is accepted, so segment 0 at 1000 and segment 1 at 0 both
  // give clip time 1000. A refused position still sets the result: the clip's total of 3000 when
  // too late, 0 when negative.
  const Case cases[] = {{1, 0.0, true, 1000}, {0, 1000.0, true, 1000}, {0, 1000.000005, true, 1000.000005},
                        {0, 1000.5, false, 3000}, {1, -0.5, false, 0}, {1, 2000, true, 3000}};
  for (const auto& c : cases) {
    double clip = -7;
    IdxTimed position(c.segment, c.ms);
    position.clipTimeMs = 123;  // ignored
    EXPECT_EQ(p.MapSegmentSrcTimeToClipSrcTime(position, clip), c.ok) << c.segment << " " << c.ms;
    EXPECT_NEAR(clip, c.clip, 1e-9) << c.segment << " " << c.ms;
  }
  IdxTimestamp ts;
  // In ticks of 1 ms, 1500 less segment 0's 1000 leaves 500 in segment 1.
  EXPECT_TRUE(p.MapClipSrcTsToSegmentSrcTs(1500, {1, 1000}, ts));
  EXPECT_EQ(ts.segmentIndex, 1);
  EXPECT_EQ(ts.timestamp, 500);
  int64_t clipTs = 0;
  // Segment 1 starts at 1000 ms, which is 90000 ticks here, so 45000 ticks into it is 135000.
  EXPECT_TRUE(p.MapSegmentSrcTsToClipSrcTs(IdxTimestamp(1, 45000), {1, 90000}, clipTs));
  EXPECT_EQ(clipTs, 135000);
  // 2000 ms lies past segment 0's 1000, so this is refused and the result is the clip's total.
  EXPECT_FALSE(p.MapSegmentSrcTsToClipSrcTs(IdxTimestamp(0, 2000), {1, 1000}, clipTs));
  EXPECT_EQ(clipTs, 3000);
}

TEST(EmPlaylistTest, UsabilityTotalsAndBaseNames) {
  test::LogCapture log;
  const EmPlaylist p({EmSegment("", 1000, true), EmSegment("/x/b.mp4", 2000, true), EmSegment("c.mp4", 500, false),
                      EmSegment("HTTPS://h/d.mp4", 250, true)});
  const std::string text = log.Stop();
  EXPECT_EQ(p.GetFirstValidSegmentIndex(), 1);
  // Unusable segments keep their place on the timeline: 1000 + 2000 + 500 + 250. Segment 0 is
  // unusable for its empty url although its flag is true.
  EXPECT_DOUBLE_EQ(p.TotalDurationMs(), 3750);
  EXPECT_FALSE(p.GetSegment(0).Usable());
  EXPECT_TRUE(p.GetSegment(3).isRemote);
  EXPECT_FALSE(p.GetSegment(1).isRemote);
  EXPECT_NE(text.find("discontinuous valid flag detected!!!, [ total duration: 3750.000000, size: 4"),
            std::string::npos);
  IdxTimed out;
  // Mapping does not skip unusable segments: 500 ms still falls into segment 0.
  EXPECT_TRUE(p.MapClipSrcTimeToSegmentSrcTime(500, out));
  EXPECT_EQ(out.segmentIndex, 0);

  // The folder does not count, just the file's name.
  EXPECT_TRUE(EmPlaylist({EmSegment("/a/clip.mp4", 1, true), EmSegment("/b/clip.mp4", 1, true)}).SameBaseName());
  EXPECT_FALSE(EmPlaylist({EmSegment("a.mp4", 1, true), EmSegment("b.mp4", 1, true)}).SameBaseName());
  EXPECT_TRUE(EmPlaylist({EmSegment("a.mp4", 1, true)}).SameBaseName());

  test::LogCapture none;
  const EmPlaylist empty({EmSegment("", 1000, true), EmSegment("b.mp4", 10, false)});
  EXPECT_NE(none.Stop().find(" playlist has no file exist, "), std::string::npos);
  // Index 0 is also the answer when no segment is usable, so HasUsableSegment has to be asked to
  // tell the two apart.
  EXPECT_EQ(empty.GetFirstValidSegmentIndex(), 0);
  EXPECT_FALSE(empty.HasUsableSegment());
}

TEST(EmPlaylistTest, ToStringForm) {
  EXPECT_EQ(EmPlaylist({EmSegment("a.mp4", 1000, true)}).ToString(),
            "[ total duration: 1000.000000, size: 1\n{ index: 0, total: 1000.000000, valid: 1, url: a.mp4},\n]\n");
  // The printed valid value is the usability: the empty url gives 0 although the flag passed is
  // true.
  EXPECT_EQ(EmPlaylist({EmSegment("", 2.5, true), EmSegment("b", 1, true)}).ToString(),
            "[ total duration: 3.500000, size: 2\n{ index: 0, total: 2.500000, valid: 0, url: },\n"
            "{ index: 1, total: 1.000000, valid: 1, url: b},\n]\n");
}

TEST(EmPlaylistTest, PlaylistsThatCannotBeReadAreRefused) {
  // The sum is checked as well as the single durations: 1e308 twice overflows to infinity. The
  // limit itself is still allowed, and so is a playlist with a segment flagged invalid.
  const struct {
    const char* name;
    std::vector<EmSegment> segments;
    bool refused;
  } cases[] = {
      {"no segments", {}, true},
      {"infinite", {EmSegment("a.mp4", HUGE_VAL, true)}, true},
      {"not a number", {EmSegment("a.mp4", std::nan(""), true)}, true},
      {"negative", {EmSegment("a.mp4", 1000, true), EmSegment("b.mp4", -1, true)}, true},
      {"absurd", {EmSegment("a.mp4", 1e20, true)}, true},
      {"sum overflows", {EmSegment("a.mp4", 1e308, true), EmSegment("b.mp4", 1e308, true)}, true},
      {"sum past the limit", {EmSegment("a.mp4", 6e11, true), EmSegment("b.mp4", 6e11, true)}, true},
      {"longest", {EmSegment("a.mp4", kMaxPlaylistDurationMs, true)}, false},
      {"two segments", {EmSegment("a.mp4", 1000, true), EmSegment("b.mp4", 2000, false)}, false},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    // Building a bad playlist must not fail by itself; the refusal comes from CheckPlaylist, which
    // returns null for a good one.
    const auto playlist = std::make_shared<EmPlaylist>(c.segments);
    const auto error = CheckPlaylist(playlist);
    log.Stop();
    ASSERT_EQ(error != nullptr, c.refused) << c.name;
    if (!error) continue;
    EXPECT_EQ(error->code, kErrorInvalidJson) << c.name;
    EXPECT_STREQ(error->domain, kPlaylistErrorDomain) << c.name;
  }
  EXPECT_TRUE(CheckPlaylist(nullptr));

  // The empty playlist itself answers without reading a segment.
  test::LogCapture log;
  const EmPlaylist empty(std::vector<EmSegment>{});
  log.Stop();
  EXPECT_EQ(empty.SegmentCount(), 0);
  EXPECT_FALSE(empty.HasUsableSegment());
  // Starts at segment 3 to show that the refused mapping sets the index back to 0.
  IdxTimed position(3, 5);
  test::LogCapture mapLog;
  EXPECT_FALSE(empty.MapClipSrcTimeToSegmentSrcTime(0, position));
  mapLog.Stop();
  EXPECT_EQ(position.segmentIndex, 0);
}

TEST(EmPlaylistDeathTest, BadIndexIsAProgrammingError) {
  const EmPlaylist p = TwoSegments();
  // The valid indexes are 0 and 1. A wrong index ends the process with the failed condition in its
  // message, whereas a time out of range just returns false.
  EXPECT_DEATH(p.GetSegment(2), "index >= 0");
  double clip = 0;
  EXPECT_DEATH(p.MapSegmentSrcTimeToClipSrcTime(IdxTimed(-1, 0), clip), "segmentIndex >= 0");
}

}  // namespace
}  // namespace zor

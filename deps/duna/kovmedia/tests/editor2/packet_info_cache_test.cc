/*
 * Feeds packets with made-up time stamps into a PacketInfoCache and takes them out again by pts,
 * as a reader does when decoded frames come back. The tests pin down what one Take removes besides
 * its match, what it leaves, and how PrevIncreasedPts follows the requested stamps until Clear.
 * The last test plays a long stream in decode order and counts the warnings on stderr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor2/reader/packet_info_cache.h"

namespace zor {
namespace {

// The pts is also stored as the indexed time and as the extra "n", so a test can tell that Take
// returned the info of the right packet.
std::shared_ptr<MediaSample> Packet(int64_t pts, bool key) {
  auto p = NewPacket();
  p->pts = pts;
  p->flags = key ? AV_PKT_FLAG_KEY : 0;
  auto s = std::make_shared<MediaSample>(p);
  s->meta->srcIdxTimed = IdxTimed(0, double(pts));
  s->meta->SetExtra("n", int(pts));
  return s;
}

TEST(PacketInfoCacheTest, TakeRules) {
  struct Case {
    const char* label;
    std::vector<std::pair<int64_t, bool>> put;
    int64_t take;
    bool found;
    size_t left;
  } cases[] = {
      {"key frame third: the first three go", {{0, false}, {10, false}, {20, true}, {30, false}}, 20, true, 1},
      {"non-key third: only it goes", {{0, false}, {10, false}, {20, false}, {30, false}}, 20, true, 3},
      {"key frame first: only it goes", {{0, true}, {10, false}}, 0, true, 1},
      {"missing: older ones pruned", {{0, false}, {10, false}, {30, false}}, 20, false, 1},
      {"missing in an empty cache", {}, 5, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PacketInfoCache cache;
    for (const auto& p : c.put) cache.Put(Packet(p.first, p.second));
    PacketInfoCache::PacketInfo info;
    EXPECT_EQ(cache.Take(c.take, &info), c.found);
    EXPECT_EQ(cache.size(), c.left);
    // The requested pts is recorded even when nothing matched: taking 20 from {0, 10, 30} fails
    // but still leaves 20 here.
    EXPECT_EQ(cache.PrevIncreasedPts(), c.take);
    if (c.found) {
      EXPECT_EQ(info.pts, c.take);
      EXPECT_DOUBLE_EQ(info.srcIdxTimed.timeMs, double(c.take));
      EXPECT_EQ(any_cast<int>(info.meta.at("n")), int(c.take));
    }
  }
}

TEST(PacketInfoCacheTest, PrevIncreasedOnlyGrowsUntilCleared) {
  PacketInfoCache cache;
  PacketInfoCache::PacketInfo info;
  cache.Take(50, &info);
  cache.Take(20, &info);
  EXPECT_EQ(cache.PrevIncreasedPts(), 50);
  cache.Clear();
  EXPECT_EQ(cache.PrevIncreasedPts(), AV_NOPTS_VALUE);
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches would count too.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Decode order of a stream with B-frames (I P B B, pyramid of three), frames taken as a decoder gives them out:
// the reordering is logged once per run of the cache, not once a picture (about half of a long take's).
TEST(PacketInfoCacheTest, ReorderedPicturesAreLoggedOncePerRun) {
  const int64_t group[] = {0, 4, 2, 1, 3};
  PacketInfoCache cache;
  PacketInfoCache::PacketInfo info;
  for (int run = 0; run < 2; ++run) {
    testing::internal::CaptureStderr();
    std::vector<int64_t> waiting;
    for (int g = 0; g < 300; ++g) {
      for (const int64_t pts : group) {
        cache.Put(Packet(g * 5 + pts, pts == 0));
        waiting.push_back(g * 5 + pts);
      }
      std::sort(waiting.begin(), waiting.end());
      // Four stamps are held back, just enough to sort this order: 0 is taken once 0 4 2 1 3 are
      // in, then 1 when 5 arrives. A key frame is thus taken after all earlier pictures, and its
      // pruning drops none still awaited.
      while (waiting.size() > 4) {
        EXPECT_TRUE(cache.Take(waiting.front(), &info));
        waiting.erase(waiting.begin());
      }
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(log, "Non-increasing INPUT"), 1u) << "run " << run;
    cache.Clear();
  }
}

}  // namespace
}  // namespace zor

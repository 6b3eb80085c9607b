#include <gtest/gtest.h>

#include "editor2/reader/packet_info_cache.h"

namespace zor {
namespace {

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

}  // namespace
}  // namespace zor

/*
 * Checks how AUri tells remote locations from local ones, describes them and compares them. A real
 * playlist file is written first, because the description of a playlist holds its segment count
 * and first url.
 */
#include "asset/auri.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "test_sources.h"

namespace zor {
namespace {

TEST(AUriTest, RemoteFlagAndDescription) {
  fftest::TempDir dir;
  const std::string list = dir.Path("list.json");
  const std::string body = R"({"EmuVersion":1,"playlist":[{"url":"https://h/a.mp4?k=1","totalSrcDurationMs":1},
      {"url":"b.mp4","totalSrcDurationMs":1},{"url":"c.mp4","totalSrcDurationMs":1}]})";
  ASSERT_TRUE(fftest::WriteAll(list, std::vector<uint8_t>(body.begin(), body.end())));

  // The playlist is a local file yet counts as remote, its first url being https. A plain url
  // loses its query in the description, while the playlist's first url keeps it.
  const struct {
    std::string location;
    bool remote;
    std::string desc;
  } cases[] = {
      {"/data/a.mp4", false, "/data/a.mp4"},
      {"HTTPS://h/a.mp4", true, "HTTPS://h/a.mp4"},
      {"http://h:8080/a.mp4?token=x", true, "http://h:8080/a.mp4"},
      {list, true, "EmuJson[size:3;first:https://h/a.mp4?k=1]"},
  };
  for (const auto& c : cases) {
    AUri uri(c.location, 77);
    EXPECT_EQ(uri.IsRemote(), c.remote) << c.location;
    EXPECT_EQ(uri.GetDesc(), c.desc) << c.location;
    EXPECT_EQ(uri.GetUrl(), c.location);
    // The constructor's second argument, 77, does not become the extra value.
    EXPECT_EQ(uri.GetExtraValue(), 0);
  }

  test::LogCapture log;
  // The playlist cannot be fetched from there. The object is still usable: it stays remote,
  // describes itself by its location and logs the failure.
  AUri unreadable("http://127.0.0.1:1/missing.json", 0);
  const std::string text = log.Stop();
  EXPECT_TRUE(unreadable.IsRemote());
  EXPECT_EQ(unreadable.GetDesc(), "http://127.0.0.1:1/missing.json");
  EXPECT_NE(text.find("parse json failed, uri: "), std::string::npos);
}

TEST(AUriTest, Equality) {
  AUri a("/x/a.mp4", 0);
  // The second argument differs on purpose, as equality looks at the location.
  AUri same("/x/a.mp4", 5);
  AUri empty("", 0);
  EXPECT_TRUE(a.IsEqual(&same));
  EXPECT_FALSE(a.IsEqual(static_cast<const AUri*>(nullptr)));
  EXPECT_FALSE(a.IsEqual(&empty));
  // An empty location equals nothing, not even itself.
  EXPECT_FALSE(empty.IsEqual(&empty));
  EXPECT_TRUE(a.IsEqual(std::make_shared<AUri>("/x/a.mp4", 0)));
  EXPECT_EQ(a.SetExtraValue(9).GetExtraValue(), 9);
}

}  // namespace
}  // namespace zor

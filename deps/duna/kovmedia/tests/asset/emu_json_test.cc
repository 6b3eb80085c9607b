/*
 * Checks how playlist locations and contents are told apart, parsed and reported. CheckEmuJsonType
 * sorts a location string into a kind, DeserializeContent turns JSON text into a playlist, and
 * Deserialize starts from a whole location, either inline text or a file. Both readers return an
 * error object that is null on success and leave their result in playlist_, with url_ set by
 * Deserialize. Larger checks are tables run through one loop, where the streamed name or value
 * tells which row failed.
 */
#include "asset/emu_json.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "test_sources.h"

namespace zor {
namespace {

// The "EmuJson:" prefix counts only in that exact case and only with something after it, so
// "EmuJson:" and "emujson:{}" both give 0. The .json ending is matched in either case and must be
// last: "/data/LIST.JSON" gives 1, "a.json.mp4" gives 0. With both prefix and ending the prefix
// wins, so "EmuJson:x.json" is 2, while "emujson:x.json" is 1 through its ending alone.
TEST(EmuJsonTest, LocationKinds) {
  const struct {
    const char* location;
    int kind;
  } cases[] = {
      {"EmuJson:", 0},        {"EmuJson:{}", 2},      {"EmuJson:x.json", 2},     {"emujson:{}", 0},
      {"emujson:x.json", 1},  {"/data/LIST.JSON", 1}, {"http://h/p.json", 1},    {"/data/a.mp4", 0},
      {"a.json.mp4", 0},      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckEmuJsonType(c.location), c.kind) << c.location;
}

// One row of the contents table. An empty message is found in every description, so such a row
// checks the code and domain but not the wording; on success rows the message is not looked at.
struct ContentCase {
  const char* name;
  const char* json;
  int code;             // 0: success
  const char* message;  // part of the description
};

// A single duration of 1e12 ms is accepted, while two of 6e11 fail, because their sum of 1.2e12 is
// past the limit although each alone is under it. A null EmuVersion counts as present, a missing
// one does not. A segment's missing duration reads as -1, which is the total its error prints.
TEST(EmuJsonTest, ContentsAndTheirErrors) {
  const ContentCase cases[] = {
      {"two segments", R"({"EmuVersion":1,"playlist":[{"url":"a.mp4","totalSrcDurationMs":1000,"isValid":true},
                          {"url":"b.mp4","totalSrcDurationMs":2000.5}]})", 0, ""},
      {"unknown keys and absent values", R"({"EmuVersion":null,"x":3,"playlist":[{"url":"a.mp4","other":1,
                          "isValid":null,"totalSrcDurationMs":5,"zz":{}}]})", 0, ""},
      {"empty object", "{}", kErrorInvalidJson, "invalid json"},
      {"root not an object", "[1,2]", kErrorInvalidJson, "invalid json"},
      {"no version", R"({"playlist":[{"url":"a","totalSrcDurationMs":1}]})", kErrorInvalidJson, "invalid json"},
      {"no duration", R"({"EmuVersion":1,"playlist":[{"url":"a"}]})", kErrorInvalidJson,
       "invalid segment info, total -1.000000"},
      {"zero duration discards earlier",
       R"({"EmuVersion":1,"playlist":[{"url":"a","totalSrcDurationMs":1},{"url":"b","totalSrcDurationMs":0}]})",
       kErrorInvalidJson, "invalid segment info, total 0.000000"},
      // Durations no clip time can be computed from.
      {"huge duration", R"({"EmuVersion":1,"playlist":[{"url":"a","totalSrcDurationMs":1e308}]})",
       kErrorInvalidJson, "invalid segment info, total 1"},
      {"absurd duration", R"({"EmuVersion":1,"playlist":[{"url":"a","totalSrcDurationMs":1e20}]})",
       kErrorInvalidJson, "invalid segment info, total 100000000000000000000.000000"},
      {"overflowing duration", R"({"EmuVersion":1,"playlist":[{"url":"a","totalSrcDurationMs":1e400}]})",
       kErrorInvalidJson, ""},
      {"sum past the limit",
       R"({"EmuVersion":1,"playlist":[{"url":"a","totalSrcDurationMs":6e11},{"url":"b","totalSrcDurationMs":6e11}]})",
       kErrorInvalidJson, "invalid playlist, total duration 1200000000000.000000"},
      {"longest duration", R"({"EmuVersion":1,"playlist":[{"url":"a","totalSrcDurationMs":1e12}]})", 0, ""},
      {"empty playlist", R"({"EmuVersion":1,"playlist":[]})", kErrorInvalidJson, "no segment info found"},
      {"null playlist", R"({"EmuVersion":1,"playlist":null})", kErrorInvalidJson, "no segment info found"},
      {"null element", R"({"EmuVersion":1,"playlist":[null]})", kErrorInvalidJson, "invalid segment info"},
      {"number element", R"({"EmuVersion":1,"playlist":[3]})", kErrorInvalidJson, "json parse failed"},
      {"string validity", R"({"EmuVersion":1,"playlist":[{"url":"a","totalSrcDurationMs":1,"isValid":"yes"}]})",
       kErrorInvalidJson, "type must be boolean, but is string"},
      {"number url", R"({"EmuVersion":1,"playlist":[{"url":5,"totalSrcDurationMs":1}]})", kErrorInvalidJson,
       "type must be string, but is number"},
      {"boolean duration", R"({"EmuVersion":1,"playlist":[{"url":"a","totalSrcDurationMs":true}]})",
       kErrorInvalidJson, "type must be number, but is boolean"},
      {"string relative switch", R"({"EmuVersion":1,"testRelativePath":"1","playlist":[]})", kErrorInvalidJson,
       "type must be number, but is string"},
      {"trailing text", R"({"EmuVersion":1,"playlist":[]} x)", kErrorInvalidJson, "json parse failed"},
      {"syntax error", R"({"EmuVersion":1,)", kErrorInvalidJson, "json parse failed"},
      {"empty text", "", kErrorInvalidJson, "json parse failed"},
  };
  for (const auto& c : cases) {
    // A new reader for each row, so a playlist left by an earlier success cannot hide a failure to
    // produce one, nor make a failed row look as if it had set one.
    EmuJsonDeserializer reader;
    test::LogCapture log;
    auto error = reader.DeserializeContent(c.json);
    log.Stop();
    if (c.code == 0) {
      EXPECT_FALSE(error) << c.name << ": " << (error ? error->description : "");
      EXPECT_TRUE(reader.playlist_) << c.name;
      // There is no error object on success, and the checks below read its fields.
      continue;
    }
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->code, c.code) << c.name;
    EXPECT_STREQ(error->domain, kPlaylistErrorDomain) << c.name;
    // Only a part has to match: the description of the 1e308 row needs just the leading "total 1"
    // of a very long number.
    EXPECT_NE(error->description.find(c.message), std::string::npos) << c.name << ": " << error->description;
    // After an error there is no partial playlist, even where an earlier segment was good, as in
    // the row with durations 1 and 0.
    EXPECT_FALSE(reader.playlist_) << c.name;
  }
}

TEST(EmuJsonTest, SegmentsAndRelativeUrls) {
  fftest::TempDir dir;
  const std::string body =
      R"({"EmuVersion":1,"testRelativePath":1,"playlist":[{"url":"a.mp4","totalSrcDurationMs":1000,"isValid":true},
          {"url":"b.mp4","totalSrcDurationMs":2000.5,"isValid":false}]})";
  const std::string file = dir.Path("list.json");
  ASSERT_TRUE(fftest::WriteAll(file, std::vector<uint8_t>(body.begin(), body.end())));

  EmuJsonDeserializer reader;
  ASSERT_FALSE(reader.Deserialize(file));
  // The location is kept, and relative urls are resolved against its directory: "a.mp4" in
  // <dir>/list.json becomes <dir>/a.mp4.
  EXPECT_EQ(reader.url_, file);
  ASSERT_EQ(reader.playlist_->SegmentCount(), 2);
  EXPECT_EQ(reader.playlist_->GetSegment(0).url, dir.Path("a.mp4"));
  EXPECT_DOUBLE_EQ(reader.playlist_->GetSegment(1).totalSrcDurationMs, 2000.5);
  // A segment marked invalid is still stored and counted; only its flag differs.
  EXPECT_FALSE(reader.playlist_->GetSegment(1).isValid);

  // Inline, the same document keeps its urls.
  ASSERT_FALSE(reader.Deserialize(std::string(kEmuJsonProtocol) + body));
  // The same reader held a file path a moment ago, so this also shows that url_ is reset. Without
  // a directory, testRelativePath has nothing to resolve against.
  EXPECT_EQ(reader.url_, "");
  EXPECT_EQ(reader.playlist_->GetSegment(0).url, "a.mp4");

  // The switch is on only when the value, cut to an integer, is 1: 1.5 counts, 2 does not.
  // 4294967297 is 2^32 + 1 and would become 1 if wrapped to 32 bits.
  const struct {
    const char* value;
    bool relative;
  } switches[] = {{"0", false}, {"false", false}, {"true", true}, {"1.5", true}, {"2", false},
                  // Beyond an int: not 1, neither by an undefined conversion nor by wrapping.
                  {"1e38", false}, {"-1e38", false}, {"4294967297", false}, {"18446744073709551615", false}};
  for (const auto& s : switches) {
    const std::string text = std::string(R"({"EmuVersion":1,"testRelativePath":)") + s.value +
                             R"(,"playlist":[{"url":"a.mp4","totalSrcDurationMs":1}]})";
    ASSERT_TRUE(fftest::WriteAll(file, std::vector<uint8_t>(text.begin(), text.end())));
    // The file is rewritten under the same path for each value and read by the same reader, so
    // each call must replace the playlist of the one before.
    ASSERT_FALSE(reader.Deserialize(file)) << s.value;
    EXPECT_EQ(reader.playlist_->GetSegment(0).url, s.relative ? dir.Path("a.mp4") : "a.mp4") << s.value;
  }
}

// All three calls run under one log capture, and the text is taken once after the last of them.
// The inline playlist fails because its segment has no duration, which makes the reader log the
// content: the url stays readable up to its path, but the token's value must not appear.
TEST(EmuJsonTest, UnreadableLocationsAndRedactedLogs) {
  EmuJsonDeserializer reader;
  test::LogCapture log;
  auto missing = reader.Deserialize("/nonexistent/dir/list.json");
  auto wrongKind = reader.Deserialize("/data/a.mp4");
  auto bad = reader.Deserialize(
      std::string(kEmuJsonProtocol) + R"({"EmuVersion":1,"playlist":[{"url":"http://h/a.mp4?token=secret"}]})");
  const std::string text = log.Stop();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code, kErrorOpenJsonFile);
  EXPECT_EQ(missing->description, "open json file failed. /nonexistent/dir/list.json");
  ASSERT_TRUE(wrongKind);
  EXPECT_EQ(wrongKind->description, "EmuJson protocol type check failed!");
  EXPECT_NE(text.find("EmuJson protocol type check failed, dump: /data/a.mp4"), std::string::npos);
  ASSERT_TRUE(bad);
  EXPECT_NE(text.find("invalid json content: "), std::string::npos);
  EXPECT_NE(text.find("http://h/a.mp4"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace zor

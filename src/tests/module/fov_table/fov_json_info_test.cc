/*
 * Pins how a JSON table is loaded, how a lookup key is joined from parts, how the two value texts
 * are split, and how a lookup falls back when the full key has no entry. Each test that needs a
 * table writes its own JSON text and builds a FovJsonInfo from the path, so no table is shared
 * between tests. Lookups join the parts with "##", then shorten the key from its end until an
 * entry matches. Several outcomes look alike from outside, so the log lines are counted to tell
 * which branch ran.
 */
#include "module/fov_table/fov_json_info.h"

#include <gtest/gtest.h>

#include <QFile>

#include "https_server.h"
#include "table_file.h"
#include "test_home.h"

namespace repair {
namespace {

using test::WriteTable;
// Camera, lens and video-or-photo lead k1KeysOrder, so three filled parts join to a##b##c. The
// other eight parts stay absent, which ends the key there.
FovKeyParts Parts1(const QString& a, const QString& b, const QString& c) {
  return {{FovJsonInfo::k1KeyCameraType, a}, {FovJsonInfo::k1KeyLensType, b}, {FovJsonInfo::k1KeyVideoOrPhoto, c}};
}

// A failed load still leaves a usable object: lookups return null and log it instead of failing on
// a missing table.
TEST(FovJsonInfoTest, BrokenFilesLeaveAnEmptyTable) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    const char* line;
  } cases[] = {
      {"missing", nullptr, "can not open file"},
      {"not json", "{\"Unknown\": ", "Parse Json Return Error Code : "},
      {"array root", "[\"Wide|Wide\"]", "parse json return nothing, check if file is valid"},
      {"empty object", "{}", "parse json return nothing, check if file is valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture has to exist before the FovJsonInfo below, because loading happens, and logs, in
    // its constructor.
    test::LogCapture log;
    const QString path = c.text ? WriteTable(c.text) : test::NewFolder("none") + "/absent.json";
    FovJsonInfo info(path);
    EXPECT_EQ(log.count(c.line), 1u);
    EXPECT_TRUE(info.entries.empty());
    EXPECT_EQ(info.GetValueFromJson1(Parts1("A", "B", "C")), nullptr);
    EXPECT_EQ(log.count("can not get a valid value from json, something wrong!!!"), 1u);
  }
}

// The named members go to their own fields and never become keys. A number in place of a string
// reads as an empty text and is still no entry. With neither "Unknown" nor "Wide##Unknown" in the
// table, both lookups end in null.
TEST(FovJsonInfoTest, NamedMembersAreNoEntries) {
  FovJsonInfo info(WriteTable(R"({"version": "3", "lastUpdate": "2026-01-02", "format": 7})"));
  EXPECT_EQ(info.version, "3");
  EXPECT_EQ(info.lastUpdate, "2026-01-02");
  EXPECT_EQ(info.format, "");  // not a string
  EXPECT_TRUE(info.entries.empty());
  EXPECT_EQ(info.GetValueFromJson1(Parts1("A", "B", "C")), nullptr);
  EXPECT_EQ(info.GetValueFromJson2({{FovJsonInfo::k2KeyAngle, "Wide"}}), nullptr);
}

// An empty part cuts the key even if later parts are filled: A, "", C gives "A", not "A####C". The
// key therefore has no gaps, and dropping its last part gives the next more general key.
TEST(FovJsonInfoTest, MergeKeyStopsAtTheFirstEmptyOrAbsentPart) {
  struct Case {
    FovKeyParts parts;
    QString key;
  } cases[] = {
      {Parts1("A", "B", "C"), "A##B##C"},
      {Parts1("A", "", "C"), "A"},
      {Parts1("", "B", "C"), ""},
      {{{FovJsonInfo::k1KeyCameraType, "A"}, {FovJsonInfo::k1KeyVideoOrPhoto, "C"}}, "A"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FovJsonInfo::CreateMergeKey(c.parts, FovJsonInfo::k1KeysOrder), c.key);
  // Table keys are written in this order, so a part inserted, removed or moved changes the joined
  // keys and existing entries stop matching.
  EXPECT_EQ(FovJsonInfo::k1KeysOrder.size(), 11);
  EXPECT_EQ(FovJsonInfo::k2KeysOrder.size(), 9);
  EXPECT_EQ(FovJsonInfo::k2KeysOrder.first(), "Angle");
  EXPECT_EQ(FovJsonInfo::k1KeysOrder.last(), "FovType");
}

// Empty parts go along with the removed one: "A####B" becomes "A", not "A##". An empty key stays
// empty, which gives repeated shortening an end.
TEST(FovJsonInfoTest, RemoveLastPart) {
  const std::pair<QString, QString> cases[] = {
      {"A##B##C", "A##B"}, {"A##B", "A"}, {"A", ""}, {"", ""}, {"A####B", "A"}, {"##A", ""},
  };
  for (const auto& c : cases) {
    QString key = c.first;
    FovJsonInfo::GetKeyRemoveLast(key);
    EXPECT_EQ(key, c.second) << c.first.toStdString();
  }
}

// Both parsers return an object even for malformed text, with its fields left empty and one log
// line, so a non-null result does not mean the text was well formed.
TEST(FovJsonInfoTest, ValueGrammars) {
  struct Case1 {
    QString text;
    QString defaultKey;
    QStringList keys;
    bool wellFormed;
  } cases1[] = {
      {"Wide|Wide,Linear,Narrow", "Wide", {"Wide", "Linear", "Narrow"}, true},
      {"Wide|", "Wide", {""}, true},
      {"|Wide", "", {"Wide"}, true},
      {" Wide |Wide", " Wide ", {"Wide"}, true},
      {"Wide|Linear|Super", "", {}, false},
      {"Wide", "", {}, false},
  };
  // Exactly one "|" is needed. The default is kept as written, spaces included, and an empty right
  // side gives a list of one empty key, not an empty list.
  for (const Case1& c : cases1) {
    SCOPED_TRACE(c.text.toStdString());
    test::LogCapture log;
    auto value = FovJsonInfo::ParseValue1Str(c.text);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->defaultKey, c.defaultKey);
    EXPECT_EQ(value->keys, c.keys);
    EXPECT_EQ(log.count("parse json value 1 wrong"), c.wellFormed ? 0u : 1u);
  }
  struct Case2 {
    QString text;
    QStringList fields;
    bool wellFormed;
  } cases2[] = {
      {"90,400,100,500,110,600", {"90", "400", "100", "500", "110", "600"}, true},
      {"90,,,,,", {"90", "", "", "", "", ""}, true},
      {"90,400,100,500,110", {"", "", "", "", "", ""}, false},
      {"90,400,100,500,110,600,1", {"", "", "", "", "", ""}, false},
  };
  // Exactly six fields are needed, though each may be empty. With five or seven, nothing is kept,
  // not even the fields that were present.
  for (const Case2& c : cases2) {
    SCOPED_TRACE(c.text.toStdString());
    test::LogCapture log;
    auto v = FovJsonInfo::ParseValue2Str(c.text);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(QStringList({v->fov1Text, v->distance1Text, v->fov2Text, v->distance2Text, v->fov3Text, v->distance3Text}),
              c.fields);
    EXPECT_EQ(log.count("parse json value 2 wrong"), c.wellFormed ? 0u : 1u);
  }
}

// For A, B, C the key A##B##C has no entry, C is dropped, and A##B answers before the shorter A is
// tried. "Unknown" is used only when no prefix matches.
TEST(FovJsonInfoTest, LongestPrefixThenFallback) {
  FovJsonInfo info(WriteTable(R"({
    "A##B": "Linear|Linear",
    "A": "Narrow|Narrow",
    "M": "Wide|Linear|Super",
    "Unknown": "Wide|Wide,Linear"
  })"));
  {
    test::LogCapture log;
    auto value = info.GetValueFromJson1(Parts1("A", "B", "C"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->defaultKey, "Linear");
    EXPECT_EQ(log.count("expect full key: A##B##C"), 1u);
    EXPECT_EQ(log.count("get value from A##B"), 1u);
  }
  // A##X##C is shortened twice, to A, while A, "", B starts out as A. M##N reaches the malformed
  // entry M and returns its empty value, so "Unknown" is not tried after a match.
  struct Case {
    FovKeyParts parts;
    QString defaultKey;
  } cases[] = {
      {Parts1("A", "X", "C"), "Narrow"},
      {Parts1("A", "", "B"), "Narrow"},
      {Parts1("a", "B", "C"), "Wide"},   // letter case differs
      {Parts1("A ", "B", "C"), "Wide"},  // surrounding space
      {Parts1("", "A", "B"), "Wide"},    // empty key: only the fallback
      {Parts1("M", "N", ""), ""},        // a malformed match ends the search
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts.begin()->second.toStdString());
    auto value = info.GetValueFromJson1(c.parts);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->defaultKey, c.defaultKey);
  }
  test::LogCapture log;
  info.GetValueFromJson1(Parts1("Z", "", ""));
  EXPECT_EQ(log.count("get value from t\"Unknown\""), 1u);
}

// Table two falls back within one kind: Wide##Pell finds nothing, nor does Wide, so Wide##Unknown
// gives 120. An empty kind still forms the key ##Unknown, but an absent kind forms none. The plain
// "Unknown" entry is not used, which is why Narrow gets null.
TEST(FovJsonInfoTest, TableTwoFallsBackOnTheKindKey) {
  FovJsonInfo info(WriteTable(R"({
    "Wide##TarnVo": "100,800,0,0,0,0",
    "Wide##Unknown": "120,0,0,0,0,0",
    "##Unknown": "90,0,0,0,0,0",
    "Unknown": "1,1,1,1,1,1"
  })"));
  auto parts = [](const QString& angle, const QString& camera) {
    return FovKeyParts{{FovJsonInfo::k2KeyAngle, angle}, {FovJsonInfo::k2KeyCameraType, camera}};
  };
  struct Case {
    FovKeyParts parts;
    const char* fov1;  // nullptr: no value
  } cases[] = {
      {parts("Wide", "TarnVo"), "100"},
      {parts("Wide", "Pell"), "120"},
      {parts("", "TarnVo"), "90"},
      {parts("Narrow", "TarnVo"), nullptr},
      {{{FovJsonInfo::k2KeyCameraType, "TarnVo"}}, nullptr},  // no kind part, no fallback
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FovJsonInfo::CreateMergeKey(c.parts, FovJsonInfo::k2KeysOrder).toStdString());
    test::LogCapture log;
    auto value = info.GetValueFromJson2(c.parts);
    if (!c.fov1) {
      EXPECT_EQ(value, nullptr);
      EXPECT_EQ(log.count("can not get a valid value from json, something wrong!!!"), 1u);
      continue;
    }
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->fov1Text, c.fov1);
  }
}

}  // namespace
}  // namespace repair

/*
 * Pins the way from a file's metadata to its list of field-of-view kinds and to the angles and
 * distances of one kind. Metadata becomes key parts, the parts find a text in one of two JSON
 * tables, and the text is converted to a list or a set of parameters. The middle tests check the
 * key and conversion steps alone, and the last two run the whole path. The tables are held by
 * FovTable for the whole process and set by Init, so the order of the tests matters: the first one
 * needs them unloaded, and the last one puts the shipped pair back.
 */
#include "module/fov_table/fov_table.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "https_server.h"
#include "model/meta_data/base_meta_data.h"
#include "table_file.h"
#include "test_home.h"
#include "zorva_camera.h"

namespace repair {
namespace {

using test::WriteTable;
using kovrender::ZorvaCamera;

// Metadata whose facts the test sets, as a parsed file's would be.
class TestMeta : public BaseMetaData {
 public:
  // These facts give the "base" key below: 1920 x 1080 reads as 16:9, 29.97 as 30fps, 0 degrees as
  // Horizontal, and lens 62 supplies 283. A case then changes only the facts it is about.
  TestMeta() : BaseMetaData("/cards/a.mp4") {
    camera_ = ZorvaCamera::TarnVosk;
    width_ = 1920;
    height_ = 1080;
    frameRate_ = 29.97;
    rotation_ = Angle::Degree(0);
    lensType_ = static_cast<zor::Lens::LENSTYPE>(62);
  }
  // Reads nothing, so the facts set by the constructor and the test stand.
  void Init() override {}
  // A reference to the pointer itself, so a test can switch the camera or set it to null.
  const ZorvaCamera*& camera() { return camera_; }
  int32_t& width() { return width_; }
  int32_t& height() { return height_; }
  double& frameRate() { return frameRate_; }
  Angle& rotation() { return rotation_; }
  int32_t& sourceType() { return sourceType_; }
  int32_t& fovType() { return fovType_; }
  int32_t& captureLensCount() { return captureLensCount_; }
  // Takes a plain number so that a case can also set a lens that gives no lens part, such as 13.
  void lens(int value) { lensType_ = static_cast<zor::Lens::LENSTYPE>(value); }
};

// The folder comes from the environment. If the variable is unset, the path starts at /res and the
// shipped tables are not found in the source tree.
QString ShippedTable(int n) {
  return QString::fromLocal8Bit(qgetenv("ZOR_TEST_SOURCE_DIR")) + QString("/res/data/fov_distance_table%1.json").arg(n);
}

// Runs first in its process: nothing has loaded the tables yet.
TEST(FovTableTest, LookupsBeforeInitFindNoValue) {
  // The metadata is complete, so the missing tables are the only reason for the empty results.
  auto meta = std::make_shared<TestMeta>();
  test::LogCapture log;
  const FovTypeList list = FovTable::GetFovTypeList(meta, AspectRatio16_9, false);
  EXPECT_EQ(list.defaultType, Linear);
  EXPECT_TRUE(list.types.empty());
  EXPECT_FALSE(FovTable::GetFovTypeParam(meta, Wide, AspectRatio16_9, false).valid);
  // One line for each of the two lookups.
  EXPECT_EQ(log.count("field-of-view tables are not loaded"), 2u);
}

// The parts are compared as a joined key, so a part left empty shows up as a key that ends early:
// lens 13 leaves only "TarnVosk". In the same way fovType 3 adds "Super" after "Slowmotion", but
// is cut off in the case where the file type before it is empty. A missing camera does not cut the
// key, since it is written as "Unknown".
TEST(FovTableTest, TableOneKeyParts) {
  struct Case {
    const char* name;
    std::function<void(TestMeta&)> change;
    AspectRatioType ratio;
    QString key;
  } cases[] = {
      {"base", [](TestMeta&) {}, AspectRatio16_9,
       "TarnVosk##283##Video##Sphere##OriginalScale16:9##DisplayScale16:9##Horizontal##stillWakeOff##30fps"},
      {"no lens test holds", [](TestMeta& m) { m.lens(13); }, AspectRatio16_9, "TarnVosk"},
      {"no camera", [](TestMeta& m) { m.camera() = nullptr; }, AspectRatio16_9,
       "Unknown##283##Video##Sphere##OriginalScale16:9##DisplayScale16:9##Horizontal##stillWakeOff##30fps"},
      {"wide lens, selfie, linear",
       [](TestMeta& m) {
         m.lens(35);
         m.sourceType() = 18;
         m.fovType() = 2;
       },
       AspectRatio16_9,
       "TarnVosk##283##Video##WideAngle##OriginalScale16:9##DisplayScale16:9##Horizontal##stillWakeOff##30fps##"
       "Selfie##Linear"},
      {"file type empty cuts the kind",
       [](TestMeta& m) {
         m.lens(30);
         m.fovType() = 3;
       },
       AspectRatio16_9,
       "TarnVosk##OV13870##Video##Sphere##OriginalScale16:9##DisplayScale16:9##Horizontal##stillWakeOff##30fps"},
      {"single fisheye, slow motion, ultra-wide",
       [](TestMeta& m) {
         m.camera() = ZorvaCamera::Yul3;
         m.captureLensCount() = 1;
         m.lens(70);
         m.sourceType() = 17;
         m.fovType() = 3;
       },
       AspectRatio16_9,
       "Yul3##586##Video##FishEye##OriginalScale16:9##DisplayScale16:9##Horizontal##stillWakeOff##30fps##"
       "Slowmotion##Super"},
      {"portrait on TarnVo keeps the wide display", [](TestMeta& m) { m.camera() = ZorvaCamera::Nuvrel; },
       AspectRatio9_16,
       "TarnVo##283##Video##Sphere##OriginalScale16:9##DisplayScale16:9##Horizontal##stillWakeOff##30fps"},
      {"portrait elsewhere", [](TestMeta& m) { m.camera() = ZorvaCamera::PellS; }, AspectRatio9_16,
       "PellS##283##Video##Sphere##OriginalScale16:9##DisplayScale9:16##Horizontal##stillWakeOff##30fps"},
      {"xpan, rotated, 59.94",
       [](TestMeta& m) {
         m.camera() = ZorvaCamera::TarnQuelm;
         m.rotation() = Angle::Degree(90);
         m.frameRate() = 59.94;
         m.width() = 2700;
         m.height() = 1000;
       },
       AspectRatioXPAN,
       "TarnQuelm##283##Video##Sphere##OriginalScale27:10##DisplayScale27:10##Vertical##stillWakeOff##60fps"},
  };
  // Portrait output gives DisplayScale9:16 on PellS but DisplayScale16:9 on Nuvrel, whose key text
  // is "TarnVo". The original scale comes from the file's own width and height, not from the
  // requested ratio.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh metadata for each case, so one case's changes do not reach the next.
    auto meta = std::make_shared<TestMeta>();
    c.change(*meta);
    EXPECT_EQ(FovJsonInfo::CreateMergeKey(FovTable::CreateKey1(meta, c.ratio, false), FovJsonInfo::k1KeysOrder),
              c.key);
  }
  // Without metadata there are no parts at all, not even "Unknown" for the camera or the requested
  // kind.
  EXPECT_TRUE(FovTable::CreateKey1(nullptr, AspectRatio16_9, false).empty());
  EXPECT_TRUE(FovTable::CreateKey2(nullptr, Wide, AspectRatio16_9, false).empty());
}

// Looks at one part at a time, so the text is checked even where an earlier empty part would cut
// it out of the joined key. A rotation of 180 counts as Horizontal. A size with no named ratio is
// written as its pixels, 1000:3000, and 0 x 0 reads as 2:1.
TEST(FovTableTest, SinglePartTexts) {
  struct Case {
    std::function<void(TestMeta&)> change;
    QString part;
    QString text;
  } cases[] = {
      {[](TestMeta& m) { m.camera() = ZorvaCamera::VEKO2; }, FovJsonInfo::k1KeyCameraType, "VEKO2"},
      {[](TestMeta& m) { m.camera() = ZorvaCamera::VEKO; }, FovJsonInfo::k1KeyCameraType, "VEKO"},
      {[](TestMeta& m) { m.camera() = ZorvaCamera::Tarn; }, FovJsonInfo::k1KeyCameraType, "Tarn"},
      {[](TestMeta& m) { m.rotation() = Angle::Degree(180); }, FovJsonInfo::k1KeyHorizontal, "Horizontal"},
      {[](TestMeta& m) { m.frameRate() = 0; }, FovJsonInfo::k1KeyFPS, "0fps"},
      {[](TestMeta& m) { m.frameRate() = 25; }, FovJsonInfo::k1KeyFPS, "25fps"},
      {[](TestMeta& m) { m.width() = 1080, m.height() = 1920; }, FovJsonInfo::k1KeyOriginalScale, "OriginalScale9:16"},
      {[](TestMeta& m) { m.width() = 4000, m.height() = 1000; }, FovJsonInfo::k1KeyOriginalScale, "OriginalScale4:1"},
      {[](TestMeta& m) { m.width() = 1000, m.height() = 3000; }, FovJsonInfo::k1KeyOriginalScale,
       "OriginalScale1000:3000"},
      {[](TestMeta& m) { m.width() = 0, m.height() = 0; }, FovJsonInfo::k1KeyOriginalScale, "OriginalScale2:1"},
      {[](TestMeta& m) { m.width() = 5760, m.height() = 2880; }, FovJsonInfo::k1KeyOriginalScale, "OriginalScale2:1"},
      {[](TestMeta& m) { m.width() = 3840, m.height() = 2880; }, FovJsonInfo::k1KeyOriginalScale, "OriginalScale4:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    auto meta = std::make_shared<TestMeta>();
    c.change(*meta);
    // A part that was not set reads as an empty text here and fails the comparison.
    EXPECT_EQ(FovTable::CreateKey1(meta, AspectRatio16_9, false)[c.part], c.text);
  }
  auto meta = std::make_shared<TestMeta>();
  // The last argument alone decides this part; the metadata is the unchanged base.
  EXPECT_EQ(FovTable::CreateKey1(meta, AspectRatio16_9, true)[FovJsonInfo::k1KeyStillWake], "stillWakeOn");
}

// Table two puts the kind first, so a kind without a key text, here 3, empties the whole key.
// Portrait is written as 16:9 for PellS too, unlike in table one, because ConvertToFovTypeParam
// swaps the two angles for portrait. The still-wake part comes after the frame rate here. Source
// 1005 adds no file type, so the key ends at stillWakeOff.
TEST(FovTableTest, TableTwoKeyParts) {
  struct Case {
    const ZorvaCamera* camera;
    FovType type;
    AspectRatioType ratio;
    int source;
    QString key;
  } cases[] = {
      {ZorvaCamera::Nuvrel, Wide, AspectRatio9_16, 1005, "Wide##TarnVo##283##Video##Sphere##16:9##30fps##stillWakeOff"},
      {ZorvaCamera::PellS, Narrow, AspectRatio9_16, 6, "Narrow##PellS##283##Video##Sphere##16:9##30fps##stillWakeOff##HDR"},
      {ZorvaCamera::PellS, Super, AspectRatioXPAN, 4, "Super##PellS##283##Video##Sphere##27:10##30fps##stillWakeOff##HDR"},
      {ZorvaCamera::PellS, Fpv, AspectRatio16_9, 18, "Fpv##PellS##283##Video##Sphere##16:9##30fps##stillWakeOff##Selfie"},
      {ZorvaCamera::PellS, static_cast<FovType>(3), AspectRatio16_9, 1005, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.toStdString());
    auto meta = std::make_shared<TestMeta>();
    meta->camera() = c.camera;
    meta->sourceType() = c.source;
    EXPECT_EQ(FovJsonInfo::CreateMergeKey(FovTable::CreateKey2(meta, c.type, c.ratio, false), FovJsonInfo::k2KeysOrder),
              c.key);
  }
}

// The texts must map back to the same kind, since they are both the first part of table two's keys
// and the list entries in table one.
TEST(FovTableTest, KindKeys) {
  const std::pair<FovType, const char*> kinds[] = {
      {Wide, "Wide"},   {Linear, "Linear"}, {Narrow, "Narrow"}, {SuperPlus, "SuperPlus"},
      {LinearHorizon, "LinearHorizon"}, {Fpv, "Fpv"}, {Super, "Super"}, {LinearHorizonWider, "LinearHorizonWider"},
      {MaxView, "MaxView"}, {Wide_perspective, "Wide_perspective"}, {Super_perspective, "Super_perspective"},
  };
  for (const auto& kind : kinds) {
    EXPECT_EQ(FovTable::GetKeyFromFovType(kind.first), kind.second);
    EXPECT_EQ(FovTable::GetFovTypeFromKey(kind.second), kind.first);
  }
  test::LogCapture log;
  // A number that is no known kind gives an empty text, while an unknown text gives Linear. Letter
  // case counts, so "wide" is unknown.
  EXPECT_EQ(FovTable::GetKeyFromFovType(static_cast<FovType>(3)), "");
  EXPECT_EQ(log.count("unsupported type 3"), 1u);
  EXPECT_EQ(FovTable::GetFovTypeFromKey("wide"), Linear);
  EXPECT_EQ(log.count("not known key : wide"), 1u);
}

// An unknown entry is turned into Linear, not dropped, so "Linear,Foo" yields Linear twice: the
// list keeps its length and may hold duplicates.
TEST(FovTableTest, ListFromValue) {
  test::LogCapture log;
  FovTypeList list = FovTable::ConvertToFovTypeList(FovJsonInfo::ParseValue1Str("Wide|Wide,Linear,Foo"));
  EXPECT_EQ(list.defaultType, Wide);
  EXPECT_EQ(list.types, (std::vector<FovType>{Wide, Linear, Linear}));
  EXPECT_EQ(log.count("not known key : Foo"), 1u);

  // A malformed value and no value at all give the same result, Linear with an empty list.
  list = FovTable::ConvertToFovTypeList(FovJsonInfo::ParseValue1Str("Wide|Linear|Super"));
  EXPECT_EQ(list.defaultType, Linear);
  EXPECT_TRUE(list.types.empty());
  list = FovTable::ConvertToFovTypeList(nullptr);
  EXPECT_EQ(list.defaultType, Linear);
  EXPECT_TRUE(list.types.empty());
}

// The first angle belongs to the longer side, and the other follows from the ratio. For 90 at
// 16:9, tan(45) is 1, times 9/16 is 0.5625, and twice its arctangent is 58.7155. Portrait swaps
// the two, and 1:1 makes them equal.
TEST(FovTableTest, ParamFromValue) {
  struct Case {
    const char* text;  // nullptr: no value
    AspectRatioType ratio;
    // Distances are the table's numbers divided by 800, so 400 gives 0.5 and 2400 gives 3. The
    // second and third angles are taken as vertical without conversion: 90 and 70 stay so at 9:16.
    double hFov1, vFov1, vFov2, vFov3, distance1, distance2, distance3;
    // Tells only that a value was found. Text that is no finite number turns into 0 and leaves
    // this true, so a caller can get valid parameters with zero angles.
    bool valid;
  } cases[] = {
      {"90,400,0,0,0,0", AspectRatio16_9, 90, 58.7155, 0, 0, 0.5, 0, 0, true},
      {"90,400,0,0,0,0", AspectRatio9_16, 58.7155, 90, 0, 0, 0.5, 0, 0, true},
      {"90,800,90,1600,120,2400", AspectRatio1_1, 90, 90, 90, 120, 1, 2, 3, true},
      {"90,0,90,0,70,0", AspectRatio9_16, 58.7155, 90, 90, 70, 0, 0, 0, true},
      {"abc,x,,,,", AspectRatio16_9, 0, 0, 0, 0, 0, 0, 0, true},
      // Not decimal numbers either: no NaN or infinity reaches the camera.
      {"nan,inf,-inf,NaN,1e400,+inf", AspectRatio16_9, 0, 0, 0, 0, 0, 0, 0, true},
      {"nan,400,inf,0,-inf,0", AspectRatio9_16, 0, 0, 0, 0, 0.5, 0, 0, true},
      {" 90 ,400,0,0,0,0", AspectRatio16_9, 90, 58.7155, 0, 0, 0.5, 0, 0, true},
      {"", AspectRatio16_9, 0, 0, 0, 0, 0, 0, 0, true},  // malformed: six empty texts
      {nullptr, AspectRatio16_9, 0, 0, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    const FovTypeParam p =
        FovTable::ConvertToFovTypeParam(c.text ? FovJsonInfo::ParseValue2Str(c.text) : nullptr, c.ratio);
    // The expected angles are written to four decimals, hence the tolerance. The expected
    // distances are exact in binary and can be compared as doubles.
    EXPECT_NEAR(p.hFov1.getDegree(), c.hFov1, 1e-4);
    EXPECT_NEAR(p.vFov1.getDegree(), c.vFov1, 1e-4);
    EXPECT_NEAR(p.vFov2.getDegree(), c.vFov2, 1e-4);
    EXPECT_NEAR(p.vFov3.getDegree(), c.vFov3, 1e-4);
    EXPECT_DOUBLE_EQ(p.distance1, c.distance1);
    EXPECT_DOUBLE_EQ(p.distance2, c.distance2);
    EXPECT_DOUBLE_EQ(p.distance3, c.distance3);
    EXPECT_EQ(p.valid, c.valid);
  }
}

TEST(FovTableTest, ShippedTablesGiveEveryKindAValue) {
  // Replaces whatever tables the process held; the lookups below depend on it.
  FovTable::Init(ShippedTable(1), ShippedTable(2));
  auto meta = std::make_shared<TestMeta>();
  const FovTypeList list = FovTable::GetFovTypeList(meta, AspectRatio16_9, false);
  EXPECT_EQ(list.defaultType, Wide);
  EXPECT_EQ(list.types, (std::vector<FovType>{Wide, Linear, Narrow}));
  // Table one has a fallback that needs no key, so even a null pointer gets a list. Table two has
  // none without a kind, as the end of this test shows.
  EXPECT_EQ(FovTable::GetFovTypeList(nullptr, AspectRatio16_9, false).defaultType, Wide);

  // Kind 3 has an empty key text, so it is answered by the ##Unknown entry with 90.
  const std::pair<FovType, double> kinds[] = {
      {Wide, 120},         {Linear, 90},  {Narrow, 70},   {Super, 130}, {SuperPlus, 140},
      {LinearHorizon, 90}, {LinearHorizonWider, 100},     {Fpv, 130},   {MaxView, 150},
      {Wide_perspective, 120}, {Super_perspective, 130}, {static_cast<FovType>(3), 90},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.first);
    const FovTypeParam p = FovTable::GetFovTypeParam(meta, kind.first, AspectRatio16_9, false);
    EXPECT_TRUE(p.valid);
    EXPECT_NEAR(p.hFov1.getDegree(), kind.second, 1e-9);
    EXPECT_DOUBLE_EQ(p.distance1, 0);
  }
  // No metadata: no key parts, not even the kind, so no fallback either.
  EXPECT_FALSE(FovTable::GetFovTypeParam(nullptr, Wide, AspectRatio16_9, false).valid);
}

// A new entry in the JSON is enough to give one camera its own values. The full keys start with
// TarnVo##283 and Linear##TarnVo##283, and are shortened until they meet the entries "TarnVo" and
// "Linear##TarnVo##283". The distance 1200 / 800 gives 1.5.
TEST(FovTableTest, PerCameraEntriesNeedNoCode) {
  const QString list = WriteTable(R"({"TarnVo": "Linear|Linear,Wide", "Unknown": "Wide|Wide"})");
  const QString param = WriteTable(R"({"Linear##TarnVo##283": "100,1200,80,0,60,0", "Linear##Unknown": "90,0,0,0,0,0"})");
  FovTable::Init(list, param);
  auto meta = std::make_shared<TestMeta>();
  meta->camera() = ZorvaCamera::Nuvrel;
  const FovTypeList kinds = FovTable::GetFovTypeList(meta, AspectRatio16_9, false);
  EXPECT_EQ(kinds.defaultType, Linear);
  EXPECT_EQ(kinds.types, (std::vector<FovType>{Linear, Wide}));
  const FovTypeParam p = FovTable::GetFovTypeParam(meta, Linear, AspectRatio16_9, false);
  EXPECT_TRUE(p.valid);
  EXPECT_NEAR(p.hFov1.getDegree(), 100, 1e-9);
  EXPECT_DOUBLE_EQ(p.distance1, 1.5);
  // PellS has no entry in either table, so the same calls now end in the fallbacks "Unknown" and
  // "Linear##Unknown".
  meta->camera() = ZorvaCamera::PellS;
  EXPECT_EQ(FovTable::GetFovTypeList(meta, AspectRatio16_9, false).defaultType, Wide);
  EXPECT_NEAR(FovTable::GetFovTypeParam(meta, Linear, AspectRatio16_9, false).hFov1.getDegree(), 90, 1e-9);
  // The tables outlive this test, so the shipped pair is put back for whatever runs next in the
  // process. The checks above are all EXPECT, which carry on after a failure; an ASSERT would
  // return before this line.
  FovTable::Init(ShippedTable(1), ShippedTable(2));
}

}  // namespace
}  // namespace repair

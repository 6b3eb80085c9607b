#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

#include "test_home.h"
#include "util/angle.h"
#include "util/frame_ratio.h"
#include "util/raii_helper.h"
#include "util/system_tool.h"
#include "util/useful_tool.h"

namespace repair {
namespace {

void WriteText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

TEST(UsefulToolTest, IdsDatesAndComparisons) {
  const QString a = UsefulTool::NewUuid(), b = UsefulTool::NewUuid();
  EXPECT_EQ(a.size(), 36);
  EXPECT_FALSE(a.contains('{'));
  EXPECT_NE(a, b);
  EXPECT_FALSE(UsefulTool::DoubleNear(0.1, 0.1, 0));
  EXPECT_TRUE(UsefulTool::DoubleNear(1.0, 1.000001, 1e-5));
  EXPECT_FALSE(UsefulTool::DoubleNear(1.0, 1.1, 0.1 - 1e-12));
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$")
                  .match(UsefulTool::GetCurrentDateTime())
                  .hasMatch());
}

TEST(SystemToolTest, SplitLikeGetline) {
  SystemTool tool;
  const struct {
    const char* text;
    char separator;
    std::vector<std::string> parts;
  } table[] = {
      {"AMD Radeon Pro", ' ', {"AMD", "Radeon", "Pro"}},
      {"a,,b,", ',', {"a", "", "b"}},
      {"", ',', {}},
      {",", ',', {""}},
      {"whole", ' ', {"whole"}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(tool.SplitStdString(row.text, row.separator), row.parts);
  }
}

TEST(SystemToolTest, MachineDescriptionFromFiles) {
  const QString root = test::NewFolder("machine");
  WriteText(root + "/os-release", "ID=debian\nNAME=\"Debian GNU/Linux\"\nVERSION='12 (bookworm)'\nVERSION_ID=\"12\"\n");
  WriteText(root + "/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 2.00GHz\n\n"
                               "processor\t: 1\nmodel name\t: Test CPU @ 2.00GHz\n");
  const std::string os = (root + "/os-release").toStdString();
  EXPECT_EQ(SystemTool::ReadOSField(os, "NAME"), "Debian GNU/Linux");
  EXPECT_EQ(SystemTool::ReadOSField(os, "VERSION"), "12 (bookworm)");
  EXPECT_EQ(SystemTool::ReadOSField(os, "MISSING"), "");
  EXPECT_EQ(SystemTool::ReadOSField((root + "/none").toStdString(), "NAME"), "");
  EXPECT_EQ(SystemTool::ReadCPUModel((root + "/cpuinfo").toStdString()), "Test CPU @ 2.00GHz");
  EXPECT_EQ(SystemTool::ReadCPUModel((root + "/none").toStdString()), "");

  // card0 with a driver, card1 without, a connector entry that is not a card.
  const QString drm = root + "/drm";
  WriteText(drm + "/card0/device/vendor", "0x8086\n");
  WriteText(drm + "/drivers/i915/x", "");
  ASSERT_TRUE(QFile::link(drm + "/drivers/i915", drm + "/card0/device/driver"));
  WriteText(drm + "/card1/device/vendor", "0xabcd\n");
  WriteText(drm + "/card0-HDMI-A-1/status", "connected\n");
  WriteText(drm + "/card10/x", "");
  const auto cards = SystemTool::ReadGraphicsCards(drm.toStdString());
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0], std::make_pair(std::string("Intel"), std::string("i915")));
  EXPECT_EQ(cards[1], std::make_pair(std::string("0xabcd"), std::string()));
  EXPECT_EQ(cards[2], std::make_pair(std::string(), std::string()));
  EXPECT_TRUE(SystemTool::ReadGraphicsCards((root + "/nodrm").toStdString()).empty());

  SystemTool tool;
  EXPECT_FALSE(tool.getOSName().empty());
  EXPECT_FALSE(tool.getOSVersion().empty());
  EXPECT_FALSE(tool.getCPUModel().empty());
}

TEST(RAIIHelperTest, RunsCreateAtOnceAndDestroyOnceAtScopeEnd) {
  int created = 0, destroyed = 0;
  {
    RAIIHelper guard([&] { ++destroyed; }, [&] { ++created; });
    EXPECT_EQ(created, 1);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
  try {
    RAIIHelper guard([&] { ++destroyed; }, nullptr);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(created, 1);
  { RAIIHelper empty(nullptr, nullptr); }
}

TEST(AngleTest, UnitsAndNearness) {
  EXPECT_DOUBLE_EQ(Angle::Degree(180).getRadians(), 3.141592653589793);
  EXPECT_DOUBLE_EQ(Angle::Radians(3.141592653589793).getDegree(), 180.0);
  EXPECT_FALSE(Angle::Degree(0).Near(Angle::Radians(0)));
  EXPECT_TRUE(Angle::Degree(10).Near(Angle::Degree(10.000009)));
  EXPECT_FALSE(Angle::Degree(10).Near(Angle::Degree(10.00002)));
  Angle a = Angle::Radians(1);
  a.setDegree(90);
  EXPECT_EQ(a.type(), Angle::Degrees);
  EXPECT_DOUBLE_EQ(a.getDegree(), 90);
  EXPECT_DOUBLE_EQ(Angle().getDegree(), 0);
  EXPECT_EQ(Angle().type(), Angle::Degrees);
}

TEST(AspectRatioTest, TypesOfSizes) {
  const struct {
    int w, h;
    AspectRatioType type;
  } table[] = {
      {1920, 1080, AspectRatio16_9},   {1920, 1088, AspectRatio16_9}, {1080, 1920, AspectRatio9_16},
      {1088, 1920, AspectRatio9_16},   {5760, 2880, AspectRatio2_1},  {2880, 5760, AspectRatio1_2},
      {3840, 3840, AspectRatio1_1},    {2916, 1080, AspectRatioXPAN}, {1016, 375, AspectRatioXPAN},
      {3000, 2000, AspectRatioUnknown}, {2328, 5472, AspectRatio2328_5472}, {5472, 2328, AspectRatio235_100},
      {4000, 3000, AspectRatio4_3},    {3000, 4000, AspectRatio3_4},  {1088, 2936, AspectRatio10_27},
      {2936, 1088, AspectRatio27_10},  {3552, 5312, AspectRatio2_3Photo}, {5312, 3552, AspectRatio3_2Photo},
      {1440, 1800, AspectRatio4_5},    {2752, 1530, AspectRatio2752_1530}, {100, 0, AspectRatioUnknown},
      {0, 0, AspectRatioUnknown},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(::testing::Message() << row.w << "x" << row.h);
    EXPECT_EQ(ZorvaAspectRatio::GetAspectRatioType(row.w, row.h), row.type);
  }
}

TEST(AspectRatioTest, KeysRatiosAndWideCounterparts) {
  EXPECT_EQ(ZorvaAspectRatio::ToWideRatio(AspectRatioXPAN), AspectRatioXPAN);
  EXPECT_EQ(ZorvaAspectRatio::ToWideRatio(AspectRatio2_3Photo), AspectRatio3_2Photo);
  EXPECT_EQ(ZorvaAspectRatio::ToString(AspectRatio3_2Photo), "3_2");
  EXPECT_EQ(ZorvaAspectRatio::ToString(AspectRatio3_2), "3_2");
  EXPECT_TRUE(ZorvaAspectRatio::ToString(AspectRatioUnknown).isNull());
  EXPECT_TRUE(ZorvaAspectRatio::ToString(AspectRatio5472_2328).isNull());
  EXPECT_TRUE(ZorvaAspectRatio::ToString(static_cast<AspectRatioType>(40)).isNull());
  EXPECT_EQ(ZorvaAspectRatio::GetAspectRatio(AspectRatioXPAN), std::make_pair(2916, 1080));
  EXPECT_EQ(ZorvaAspectRatio::GetAspectRatio(static_cast<AspectRatioType>(-1)), std::make_pair(16, 9));
  const std::pair<AspectRatioType, AspectRatioType> wide[] = {
      {AspectRatio1_2, AspectRatio2_1}, {AspectRatio9_16, AspectRatio16_9}, {AspectRatio3_4, AspectRatio4_3},
      {AspectRatio4_5, AspectRatio4_5}, {AspectRatioUnknown, AspectRatioUnknown}};
  for (const auto& [from, to] : wide) EXPECT_EQ(ZorvaAspectRatio::ToWideRatio(from), to);
}

}  // namespace
}  // namespace repair

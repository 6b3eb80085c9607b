#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camera_files.h"
#include "fixture.h"
#include "default_offset.h"
#include "fixtures.h"
#include "metadata/metadata_keys.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/repair_unit/base_repair_unit.h"
#include "module/file_exporter/file_exporter.h"
#include "module/file_repair/file_repair.h"
#include "pano_clip.h"
#include "stitch_rig.h"
#include "test_sources.h"
#include "test_home.h"
#include "trailer/file_source.h"
#include "trailer/io_tool.h"
#include "trailer/trailer_format.h"
#include "util/decrypt_manager.h"
#include "zor_build_paths.h"

namespace repair {
namespace {

using repair_test::Clip;
using repair_test::Facts;

// What a run reported, in the order the GUI thread received it.
class Recorder : public QObject {
 public:
  explicit Recorder(FileRepair& repair) {
    connect(&repair, &FileRepair::repairError, this, [this](RepairError e) {
      events.push_back("error " + std::to_string(static_cast<int>(e)));
      error = e;
    });
    connect(&repair, &FileRepair::repairFinished, this, [this](bool ok) {
      events.push_back(ok ? "finished true" : "finished false");
      finished = true;
      result = ok;
    });
    connect(&repair, &FileRepair::repairProcess, this, [this](int p) { overall.push_back(p); });
    connect(&repair, &FileRepair::mp4ProgressChanged, this, [this](double p) { mp4.push_back(p); });
    connect(&repair, &FileRepair::exportProgressChanged, this, [this](double p) { exported.push_back(p); });
  }
  // Delivers queued reports until the run finished or the bound passed.
  bool Wait(int ms = 60000) { return WaitFor([this] { return finished; }, ms); }
  static bool WaitFor(const std::function<bool()>& done, int ms) { return test::WaitForEvents(done, ms); }

  std::vector<std::string> events;
  std::vector<int> overall;
  std::vector<double> mp4, exported;
  bool finished = false, result = false;
  RepairError error = RepairError::NoError;
};

// Repairs the unit through the whole run without stabilisation: the events the run reported, none
// where it did not finish within the bound.
std::vector<std::string> RepairUnstabilised(const std::shared_ptr<SingleFileVideoRepairUnit>& unit) {
  unit->SetEnableStab(false);
  FileRepair repair;
  Recorder rec(repair);
  repair.Repair(unit, ImageAcceleration::Auto);
  return rec.Wait() ? rec.events : std::vector<std::string>();
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

class FileRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = test::NewFolder("repair-tmp");
    FileRepair::SetTempDirPath(temp_);
    FileRepair::SetCustomRepairDir("");
    FileRepair::SetExtraOutputPath("");
    FileRepair::SetForceSkipStab(false);
    FileRepair::SetStabConfigFile(nullptr, nullptr);
  }

  // A camera file made from the clip in the test's folder.
  std::string Camera(Clip clip, const std::string& name, const Facts& facts) {
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(clip), path, facts));
    return path;
  }
  // The camera file cut at its index: what the camera left.
  std::string Damaged(const std::string& original, const std::string& name) {
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(repair_test::CutAtIndex(original, path));
    return path;
  }
  static std::shared_ptr<RepairFileInfo> Info(const std::string& damaged, const std::string& reference) {
    auto info = std::make_shared<RepairFileInfo>();
    const QFileInfo file(Q(damaged));
    info->SetDir(file.absolutePath());
    info->SetFileName(file.fileName());
    info->SetReferFile(Q(reference));
    info->SetRepairMeta(MetaDataHelper::CreateMetaData(Q(damaged)));
    info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(Q(reference)));
    return info;
  }
  QStringList TempFiles() const { return QDir(temp_).entryList(QDir::Files); }
  // The events of a run of `damaged` (Stabilise off) whose folder is a tmpfs of `room` bytes in a
  // child's own mount namespace, one a line, and a line naming the files left there, if any;
  // "skip" where no such file system can be mounted.
  std::string EventsOnASmallDisk(const std::string& damaged, const std::string& reference, size_t room) {
    constexpr int kSkip = 77;
    const std::string events = dir_.Path("small-disk-events.txt");
    const int code = zor::test::ExitCodeInChild([&] {
      if (!zor::test::MountSmallTmpfs(temp_.toStdString(), room)) return kSkip;
      auto unit = std::make_shared<SingleFileVideoRepairUnit>(Info(damaged, reference));
      unit->SetEnableStab(false);
      std::string told;
      {
        FileRepair repair;
        Recorder rec(repair);
        repair.Repair(unit, ImageAcceleration::Auto);
        if (!rec.Wait()) return 1;
        for (const std::string& event : rec.events) told += event + "\n";
      }
      const QStringList left = QDir(temp_).entryList(QDir::Files | QDir::Hidden);
      if (!left.isEmpty()) told += "left " + left.join(" ").toStdString() + "\n";
      return fftest::WriteAll(events, std::vector<uint8_t>(told.begin(), told.end())) ? 0 : 1;
    });
    if (code == kSkip) return "skip";
    if (code != 0) return "the run's child ended with " + std::to_string(code);
    const std::vector<uint8_t> told = fftest::ReadAll(events);
    return std::string(told.begin(), told.end());
  }
  // A long damaged dual-lens panoramic take with its references: the export runs for many seconds.
  // Each damaged file holds its recording's media data `copies` times.
  std::shared_ptr<DualFileVideoRepairUnit> LongDualTake(int copies = 60) {
    const Facts pano{"Zorvalen TARN", zor::DefaultOffset::kLegacy};
    const std::string original00 = Camera(Clip::kSquareA, "VID_20261215_111111_00_001.zorv", pano);
    const std::string original10 = Camera(Clip::kSquareB, "VID_20261215_111111_10_001.zorv", pano);
    const std::string ref00 = refs_.Path("VID_20261215_080000_00_001.zorv");
    const std::string ref10 = refs_.Path("VID_20261215_080000_10_001.zorv");
    const std::string damaged00 = cut_.Path("VID_20261215_111111_00_001.zorv");
    const std::string damaged10 = cut_.Path("VID_20261215_111111_10_001.zorv");
    if (!repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareA), ref00, pano) ||
        !repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareB), ref10, pano) ||
        !repair_test::LongCut(original00, damaged00, copies) || !repair_test::LongCut(original10, damaged10, copies))
      return nullptr;
    auto unit = std::make_shared<DualFileVideoRepairUnit>(Info(damaged00, ref00), Info(damaged10, ref10));
    unit->SetEnableStab(true);
    return unit;
  }

  fftest::TempDir dir_, refs_, cut_;
  QString temp_;
};

const Facts kPlain{"Zorvalen TARN"};  // 2:1 without lens offset: a plain render

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof(buf), pipe)) out += buf;
    pclose(pipe);
  }
  return out;
}

// "WxH" of the first video stream, and whether the whole file decodes without a message.
std::string VideoSize(const QString& path) {
  return Run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 '" +
             path.toStdString() + "'");
}
bool DecodesQuietly(const QString& path) {
  return QFileInfo::exists(path) && Run("ffmpeg -v error -i '" + path.toStdString() + "' -f null - 2>&1").empty();
}

bool Decodes(const QString& path, const std::string& original) {
  std::string why;
  const bool ok = repair_test::DecodesAsPrefixOf(path.toStdString(), original, &why);
  if (!ok) ADD_FAILURE() << path.toStdString() << ": " << why;
  return ok;
}

void ExpectRising(const std::vector<int>& values) {
  for (size_t i = 1; i < values.size(); i++) EXPECT_GE(values[i], values[i - 1]) << "at " << i;
}

// One file's container rebuilt; a recording whose name is near the 255 bytes a file name may have
// repairs as any other (the run's temporary names take only the start of it).
TEST_F(FileRepairTest, SingleFileContainerRepair) {
  std::string longer;
  while (longer.size() < 210) longer += "\u65c5";  // three bytes of UTF-8 each
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  for (const std::string& middle : {std::string(), "_" + longer}) {
    SCOPED_TRACE(middle.empty() ? "a short name" : "a long name");
    const std::string original = Camera(Clip::kWide, "VID_20261215_101010" + middle + "_00_001.mp4", kPlain);
    auto info = Info(Damaged(original, "VID_20261215_101010" + middle + "_00_002.mp4"), reference);
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
    unit->SetEnableStab(false);
    FileRepair repair;
    Recorder rec(repair);
    repair.Repair(unit, ImageAcceleration::Auto);
    ASSERT_TRUE(rec.Wait());
    ASSERT_GE(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[rec.events.size() - 2], "error 0");
    EXPECT_EQ(rec.events.back(), "finished true");
    EXPECT_EQ(unit->GetRealRenderType(), BaseRepairUnit::RenderType::Plain);
    // The unit's output is the rebuilt file itself.
    EXPECT_TRUE(unit->GetOutputFile().endsWith(".mp40.mp4")) << unit->GetOutputFile().toStdString();
    EXPECT_EQ(unit->GetOutputFile(), info->GetOutputFile());
    EXPECT_TRUE(unit->GetOutputFile().startsWith(temp_ + "/"));
    Decodes(unit->GetOutputFile(), original);
    EXPECT_EQ(mp4repair_test::TrailerSize(unit->GetOutputFile().toStdString()),
              mp4repair_test::TrailerSize(reference));
    ASSERT_FALSE(rec.mp4.empty());
    EXPECT_EQ(rec.mp4.back(), 1.0);
    ExpectRising(rec.overall);
    for (int p : rec.overall) EXPECT_LE(p, 100);
    EXPECT_GT(repair.GetRepairDurationTotal(), 0);
    EXPECT_GE(repair.GetRepairDurationTotal(), repair.GetRepairDurationMp4());
    EXPECT_EQ(repair.GetRepairDurationExport(), 0);
    EXPECT_EQ(repair.GetRepairDurationStable(), 0);
    EXPECT_EQ(TempFiles(), QStringList{QFileInfo(unit->GetOutputFile()).fileName()});
    QFile::remove(unit->GetOutputFile());
  }
}

// A panoramic take whose index was lost but whose trailer the camera finished keeps that trailer (its
// own lens offset, gyro and exposure records) on the repaired file, also beside a reference whose
// trailer is broken, and the re-export stitches with the take's own lens offset.
TEST_F(FileRepairTest, ATakeWhoseTrailerSurvivedKeepsIt) {
  const Facts own{"Zorvalen TARN", "2_126_129_127_0_0_1_127_383_129_0_0_179_512_256_3113"};
  const Facts other{"Zorvalen TARN", "2_128_128_128_0_0_0_128_384_128_0_0_180_512_256_3113"};
  const std::string original = Camera(Clip::kWide, "VID_20261215_121212_00_001.mp4", own);
  const std::vector<uint8_t> bytes = fftest::ReadAll(original);
  const fftest::Box moov = mp4repair_test::TopBox(bytes, "moov");
  const size_t trailerSize = static_cast<size_t>(mp4repair_test::TrailerSize(original));
  ASSERT_EQ(moov.offset + moov.size + trailerSize, bytes.size());
  const std::vector<uint8_t> trailer(bytes.end() - static_cast<std::ptrdiff_t>(trailerSize), bytes.end());
  std::vector<uint8_t> damagedBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(moov.offset));
  damagedBytes.insert(damagedBytes.end(), trailer.begin(), trailer.end());
  const std::string damaged = dir_.Path("VID_20261215_121212_00_002.mp4");
  ASSERT_TRUE(fftest::WriteAll(damaged, damagedBytes));
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", other);
  const std::string brokenTrailer = dir_.Path("VID_20261215_090000_00_002.mp4");
  std::vector<uint8_t> broken = fftest::ReadAll(repair_test::Recording(Clip::kWideB));
  const extra_info::V3Footer footer = extra_info::MakeV3Footer(0x7FFFFFF0u);
  broken.insert(broken.end(), footer.begin(), footer.end());
  ASSERT_TRUE(fftest::WriteAll(brokenTrailer, broken));
  // The offset the take's own file stitches with.
  auto ownRecord = Info(original, original);
  ownRecord->SetOutputFile(Q(original));
  const std::string ownStitch =
      FileExporter(std::make_shared<SingleFileVideoRepairUnit>(ownRecord), ImageAcceleration::Cpu)
          .GetRenderModelType()
          .GetOffset();
  ASSERT_FALSE(ownStitch.empty());
  for (const std::string& refer : {reference, brokenTrailer}) {
    SCOPED_TRACE(refer == reference ? "a reference with its own lens offset" : "a reference with a broken trailer");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Info(damaged, refer));
    EXPECT_EQ(RepairUnstabilised(unit), (std::vector<std::string>{"error 0", "finished true"}));
    const std::vector<uint8_t> out = fftest::ReadAll(unit->GetOutputFile().toStdString());
    ASSERT_GT(out.size(), trailer.size());
    EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), out.end() - static_cast<std::ptrdiff_t>(trailer.size())))
        << "the repaired file does not end with the take's own trailer";
    Decodes(unit->GetOutputFile(), original);
    if (refer == reference) {
      FileExporter exporter(unit, ImageAcceleration::Cpu);
      EXPECT_EQ(exporter.GetRenderModelType().GetOffset(), ownStitch);
    }
    QFile::remove(unit->GetOutputFile());
  }
  EXPECT_EQ(fftest::ReadAll(damaged), damagedBytes);
}

// The container repair's figures reach the unit: how much of the damaged media data became
// samples and how long the rebuilt recording is. A reference without a trailer repairs as usual.
TEST_F(FileRepairTest, RecoveredShareAndDurationReachTheUnit) {
  const std::string original = Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kPlain);
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  const std::string whole = Damaged(original, "VID_20261215_101010_00_002.mp4");
  // Half of the media data unwritten: zeros to the end, the file keeps its size.
  std::vector<uint8_t> bytes = fftest::ReadAll(whole);
  const fftest::Box mdat = mp4repair_test::TopBox(bytes, "mdat");
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(mdat.offset + 8 + (bytes.size() - mdat.offset - 8) / 2),
            bytes.end(), 0);
  const std::string half = dir_.Path("VID_20261215_101010_00_003.mp4");
  ASSERT_TRUE(fftest::WriteAll(half, bytes));
  // The reference without its trailer.
  std::vector<uint8_t> plain = fftest::ReadAll(reference);
  plain.resize(plain.size() - static_cast<size_t>(mp4repair_test::TrailerSize(reference)));
  const std::string noTrailer = dir_.Path("VID_20261215_090000_00_004.mp4");
  ASSERT_TRUE(fftest::WriteAll(noTrailer, plain));
  ASSERT_EQ(mp4repair_test::TrailerStatus(noTrailer), -5000);

  struct Case {
    const char* name;
    std::string damaged, reference;
    double lowest, highest;
  } cases[] = {
      {"whole", whole, reference, 0.97, 1.0},
      {"half", half, reference, 0.3, 0.5},
      {"reference without trailer", whole, noTrailer, 0.97, 1.0},
  };
  double wholeSeconds = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Info(c.damaged, c.reference));
    unit->SetEnableStab(false);
    std::vector<double> shares;
    QObject::connect(unit.get(), &BaseRepairUnit::recoveredShareChanged, [&](double v) { shares.push_back(v); });
    FileRepair repair;
    Recorder rec(repair);
    repair.Repair(unit, ImageAcceleration::Auto);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 0", "finished true"}));
    EXPECT_GE(unit->GetRecoveredShare(), c.lowest);
    EXPECT_LE(unit->GetRecoveredShare(), c.highest);
    EXPECT_EQ(unit->GetRecoveredShare(), repair.GetRecoveredShare());
    EXPECT_EQ(unit->GetRecoveredDuration(), repair.GetRecoveredDuration());
    EXPECT_EQ(shares.size(), 1u) << "set once, before the end";
    if (wholeSeconds == 0) wholeSeconds = unit->GetRecoveredDuration();
    EXPECT_GT(unit->GetRecoveredDuration(), 0);
    if (std::string(c.name) == "half") EXPECT_LT(unit->GetRecoveredDuration(), wholeSeconds * 0.7);
    if (c.reference == noTrailer) EXPECT_EQ(mp4repair_test::TrailerSize(unit->GetOutputFile().toStdString()), 0);
    // Packets are the original's, in order; with B-frames, a cut drops pictures shown before the last one kept.
    const auto got = mp4repair_test::FrameMd5(unit->GetOutputFile().toStdString(), false);
    const auto want = mp4repair_test::FrameMd5(original, false);
    ASSERT_EQ(got.size(), want.size());
    for (size_t s = 0; s < got.size(); s++) {
      ASSERT_LE(got[s].size(), want[s].size());
      EXPECT_TRUE(std::equal(got[s].begin(), got[s].end(), want[s].begin())) << "stream " << s;
    }
  }
  EXPECT_NEAR(wholeSeconds, 1.5, 0.1);
}

// A unit that lists no files at all.
class EmptyUnit : public BaseRepairUnit {
 public:
  std::vector<std::shared_ptr<RepairFileInfo>> GetAllRepairInfos() override { return {}; }
};

TEST_F(FileRepairTest, EarlyFailuresAreReportedBeforeRepairReturns) {
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  auto named = [&](const std::string& name, const std::string& refer) {
    auto info = std::make_shared<RepairFileInfo>();
    if (!name.empty()) {
      info->SetDir(Q(dir_.Path("")).chopped(1));
      info->SetFileName(Q(name));
    }
    info->SetReferFile(Q(refer));
    return info;
  };
  struct Case {
    const char* name;
    std::shared_ptr<BaseRepairUnit> unit;
    RepairError error;
  } cases[] = {
      {"no unit", nullptr, RepairError::UnknownError},
      {"no repair infos", std::make_shared<EmptyUnit>(), RepairError::FileEmpty},
      {"a null info", std::make_shared<SingleFileVideoRepairUnit>(nullptr), RepairError::ReferFileEmpty},
      {"an empty path", std::make_shared<SingleFileVideoRepairUnit>(named("", reference)), RepairError::ReferFileEmpty},
      {"no reference", std::make_shared<SingleFileVideoRepairUnit>(named("VID_1.mp4", "")), RepairError::ReferFileEmpty},
      {"second lens without reference",
       std::make_shared<DualFileVideoRepairUnit>(named("VID_1_00_1.mp4", reference), named("VID_1_10_1.mp4", "")),
       RepairError::ReferFileEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileRepair repair;
    std::vector<std::string> direct;
    QObject::connect(&repair, &FileRepair::repairError, [&](RepairError e) {
      direct.push_back("error " + std::to_string(static_cast<int>(e)));
    });
    QObject::connect(&repair, &FileRepair::repairFinished, [&](bool ok) {
      direct.push_back(ok ? "finished true" : "finished false");
    });
    repair.Repair(c.unit, ImageAcceleration::Auto);
    EXPECT_EQ(direct, (std::vector<std::string>{"error " + std::to_string(static_cast<int>(c.error)), "finished false"}));
    if (c.unit && c.error != RepairError::FileEmpty) {
      EXPECT_EQ(c.unit->GetRealRenderType(), BaseRepairUnit::RenderType::Plain);
    }
  }
  EXPECT_TRUE(TempFiles().isEmpty());
}

// The camera wrote lens 00 and 10; the user gave each the other lens's
// reference. The driver pairs them again, so each rebuilt file carries its own
// lens's trailer. Files paired right stay so, also in folders whose names hold
// a lens mark: only the file names tell the lenses apart.
TEST_F(FileRepairTest, CrossedDualPairIsRepairedLensByLens) {
  Facts lens00{"Zorvalen TARN", "", {}, {}, {}, 1};
  Facts lens10{"Zorvalen TARN", "", {}, {}, {}, 2};
  const std::string original00 = Camera(Clip::kSquareA, "VID_20261215_101010_00_007.mp4", lens00);
  const std::string original10 = Camera(Clip::kSquareB, "VID_20261215_101010_10_007.mp4", lens10);
  struct Case {
    std::string refsFolder, cutFolder;
    bool crossed;
  };
  for (const Case& c : {Case{"refs", "cut", true}, Case{"trip_10_may", "card_00_copy", false},
                        Case{"trip_00_may", "card_10_copy", true}}) {
    SCOPED_TRACE(c.refsFolder + " " + c.cutFolder);
    fftest::TempDir top;
    ASSERT_TRUE(QDir().mkpath(Q(top.Path(c.refsFolder))) && QDir().mkpath(Q(top.Path(c.cutFolder))));
    const std::string ref00 = top.Path(c.refsFolder + "/VID_20261215_080000_00_001.mp4");
    const std::string ref10 = top.Path(c.refsFolder + "/VID_20261215_080000_10_001.mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareA), ref00, lens00));
    ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareB), ref10, lens10));
    const std::string damaged00 = top.Path(c.cutFolder + "/VID_20261215_101010_00_007.mp4");
    const std::string damaged10 = top.Path(c.cutFolder + "/VID_20261215_101010_10_007.mp4");
    ASSERT_TRUE(repair_test::CutAtIndex(original00, damaged00));
    ASSERT_TRUE(repair_test::CutAtIndex(original10, damaged10));
    const std::string givenRef = c.crossed ? ref00 : ref10;
    auto first = Info(damaged10, givenRef);
    auto second = Info(damaged00, c.crossed ? ref10 : ref00);
    auto unit = std::make_shared<DualFileVideoRepairUnit>(first, second);
    unit->SetEnableStab(false);
    FileRepair repair;
    Recorder rec(repair);
    repair.Repair(unit, ImageAcceleration::Cpu);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 0", "finished true"}));
    EXPECT_TRUE(first->GetOutputFile().endsWith(".mp40.mp4"));
    EXPECT_TRUE(second->GetOutputFile().endsWith(".mp41.mp4"));
    EXPECT_EQ(unit->GetOutputFile(), first->GetOutputFile());
    Decodes(first->GetOutputFile(), original10);
    Decodes(second->GetOutputFile(), original00);
    const auto tail = [](const std::string& path, size_t n) {
      const auto bytes = fftest::ReadAll(path);
      return std::vector<uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end());
    };
    const size_t trailer = static_cast<size_t>(mp4repair_test::TrailerSize(ref10));
    ASSERT_GT(trailer, 0u);
    EXPECT_EQ(tail(first->GetOutputFile().toStdString(), trailer), tail(ref10, trailer));
    EXPECT_EQ(tail(second->GetOutputFile().toStdString(), trailer), tail(ref00, trailer));
    // The user's pairing stays as it was given.
    EXPECT_EQ(first->GetReferFile(), Q(givenRef));
    ExpectRising(rec.overall);
    ASSERT_FALSE(rec.mp4.empty());
    EXPECT_EQ(rec.mp4.back(), 1.0);
    for (double p : rec.mp4) EXPECT_LE(p, 1.0);
  }
}

TEST_F(FileRepairTest, FailedRunsReportTheirCauseAndLeaveNothing) {
  const std::string original = Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kPlain);
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  const std::string damaged = Damaged(original, "VID_20261215_101010_00_002.mp4");
  // A trailer footer that claims more bytes than the file holds.
  const std::string brokenTrailer = dir_.Path("VID_20261215_090000_00_002.mp4");
  std::vector<uint8_t> broken = fftest::ReadAll(repair_test::Recording(Clip::kWideB));
  const extra_info::V3Footer footer = extra_info::MakeV3Footer(0x7FFFFFF0u);
  broken.insert(broken.end(), footer.begin(), footer.end());
  ASSERT_TRUE(fftest::WriteAll(brokenTrailer, broken));
  const std::string garbage = dir_.Path("VID_20261215_090000_00_003.mp4");
  ASSERT_TRUE(fftest::WriteAll(garbage, std::vector<uint8_t>(20000, 0x33)));
  // The reference written for streaming and cut a third into its media data: its tables promise
  // samples that it does not hold.
  const std::string streamed = dir_.Path("VID_20261215_090000_00_004.mp4");
  repair::Run("ffmpeg -v error -y -i '" + reference + "' -c copy -movflags faststart '" + streamed + "'");
  std::vector<uint8_t> cutShort = fftest::ReadAll(streamed);
  ASSERT_GT(cutShort.size(), 3000u);
  cutShort.resize(cutShort.size() / 3);
  ASSERT_TRUE(fftest::WriteAll(streamed, cutShort));
  // A reference of sound alone: the pictures were dropped and the sound kept, with success reported.
  const std::string soundAlone = Camera(Clip::kAudio, "VID_20261215_090000_00_005.mp4", kPlain);
  struct Case {
    const char* name;
    std::string damaged, reference;
    RepairError error;
  } cases[] = {
      {"reference with a broken trailer", damaged, brokenTrailer, RepairError::ReadExtraInfoFail},
      {"damaged file without media", garbage, reference, RepairError::RealRepairFail},
      {"reference that is no recording", damaged, garbage, static_cast<RepairError>(6)},
      {"reference cut short", damaged, streamed, static_cast<RepairError>(6)},
      {"reference of sound alone", damaged, soundAlone, static_cast<RepairError>(6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = fftest::ReadAll(c.damaged);
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Info(c.damaged, c.reference));
    unit->SetEnableStab(false);
    {
      FileRepair repair;
      Recorder rec(repair);
      repair.Repair(unit, ImageAcceleration::Auto);
      ASSERT_TRUE(rec.Wait());
      EXPECT_EQ(rec.events, (std::vector<std::string>{"error " + std::to_string(static_cast<int>(c.error)),
                                                      "finished false"}));
      EXPECT_TRUE(std::find(rec.mp4.begin(), rec.mp4.end(), 1.0) == rec.mp4.end());
    }  // the driver's end waits for its clean-up
    EXPECT_EQ(fftest::ReadAll(c.damaged), before) << "the damaged input is never changed";
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(" ").toStdString();
  }
}

// A rebuilt file that finds its disk full fails the run as a full disk, not as a recording that
// cannot be repaired, and leaves nothing there; the damaged file stays as it was. The small disk
// is a tmpfs over the run's folder in a child's own mount namespace.
TEST_F(FileRepairTest, AFullDiskIsNamedAsTheCauseOfAFailedRepair) {
  const std::string original = Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kPlain);
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  const std::string damaged = Damaged(original, "VID_20261215_101010_00_002.mp4");
  const std::vector<uint8_t> before = fftest::ReadAll(damaged);
  const std::string told = EventsOnASmallDisk(damaged, reference, std::max<size_t>(8192, before.size() / 4));
  if (told == "skip") GTEST_SKIP() << "no mount namespace with a small file system here";
  EXPECT_EQ(told, "error 906\nfinished false\n");
  EXPECT_EQ(fftest::ReadAll(damaged), before) << "the damaged input is never changed";
}

// A take in a file the camera made far larger than what it wrote (space never written behind the
// samples) repairs on a disk with room for the rebuilt file, though not for the whole file.
TEST_F(FileRepairTest, AFileLargerThanTheDiskRepairsWhereItsTakeFits) {
  const std::string original = Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kPlain);
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  const std::string damaged = Damaged(original, "VID_20261215_101010_00_002.mp4");
  ASSERT_EQ(truncate(damaged.c_str(), int64_t(1) << 30), 0);
  const std::string told = EventsOnASmallDisk(damaged, reference, 16 << 20);
  if (told == "skip") GTEST_SKIP() << "no mount namespace with a small file system here";
  // The rebuilt file is the one left there.
  EXPECT_EQ(told.substr(0, told.find("left ")), "error 0\nfinished true\n");
  EXPECT_NE(told.find(".mp40.mp4\n"), std::string::npos) << told;
}

// A disk with room for the rebuilt file but not for the camera's trailer behind it (a long take's
// gyro records) fails the run as a full disk too, and leaves nothing there. It said the camera data
// could not be written (error 3).
TEST_F(FileRepairTest, AFullDiskAtTheTrailerIsNamedAsTheCauseOfAFailedRepair) {
  const std::string original = Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kPlain);
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  {
    extra_info::FileSource source(reference);
    extra_info::IOTool tool(&source);
    ASSERT_EQ(tool.ReadHeader(), 0);
    std::vector<uint8_t> gyro(1 << 20);
    for (size_t i = 0; i < gyro.size(); i++) gyro[i] = uint8_t(i * 7);
    extra_info::FrameInfo g;
    g.type = extra_info::FrameTypeGyro;
    ASSERT_EQ(tool.UpdateFrame(g, gyro.data(), static_cast<int>(gyro.size())), 0);
  }
  const int trailer = mp4repair_test::TrailerSize(reference);
  ASSERT_GT(trailer, 1 << 20);
  const std::string damaged = Damaged(original, "VID_20261215_101010_00_002.mp4");
  const std::vector<uint8_t> before = fftest::ReadAll(damaged);
  // The rebuilt file's size, from a run with room.
  size_t rebuilt = 0;
  {
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Info(damaged, reference));
    unit->SetEnableStab(false);
    FileRepair repair;
    Recorder rec(repair);
    repair.Repair(unit, ImageAcceleration::Auto);
    ASSERT_TRUE(rec.Wait());
    ASSERT_EQ(rec.events.back(), "finished true");
    ASSERT_EQ(mp4repair_test::TrailerSize(unit->GetOutputFile().toStdString()), trailer);
    rebuilt = fftest::ReadAll(unit->GetOutputFile().toStdString()).size() - static_cast<size_t>(trailer);
  }
  const std::string told = EventsOnASmallDisk(damaged, reference, rebuilt + 256 * 1024);
  if (told == "skip") GTEST_SKIP() << "no mount namespace with a small file system here";
  EXPECT_EQ(told, "error 906\nfinished false\n");
  EXPECT_EQ(fftest::ReadAll(damaged), before) << "the damaged input is never changed";
}

// A take of sound alone, with a reference of sound alone: the rebuilt file has no video frame to
// decode and is judged on its sound, so it is the run's result and its packets are the original's.
// With Stabilise ticked and a lens offset in the reference, usable or not, there is still nothing
// to render: no export or stabilisation is tried and none is reported as failed.
TEST_F(FileRepairTest, ASoundOnlyRepairIsJudgedOnItsSound) {
  const struct {
    const char* name;
    Facts facts;
    bool stab;
  } cases[] = {
      {"plain, Stabilise off", kPlain, false},
      {"lens offset, Stabilise on", {"Zorvalen TARN", zor::DefaultOffset::kLegacy}, true},
      {"unusable lens offset, Stabilise on", {"Zorvalen TARN", stitch_rig::LensPairOffset(0.0, 20000)}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(4 + 3 * n++);
    const std::string reference = Camera(Clip::kAudio, "VID_20261215_090000_00_00" + tag + ".mp4", c.facts);
    const std::string original = Camera(Clip::kAudio, "VID_20261215_101010_00_00" + tag + ".mp4", c.facts);
    const std::string damaged = Damaged(original, "VID_20261215_101010_00_01" + tag + ".mp4");
    auto info = Info(damaged, reference);
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
    unit->SetEnableStab(c.stab);
    EXPECT_FALSE(FileRepair::ShouldExport(unit));
    EXPECT_FALSE(FileRepair::SupportRepairStab(unit));
    {
      FileRepair repair;
      Recorder rec(repair);
      repair.Repair(unit, ImageAcceleration::Auto);
      ASSERT_TRUE(rec.Wait());
      EXPECT_EQ(rec.events, (std::vector<std::string>{"error 0", "finished true"}));
      EXPECT_GE(repair.GetRecoveredShare(), 0.97);
      EXPECT_EQ(repair.GetRepairDurationExport(), 0);
      EXPECT_EQ(repair.GetFailedPhase(), BaseRepairUnit::Phase::NoPhase);
    }
    EXPECT_EQ(unit->GetFailedPhase(), BaseRepairUnit::Phase::NoPhase);
    EXPECT_EQ(unit->GetFailedCause(), BaseRepairUnit::PhaseCause::NoCause);
    EXPECT_EQ(unit->GetOutputFile(), info->GetOutputFile());
    EXPECT_EQ(TempFiles(), QStringList{QFileInfo(unit->GetOutputFile()).fileName()});
    const auto got = mp4repair_test::FrameMd5(unit->GetOutputFile().toStdString(), false);
    const auto want = mp4repair_test::FrameMd5(original, false);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(got[0], want[0]);
    QFile::remove(unit->GetOutputFile());
  }
}

// MPEG-4 pictures with AAC, as older cameras and phones record them: the rebuilt file passes
// the check that it decodes (error 905 is no answer to a repair that kept the pictures).
TEST_F(FileRepairTest, AnMpeg4PictureRecordingIsRepaired) {
  const struct {
    const char* name;
    const char* extension;
    const char* settings;
    bool zeros;  // 16 KB of zeros in the middle of the media data, besides the lost index
  } cases[] = {
      {"MP4, B-VOPs, cut at the index", "mp4", "-g 15 -bf 2", false},
      {"MOV, no B-VOPs, zeros", "mov", "-g 12 -bf 0", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(n++), ext = c.extension;
    auto record = [&](const std::string& source, int seed, const std::string& name) {
      const std::string path = dir_.Path(name);
      std::vector<std::string> args = {"-f", "lavfi", "-i", source + "=size=96x64:rate=30:duration=1.5", "-f", "lavfi",
                                       "-i", "anoisesrc=r=48000:a=0.2:seed=" + std::to_string(seed), "-t", "1.5",
                                       "-c:v", "mpeg4", "-q:v", "5"};
      for (const QString& arg : QString(c.settings).split(' ')) args.push_back(arg.toStdString());
      for (const char* arg : {"-c:a", "aac", "-ac", "2"}) args.push_back(arg);
      args.push_back(path + ".plain." + ext);
      EXPECT_TRUE(fftest::RunFfmpegTool(args));
      EXPECT_TRUE(repair_test::MakeCameraFile(path + ".plain." + ext, path, kPlain));
      return path;
    };
    const std::string reference = record("testsrc", 3, "VID_20261215_090000_00_03" + tag + "." + ext);
    const std::string original = record("testsrc2", 4, "VID_20261215_101010_00_03" + tag + "." + ext);
    const std::string damaged = Damaged(original, "VID_20261215_101010_00_04" + tag + "." + ext);
    size_t at = 0;
    if (c.zeros) {
      std::vector<uint8_t> bytes = fftest::ReadAll(damaged);
      const fftest::Box mdat = mp4repair_test::TopBox(bytes, "mdat");
      at = mdat.offset + (bytes.size() - mdat.offset) / 2;
      ASSERT_LT(at + 16384, bytes.size());
      const auto zeros = bytes.begin() + static_cast<std::ptrdiff_t>(at);
      std::fill(zeros, zeros + 16384, 0);
      ASSERT_TRUE(fftest::WriteAll(damaged, bytes));
    }
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Info(damaged, reference));
    const std::vector<std::string> events = RepairUnstabilised(unit);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"error 0", "finished true"}));
    const std::string output = unit->GetOutputFile().toStdString();
    const auto got = mp4repair_test::FrameMd5(output, false);
    const auto want = mp4repair_test::FrameMd5(original, false);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(want.size(), 2u);
    if (!c.zeros) {
      Decodes(unit->GetOutputFile(), original);
    } else {
      // The repair goes on behind the zeros, and every packet kept is one of the original's but the
      // picture in front of them, which has no length of its own.
      const std::vector<int> before = mp4repair_test::PacketsBefore(original, static_cast<int64_t>(at));
      ASSERT_EQ(before.size(), 2u);
      for (size_t s = 0; s < 2; s++) {
        SCOPED_TRACE("stream " + std::to_string(s));
        EXPECT_GT(got[s].size(), static_cast<size_t>(before[s]));
        int foreign = 0;
        for (const std::string& packet : got[s])
          foreign += std::find(want[s].begin(), want[s].end(), packet) == want[s].end();
        EXPECT_LE(foreign, s == 0 ? 1 : 0);
      }
    }
    QFile::remove(unit->GetOutputFile());
  }
}

// Every stream of the file with its packet count, as ffprobe reads them: "audio 189 aac,...".
std::string StreamPackets(const std::string& path) {
  return Run("ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,nb_read_packets "
             "-of csv=p=0 '" + path + "' 2>&1");
}

// Recordings of several tracks, as cameras, recorders and phones make them, cut at their index:
// the run repairs them (the rebuilt file passes the check that it decodes) and keeps every track
// whole.
TEST_F(FileRepairTest, RecordingsOfSeveralTracksAreRepairedWhole) {
  const std::string noise = "anoisesrc=r=48000:a=0.2:d=2:seed=";
  const struct {
    const char* name;
    const char* extension;
    std::vector<std::string> inputs;  // {pictures} {sound}..., the seed appended to the last source
    std::vector<std::string> settings;
  } cases[] = {
      {"ALAC alone", "mov", {"anoisesrc=r=44100:a=0.2:d=2:seed="}, {"-c:a", "alac"}},
      {"AAC at 48 and 22.05 kHz alone",
       "mp4",
       {noise, "sine=f=300:r=22050:d=2"},
       {"-map", "0", "-map", "1", "-c:a", "aac"}},
      {"AAC beside PCM alone",
       "mov",
       {noise, "sine=f=300:r=48000:d=2"},
       {"-map", "0", "-map", "1", "-c:a:0", "aac", "-c:a:1", "pcm_s16le"}},
      {"two picture tracks of H.264 with a timecode",
       "mov",
       {"testsrc2=size=160x96:rate=30:d=2", noise},
       {"-filter_complex", "[0:v]split[a][b];[b]scale=64x48[c]", "-map", "[a]", "-map", "[c]", "-map", "1",
        "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "15", "-bf", "2", "-c:a", "aac", "-timecode",
        "01:00:00:00"}},
      {"HEVC hev1 with open GOPs",
       "mp4",
       {"testsrc2=size=160x96:rate=30:d=2", noise},
       {"-pix_fmt", "yuv420p", "-c:v", "libx265", "-tag:v", "hev1", "-x265-params",
        "open-gop=1:keyint=15:min-keyint=15:bframes=3:log-level=0", "-c:a", "aac"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string tag = std::to_string(n++), ext = c.extension;
    auto record = [&](int seed, const std::string& name) {
      const std::string path = dir_.Path(name);
      std::vector<std::string> args;
      for (size_t i = 0; i < c.inputs.size(); i++) {
        const bool seeded = c.inputs[i].back() == '=';
        for (const std::string& arg : {std::string("-f"), std::string("lavfi"), std::string("-i")}) args.push_back(arg);
        args.push_back(c.inputs[i] + (seeded ? std::to_string(seed) : ""));
      }
      args.insert(args.end(), c.settings.begin(), c.settings.end());
      args.push_back(path + ".plain." + ext);
      EXPECT_TRUE(fftest::RunFfmpegTool(args));
      EXPECT_TRUE(repair_test::MakeCameraFile(path + ".plain." + ext, path, kPlain));
      return path;
    };
    const std::string reference = record(5, "VID_20261215_090000_00_05" + tag + "." + ext);
    const std::string original = record(6, "VID_20261215_101010_00_05" + tag + "." + ext);
    const std::string damaged = Damaged(original, "VID_20261215_101010_00_06" + tag + "." + ext);
    SCOPED_TRACE(c.name);
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Info(damaged, reference));
    const std::vector<std::string> events = RepairUnstabilised(unit);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"error 0", "finished true"}));
    EXPECT_EQ(StreamPackets(unit->GetOutputFile().toStdString()), StreamPackets(original));
    EXPECT_TRUE(DecodesQuietly(unit->GetOutputFile()));
    QFile::remove(unit->GetOutputFile());
  }
}

// A panoramic take with a small proxy picture track beside the full-size one, listed first or
// second: the export renders the full-size picture, never the proxy.
TEST_F(FileRepairTest, APanoramaWithAProxyTrackExportsTheFullPicture) {
  const Facts pano{"Zorvalen TARN", zor::DefaultOffset::kLegacy};
  FileRepair::SetForceSkipStab(true);
  for (const bool proxyFirst : {false, true}) {
    SCOPED_TRACE(proxyFirst ? "proxy first" : "proxy second");
    const std::string tag = proxyFirst ? "1" : "0";
    auto record = [&](const std::string& source, const std::string& name) {
      const std::string path = dir_.Path(name);
      EXPECT_TRUE(fftest::RunFfmpegTool(
          {"-f", "lavfi", "-i", source + "=size=256x128:rate=30:d=2", "-f", "lavfi", "-i",
           "anoisesrc=r=48000:a=0.2:d=2", "-filter_complex", "[0:v]split[full][b];[b]scale=64x32[proxy]", "-map",
           proxyFirst ? "[proxy]" : "[full]", "-map", proxyFirst ? "[full]" : "[proxy]", "-map", "1", "-pix_fmt",
           "yuv420p", "-c:v", "libx264", "-g", "15", "-c:a", "aac", path + ".plain.mp4"}));
      EXPECT_TRUE(repair_test::MakeCameraFile(path + ".plain.mp4", path, pano));
      return path;
    };
    const std::string reference = record("testsrc", "VID_20261215_090000_00_07" + tag + ".mp4");
    const std::string original = record("testsrc2", "VID_20261215_101010_00_07" + tag + ".mp4");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(
        Info(Damaged(original, "VID_20261215_101010_00_08" + tag + ".mp4"), reference));
    unit->SetEnableStab(true);
    ASSERT_TRUE(FileRepair::ShouldExport(unit));
    FileRepair repair;
    Recorder rec(repair);
    repair.Repair(unit, ImageAcceleration::Auto);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 0", "finished true"}));
    EXPECT_FALSE(rec.exported.empty());
    EXPECT_EQ(VideoSize(unit->GetOutputFile()).substr(0, 7), "256x128");
    QFile::remove(unit->GetOutputFile());
  }
}

TEST_F(FileRepairTest, StopEndsALongScanPromptly) {
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  const std::string original = Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kPlain);
  const std::string damaged = dir_.Path("VID_20261215_101010_00_009.mp4");
  // About 30 MB of small samples: seconds of scanning on any machine.
  ASSERT_TRUE(repair_test::LongCut(original, damaged, 1000));
  for (bool beforeProgress : {true, false}) {
    SCOPED_TRACE(beforeProgress ? "stop before any progress" : "stop during the scan");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Info(damaged, reference));
    unit->SetEnableStab(false);
    FileRepair repair;
    Recorder rec(repair);
    QObject::connect(unit.get(), &BaseRepairUnit::stopRepairThread, &repair, &FileRepair::StopRunning);
    // During the scan the stop comes from the first rise of its progress itself, on the repair
    // thread, so however fast the scan runs it has not ended yet.
    std::atomic<bool> stopped{false};
    struct ObserverEnd {
      ~ObserverEnd() { FileRepair::SetProgressObserver(nullptr); }
    } observerEnd;
    if (!beforeProgress)
      FileRepair::SetProgressObserver([&](double p) {
        if (p < 1.0 && !stopped.exchange(true)) repair.StopRunning();
      });
    repair.Repair(unit, ImageAcceleration::Auto);
    if (!beforeProgress) ASSERT_TRUE(Recorder::WaitFor([&] { return stopped.load() || rec.finished; }, 60000));
    ASSERT_FALSE(rec.finished) << "the scan ended before the stop";
    if (beforeProgress) emit unit->stopRepairThread();
    ASSERT_TRUE(rec.Wait(20000));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 4", "finished false"}));
    for (double p : rec.mp4) EXPECT_LT(p, 1.0);
  }
}

// Media data the reference recognises nothing of is scanned once for each way of finding its start:
// the row's progress holds where the first scan left it, it never runs back.
TEST_F(FileRepairTest, RetriedScansNeverRunTheProgressBack) {
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  std::vector<uint8_t> data = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0,
                               'i', 's', 'o', 'm', 'm', 'p', '4', '1'};
  constexpr uint32_t kNoise = 2 << 20;
  for (int shift : {24, 16, 8, 0}) data.push_back(static_cast<uint8_t>((kNoise + 8) >> shift));
  for (char c : std::string("mdat")) data.push_back(static_cast<uint8_t>(c));
  uint32_t x = 11;
  for (uint32_t i = 0; i < kNoise; i++) data.push_back(static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24));
  const std::string damaged = dir_.Path("VID_20261215_101010_00_009.mp4");
  ASSERT_TRUE(fftest::WriteAll(damaged, data));
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(Info(damaged, reference));
  unit->SetEnableStab(false);
  FileRepair repair;
  Recorder rec(repair);
  // Each rise of the scan is held a little, so that the 200 ms monitor sees every scan under way.
  std::atomic<int> scans{0};
  double last = 1.0;
  struct ObserverEnd {
    ~ObserverEnd() { FileRepair::SetProgressObserver(nullptr); }
  } observerEnd;
  FileRepair::SetProgressObserver([&](double p) {
    if (p < last) scans++;
    last = p;
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  });
  repair.Repair(unit, ImageAcceleration::Auto);
  ASSERT_TRUE(rec.Wait());
  EXPECT_FALSE(rec.result);
  EXPECT_GE(scans.load(), 2);
  ASSERT_GE(rec.overall.size(), 2u);
  ExpectRising(rec.overall);
  for (size_t i = 1; i < rec.mp4.size(); i++) EXPECT_GE(rec.mp4[i], rec.mp4[i - 1]) << "at " << i;
}

// A hardware export that fails part way is made again in software: the row's progress holds where
// the first attempt left it, it never runs back.
TEST_F(FileRepairTest, AnExportMadeAgainInSoftwareNeverRunsTheProgressBack) {
  auto unit = LongDualTake(12);
  ASSERT_NE(unit, nullptr);
  FileRepair::SetForceSkipStab(true);
  // Set before the run, so that the refusal below only changes a value the decoders read.
  setenv("ZOR_VT_HARDWARE", "1", 1);
  setenv("ZOR_VT_REFUSE", "none=1", 1);
  struct EnvEnd {
    ~EnvEnd() {
      unsetenv("ZOR_VT_REFUSE");
      unsetenv("ZOR_VT_HARDWARE");
    }
  } envEnd;
  FileRepair repair;
  Recorder rec(repair);
  std::atomic<bool> refused{false};
  QObject::connect(
      &repair, &FileRepair::exportProgressChanged, &repair,
      [&](double p) {
        if (p >= 0.3 && !refused.exchange(true)) setenv("ZOR_VT_REFUSE", "decode=-12911", 1);
      },
      Qt::DirectConnection);
  repair.Repair(unit, ImageAcceleration::Auto);
  ASSERT_TRUE(rec.Wait(120000));
  ASSERT_TRUE(refused.load());
  EXPECT_EQ(rec.events, (std::vector<std::string>{"error 0", "finished true"}));
  ExpectRising(rec.overall);
  for (size_t i = 1; i < rec.exported.size(); i++) EXPECT_GE(rec.exported[i], rec.exported[i - 1]) << "at " << i;
}

TEST_F(FileRepairTest, StopDuringTheExportLeavesNothing) {
  auto unit = LongDualTake();
  ASSERT_NE(unit, nullptr);
  FileRepair::SetForceSkipStab(true);
  {
    FileRepair repair;
    Recorder rec(repair);
    QObject::connect(unit.get(), &BaseRepairUnit::stopRepairThread, &repair, &FileRepair::StopRunning);
    repair.Repair(unit, ImageAcceleration::Auto);
    ASSERT_TRUE(Recorder::WaitFor([&] { return !rec.exported.empty() || rec.finished; }, 120000));
    ASSERT_FALSE(rec.finished) << "the export ended before the stop";
    emit unit->stopRepairThread();
    ASSERT_TRUE(rec.Wait(60000));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 104", "finished false"}));
    for (double p : rec.exported) EXPECT_LT(p, 0.5);
  }
  // The driver's end has removed the run's files, the cancelled export among them.
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(" ").toStdString();
}

// A stop while the export renders a frame, with that frame held: the stop has
// reached the engine when StopRunning returns, no frame starts rendering after
// it, and the run ends with the export's cancel and leaves nothing behind.
TEST_F(FileRepairTest, StopMidFrameReachesTheEngineAtOnce) {
  constexpr int kAt = 3;
  auto unit = LongDualTake();
  ASSERT_NE(unit, nullptr);
  FileRepair::SetForceSkipStab(true);
  std::mutex mutex;
  std::condition_variable cond;
  int frames = 0;
  bool held = false, released = false, stuck = false;
  const wrex::RenderExporter2* engine = nullptr;
  FileExporter::SetRenderFrameObserver([&](const wrex::RenderExporter2& e) {
    std::unique_lock<std::mutex> lock(mutex);
    if (++frames != kAt) return;
    engine = &e;
    held = true;
    if (!cond.wait_for(lock, std::chrono::seconds(60), [&] { return released; })) stuck = true;
  });
  auto release = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    cond.notify_all();
  };
  {
    FileRepair repair;
    Recorder rec(repair);
    // Declared after the driver: an early return lets the frame go before the driver waits for its run.
    std::shared_ptr<void> letGo(nullptr, [&](void*) {
      release();
      FileExporter::SetRenderFrameObserver(nullptr);
    });
    QObject::connect(unit.get(), &BaseRepairUnit::stopRepairThread, &repair, &FileRepair::StopRunning);
    repair.Repair(unit, ImageAcceleration::Auto);
    ASSERT_TRUE(Recorder::WaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(mutex);
          return held || rec.finished;
        },
        120000));
    ASSERT_FALSE(rec.finished) << "the export ended before a frame was held";
    emit unit->stopRepairThread();
    bool cancelled = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      cancelled = engine->IsCancelled();
    }
    EXPECT_TRUE(cancelled) << "the stop waits for the export's next progress report";
    release();
    ASSERT_TRUE(rec.Wait(60000));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 104", "finished false"}));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(stuck) << "the stop waited for the held frame";
    EXPECT_EQ(frames, kAt) << "frames were rendered after the stop";
  }
  const QStringList left = QDir(temp_).entryList(QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.isEmpty()) << left.join(" ").toStdString();
}

// A stop that comes as a phase ends, after the phase last looked for one: the run ends stopped, not
// as a success, and leaves nothing; the inputs are untouched, and the next run of the same unit
// repairs it as a run never stopped does.
TEST_F(FileRepairTest, AStopAsAPhaseEndsIsNoSuccess) {
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  const std::string original = Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kPlain);
  const std::string damaged = Damaged(original, "VID_20261215_101010_00_002.mp4");
  const Facts pano{"Zorvalen TARN", zor::DefaultOffset::kLegacy};
  const std::string original00 = Camera(Clip::kSquareA, "VID_20261215_101010_00_003.zorv", pano);
  const std::string original10 = Camera(Clip::kSquareB, "VID_20261215_101010_10_003.zorv", pano);
  const std::string ref00 = refs_.Path("VID_20261215_080000_00_001.zorv");
  const std::string ref10 = refs_.Path("VID_20261215_080000_10_001.zorv");
  const std::string damaged00 = cut_.Path("VID_20261215_101010_00_003.zorv");
  const std::string damaged10 = cut_.Path("VID_20261215_101010_10_003.zorv");
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareA), ref00, pano));
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareB), ref10, pano));
  ASSERT_TRUE(repair_test::CutAtIndex(original00, damaged00));
  ASSERT_TRUE(repair_test::CutAtIndex(original10, damaged10));
  FileRepair::SetForceSkipStab(true);
  enum Stage { kContainer, kExport };
  const struct {
    const char* name;
    Stage stage;
    RepairError error;
  } cases[] = {
      {"stop as the container repair ends", kContainer, RepairError::ManualInterrupt},
      {"stop as the export ends", kExport, RepairError::FileExportCancelExport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<BaseRepairUnit> unit;
    if (c.stage == kContainer) {
      unit = std::make_shared<SingleFileVideoRepairUnit>(Info(damaged, reference));
      unit->SetEnableStab(false);
    } else {
      unit = std::make_shared<DualFileVideoRepairUnit>(Info(damaged00, ref00), Info(damaged10, ref10));
      unit->SetEnableStab(true);
    }
    const std::vector<std::string> inputs = c.stage == kContainer
                                                ? std::vector<std::string>{damaged, reference}
                                                : std::vector<std::string>{damaged00, damaged10, ref00, ref10};
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& input : inputs) before.push_back(fftest::ReadAll(input));
    {
      FileRepair repair;
      Recorder rec(repair);
      // On the run's thread, once the phase has ended.
      auto stopAtEnd = [&repair](double p) {
        if (p == 1.0) repair.StopRunning();
      };
      if (c.stage == kContainer)
        QObject::connect(&repair, &FileRepair::mp4ProgressChanged, &repair, stopAtEnd, Qt::DirectConnection);
      else
        QObject::connect(&repair, &FileRepair::exportProgressChanged, &repair, stopAtEnd, Qt::DirectConnection);
      repair.Repair(unit, ImageAcceleration::Auto);
      ASSERT_TRUE(rec.Wait(120000));
      EXPECT_EQ(rec.events, (std::vector<std::string>{"error " + std::to_string(static_cast<int>(c.error)),
                                                      "finished false"}));
      EXPECT_EQ(repair.GetFailedPhase(), BaseRepairUnit::Phase::NoPhase);
    }  // the driver's end waits for its clean-up
    const QStringList left = QDir(temp_).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(" ").toStdString();
    for (size_t i = 0; i < inputs.size(); i++) EXPECT_EQ(fftest::ReadAll(inputs[i]), before[i]) << inputs[i];
    {
      FileRepair repair;
      Recorder rec(repair);
      repair.Repair(unit, ImageAcceleration::Auto);
      ASSERT_TRUE(rec.Wait(120000));
      EXPECT_EQ(rec.events, (std::vector<std::string>{"error 0", "finished true"}));
    }
    if (c.stage == kContainer) {
      Decodes(unit->GetOutputFile(), original);
    } else {
      EXPECT_TRUE(unit->GetOutputFile().endsWith(".export.mp4")) << unit->GetOutputFile().toStdString();
      EXPECT_EQ(VideoSize(unit->GetOutputFile()).rfind("128x64", 0), 0u) << VideoSize(unit->GetOutputFile());
      EXPECT_TRUE(DecodesQuietly(unit->GetOutputFile()));
    }
    EXPECT_EQ(TempFiles(), QStringList{QFileInfo(unit->GetOutputFile()).fileName()});
    QFile::remove(unit->GetOutputFile());
  }
}

// A reference whose frame rate reads as 0 (a static time-lapse without its
// rate): the export phase refuses it before any engine is made.
TEST_F(FileRepairTest, ReferenceWithoutFrameRateIsNotExported) {
  const Facts pano{"Zorvalen TARN", zor::DefaultOffset::kLegacy};
  Facts still = pano;
  still.subMediaType = 8;
  still.extra[extra_info::metadata::kTotalFrames] = extra_info::MetadataValue::Of<int32_t>(36);
  const std::string original00 = Camera(Clip::kSquareA, "VID_20261215_121212_00_001.zorv", pano);
  const std::string original10 = Camera(Clip::kSquareB, "VID_20261215_121212_10_001.zorv", pano);
  fftest::TempDir refs, cut;
  const std::string ref00 = refs.Path("VID_20261215_080000_00_001.zorv");
  const std::string ref10 = refs.Path("VID_20261215_080000_10_001.zorv");
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareA), ref00, still));
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareB), ref10, still));
  const auto reference = MetaDataHelper::CreateMetaData(Q(ref00));
  ASSERT_TRUE(reference);
  ASSERT_EQ(reference->GetFrameRate(), 0);
  ASSERT_GT(reference->GetDurationS(), 0);  // only the rate is missing
  const std::string damaged00 = cut.Path("VID_20261215_121212_00_001.zorv");
  const std::string damaged10 = cut.Path("VID_20261215_121212_10_001.zorv");
  ASSERT_TRUE(repair_test::CutAtIndex(original00, damaged00));
  ASSERT_TRUE(repair_test::CutAtIndex(original10, damaged10));
  FileRepair::SetForceSkipStab(true);
  auto unit = std::make_shared<DualFileVideoRepairUnit>(Info(damaged00, ref00), Info(damaged10, ref10));
  unit->SetEnableStab(true);
  ASSERT_TRUE(FileRepair::ShouldExport(unit));
  {
    FileRepair repair;
    Recorder rec(repair);
    repair.Repair(unit, ImageAcceleration::Auto);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 102", "finished false"}));
    EXPECT_TRUE(rec.exported.empty()) << "the engine reported progress";
    EXPECT_EQ(repair.GetFailedPhase(), BaseRepairUnit::Phase::ExportPhase);
  }
  // The refused export keeps the repaired lenses as the run's result.
  EXPECT_EQ(unit->GetFailedPhase(), BaseRepairUnit::Phase::ExportPhase);
  EXPECT_EQ(unit->GetOutputFile(), unit->GetRepairInfo()->GetOutputFile());
  EXPECT_EQ(TempFiles(), (QStringList{QFileInfo(unit->GetRepairInfo()->GetOutputFile()).fileName(),
                                      QFileInfo(unit->GetDualRepairInfo()->GetOutputFile()).fileName()}));
}

// An export that fails after the container repair leaves the repaired lenses as the run's result,
// the unit's output the first of them; a stabilisation that fails leaves the finished export, or the
// repaired lenses where the export is gone, and is reported as the stabilisation's failure. The
// error and the failed phase are reported, and what the failed phase wrote is gone. A stop keeps
// nothing, nor does a failed container repair.
TEST_F(FileRepairTest, AFailedLaterPhaseKeepsWhatTheRunHad) {
  const Facts pano{"Zorvalen TARN", zor::DefaultOffset::kLegacy};
  const std::string original00 = Camera(Clip::kSquareA, "VID_20261215_131313_00_001.zorv", pano);
  const std::string original10 = Camera(Clip::kSquareB, "VID_20261215_131313_10_001.zorv", pano);
  fftest::TempDir refs, cut;
  const std::string ref00 = refs.Path("VID_20261215_080000_00_001.zorv");
  const std::string ref10 = refs.Path("VID_20261215_080000_10_001.zorv");
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareA), ref00, pano));
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareB), ref10, pano));
  const std::string damaged00 = cut.Path("VID_20261215_131313_00_001.zorv");
  const std::string damaged10 = cut.Path("VID_20261215_131313_10_001.zorv");
  ASSERT_TRUE(repair_test::CutAtIndex(original00, damaged00));
  ASSERT_TRUE(repair_test::CutAtIndex(original10, damaged10));
  const std::string garbage = cut.Path("VID_20261215_141414_10_001.zorv");
  ASSERT_TRUE(fftest::WriteAll(garbage, std::vector<uint8_t>(20000, 0x33)));
  namespace fs = std::filesystem;
  fs::copy_file(VSLAM_STAGED_CONFIG, dir_.Path("config.yaml"));

  // Where a phase's file would go is taken by a folder, as when it cannot be written.
  enum Fault { kExportBlocked, kStabBlocked, kExportGone, kStopAfterExport, kSecondLensBroken };
  enum Kept { kNothing, kRepaired, kExport };
  const struct {
    const char* name;
    Fault fault;
    BaseRepairUnit::Phase phase;  // NoPhase: nothing is kept
    Kept kept;
    std::set<int> errors;  // what the run may report
  } cases[] = {
      {"export cannot write its file", kExportBlocked, BaseRepairUnit::Phase::ExportPhase, kRepaired, {101, 102, 103}},
      {"stabilisation cannot write its file", kStabBlocked, BaseRepairUnit::Phase::StabPhase, kExport,
       {201, 202, 203, 204, 902}},
      {"stabilisation without the export", kExportGone, BaseRepairUnit::Phase::StabPhase, kRepaired,
       {201, 202, 203, 204, 902}},
      {"stop when the export is done", kStopAfterExport, BaseRepairUnit::Phase::NoPhase, kNothing, {205}},
      {"second lens cannot be repaired", kSecondLensBroken, BaseRepairUnit::Phase::NoPhase, kNothing, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileRepair::SetStabConfigFile(std::make_shared<DecryptManager>(VSLAM_STAGED_VOCABULARY, ""),
                                  std::make_shared<DecryptManager>(Q(dir_.Path("config.yaml")), ""));
    auto first = Info(damaged00, ref00);
    auto second = Info(c.fault == kSecondLensBroken ? garbage : damaged10, ref10);
    auto unit = std::make_shared<DualFileVideoRepairUnit>(first, second);
    unit->SetEnableStab(true);
    unit->SetFailedPhase(BaseRepairUnit::Phase::StabPhase);  // a former run's: cleared by the new one
    std::vector<BaseRepairUnit::Phase> phases;
    QObject::connect(unit.get(), &BaseRepairUnit::failedPhaseChanged,
                     [&](BaseRepairUnit::Phase p) { phases.push_back(p); });
    QString blocked;
    {
      FileRepair repair;
      Recorder rec(repair);
      // On the run's thread, between the phases.
      QObject::connect(
          &repair, &FileRepair::mp4ProgressChanged, &repair,
          [&](double p) {
            if (p < 1.0) return;
            const QString exported = unit->GetOutputFile();  // set by Repair before the thread started
            if (c.fault == kExportBlocked) blocked = exported;
            if (c.fault == kStabBlocked) blocked = exported.chopped(QString("export.mp4").size()) + "stab.mp4";
            if (!blocked.isEmpty()) QDir().mkpath(blocked + "/inside");
          },
          Qt::DirectConnection);
      QObject::connect(
          &repair, &FileRepair::exportProgressChanged, &repair,
          [&](double p) {
            if (p == 1.0 && c.fault == kStopAfterExport) repair.StopRunning();
            if (p == 1.0 && c.fault == kExportGone) QFile::remove(unit->GetOutputFile());
          },
          Qt::DirectConnection);
      repair.Repair(unit, ImageAcceleration::Cpu);
      ASSERT_TRUE(rec.Wait(120000));
      ASSERT_EQ(rec.events.size(), 2u);
      EXPECT_EQ(rec.events.back(), "finished false");
      EXPECT_EQ(c.errors.count(static_cast<int>(rec.error)), 1u) << rec.events.front();
      EXPECT_EQ(repair.GetFailedPhase(), c.phase);
      EXPECT_EQ(repair.GetRepairDurationExport() > 0, c.fault != kSecondLensBroken);
    }  // the driver's end waits for its clean-up
    EXPECT_EQ(unit->GetFailedPhase(), c.phase);
    if (c.kept == kNothing) {
      EXPECT_EQ(phases, std::vector<BaseRepairUnit::Phase>{BaseRepairUnit::Phase::NoPhase});
      EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(" ").toStdString();
    } else if (c.kept == kExport) {
      EXPECT_EQ(phases, (std::vector<BaseRepairUnit::Phase>{BaseRepairUnit::Phase::NoPhase, c.phase}));
      // The finished export alone is left, the repaired lenses and the stabiliser's files gone.
      EXPECT_TRUE(unit->GetOutputFile().endsWith(".export.mp4")) << unit->GetOutputFile().toStdString();
      EXPECT_FALSE(unit->GetIsOnlyRepairFile());
      EXPECT_EQ(QDir(temp_).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(unit->GetOutputFile()).fileName()});
      EXPECT_EQ(VideoSize(unit->GetOutputFile()).rfind("128x64", 0), 0u) << VideoSize(unit->GetOutputFile());
      EXPECT_TRUE(DecodesQuietly(unit->GetOutputFile()));
      QFile::remove(unit->GetOutputFile());
    } else {
      EXPECT_EQ(phases, (std::vector<BaseRepairUnit::Phase>{BaseRepairUnit::Phase::NoPhase, c.phase}));
      // Only the repaired lenses are left, the export and the stabiliser's files gone, hidden ones too.
      EXPECT_EQ(unit->GetOutputFile(), first->GetOutputFile());
      EXPECT_TRUE(unit->GetIsOnlyRepairFile());
      QStringList left = QDir(temp_).entryList(QDir::Files | QDir::Hidden);
      left.sort();
      EXPECT_EQ(left, (QStringList{QFileInfo(first->GetOutputFile()).fileName(),
                                   QFileInfo(second->GetOutputFile()).fileName()}));
      Decodes(first->GetOutputFile(), original00);
      Decodes(second->GetOutputFile(), original10);
      for (const QString& name : left) QFile::remove(temp_ + "/" + name);
    }
    if (!blocked.isEmpty()) EXPECT_TRUE(QDir(blocked).removeRecursively());
  }
  FileRepair::SetStabConfigFile(nullptr, nullptr);
}

TEST_F(FileRepairTest, CustomFolderKeepsFilesAndDebugCopiesAreMade) {
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  const std::string original = Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kPlain);
  const std::string damaged = Damaged(original, "VID_20261215_101010_00_002.mp4");
  const std::string garbage = dir_.Path("VID_20261215_101010_10_002.mp4");
  ASSERT_TRUE(fftest::WriteAll(garbage, std::vector<uint8_t>(20000, 0x33)));
  const QString extra = test::NewFolder("debug-copies");
  const QString custom = test::NewFolder("custom-repair");
  FileRepair::SetExtraOutputPath(extra);

  // Two lenses, the second of which cannot be rebuilt: the first is copied
  // for debugging, the second not, and the phase does not report completion.
  auto first = Info(damaged, reference);
  auto unit = std::make_shared<DualFileVideoRepairUnit>(first, Info(garbage, reference));
  unit->SetEnableStab(false);
  QString runFolder;
  {
    FileRepair repair;
    Recorder rec(repair);
    repair.Repair(unit, ImageAcceleration::Auto);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 5", "finished false"}));
    EXPECT_TRUE(std::find(rec.mp4.begin(), rec.mp4.end(), 1.0) == rec.mp4.end());
    const QStringList runs = QDir(extra).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runs.size(), 1);
    runFolder = extra + "/" + runs.front();
  }
  EXPECT_EQ(QDir(runFolder).entryList(QDir::Files), QStringList{QFileInfo(first->GetOutputFile()).fileName()});
  Decodes(runFolder + "/" + QFileInfo(first->GetOutputFile()).fileName(), original);
  EXPECT_TRUE(TempFiles().isEmpty());

  // With the custom folder a failed run leaves its files there.
  FileRepair::SetExtraOutputPath("");
  FileRepair::SetCustomRepairDir(custom);
  const std::string brokenTrailer = dir_.Path("VID_20261215_090000_00_002.mp4");
  std::vector<uint8_t> broken = fftest::ReadAll(repair_test::Recording(Clip::kWideB));
  const extra_info::V3Footer footer = extra_info::MakeV3Footer(0x7FFFFFF0u);
  broken.insert(broken.end(), footer.begin(), footer.end());
  ASSERT_TRUE(fftest::WriteAll(brokenTrailer, broken));
  auto kept = std::make_shared<SingleFileVideoRepairUnit>(Info(damaged, brokenTrailer));
  kept->SetEnableStab(false);
  {
    FileRepair repair;
    Recorder rec(repair);
    repair.Repair(kept, ImageAcceleration::Auto);
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 2", "finished false"}));
  }
  FileRepair::SetCustomRepairDir("");
  EXPECT_TRUE(kept->GetRepairInfo()->GetOutputFile().startsWith(custom + "/"));
  EXPECT_TRUE(QFileInfo::exists(kept->GetRepairInfo()->GetOutputFile()));
  EXPECT_TRUE(TempFiles().isEmpty());
}

// The driver deleted from its own end report still cleans up first.
TEST_F(FileRepairTest, DeletingTheDriverOnItsEndWaitsForTheCleanUp) {
  const std::string original = Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kPlain);
  const std::string brokenTrailer = dir_.Path("VID_20261215_090000_00_002.mp4");
  std::vector<uint8_t> broken = fftest::ReadAll(repair_test::Recording(Clip::kWideB));
  const extra_info::V3Footer footer = extra_info::MakeV3Footer(0x7FFFFFF0u);
  broken.insert(broken.end(), footer.begin(), footer.end());
  ASSERT_TRUE(fftest::WriteAll(brokenTrailer, broken));
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(
      Info(Damaged(original, "VID_20261215_101010_00_002.mp4"), brokenTrailer));
  unit->SetEnableStab(false);
  auto* repair = new FileRepair;
  bool deleted = false;
  QStringList left;
  QObject receiver;
  QObject::connect(repair, &FileRepair::repairFinished, &receiver, [&](bool) {
    delete repair;
    left = TempFiles();
    deleted = true;
  });
  repair->Repair(unit, ImageAcceleration::Auto);
  ASSERT_TRUE(Recorder::WaitFor([&] { return deleted; }, 60000));
  EXPECT_TRUE(left.isEmpty()) << left.join(" ").toStdString();
}

// Runs started in one loop on files of one name never share temporary files.
TEST_F(FileRepairTest, RunNamesAreUniqueInTheProcess) {
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  const std::string damaged = Damaged(Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kPlain),
                                      "VID_20261215_101010_00_002.mp4");
  std::vector<std::shared_ptr<BaseRepairUnit>> units;
  std::vector<std::unique_ptr<FileRepair>> repairs;
  std::vector<std::unique_ptr<Recorder>> recorders;
  for (int i = 0; i < 3; i++) {
    units.push_back(std::make_shared<SingleFileVideoRepairUnit>(Info(damaged, reference)));
    units.back()->SetEnableStab(false);
    repairs.push_back(std::make_unique<FileRepair>());
    recorders.push_back(std::make_unique<Recorder>(*repairs.back()));
  }
  for (int i = 0; i < 3; i++) repairs[i]->Repair(units[i], ImageAcceleration::Auto);
  std::set<QString> outputs;
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(recorders[i]->Wait());
    EXPECT_TRUE(recorders[i]->result);
    outputs.insert(units[i]->GetOutputFile());
  }
  EXPECT_EQ(outputs.size(), 3u);
  repairs.clear();
  EXPECT_EQ(TempFiles().size(), 3);
}

// No thread can be made, or only the run's own: the run fails and says so, and nothing is left.
// Before, Repair threw and ended the process, and a run whose container repair could not start
// its watch was reported a success without a file.
TEST_F(FileRepairTest, ARunWhoseThreadsCannotBeMadeFails) {
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  const std::string damaged = Damaged(Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kPlain),
                                      "VID_20261215_101010_00_002.mp4");
  const std::pair<int, RepairError> cases[] = {{0, RepairError::RepairMp4Failed}, {1, RepairError::UnknownError}};
  for (const auto& c : cases) {
    // Named copies, not a structured binding: the lambda below captures them.
    const int spare = c.first;
    const RepairError error = c.second;
    SCOPED_TRACE(spare);
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Info(damaged, reference));
    unit->SetEnableStab(false);
    const int code = test::InChildWithoutNewThreads(
        [&] {
          FileRepair repair;
          Recorder rec(repair);
          repair.Repair(unit, ImageAcceleration::Cpu);
          if (!rec.Wait(30000)) return 1;
          const std::string reported = "error " + std::to_string(static_cast<int>(error));
          if (rec.events != std::vector<std::string>{reported, "finished false"}) return 2;
          return TempFiles().isEmpty() ? 0 : 3;
        },
        spare);
    EXPECT_EQ(code, 0);
  }
}

// A dual-lens panoramic take: with the stabilisation switch on it is
// re-exported into one 2:1 panorama, then handed to the stabiliser, which
// refuses to start without its configuration (unless it is skipped); with the
// switch off both lenses are rebuilt.
TEST_F(FileRepairTest, PanoramicUnit) {
  const Facts pano{"Zorvalen TARN", zor::DefaultOffset::kLegacy};
  const std::string original00 = Camera(Clip::kSquareA, "VID_20261215_101010_00_001.zorv", pano);
  const std::string original10 = Camera(Clip::kSquareB, "VID_20261215_101010_10_001.zorv", pano);
  fftest::TempDir refs, cut;
  const std::string ref00 = refs.Path("VID_20261215_080000_00_001.zorv");
  const std::string ref10 = refs.Path("VID_20261215_080000_10_001.zorv");
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareA), ref00, pano));
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kSquareB), ref10, pano));
  const std::string damaged00 = cut.Path("VID_20261215_101010_00_001.zorv");
  const std::string damaged10 = cut.Path("VID_20261215_101010_10_001.zorv");
  ASSERT_TRUE(repair_test::CutAtIndex(original00, damaged00));
  ASSERT_TRUE(repair_test::CutAtIndex(original10, damaged10));
  struct Case {
    const char* name;
    bool stab, skipStabiliser;
    std::vector<std::string> events;
  } cases[] = {
      {"switch on, no stabiliser configuration", true, false, {"error 902", "finished false"}},
      {"switch off", false, false, {"error 0", "finished true"}},
      // Last: its export stays in the run's folder.
      {"switch on, stabiliser skipped", true, true, {"error 0", "finished true"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileRepair::SetForceSkipStab(c.skipStabiliser);
    auto first = Info(damaged00, ref00);
    auto second = Info(damaged10, ref10);
    auto unit = std::make_shared<DualFileVideoRepairUnit>(first, second);
    unit->SetEnableStab(c.stab);
    EXPECT_TRUE(FileRepair::ShouldExport(unit));
    EXPECT_TRUE(FileRepair::SupportRepairStab(unit));
    {
      FileRepair repair;
      Recorder rec(repair);
      repair.Repair(unit, ImageAcceleration::Auto);
      ASSERT_TRUE(rec.Wait());
      EXPECT_EQ(unit->GetRealRenderType(), BaseRepairUnit::RenderType::Pano);
      EXPECT_EQ(rec.events, c.events);
      EXPECT_GT(repair.GetRepairDurationMp4(), 0);
      EXPECT_EQ(repair.GetRepairDurationExport() > 0, c.stab);
      EXPECT_EQ(repair.GetRepairDurationStable() > 0, c.stab && !c.skipStabiliser);
    }
    if (c.stab && !c.skipStabiliser) {
      // The refused stabilisation keeps its input, the export; the repaired lenses are gone.
      EXPECT_EQ(unit->GetFailedPhase(), BaseRepairUnit::Phase::StabPhase);
      EXPECT_EQ(unit->GetFailedCause(), BaseRepairUnit::PhaseCause::NoCause);
      EXPECT_TRUE(unit->GetOutputFile().endsWith(".export.mp4")) << unit->GetOutputFile().toStdString();
      EXPECT_EQ(TempFiles(), QStringList{QFileInfo(unit->GetOutputFile()).fileName()});
      EXPECT_EQ(VideoSize(unit->GetOutputFile()).rfind("128x64", 0), 0u) << VideoSize(unit->GetOutputFile());
      EXPECT_TRUE(DecodesQuietly(unit->GetOutputFile()));
      for (const QString& name : TempFiles()) QFile::remove(temp_ + "/" + name);
    } else if (c.stab) {
      // One panorama of the two 64 x 64 lenses.
      EXPECT_EQ(VideoSize(unit->GetOutputFile()).rfind("128x64", 0), 0u) << VideoSize(unit->GetOutputFile());
      EXPECT_TRUE(DecodesQuietly(unit->GetOutputFile()));
    } else {
      Decodes(first->GetOutputFile(), original00);
      Decodes(second->GetOutputFile(), original10);
      EXPECT_EQ(unit->GetOutputFile(), first->GetOutputFile());
      EXPECT_EQ(TempFiles().size(), 2);
      EXPECT_EQ(unit->GetFailedPhase(), BaseRepairUnit::Phase::NoPhase);
    }
  }
}

// The clip's panorama through two lenses of 200 degrees back to back, side by side
// in one file, with the clip's sound: what the panoramic camera records.
std::string DualLensRecording(const pano_test::PanoClip& clip) {
  const int lens = clip.recipe.rows;
  const std::string v360 = "v360=e:dfisheye:h_fov=200:v_fov=200:interp=cubic:w=" + std::to_string(2 * lens) +
                           ":h=" + std::to_string(lens);
  const std::string dir = fftest::SharedFixtureDir("pano-dual-lens", clip.video + " " + v360, [&](const std::string& d) {
    return fftest::RunFfmpegTool({"-i", clip.video, "-vf", v360, "-c:v", "libx264", "-crf", "14", "-pix_fmt", "yuv420p",
                                  "-bf", "2", "-g", "15", "-c:a", "copy", d + "/dual.mp4"});
  });
  return dir.empty() ? "" : dir + "/dual.mp4";
}

// Per-packet hashes and times of the file's audio.
std::string AudioPackets(const std::string& path) {
  return Run("ffmpeg -v error -i '" + path + "' -map 0:a -c copy -f framemd5 - 2>&1 | grep -v '^#'");
}

// Debian's ffmpeg stabilising the same file: vid.stab's two passes, or deshake.
std::string OtherStabiliser(const std::string& input, const std::string& folder, bool vidstab) {
  const std::string out = folder + (vidstab ? "/vidstab.mp4" : "/deshake.mp4");
  const std::string trf = folder + "/transforms.trf";
  // Lossless and fast: the result is measured, not watched, and no encoder's loss comes between.
  const std::string encode = " -an -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p '" + out + "'";
  bool ok;
  if (vidstab) {
    ok = std::system(("ffmpeg -v error -y -i '" + input + "' -vf vidstabdetect=shakiness=10:accuracy=15:result='" + trf +
                      "' -f null -").c_str()) == 0 &&
         std::system(("ffmpeg -v error -y -i '" + input + "' -vf vidstabtransform=input='" + trf +
                      "':smoothing=30:optzoom=0" + encode).c_str()) == 0;
  } else {
    ok = std::system(("ffmpeg -v error -y -i '" + input + "' -vf deshake" + encode).c_str()) == 0;
  }
  return ok ? out : "";
}

// Two seconds of one grey picture at 512 x 256 with sound: nothing in it to track.
std::string GreyRecording() {
  const std::string dir = fftest::SharedFixtureDir("grey-take", "512x256 2s grey, aac", [](const std::string& d) {
    return fftest::RunFfmpegTool({"-f", "lavfi", "-i", "color=c=0x808080:s=512x256:r=30:d=2", "-f", "lavfi", "-i",
                                  "anoisesrc=r=48000:a=0.2:seed=3:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g",
                                  "15", "-c:a", "aac", "-shortest", d + "/grey.mp4"});
  });
  return dir.empty() ? "" : dir + "/grey.mp4";
}

// A small single-file dual-lens take with Stabilise ticked whose export or stabilisation cannot
// give a result: the run keeps what it had (the repaired file when no export is made, else the
// finished export) and names the cause: lens data that cannot be used, a full disk at the
// export's or the stabiliser's last write, or a take in which no motion can be tracked.
TEST_F(FileRepairTest, APhaseThatCannotRunNamesItsCause) {
  namespace fs = std::filesystem;
  using Phase = BaseRepairUnit::Phase;
  using Cause = BaseRepairUnit::PhaseCause;
  fs::copy_file(VSLAM_STAGED_CONFIG, dir_.Path("config.yaml"));
  FileRepair::SetStabConfigFile(std::make_shared<DecryptManager>(VSLAM_STAGED_VOCABULARY, ""),
                                std::make_shared<DecryptManager>(Q(dir_.Path("config.yaml")), ""));
  const pano_test::PanoClip& room = pano_test::Clip({512, 256, 60, 30, 1, false, true});
  ASSERT_FALSE(room.video.empty());
  const std::string turning = DualLensRecording(room), grey = GreyRecording();
  ASSERT_FALSE(turning.empty());
  ASSERT_FALSE(grey.empty());
  const std::string lenses = stitch_rig::LensPairOffset(0.0, 256);
  const std::string outOfRange = stitch_rig::LensPairOffset(0.0, 20000);  // lens images beyond any camera's
  const bool fullDevice = QFileInfo::exists("/dev/full");
  enum class Full { kNone, kExportFiles, kStabiliserOutput };
  const struct {
    const char* name;
    std::string recording, offset;
    bool stab;
    Full full;
    int error;
    Phase phase;
    Cause cause;
    bool stopAtRepairEnd = false;  // a stop as the container repair ends: the refusal still keeps its result
  } cases[] = {
      {"unusable lens offset", turning, outOfRange, true, Full::kNone, 102, Phase::ExportPhase, Cause::LensDataUnusable},
      {"unusable lens offset, stopped", turning, outOfRange, true, Full::kNone, 102, Phase::ExportPhase,
       Cause::LensDataUnusable, true},
      {"unusable lens offset, nothing asked", turning, outOfRange, false, Full::kNone, 0, Phase::NoPhase, Cause::NoCause},
      {"disk full at the export's last write", turning, lenses, true, Full::kExportFiles, 103, Phase::ExportPhase,
       Cause::NoCause},
      {"disk full at the last write", turning, lenses, true, Full::kStabiliserOutput, 204, Phase::StabPhase,
       Cause::DiskFull},
      {"nothing to track", grey, lenses, true, Full::kNone, 202, Phase::StabPhase, Cause::NothingTracked},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.full == Full::kStabiliserOutput && !fullDevice) {
      std::printf("skipped \"%s\": no /dev/full here\n", c.name);
      continue;
    }
    const Facts facts{"Zorvalen TARN", c.offset};
    const std::string tag = "1616" + std::to_string(10 + n++);
    const std::string original = dir_.Path("VID_20261215_" + tag + "_00_001.zorv");
    const std::string reference = refs_.Path("VID_20261215_" + tag + "_00_002.zorv");
    ASSERT_TRUE(repair_test::MakeCameraFile(c.recording, original, facts));
    ASSERT_TRUE(repair_test::MakeCameraFile(c.recording, reference, facts));
    auto info = Info(Damaged(original, "VID_20261215_" + tag + "_00_003.zorv"), reference);
    // Files that cannot grow past the middle of the export's index (its size from a run that
    // exports alone): every picture and sound is written, the index is cut.
    rlim_t cap = RLIM_INFINITY;
    if (c.full == Full::kExportFiles) {
      FileRepair::SetForceSkipStab(true);
      auto first = std::make_shared<DualFileVideoRepairUnit>(info, nullptr);
      first->SetEnableStab(true);
      {
        FileRepair repair;
        Recorder rec(repair);
        repair.Repair(first, ImageAcceleration::Cpu);
        ASSERT_TRUE(rec.Wait(120000));
      }
      FileRepair::SetForceSkipStab(false);
      const std::vector<uint8_t> exported = fftest::ReadAll(first->GetOutputFile().toStdString());
      const fftest::Box moov = mp4repair_test::TopBox(exported, "moov");
      ASSERT_GT(moov.size, 0u);
      cap = static_cast<rlim_t>(moov.offset + moov.size / 2);
      QFile::remove(first->GetOutputFile());
    }
    auto unit = std::make_shared<DualFileVideoRepairUnit>(info, nullptr);
    unit->SetEnableStab(c.stab);
    unit->SetFailedCause(Cause::DiskFull);  // a former run's: cleared by the new one
    QString full;
    {
      FileRepair repair;
      Recorder rec(repair);
      // On the run's thread, before the stabiliser starts: its output goes to a device that is always full.
      QObject::connect(
          &repair, &FileRepair::mp4ProgressChanged, &repair,
          [&](double p) {
            if (p >= 1.0 && c.stopAtRepairEnd) repair.StopRunning();
            if (p < 1.0 || c.full != Full::kStabiliserOutput) return;
            full = unit->GetOutputFile().chopped(QString("export.mp4").size()) + "stab.mp4";
            QFile::link("/dev/full", full);
          },
          Qt::DirectConnection);
      // From the export's start (the repaired lenses are whole by then).
      QObject::connect(
          &repair, &FileRepair::exportProgressChanged, &repair,
          [&](double) {
            if (c.full != Full::kExportFiles) return;
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{cap, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
          },
          Qt::DirectConnection);
      repair.Repair(unit, ImageAcceleration::Cpu);
      const bool ended = rec.Wait(120000);
      const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &unlimited);
      std::signal(SIGXFSZ, SIG_DFL);
      ASSERT_TRUE(ended);
      EXPECT_EQ(rec.events, (std::vector<std::string>{"error " + std::to_string(c.error),
                                                      c.error ? "finished false" : "finished true"}));
      EXPECT_EQ(repair.GetFailedPhase(), c.phase);
      EXPECT_EQ(repair.GetFailedCause(), c.cause);
      EXPECT_EQ(repair.GetRepairDurationExport() > 0, c.phase == Phase::StabPhase || c.full == Full::kExportFiles);
    }
    EXPECT_EQ(unit->GetFailedPhase(), c.phase);
    EXPECT_EQ(unit->GetFailedCause(), c.cause);
    if (c.phase == Phase::StabPhase) {
      // The finished export of the two lenses, a 512 x 256 panorama with its sound.
      EXPECT_TRUE(unit->GetOutputFile().endsWith(".export.mp4")) << unit->GetOutputFile().toStdString();
      EXPECT_EQ(VideoSize(unit->GetOutputFile()).rfind("512x256", 0), 0u) << VideoSize(unit->GetOutputFile());
      EXPECT_TRUE(DecodesQuietly(unit->GetOutputFile()));
      EXPECT_FALSE(AudioPackets(unit->GetOutputFile().toStdString()).empty());
    } else {
      // The repaired dual-lens file itself.
      EXPECT_EQ(unit->GetOutputFile(), info->GetOutputFile());
      Decodes(unit->GetOutputFile(), original);
    }
    EXPECT_EQ(QDir(temp_).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(unit->GetOutputFile()).fileName()});
    EXPECT_FALSE(QFileInfo(full).isSymLink()) << "the stabiliser's output is left";
    QFile::remove(unit->GetOutputFile());
  }
  FileRepair::SetStabConfigFile(nullptr, nullptr);
}

// A damaged panoramic take of the furnished room, repaired, re-exported and stabilised by one
// run with the staged SLAM configuration and vocabulary, as the application hands them over.
TEST_F(FileRepairTest, PanoramicTakeIsStabilisedThroughTheWholeRun) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    bool walk;  // a handheld walk through the room (parallax); else the camera only turns
    double median, p95;
  } cases[] = {
      {"walk", true, 1.0, 2.5},
      {"pure rotation", false, 1.5, 0},
  };
  fs::copy_file(VSLAM_STAGED_CONFIG, dir_.Path("config.yaml"));
  FileRepair::SetStabConfigFile(std::make_shared<DecryptManager>(VSLAM_STAGED_VOCABULARY, ""),
                                std::make_shared<DecryptManager>(Q(dir_.Path("config.yaml")), ""));
  const QString saved = test::NewFolder("repair-saved");
  FileRepair::SetExtraOutputPath(saved);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(VSLAM_STAGED_CONFIG, dir_.Path("config.yaml"), fs::copy_options::overwrite_existing);
    const pano_test::PanoClip& clip = pano_test::Clip({960, 480, 90, 30, 1, c.walk, true});
    ASSERT_FALSE(clip.video.empty());
    const std::string recording = DualLensRecording(clip);
    ASSERT_FALSE(recording.empty());
    const Facts facts{"Zorvalen TARN", stitch_rig::LensPairOffset(0.0, clip.recipe.rows)};
    const std::string tag = c.walk ? "101010" : "111111";
    const std::string original = dir_.Path("VID_20261215_" + tag + "_00_001.mp4");
    const std::string reference = dir_.Path("VID_20261215_" + tag + "_00_002.mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(recording, original, facts));
    ASSERT_TRUE(repair_test::MakeCameraFile(recording, reference, facts));
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Info(Damaged(original, "VID_20261215_" + tag + "_00_003.mp4"), reference));
    unit->SetEnableStab(true);
    ASSERT_TRUE(FileRepair::SupportRepairStab(unit));
    FileRepair repair;
    Recorder rec(repair);
    repair.Repair(unit, ImageAcceleration::Cpu);
    ASSERT_TRUE(rec.Wait(240000));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"error 0", "finished true"}));
    EXPECT_GT(repair.GetRepairDurationStable(), 0);
    const std::string output = unit->GetOutputFile().toStdString();
    ASSERT_TRUE(QFileInfo::exists(unit->GetOutputFile())) << output;
    EXPECT_EQ(std::system(("ffmpeg -v error -xerror -i '" + output + "' -f null - 2>/dev/null").c_str()), 0);
    // The re-export as the run saved it beside its other results.
    const std::string stabName = QFileInfo(unit->GetOutputFile()).fileName().toStdString();
    ASSERT_EQ(stabName.rfind(".stab.mp4"), stabName.size() - 9) << stabName;
    std::string exported;
    for (const auto& e : fs::recursive_directory_iterator(saved.toStdString()))
      if (e.path().filename() == stabName)
        exported = (e.path().parent_path() / (stabName.substr(0, stabName.size() - 9) + ".export.mp4")).string();
    EXPECT_TRUE(fs::exists(exported)) << exported;
    ASSERT_FALSE(exported.empty());
    const std::string audio = AudioPackets(exported);
    EXPECT_FALSE(audio.empty());
    EXPECT_EQ(AudioPackets(output), audio);

    const auto input = pano_test::MeasureOrientations(exported);
    const auto stabilised = pano_test::MeasureOrientations(output);
    ASSERT_EQ(stabilised.size(), input.size());
    std::vector<double> residuals = pano_test::LockResiduals(stabilised);
    std::sort(residuals.begin(), residuals.end());
    const double median = pano_test::Median(residuals), p95 = residuals[residuals.size() * 95 / 100];
    const double before = pano_test::Jitter(input), after = pano_test::Jitter(stabilised);
    std::printf("%s %dx%d, %zu frames: lock residual median %.3f p95 %.3f deg; jitter %.4f -> %.4f deg/frame "
                "(clip %.4f)\n",
                c.name, clip.recipe.cols, clip.recipe.rows, residuals.size(), median, p95, before, after,
                pano_test::Jitter(clip.truth_cw));
    EXPECT_LE(median, c.median);
    if (c.p95 > 0) EXPECT_LE(p95, c.p95);
    EXPECT_LE(after, 0.25 * before);
    if (c.walk) {
      // Debian's ffmpeg on the same re-export.
      fftest::TempDir other;
      const std::string vidstab = OtherStabiliser(exported, other.Path(""), true);
      const std::string deshake = OtherStabiliser(exported, other.Path(""), false);
      ASSERT_FALSE(vidstab.empty());
      const double vidstabJitter = pano_test::Jitter(pano_test::MeasureOrientations(vidstab));
      std::printf("vid.stab jitter %.4f, deshake jitter %.4f deg/frame\n", vidstabJitter,
                  deshake.empty() ? -1.0 : pano_test::Jitter(pano_test::MeasureOrientations(deshake)));
      EXPECT_LT(after, vidstabJitter);
    }
  }
  FileRepair::SetExtraOutputPath("");
}

}  // namespace
}  // namespace repair

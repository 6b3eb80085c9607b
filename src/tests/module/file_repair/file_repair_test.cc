#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <functional>
#include <string>
#include <vector>

#include "camera_files.h"
#include "fixture.h"
#include "fixtures.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/repair_unit/base_repair_unit.h"
#include "module/file_repair/file_repair.h"
#include "test_home.h"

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
  static bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  std::vector<std::string> events;
  std::vector<int> overall;
  std::vector<double> mp4, exported;
  bool finished = false, result = false;
  RepairError error = RepairError::NoError;
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

class FileRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = test::NewFolder("repair-tmp");
    FileRepair::SetTempDirPath(temp_);
    FileRepair::SetCustomRepairDir("");
    FileRepair::SetExtraOutputPath("");
    FileRepair::SetForceSkipStab(false);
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

  fftest::TempDir dir_;
  QString temp_;
};

const Facts kPlain{"Zorvalen TARN"};  // 2:1 without lens offset: a plain render

bool Decodes(const QString& path, const std::string& original) {
  std::string why;
  const bool ok = repair_test::DecodesAsPrefixOf(path.toStdString(), original, &why);
  if (!ok) ADD_FAILURE() << path.toStdString() << ": " << why;
  return ok;
}

void ExpectRising(const std::vector<int>& values) {
  for (size_t i = 1; i < values.size(); i++) EXPECT_GE(values[i], values[i - 1]) << "at " << i;
}

TEST_F(FileRepairTest, SingleFileContainerRepair) {
  const std::string original = Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kPlain);
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", kPlain);
  auto info = Info(Damaged(original, "VID_20261215_101010_00_002.mp4"), reference);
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
}

}  // namespace
}  // namespace repair

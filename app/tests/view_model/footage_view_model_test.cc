#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include "camera_files.h"
#include "default_offset.h"
#include "fixture.h"
#include "model/global_settings.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/repair_unit/repair_unit_list.h"
#include "module/data_report/report.h"
#include "module/file_repair/file_repair.h"
#include "module/thumbail/async_thumbnail_service.h"
#include "test_home.h"
#include "util/save_file.h"
#include "view_model/file_repair_debug_info.h"
#include "view_model/footage_view_model.h"
#include "view_model/object_standard_item.h"

namespace repair {
namespace {

using repair_test::Clip;
using repair_test::Facts;
using Status = BaseRepairUnit::Status;
using M = FootageViewModel;

QString Q(const std::string& s) { return QString::fromStdString(s); }

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  return repair::test::WaitForEvents(done, ms);
}

std::shared_ptr<RepairFileInfo> NamedInfo(const QString& dir, const QString& name, double seconds = 0) {
  auto info = std::make_shared<RepairFileInfo>();
  info->SetDir(dir);
  info->SetFileName(name);
  info->SetDuration(seconds);
  info->SetThumbnailId("id-" + name);
  return info;
}

const Facts kPlain{"Zorvalen TARN"};

void RecordStarts(const std::vector<std::shared_ptr<BaseRepairUnit>>& units, std::vector<BaseRepairUnit*>* order);

class FootageViewModelTest : public ::testing::Test {
 protected:
  // Settings of the test's own folder; `values` are written before they are read.
  void MakeModel(const std::map<QString, QVariant>& values = {}) {
    const QString folder = test::NewFolder("settings");
    {
      QSettings ini(folder + "/startup.ini", QSettings::IniFormat);
      for (const auto& [key, value] : values) ini.setValue(key, value);
    }
    settings_ = std::make_unique<GlobalSettings>(folder);
    model_ = std::make_unique<FootageViewModel>(list_, report_, *settings_);
  }
  QAbstractItemModel* Unrepaired() const { return model_->getUnSuccessRepairFileList(); }
  QAbstractItemModel* Repaired() const { return model_->getSuccessRepairFileList(); }
  QVariant Role(QAbstractItemModel* view, int row, int role) const { return view->index(row, 0).data(role); }

  std::string Camera(Clip clip, const std::string& name, const Facts& facts = kPlain) {
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(clip), path, facts));
    return path;
  }
  std::string Damaged(Clip clip, const std::string& name) {
    const std::string original = Camera(clip, "orig-" + name);
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(repair_test::CutAtIndex(original, path));
    return path;
  }
  const std::string& Reference() {
    if (reference_.empty()) reference_ = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4");
    return reference_;
  }
  // Adds the paths through the model and waits until their rows are listed.
  bool Load(const QStringList& paths) {
    QSignalSpy finished(model_.get(), &FootageViewModel::loadingFinish);
    model_->addUnits(paths);
    return WaitFor([&] { return finished.count() > 0; }) && (QCoreApplication::processEvents(), true);
  }
  // The one listed unit, repairing a long damaged recording; null if it did not start.
  std::shared_ptr<BaseRepairUnit> StartLongRepair() {
    const std::string original = Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4");
    const std::string damaged = dir_.Path("VID_20261215_101010_00_009.mp4");
    if (!repair_test::LongCut(original, damaged, 1000) || !Load({Q(damaged)}) || list_->GetUnits().size() != 1)
      return nullptr;
    auto unit = list_->GetUnits()[0];
    unit->GetRepairInfo()->SetReferFile(Q(Reference()));
    model_->startRepair(0);
    return unit->GetStatus() == Status::Repairing ? unit : nullptr;
  }
  // A listed unit made from a damaged recording, with its reference set.
  std::shared_ptr<BaseRepairUnit> AddDamaged(Clip clip, const std::string& name) {
    const size_t before = list_->GetUnits().size();
    EXPECT_TRUE(Load({Q(Damaged(clip, name))}));
    if (list_->GetUnits().size() != before + 1) return nullptr;
    auto unit = list_->GetUnits().back();
    unit->GetRepairInfo()->SetReferFile(Q(Reference()));
    unit->GetRepairInfo()->SetRepairReferMeta(MetaDataHelper::CreateMetaData(Q(Reference())));
    return unit;
  }

  // A listed lens pair repaired into two small files that read "<first's lens> result" and "<second's
  // lens> result" (the first's lens 00 unless its name says 10); null if they could not be written.
  std::shared_ptr<BaseRepairUnit> AddRepairedPair(const QString& first_name, const QString& second_name) {
    const QString in = Q(dir_.Path("")).chopped(1);
    auto first = NamedInfo(in, first_name);
    auto second = NamedInfo(in, second_name);
    const bool first10 = first_name.contains("_10_");
    for (const auto& [info, bytes] : {std::pair{first, first10 ? "lens 10 result" : "lens 00 result"},
                                      std::pair{second, first10 ? "lens 00 result" : "lens 10 result"}}) {
      const QString result = in + "/" + info->GetFileName() + ".repaired";
      QFile file(result);
      if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != 14) return nullptr;
      info->SetOutputFile(result);
    }
    auto unit = std::make_shared<DualFileVideoRepairUnit>(first, second);
    unit->SetType(BaseRepairUnit::Type::DualFileVideo);
    unit->SetEnableStab(false);
    unit->SetStatus(Status::RepairSuccess);
    return list_->AddUnit(unit, 0) ? unit : nullptr;
  }

  // Two listed units repaired from two damaged recordings; empty if either repair failed.
  std::vector<std::shared_ptr<BaseRepairUnit>> TwoRepaired() {
    auto first = AddDamaged(Clip::kWide, "VID_20261215_101010_00_011.mp4");
    auto second = AddDamaged(Clip::kWideB, "VID_20261215_101010_00_012.mp4");
    if (first == nullptr || second == nullptr) return {};
    model_->startAllRepair();
    for (const auto& unit : {first, second}) {
      if (!WaitFor([&] { return unit->GetStatus() == Status::RepairSuccess; })) return {};
    }
    return {first, second};
  }

  fftest::TempDir dir_;
  std::string reference_;
  std::shared_ptr<RepairUnitList> list_ = std::make_shared<RepairUnitList>();
  std::shared_ptr<Report> report_ = std::make_shared<Report>();
  std::unique_ptr<GlobalSettings> settings_;
  std::unique_ptr<FootageViewModel> model_;
};

TEST_F(FootageViewModelTest, RowsMirrorTheUnitListWithTheirRoles) {
  auto single = std::make_shared<SingleFileVideoRepairUnit>(NamedInfo("/m", "clip.mp4", 59.9));
  single->SetEnableStab(false);
  auto pano = std::make_shared<DualFileVideoRepairUnit>(NamedInfo("/m", "VID_20230101_120000_00_001.zorv"),
                                                        NamedInfo("/m", "VID_20230101_120000_10_001.zorv"));
  auto unknown = std::make_shared<DualFileVideoRepairUnit>(NamedInfo("/m", "clip.mp4"), nullptr);
  ASSERT_TRUE(list_->AddUnit(single, -1));
  ASSERT_TRUE(list_->AddUnit(pano, -1));
  MakeModel();
  ASSERT_EQ(model_->rowCount(), 2);  // units listed before the model exist as rows

  const auto names = model_->roleNames();
  EXPECT_EQ(names.size(), 36);
  EXPECT_FALSE(names.contains(M::RepairCompleteTimeRole));
  EXPECT_EQ(names.value(M::StatusRole), "status");
  EXPECT_EQ(names.value(M::DebugInfoRole), "debugInfo");
  EXPECT_EQ(names.value(M::RecoveredShareRole), "recoveredShare");
  EXPECT_EQ(names.value(M::RecoveredDurationRole), "recoveredDuration");
  EXPECT_EQ(names.value(M::AsksDualFileRole), "asksDualFile");

  const QModelIndex row0 = model_->index(0, 0);
  EXPECT_EQ(row0.data(M::NameRole).toString(), "clip.mp4");
  EXPECT_EQ(row0.data(M::PathRole).toString(), "/m/clip.mp4");
  EXPECT_EQ(row0.data(M::DurationRole).toString(), "00:00:59");
  EXPECT_FALSE(row0.data(M::DualSupportRole).toBool());
  EXPECT_FALSE(row0.data(M::IsUnknownVideoRole).toBool());
  EXPECT_EQ(row0.data(M::DualNameRole).toString(), "");
  EXPECT_EQ(row0.data(M::DualDurationRole), QVariant(0));
  EXPECT_FALSE(row0.data(M::EnableStabRole).toBool());
  EXPECT_FALSE(row0.data(M::DebugInfoRole).isValid());  // debug mode off
  EXPECT_TRUE(row0.data(M::RepairCompleteTimeRole).isValid());
  EXPECT_FALSE(row0.data(M::ThumbnailPathRole).isValid());
  EXPECT_TRUE(model_->index(1, 0).data(M::DualSupportRole).toBool());
  EXPECT_FALSE(model_->index(1, 0).data(M::IsUnknownVideoRole).toBool());

  // An insertion at 0 moves the other rows down with their units.
  ASSERT_TRUE(list_->AddUnit(unknown, 0));
  ASSERT_EQ(model_->rowCount(), 3);
  EXPECT_TRUE(model_->index(0, 0).data(M::IsUnknownVideoRole).toBool());
  EXPECT_EQ(model_->index(1, 0).data(M::NameRole).toString(), "clip.mp4");
  // A lens file of a pair and a file of unknown kind ask for a second lens, a single file does not.
  for (const auto& [row, asks] : {std::pair{0, true}, {1, false}, {2, true}})
    EXPECT_EQ(model_->index(row, 0).data(M::AsksDualFileRole).toBool(), asks) << row;
  EXPECT_EQ(model_->index(2, 0).data(M::NameRole).toString(), "VID_20230101_120000_00_001.zorv");

  // Unit changes reach their row, and are announced once by the item and once by the model.
  QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
  single->SetRepairProgress(40);
  EXPECT_EQ(model_->index(1, 0).data(M::ProgressRole).toInt(), 40);
  EXPECT_EQ(changed.count(), 2);
  model_->itemFromIndex(model_->index(1, 0))->setData(40, M::ProgressRole);
  EXPECT_EQ(changed.count(), 2);  // the same value announces nothing

  // A new second file refreshes all second-file roles.
  pano->SetDualRepairInfo(NamedInfo("/n", "VID_20230101_120000_10_002.zorv", 3600));
  EXPECT_EQ(model_->index(2, 0).data(M::DualPathRole).toString(), "/n/VID_20230101_120000_10_002.zorv");
  EXPECT_EQ(model_->index(2, 0).data(M::DualDurationRole).toString(), "01:00:00");
  pano->GetDualRepairInfo()->SetReferFile("/r/ref.zorv");
  EXPECT_EQ(model_->index(2, 0).data(M::DualReferPathRole).toString(), "/r/ref.zorv");

  // A cover reaches only the row of its id.
  emit AsyncThumbnailService::GetInstance()->coverReady("/covers/a.jpg", "id-clip.mp4");
  emit AsyncThumbnailService::GetInstance()->coverReady("/covers/b.jpg", "no such id");
  QCoreApplication::processEvents();
  EXPECT_EQ(model_->index(0, 0).data(M::ThumbnailPathRole).toString(), "/covers/a.jpg");  // same id, both rows
  EXPECT_EQ(model_->index(1, 0).data(M::ThumbnailPathRole).toString(), "/covers/a.jpg");
  EXPECT_FALSE(model_->index(2, 0).data(M::ThumbnailPathRole).isValid());

  ASSERT_TRUE(list_->RemoveUnit(0));
  EXPECT_EQ(model_->rowCount(), 2);
  EXPECT_EQ(model_->index(0, 0).data(M::NameRole).toString(), "clip.mp4");
}

TEST_F(FootageViewModelTest, ListsSplitByStatusAndSortByRepairTime) {
  std::vector<std::shared_ptr<BaseRepairUnit>> units;
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
    units.push_back(std::make_shared<SingleFileVideoRepairUnit>(NamedInfo("/m", name)));
    ASSERT_TRUE(list_->AddUnit(units.back(), -1));
  }
  MakeModel();
  units[0]->SetStatus(Status::RepairFailed);
  units[2]->SetRepairCompleteTime("2024-05-01 10:00:00");
  units[2]->SetStatus(Status::RepairSuccess);
  units[1]->SetRepairCompleteTime("2024-05-02 09:00:00");
  units[1]->SetStatus(Status::RepairSuccess);
  ASSERT_EQ(Unrepaired()->rowCount(), 1);
  EXPECT_EQ(Role(Unrepaired(), 0, M::NameRole).toString(), "a.mp4");
  ASSERT_EQ(Repaired()->rowCount(), 2);
  EXPECT_EQ(Role(Repaired(), 0, M::NameRole).toString(), "b.mp4");
  EXPECT_EQ(Role(Repaired(), 1, M::NameRole).toString(), "c.mp4");
  EXPECT_EQ(model_->UnitAtRepairedRow(0), units[1]);
  EXPECT_EQ(model_->UnitAtUnrepairedRow(0), units[0]);
  EXPECT_EQ(model_->UnitAtUnrepairedRow(5), nullptr);
}

// The clocks going back (Berlin, 01:00 UTC on 2026-10-25) or another time zone keep the
// latest repair first.
TEST_F(FootageViewModelTest, LatestRepairStaysFirstWhenTheClocksChange) {
  const QByteArray zone = qgetenv("TZ");
  const bool hadZone = qEnvironmentVariableIsSet("TZ");
  const auto at = [](const char* utc) { return QDateTime::fromString(utc, Qt::ISODate); };
  struct Case {
    const char* first_zone;
    const char* second_zone;
    QDateTime first, second;
  };
  const Case cases[] = {
      {"Europe/Berlin", "Europe/Berlin", at("2026-10-25T00:50:00Z"), at("2026-10-25T01:10:00Z")},
      {"Asia/Kolkata", "America/St_Johns", at("2026-06-01T12:00:00Z"), at("2026-06-01T12:30:00Z")},
  };
  std::vector<std::shared_ptr<BaseRepairUnit>> units;
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) {
    units.push_back(std::make_shared<SingleFileVideoRepairUnit>(NamedInfo("/m", name)));
    ASSERT_TRUE(list_->AddUnit(units.back(), -1));
  }
  MakeModel();
  for (size_t i = 0; i < 2; i++) {
    const Case& c = cases[i];
    qputenv("TZ", c.first_zone);
    tzset();
    units[2 * i]->SetRepairCompleteTime(M::RepairCompleteTimeText(c.first));
    units[2 * i]->SetStatus(Status::RepairSuccess);
    qputenv("TZ", c.second_zone);
    tzset();
    units[2 * i + 1]->SetRepairCompleteTime(M::RepairCompleteTimeText(c.second));
    units[2 * i + 1]->SetStatus(Status::RepairSuccess);
  }
  if (hadZone)
    qputenv("TZ", zone);
  else
    qunsetenv("TZ");
  tzset();
  ASSERT_EQ(Repaired()->rowCount(), 4);
  QStringList order;
  for (int row = 0; row < 4; row++) order << Role(Repaired(), row, M::NameRole).toString();
  EXPECT_EQ(order.join(" ").toStdString(), "b.mp4 a.mp4 d.mp4 c.mp4");
}

// Repairs that end within one second (the time is told in whole seconds) list the last one first,
// as the list sorts by time; before, they listed in the order they ended, the latest last.
TEST_F(FootageViewModelTest, RepairsEndedWithinOneSecondListLatestFirst) {
  std::vector<std::shared_ptr<BaseRepairUnit>> units;
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4"}) {
    units.push_back(std::make_shared<SingleFileVideoRepairUnit>(NamedInfo("/m", name)));
    ASSERT_TRUE(list_->AddUnit(units.back(), -1));
  }
  MakeModel();
  // As a finished repair sets them: its status, then its time.
  const std::pair<int, const char*> ended[] = {
      {1, "2024-05-01 10:00:00"}, {0, "2024-05-01 10:00:00"}, {3, "2024-05-01 10:00:00"},
      {4, "2024-05-01 09:59:59"}, {2, "2024-05-01 10:00:00"},
  };
  for (const auto& [unit, time] : ended) {
    units[unit]->SetStatus(Status::RepairSuccess);
    units[unit]->SetRepairCompleteTime(time);
  }
  ASSERT_EQ(Repaired()->rowCount(), 5);
  QStringList order;
  for (int row = 0; row < 5; row++) order << Role(Repaired(), row, M::NameRole).toString();
  EXPECT_EQ(order.join(" ").toStdString(), "c.mp4 d.mp4 a.mp4 b.mp4 e.mp4");
}

TEST_F(FootageViewModelTest, DurationsAndErrorKeys) {
  const std::pair<double, const char*> durations[] = {
      {0, "00:00:00"}, {59.9, "00:00:59"}, {3600, "01:00:00"}, {86400, "00:00:00"},
      {86400 + 3661.5, "01:01:01"}, {-1, "23:59:59"},
  };
  for (const auto& [seconds, text] : durations) EXPECT_EQ(M::GetFormatDuration(seconds), text) << seconds;

  MakeModel();
  const std::pair<int, const char*> keys[] = {
      {0, "repair.no_error"}, {4, "repair.manual_interrupt"}, {6, "repair.unusable_input"}, {103, "repair.file_export_wrex_export_failed"},
      {303, "repair.vision_stab_suspended"}, {905, "repair.repaired_mp4_file_invalid"},
      {900, "repair.unknown_error"}, {7, "repair.unknown_error"},
  };
  for (const auto& [code, key] : keys) EXPECT_EQ(model_->getRepairErrorText(code), key) << code;
  using Cause = BaseRepairUnit::PhaseCause;
  const std::pair<Cause, const char*> causes[] = {
      {Cause::NoCause, ""}, {Cause::LensDataUnusable, "repair.lens_data_unusable"},
      {Cause::DiskFull, "repair.disk_full"}, {Cause::NothingTracked, "repair.nothing_tracked"},
  };
  for (const auto& [cause, key] : causes) EXPECT_EQ(model_->getPhaseCauseText(static_cast<int>(cause)), key);
  for (int code : {4, 104, 205, 303}) EXPECT_TRUE(model_->checkRepairErrorCancel(code)) << code;
  for (int code : {0, 5, 902, 103}) EXPECT_FALSE(model_->checkRepairErrorCancel(code)) << code;
}

TEST_F(FootageViewModelTest, LoadingListsFilesOncePairsLensesAndRefusesRepeats) {
  MakeModel();
  const QString single = Q(Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4"));
  const QString a00 = Q(Camera(Clip::kSquareA, "VID_20261215_101010_00_002.zorv"));
  Camera(Clip::kSquareB, "VID_20261215_101010_10_002.zorv");
  const QString odd = Q(dir_.Path("notes with space ü.txt"));
  ASSERT_TRUE(fftest::WriteAll(odd.toStdString(), {'h', 'i'}));

  QSignalSpy repeats(model_.get(), &FootageViewModel::repeatUnitCount);
  QSignalSpy popup(model_.get(), &FootageViewModel::openLoadingProgressPopupSignal);
  QSignalSpy totals(model_.get(), &FootageViewModel::loadingTotalChanged);
  QSignalSpy unknown(model_.get(), &FootageViewModel::openUnknownFileSignal);
  ASSERT_TRUE(Load({single, odd, a00}));
  EXPECT_EQ(repeats.takeFirst().at(0).toInt(), 0);
  EXPECT_EQ(popup.count(), 1);
  ASSERT_EQ(list_->GetUnits().size(), 2u);  // the text file yields no row
  EXPECT_EQ(model_->rowCount(), 2);
  EXPECT_EQ(totals.first().at(0).toInt(), 3);
  EXPECT_EQ(model_->GetLoadingTotal(), 4);  // the partner lying beside a00 joined the load
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(list_->GetUnits()[1]);
  ASSERT_NE(dual, nullptr);
  ASSERT_NE(dual->GetDualRepairInfo(), nullptr);
  EXPECT_TRUE(dual->GetDualRepairInfo()->GetFileName().contains("_10_"));
  EXPECT_FALSE(list_->GetUnits()[0]->GetEnableStab());  // single files get the container repair only
  EXPECT_TRUE(dual->GetEnableStab());                   // the stored default
  EXPECT_EQ(unknown.count(), 0);                        // a pair of a known kind
  EXPECT_FALSE(model_->index(1, 0).data(M::IsUnknownVideoRole).toBool());

  // Listed paths are refused; nothing left means no load.
  model_->addUnits({single, dual->GetDualRepairInfo()->GetFilePath()});
  EXPECT_EQ(repeats.takeFirst().at(0).toInt(), 2);
  EXPECT_EQ(popup.count(), 1);
  model_->addUnits({});
  EXPECT_EQ(repeats.takeFirst().at(0).toInt(), 0);
  EXPECT_EQ(popup.count(), 1);

  // Removing all unrepaired units frees their paths again.
  model_->removeAllUnRepairSuccessUnits();
  EXPECT_EQ(model_->rowCount(), 0);
  ASSERT_TRUE(Load({single}));
  EXPECT_EQ(repeats.takeFirst().at(0).toInt(), 0);
  EXPECT_EQ(list_->GetUnits().size(), 1u);
}

// A lens file added whose partner is already listed (the first lens added while the second was not
// there yet, or taken out of its pair): the partner is not joined again, so no file is in two rows.
// Before, the listed partner became the new row's second lens as well.
TEST_F(FootageViewModelTest, ALensFileAddedBesideAListedPartnerLeavesThePartnerInItsRow) {
  MakeModel();
  const QString a00 = Q(Camera(Clip::kSquareA, "VID_20261215_101010_00_002.zorv"));
  ASSERT_TRUE(Load({a00}));
  ASSERT_EQ(list_->GetUnits().size(), 1u);
  const QString a10 = Q(Camera(Clip::kSquareB, "VID_20261215_101010_10_002.zorv"));  // copied in later
  QSignalSpy repeats(model_.get(), &FootageViewModel::repeatUnitCount);
  ASSERT_TRUE(Load({a10}));
  EXPECT_EQ(repeats.takeFirst().at(0).toInt(), 0);
  ASSERT_EQ(list_->GetUnits().size(), 2u);
  EXPECT_EQ(model_->GetLoadingTotal(), 1);
  const auto added = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(list_->GetUnits()[1]);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetRepairInfo()->GetFilePath(), a10);
  EXPECT_EQ(added->GetDualRepairInfo(), nullptr);

  // The same for a second lens taken out of its pair and added again.
  model_->removeAllUnRepairSuccessUnits();
  ASSERT_TRUE(Load({a00}));
  ASSERT_EQ(list_->GetUnits().size(), 1u);
  const auto pair = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(list_->GetUnits()[0]);
  ASSERT_NE(pair, nullptr);
  ASSERT_NE(pair->GetDualRepairInfo(), nullptr);
  model_->dualFileEmpty(0);
  ASSERT_TRUE(Load({a10}));
  ASSERT_EQ(list_->GetUnits().size(), 2u);
  int rows_with_a00 = 0;
  for (const auto& unit : list_->GetUnits())
    for (const auto& info : unit->GetAllRepairInfos())
      if (info != nullptr && info->GetFilePath() == a00) ++rows_with_a00;
  EXPECT_EQ(rows_with_a00, 1);
}

// Files named like the two lenses of a take that each make a row of their own (".mp4" names are
// single files): both files given get their row; one lying beside the given file joins nothing.
// Before, the second file given was counted as loaded and never listed.
TEST_F(FootageViewModelTest, LensNamedFilesOfRowsOfTheirOwnAreEachListed) {
  MakeModel();
  const QString a00 = Q(Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4"));
  const QString a10 = Q(Camera(Clip::kWideB, "VID_20261215_101010_10_001.mp4"));
  ASSERT_TRUE(Load({a00, a10}));
  QStringList listed;
  for (const auto& unit : list_->GetUnits()) listed << unit->GetRepairInfo()->GetFilePath();
  EXPECT_EQ(listed.join(" ").toStdString(), (QStringList{a00, a10}).join(" ").toStdString());
  EXPECT_EQ(model_->rowCount(), 2);

  model_->removeAllUnRepairSuccessUnits();
  ASSERT_TRUE(Load({a10}));
  ASSERT_EQ(list_->GetUnits().size(), 1u);
  EXPECT_EQ(list_->GetUnits()[0]->GetRepairInfo()->GetFilePath().toStdString(), a10.toStdString());
}

// A file named with a ".." that leads where its text does is the file named without it: added
// again by its plain path through a linked folder, it is a repeat, not a second row.
TEST_F(FootageViewModelTest, AFileNamedWithParentStepsIsARepeatOfItsPlainPath) {
  MakeModel();
  ASSERT_TRUE(QDir().mkpath(Q(dir_.Path("real/sub"))));
  Camera(Clip::kWide, "real/VID_20261215_101010_00_001.mp4");
  ASSERT_TRUE(QFile::link(Q(dir_.Path("real")), Q(dir_.Path("alias"))));
  ASSERT_TRUE(Load({Q(dir_.Path("alias/sub/../VID_20261215_101010_00_001.mp4"))}));
  QSignalSpy repeats(model_.get(), &FootageViewModel::repeatUnitCount);
  model_->addUnits({Q(dir_.Path("alias/VID_20261215_101010_00_001.mp4"))});
  QCoreApplication::processEvents();
  ASSERT_EQ(repeats.count(), 1);
  EXPECT_EQ(repeats.front().front().toInt(), 1);
  EXPECT_EQ(list_->GetUnits().size(), 1u);
}

// The loading line names the file as it is, whatever "%" it holds, then the count.
TEST_F(FootageViewModelTest, LoadingLineKeepsANameThatHoldsPlaceholders) {
  MakeModel();
  const QString name = "take %1 of %2.mp4";
  Camera(Clip::kWide, name.toStdString());
  ASSERT_TRUE(Load({Q(dir_.Path(name.toStdString()))}));
  EXPECT_EQ(model_->property("loadingInfo").toString().toStdString(), (name + "[1/1]").toStdString());
}

// A file given twice, in one drop or in a second drop while the first still loads, gets one row.
TEST_F(FootageViewModelTest, AFileGivenTwiceIsListedOnce) {
  MakeModel();
  const QString a = Q(Camera(Clip::kWide, "a.mp4"));
  const QString b = Q(Camera(Clip::kTall, "b.mp4"));
  QSignalSpy repeats(model_.get(), &FootageViewModel::repeatUnitCount);
  ASSERT_TRUE(Load({a, b, a}));
  EXPECT_EQ(repeats.takeFirst().at(0).toInt(), 1);
  QSignalSpy finished(model_.get(), &FootageViewModel::loadingFinish);
  const QString c = Q(Camera(Clip::kWide, "c.mp4"));
  model_->addUnits({c});
  model_->addUnits({c, b});  // before the first load's end was delivered
  ASSERT_TRUE(WaitFor([&] { return finished.count() > 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(repeats.at(1).at(0).toInt(), 2);
  QStringList listed;
  for (const auto& unit : list_->GetUnits()) listed << unit->GetRepairInfo()->GetFilePath();
  EXPECT_EQ(listed.join(" ").toStdString(), (QStringList{a, b, c}).join(" ").toStdString());
  EXPECT_EQ(model_->rowCount(), 3);
}

// Files refused for what they hold are told once their load has ended, each
// by name with its reason; a second lens file is refused alike.
TEST_F(FootageViewModelTest, RefusedFilesAreToldWhenTheirLoadEnds) {
  MakeModel();
  const QString single = Q(Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4"));
  const QString lens = Q(Camera(Clip::kSquareA, "VID_20261215_101010_00_002.zorv"));
  const QString empty = Q(dir_.Path("VID_20261215_101010_00_003.mp4"));
  ASSERT_TRUE(fftest::WriteAll(empty.toStdString(), {}));
  const std::string jpeg = dir_.Path("photo.jpg");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", jpeg}));
  const QString photo = Q(dir_.Path("VID_20261215_101010_10_004.zorv"));
  ASSERT_TRUE(QFile::rename(Q(jpeg), photo));
  const QString folder = Q(dir_.Path("VID_20261215_101010_00_006.mp4"));
  ASSERT_TRUE(QDir().mkdir(folder));
  QSignalSpy refused(model_.get(), &FootageViewModel::openRefusedFilePopupSignal);
  ASSERT_TRUE(Load({empty, single, photo, lens, folder}));
  ASSERT_EQ(list_->GetUnits().size(), 2u);
  EXPECT_EQ(list_->GetUnits()[0]->GetRepairInfo()->GetFilePath(), single);
  ASSERT_EQ(refused.count(), 1);
  EXPECT_EQ(refused.first().at(0).toStringList(),
            (QStringList{QFileInfo(empty).fileName(), QFileInfo(photo).fileName(), QFileInfo(folder).fileName()}));
  EXPECT_EQ(refused.first().at(1).toStringList(),
            (QStringList{"repair.file_empty", "repair.file_not_recording", "repair.file_not_recording"}));

  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(list_->GetUnits()[1]);
  ASSERT_NE(dual, nullptr);
  model_->addDualFile(1, empty);
  ASSERT_EQ(refused.count(), 2);
  EXPECT_EQ(refused.last().at(0).toStringList(), QStringList{QFileInfo(empty).fileName()});
  EXPECT_EQ(refused.last().at(1).toStringList(), QStringList{"repair.file_empty"});
  EXPECT_EQ(dual->GetDualRepairInfo(), nullptr);
  ASSERT_TRUE(Load({Q(Camera(Clip::kTall, "VID_20261215_101010_00_005.mp4"))}));  // nothing refused: nothing told
  EXPECT_EQ(refused.count(), 2);
}

// Paths where no file is: a name in Latin-1 that a drop's URL hands over as UTF-8 (its "\xe9"
// becomes U+FFFD), and a file gone since it was chosen. They are told as missing, not listed as
// rows without a name whose repair asks for a reference.
TEST_F(FootageViewModelTest, PathsWithoutAFileAreToldAsMissing) {
  MakeModel();
  const std::string latin = dir_.Path("VID_20261215_101010_00_001_caf\xe9.mp4");
  ASSERT_TRUE(repair_test::CutAtIndex(Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4"), latin));
  const QString dropped = QUrl(Q("file://" + dir_.Path("VID_20261215_101010_00_001_caf%E9.mp4"))).toLocalFile();
  ASSERT_FALSE(QFileInfo::exists(dropped));
  const QString gone = Q(Damaged(Clip::kWide, "VID_20261215_101010_00_002.mp4"));
  ASSERT_TRUE(QFile::remove(gone));
  QSignalSpy refused(model_.get(), &FootageViewModel::openRefusedFilePopupSignal);
  ASSERT_TRUE(Load({dropped, gone}));
  EXPECT_TRUE(list_->GetUnits().empty());
  ASSERT_EQ(refused.count(), 1);
  EXPECT_EQ(refused.first().at(0).toStringList(),
            (QStringList{QFileInfo(dropped).fileName(), QFileInfo(gone).fileName()}));
  EXPECT_EQ(refused.first().at(1).toStringList(), (QStringList{"repair.file_missing", "repair.file_missing"}));
}

TEST_F(FootageViewModelTest, SecondLoadWaitsForTheFirstAndListsEveryUnitOnce) {
  MakeModel();
  QStringList first, second;
  for (int i = 0; i < 3; ++i) first << Q(Camera(Clip::kWide, "a" + std::to_string(i) + ".mp4"));
  for (int i = 0; i < 2; ++i) second << Q(Camera(Clip::kTall, "b" + std::to_string(i) + ".mp4"));
  QSignalSpy finished(model_.get(), &FootageViewModel::loadingFinish);
  model_->addUnits(first);
  model_->addUnits(second);  // before the first load's end was delivered
  ASSERT_TRUE(WaitFor([&] { return finished.count() == 2; }));
  QCoreApplication::processEvents();
  QStringList listed;
  for (const auto& unit : list_->GetUnits()) listed << unit->GetRepairInfo()->GetFilePath();
  EXPECT_EQ(listed, first + second);
  EXPECT_EQ(model_->rowCount(), 5);
}

TEST_F(FootageViewModelTest, StopLoadingDeliversTheUnitsMadeSoFar) {
  MakeModel();
  QStringList paths;
  for (int i = 0; i < 10; ++i) paths << Q(Camera(Clip::kWide, "s" + std::to_string(i) + ".mp4"));
  QSignalSpy finished(model_.get(), &FootageViewModel::loadingFinish);
  model_->addUnits(paths);
  // Stopped while the loader's thread works through the list, before the first unit's progress
  // comes back (which it could pass on a busy machine): the thread ends after the unit in hand.
  model_->stopLoadingUnits();
  EXPECT_FALSE(model_->getIsLoading());
  ASSERT_TRUE(WaitFor([&] { return finished.count() > 0; }));
  QCoreApplication::processEvents();
  EXPECT_GE(list_->GetUnits().size(), 1u);
  EXPECT_LT(list_->GetUnits().size(), 10u);
  EXPECT_EQ(model_->rowCount(), static_cast<int>(list_->GetUnits().size()));
}

// A stop while the loader goes through files it refuses (no recording among them): it ends after the
// file in hand, as it does after a unit.
TEST_F(FootageViewModelTest, StopLoadingEndsARunOfRefusedFiles) {
  MakeModel();
  constexpr int kFiles = 2000;
  QStringList paths;
  for (int i = 0; i < kFiles; ++i) {
    paths << Q(dir_.Path("note" + std::to_string(i) + ".mp4"));
    ASSERT_TRUE(fftest::WriteAll(paths.back().toStdString(), std::vector<uint8_t>(64, 0x01)));
  }
  QSignalSpy refused(model_.get(), &FootageViewModel::openRefusedFilePopupSignal);
  QSignalSpy finished(model_.get(), &FootageViewModel::loadingFinish);
  model_->addUnits(paths);
  model_->stopLoadingUnits();
  ASSERT_TRUE(WaitFor([&] { return finished.count() > 0; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(list_->GetUnits().empty());
  ASSERT_EQ(refused.count(), 1);
  EXPECT_GE(refused.front().at(0).toStringList().size(), 1);
  EXPECT_LT(refused.front().at(0).toStringList().size(), kFiles) << "the stop waited for every refusal";
}

// Leaving while files load: the model outlives the application (the window's models are freed at the
// process's end) and ends the load there, so the file in hand finishes with no application. In a child
// process of its own, whose application goes while its load runs.
TEST_F(FootageViewModelTest, ALoadRunningAsTheApplicationEndsFinishesWithoutIt) {
  MakeModel();
  QStringList paths;
  for (int i = 0; i < 40; ++i) paths << Q(Camera(Clip::kWide, "s" + std::to_string(i) + ".mp4"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<bool> ended{false};
    QObject::connect(
        model_.get(), &FootageViewModel::loadingFinish, model_.get(), [&ended] { ended = true; },
        Qt::DirectConnection);
    model_->addUnits(paths);
    const bool loading = !ended;
    delete QCoreApplication::instance();
    model_.reset();
    _exit(loading && ended ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the load had ended before the application, or never ended";
}

TEST_F(FootageViewModelTest, RepairMovesTheRowAndFreesThePath) {
  MakeModel();
  auto unit = AddDamaged(Clip::kWide, "VID_20261215_101010_00_002.mp4");
  ASSERT_NE(unit, nullptr);
  QSignalSpy counts(model_.get(), &FootageViewModel::repairingNumChanged);
  model_->startRepair(0);
  EXPECT_EQ(unit->GetStatus(), Status::Repairing);
  ASSERT_TRUE(WaitFor([&] { return unit->GetStatus() != Status::Repairing; }));
  ASSERT_EQ(unit->GetStatus(), Status::RepairSuccess) << static_cast<int>(unit->GetRepairError());
  EXPECT_EQ(Unrepaired()->rowCount(), 0);
  ASSERT_EQ(Repaired()->rowCount(), 1);
  const QString time = Role(Repaired(), 0, M::RepairCompleteTimeRole).toString();
  EXPECT_EQ(time.size(), 19);
  EXPECT_TRUE(QDateTime::fromString(time, "yyyy-MM-dd hh:mm:ss").isValid()) << time.toStdString();
  EXPECT_GT(Role(Repaired(), 0, M::AfterRepairFileSizeRole).toLongLong(), 0);
  // The engine's figures: a recording cut at its index gives back nearly all of its media data.
  EXPECT_GT(Role(Repaired(), 0, M::RecoveredShareRole).toDouble(), 0.95);
  EXPECT_EQ(Role(Repaired(), 0, M::RecoveredShareRole).toDouble(), unit->GetRecoveredShare());
  EXPECT_EQ(Role(Repaired(), 0, M::RecoveredDurationRole).toString(), "00:00:01");
  EXPECT_NE(unit->GetRepairInfo()->GetRepairFinishMeta(), nullptr);
  ASSERT_EQ(counts.count(), 2);
  EXPECT_EQ(counts.last().at(0).toInt(), 0);

  // The repaired file's path may be added again; removing the repaired row deletes its output.
  const QString output = unit->GetOutputFile();
  ASSERT_TRUE(QFileInfo::exists(output));
  ASSERT_TRUE(Load({unit->GetRepairInfo()->GetFilePath()}));
  EXPECT_EQ(list_->GetUnits().size(), 2u);
  model_->removeRepairSuccessUnit(0);
  EXPECT_FALSE(QFileInfo::exists(output));
  EXPECT_EQ(list_->GetUnits().size(), 1u);
}

TEST_F(FootageViewModelTest, CancelEndsWithACancelCode) {
  MakeModel();
  const auto unit = StartLongRepair();
  ASSERT_NE(unit, nullptr);
  model_->closeRepair(0);
  ASSERT_TRUE(WaitFor([&] { return unit->GetStatus() != Status::Repairing; }));
  EXPECT_EQ(unit->GetStatus(), Status::RepairFailed);
  EXPECT_EQ(unit->GetRepairError(), RepairError::ManualInterrupt);
  EXPECT_TRUE(model_->checkRepairErrorCancel(static_cast<int>(unit->GetRepairError())));
  EXPECT_EQ(Unrepaired()->rowCount(), 1);
}

// A model deleted while its run goes on: the run's end reaches the unit, never the deleted model.
TEST_F(FootageViewModelTest, AModelDeletedBeforeItsRunEndsIsNotCalledBack) {
  MakeModel();
  const auto unit = StartLongRepair();
  ASSERT_NE(unit, nullptr);
  model_.reset();
  emit unit->stopRepairThread();
  ASSERT_TRUE(WaitFor([&] { return unit->GetRepairError() == RepairError::ManualInterrupt; }));
  // The run's end was sent after its error: let it arrive.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(unit->GetStatus(), Status::Repairing);
}

// The ids of this process's threads that have the name. Threads a run's thread starts take its
// name, and some outlive it (the GL driver's queues of an earlier export).
QSet<QString> ThreadsNamed(const QString& name) {
  QSet<QString> found;
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm("/proc/self/task/" + task + "/comm");
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toUtf8()) found.insert(task);
  }
  return found;
}

// A row removed when its run has ended but before the end reached the list: the result goes with it.
TEST_F(FootageViewModelTest, ARowRemovedAsItsRunEndsLeavesNoFile) {
  const QString temp = test::NewFolder("run-files");
  FileRepair::SetTempDirPath(temp);
  MakeModel();
  auto unit = AddDamaged(Clip::kWide, "VID_20261215_101010_00_002.mp4");
  ASSERT_NE(unit, nullptr);
  const QSet<QString> before = ThreadsNamed("FileRepairTask");
  model_->startRepair(0);
  ASSERT_EQ(unit->GetStatus(), Status::Repairing);
  // The run has written its repaired file and its thread has ended (a thread not yet started
  // is no end); the end has not reached the list, whose events do not run here.
  const auto written = [&] { return !QDir(temp).entryList(QDir::Files).isEmpty(); };
  const auto run_threads = [&] { return ThreadsNamed("FileRepairTask").subtract(before); };
  QElapsedTimer waited;
  waited.start();
  while ((!run_threads().isEmpty() || !written()) && waited.elapsed() < 60000) QThread::msleep(5);
  ASSERT_TRUE(run_threads().isEmpty()) << run_threads().values().join(" ").toStdString();
  ASSERT_TRUE(written());
  model_->removeUnRepairSuccessUnit(0);
  ASSERT_TRUE(WaitFor([&] { return model_->property("repairingNum").toInt() == 0; }));
  EXPECT_EQ(list_->GetUnits().size(), 0u);
  EXPECT_TRUE(QDir(temp).entryList(QDir::Files).isEmpty()) << QDir(temp).entryList(QDir::Files).join(" ").toStdString();
}

// Records every start of the units' runs, in order.
void RecordStarts(const std::vector<std::shared_ptr<BaseRepairUnit>>& units, std::vector<BaseRepairUnit*>* order) {
  for (const auto& unit : units) {
    BaseRepairUnit* u = unit.get();
    QObject::connect(u, &BaseRepairUnit::statusChanged, u, [u, order](Status s) {
      if (s == Status::Repairing) order->push_back(u);
    });
  }
}

TEST_F(FootageViewModelTest, AdmissionQueuesInRowOrderAndStartsEachUnitOnce) {
  for (int concurrency : {1, 3}) {
    SCOPED_TRACE(concurrency);
    list_ = std::make_shared<RepairUnitList>();
    MakeModel({{"performance/concurrency_count", concurrency}});
    std::vector<std::shared_ptr<BaseRepairUnit>> units;
    for (int i = 0; i < 3; ++i) {
      units.push_back(AddDamaged(Clip::kWide, "VID_20261215_10101" + std::to_string(i) + "_00_00" +
                                                  std::to_string(concurrency) + ".mp4"));
      ASSERT_NE(units.back(), nullptr);
    }
    std::vector<BaseRepairUnit*> order;
    RecordStarts(units, &order);
    int most = 0;
    QObject::connect(model_.get(), &FootageViewModel::repairingNumChanged, [&](int n) { most = std::max(most, n); });
    model_->startAllRepair();
    if (concurrency == 1) {
      EXPECT_EQ(units[0]->GetStatus(), Status::Repairing);
      EXPECT_EQ(units[1]->GetStatus(), Status::WaitRepair);
      EXPECT_EQ(units[2]->GetStatus(), Status::WaitRepair);
      EXPECT_EQ(model_->WaitList(), (std::vector<std::shared_ptr<BaseRepairUnit>>{units[1], units[2]}));
      model_->startRepair(2);  // asked again while waiting: keeps its one place
      model_->startRepair(2);
      EXPECT_EQ(model_->WaitList().size(), 2u);
    } else {
      for (const auto& unit : units) EXPECT_EQ(unit->GetStatus(), Status::Repairing);
    }
    ASSERT_TRUE(WaitFor([&] { return Repaired()->rowCount() == 3; }));
    for (int settle = 0; settle < 20; ++settle) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(order, (std::vector<BaseRepairUnit*>{units[0].get(), units[1].get(), units[2].get()}));
    EXPECT_EQ(most, concurrency);
    EXPECT_TRUE(model_->WaitList().empty());
    model_.reset();
  }
}

// The count raised while a run goes: a waiting row asked again starts at once, and a row
// queued after it starts when a slot frees instead of waiting for good.
TEST_F(FootageViewModelTest, RaisedCountStartsAWaitingRowAndServesTheRowsBehindIt) {
  MakeModel({{"performance/concurrency_count", 1}});
  std::vector<std::shared_ptr<BaseRepairUnit>> units;
  for (int i = 0; i < 3; ++i) {
    units.push_back(AddDamaged(Clip::kWide, "VID_20261215_10121" + std::to_string(i) + "_00_001.mp4"));
    ASSERT_NE(units.back(), nullptr);
  }
  model_->startRepair(0);
  model_->startRepair(1);
  EXPECT_EQ(units[1]->GetStatus(), Status::WaitRepair);
  settings_->SetConcurrencyCount(2);
  model_->startRepair(1);
  EXPECT_EQ(units[1]->GetStatus(), Status::Repairing);
  model_->startRepair(2);
  EXPECT_EQ(units[2]->GetStatus(), Status::WaitRepair);
  ASSERT_TRUE(WaitFor([&] { return Repaired()->rowCount() == 3; }));
  EXPECT_EQ(model_->property("repairingNum").toInt(), 0);
  EXPECT_TRUE(model_->WaitList().empty());
}

// The count raised while rows wait starts as many of them as it now admits, in row order and no
// more; lowered, it stops no run and starts none.
TEST_F(FootageViewModelTest, RaisedCountStartsTheWaitingRowsItAdmits) {
  MakeModel({{"performance/concurrency_count", 1}});
  std::vector<std::shared_ptr<BaseRepairUnit>> units;
  for (int i = 0; i < 4; ++i) {
    units.push_back(AddDamaged(Clip::kWide, "VID_20261215_10141" + std::to_string(i) + "_00_001.mp4"));
    ASSERT_NE(units.back(), nullptr);
  }
  model_->startAllRepair();
  ASSERT_EQ(model_->WaitList().size(), 3u);
  const auto statuses = [&] {
    std::vector<Status> now;
    for (const auto& unit : units) now.push_back(unit->GetStatus());
    return now;
  };
  const Status R = Status::Repairing, W = Status::WaitRepair;
  const struct {
    int count;
    std::vector<Status> after;
    int repairing;
  } steps[] = {
      {2, {R, R, W, W}, 2},
      {1, {R, R, W, W}, 2},
      {3, {R, R, R, W}, 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.count);
    settings_->SetConcurrencyCount(step.count);
    EXPECT_EQ(statuses(), step.after);
    EXPECT_EQ(model_->property("repairingNum").toInt(), step.repairing);
  }
  EXPECT_EQ(model_->WaitList(), (std::vector<std::shared_ptr<BaseRepairUnit>>{units[3]}));
  ASSERT_TRUE(WaitFor([&] { return Repaired()->rowCount() == 4; }));
  EXPECT_EQ(model_->property("repairingNum").toInt(), 0);
  EXPECT_TRUE(model_->WaitList().empty());
}

// A settings file whose count admits no run (edited by hand, or damaged) still lets one run go;
// without it every row would wait for good.
TEST_F(FootageViewModelTest, StoredCountBelowOneStillAdmitsOneRun) {
  const QVariant counts[] = {0, -2, "many"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(counts[i].toString().toStdString());
    list_ = std::make_shared<RepairUnitList>();
    MakeModel({{"performance/concurrency_count", counts[i]}});
    std::vector<std::shared_ptr<BaseRepairUnit>> units;
    for (int j = 0; j < 2; ++j) {
      units.push_back(AddDamaged(Clip::kWide, "VID_20261215_10111" + std::to_string(j) + "_00_00" +
                                                  std::to_string(i) + ".mp4"));
      ASSERT_NE(units.back(), nullptr);
    }
    model_->startAllRepair();
    EXPECT_EQ(units[0]->GetStatus(), Status::Repairing);
    EXPECT_EQ(units[1]->GetStatus(), Status::WaitRepair);
    ASSERT_TRUE(WaitFor([&] { return Repaired()->rowCount() == 2; }));
    model_.reset();
  }
}

// A count above the settings page's 5 (a hand-edited file, a huge number) lets five runs go at
// once, not one for every listed row.
TEST_F(FootageViewModelTest, StoredCountAboveFiveAdmitsFiveRuns) {
  const QVariant counts[] = {9, qlonglong(99999999999)};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(counts[i].toString().toStdString());
    list_ = std::make_shared<RepairUnitList>();
    MakeModel({{"performance/concurrency_count", counts[i]}});
    std::vector<std::shared_ptr<BaseRepairUnit>> units;
    for (int j = 0; j < 6; ++j) {
      units.push_back(AddDamaged(Clip::kWide, "VID_20261215_10131" + std::to_string(j) + "_00_00" +
                                                  std::to_string(i) + ".mp4"));
      ASSERT_NE(units.back(), nullptr);
    }
    model_->startAllRepair();
    EXPECT_EQ(model_->property("repairingNum").toInt(), 5);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(units[j]->GetStatus(), Status::Repairing) << j;
    EXPECT_EQ(units[5]->GetStatus(), Status::WaitRepair);
    ASSERT_TRUE(WaitFor([&] { return Repaired()->rowCount() == 6; }));
    model_.reset();
  }
}

// Two panoramic units that re-export and one container-only unit at three slots:
// only one rendering run goes at once, and the unit queued behind it is not overtaken.
TEST_F(FootageViewModelTest, OneRenderingRunAtATime) {
  MakeModel({{"performance/concurrency_count", 3}});
  const Facts pano{"Zorvalen TARN", zor::DefaultOffset::kLegacy};
  auto info = [&](const std::string& name, const std::string& refer, Clip clip) {
    const std::string original = Camera(clip, "orig-" + name, pano);
    const std::string damaged = dir_.Path(name);
    EXPECT_TRUE(repair_test::CutAtIndex(original, damaged));
    auto record = NamedInfo(Q(dir_.Path("")).chopped(1), Q(name));
    record->SetRepairMeta(MetaDataHelper::CreateMetaData(Q(damaged)));
    record->SetReferFile(Q(refer));
    record->SetRepairReferMeta(MetaDataHelper::CreateMetaData(Q(refer)));
    return record;
  };
  const std::string ref00 = Camera(Clip::kSquareA, "VID_20261215_080000_00_001.zorv", pano);
  const std::string ref10 = Camera(Clip::kSquareB, "VID_20261215_080000_10_001.zorv", pano);
  std::vector<std::shared_ptr<BaseRepairUnit>> units;
  for (const char* take : {"101010", "111111"}) {
    const std::string stem = std::string("VID_20261215_") + take;
    auto unit = std::make_shared<DualFileVideoRepairUnit>(info(stem + "_00_001.zorv", ref00, Clip::kSquareA),
                                                          info(stem + "_10_001.zorv", ref10, Clip::kSquareB));
    unit->SetType(BaseRepairUnit::Type::DualFileVideo);
    ASSERT_TRUE(FileRepair::ShouldExport(unit));
    units.push_back(unit);
  }
  ASSERT_TRUE(list_->AddUnit(units[0], -1));
  ASSERT_TRUE(list_->AddUnit(units[1], -1));
  auto plain = AddDamaged(Clip::kWide, "VID_20261215_121212_00_002.mp4");
  ASSERT_NE(plain, nullptr);
  ASSERT_FALSE(plain->GetEnableStab());
  std::vector<BaseRepairUnit*> order;
  RecordStarts({units[0], units[1], plain}, &order);

  model_->startAllRepair();
  EXPECT_EQ(units[0]->GetStatus(), Status::Repairing);
  EXPECT_EQ(units[1]->GetStatus(), Status::WaitRepair);
  EXPECT_EQ(plain->GetStatus(), Status::WaitRepair);  // queued behind B, not tested
  ASSERT_TRUE(WaitFor([&] {
    return units[1]->GetStatus() != Status::WaitRepair && units[1]->GetStatus() != Status::Repairing &&
           plain->GetStatus() != Status::Repairing && plain->GetStatus() != Status::WaitRepair;
  }));
  EXPECT_EQ(order, (std::vector<BaseRepairUnit*>{units[0].get(), units[1].get(), plain.get()}));
  EXPECT_EQ(plain->GetStatus(), Status::RepairSuccess);
  EXPECT_EQ(model_->property("repairingNum").toInt(), 0);
}

TEST_F(FootageViewModelTest, FailureInsideRepairWhileUnitsWait) {
  MakeModel();
  auto good = AddDamaged(Clip::kWide, "VID_20261215_101010_00_002.mp4");
  ASSERT_NE(good, nullptr);
  // Two units without reference fail before their run's thread starts.
  for (const char* name : {"x.mp4", "y.mp4"}) {
    ASSERT_TRUE(list_->AddUnit(std::make_shared<SingleFileVideoRepairUnit>(NamedInfo(Q(dir_.Path("")), name)), -1));
  }
  auto x = list_->GetUnits()[1];
  auto y = list_->GetUnits()[2];
  model_->startAllRepair();
  EXPECT_EQ(x->GetStatus(), Status::WaitRepair);
  ASSERT_TRUE(WaitFor([&] { return y->GetStatus() == Status::RepairFailed; }));
  EXPECT_EQ(good->GetStatus(), Status::RepairSuccess);
  EXPECT_EQ(x->GetStatus(), Status::RepairFailed);
  EXPECT_EQ(x->GetRepairError(), RepairError::ReferFileEmpty);
  EXPECT_FALSE(model_->checkRepairErrorCancel(static_cast<int>(x->GetRepairError())));
  EXPECT_EQ(model_->property("repairingNum").toInt(), 0);
  EXPECT_TRUE(model_->WaitList().empty());

  // Asked alone, a failing unit fails at once again and leaves the count where it was.
  model_->startRepair(0);  // `good` is in the repaired list now: row 0 is x
  EXPECT_EQ(x->GetStatus(), Status::RepairFailed);
  EXPECT_EQ(model_->property("repairingNum").toInt(), 0);
}

// A queued unit that fails inside its start must not free a second slot: at one slot the
// two units queued behind it run one after the other.
TEST_F(FootageViewModelTest, FailureAtStartFromTheWaitListKeepsTheSlotCount) {
  MakeModel({{"performance/concurrency_count", 1}});
  auto first = AddDamaged(Clip::kWide, "VID_20261215_101310_00_001.mp4");
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(list_->AddUnit(std::make_shared<SingleFileVideoRepairUnit>(NamedInfo(Q(dir_.Path("")), "x.mp4")), -1));
  auto second = AddDamaged(Clip::kWide, "VID_20261215_101311_00_001.mp4");
  auto third = AddDamaged(Clip::kWide, "VID_20261215_101312_00_001.mp4");
  ASSERT_NE(third, nullptr);
  int most = 0;
  int together = 0;
  QObject::connect(model_.get(), &FootageViewModel::repairingNumChanged, [&](int n) { most = std::max(most, n); });
  for (const auto& unit : list_->GetUnits()) {
    QObject::connect(unit.get(), &BaseRepairUnit::statusChanged, unit.get(), [&](Status) {
      int now = 0;
      for (const auto& u : list_->GetUnits()) now += u->GetStatus() == Status::Repairing ? 1 : 0;
      together = std::max(together, now);
    });
  }
  model_->startAllRepair();
  ASSERT_TRUE(WaitFor([&] { return Repaired()->rowCount() == 3; }));
  EXPECT_EQ(most, 1);
  EXPECT_EQ(together, 1);
  EXPECT_EQ(model_->property("repairingNum").toInt(), 0);
}

TEST_F(FootageViewModelTest, CancelWaitingRowAndDebugOverlay) {
  MakeModel({{"ui/debug", true}});
  auto a = AddDamaged(Clip::kWide, "VID_20261215_101010_00_002.mp4");
  auto b = AddDamaged(Clip::kTall, "VID_20261215_101010_00_003.mp4");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  auto* overlay = qobject_cast<FileRepairDebugInfo*>(model_->index(0, 0).data(M::DebugInfoRole).value<QObject*>());
  ASSERT_NE(overlay, nullptr);
  model_->startAllRepair();
  EXPECT_NE(overlay->GetFileRepair(), nullptr);
  EXPECT_EQ(b->GetStatus(), Status::WaitRepair);
  model_->closeRepair(1);
  EXPECT_EQ(b->GetStatus(), Status::UnRepair);
  EXPECT_TRUE(model_->WaitList().empty());
  ASSERT_TRUE(WaitFor([&] { return a->GetStatus() == Status::RepairSuccess; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(b->GetStatus(), Status::UnRepair);  // not started by the finished run
  EXPECT_EQ(overlay->GetFileRepair(), nullptr);
  EXPECT_EQ(overlay->GetMp4Progress(), 1.0);  // the last values stay
}

TEST_F(FootageViewModelTest, CancelAllEmptiesTheWaitListAndRemoveAllKeepsOutputs) {
  MakeModel();
  // All of the reference's kind: the engine refuses a reference that does not fit the damaged file.
  auto a = AddDamaged(Clip::kWide, "VID_20261215_101010_00_002.mp4");
  auto b = AddDamaged(Clip::kWide, "VID_20261215_101010_00_003.mp4");
  auto c = AddDamaged(Clip::kWide, "VID_20261215_101010_00_004.mp4");
  ASSERT_TRUE(a && b && c);
  model_->startAllRepair();
  ASSERT_EQ(model_->WaitList().size(), 2u);
  model_->closeRepairAll();
  EXPECT_TRUE(model_->WaitList().empty());
  EXPECT_EQ(b->GetStatus(), Status::UnRepair);
  EXPECT_EQ(c->GetStatus(), Status::UnRepair);
  ASSERT_TRUE(WaitFor([&] { return a->GetStatus() != Status::Repairing; }));
  EXPECT_NE(b->GetStatus(), Status::Repairing);  // nothing waits any more

  model_->startAllRepair();  // a (cancelled or done) and b, c again
  ASSERT_TRUE(WaitFor([&] { return Repaired()->rowCount() == 3; }));
  std::vector<QString> outputs;
  for (const auto& unit : {a, b, c}) outputs.push_back(unit->GetOutputFile());
  model_->removeAllRepairSuccessUnits();
  EXPECT_EQ(model_->rowCount(), 0);
  for (const QString& output : outputs) EXPECT_TRUE(QFileInfo::exists(output)) << output.toStdString();
}

// A session's rows, repaired or failed, removed one at a time or all at once, leave no cover folder
// in the temporary folder (a cover of some 0.2 MB, 0.4 MB for a panorama). Removing all repaired
// rows deletes no repaired file: only those are left.
TEST_F(FootageViewModelTest, RemovedRowsLeaveNothingInTheTemporaryFolder) {
  const QString temp = test::NewFolder("session-files");
  FileRepair::SetTempDirPath(temp);
  FootageViewModel::SetTempDirPath(temp);
  MakeModel();
  AsyncThumbnailService::GetInstance()->start();
  const auto left = [&] { return QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
  // The covers of the repaired files, the service's last tasks.
  const auto covered = [&] {
    for (int row = 0; row < Repaired()->rowCount(); ++row) {
      const QString cover = Role(Repaired(), row, M::ThumbnailPathRole).toString();
      if (!cover.endsWith("/simple_repair_cover.jpg") || !QFileInfo::exists(cover)) return false;
    }
    return AsyncThumbnailService::GetInstance()->PendingCount() == 0;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string stem = "VID_20261215_10101" + std::to_string(round) + "_00_00";
    auto kept = AddDamaged(Clip::kWide, stem + "1.mp4");
    auto removed = AddDamaged(Clip::kWideB, stem + "2.mp4");
    auto refused = AddDamaged(Clip::kTall, stem + "3.mp4");  // the engine refuses the reference
    ASSERT_TRUE(kept && removed && refused);
    model_->startAllRepair();
    ASSERT_TRUE(WaitFor([&] { return Repaired()->rowCount() == 2 && refused->GetStatus() == Status::RepairFailed; }));
    ASSERT_TRUE(WaitFor(covered));
    ASSERT_FALSE(left().isEmpty());
    model_->removeRepairSuccessUnit(0);
    // The row removed alone took its repaired file with it.
    ASSERT_NE(QFileInfo::exists(kept->GetOutputFile()), QFileInfo::exists(removed->GetOutputFile()));
    const QString output = QFileInfo::exists(kept->GetOutputFile()) ? kept->GetOutputFile() : removed->GetOutputFile();
    model_->removeAllRepairSuccessUnits();
    model_->removeAllUnRepairSuccessUnits();
    EXPECT_EQ(model_->rowCount(), 0);
    EXPECT_TRUE(QFile::remove(output));
    EXPECT_TRUE(left().isEmpty()) << left().join(" ").toStdString();
  }
  AsyncThumbnailService::GetInstance()->Stop();
  FootageViewModel::SetTempDirPath(QString());
}

TEST_F(FootageViewModelTest, CrashTestActsOnlyWhileSwitchedOn) {
  MakeModel();
  EXPECT_FALSE(model_->property("crashBtnVisible").toBool());
  model_->testCrashEscalation();  // does nothing
  model_.reset();
  MakeModel({{"debug/crash", true}});
  EXPECT_TRUE(model_->property("crashBtnVisible").toBool());
  EXPECT_DEATH(model_->testCrashEscalation(), "");
}

TEST_F(FootageViewModelTest, ReferenceFilesPairAcrossLensesAndDecideReadiness) {
  MakeModel();
  const QString a00 = Q(Camera(Clip::kSquareA, "VID_20261215_101010_00_001.zorv"));
  const QString a10 = Q(Camera(Clip::kSquareB, "VID_20261215_101010_10_001.zorv"));
  const QString r00 = Q(Camera(Clip::kSquareA, "VID_20261215_090909_00_002.zorv"));
  const QString r10 = Q(Camera(Clip::kSquareB, "VID_20261215_090909_10_002.zorv"));
  const QString other = Q(Camera(Clip::kSquareB, "VID_20261215_111111_10_003.zorv"));
  ASSERT_TRUE(Load({a00}));  // the partner beside it joins
  ASSERT_EQ(list_->GetUnits().size(), 1u);
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(list_->GetUnits()[0]);
  ASSERT_NE(dual, nullptr);
  ASSERT_NE(dual->GetDualRepairInfo(), nullptr);
  EXPECT_EQ(model_->checkRepairNecessaryFile(), 0);  // a panoramic pair without references

  // One reference brings its lens partner for the second file, and the other way round.
  model_->addReferFile(0, r00);
  EXPECT_EQ(dual->GetRepairInfo()->GetReferFile(), r00);
  EXPECT_EQ(dual->GetDualRepairInfo()->GetReferFile(), r10);
  EXPECT_NE(dual->GetDualRepairInfo()->GetRepairReferMeta(), nullptr);
  EXPECT_EQ(model_->index(0, 0).data(M::DualReferPathRole).toString(), r10);
  EXPECT_EQ(model_->checkRepairNecessaryFile(), 1);
  model_->changeReferFile(0, "");
  EXPECT_EQ(dual->GetRepairInfo()->GetRepairReferMeta(), nullptr);
  EXPECT_EQ(model_->checkRepairNecessaryFile(), 0);
  model_->changeDualReferFile(0, r10);
  EXPECT_EQ(dual->GetRepairInfo()->GetReferFile(), r00);

  // A new second file keeps the old one's reference; the old path may be added again.
  model_->addDualFile(0, other);
  EXPECT_EQ(dual->GetDualRepairInfo()->GetFilePath(), other);
  EXPECT_EQ(dual->GetDualRepairInfo()->GetReferFile(), r10);
  EXPECT_EQ(model_->index(0, 0).data(M::DualPathRole).toString(), other);
  QSignalSpy repeats(model_.get(), &FootageViewModel::repeatUnitCount);
  model_->addUnits({other});
  EXPECT_EQ(repeats.takeFirst().at(0).toInt(), 1);

  // Dropping the second file keeps its reference on an empty record.
  model_->dualFileEmpty(0);
  ASSERT_NE(dual->GetDualRepairInfo(), nullptr);
  EXPECT_TRUE(dual->GetDualRepairInfo()->GetFilePath().isEmpty() ||
              dual->GetDualRepairInfo()->GetFileName().isEmpty());
  EXPECT_EQ(dual->GetDualRepairInfo()->GetReferFile(), r10);
  ASSERT_TRUE(Load({a10, other}));
  EXPECT_EQ(list_->GetUnits().size(), 3u);  // both paths were free again: two more units
  model_->removeDualReferFile(0, "");
  model_->dualFileEmpty(0);
  EXPECT_EQ(dual->GetDualRepairInfo(), nullptr);
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A repaired row removed while its save runs (its files go with it): its save is stopped, as removing
// all repaired rows stops theirs.
TEST_F(FootageViewModelTest, ARepairedRowRemovedWhileItSavesStopsItsSave) {
  MakeModel();
  auto unit = AddDamaged(Clip::kWide, "VID_20240101_130000_00_001.zorv");
  ASSERT_NE(unit, nullptr);
  model_->startRepair(0);
  ASSERT_TRUE(WaitFor([&] { return unit->GetStatus() == Status::RepairSuccess; }));
  QSignalSpy stops(unit.get(), &BaseRepairUnit::stopSaveThread);
  model_->saveRes(0, Q(dir_.Path("saved.zorv")));
  ASSERT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::Saving);
  model_->removeRepairSuccessUnit(0);
  EXPECT_EQ(stops.count(), 1);
  EXPECT_TRUE(list_->GetUnits().empty());
  EXPECT_TRUE(WaitFor([&] { return unit->GetSaveStatus() != BaseRepairUnit::SaveStatus::Saving; }));
}

// A repaired row removed while its save puts the file in place: the save goes on without the row, and
// the list still says it saves, so leaving waits for it. Before, the list said it saved nothing once the
// row was gone, and the application could end in the middle of the save.
TEST_F(FootageViewModelTest, ASaveGoingOnAfterItsRowIsRemovedStillCounts) {
  MakeModel();
  auto unit = AddDamaged(Clip::kWide, "VID_20240101_140000_00_001.zorv");
  ASSERT_NE(unit, nullptr);
  model_->startRepair(0);
  ASSERT_TRUE(WaitFor([&] { return unit->GetStatus() == Status::RepairSuccess; }));
  std::mutex mutex;
  std::condition_variable wake;
  bool reached = false, released = false;
  SaveFile::SetCommitObserver([&] {
    std::unique_lock<std::mutex> lock(mutex);
    reached = true;
    wake.notify_all();
    wake.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
  });
  const QString out = test::NewFolder("leaving");
  model_->saveRes(0, out + "/saved.zorv");
  bool held = false;
  {
    std::unique_lock<std::mutex> lock(mutex);
    held = wake.wait_for(lock, std::chrono::seconds(60), [&] { return reached; });
  }
  model_->removeRepairSuccessUnit(0);
  const bool saving = model_->isSaving();
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  wake.notify_all();
  SaveFile::SetCommitObserver(nullptr);
  // Its end is counted once the save is out of the observer.
  const bool ended = WaitFor([&] { return model_->property("savingNum").toInt() == 0; });
  ASSERT_TRUE(held);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(saving);
  EXPECT_FALSE(model_->isSaving());
  // The save had written every byte: it ends in place, and leaves nothing else in the folder.
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"saved.zorv"});
}

TEST_F(FootageViewModelTest, SavingCopiesResultsAndNeverOverwritesAnInput) {
  MakeModel();
  auto unit = AddDamaged(Clip::kWide, "VID_20240101_120000_00_001.zorv");
  ASSERT_NE(unit, nullptr);
  model_->startRepair(0);
  ASSERT_TRUE(WaitFor([&] { return unit->GetStatus() == Status::RepairSuccess; }));
  const QString damaged = unit->GetRepairInfo()->GetFilePath();
  const QByteArray damagedBytes = ReadAll(damaged);
  const QByteArray referBytes = ReadAll(Q(Reference()));

  EXPECT_EQ(model_->saveDefaultName(0, "VID_20240101_120000_00_001.zorv"), "VID_20240101_120000_00_001-repaired.zorv");
  EXPECT_EQ(model_->saveDefaultName(0, "clip"), "clip");
  EXPECT_EQ(model_->saveDefaultName(7, "clip.mov"), "clip.mov");  // no such row
  const std::pair<const char*, const char*> tags[] = {
      {"VID_20240101_120000_10_001.zorv", "0010"}, {"VID_20240101_120000_00_001.zorv", "1000"},
      {"vid_20240101_120000_00_001.ZORV", "1000"}, {"b.mov", ""}, {"VID_20240101_120000_20_001.zorv", ""},
  };
  for (const auto& [name, tag] : tags) EXPECT_EQ(FootageViewModel::GetLensTag(name), tag) << name;
  EXPECT_EQ(model_->getSaveErrorText(6), "save.cancel_by_user");
  EXPECT_EQ(model_->getSaveErrorText(7), "save.disk_full");
  EXPECT_EQ(model_->getSaveErrorText(9), "");

  QSignalSpy counts(model_.get(), &FootageViewModel::savingNumChanged);
  // Targets that are the unit's own damaged file or its reference fail at once.
  for (const QString& target : {damaged, Q(Reference()), Q(dir_.Path("")) + "./" + unit->GetRepairInfo()->GetFileName()}) {
    SCOPED_TRACE(target.toStdString());
    model_->saveRes(0, target);
    EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveFailed);
    EXPECT_EQ(unit->GetSaveError(), SaveError::TargetFileOpenError);
    EXPECT_FALSE(model_->isSaving());
  }
  EXPECT_EQ(counts.count(), 0);
  EXPECT_EQ(ReadAll(damaged), damagedBytes);
  EXPECT_EQ(ReadAll(Q(Reference())), referBytes);

  // A folder that cannot be made is refused for every repaired row.
  const QString blocked = damaged + "/inside";
  EXPECT_FALSE(model_->checkWriteAuthority(blocked));
  EXPECT_EQ(unit->GetSaveError(), SaveError::DirectoryIsReadOnly);
  const QString out = test::NewFolder("saved");
  EXPECT_TRUE(model_->checkWriteAuthority(out));

  model_->saveAll(out);
  EXPECT_TRUE(model_->isSaving());
  model_->saveAll(out);  // the running save is passed over
  EXPECT_EQ(model_->property("savingNum").toInt(), 1);
  ASSERT_TRUE(WaitFor([&] { return unit->GetSaveStatus() != BaseRepairUnit::SaveStatus::Saving; }));
  EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess);
  EXPECT_EQ(unit->GetSaveError(), SaveError::NoError);
  EXPECT_EQ(ReadAll(out + "/VID_20240101_120000_00_001-repaired.zorv"), ReadAll(unit->GetRepairInfo()->GetOutputFile()));
  EXPECT_EQ(model_->property("savingNum").toInt(), 0);
  EXPECT_EQ(Role(Repaired(), 0, M::SaveStatusRole).toInt(), 2);

  // A name near the 255 bytes a file name may have: the default name still fits, and saves.
  QString stem = "VID_";
  while (stem.toUtf8().size() < 246) stem += QChar(0x65c5);  // three bytes of UTF-8 each
  const QString fitted = model_->saveDefaultName(0, stem + ".zorv");
  EXPECT_LE(fitted.toUtf8().size(), 255);
  ASSERT_TRUE(fitted.endsWith("-repaired.zorv")) << fitted.toStdString();
  EXPECT_TRUE(stem.startsWith(fitted.chopped(14)));
  model_->saveRes(0, out + "/" + fitted);
  ASSERT_TRUE(WaitFor([&] { return unit->GetSaveStatus() != BaseRepairUnit::SaveStatus::Saving; }));
  EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess) << static_cast<int>(unit->GetSaveError());
}

bool Succeeds(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A FAT file system of the test's own, mounted on `folder` through FUSE; false where none can be made.
struct FatFolder {
  QString path;
  bool Mount(const QString& folder) {
    const QString image = folder + ".img";
    if (!Succeeds("mkfs.vfat", {"-C", image, "8192"}) || !Succeeds("fusefat", {"-o", "rw+", image, folder}))
      return false;
    path = folder;
    return true;
  }
  ~FatFolder() {
    if (!path.isEmpty()) Succeeds("fusermount", {"-u", path});
  }
};

bool WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// On a card's file system (FAT, exFAT) a name finds the file of that name in any case: a save to
// "vid_….mp4" replaces the listed damaged "VID_….mp4". Such a save is refused; before, it went ahead
// and the damaged original was gone. In a folder that tells case apart the same name is another file.
TEST_F(FootageViewModelTest, ASaveToAListedInputByAnotherCaseOnACardIsRefused) {
  MakeModel();
  FatFolder card;
  if (!card.Mount(test::NewFolder("card"))) GTEST_SKIP() << "no FAT file system can be mounted here";
  const QString damaged = "VID_20240101_120000_00_001.mp4", refer = "VID_20240101_090000_00_001.mp4";
  for (const QString& folder : {card.path, test::NewFolder("plain")}) {
    SCOPED_TRACE(folder.toStdString());
    const bool blind = folder == card.path;
    ASSERT_TRUE(WriteText(folder + "/" + damaged, "damaged"));
    ASSERT_TRUE(WriteText(folder + "/" + refer, "reference"));
    ASSERT_TRUE(WriteText(folder + "/result", "repaired result"));
    auto info = NamedInfo(folder, damaged);
    info->SetReferFile(folder + "/" + refer);
    info->SetOutputFile(folder + "/result");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
    unit->SetEnableStab(false);
    unit->SetStatus(Status::RepairSuccess);
    ASSERT_TRUE(list_->AddUnit(unit, 0));
    for (const QString& asked : {"vid_20240101_120000_00_001.mp4", "VID_20240101_120000_00_001.MP4",
                                 "vid_20240101_090000_00_001.mp4"}) {
      SCOPED_TRACE(asked.toStdString());
      model_->saveRes(0, folder + "/" + asked);
      ASSERT_TRUE(WaitFor([&] { return !model_->isSaving(); }));
      EXPECT_EQ(unit->GetSaveStatus(),
                blind ? BaseRepairUnit::SaveStatus::SaveFailed : BaseRepairUnit::SaveStatus::SaveSuccess);
      EXPECT_EQ(unit->GetSaveError(), blind ? SaveError::TargetFileOpenError : SaveError::NoError);
      if (!blind) EXPECT_EQ(ReadAll(folder + "/" + asked), "repaired result");
    }
    EXPECT_EQ(ReadAll(folder + "/" + damaged), "damaged");
    EXPECT_EQ(ReadAll(folder + "/" + refer), "reference");
    // Another name saves there as anywhere.
    model_->saveRes(0, folder + "/vid_20240101_120000_00_001-repaired.mp4");
    ASSERT_TRUE(WaitFor([&] { return !model_->isSaving(); }));
    EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess);
    EXPECT_EQ(ReadAll(folder + "/vid_20240101_120000_00_001-repaired.mp4"), "repaired result");
    model_->removeRepairSuccessUnit(0);
  }
}

// No thread can be made: adding files and saving a repaired row end at once, nothing is listed,
// the save fails and the count of saves never goes below zero; before, both threw and ended the
// application.
TEST_F(FootageViewModelTest, LoadAndSaveWithoutThreadsEndAtOnce) {
  MakeModel();
  auto unit = AddDamaged(Clip::kWide, "VID_20261215_101010_00_002.mp4");
  ASSERT_NE(unit, nullptr);
  model_->startRepair(0);
  ASSERT_TRUE(WaitFor([&] { return unit->GetStatus() == Status::RepairSuccess; }));
  const QString more = Q(Damaged(Clip::kWide, "VID_20261215_101011_00_002.mp4"));
  const QString out = test::NewFolder("saved");
  const int code = test::InChildWithoutNewThreads([&] {
    QSignalSpy loaded(model_.get(), &FootageViewModel::loadingFinish);
    model_->addUnits({more});
    if (loaded.count() != 1 || list_->GetUnits().size() != 1) return 1;
    QSignalSpy counts(model_.get(), &FootageViewModel::savingNumChanged);
    model_->saveRes(0, out + "/saved.mp4");
    if (unit->GetSaveStatus() != BaseRepairUnit::SaveStatus::SaveFailed) return 2;
    if (unit->GetSaveError() != SaveError::SaveProcessError) return 3;
    if (model_->isSaving() || model_->property("savingNum").toInt() != 0) return 4;
    for (const QList<QVariant>& count : counts)
      if (count.at(0).toInt() < 0) return 5;
    return QDir(out).isEmpty() ? 0 : 6;
  });
  EXPECT_EQ(code, 0);
}

// A panoramic take whose stabiliser is refused (no configuration is set here) after its repair and
// export: the row moves to the repaired list with the error and the failed phase, and saves the
// finished export under the take's stitched name.
TEST_F(FootageViewModelTest, AFailedStabilisationLeavesTheExportAsTheRowsResult) {
  MakeModel();
  const Facts pano{"Zorvalen TARN", zor::DefaultOffset::kLegacy};
  const std::string ref00 = Camera(Clip::kSquareA, "VID_20261215_080000_00_001.zorv", pano);
  const std::string ref10 = Camera(Clip::kSquareB, "VID_20261215_080000_10_001.zorv", pano);
  auto info = [&](const std::string& name, const std::string& refer, Clip clip) {
    const std::string damaged = dir_.Path(name);
    EXPECT_TRUE(repair_test::CutAtIndex(Camera(clip, "orig-" + name, pano), damaged));
    auto record = NamedInfo(Q(dir_.Path("")).chopped(1), Q(name));
    record->SetRepairMeta(MetaDataHelper::CreateMetaData(Q(damaged)));
    record->SetReferFile(Q(refer));
    record->SetRepairReferMeta(MetaDataHelper::CreateMetaData(Q(refer)));
    return record;
  };
  auto unit = std::make_shared<DualFileVideoRepairUnit>(info("VID_20261215_151515_00_001.zorv", ref00, Clip::kSquareA),
                                                        info("VID_20261215_151515_10_001.zorv", ref10, Clip::kSquareB));
  unit->SetType(BaseRepairUnit::Type::DualFileVideo);
  ASSERT_TRUE(unit->GetEnableStab());
  ASSERT_TRUE(FileRepair::SupportRepairStab(unit));
  ASSERT_TRUE(list_->AddUnit(unit, -1));
  model_->startRepair(0);
  ASSERT_TRUE(WaitFor([&] { return unit->GetStatus() != Status::Repairing; }, 120000));
  ASSERT_EQ(unit->GetStatus(), Status::RepairSuccess) << static_cast<int>(unit->GetRepairError());
  EXPECT_EQ(unit->GetRepairError(), RepairError::RepairStabFailed);
  ASSERT_EQ(Repaired()->rowCount(), 1);
  EXPECT_EQ(Role(Repaired(), 0, M::FailedPhaseRole).toInt(), static_cast<int>(BaseRepairUnit::Phase::StabPhase));
  EXPECT_EQ(Role(Repaired(), 0, M::RepairErrorRole).toInt(), 902);
  EXPECT_EQ(model_->roleNames().value(M::FailedPhaseRole), "failedPhase");
  EXPECT_EQ(Role(Repaired(), 0, M::FailedCauseRole).toInt(), 0);
  EXPECT_EQ(model_->roleNames().value(M::FailedCauseRole), "failedCause");
  const auto lens00 = unit->GetRepairInfo();
  const QString exported = unit->GetOutputFile();
  EXPECT_TRUE(exported.endsWith(".export.mp4")) << exported.toStdString();
  EXPECT_NE(unit->GetRepairFinishstableMeta(), nullptr);
  EXPECT_EQ(Role(Repaired(), 0, M::AfterRepairFileSizeRole).toLongLong(), QFileInfo(exported).size());
  EXPECT_EQ(Role(Repaired(), 0, M::AfterRepairFileWidthRole).toInt(), 128);

  const QString name = model_->saveDefaultName(0, lens00->GetFileName());
  EXPECT_EQ(name, "VID_20261215_151515_001-repaired.mp4");
  const QString out = test::NewFolder("kept");
  model_->saveRes(0, out + "/" + name);
  ASSERT_TRUE(WaitFor([&] { return unit->GetSaveStatus() != BaseRepairUnit::SaveStatus::Saving; }));
  EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess) << static_cast<int>(unit->GetSaveError());
  const QByteArray saved = ReadAll(exported);
  ASSERT_FALSE(saved.isEmpty());
  EXPECT_EQ(ReadAll(out + "/" + name), saved);
  EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{name});
}

TEST_F(FootageViewModelTest, UnitsWithoutCopySourceFailTheirSaveAtOnce) {
  MakeModel();
  for (auto type : {BaseRepairUnit::Type::Image, BaseRepairUnit::Type::Invalid}) {
    auto unit = std::make_shared<BaseRepairUnit>();
    unit->SetType(type);
    unit->SetRepairInfo(NamedInfo("/m", "IMG_1.jpg"));
    unit->SetEnableStab(false);
    unit->SetStatus(Status::RepairSuccess);
    ASSERT_TRUE(list_->AddUnit(unit, 0));
    QSignalSpy counts(model_.get(), &FootageViewModel::savingNumChanged);
    model_->saveRes(model_->UnitAtRepairedRow(0) == unit ? 0 : 1, test::NewFolder("img") + "/IMG_1.jpg");
    EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveFailed);
    EXPECT_EQ(counts.count(), 0);
    EXPECT_FALSE(model_->isSaving());
  }
}

// Two repaired rows of the same name (from two folders) and a reference that carries the default
// name: saving all into one folder keeps every result and the reference.
TEST_F(FootageViewModelTest, SaveAllKeepsEveryResultAndEveryListedFile) {
  MakeModel();
  const QString out = test::NewFolder("together");
  const QString sharedName = out + "/VID_clip-repaired.mp4";
  ASSERT_TRUE(QFile::copy(Q(Reference()), sharedName));
  const QByteArray referBytes = ReadAll(sharedName);
  std::vector<std::shared_ptr<BaseRepairUnit>> units;
  for (const auto& [folder, clip] : {std::pair{"a", Clip::kWide}, std::pair{"b", Clip::kWideB}}) {
    ASSERT_TRUE(QDir().mkpath(Q(dir_.Path(folder))));
    const std::string damaged = dir_.Path(std::string(folder) + "/VID_clip.mp4");
    ASSERT_TRUE(repair_test::CutAtIndex(Camera(clip, std::string("orig-") + folder + ".mp4"), damaged));
    ASSERT_TRUE(Load({Q(damaged)}));
    ASSERT_EQ(list_->GetUnits().size(), units.size() + 1);
    units.push_back(list_->GetUnits().back());
    const QString refer = units.size() == 1 ? Q(Reference()) : sharedName;
    units.back()->GetRepairInfo()->SetReferFile(refer);
    units.back()->GetRepairInfo()->SetRepairReferMeta(MetaDataHelper::CreateMetaData(refer));
  }
  model_->startAllRepair();
  for (const auto& unit : units) {
    const auto ended = [&] { return unit->GetStatus() == Status::RepairSuccess || unit->GetStatus() == Status::RepairFailed; };
    ASSERT_TRUE(WaitFor(ended));
    ASSERT_EQ(unit->GetStatus(), Status::RepairSuccess) << static_cast<int>(unit->GetRepairError());
  }
  ASSERT_NE(ReadAll(units[0]->GetRepairInfo()->GetOutputFile()), ReadAll(units[1]->GetRepairInfo()->GetOutputFile()));
  // Chosen by hand, another row's reference is refused like the row's own.
  for (int row = 0; row < 2; ++row) {
    model_->saveRes(row, sharedName);
    EXPECT_EQ(model_->UnitAtRepairedRow(row)->GetSaveError(), SaveError::TargetFileOpenError);
  }
  EXPECT_FALSE(model_->isSaving());
  EXPECT_EQ(ReadAll(sharedName), referBytes);

  model_->saveAll(out);
  ASSERT_TRUE(WaitFor([&] { return !model_->isSaving(); }));
  EXPECT_EQ(ReadAll(sharedName), referBytes);
  QStringList saved = QDir(out).entryList(QDir::Files);
  saved.removeOne("VID_clip-repaired.mp4");
  ASSERT_EQ(saved.size(), 2) << saved.join(", ").toStdString();
  for (const auto& unit : units) {
    EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess);
    const QByteArray result = ReadAll(unit->GetRepairInfo()->GetOutputFile());
    EXPECT_TRUE(ReadAll(out + "/" + saved[0]) == result || ReadAll(out + "/" + saved[1]) == result);
  }
}

// Save all into a folder that already holds a file of a result's default name (an earlier save
// of another recording of that name, a link to one): the file stays, the result goes under the
// next free number. Before, the earlier save was replaced without a question.
TEST_F(FootageViewModelTest, SaveAllKeepsAFileAlreadyInTheFolder) {
  MakeModel();
  auto unit = AddDamaged(Clip::kWide, "clip.mp4");
  ASSERT_NE(unit, nullptr);
  model_->startRepair(0);
  ASSERT_TRUE(WaitFor([&] { return unit->GetStatus() == Status::RepairSuccess; }));
  const QByteArray result = ReadAll(unit->GetRepairInfo()->GetOutputFile());
  ASSERT_FALSE(result.isEmpty());
  const QString out = test::NewFolder("saved before");
  const QString earlier = out + "/clip-repaired.mp4", linked = out + "/clip-repaired (2).mp4";
  {
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("an earlier save"), 15);
  }
  ASSERT_TRUE(QFile::link(out + "/elsewhere.mp4", linked));
  model_->saveAll(out);
  ASSERT_TRUE(WaitFor([&] { return !model_->isSaving(); }));
  EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess);
  EXPECT_EQ(ReadAll(earlier), "an earlier save");
  EXPECT_FALSE(QFileInfo::exists(out + "/elsewhere.mp4"));
  EXPECT_EQ(ReadAll(out + "/clip-repaired (3).mp4"), result);
}

// A save-all into a folder where the result's name and every numbered one are taken: nothing there is
// replaced, the row's save fails.
TEST_F(FootageViewModelTest, SaveAllWithNoFreeNameLeftReplacesNothing) {
  MakeModel();
  auto unit = AddDamaged(Clip::kWide, "clip.mp4");
  ASSERT_NE(unit, nullptr);
  model_->startRepair(0);
  ASSERT_TRUE(WaitFor([&] { return unit->GetStatus() == Status::RepairSuccess; }));
  const QString out = test::NewFolder("all names taken");
  QStringList taken = {out + "/clip-repaired.mp4"};
  for (int n = 2; n < 1000; ++n) taken << out + QString("/clip-repaired (%1).mp4").arg(n);
  for (const QString& name : taken) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("an earlier save"), 15);
  }
  model_->saveAll(out);
  ASSERT_TRUE(WaitFor([&] { return !model_->isSaving(); }));
  EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveFailed);
  EXPECT_EQ(unit->GetSaveError(), SaveError::TargetFileOpenError);
  for (const QString& name : {taken.front(), taken.back()})
    EXPECT_EQ(ReadAll(name), "an earlier save") << name.toStdString();
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), taken.size());
}

// A pair's save from the dialog, which asked about one name while the save writes two lens files: a
// lens file of another name already there (an earlier save of the take, say) stays, and both results
// go under the next free number; the asked name alone is replaced, and each result keeps its own
// lens's name. Before, the other was replaced without a question, and the other lens's name typed
// swapped the two results.
TEST_F(FootageViewModelTest, ASavedPairKeepsALensFileTheDialogDidNotAskAbout) {
  MakeModel();
  const auto unit = AddRepairedPair("VID_20240101_120000_00_001.zorv", "VID_20240101_120000_10_001.zorv");
  ASSERT_NE(unit, nullptr);
  const QString saved00 = "VID_20240101_120000_00_001-repaired", saved10 = "VID_20240101_120000_10_001-repaired";
  struct Case {
    QString asked;                 // the name the dialog asked about
    QStringList there;             // files in the folder before the save
    QString written00, written10;  // where the results go
  };
  const Case cases[] = {
      {saved00 + ".zorv", {saved10 + ".zorv"}, saved00 + " (2).zorv", saved10 + " (2).zorv"},
      {saved10 + ".zorv", {saved00 + ".zorv"}, saved00 + " (2).zorv", saved10 + " (2).zorv"},
      {saved00 + ".zorv", {saved00 + ".zorv"}, saved00 + ".zorv", saved10 + ".zorv"},  // asked: replaced
      {saved10 + ".zorv", {}, saved00 + ".zorv", saved10 + ".zorv"},  // the other lens's name typed
      {"pair.mp4", {"pair_10.mp4"}, "pair (2)_00.mp4", "pair (2)_10.mp4"},
      {"pair.mp4", {"pair_00.mp4", "pair (2)_10.mp4"}, "pair (3)_00.mp4", "pair (3)_10.mp4"},
      {"pair.mp4", {"pair.mp4"}, "pair_00.mp4", "pair_10.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked.toStdString() + " beside " + c.there.join(", ").toStdString());
    const QString out = test::NewFolder("pair");
    for (const QString& name : c.there) {
      QFile file(out + "/" + name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_EQ(file.write("an earlier save"), 15);
    }
    model_->saveRes(0, out + "/" + c.asked);
    ASSERT_TRUE(WaitFor([&] { return !model_->isSaving(); }));
    EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess) << static_cast<int>(unit->GetSaveError());
    EXPECT_EQ(ReadAll(out + "/" + c.written00), "lens 00 result");
    EXPECT_EQ(ReadAll(out + "/" + c.written10), "lens 10 result");
    for (const QString& name : c.there) {
      if (name != c.written00 && name != c.written10)
        EXPECT_EQ(ReadAll(out + "/" + name), "an earlier save") << name.toStdString();
    }
  }
}

// A pair whose second lens file was renamed (a copy chosen by hand) saves each result under its own
// lens's name, the first file's lens mark telling the order. Before, lens 10's result went to
// "_00" and lens 00's to "_10".
TEST_F(FootageViewModelTest, APairWithARenamedSecondFileSavesEachLensUnderItsName) {
  MakeModel();
  const auto unit = AddRepairedPair("VID_20240101_120000_10_001.zorv", "lens copy.zorv");
  ASSERT_NE(unit, nullptr);
  const QString out = test::NewFolder("renamed");
  const QString saved = model_->saveDefaultName(0, unit->GetRepairInfo()->GetFileName());
  for (const auto& [asked, name00, name10] :
       {std::tuple{QString("pair.mp4"), QString("pair_00.mp4"), QString("pair_10.mp4")},
        std::tuple{saved, QString("VID_20240101_120000_00_001-repaired.zorv"), saved}}) {
    SCOPED_TRACE(asked.toStdString());
    model_->saveRes(0, out + "/" + asked);
    ASSERT_TRUE(WaitFor([&] { return !model_->isSaving(); }));
    EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess);
    EXPECT_EQ(ReadAll(out + "/" + name00), "lens 00 result");
    EXPECT_EQ(ReadAll(out + "/" + name10), "lens 10 result");
  }
}

// A lens pair whose reference gives nothing to render (no lens offset) repaired with Stabilise
// ticked: its result is the two repaired lens files, and the save writes both under the camera's
// names; removing the row leaves neither in the temporary folder. Before, the save wrote lens 00's
// file alone and the row's removal left lens 10's behind.
TEST_F(FootageViewModelTest, APairWithNothingToRenderSavesBothLensFiles) {
  MakeModel();
  auto info = [&](const std::string& name, const std::string& refer, Clip clip) {
    const std::string damaged = dir_.Path(name);
    EXPECT_TRUE(repair_test::CutAtIndex(Camera(clip, "orig-" + name), damaged));
    auto record = NamedInfo(Q(dir_.Path("")).chopped(1), Q(name));
    record->SetRepairMeta(MetaDataHelper::CreateMetaData(Q(damaged)));
    record->SetReferFile(Q(refer));
    record->SetRepairReferMeta(MetaDataHelper::CreateMetaData(Q(refer)));
    return record;
  };
  const std::string ref00 = Camera(Clip::kSquareA, "VID_20261215_080000_00_001.zorv");
  const std::string ref10 = Camera(Clip::kSquareB, "VID_20261215_080000_10_001.zorv");
  auto unit = std::make_shared<DualFileVideoRepairUnit>(info("VID_20261215_151515_00_001.zorv", ref00, Clip::kSquareA),
                                                        info("VID_20261215_151515_10_001.zorv", ref10, Clip::kSquareB));
  unit->SetType(BaseRepairUnit::Type::DualFileVideo);
  ASSERT_TRUE(unit->GetEnableStab());
  ASSERT_FALSE(FileRepair::ShouldExport(unit));
  ASSERT_TRUE(list_->AddUnit(unit, -1));
  model_->startRepair(0);
  ASSERT_TRUE(WaitFor([&] { return unit->GetStatus() != Status::Repairing; }));
  ASSERT_EQ(unit->GetStatus(), Status::RepairSuccess) << static_cast<int>(unit->GetRepairError());
  const QString lens00 = unit->GetRepairInfo()->GetOutputFile(), lens10 = unit->GetDualRepairInfo()->GetOutputFile();
  const QByteArray bytes00 = ReadAll(lens00), bytes10 = ReadAll(lens10);
  ASSERT_FALSE(bytes00.isEmpty());
  ASSERT_FALSE(bytes10.isEmpty());
  EXPECT_EQ(Role(Repaired(), 0, M::AfterRepairFileSizeRole).toLongLong(), bytes00.size() + bytes10.size());

  const QString name = model_->saveDefaultName(0, unit->GetRepairInfo()->GetFileName());
  EXPECT_EQ(name, "VID_20261215_151515_00_001-repaired.zorv");
  const QString out = test::NewFolder("both");
  model_->saveRes(0, out + "/" + name);
  ASSERT_TRUE(WaitFor([&] { return !model_->isSaving(); }));
  EXPECT_EQ(unit->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess) << static_cast<int>(unit->GetSaveError());
  EXPECT_EQ(ReadAll(out + "/" + name), bytes00);
  EXPECT_EQ(ReadAll(out + "/VID_20261215_151515_10_001-repaired.zorv"), bytes10);

  model_->removeRepairSuccessUnit(0);
  EXPECT_FALSE(QFileInfo::exists(lens00));
  EXPECT_FALSE(QFileInfo::exists(lens10));
}

// A save chosen while another row's save still writes the same file (by another spelling of its
// path, too) is refused: before, both rows said saved and one of the two results was gone.
TEST_F(FootageViewModelTest, ASaveToTheFileAnotherRunningSaveWritesIsRefused) {
  MakeModel();
  const auto units = TwoRepaired();
  ASSERT_EQ(units.size(), 2u);
  const auto& first = units[0];
  const auto& second = units[1];
  const QString out = test::NewFolder("one name");
  for (const QString& spelling : {out + "/clip.mp4", out + "/./clip.mp4"}) {
    SCOPED_TRACE(spelling.toStdString());
    QFile::remove(out + "/clip.mp4");
    const int first_row = model_->UnitAtRepairedRow(0) == first ? 0 : 1;
    model_->saveRes(first_row, out + "/clip.mp4");
    model_->saveRes(1 - first_row, spelling);  // the first save has not ended yet
    EXPECT_EQ(second->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveFailed);
    EXPECT_EQ(second->GetSaveError(), SaveError::TargetFileOpenError);
    EXPECT_EQ(model_->property("savingNum").toInt(), 1);
    ASSERT_TRUE(WaitFor([&] { return !model_->isSaving(); }));
    EXPECT_EQ(first->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess);
    EXPECT_EQ(ReadAll(out + "/clip.mp4"), ReadAll(first->GetRepairInfo()->GetOutputFile()));
  }
  // Once the save has ended the file is the user's to replace.
  model_->saveRes(model_->UnitAtRepairedRow(0) == second ? 0 : 1, out + "/clip.mp4");
  ASSERT_TRUE(WaitFor([&] { return !model_->isSaving(); }));
  EXPECT_EQ(second->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess);
  EXPECT_EQ(ReadAll(out + "/clip.mp4"), ReadAll(second->GetRepairInfo()->GetOutputFile()));
}

// A folder refused for Save all while a row still saves elsewhere: the saving row keeps its state,
// so leaving still warns of the save; before, it was marked failed, nothing counted as saving and
// the window closed at once on a half-written file.
TEST_F(FootageViewModelTest, AFolderRefusedForSaveAllLeavesARunningSaveAsItIs) {
  MakeModel();
  const auto units = TwoRepaired();
  ASSERT_EQ(units.size(), 2u);
  const int saving_row = model_->UnitAtRepairedRow(0) == units[0] ? 0 : 1;
  const QString out = test::NewFolder("elsewhere");
  model_->saveRes(saving_row, out + "/kept.mp4");
  EXPECT_FALSE(model_->checkWriteAuthority(units[0]->GetRepairInfo()->GetFilePath() + "/inside"));
  EXPECT_EQ(units[0]->GetSaveStatus(), BaseRepairUnit::SaveStatus::Saving);
  EXPECT_TRUE(model_->isSaving());
  EXPECT_EQ(units[1]->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveFailed);
  EXPECT_EQ(units[1]->GetSaveError(), SaveError::DirectoryIsReadOnly);
  ASSERT_TRUE(WaitFor([&] { return !model_->isSaving(); }));
  EXPECT_EQ(units[0]->GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess);
  EXPECT_EQ(ReadAll(out + "/kept.mp4"), ReadAll(units[0]->GetRepairInfo()->GetOutputFile()));
}

}  // namespace
}  // namespace repair

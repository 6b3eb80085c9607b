/*
 * Checks the repair model through its public interface: the enums as Qt's meta-object system
 * exposes them, the change signals and JSON form of a file info and a repair unit, the choice of
 * reference metadata, and the index rules of the unit list. The tests share no fixture, just the
 * small helpers that build metadata and file infos or list enum keys. Signals are counted by a
 * QSignalSpy, whose count runs on to the end of the test, so later expectations build on earlier
 * calls.
 */
#include <QJsonDocument>
#include <QMetaEnum>
#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "model/global_enums.h"
#include "model/meta_data/image_meta_data.h"
#include "model/repair_unit/base_repair_unit.h"
#include "model/repair_unit/repair_unit_list.h"
#include "test_home.h"
#include "zorva_camera.h"

namespace repair {
namespace {

// Metadata that names a camera, as a parsed video's would.
class CameraMeta : public ImageMetaData {
 public:
  // Filling the base class's camera_ here gives metadata with a camera without parsing a file. A
  // null pointer is the case of metadata that names no camera.
  CameraMeta(const QString& path, const kovrender::ZorvaCamera* camera) : ImageMetaData(path) { camera_ = camera; }
};

std::shared_ptr<RepairFileInfo> Info(const QString& name, std::shared_ptr<BaseMetaData> refer = nullptr) {
  auto info = std::make_shared<RepairFileInfo>();
  info->SetDir("/cards");
  info->SetFileName(name);
  info->SetRepairReferMeta(std::move(refer));
  return info;
}

// Keys come in declaration order, so comparing the result with a list pins the order as well as
// the names.
QStringList Keys(const QMetaEnum& e) {
  QStringList keys;
  for (int i = 0; i < e.keyCount(); ++i) keys << e.key(i);
  return keys;
}

TEST(EnumsTest, NamespaceMetaObjectAsQmlSeesIt) {
  const QMetaObject& meta = repair::staticMetaObject;
  // ASSERT, because the loop below asks for enumerators 0 to 2.
  ASSERT_EQ(meta.enumeratorCount(), 3);
  const char* names[] = {"SaveError", "RepairError", "ImageAcceleration"};
  const int counts[] = {8, 28, 2};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(meta.enumerator(i).name(), names[i]);
    EXPECT_EQ(meta.enumerator(i).keyCount(), counts[i]);
    EXPECT_TRUE(meta.enumerator(i).isScoped());
  }
  EXPECT_EQ(Keys(meta.enumerator(0)), (QStringList{"NoError", "DirectoryIsReadOnly", "SourceFileExistError",
                                                    "SourceFileOpenError", "TargetFileOpenError",
                                                    "SaveProcessError", "Cancel", "DiskFull"}));
  // Position and value are pinned separately: key 5 has value 5, but key 26 has value 905.
  // Reordering the enum breaks the first kind of check, renumbering the second.
  const QMetaEnum errors = meta.enumerator(1);
  EXPECT_STREQ(errors.key(5), "RealRepairFail");
  EXPECT_EQ(errors.value(5), 5);
  EXPECT_STREQ(errors.key(26), "RepairedMp4FileInvalid");
  EXPECT_EQ(errors.value(26), 905);
  EXPECT_STREQ(errors.key(27), "RepairDiskFull");
  EXPECT_EQ(errors.value(27), 906);
  EXPECT_EQ(errors.keyToValue("VisionStabSuspended"), 303);

  const QMetaObject& unit = BaseRepairUnit::staticMetaObject;
  // Looked up by name, so the position of the enum inside the class is free to change. A missing
  // name gives an invalid QMetaEnum with no keys, which fails the comparison.
  const QMetaEnum status = unit.enumerator(unit.indexOfEnumerator("Status"));
  EXPECT_EQ(Keys(status), (QStringList{"UnRepair", "Repairing", "WaitRepair", "RepairSuccess", "RepairFailed"}));
  EXPECT_TRUE(status.isScoped());
  EXPECT_EQ(Keys(unit.enumerator(unit.indexOfEnumerator("RenderType"))),
            (QStringList{"Unknown", "Plain", "SingleFishEye", "Pano"}));
  EXPECT_EQ(Keys(unit.enumerator(unit.indexOfEnumerator("Type"))),
            (QStringList{"Invalid", "Image", "SingleFileVideo", "DualFileVideo"}));
  EXPECT_EQ(Keys(unit.enumerator(unit.indexOfEnumerator("SaveStatus"))),
            (QStringList{"UnSave", "Saving", "SaveSuccess", "SaveFailed"}));
  const QMetaObject& info = RepairFileInfo::staticMetaObject;
  EXPECT_EQ(Keys(info.enumerator(info.indexOfEnumerator("Type"))), (QStringList{"Image", "Video"}));
}

TEST(EnumsTest, PhaseCodesJoinTheirGroup) {
  // Code 3 of this group must land on VisionStabSuspended, which the test above pins at 303.
  EXPECT_EQ(PhaseError(RepairError::VisionStabErrorOffset, 3), RepairError::VisionStabSuspended);
  EXPECT_EQ(PhaseError(RepairError::FileExportErrorOffset, 4), RepairError::FileExportCancelExport);
  // Phase code 0 gives plain NoError, not the group's offset value.
  EXPECT_EQ(PhaseError(RepairError::VSlamErrorOffset, 0), RepairError::NoError);
}

TEST(RepairFileInfoTest, InitialValuesAndPath) {
  RepairFileInfo a, b;
  EXPECT_EQ(a.GetType(), RepairFileInfo::Type::Video);
  EXPECT_EQ(a.GetThumbnailId().size(), 36);
  EXPECT_NE(a.GetThumbnailId(), b.GetThumbnailId());
  // The path stays empty while folder and name are both empty. Once one of them is set the
  // separator is always written, which gives "/x.mp4" without a folder and "/d/" without a name.
  EXPECT_EQ(a.GetFilePath(), "");
  a.SetFileName("x.mp4");
  EXPECT_EQ(a.GetFilePath(), "/x.mp4");
  a.SetDir("/d");
  EXPECT_EQ(a.GetFilePath(), "/d/x.mp4");
  a.SetFileName("");
  EXPECT_EQ(a.GetFilePath(), "/d/");
}

TEST(RepairUnitTest, SettersSignalOnlyOnChange) {
  BaseRepairUnit unit;
  QSignalSpy progress(&unit, &BaseRepairUnit::repairProgressChanged);
  QSignalSpy duration(&unit, &BaseRepairUnit::outputFileDurationChanged);
  QSignalSpy status(&unit, &BaseRepairUnit::statusChanged);
  QSignalSpy info(&unit, &BaseRepairUnit::repairInfoChanged);

  // 0 is the starting value, so this call is silent. Of the three calls just the step from 0 to
  // 150 signals.
  unit.SetRepairProgress(0);
  unit.SetRepairProgress(150);  // stored without clamping
  unit.SetRepairProgress(150);
  EXPECT_EQ(progress.count(), 1);
  EXPECT_EQ(unit.GetRepairProgress(), 150);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  unit.SetOutputFileDuration(0.0);
  unit.SetOutputFileDuration(nan);
  EXPECT_EQ(duration.count(), 1);
  // The signal carries the new value as its first argument.
  EXPECT_TRUE(std::isnan(duration.at(0).at(0).toDouble()));
  unit.SetOutputFileDuration(nan);  // any difference counts; NaN never equals NaN
  EXPECT_EQ(duration.count(), 2);
  unit.SetOutputFileDuration(1.5);
  EXPECT_EQ(duration.count(), 3);

  unit.SetStatus(BaseRepairUnit::Status::UnRepair);
  unit.SetStatus(BaseRepairUnit::Status::Repairing);
  EXPECT_EQ(status.count(), 1);

  auto file = std::make_shared<RepairFileInfo>();
  unit.SetRepairInfo(file);
  // The same pointer again is silent, while another file info is a change: three calls, two
  // signals.
  unit.SetRepairInfo(file);
  unit.SetRepairInfo(std::make_shared<RepairFileInfo>());
  EXPECT_EQ(info.count(), 2);

  // The QML write path goes through the same setter.
  EXPECT_TRUE(unit.setProperty("repairProgress", 150));
  // setProperty returned true although nothing changed, because it reports that the property
  // exists and took the value, not that a signal was sent.
  EXPECT_EQ(progress.count(), 1);
  EXPECT_TRUE(unit.setProperty("repairProgress", 20));
  EXPECT_EQ(progress.count(), 2);
  EXPECT_TRUE(unit.GetEnableStab());
  EXPECT_FALSE(unit.GetIsOnlyRepairFile());
  // A kept repair after a failed export is a repaired-files result; after a failed stabilisation
  // the export is the result.
  QSignalSpy phase(&unit, &BaseRepairUnit::failedPhaseChanged);
  unit.SetFailedPhase(BaseRepairUnit::Phase::ExportPhase);
  unit.SetFailedPhase(BaseRepairUnit::Phase::ExportPhase);
  EXPECT_EQ(phase.count(), 1);
  EXPECT_TRUE(unit.GetIsOnlyRepairFile());
  unit.SetFailedPhase(BaseRepairUnit::Phase::StabPhase);
  EXPECT_FALSE(unit.GetIsOnlyRepairFile());
  // The answer follows the current phase and does not stick once an export has failed.
  unit.SetFailedPhase(BaseRepairUnit::Phase::NoPhase);
  EXPECT_FALSE(unit.GetIsOnlyRepairFile());
  QSignalSpy cause(&unit, &BaseRepairUnit::failedCauseChanged);
  unit.SetFailedCause(BaseRepairUnit::PhaseCause::DiskFull);
  unit.SetFailedCause(BaseRepairUnit::PhaseCause::DiskFull);
  EXPECT_EQ(cause.count(), 1);
}

TEST(RepairUnitTest, JsonRoundTrip) {
  RepairFileInfo info;
  info.setObjectName("named");
  info.SetDir("/d");
  info.SetFileName("VID_20220101_120000_00_001.mp4");
  info.SetWidth(2944);
  info.SetHeight(2880);
  // Larger than 32 bits can hold (4294967295 at most), so a size narrowed on its way through JSON
  // would show. It is still below the limit up to which a double is exact.
  info.SetFileSize(123456789012ull);
  info.SetDuration(12.25);
  // Video is the initial type, so a type lost in the round trip would show as Video.
  info.SetType(RepairFileInfo::Type::Image);
  const QJsonObject json = info.SerializeToJson();
  // objectName belongs to QObject itself and must stay out of the JSON, even when set.
  EXPECT_FALSE(json.contains("objectName"));
  for (const char* key : {"type", "dir", "fileName", "width", "height", "fileSize", "duration", "referFile",
                          "outputFile", "repairMeta", "repairReferMeta", "repairFinishMeta", "thumbnailId"})
    EXPECT_TRUE(json.contains(key)) << key;
  // Together with the key list this rules out extra keys, so a newly serialised property has to be
  // added to both.
  EXPECT_EQ(json.size(), 13);

  RepairFileInfo copy;
  QSignalSpy width(&copy, &RepairFileInfo::widthChanged);
  QSignalSpy dir(&copy, &RepairFileInfo::dirChanged);
  // A partial object changes just the fields it names: the width signals, the folder does not. An
  // unknown key is passed over and the call still succeeds, as it does for an empty object.
  EXPECT_TRUE(copy.DeserializeFromJson(QJsonObject{{"width", 640}, {"unknown", 1}}));
  EXPECT_EQ(copy.GetWidth(), 640);
  EXPECT_EQ(width.count(), 1);
  EXPECT_EQ(dir.count(), 0);
  EXPECT_TRUE(copy.DeserializeFromJson(QJsonObject{}));
  EXPECT_EQ(width.count(), 1);

  EXPECT_TRUE(copy.DeserializeFromJson(json));
  EXPECT_EQ(copy.GetDir(), "/d");
  EXPECT_EQ(copy.GetFileName(), info.GetFileName());
  EXPECT_EQ(copy.GetHeight(), 2880);
  EXPECT_EQ(copy.GetFileSize(), 123456789012ull);
  EXPECT_EQ(copy.GetDuration(), 12.25);
  EXPECT_EQ(copy.GetType(), RepairFileInfo::Type::Image);
  // The id in the JSON replaces the one the copy generated for itself.
  EXPECT_EQ(copy.GetThumbnailId(), info.GetThumbnailId());
  EXPECT_EQ(copy.ToString(), info.ToString());

  BaseRepairUnit unit;
  unit.SetStatus(BaseRepairUnit::Status::RepairFailed);
  // The value of this error (905) differs from its position (26), so mixing up the two in the JSON
  // would be caught.
  unit.SetRepairError(RepairError::RepairedMp4FileInvalid);
  unit.SetSaveError(SaveError::Cancel);
  BaseRepairUnit unitCopy;
  EXPECT_TRUE(unitCopy.DeserializeFromJson(unit.SerializeToJson()));
  EXPECT_EQ(unitCopy.GetStatus(), BaseRepairUnit::Status::RepairFailed);
  EXPECT_EQ(unitCopy.GetRepairError(), RepairError::RepairedMp4FileInvalid);
  EXPECT_EQ(unitCopy.GetSaveError(), SaveError::Cancel);
  unit.SetRecoveredShare(0.5);
  unit.SetRecoveredDuration(4.25);
  EXPECT_TRUE(unitCopy.DeserializeFromJson(unit.SerializeToJson()));
  EXPECT_EQ(unitCopy.GetRecoveredShare(), 0.5);
  EXPECT_EQ(unitCopy.GetRecoveredDuration(), 4.25);
  unit.SetFailedPhase(BaseRepairUnit::Phase::ExportPhase);
  EXPECT_TRUE(unitCopy.DeserializeFromJson(unit.SerializeToJson()));
  EXPECT_EQ(unitCopy.GetFailedPhase(), BaseRepairUnit::Phase::ExportPhase);
  unit.SetFailedCause(BaseRepairUnit::PhaseCause::LensDataUnusable);
  EXPECT_TRUE(unitCopy.DeserializeFromJson(unit.SerializeToJson()));
  EXPECT_EQ(unitCopy.GetFailedCause(), BaseRepairUnit::PhaseCause::LensDataUnusable);
  EXPECT_EQ(unit.SerializeToJson().size(), 22);

  ImageMetaData meta("/none.jpg");
  // Metadata built from a path alone gives an empty JSON object: the path is not part of it.
  EXPECT_EQ(meta.ToString(), "{}");
  EXPECT_EQ(meta.ToStdString(), "{}");
  EXPECT_NE(qobject_cast<JsonSerializableData*>(&meta), nullptr);
}

TEST(RepairUnitTest, KindsAndValidReference) {
  auto plain = std::make_shared<CameraMeta>("/r.mp4", nullptr);
  auto camera = std::make_shared<CameraMeta>("/r2.mp4", kovrender::ZorvaCamera::Yul3);

  SingleFileVideoRepairUnit single(Info("a.mp4", plain));
  EXPECT_EQ(single.GetType(), BaseRepairUnit::Type::SingleFileVideo);
  EXPECT_EQ(single.GetAllRepairInfos().size(), 1u);
  // The reference does have metadata, but without a camera it does not count as valid.
  EXPECT_EQ(single.GetValidReferMeta(), nullptr);

  DualFileVideoRepairUnit lone(Info("a_00_.mp4", camera), nullptr);
  EXPECT_EQ(lone.GetType(), BaseRepairUnit::Type::DualFileVideo);
  EXPECT_FALSE(lone.HasDual());
  // A missing second file leaves a list of one, not a list with a null entry.
  EXPECT_EQ(lone.GetAllRepairInfos().size(), 1u);
  EXPECT_EQ(lone.GetValidReferMeta(), camera);

  // The files are tried in order. One without a file name is passed over even if its metadata
  // names a camera, and the expected result is compared by pointer.
  const struct {
    const char* name;
    std::shared_ptr<RepairFileInfo> first, second;
    std::shared_ptr<BaseMetaData> expected;
  } table[] = {
      {"no camera in either", Info("a", plain), Info("b", plain), nullptr},
      {"second names a camera", Info("a", plain), Info("b", camera), camera},
      {"first has no file name", Info("", camera), Info("b", nullptr), nullptr},
      {"first wins", Info("a", camera), Info("b", std::make_shared<CameraMeta>("/x", kovrender::ZorvaCamera::Norv)),
       camera},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    DualFileVideoRepairUnit unit(row.first, row.second);
    ASSERT_EQ(unit.GetAllRepairInfos().size(), 2u);
    EXPECT_EQ(unit.GetAllRepairInfos()[0], row.first);
    EXPECT_EQ(unit.GetValidReferMeta(), row.expected);
  }
  EXPECT_FALSE(camera->IsOstraSeries());
  EXPECT_TRUE(CameraMeta("/n", kovrender::ZorvaCamera::Norv).IsOstraSeries());
}

TEST(RepairUnitListTest, IndexCases) {
  // Index -1 appends and 0 up to the size inserts, so a list of two takes 0, 1 and 2 but refuses 3
  // and -2.
  const struct {
    const char* name;
    int initial;
    int index;
    bool added;
    int signalled;  // -1: none
  } adds[] = {
      {"append to empty", 0, -1, true, 0}, {"append", 2, -1, true, 2},  {"at size", 2, 2, true, 2},
      {"front", 2, 0, true, 0},            {"beyond size", 2, 3, false, -1}, {"minus two", 2, -2, false, -1},
  };
  for (const auto& row : adds) {
    SCOPED_TRACE(row.name);
    RepairUnitList list;
    for (int i = 0; i < row.initial; ++i) list.AddUnit(std::make_shared<BaseRepairUnit>(), -1);
    // Attached after the list is filled, so the count covers just the insertion under test.
    QSignalSpy added(&list, &RepairUnitList::unitAdded);
    auto unit = std::make_shared<BaseRepairUnit>();
    EXPECT_EQ(list.AddUnit(unit, row.index), row.added);
    EXPECT_EQ(list.GetUnits().size(), static_cast<size_t>(row.initial + (row.added ? 1 : 0)));
    if (row.signalled < 0) {
      EXPECT_EQ(added.count(), 0);
    } else {
      ASSERT_EQ(added.count(), 1);
      // The signal gives the real position, not the argument: appending with -1 to a list of two
      // reports 2.
      EXPECT_EQ(added.at(0).at(0).toInt(), row.signalled);
      EXPECT_EQ(list.GetUnit(row.signalled), unit);
    }
  }

  RepairUnitList list;
  QSignalSpy removing(&list, &RepairUnitList::beforeUnitRemove);
  EXPECT_FALSE(list.AddUnit(nullptr, -1));
  EXPECT_FALSE(list.RemoveUnit(0));
  EXPECT_EQ(removing.count(), 0);
  EXPECT_EQ(list.GetUnit(0), nullptr);
  auto first = std::make_shared<BaseRepairUnit>();
  list.AddUnit(first, -1);
  list.AddUnit(std::make_shared<BaseRepairUnit>(), -1);
  bool presentDuringSignal = false;
  // The slot runs inside the emit, so it sees the list as listeners do: the unit is still at its
  // index and can be read before it goes.
  QObject::connect(&list, &RepairUnitList::beforeUnitRemove,
                   [&](int index) { presentDuringSignal = list.GetUnit(index) == first; });
  EXPECT_TRUE(list.RemoveUnit(0));
  EXPECT_TRUE(presentDuringSignal);
  ASSERT_EQ(removing.count(), 1);
  EXPECT_EQ(removing.at(0).at(0).toInt(), 0);
  EXPECT_EQ(list.GetUnits().size(), 1u);
  // One unit is left, so index 1 equals the size. AddUnit accepts that position, RemoveUnit does
  // not.
  EXPECT_FALSE(list.RemoveUnit(1));
  EXPECT_EQ(list.GetUnit(-1), nullptr);
}

}  // namespace
}  // namespace repair

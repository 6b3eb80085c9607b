// One row of the repair list: a single file or the two files of a dual-lens
// take, with its repair and save states, errors, progress and output.
#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/base_model.h"
#include "model/global_enums.h"
#include "model/meta_data/base_meta_data.h"
#include "model/repair_unit/repair_file_info.h"

namespace repair {

// Holds the state that the interface shows for one row and does no repair, export or saving
// itself. Each property pairs a getter with a setter that signals changes, so bindings can follow
// it. The fields are independent: no setter adjusts another field, so the code that drives a run
// must keep status, progress, errors and output consistent. The setters take no lock, so calls
// from several threads need ordering by the caller.
class BaseRepairUnit : public BaseModel {
  Q_OBJECT
  Q_PROPERTY(Type type READ GetType WRITE SetType NOTIFY typeChanged)
  Q_PROPERTY(Status status READ GetStatus WRITE SetStatus NOTIFY statusChanged)
  Q_PROPERTY(bool enableStab READ GetEnableStab WRITE SetEnableStab NOTIFY enableStabChanged)
  Q_PROPERTY(repair::RepairError repairError READ GetRepairError WRITE SetRepairError NOTIFY repairErrorChanged)
  Q_PROPERTY(int repairProgress READ GetRepairProgress WRITE SetRepairProgress NOTIFY repairProgressChanged)
  Q_PROPERTY(QString repairCompleteTime READ GetRepairCompleteTime WRITE SetRepairCompleteTime NOTIFY repairCompleteTimeChanged)
  Q_PROPERTY(SaveStatus saveStatus READ GetSaveStatus WRITE SetSaveStatus NOTIFY saveStatusChanged)
  Q_PROPERTY(int saveProgress READ GetSaveProgress WRITE SetSaveProgress NOTIFY saveProgressChanged)
  Q_PROPERTY(repair::SaveError saveError READ GetSaveError WRITE SetSaveError NOTIFY saveErrorChanged)
  Q_PROPERTY(RenderType predictRenderType READ GetPredictRenderType WRITE SetPredictRenderType NOTIFY predictRenderTypeChanged)
  Q_PROPERTY(RenderType realRenderType READ GetRealRenderType WRITE SetRealRenderType NOTIFY realRenderTypeChanged)
  Q_PROPERTY(std::shared_ptr<repair::RepairFileInfo> repairInfo READ GetRepairInfo WRITE SetRepairInfo NOTIFY repairInfoChanged)
  Q_PROPERTY(QString outputFile READ GetOutputFile WRITE SetOutputFile NOTIFY outputFileChanged)
  Q_PROPERTY(std::shared_ptr<repair::BaseMetaData> repairFinishstableMeta READ GetRepairFinishstableMeta WRITE SetRepairFinishstableMeta NOTIFY repairFinishstableMetaChanged)
  Q_PROPERTY(quint64 outputFileSize READ GetOutputFileSize WRITE SetOutputFileSize NOTIFY outputFileSizeChanged)
  Q_PROPERTY(int outputFileWidth READ GetOutputFileWidth WRITE SetOutputFileWidth NOTIFY outputFileWidthChanged)
  Q_PROPERTY(int outputFileHeight READ GetOutputFileHeight WRITE SetOutputFileHeight NOTIFY outputFileHeightChanged)
  Q_PROPERTY(double outputFileDuration READ GetOutputFileDuration WRITE SetOutputFileDuration NOTIFY outputFileDurationChanged)
  // What the container repair gave back: the share (0 to 1) of the damaged media data that
  // became samples and the rebuilt recording's duration in seconds; 0 before a repair.
  Q_PROPERTY(double recoveredShare READ GetRecoveredShare WRITE SetRecoveredShare NOTIFY recoveredShareChanged)
  Q_PROPERTY(double recoveredDuration READ GetRecoveredDuration WRITE SetRecoveredDuration NOTIFY recoveredDurationChanged)
  Q_PROPERTY(Phase failedPhase READ GetFailedPhase WRITE SetFailedPhase NOTIFY failedPhaseChanged)
  Q_PROPERTY(PhaseCause failedCause READ GetFailedCause WRITE SetFailedCause NOTIFY failedCauseChanged)

 public:
  // Invalid is what a plain BaseRepairUnit starts with; the single and dual subclasses set their
  // own type in their constructors.
  enum class Type : int32_t { Invalid = 0, Image = 1, SingleFileVideo = 2, DualFileVideo = 3 };
  Q_ENUM(Type)
  enum class Status : int32_t { UnRepair = 0, Repairing = 1, WaitRepair = 2, RepairSuccess = 3, RepairFailed = 4 };
  // Compare these by equality, not by size: the numbers do not follow the course of a run, as
  // WaitRepair is 2 and Repairing is 1.
  Q_ENUM(Status)
  enum class SaveStatus : int32_t { UnSave = 0, Saving = 1, SaveSuccess = 2, SaveFailed = 3 };
  // Saving is tracked apart from repairing. Changing one status leaves the other as it was, so a
  // row can be RepairSuccess and SaveFailed at once.
  Q_ENUM(SaveStatus)
  enum class RenderType : int32_t { Unknown = 0, Plain = 1, SingleFishEye = 2, Pano = 3 };
  // Used twice, for the predicted type and for the real one, which are separate fields and may
  // differ.
  Q_ENUM(RenderType)
  // The phase after the container repair that failed or was refused while the run's result was
  // kept: the repaired files after the export, the export after the stabilisation (the repaired
  // files where no export is left).
  enum class Phase : int32_t { NoPhase = 0, ExportPhase = 1, StabPhase = 2 };
  // GetIsOnlyRepairFile reads this: ExportPhase alone makes it true, while StabPhase leaves the
  // decision to a comparison of output paths.
  Q_ENUM(Phase)
  // Why that phase failed, where the run knows better than its error code.
  enum class PhaseCause : int32_t { NoCause = 0, LensDataUnusable = 1, DiskFull = 2, NothingTracked = 3 };
  // Stored separately from the phase. Resetting the phase to NoPhase does not reset the cause, so
  // a caller that starts over has to set both.
  Q_ENUM(PhaseCause)

  BaseRepairUnit();

  // The override point for units with more than one file. The vector is a new copy on each call,
  // but its entries point to the same info objects that the unit holds.
  virtual std::vector<std::shared_ptr<RepairFileInfo>> GetAllRepairInfos();
  // The reference metadata of the first file whose reference names a camera.
  virtual std::shared_ptr<BaseMetaData> GetValidReferMeta();
  // The result is the repaired container files: no export or stabilisation was asked or none could
  // be made, or the export failed or was refused, or the stabilisation failed with no export left,
  // and the repair was kept.
  bool GetIsOnlyRepairFile() const;

  Type GetType() const { return type_; }
  Status GetStatus() const { return status_; }
  // True until changed. When false, GetIsOnlyRepairFile answers true whatever the output path is.
  bool GetEnableStab() const { return enableStab_; }
  repair::RepairError GetRepairError() const { return repairError_; }
  int32_t GetRepairProgress() const { return repairProgress_; }
  QString GetRepairCompleteTime() const { return repairCompleteTime_; }
  SaveStatus GetSaveStatus() const { return saveStatus_; }
  int32_t GetSaveProgress() const { return saveProgress_; }
  repair::SaveError GetSaveError() const { return saveError_; }
  RenderType GetPredictRenderType() const { return predictRenderType_; }
  RenderType GetRealRenderType() const { return realRenderType_; }
  // Returns a shared reference, so the info stays alive for the caller even if the unit is given
  // another one meanwhile. Null before one is set.
  std::shared_ptr<repair::RepairFileInfo> GetRepairInfo() const { return repairInfo_; }
  // The path of the row's result, not of a single file. It equals the first file's own output path
  // when nothing was rendered after the repair.
  QString GetOutputFile() const { return outputFile_; }
  std::shared_ptr<repair::BaseMetaData> GetRepairFinishstableMeta() const { return repairFinishstableMeta_; }
  quint64 GetOutputFileSize() const { return outputFileSize_; }
  int32_t GetOutputFileWidth() const { return outputFileWidth_; }
  int32_t GetOutputFileHeight() const { return outputFileHeight_; }
  double GetOutputFileDuration() const { return outputFileDuration_; }
  double GetRecoveredShare() const { return recoveredShare_; }
  double GetRecoveredDuration() const { return recoveredDuration_; }
  Phase GetFailedPhase() const { return failedPhase_; }
  PhaseCause GetFailedCause() const { return failedCause_; }

  void SetType(Type value);
  void SetStatus(Status value);
  void SetEnableStab(bool value);
  void SetRepairError(repair::RepairError value);
  // Stores the number as given, without a range check; the same holds for the save progress.
  void SetRepairProgress(int32_t value);
  void SetRepairCompleteTime(const QString& value);
  void SetSaveStatus(SaveStatus value);
  void SetSaveProgress(int32_t value);
  void SetSaveError(repair::SaveError value);
  void SetPredictRenderType(RenderType value);
  void SetRealRenderType(RenderType value);
  // Accepts null, which the reference search skips and GetIsOnlyRepairFile treats as no repaired
  // file.
  void SetRepairInfo(const std::shared_ptr<repair::RepairFileInfo>& value);
  void SetOutputFile(const QString& value);
  void SetRepairFinishstableMeta(const std::shared_ptr<repair::BaseMetaData>& value);
  void SetOutputFileSize(quint64 value);
  void SetOutputFileWidth(int32_t value);
  void SetOutputFileHeight(int32_t value);
  void SetOutputFileDuration(double value);
  // The value is not clamped, so the caller has to keep it between 0 and 1; a quarter recovered is
  // 0.25, not 25.
  void SetRecoveredShare(double value);
  void SetRecoveredDuration(double value);
  void SetFailedPhase(Phase value);
  void SetFailedCause(PhaseCause value);

 signals:
  // The signals that belong to a property carry the new value and are emitted after it is stored.
  void typeChanged(Type value);
  void statusChanged(Status value);
  void enableStabChanged(bool value);
  void repairErrorChanged(repair::RepairError value);
  void repairProgressChanged(int value);
  void repairCompleteTimeChanged(QString value);
  void saveStatusChanged(SaveStatus value);
  void saveProgressChanged(int value);
  void saveErrorChanged(repair::SaveError value);
  void predictRenderTypeChanged(RenderType value);
  void realRenderTypeChanged(RenderType value);
  // The pointer travels by value, so a queued delivery holds its own reference and the info
  // outlives a replacement in the unit.
  void repairInfoChanged(std::shared_ptr<repair::RepairFileInfo> value);
  void outputFileChanged(QString value);
  void repairFinishstableMetaChanged(std::shared_ptr<repair::BaseMetaData> value);
  void outputFileSizeChanged(quint64 value);
  void outputFileWidthChanged(int value);
  void outputFileHeightChanged(int value);
  void outputFileDurationChanged(double value);
  void recoveredShareChanged(double value);
  void recoveredDurationChanged(double value);
  void failedPhaseChanged(Phase value);
  void failedCauseChanged(PhaseCause value);
  // Unlike the signals above, this one and the next carry no value, belong to no property and are
  // not emitted by the setters.
  void stopSaveThread();
  void stopRepairThread();

 private:
  Type type_ = Type::Invalid;
  Status status_ = Status::UnRepair;
  // With this default and both paths empty, a fresh unit answers false in GetIsOnlyRepairFile: the
  // first test fails and an empty outputFile_ is not compared.
  bool enableStab_ = true;
  repair::RepairError repairError_ = repair::RepairError::NoError;
  int32_t repairProgress_ = 0;
  QString repairCompleteTime_;
  SaveStatus saveStatus_ = SaveStatus::UnSave;
  int32_t saveProgress_ = 0;
  repair::SaveError saveError_ = repair::SaveError::NoError;
  RenderType predictRenderType_ = RenderType::Unknown;
  RenderType realRenderType_ = RenderType::Unknown;
  // The only file of a single unit and the first of a dual one.
  std::shared_ptr<repair::RepairFileInfo> repairInfo_;
  QString outputFile_;
  std::shared_ptr<repair::BaseMetaData> repairFinishstableMeta_;
  // Size, width, height and duration of the output are set one by one and are not read from
  // outputFile_, so a new path does not refresh them.
  quint64 outputFileSize_ = 0;
  int32_t outputFileWidth_ = 0;
  int32_t outputFileHeight_ = 0;
  double outputFileDuration_ = 0;
  double recoveredShare_ = 0;
  double recoveredDuration_ = 0;
  // NoPhase together with NoCause is the state of a run without a failed later phase.
  Phase failedPhase_ = Phase::NoPhase;
  PhaseCause failedCause_ = PhaseCause::NoCause;
};

// Adds nothing but the constructor; the one-entry file list of the base already fits it.
class SingleFileVideoRepairUnit : public BaseRepairUnit {
  Q_OBJECT

 public:
  // Explicit, so that an info pointer is not turned into a unit by accident.
  explicit SingleFileVideoRepairUnit(std::shared_ptr<RepairFileInfo> info);
};

// Keeps the second file of a take beside the base's repairInfo_. GetIsOnlyRepairFile is not
// virtual and compares with the first file's output, so outputFile_ must hold that path when the
// repaired files are the result.
class DualFileVideoRepairUnit : public BaseRepairUnit {
  Q_OBJECT
  Q_PROPERTY(std::shared_ptr<repair::RepairFileInfo> dualRepairInfo READ GetDualRepairInfo WRITE SetDualRepairInfo NOTIFY dualRepairInfoChanged)

 public:
  DualFileVideoRepairUnit(std::shared_ptr<RepairFileInfo> first, std::shared_ptr<RepairFileInfo> second);

  // Through this override the base's GetValidReferMeta also searches the second file.
  std::vector<std::shared_ptr<RepairFileInfo>> GetAllRepairInfos() override;
  // The type does not tell this: a unit built with a null second file is still DualFileVideo.
  bool HasDual() const { return dualRepairInfo_ != nullptr; }

  std::shared_ptr<repair::RepairFileInfo> GetDualRepairInfo() const { return dualRepairInfo_; }
  void SetDualRepairInfo(const std::shared_ptr<repair::RepairFileInfo>& value);

 signals:
  void dualRepairInfoChanged(std::shared_ptr<repair::RepairFileInfo> value);

 private:
  // May be null at any time, so check HasDual or the pointer before use.
  std::shared_ptr<repair::RepairFileInfo> dualRepairInfo_;
};

}  // namespace repair

/*
 * Keeps the state of a repair row and tells listeners when it changes. Each setter compares,
 * stores and then emits, so a repeated value causes no signal and a slot that reads the getter
 * already sees the new value. The questions about a row's files go through the virtual
 * GetAllRepairInfos, which lets the dual unit add its second file without changing the search for
 * a reference. The constructors of both subclasses use the same setters, with signals blocked.
 */
#include "model/repair_unit/base_repair_unit.h"

#include <QSignalBlocker>

namespace repair {

BaseRepairUnit::BaseRepairUnit() = default;

// The list has one entry even when no info was set, and that entry is then null, so callers have
// to check it.
std::vector<std::shared_ptr<RepairFileInfo>> BaseRepairUnit::GetAllRepairInfos() { return {repairInfo_}; }

// Walks the files in list order and skips a null info, one without a file name, and a reference
// that is missing or has no camera type. In a dual unit the first file therefore wins when both
// qualify. Null means that no file has a usable reference.
std::shared_ptr<BaseMetaData> BaseRepairUnit::GetValidReferMeta() {
  for (const auto& info : GetAllRepairInfos()) {
    if (!info || info->GetFileName().isEmpty()) continue;
    const auto meta = info->GetRepairReferMeta();
    if (meta && meta->GetCamType() != nullptr) return meta;
  }
  return nullptr;
}

bool BaseRepairUnit::GetIsOnlyRepairFile() const {
  // Either condition settles the answer without looking at paths. A StabPhase failure does not,
  // because an export may still be the result.
  if (!enableStab_ || failedPhase_ == Phase::ExportPhase) return true;
  // A run that rendered nothing (nothing to render, or a failed stabilisation whose input, the
  // export, was not left) has the repaired files as its result.
  return repairInfo_ && !outputFile_.isEmpty() && outputFile_ == repairInfo_->GetOutputFile();
}

// The early return also ends loops: a slot that sets the same value again from the signal stops
// here.
void BaseRepairUnit::SetType(Type value) {
  if (type_ == value) return;
  type_ = value;
  emit typeChanged(type_);
}

void BaseRepairUnit::SetStatus(Status value) {
  if (status_ == value) return;
  status_ = value;
  emit statusChanged(status_);
}

void BaseRepairUnit::SetEnableStab(bool value) {
  if (enableStab_ == value) return;
  enableStab_ = value;
  emit enableStabChanged(enableStab_);
}

void BaseRepairUnit::SetRepairError(repair::RepairError value) {
  if (repairError_ == value) return;
  repairError_ = value;
  emit repairErrorChanged(repairError_);
}

void BaseRepairUnit::SetRepairProgress(int32_t value) {
  if (repairProgress_ == value) return;
  repairProgress_ = value;
  emit repairProgressChanged(repairProgress_);
}

void BaseRepairUnit::SetRepairCompleteTime(const QString& value) {
  if (repairCompleteTime_ == value) return;
  repairCompleteTime_ = value;
  emit repairCompleteTimeChanged(repairCompleteTime_);
}

void BaseRepairUnit::SetSaveStatus(SaveStatus value) {
  if (saveStatus_ == value) return;
  saveStatus_ = value;
  emit saveStatusChanged(saveStatus_);
}

void BaseRepairUnit::SetSaveProgress(int32_t value) {
  if (saveProgress_ == value) return;
  saveProgress_ = value;
  emit saveProgressChanged(saveProgress_);
}

void BaseRepairUnit::SetSaveError(repair::SaveError value) {
  if (saveError_ == value) return;
  saveError_ = value;
  emit saveErrorChanged(saveError_);
}

void BaseRepairUnit::SetPredictRenderType(RenderType value) {
  if (predictRenderType_ == value) return;
  predictRenderType_ = value;
  emit predictRenderTypeChanged(predictRenderType_);
}

void BaseRepairUnit::SetRealRenderType(RenderType value) {
  if (realRenderType_ == value) return;
  realRenderType_ = value;
  emit realRenderTypeChanged(realRenderType_);
}

// Compares pointers, not contents. Changes inside the same info object are announced by that
// object's own signals, not by this one.
void BaseRepairUnit::SetRepairInfo(const std::shared_ptr<repair::RepairFileInfo>& value) {
  if (repairInfo_ == value) return;
  repairInfo_ = value;
  emit repairInfoChanged(repairInfo_);
}

void BaseRepairUnit::SetOutputFile(const QString& value) {
  if (outputFile_ == value) return;
  outputFile_ = value;
  emit outputFileChanged(outputFile_);
}

// As with the repair info, a new object with equal contents still counts as a change.
void BaseRepairUnit::SetRepairFinishstableMeta(const std::shared_ptr<repair::BaseMetaData>& value) {
  if (repairFinishstableMeta_ == value) return;
  repairFinishstableMeta_ = value;
  emit repairFinishstableMetaChanged(repairFinishstableMeta_);
}

void BaseRepairUnit::SetOutputFileSize(quint64 value) {
  if (outputFileSize_ == value) return;
  outputFileSize_ = value;
  emit outputFileSizeChanged(outputFileSize_);
}

void BaseRepairUnit::SetOutputFileWidth(int32_t value) {
  if (outputFileWidth_ == value) return;
  outputFileWidth_ = value;
  emit outputFileWidthChanged(outputFileWidth_);
}

void BaseRepairUnit::SetOutputFileHeight(int32_t value) {
  if (outputFileHeight_ == value) return;
  outputFileHeight_ = value;
  emit outputFileHeightChanged(outputFileHeight_);
}

void BaseRepairUnit::SetOutputFileDuration(double value) {
  // An exact comparison without tolerance, so the smallest difference emits. NaN differs from
  // itself, so setting it emits on each call.
  if (!(outputFileDuration_ != value)) return;
  outputFileDuration_ = value;
  emit outputFileDurationChanged(outputFileDuration_);
}

void BaseRepairUnit::SetRecoveredShare(double value) {
  if (!(recoveredShare_ != value)) return;
  recoveredShare_ = value;
  emit recoveredShareChanged(recoveredShare_);
}

void BaseRepairUnit::SetRecoveredDuration(double value) {
  if (!(recoveredDuration_ != value)) return;
  recoveredDuration_ = value;
  emit recoveredDurationChanged(recoveredDuration_);
}

void BaseRepairUnit::SetFailedPhase(Phase value) {
  if (failedPhase_ == value) return;
  failedPhase_ = value;
  emit failedPhaseChanged(failedPhase_);
}

void BaseRepairUnit::SetFailedCause(PhaseCause value) {
  if (failedCause_ == value) return;
  failedCause_ = value;
  emit failedCauseChanged(failedCause_);
}

SingleFileVideoRepairUnit::SingleFileVideoRepairUnit(std::shared_ptr<RepairFileInfo> info) {
  // Constructors emit nothing: nobody is connected yet, but keep it so.
  const QSignalBlocker blocker(this);
  // The setters run while the blocker is alive; it restores the previous signal state when the
  // constructor returns.
  SetType(Type::SingleFileVideo);
  SetRepairInfo(std::move(info));
}

// The second file goes straight into its member and the first through the base setter. The second
// may be null, and the unit then lists one file.
DualFileVideoRepairUnit::DualFileVideoRepairUnit(std::shared_ptr<RepairFileInfo> first,
                                                 std::shared_ptr<RepairFileInfo> second)
    : dualRepairInfo_(std::move(second)) {
  const QSignalBlocker blocker(this);
  SetType(Type::DualFileVideo);
  SetRepairInfo(std::move(first));
}

// Order matters to GetValidReferMeta: the first file comes before the second. A null second file
// is left out, while a null first file stays in the list.
std::vector<std::shared_ptr<RepairFileInfo>> DualFileVideoRepairUnit::GetAllRepairInfos() {
  if (dualRepairInfo_) return {GetRepairInfo(), dualRepairInfo_};
  return {GetRepairInfo()};
}

// Setting null shortens the list from GetAllRepairInfos to one entry; the unit's type stays
// DualFileVideo.
void DualFileVideoRepairUnit::SetDualRepairInfo(const std::shared_ptr<repair::RepairFileInfo>& value) {
  if (dualRepairInfo_ == value) return;
  dualRepairInfo_ = value;
  emit dualRepairInfoChanged(dualRepairInfo_);
}

}  // namespace repair

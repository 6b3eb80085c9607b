/*
 * Describes one file of a repair row: where it lies, its measures, its reference and output paths,
 * and its metadata before, during and after repair. Setters store and signal only a real change.
 * The full path is not stored but joined from directory and name on request, so it cannot lag
 * behind either.
 */
#include "model/repair_unit/repair_file_info.h"

#include "util/useful_tool.h"

namespace repair {

// The id comes from the object, not from the file, so two infos for the same file start with
// different ids.
RepairFileInfo::RepairFileInfo() : thumbnailId_(UsefulTool::NewUuid()) {}

// Joins "/a" and "b.mp4" to "/a/b.mp4". The directory is expected without a slash at its end, as
// one is added here.
QString RepairFileInfo::GetFilePath() const {
  if (dir_.isEmpty() && fileName_.isEmpty()) return QString();
  return dir_ + "/" + fileName_;
}

void RepairFileInfo::SetType(Type value) {
  if (type_ == value) return;
  type_ = value;
  emit typeChanged(type_);
}

// This also changes the result of GetFilePath, which has no signal emitted here; listeners follow
// dirChanged and fileNameChanged.
void RepairFileInfo::SetDir(const QString& value) {
  if (dir_ == value) return;
  dir_ = value;
  emit dirChanged(dir_);
}

void RepairFileInfo::SetFileName(const QString& value) {
  if (fileName_ == value) return;
  fileName_ = value;
  emit fileNameChanged(fileName_);
}

void RepairFileInfo::SetWidth(int32_t value) {
  if (width_ == value) return;
  width_ = value;
  emit widthChanged(width_);
}

void RepairFileInfo::SetHeight(int32_t value) {
  if (height_ == value) return;
  height_ = value;
  emit heightChanged(height_);
}

void RepairFileInfo::SetFileSize(quint64 value) {
  if (fileSize_ == value) return;
  fileSize_ = value;
  emit fileSizeChanged(fileSize_);
}

void RepairFileInfo::SetDuration(double value) {
  // Exact comparison; NaN never equals itself and so emits on each call.
  if (!(duration_ != value)) return;
  duration_ = value;
  emit durationChanged(duration_);
}

void RepairFileInfo::SetReferFile(const QString& value) {
  if (referFile_ == value) return;
  referFile_ = value;
  emit referFileChanged(referFile_);
}

void RepairFileInfo::SetOutputFile(const QString& value) {
  if (outputFile_ == value) return;
  outputFile_ = value;
  emit outputFileChanged(outputFile_);
}

// The three metadata setters compare pointers, so filling an object already set here signals
// nothing.
void RepairFileInfo::SetRepairMeta(const std::shared_ptr<repair::BaseMetaData>& value) {
  if (repairMeta_ == value) return;
  repairMeta_ = value;
  emit repairMetaChanged(repairMeta_);
}

void RepairFileInfo::SetRepairReferMeta(const std::shared_ptr<repair::BaseMetaData>& value) {
  if (repairReferMeta_ == value) return;
  repairReferMeta_ = value;
  emit repairReferMetaChanged(repairReferMeta_);
}

void RepairFileInfo::SetRepairFinishMeta(const std::shared_ptr<repair::BaseMetaData>& value) {
  if (repairFinishMeta_ == value) return;
  repairFinishMeta_ = value;
  emit repairFinishMetaChanged(repairFinishMeta_);
}

void RepairFileInfo::SetThumbnailId(const QString& value) {
  if (thumbnailId_ == value) return;
  thumbnailId_ = value;
  emit thumbnailIdChanged(thumbnailId_);
}

}  // namespace repair

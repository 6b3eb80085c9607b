// Copying repaired results out of the temporary folder.
#include <QDir>
#include <QFileInfo>
#include <QRegExp>
#include <algorithm>

#include "llog.h"
#include "model/repair_unit/repair_unit_list.h"
#include "module/data_report/report.h"
#include "module/file_repair/file_repair.h"
#include "util/path_util.h"
#include "util/save_file.h"
#include "view_model/footage_view_model.h"
#include "view_model/repair_list_filters.h"

namespace repair {
namespace {

const char kSaveAll[] = "save_all";
const char kCancelSave[] = "cancel_save";
const char kCancelSaveAll[] = "cancel_save_all";

using SaveStatus = BaseRepairUnit::SaveStatus;

bool IsCameraName(const QString& name) {
  QRegExp pattern(R"((VID|PRO_VID)_\d{8}_\d{6}_(00|10)_\d{3}\.(mp4|zorv))", Qt::CaseInsensitive);
  return pattern.exactMatch(name);
}

// A file not there yet is named by its folder's canonical path.
QString Normal(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return folder.isEmpty() ? info.absoluteFilePath() : folder + "/" + info.fileName();
}

// Whether `target`, found in a folder that ignores case (FAT, exFAT), is the listed `input` of another
// case: the folder lists the input's name and not the target's.
bool SameEntryOfAnotherCase(const QString& target, const QString& input) {
  const QFileInfo at(target), listed(input);
  if (at.fileName() == listed.fileName() || at.fileName().compare(listed.fileName(), Qt::CaseInsensitive) != 0)
    return false;
  if (Normal(at.absolutePath()) != Normal(listed.absolutePath()) || !at.exists()) return false;
  const QStringList names = at.absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System);
  return names.contains(listed.fileName()) && !names.contains(at.fileName());
}

// What a save copies: the exported result, or the repaired container(s).
struct CopySources {
  bool has_source = true;  // images and invalid units have nothing to copy
  QString first, second, lens_tag;
};

CopySources SourcesOf(const std::shared_ptr<BaseRepairUnit>& unit) {
  CopySources sources;
  const auto main = unit->GetRepairInfo();
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  if (!unit->GetIsOnlyRepairFile()) {
    sources.first = unit->GetOutputFile();
  } else if (unit->GetType() == BaseRepairUnit::Type::SingleFileVideo) {
    sources.first = main ? main->GetOutputFile() : QString();
  } else if (unit->GetType() == BaseRepairUnit::Type::DualFileVideo && dual != nullptr) {
    sources.first = main ? main->GetOutputFile() : QString();
    if (dual->HasDual()) {
      const QString other = dual->GetDualRepairInfo()->GetOutputFile();
      if (sources.first.isEmpty()) {
        sources.first = other;
      } else if (!other.isEmpty()) {
        sources.second = other;
        sources.lens_tag = FootageViewModel::GetLensTag(dual->GetDualRepairInfo()->GetFileName());
        // A second lens file of another name: the first file's own lens mark tells the order.
        const QString own = main ? FootageViewModel::GetLensTag(main->GetFileName()) : QString();
        if (sources.lens_tag.isEmpty() && !own.isEmpty()) sources.lens_tag = own == "1000" ? "0010" : "1000";
      }
    }
  } else {
    sources.has_source = false;
  }
  return sources;
}

// The files a save to `target` writes.
QStringList TargetsOf(const CopySources& sources, const QString& target) {
  if (sources.second.isEmpty()) return {target};
  const auto both = SaveFile::DualTargets(target, sources.lens_tag);
  return {both.first, both.second};
}

// Whether a file is at `target` (a link counts, also one to nothing).
bool Taken(const QString& target) {
  const QFileInfo info(target);
  return info.exists() || info.isSymLink();
}

// Whether a target other than the one the user was asked about is taken.
bool UnaskedTargetTaken(const QStringList& targets, const QString& asked) {
  const QString normal = Normal(asked);
  return std::any_of(targets.begin(), targets.end(),
                     [&normal](const QString& target) { return Normal(target) != normal && Taken(target); });
}

// "name (n).ext" in the folder of `target`.
QString Numbered(const QString& target, int n) {
  const int slash = target.lastIndexOf('/');
  const int dot = target.lastIndexOf('.');
  const int at = dot > slash ? dot : target.size();
  return target.left(at) + QString(" (%1)").arg(n) + target.mid(at);
}

}  // namespace

QString FootageViewModel::GetSaveErrorType(SaveError error) {
  switch (static_cast<int>(error)) {
    case 0: return "save.no_error";
    case 1: return "save.directory_is_read_only";
    case 2: return "save.source_file_exist_error";
    case 3: return "save.source_file_open_error";
    case 4: return "save.target_file_open_error";
    case 5: return "save.save_process_error";
    case 6: return "save.cancel_by_user";
    case 7: return "save.disk_full";
    default:
      LOG(3) << "unknown save error : " << static_cast<int>(error);
      return "";
  }
}

QString FootageViewModel::getSaveErrorText(int error_index) const {
  return GetSaveErrorType(static_cast<SaveError>(error_index));
}

QString FootageViewModel::GetLensTag(const QString& second_name) {
  if (!IsCameraName(second_name)) return "";
  return second_name.contains("_00_") ? "1000" : "0010";
}

void FootageViewModel::SetSavingNum(int value) {
  savingNum = value;
  emit savingNumChanged(value);
}

bool FootageViewModel::isSaving() const {
  // A save whose row was removed goes on until it has ended: it still counts.
  if (savingNum > 0) return true;
  for (int row = 0; row < rowCount(); ++row) {
    if (index(row, 0).data(SaveStatusRole).toInt() == static_cast<int>(SaveStatus::Saving)) return true;
  }
  return false;
}

int FootageViewModel::UnsavedResultCount() const {
  int unsaved = 0;
  for (const auto& unit : repair_unit_list_->GetUnits()) {
    if (unit != nullptr && unit->GetStatus() == BaseRepairUnit::Status::RepairSuccess &&
        unit->GetSaveStatus() != SaveStatus::SaveSuccess)
      ++unsaved;
  }
  return unsaved;
}

void FootageViewModel::FailSave(const std::shared_ptr<BaseRepairUnit>& unit, SaveError error) {
  unit->SetSaveError(error);
  unit->SetSaveStatus(SaveStatus::SaveFailed);
  SaveFinishReport(false, error, "0.00", unit);
}

void FootageViewModel::saveRes(int index, const QString& output_dir) {
  const auto unit = UnitAtRepairedRow(index);
  if (unit == nullptr) return;
  SaveReportImport(unit, is_save_all_);

  const CopySources sources = SourcesOf(unit);
  unit->SetSaveProgress(0);
  unit->SetSaveStatus(SaveStatus::Saving);
  if (!sources.has_source) {
    FailSave(unit, SaveError::SourceFileExistError);
    return;
  }
  QString target = output_dir;
  // The dialog asked about `output_dir` alone: a lens file of another name already there is kept, and
  // the pair goes under the next free number.
  if (UnaskedTargetTaken(TargetsOf(sources, target), target)) target = FreeSaveTarget(unit, target);
  // No name was free: nothing already there is replaced.
  if (target.isEmpty()) {
    FailSave(unit, SaveError::TargetFileOpenError);
    return;
  }
  const QStringList targets = TargetsOf(sources, target);
  if (UnaskedTargetTaken(targets, output_dir)) {
    LOG(3) << "no free name for the lens files of: " << output_dir.toStdString();
    FailSave(unit, SaveError::TargetFileOpenError);
    return;
  }
  // The damaged originals and their references are never overwritten.
  if (TargetsListedInput(targets)) {
    LOG(3) << "save target is a listed damaged or reference file: " << output_dir.toStdString();
    FailSave(unit, SaveError::TargetFileOpenError);
    return;
  }
  // Nor is a file that another running save writes: one of the two results would be lost.
  if (TargetsRunningSave(targets)) {
    LOG(3) << "save target is written by another running save: " << output_dir.toStdString();
    FailSave(unit, SaveError::TargetFileOpenError);
    return;
  }

  auto* save = new SaveFile();
  BaseRepairUnit* u = unit.get();
  connect(u, &BaseRepairUnit::stopSaveThread, save, &SaveFile::StopRunning);
  connect(save, &SaveFile::saveProcess, u, &BaseRepairUnit::SetSaveProgress);
  std::shared_ptr<BaseRepairUnit> held = unit;
  connect(save, &SaveFile::saveFinished, this, [this, held, save](bool result) {
    OnSaveFinished(held, save->GetSaveDurationTotal(), result);
  });
  connect(save, &SaveFile::saveError, u, [u](SaveError e) { u->SetSaveError(e); });
  connect(save, &SaveFile::saveFinished, save, &QObject::deleteLater);
  // Counted before the save: one that cannot start ends inside SaveFileMethod.
  QStringList normal;
  for (const QString& target : targets) normal << Normal(target);
  save_targets_.insert(u, normal);
  SetSavingNum(savingNum + 1);
  if (sources.second.isEmpty()) {
    save->SaveFileMethod(sources.first, target);
  } else {
    save->SaveFileMethod(sources.first, sources.second, target, sources.lens_tag);
  }
}

void FootageViewModel::OnSaveFinished(const std::shared_ptr<BaseRepairUnit>& unit, double duration_s, bool result) {
  save_targets_.remove(unit.get());
  unit->SetSaveStatus(result ? SaveStatus::SaveSuccess : SaveStatus::SaveFailed);
  SetSavingNum(savingNum - 1);
  SaveFinishReport(result, unit->GetSaveError(), QString::number(duration_s * 1000.0, 'f', 2).toStdString(), unit);
}

void FootageViewModel::saveAll(const QString& output_folder) {
  report_->toolButton(kSaveAll);
  for (int row = 0; row < success_proxy_->rowCount(); ++row) {
    const auto unit = UnitAtRepairedRow(row);
    if (unit == nullptr || unit->GetSaveStatus() == SaveStatus::Saving || unit->GetRepairInfo() == nullptr) continue;
    is_save_all_ = true;
    const QString name = unit->GetRepairInfo()->GetFileName();
    saveRes(row, FreeSaveTarget(unit, output_folder + "/" + saveDefaultName(row, name)));
  }
  is_save_all_ = false;
}

bool FootageViewModel::TargetsListedInput(const QStringList& targets) const {
  QSet<QString> inputs;
  for (const auto& unit : repair_unit_list_->GetUnits()) {
    for (const auto& info : unit->GetAllRepairInfos()) {
      if (info == nullptr) continue;
      for (const QString& input : {info->GetFilePath(), info->GetReferFile()})
        if (!input.isEmpty()) inputs.insert(Normal(input));
    }
  }
  for (const QString& target : targets) {
    if (target.isEmpty()) continue;
    const QString normal = Normal(target);
    if (inputs.contains(normal)) return true;
    for (const QString& input : inputs)
      if (input.compare(normal, Qt::CaseInsensitive) == 0 && SameEntryOfAnotherCase(normal, input)) return true;
  }
  return false;
}

bool FootageViewModel::TargetsRunningSave(const QStringList& targets) const {
  for (const QStringList& running : save_targets_) {
    for (const QString& target : targets)
      if (running.contains(Normal(target))) return true;
  }
  return false;
}

QString FootageViewModel::FreeSaveTarget(const std::shared_ptr<BaseRepairUnit>& unit, const QString& target) const {
  const CopySources sources = SourcesOf(unit);
  // Nobody was asked to replace a file already there (an earlier save's result, say).
  const auto taken = [](const QStringList& targets) { return std::any_of(targets.begin(), targets.end(), Taken); };
  const auto free = [&](const QString& candidate) {
    const QStringList targets = TargetsOf(sources, candidate);
    return !TargetsListedInput(targets) && !TargetsRunningSave(targets) && !taken(targets);
  };
  if (free(target)) return target;
  for (int n = 2; n < 1000; ++n)
    if (free(Numbered(target, n))) return Numbered(target, n);
  LOG(3) << "no free name to save to: " << target.toStdString();
  return QString();
}

QString FootageViewModel::saveDefaultName(int index, const QString& output) const {
  QString name = output;
  const auto unit = UnitAtRepairedRow(index);
  if (unit == nullptr) return name;
  const bool rendering =
      !unit->GetIsOnlyRepairFile() && (FileRepair::ShouldExport(unit) || FileRepair::SupportRepairStab(unit));
  if (rendering) {
    const int dot = name.lastIndexOf('.');
    name = (dot >= 0 ? name.left(dot) : name) + ".mp4";
    if (unit->GetType() == BaseRepairUnit::Type::DualFileVideo && IsCameraName(name)) {
      if (name.contains("_00_")) {
        name.replace("_00_", "_");
      } else {
        name.replace("_10_", "_");
      }
    }
  }
  const int dot = name.lastIndexOf('.');
  if (dot < 0) return name;
  // A file name has at most 255 bytes; a long stem loses its end (whole characters), keeping room
  // for the number or lens tag a save may add.
  constexpr int kMostBytes = 255 - 9;
  QString stem = name.left(dot);
  const QString tail = "-repaired" + name.mid(dot);
  const int room = kMostBytes - tail.toUtf8().size();
  while (!stem.isEmpty() && stem.toUtf8().size() > room) {
    const bool pair = stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate();
    stem.chop(pair ? 2 : 1);
  }
  return stem + tail;
}

void FootageViewModel::closeSaveRes(int index) {
  report_->toolButton(kCancelSave);
  const auto unit = UnitAtRepairedRow(index);
  if (unit != nullptr) emit unit->stopSaveThread();
}

void FootageViewModel::closeSaveAll() {
  report_->toolButton(kCancelSaveAll);
  for (int row = 0; row < success_proxy_->rowCount(); ++row) {
    const auto unit = UnitAtRepairedRow(row);
    if (unit != nullptr && unit->GetSaveStatus() == SaveStatus::Saving) closeSaveRes(row);
  }
}

bool FootageViewModel::checkWriteAuthority(const QString& file_path) {
  if (PathUtil::IsWritableDirectory(file_path)) return true;
  for (int row = 0; row < success_proxy_->rowCount(); ++row) {
    const auto unit = UnitAtRepairedRow(row);
    // A save running elsewhere goes on, and is still told as saving.
    if (unit == nullptr || unit->GetSaveStatus() == SaveStatus::Saving) continue;
    unit->SetSaveError(SaveError::DirectoryIsReadOnly);
    unit->SetSaveStatus(SaveStatus::SaveFailed);
  }
  LOG(3) << "The directory is read-only, please select another writable directory.";
  return false;
}

}  // namespace repair

// Files entering and leaving the repair list.
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <system_error>

#include "llog.h"
#include "model/global_settings.h"
#include "model/repair_unit/repair_unit_list.h"
#include "module/data_report/report.h"
#include "module/file_analyzer/file_analyzer.h"
#include "module/thumbail/async_thumbnail_service.h"
#include "util/path_util.h"
#include "view_model/footage_view_model.h"
#include "view_model/repair_list_filters.h"

namespace repair {
namespace {

const char kAdd[] = "add";
const char kDelete[] = "delete";
const char kDeleteAll[] = "delete_all";

void RemoveIfExists(const QString& path) {
  if (!path.isEmpty() && QFile::exists(path)) QFile::remove(path);
}

}  // namespace

void FootageViewModel::SetLoadingTotal(int value) {
  // exchange reads and sets in one step, since the loader thread raises loadingTotal too.
  if (loadingTotal.exchange(value) != value) emit loadingTotalChanged(value);
}

void FootageViewModel::SetLoadingProgress(int value) {
  if (loadingProgress == value) return;
  loadingProgress = value;
  emit loadingProgressChanged(value);
}

void FootageViewModel::SetLoadingInfo(const QString& value) {
  if (loadingInfo == value) return;
  loadingInfo = value;
  emit loadingInfoChanged(value);
}

void FootageViewModel::addUnits(const QStringList& paths) {
  // The previous load's thread may still run after its loadingFinish was sent: it must end
  // before its units are cleared, and its files are listed first, so that one given again is
  // known as a repeat.
  if (loading_task_.valid()) loading_task_.wait();
  if (!load_delivered_) LoadingCallBackFunction();
  QStringList list;
  QSet<QString> given;
  int repeated = 0;
  for (const QString& path : paths) {
    // Catches both a file already listed and one given twice in this call. For {a, a, b} with b
    // listed, repeated is 2 and just a is loaded.
    if (footage_set_.contains(path) || given.contains(path)) {
      ++repeated;
      continue;
    }
    given.insert(path);
    list << path;
  }
  emit repeatUnitCount(repeated);
  if (list.isEmpty()) return;

  is_loading_ = true;
  load_delivered_ = false;
  loaded_units_.clear();
  SetLoadingProgress(0);
  SetLoadingTotal(list.size());
  emit openLoadingProgressPopupSignal();
  try {
    // std::async copies its arguments, so the loader works on its own snapshot of footage_set_
    // while this thread may go on changing the set.
    loading_task_ = std::async(std::launch::async, &FootageViewModel::LoadUnitsTask, this, list, footage_set_);
  } catch (const std::system_error& e) {
    // No thread to be had: the load ends with nothing listed, and the list goes on.
    LOG(3) << "cannot start loading " << list.size() << " files: " << e.what();
    is_loading_ = false;
    emit loadingFinish();
  }
}

void FootageViewModel::LoadUnitsTask(FootageViewModel* model, QStringList list, QSet<QString> listed) {
  for (int i = 0; i < list.size(); ++i) {
    QStringList group{list[i]};
    bool partnerGiven = false;
    const QString partner = PathUtil::GetMatchDualFilePath(list[i]);
    if (!partner.isEmpty()) {
      const int at = list.indexOf(partner);
      if (at >= 0) {
        group.append(partner);
        // The partner loses its own turn, as it goes with this group. For {A1, B, A2} with A2 the
        // partner of A1, the list becomes {A1, B} while loadingTotal stays 3, since three files
        // are still handed to the analyzer.
        list.removeAt(at);
        partnerGiven = true;
      } else if (!listed.contains(partner) && QFile::exists(partner)) {  // a listed one stays in its row
        group.append(partner);
        // This file was not in the total that addUnits set from the list.
        const int total = ++model->loadingTotal;
        emit model->loadingTotalChanged(total);
      }
    }
    const auto units = model->file_analyzer_->AddUnits(group);
    // A given partner that no pair took is a row of its own; one found beside the file is not.
    const size_t kept = partnerGiven ? units.size() : std::min<size_t>(units.size(), 1);
    // With two units back, a given partner keeps both and one found on disk just the first; an
    // empty result keeps none.
    for (size_t u = 0; u < kept; ++u) {
      const auto& unit = units[u];
      if (unit == nullptr) continue;
      QThread* gui = model->thread();
      // Qt moves an object only from the thread it lives in, so the hand-over to the model's
      // thread is done here in the loader, before the unit gets into the list. The infos are moved
      // one by one with it.
      unit->moveToThread(gui);
      for (const auto& info : unit->GetAllRepairInfos()) {
        if (info != nullptr) info->moveToThread(gui);
      }
      model->loaded_units_.push_back(unit);
    }
    // A stop ends the load after the file in hand, refused or not.
    if (!model->is_loading_) break;
  }
  emit model->loadingFinish();
}

// Only lowers a flag. LoadUnitsTask reads it after a whole group, so the units of the group in
// hand are still listed.
void FootageViewModel::stopLoadingUnits() { is_loading_ = false; }

void FootageViewModel::onLoadingComplete(const QString& path) {
  // Raised before the text is made, which shows the new count: the third file of five ends in
  // [3/5].
  SetLoadingProgress(loadingProgress + 1);
  // One pass: a path that holds "%2" or the like stays as it is.
  SetLoadingInfo(
      QString("%1[%2/%3]").arg(path, QString::number(loadingProgress), QString::number(loadingTotal.load())));
}

void FootageViewModel::onFileRefused(const QString& path, FileRefusal refusal) {
  // Names and reasons are parallel lists: both grow by one here, so entry i of one belongs to
  // entry i of the other.
  refused_names_ << QFileInfo(path).fileName();  // also a folder's name
  refused_reasons_ << (refusal == FileRefusal::kEmpty        ? "repair.file_empty"
                       : refusal == FileRefusal::kMissing    ? "repair.file_missing"
                       : refusal == FileRefusal::kUnreadable ? "repair.file_unreadable"
                                                             : "repair.file_not_recording");
}

void FootageViewModel::ShowRefusedFiles() {
  if (refused_names_.isEmpty()) return;
  const QStringList names = refused_names_, reasons = refused_reasons_;
  // Emptied before the signal, so that refusals met while the popup's slot runs go into fresh
  // lists and the same ones are not shown twice.
  refused_names_.clear();
  refused_reasons_.clear();
  emit openRefusedFilePopupSignal(names, reasons);
}

void FootageViewModel::LoadingCallBackFunction() {
  // The thread ends right after sending loadingFinish; its units are only read after it did.
  if (load_delivered_) return;
  // Set first, so that a call coming in while the units are being listed returns at the check
  // above.
  load_delivered_ = true;
  if (loading_task_.valid()) loading_task_.wait();
  bool unknown = false;
  for (const auto& unit : loaded_units_) {
    if (unit == nullptr) continue;
    // Two-file units start with the default from the settings; for the rest stabilisation is
    // turned off.
    if (unit->GetType() == BaseRepairUnit::Type::DualFileVideo) {
      if (!GetIsFisheyeVideo(unit)) unknown = true;
      unit->SetEnableStab(settings_.GetEnableStabDefault());
    } else if (unit->GetEnableStab()) {
      unit->SetEnableStab(false);
    }
    report_->toolButton(kAdd);
    if (repair_unit_list_->AddUnit(unit, -1)) AddFootageRepeat(unit);
    if (settings_.GetEnableThumbnail()) {
      AddRepairThumbTask(unit);
    } else {
      LOG(1) << "Thumbnail service shutdown";
    }
  }
  // Asked for at most once a load, however many units are of unknown kind, and only while the
  // setting returns true.
  if (unknown && settings_.GetNotRemindUnknownFilePopup()) emit openUnknownFileSignal();
  ShowRefusedFiles();
}

void FootageViewModel::AddRepairThumbTask(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (unit == nullptr || unit->GetRepairInfo() == nullptr) {
    LOG(3) << "unit is null";
    return;
  }
  const auto info = unit->GetRepairInfo();
  auto task = std::make_shared<ThumbnailTask>();
  task->thumbnailId = info->GetThumbnailId();
  task->outputPath = PathUtil::ToStdString(CreateTempDirPath(task->thumbnailId) + "/simple_cover.jpg");
  task->width = 720;
  task->height = 720;
  task->coverType = 1;
  task->unit = unit;
  const auto meta = info->GetRepairMeta();
  // Missing metadata lets the task through; only metadata that failed to parse stops it.
  if (meta != nullptr && !meta->IsSuccessParsed()) {
    LOG(3) << "asset is invalid";
    return;
  }
  AsyncThumbnailService::GetInstance()->AddTask(task);
}

void FootageViewModel::removeUnRepairSuccessUnit(int index) {
  report_->toolButton(kDelete);
  // Before the row goes, a waiting unit leaves the queue and a running one is told to stop.
  closeRepair(index);
  const QModelIndex source = unsuccess_proxy_->mapToSource(unsuccess_proxy_->index(index, 0));
  const auto unit = source.isValid() ? repair_unit_list_->GetUnit(source.row()) : nullptr;
  if (unit == nullptr) return;
  RemoveReportImport(unit, false);
  report_->toolButton(kDelete);
  // The list counts source rows, not the proxy rows that index stands for. unit is a shared
  // pointer, so it is still there for RemoveFootageSet.
  repair_unit_list_->RemoveUnit(source.row());
  RemoveFootageSet(unit);
}

void FootageViewModel::RemoveRepairedFiles(const std::shared_ptr<BaseRepairUnit>& unit) {
  RemoveIfExists(unit->GetOutputFile());
  auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  // The outputs of the two lenses are deleted only when GetIsOnlyRepairFile is true, the case in
  // which SetRepairFinishMeta reads them too.
  if (dual != nullptr && unit->GetIsOnlyRepairFile()) {
    if (dual->GetRepairInfo() != nullptr) RemoveIfExists(dual->GetRepairInfo()->GetOutputFile());
    if (dual->GetDualRepairInfo() != nullptr) RemoveIfExists(dual->GetDualRepairInfo()->GetOutputFile());
  }
}

void FootageViewModel::removeRepairSuccessUnit(int index) {
  report_->toolButton(kDelete);
  const QModelIndex source = success_proxy_->mapToSource(success_proxy_->index(index, 0));
  const auto unit = source.isValid() ? repair_unit_list_->GetUnit(source.row()) : nullptr;
  if (unit == nullptr) return;
  // Its save goes first, as with all rows: the files it copies go with the row.
  if (unit->GetSaveStatus() == BaseRepairUnit::SaveStatus::Saving) emit unit->stopSaveThread();
  RemoveRepairedFiles(unit);
  RemoveReportImport(unit, false);
  report_->toolButton(kDelete);
  repair_unit_list_->RemoveUnit(source.row());
}

void FootageViewModel::removeAllUnRepairSuccessUnits() {
  report_->toolButton(kDeleteAll);
  // Row 0 is taken and mapped anew in every round, as a removal moves the later rows up.
  while (unsuccess_proxy_->rowCount() > 0) {
    closeRepair(0);
    const QModelIndex source = unsuccess_proxy_->mapToSource(unsuccess_proxy_->index(0, 0));
    const auto unit = repair_unit_list_->GetUnit(source.row());
    if (unit == nullptr) break;  // a row without unit would never leave
    RemoveReportImport(unit, true);
    report_->toolButton(kDelete);
    repair_unit_list_->RemoveUnit(source.row());
    RemoveFootageSet(unit);
  }
}

void FootageViewModel::removeAllRepairSuccessUnits() {
  report_->toolButton(kDeleteAll);
  while (success_proxy_->rowCount() > 0) {
    const QModelIndex source = success_proxy_->mapToSource(success_proxy_->index(0, 0));
    const auto unit = repair_unit_list_->GetUnit(source.row());
    if (unit == nullptr) break;
    // The single removals pass false here, both delete-all loops true.
    RemoveReportImport(unit, true);
    report_->toolButton(kDelete);
    repair_unit_list_->RemoveUnit(source.row());
  }
}

}  // namespace repair

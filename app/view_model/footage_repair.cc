// Starting, queueing, cancelling and finishing repairs of the list's units.
#include <QDateTime>
#include <algorithm>
#include <csignal>

#include "llog.h"
#include "model/global_settings.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/repair_unit/repair_unit_list.h"
#include "module/data_report/report.h"
#include "module/file_analyzer/file_analyzer.h"
#include "module/file_repair/file_repair.h"
#include "module/thumbail/async_thumbnail_service.h"
#include "util/path_util.h"
#include "view_model/file_repair_debug_info.h"
#include "view_model/footage_view_model.h"
#include "view_model/repair_list_filters.h"

namespace repair {
namespace {

const char kRepair[] = "repair";
const char kRepairAll[] = "repair_all";
const char kCancelRepair[] = "cancel_repair";
const char kCancelRepairAll[] = "cancel_repair_all";
// The settings page's highest count of runs at once.
constexpr int kMostConcurrentRuns = 5;

using Status = BaseRepairUnit::Status;

// The same test that CheckAllowRepair makes on the unit that wants to start; the two must agree,
// or two rendering runs could go side by side.
bool IsRenderingRun(const std::shared_ptr<BaseRepairUnit>& unit) {
  return unit->GetEnableStab() && (FileRepair::ShouldExport(unit) || FileRepair::SupportRepairStab(unit));
}

// The run's durations are seconds; the records carry milliseconds.
std::string Milliseconds(double seconds) { return QString::number(seconds * 1000.0, 'f', 2).toStdString(); }

}  // namespace

QString FootageViewModel::GetRepairErrorType(RepairError error) {
  // Keyed by the number of the RepairError value. A number without an entry, say 250, is logged
  // and shown with the key of 900.
  static const QHash<int, QString> keys = {
      {0, "repair.no_error"},
      {1, "repair.read_extra_header_fail"},
      {2, "repair.read_extra_info_fail"},
      {3, "repair.write_extra_info_fail"},
      {4, "repair.manual_interrupt"},
      {5, "repair.real_repair_fail"},
      // The engine's "files cannot be used" result, kept as the run's code.
      {6, "repair.unusable_input"},
      {100, "repair.file_export_error_offset"},
      {101, "repair.file_export_create_meta_failed"},
      {102, "repair.file_export_setting_invalid"},
      {103, "repair.file_export_wrex_export_failed"},
      {104, "repair.file_export_cancel_export"},
      {200, "repair.vslam_error_offset"},
      {201, "repair.vslam_input_file_path_invalid"},
      {202, "repair.vslam_run_slam_failed"},
      {203, "repair.vslam_run_stabilizer_failed"},
      {204, "repair.vslam_run_combination_failed"},
      {205, "repair.vslam_suspended"},
      {300, "repair.vision_stab_error_offset"},
      {301, "repair.vision_stab_input_file_path_invalid"},
      {302, "repair.vision_stab_run_failed"},
      {303, "repair.vision_stab_suspended"},
      {900, "repair.unknown_error"},
      {901, "repair.repair_mp4_failed"},
      {902, "repair.repair_stab_failed"},
      {903, "repair.file_empty"},
      {904, "repair.refer_file_empty"},
      {905, "repair.repaired_mp4_file_invalid"},
      {906, "repair.disk_full"},
  };
  const int code = static_cast<int>(error);
  const auto found = keys.find(code);
  if (found != keys.end()) return found.value();
  LOG(3) << "unknown repair error : " << code;
  return "repair.unknown_error";
}

QString FootageViewModel::getRepairErrorText(int error_index) const {
  return GetRepairErrorType(static_cast<RepairError>(error_index));
}

QString FootageViewModel::getPhaseCauseText(int cause) const {
  using Cause = BaseRepairUnit::PhaseCause;
  switch (static_cast<Cause>(cause)) {
    case Cause::LensDataUnusable: return "repair.lens_data_unusable";
    case Cause::DiskFull: return "repair.disk_full";
    case Cause::NothingTracked: return "repair.nothing_tracked";
    // Empty text for a cause that has no explanation of its own.
    default: return "";
  }
}

bool FootageViewModel::checkRepairErrorCancel(int error_index) const {
  // The cancel and suspend codes of the table in GetRepairErrorType: 4, 104, 205 and 303. A new
  // code of that kind needs an entry there and here.
  return error_index == 4 || error_index == 104 || error_index == 205 || error_index == 303;
}

void FootageViewModel::SetRepairingNum(int value) {
  repairingNum = value;
  emit repairingNumChanged(value);
}

bool FootageViewModel::CheckAllowRepair(const std::shared_ptr<BaseRepairUnit>& unit) const {
  // A stored count outside the settings page's 1 to 5 (a damaged or hand-edited file) is held to it.
  if (repairingNum >= std::clamp(settings_.GetConcurrencyCount(), 1, kMostConcurrentRuns)) return false;
  if (!unit->GetEnableStab()) return true;
  if (!FileRepair::ShouldExport(unit) && !FileRepair::SupportRepairStab(unit)) return true;
  // One rendering run at a time, whatever the limit. With a limit of 3 and one rendering run, a
  // plain repair may still start but a second rendering one may not.
  for (const auto& other : repair_unit_list_->GetUnits()) {
    if (other != nullptr && other->GetStatus() == Status::Repairing && IsRenderingRun(other)) return false;
  }
  return true;
}

void FootageViewModel::StartRepair(const std::shared_ptr<BaseRepairUnit>& unit) {
  RepairReportImport(unit, is_repair_all_);
  // A unit already running is reported but not started twice.
  if (unit->GetStatus() == Status::Repairing) return;
  // can_start_repair_ falls when a unit has to wait, so the later rows of a repair-all pass queue
  // behind it and do not overtake it.
  if (can_start_repair_ && CheckAllowRepair(unit)) {
    auto* run = new FileRepair();
    BaseRepairUnit* u = unit.get();
    // closeRepair only emits on the unit; this connection carries the stop to the run and ends
    // when the run is deleted.
    connect(u, &BaseRepairUnit::stopRepairThread, run, &FileRepair::StopRunning);
    connect(run, &FileRepair::repairError, u, [u](RepairError e) { u->SetRepairError(e); });
    connect(run, &FileRepair::repairProcess, u, &BaseRepairUnit::SetRepairProgress);
    // The copy in the slot keeps the unit alive until the run is deleted, even when its row is
    // removed before.
    std::shared_ptr<BaseRepairUnit> held = unit;
    // The model is the context: a model deleted before the run ends is not called back.
    connect(run, &FileRepair::repairFinished, this,
            [this, held, run](bool result) { OnRepairFinished(held, run, result); });
    // deleteLater waits for the event loop, and this slot comes after OnRepairFinished, which
    // still reads the run.
    connect(run, &FileRepair::repairFinished, run, &QObject::deleteLater);
    if (settings_.DebugMode()) {
      const auto found = debug_infos_.find(unit);
      if (found != debug_infos_.end() && found->second != nullptr) found->second->SetFileRepair(run);
    }
    unit->SetRepairProgress(0);
    // Set before Repair, as CheckAllowRepair finds rendering runs by this status.
    unit->SetStatus(Status::Repairing);
    // Counted before the run: one that fails inside Repair gives its slot back in its
    // finished handler, which may serve the wait list, so no other unit takes it twice.
    SetRepairingNum(repairingNum + 1);
    run->Repair(unit, settings_.GetImageAcceleration());
    return;
  }
  // Queued once: a unit asked for again while it waits keeps its place.
  unit->SetStatus(Status::WaitRepair);
  if (std::find(wait_repair_units_.begin(), wait_repair_units_.end(), unit) == wait_repair_units_.end()) {
    wait_repair_units_.push_back(unit);
  }
  can_start_repair_ = false;
}

void FootageViewModel::startRepair(int index) {
  report_->toolButton(kRepair);
  const auto unit = UnitAtUnrepairedRow(index);
  if (unit == nullptr) return;
  // A start by hand lifts the block an earlier waiting unit left; within a repair-all pass the
  // block must hold.
  if (!is_repair_all_) can_start_repair_ = true;
  StartRepair(unit);
}

void FootageViewModel::startAllRepair() {
  report_->toolButton(kRepairAll);
  can_start_repair_ = true;
  for (int row = 0; row < unsuccess_proxy_->rowCount(); ++row) {
    is_repair_all_ = true;
    startRepair(row);
  }
  is_repair_all_ = false;
  // The block set by the first unit that had to wait does not outlast the pass.
  can_start_repair_ = true;
}

void FootageViewModel::OnRepairFinished(const std::shared_ptr<BaseRepairUnit>& unit, FileRepair* run, bool result) {
  // An export or stabilisation that failed after the container repair leaves the repaired
  // files as a result the user can save; the row keeps the error and names the phase.
  const bool kept = !result && run->GetFailedPhase() != BaseRepairUnit::Phase::NoPhase;
  // A kept run becomes RepairSuccess here while info.status below is false, so the report still
  // carries the failure.
  unit->SetStatus(result || kept ? Status::RepairSuccess : Status::RepairFailed);
  SetRepairingNum(repairingNum - 1);

  RepairedInfo info;
  info.status = result;
  info.reason = GetRepairErrorType(unit->GetRepairError()).toStdString();
  info.repair_duration_mp4 = Milliseconds(run->GetRepairDurationMp4());
  info.repair_duration_export = Milliseconds(run->GetRepairDurationExport());
  info.repair_duration_stable = Milliseconds(run->GetRepairDurationStable());
  info.repair_duration_total = Milliseconds(run->GetRepairDurationTotal());
  info.recovered_share = QString::number(run->GetRecoveredShare(), 'f', 3).toStdString();

  // A row removed while its run ended keeps no result: nothing could save or remove it later.
  const auto& units = repair_unit_list_->GetUnits();
  const bool listed = std::find(units.begin(), units.end(), unit) != units.end();
  if ((result || kept) && !listed) {
    RemoveRepairedFiles(unit);
  } else if (result || kept) {
    SetRepairFinishMeta(unit);
    RemoveFootageSet(unit);
    file_analyzer_->UpdateAfterRepair(unit);
    if (settings_.GetEnableThumbnail()) {
      AddRepairFinishThumbTask(unit);
    } else {
      LOG(1) << "Thumbnail service shutdown";
    }
    unit->SetRepairCompleteTime(RepairCompleteTimeText(QDateTime::currentDateTimeUtc()));
  }

  // Comes after the status and the count are updated, as CheckAllowRepair reads both, and after a
  // failed run as well, since its slot is free too.
  ServeWaitList();

  RepairFinishReport(info, unit);
}

void FootageViewModel::ServeWaitList() {
  // In order; only units still waiting may start, so a unit finished or cancelled meanwhile is
  // never repaired again.
  // A stale entry (a unit started by hand meanwhile) is dropped but does not count as a start.
  std::vector<std::shared_ptr<BaseRepairUnit>> started;
  bool any_started = false;
  // StartRepair can change wait_repair_units_, directly by queueing or through a run that fails at
  // once and serves the list itself, so the loop walks a copy.
  const auto waiting = wait_repair_units_;
  for (const auto& next : waiting) {
    if (next == nullptr) continue;
    if (next->GetStatus() != Status::WaitRepair) {
      started.push_back(next);
      continue;
    }
    // Stops instead of skipping, to keep the order: if a rendering unit at the head is held up by
    // another rendering run, a plain one behind it waits too, even with a slot free.
    if (!CheckAllowRepair(next)) break;
    if (!any_started) can_start_repair_ = true;
    any_started = true;
    std::shared_ptr<BaseRepairUnit> copy = next;
    StartRepair(copy);
    started.push_back(next);
  }
  for (const auto& done : started) {
    // Searched for again, as an inner call may have erased the entry already.
    auto at = std::find(wait_repair_units_.begin(), wait_repair_units_.end(), done);
    if (at != wait_repair_units_.end()) wait_repair_units_.erase(at);
  }
}

void FootageViewModel::SetRepairFinishMeta(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (unit == nullptr) {
    LOG(3) << "unit is null";
    return;
  }
  // Here the unit has one output file with its own metadata; otherwise the infos' own output files
  // are read below.
  if (!unit->GetIsOnlyRepairFile()) {
    unit->SetRepairFinishstableMeta(MetaDataHelper::CreateMetaData(unit->GetOutputFile()));
    return;
  }
  for (const auto& info : unit->GetAllRepairInfos()) {
    if (info != nullptr) info->SetRepairFinishMeta(MetaDataHelper::CreateMetaData(info->GetOutputFile()));
  }
}

void FootageViewModel::AddRepairFinishThumbTask(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (unit == nullptr || unit->GetRepairInfo() == nullptr) {
    LOG(3) << "unit is null";
    return;
  }
  auto task = std::make_shared<ThumbnailTask>();
  task->thumbnailId = unit->GetRepairInfo()->GetThumbnailId();
  // Same id and folder as in AddRepairThumbTask but another file name, so the cover made before
  // the repair is not overwritten.
  task->outputPath = PathUtil::ToStdString(CreateTempDirPath(task->thumbnailId) + "/simple_repair_cover.jpg");
  task->width = 720;
  task->height = 720;
  task->coverType = 2;
  task->unit = unit;
  AsyncThumbnailService::GetInstance()->AddTask(task);
}

void FootageViewModel::closeRepair(int index) {
  report_->toolButton(kCancelRepair);
  const auto unit = UnitAtUnrepairedRow(index);
  if (unit == nullptr) return;
  // No run exists for a waiting unit, so it is put back and unqueued here.
  if (unit->GetStatus() == Status::WaitRepair) {
    unit->SetStatus(Status::UnRepair);
    auto at = std::find(wait_repair_units_.begin(), wait_repair_units_.end(), unit);
    if (at != wait_repair_units_.end()) wait_repair_units_.erase(at);
    return;
  }
  // The status is left alone: it changes in OnRepairFinished, once the stopped run reports its
  // end.
  emit unit->stopRepairThread();
}

void FootageViewModel::closeRepairAll() {
  report_->toolButton(kCancelRepairAll);
  for (int row = 0; row < unsuccess_proxy_->rowCount(); ++row) {
    const auto unit = UnitAtUnrepairedRow(row);
    if (unit == nullptr) continue;
    if (unit->GetStatus() == Status::WaitRepair) {
      // Not through closeRepair, which would erase the entries one by one and report each cancel;
      // the queue is emptied at once below.
      unit->SetStatus(Status::UnRepair);
    } else if (unit->GetStatus() == Status::Repairing) {
      closeRepair(row);
    }
  }
  wait_repair_units_.clear();
}

void FootageViewModel::changedEnableStab(int index, bool enable) {
  const auto unit = UnitAtUnrepairedRow(index);
  if (unit != nullptr) unit->SetEnableStab(enable);
}

void FootageViewModel::testCrashEscalation() {
  if (!settings_.GetCrashTest()) {
    LOG(2) << "crash test is off";
    return;
  }
  LOG(3) << "crash test requested";
  // Ends the process at once with SIGABRT, without running destructors or exit handlers, so
  // unsaved state is lost.
  std::abort();
}

}  // namespace repair

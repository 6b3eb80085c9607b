/*
 * Repairs a damaged recording against a reference one, then, where the take allows it, exports and
 * stabilises the result. Repair() works out files, groups and phases on the caller's thread and
 * starts one task, which takes the phases in order: rebuild, decode check, export, stabilisation.
 * The phases share error_, running_ and unit_output_file_: the first failure sets error_, a stop
 * clears running_, and unit_output_file_ names the current result, which the next phase reads.
 * Watcher threads poll the engines for progress and pass a stop on to them. A failed export or
 * stabilisation falls back on the last good file, while a stopped run keeps nothing unless a
 * custom folder is set.
 */
#include "module/file_repair/file_repair.h"

#include <pthread.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "asset.h"
#include "asset_info.h"
#include "llog.h"
#include "model/meta_data/meta_data_helper.h"
#include "frame_exporter.h"
#include "module/file_exporter/file_exporter.h"
#include "module/fov_table/fov_table.h"
#include "module/file_repair/run_progress.h"
#include "module/file_repair/sound_check.h"
#include "module/render/render_model/render_model_helper.h"
#include "mp4.h"
#include "run_slam_stabilizer.h"
#include "software_gl_renderer.h"
#include "util/frame_ratio.h"
#include "vstab_fisheye.h"
#include "util/decrypt_manager.h"
#include "util/path_util.h"
#include "util/qstring_stream.h"
#include "util/raii_helper.h"
#include "util/useful_tool.h"

namespace repair {

namespace {

using RenderType = BaseRepairUnit::RenderType;

// Bounds how old a shown progress value may get. A stop or the end of an engine wakes the watchers
// sooner through monitor_wake_.
constexpr auto kPollInterval = std::chrono::milliseconds(200);

double ElapsedSeconds(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return static_cast<double>(ms.count()) / 1000.0;
}

// Linux takes at most 15 characters here and otherwise leaves the name unchanged, so new thread
// names have to stay that short.
void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

void RemoveFile(const QString& path) {
  if (!path.isEmpty()) QFile::remove(path);
}

// Whether the recording has pictures to render: a take of sound alone is only repaired. Known from
// the parsed file; an unparsed one is taken to have them.
bool HasPictures(const std::shared_ptr<BaseMetaData>& meta) {
  const auto info = meta ? meta->GetAssetInfo() : nullptr;
  return !info || info->hasVideoStream.value_or(true);
}

BaseRepairUnit::PhaseCause CauseOf(Slam_Stabilizer::Failure failure) {
  switch (failure) {
    case Slam_Stabilizer::Failure::kNothingTracked: return BaseRepairUnit::PhaseCause::NothingTracked;
    case Slam_Stabilizer::Failure::kNoSpace: return BaseRepairUnit::PhaseCause::DiskFull;
    default: return BaseRepairUnit::PhaseCause::NoCause;
  }
}

}  // namespace

// These settings are shared by all FileRepair objects and read by the task thread without a lock,
// so they are to be set before a run starts.
QString FileRepair::temp_dir_;
QString FileRepair::custom_repair_dir_;
QString FileRepair::extra_output_dir_;
bool FileRepair::force_skip_stab_ = false;
std::shared_ptr<DecryptManager> FileRepair::stab_vocab_file_;
std::shared_ptr<DecryptManager> FileRepair::stab_config_file_;

FileRepair::FileRepair(QObject* parent) : QObject(parent) {
  // The run's reports cross threads queued.
  static const int kRegistered = qRegisterMetaType<repair::RepairError>("repair::RepairError");
  (void)kRegistered;
}

// Waits for the task without asking it to stop, since the task uses this object to its end.
// Calling StopRunning() first shortens the wait.
FileRepair::~FileRepair() {
  if (task_future_.valid()) task_future_.wait();
}

void FileRepair::SetTempDirPath(const QString& path) { temp_dir_ = path; }
void FileRepair::SetCustomRepairDir(const QString& path) { custom_repair_dir_ = path; }
void FileRepair::SetExtraOutputPath(const QString& path) { extra_output_dir_ = path; }
void FileRepair::SetForceSkipStab(bool skip) { force_skip_stab_ = skip; }

namespace {
std::mutex g_observer_mutex;
std::function<void(double)> g_progress_observer;
}  // namespace

// RepairMp4Format copies the observer as it starts on a group, so a change made during a run takes
// effect from the next group on.
void FileRepair::SetProgressObserver(std::function<void(double)> observer) {
  std::lock_guard<std::mutex> lock(g_observer_mutex);
  g_progress_observer = std::move(observer);
}

void FileRepair::SetStabConfigFile(std::shared_ptr<DecryptManager> vocabFile,
                                   std::shared_ptr<DecryptManager> configFile) {
  stab_vocab_file_ = std::move(vocabFile);
  stab_config_file_ = std::move(configFile);
}

void FileRepair::StopRunning() {
  {
    // The flag changes under the mutex WaitForPoll waits with. Otherwise a watcher that had just
    // tested it could go to sleep after the notify and notice the stop only one poll later.
    std::lock_guard<std::mutex> lock(monitor_mutex_);
    running_ = false;
  }
  monitor_wake_.notify_all();
  // Holding the mutex through Cancel() keeps the exporter alive: it is a local of
  // ExportRepairedMp4, which has to take the same mutex to clear the pointer before the object
  // goes.
  std::lock_guard<std::mutex> lock(exporter_mutex_);
  if (exporter_) exporter_->Cancel();
}

// A panorama is exported whenever it has pictures. A single fisheye take also needs a half-sphere
// reference and enough usable files, and other render types are left as repaired. Repair() further
// requires the unit's stabilisation switch.
bool FileRepair::ShouldExport(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) return false;
  const auto refer = unit->GetValidReferMeta();
  if (!refer || !HasPictures(refer)) return false;
  const RenderType type = RenderModelHelper::ResolveRenderType(unit);
  if (type == RenderType::Pano) return true;
  if (type != RenderType::SingleFishEye) return false;
  int paths = 0;
  // Counts the entries that have both a damaged file and a reference, as an entry lacking either
  // gives no picture to export.
  for (const auto& info : unit->GetAllRepairInfos())
    if (info && !info->GetFilePath().isEmpty() && !info->GetReferFile().isEmpty()) paths++;
  const bool twoFiles = RenderModelHelper::ResolveRenderModelType(refer, false).GetImageLayout() ==
                        kovrender::ImageLayout::RESPECTIVE_2_IMAGES;
  // A layout of one file per lens needs exactly two usable entries, so a take with one of its two
  // files missing is not exported. With the other layouts one entry is enough.
  return refer->GetFrameType() == FrameType::HalfSphere && (twoFiles ? paths == 2 : paths >= 1);
}

bool FileRepair::SupportRepairStab(const std::shared_ptr<BaseRepairUnit>& unit) {
  const auto refer = unit ? unit->GetValidReferMeta() : nullptr;
  return refer && HasPictures(refer) && RenderModelHelper::ResolveRenderType(unit) == RenderType::Pano;
}

// Clears what an earlier run left. It also sets running_ again, so a stop requested before
// Repair() has no effect on the new run. No run may be in progress, because the task reads these
// same members.
void FileRepair::Reset() {
  image_acceleration_ = ImageAcceleration::Auto;
  error_ = static_cast<int32_t>(RepairError::NoError);
  render_type_ = RenderType::Unknown;
  running_ = true;
  unit_.reset();
  unit_output_file_.clear();
  repair_duration_mp4_ = 0;
  repair_duration_export_ = 0;
  repair_duration_stable_ = 0;
  repair_duration_total_ = 0;
  recovered_share_ = 0;
  recovered_duration_ = 0;
  failed_ = PhaseFailure{};
  lens_data_unusable_ = false;
  progress_weight_ = 0;
  mp4_shown_ = 0;
  export_shown_ = 0;
  repair_groups_.clear();
  low_export_path_.clear();
  run_name_.clear();
}

// Ends a run that never got its task. The signals are emitted on the caller's thread, before
// Repair() returns, in the same order as EndOfTask: the error first, then the finish.
void FileRepair::FailEarly(RepairError error) {
  error_ = static_cast<int32_t>(error);
  emit repairError(error);
  emit repairFinished(false);
}

QString FileRepair::RunNameStem(const QString& baseName) {
  // The run's temporary names add the time, their own names and the engine's hidden part names to
  // it, within the 255 bytes a file name may have.
  constexpr int kMostBytes = 64;
  QString stem = baseName;
  // Measures UTF-8 bytes but cuts whole characters. A name of 30 characters at 3 bytes each has 90
  // bytes and is cut to 21 characters, 63 bytes.
  while (stem.toUtf8().size() > kMostBytes) {
    // A character outside the basic plane takes two UTF-16 units. Cutting just the second would
    // leave half a character, which has no valid UTF-8 form.
    const bool pair = stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate();
    stem.chop(pair ? 2 : 1);
  }
  return stem;
}

// Names stay in the set for the life of the process, so runs that start in the same millisecond on
// files of the same name still get their own files: the second becomes name_2, the third name_3.
QString FileRepair::UniqueRunName(const QString& name) {
  static std::mutex mutex;
  static std::set<QString> used;
  std::lock_guard<std::mutex> lock(mutex);
  QString unique = name;
  for (int n = 2; used.count(unique); n++) unique = name + "_" + QString::number(n);
  used.insert(unique);
  return unique;
}

void FileRepair::Repair(std::shared_ptr<BaseRepairUnit> unit, ImageAcceleration acceleration) {
  Reset();
  if (!unit) {
    LOG(3) << "repair unit is null";
    FailEarly(RepairError::UnknownError);
    return;
  }
  image_acceleration_ = acceleration;
  unit_ = std::move(unit);
  unit_->SetFailedPhase(BaseRepairUnit::Phase::NoPhase);
  unit_->SetFailedCause(BaseRepairUnit::PhaseCause::NoCause);

  render_type_ = RenderModelHelper::ResolveRenderType(unit_);
  if (render_type_ == RenderType::Unknown) {
    LOG(3) << "cannot resolve valid render type, use plain";
    render_type_ = RenderType::Plain;
  }
  unit_->SetRealRenderType(render_type_);

  const auto infos = unit_->GetAllRepairInfos();
  if (infos.empty()) {
    FailEarly(RepairError::FileEmpty);
    return;
  }
  // The first entry may be null, which gives an empty stem and leaves the time alone to name the
  // run. A name with several dots is cut at the first one.
  const QString firstName = infos.front() ? infos.front()->GetFileName() : QString();
  run_name_ = UniqueRunName(QDateTime::currentDateTime().toString("yyMMdd-hhmmsszzz-") +
                            RunNameStem(firstName.section('.', 0, 0)));

  CreateRepairGroups(infos);
  if (repair_groups_.empty()) {
    FailEarly(RepairError::ReferFileEmpty);
    return;
  }
  // The references are matched to the lenses before the check for empty ones, and both steps come
  // before any thread starts, so a run without usable references fails with nothing written.
  CorrectRepairGroups();
  for (const auto& group : repair_groups_) {
    if (group->refer_file.empty()) {
      FailEarly(RepairError::ReferFileEmpty);
      return;
    }
  }
  // The export's name is set before it is known whether there will be an export. Without one,
  // RunPhases puts the first repaired file in its place.
  unit_output_file_ = GetNewTempFilePath("export.mp4");
  unit_->SetOutputFile(unit_output_file_);

  need_repair_mp4_ = true;
  // Both later phases hang on the unit's stabilisation switch. With it off, the run ends after the
  // rebuild and the decode check.
  need_export_ = ShouldExport(unit_) && unit_->GetEnableStab();
  need_stab_ = !force_skip_stab_ && SupportRepairStab(unit_) && unit_->GetEnableStab();
  // Stabilisation asked of a take whose lens offset cannot be used: it renders flat, so the export
  // and the stabilisation are refused, and the run says so.
  const auto refer = unit_->GetValidReferMeta();
  lens_data_unusable_ = unit_->GetEnableStab() && !need_export_ && !need_stab_ && HasPictures(refer) &&
                        RenderModelHelper::LensDataUnusable(refer);
  if (need_stab_ && (render_type_ == RenderType::Plain || render_type_ == RenderType::SingleFishEye)) CreateStabInfo();
  // Stabilisation counts double in the overall progress. With all three phases the weight is 4:
  // the rebuild fills 0 to 25, the export 25 to 50 and the stabilisation 50 to 100.
  progress_weight_ = (need_repair_mp4_ ? 1 : 0) + (need_export_ ? 1 : 0) + (need_stab_ ? 2 : 0);

  try {
    task_future_ = std::async(std::launch::async, [this] {
      NameThisThread("FileRepairTask");
      TaskFunction();
    });
  } catch (const std::system_error& e) {
    // No thread to be had (a thread or address-space limit): the run fails, the caller goes on.
    LOG(3) << "cannot start the repair thread: " << e.what();
    FailEarly(RepairError::RepairMp4Failed);
  }
}

void FileRepair::TaskFunction() {
  const auto start = std::chrono::steady_clock::now();
  RAIIHelper endOfTask(
      [this, start] {
        // Taken before EndOfTask emits its signals, so a slot that reads the total duration finds
        // it filled in.
        repair_duration_total_ = ElapsedSeconds(start);
        EndOfTask();
      },
      nullptr);
  // What a phase throws (no thread to be had, say) ends the run as a failure, never as a success.
  try {
    RunPhases();
  } catch (const std::exception& e) {
    LOG(3) << "repair run ended by an exception: " << e.what();
    // An error a phase has already set says more than the exception does, so it is kept.
    if (error_ == static_cast<int32_t>(RepairError::NoError)) error_ = static_cast<int32_t>(RepairError::UnknownError);
  }
}

// Takes the phases in order and returns at the first that fails or is stopped, leaving the reason
// in error_. A later phase starts only with error_ at NoError, which is why each can judge its own
// outcome by that one value.
void FileRepair::RunPhases() {
  LOG(1) << "before repair";
  UsefulTool::DumpDiskInfo();
  if (need_repair_mp4_) {
    if (!RepairMp4Format()) return;
    LOG(1) << "after repair mp4";
    UsefulTool::DumpDiskInfo();
  } else {
    LOG(0) << "[repair mp4 format] : skip";
  }
  for (const auto& group : repair_groups_) {
    if (group->output_file.empty()) continue;
    // The engine's success is not enough: each output must also give a decoded frame. A file that
    // fails here ends the run without a fallback, as there is no earlier result to keep.
    if (!RepairedFileDecodes(PathUtil::ToQString(group->output_file))) {
      error_ = static_cast<int32_t>(RepairError::RepairedMp4FileInvalid);
      return;
    }
  }
  // The repaired files stay until the run has its final result: a failed later phase falls back on them.
  if (lens_data_unusable_) {
    LOG(2) << "[export file] : refused, the lens offset of the reference cannot be used";
    error_ = static_cast<int32_t>(RepairError::FileExportSettingInvalid);
    // Passed as refused, so the repaired file is kept even if a stop has come in meanwhile. The
    // run still reports failure, with the cause set on the unit.
    KeepResultAfter(BaseRepairUnit::Phase::ExportPhase, BaseRepairUnit::PhaseCause::LensDataUnusable, true);
    return;
  }
  if (need_export_) {
    BaseRepairUnit::PhaseCause cause = BaseRepairUnit::PhaseCause::NoCause;
    // A failed export ends the run here, so the stabiliser never gets a missing or partial input.
    if (!ExportRepairedMp4(cause)) {
      KeepResultAfter(BaseRepairUnit::Phase::ExportPhase, cause);
      return;
    }
    // The stabilisation ends on the stop itself.
    if (!need_stab_ && StoppedAfterPhase(RepairError::FileExportCancelExport)) return;
    UsefulTool::DumpDiskInfo();
  } else {
    if (StoppedAfterPhase(RepairError::ManualInterrupt)) return;
    // With two groups the unit points at the first file. The second stays reachable through its
    // own RepairFileInfo, and ClearTmpFile keeps both.
    SetUnitOutputFile(PathUtil::ToQString(repair_groups_.front()->output_file));
    LOG(0) << "[export file] : skip";
  }
  if (need_stab_) {
    BaseRepairUnit::PhaseCause cause = BaseRepairUnit::PhaseCause::NoCause;
    if (!RepairStab(cause)) KeepResultAfter(BaseRepairUnit::Phase::StabPhase, cause);
    LOG(1) << "after repair stab";
  } else {
    LOG(0) << "[repair stab] : skip";
  }
}

// Catches a stop that came too late for the phase to notice. It sets the error but no failed
// phase, so ClearTmpFile then removes the run's files.
bool FileRepair::StoppedAfterPhase(RepairError stopped) {
  if (running_) return false;
  LOG(1) << "stopped as a phase ended, its result goes";
  error_ = static_cast<int32_t>(stopped);
  return true;
}

void FileRepair::EndOfTask() {
  // error_ is read once, so the log and both signals agree on the outcome.
  const int32_t error = error_;
  LOG(0) << "repair with return value : " << error;
  emit repairError(static_cast<RepairError>(error));
  emit repairFinished(error == static_cast<int32_t>(RepairError::NoError));
  LOG(1) << "repair finished";
  UsefulTool::DumpDiskInfo();
  ClearTmpFile();
}

// Picks the file that stands as the result after a failed phase and records the phase and cause.
// The run still ends with its error, but the recorded phase tells ClearTmpFile to spare the
// result.
void FileRepair::KeepResultAfter(BaseRepairUnit::Phase phase, BaseRepairUnit::PhaseCause cause, bool refused) {
  const int32_t error = error_;
  const bool cancelled = error == static_cast<int32_t>(RepairError::FileExportCancelExport) ||
                         error == static_cast<int32_t>(RepairError::VSlamSuspended) ||
                         error == static_cast<int32_t>(RepairError::VisionStabSuspended);
  // After a stop or a cancel failed_ keeps NoPhase, and ClearTmpFile reads that together with the
  // error as leave to remove everything.
  if ((!running_ && !refused) || cancelled || repair_groups_.empty()) return;
  const QString repaired = PathUtil::ToQString(repair_groups_.front()->output_file);
  // After the stabilisation its input (the finished export, where one was made) is the result while
  // it is left; else the repaired files, and what the export left goes.
  const bool inputKept =
      phase == BaseRepairUnit::Phase::StabPhase && (!need_export_ || QFileInfo::exists(unit_output_file_));
  const QString result = inputKept ? unit_output_file_ : repaired;
  if (!inputKept && custom_repair_dir_.isEmpty() && unit_output_file_ != repaired) RemoveFile(unit_output_file_);
  LOG(2) << (phase == BaseRepairUnit::Phase::ExportPhase ? "[export file]" : "[repair stab]") << " : failed with "
         << error << " (cause " << static_cast<int>(cause) << "), the "
         << (result == repaired ? "repaired file" : "export") << " is kept";
  failed_ = PhaseFailure{phase, cause};
  SetUnitOutputFile(result);
  std::shared_ptr<BaseRepairUnit> unit = unit_;
  // The unit is changed on the thread it lives on, and the captured pointer keeps it alive until
  // then. The call is posted before EndOfTask emits, so a receiver on that same thread gets the
  // queued finish signal with these values already set.
  QMetaObject::invokeMethod(
      unit.get(),
      [unit, phase, cause] {
        unit->SetFailedPhase(phase);
        unit->SetFailedCause(cause);
      },
      Qt::QueuedConnection);
}

// Changes the run's own path at once, for the phases that follow, and the unit's path later
// through its event loop. Code on the task thread therefore has to read unit_output_file_ and not
// the unit.
void FileRepair::SetUnitOutputFile(const QString& path) {
  unit_output_file_ = path;
  std::shared_ptr<BaseRepairUnit> unit = unit_;
  QMetaObject::invokeMethod(
      unit.get(), [unit, path] { unit->SetOutputFile(path); }, Qt::QueuedConnection);
}

// Sleeps for one poll interval, or less if the engine ends or a stop arrives. Once the stop has
// been forwarded it no longer counts as a reason to wake: running_ stays false, and the watcher
// would otherwise spin without a pause until the engine returned.
void FileRepair::WaitForPoll(const std::function<bool()>& ended, bool forwarded) {
  std::unique_lock<std::mutex> lock(monitor_mutex_);
  monitor_wake_.wait_for(lock, kPollInterval, [&] { return ended() || (!running_ && !forwarded); });
}

// Sets the flag under the watchers' mutex and then wakes them, so the join that follows does not
// have to sit out a poll interval.
void FileRepair::EndMonitor(std::atomic<bool>& flag) {
  {
    std::lock_guard<std::mutex> lock(monitor_mutex_);
    flag = true;
  }
  monitor_wake_.notify_all();
}

int FileRepair::Mp4Progress(int percent, int finishedGroups) const {
  return repair::Mp4Progress(percent, finishedGroups, static_cast<int>(repair_groups_.size()));
}

void FileRepair::ReportMp4Progress(int percent, int finishedGroups) {
  // The value covers all groups on a scale of 0 to 100. At 50 with a total weight of 4, the
  // overall progress is 50 / 4 = 12 and the phase's own is 0.5.
  const int value = Mp4Progress(percent, finishedGroups);
  // The engine's percent starts again at each way it tries to find the media data: the row's does not.
  if (value < mp4_shown_) return;
  mp4_shown_ = value;
  emit repairProcess(progress_weight_ > 0 ? value / progress_weight_ : 0);
  emit mp4ProgressChanged(value / 100.0);
}

// Rebuilds the groups one after another, each with a fresh engine and its own watcher thread, and
// stops at the first error. The recovered share and duration go to the unit at the end, as zeros
// if the phase failed.
bool FileRepair::RepairMp4Format() {
  const auto start = std::chrono::steady_clock::now();
  LOG(0) << "[repair mp4 format] : start";
  PerformanceTrackingObj timer("repair mp4 format");
  std::atomic<int> finishedGroups{0};
  std::atomic<bool> failed{false};
  for (const auto& group : repair_groups_) {
    auto engine = std::make_shared<zor::mp4repair::Mp4>();
    std::function<void(double)> observer;
    {
      std::lock_guard<std::mutex> lock(g_observer_mutex);
      observer = g_progress_observer;
    }
    if (observer) {
      // Copied by value, because the callback has to keep the count that held when this engine
      // started, not one raised later.
      const int finished = finishedGroups;
      engine->OnProgress([this, observer, finished](int percent) { observer(Mp4Progress(percent, finished) / 100.0); });
    }
    std::atomic<bool> done{false};
    // The watcher uses the engine, done and failed by reference, so it has to be joined before the
    // engine is reset and the loop's locals go.
    std::thread monitor([&] {
      NameThisThread("Mp4RepairWatch");
      bool forwarded = false;
      while (!failed) {
        if (!running_) {
          // Repeated at each poll while the engine still runs, so an interrupt that comes before
          // the engine has begun its work is followed by others.
          engine->Interrupt();
          forwarded = true;
        }
        WaitForPoll([&] { return done.load(); }, forwarded);
        if (done) return;
        const int percent = engine->GetWorkingPercent();
        // 100 is left out, since a group at its end may still fail. The full value is emitted once
        // the whole phase has succeeded.
        if (percent >= 0 && percent <= 99 && running_) ReportMp4Progress(percent, finishedGroups);
      }
    });
    try {
      error_ = engine->Repair(group->repair_file, group->refer_file, group->output_file);
      // The recording was rebuilt, but its file (or the trailer behind it) found no room: the disk,
      // not the recording, is at fault.
      if ((error_ == static_cast<int32_t>(RepairError::RealRepairFail) ||
           error_ == static_cast<int32_t>(RepairError::WriteExtraInfoFail)) &&
          engine->NoSpaceLeft())
        error_ = static_cast<int32_t>(RepairError::RepairDiskFull);
    } catch (const std::exception& e) {
      LOG(3) << "some thing wrong : " << (e.what() ? e.what() : "null");
      error_ = static_cast<int32_t>(RepairError::RepairMp4Failed);
      failed = true;
    } catch (const std::string& e) {
      LOG(3) << "some thing wrong : " << e;
      error_ = static_cast<int32_t>(RepairError::RepairMp4Failed);
      failed = true;
    } catch (...) {
      LOG(3) << "error occur";
      error_ = static_cast<int32_t>(RepairError::RepairMp4Failed);
      failed = true;
    }
    EndMonitor(done);
    monitor.join();
    for (const std::string& track : engine->LeftOutTracks())
      LOG(2) << "[repair mp4 format] : " << track << " is left out: no recogniser knows its samples";
    finishedGroups++;
    if (engine->RecoveredShare() > 0 || engine->RecoveredSeconds() > 0) {
      const bool first = finishedGroups == 1;
      // The take is as good as its weakest file: shares of 0.9 and 0.7 are reported as 0.7. The
      // first group is assigned outright, since the minimum with the initial 0 would stay 0.
      recovered_share_ = first ? engine->RecoveredShare() : std::min<double>(recovered_share_, engine->RecoveredShare());
      recovered_duration_ =
          first ? engine->RecoveredSeconds() : std::min<double>(recovered_duration_, engine->RecoveredSeconds());
      LOG(1) << "[repair mp4 format] : recovered " << QString::number(engine->RecoveredShare() * 100, 'f', 1).toStdString()
             << " % of the media data, " << QString::number(engine->RecoveredSeconds(), 'f', 3).toStdString() << " s";
    }
    engine.reset();
    // One failed file fails the run, so the remaining groups are not tried.
    if (error_ != static_cast<int32_t>(RepairError::NoError)) break;
    DoExtraSave(PathUtil::ToQString(group->output_file));
  }
  repair_duration_mp4_ = ElapsedSeconds(start);
  // The engine heeds a stop only while it scans: one that came after its scan ends the run here.
  if (error_ == static_cast<int32_t>(RepairError::NoError)) StoppedAfterPhase(RepairError::ManualInterrupt);
  const bool ok = error_ == static_cast<int32_t>(RepairError::NoError);
  {
    std::shared_ptr<BaseRepairUnit> unit = unit_;
    const double share = ok ? recovered_share_.load() : 0.0;
    const double seconds = ok ? recovered_duration_.load() : 0.0;
    QMetaObject::invokeMethod(
        unit.get(),
        [unit, share, seconds] {
          unit->SetRecoveredShare(share);
          unit->SetRecoveredDuration(seconds);
        },
        Qt::QueuedConnection);
  }
  if (ok) emit mp4ProgressChanged(1.0);
  return ok;
}

bool FileRepair::RepairedFileDecodes(const QString& path) {
  const std::string file = PathUtil::ToStdString(path);
  if (HasVideoStream(file)) return CanDecodeFrame({path});
  // A recording of sound alone, as its reference was: judged on its sound.
  const bool decodes = DecodesAudioFrame(file);
  LOG(decodes ? 1 : 3) << "[repair mp4 format] : no video in " << file << ", its sound "
                       << (decodes ? "decodes" : "does not decode");
  return decodes;
}

// Tries to get the first frame at position 0. The extractor's calls return nonzero on failure,
// hence the negation at the end, and each way out releases it.
bool FileRepair::CanDecodeFrame(const QStringList& paths) {
  std::vector<std::string> urls;
  for (const QString& path : paths) urls.push_back(PathUtil::ToStdString(path));
  wrex::FrameExporter extractor(urls, 0);
  // Always in software: the check must not depend on a hardware decoder.
  extractor.SetConfigurationVideoDecodeSettingCallBack([](zor::OutputSettings& settings) {
    settings[zor::OutputSettingKey::kEnableVideoHwaccel] = false;
    settings[zor::OutputSettingKey::kCopyVideoHwaccel] = false;
    settings[zor::OutputSettingKey::kVideoThreads] = 0;
  });
  if (extractor.Prepare()) {
    LOG(3) << "failed to prepare frame extractor~";
    extractor.Release();
    return false;
  }
  if (extractor.Seek(0, false)) {
    extractor.Release();
    return false;
  }
  std::shared_ptr<wrex::FrameExporterSample> sample;
  const bool decoded = !extractor.NextVideoFrame(sample);
  extractor.Release();
  return decoded;
}

void FileRepair::ReportExportProgress(double fraction) {
  // An export made again in software starts again from 0: the row's progress holds until it passes.
  if (fraction < export_shown_) return;
  export_shown_ = fraction;
  const int w = progress_weight_;
  // The finished rebuild counts as 100 of the weighted sum. Half an export at weight 4 gives 50 /
  // 4 + 100 / 4 = 37.5, shown as 37; at weight 2 it gives 75.
  const int overall = w > 0 ? static_cast<int>(static_cast<int>(fraction * 100) / double(w) +
                                               (need_repair_mp4_ ? 100 : 0) / double(w))
                            : 0;
  emit repairProcess(overall);
  emit exportProgressChanged(fraction);
}

bool FileRepair::ExportRepairedMp4(BaseRepairUnit::PhaseCause& cause) {
  const auto start = std::chrono::steady_clock::now();
  LOG(0) << "[export file] : start";
  PerformanceTrackingObj timer("export file");
  FileExporter exporter(unit_, image_acceleration_);
  // Only a panorama that will be stabilised asks for the extra low export, which goes to the
  // stabiliser along with the full one.
  if (need_stab_ && render_type_ == RenderType::Pano) low_export_path_ = GetNewTempFilePath("low-export.mp4");
  FileExporter::ExportParam param;
  param.lowExportPath = low_export_path_;
  param.progressCallback = [this, &exporter](double fraction) {
    if (!running_) exporter.Cancel();
    ReportExportProgress(fraction);
  };
  param.finishCallback = [this](FileExporter::ReturnCode code) {
    // The exporter's code is added to a fixed offset, so its failures share one number range in
    // RepairError and the code can be read back from it.
    if (code != FileExporter::Success) error_ = static_cast<int32_t>(RepairError::FileExportErrorOffset) + code;
  };
  {
    std::lock_guard<std::mutex> lock(exporter_mutex_);
    // The pointer is published before running_ is tested. A stop at any moment is then seen either
    // by StopRunning, through the pointer, or by the test below.
    exporter_ = &exporter;
  }
  // A stop that came before the exporter was held cancels it here.
  if (!running_) exporter.Cancel();
  // The callbacks refer to this local exporter, so the task blocks here until the export has
  // ended.
  exporter.Export(param).wait();
  {
    std::lock_guard<std::mutex> lock(exporter_mutex_);
    exporter_ = nullptr;
  }
  repair_duration_export_ = ElapsedSeconds(start);
  const bool ok = error_ == static_cast<int32_t>(RepairError::NoError);
  if (ok) {
    emit exportProgressChanged(1.0);
    DoExtraSave(unit_output_file_);
  } else if (exporter.NoSpaceLeft()) {
    cause = BaseRepairUnit::PhaseCause::DiskFull;
  }
  // Where no separate low export was written, the full export serves for both. ClearTmpFile
  // compares the two paths for this reason, so as not to delete the result under its second name.
  if (!low_export_path_.isEmpty() && !QFileInfo::exists(low_export_path_)) low_export_path_ = unit_output_file_;
  return ok;
}

bool FileRepair::RepairStab(BaseRepairUnit::PhaseCause& cause) {
  const auto start = std::chrono::steady_clock::now();
  LOG(0) << "[repair stab] : start";
  {
    PerformanceTrackingObj timer("repair stab");
    // The returned cause only adds detail. Whether the phase succeeded is read from error_, which
    // the chosen method sets.
    cause = render_type_ == RenderType::Pano ? RepairPanoStab() : RepairFisheyeStab();
  }
  repair_duration_stable_ = ElapsedSeconds(start);
  const bool ok = error_ == static_cast<int32_t>(RepairError::NoError);
  if (ok) {
    emit stabProgressChanged(1.0);
    DoExtraSave(unit_output_file_);
  }
  return ok;
}

void FileRepair::ReportStabProgress(int percent) {
  const int w = progress_weight_;
  const int done = (need_repair_mp4_ ? 1 : 0) + (need_export_ ? 1 : 0);
  // With all phases on, two are done and the weight is 4: at 50 percent this gives 2 * 50 / 4 +
  // 200 / 4 = 75.
  emit repairProcess(w > 0 ? static_cast<int>(2.0 * percent / w + done * 100.0 / w) : 0);
  emit stabProgressChanged(percent / 100.0);
}

// Runs either stabiliser on the calling thread while a watcher reports progress and forwards a
// stop. The result is the stabiliser's own code, and failed tells whether it threw. Since the
// result is then 0, which otherwise means success, callers have to test failed first.
template <typename Stabilizer>
int FileRepair::RunStabilizer(const std::function<std::shared_ptr<Stabilizer>()>& make,
                              std::shared_ptr<Stabilizer>& held, const std::function<int(Stabilizer&)>& run,
                              bool& failed) {
  std::atomic<bool> done{false};
  std::atomic<bool> threw{false};
  std::thread monitor;
  int result = 0;
  auto fail = [&] {
    error_ = static_cast<int32_t>(RepairError::RepairStabFailed);
    EndMonitor(threw);
    result = 0;
  };
  // The stabiliser is made inside this region: a refused configuration is a failed run.
  try {
    // Stored in the caller's member, so the stabiliser outlives this call and can still be asked
    // why it failed.
    held = make();
    std::shared_ptr<Stabilizer> stabilizer = held;
    monitor = std::thread([this, stabilizer, &done, &threw] {
      NameThisThread("StabWatch");
      bool forwarded = false;
      while (!done && !threw) {
        WaitForPoll([&] { return done || threw; }, forwarded);
        if (done || threw) break;
        if (!running_) {
          // Suspend() only asks the run to end. The watcher goes on polling until run() has
          // returned or thrown.
          stabilizer->Suspend();
          forwarded = true;
        }
        const int percent = static_cast<int>(stabilizer->Get_Process_Percent() * 100);
        if (percent >= 0 && percent <= 99) ReportStabProgress(percent);
      }
    });
    result = run(*stabilizer);
    EndMonitor(done);
  } catch (const std::exception& e) {
    LOG(3) << "some thing wrong : " << (e.what() ? e.what() : "null");
    fail();
  } catch (const std::string& e) {
    LOG(3) << "some thing wrong : " << e;
    fail();
  } catch (...) {
    LOG(3) << "error occur";
    fail();
  }
  // The thread was never started if make() threw. If it was, it must be joined, as destroying a
  // joinable std::thread ends the process.
  if (monitor.joinable()) monitor.join();
  failed = threw;
  return result;
}

// Stabilises the exported panorama into a new file, which becomes the result only if the run
// returns 0. On failure the unfinished output goes and the input stays for KeepResultAfter to fall
// back on.
BaseRepairUnit::PhaseCause FileRepair::RepairPanoStab() {
  const QString input = unit_output_file_;
  const QString output = GetNewTempFilePath("stab.mp4");
  const QString intermediate = GetNewTempFilePath("stab_tmp.mp4");
  const QString vocabulary = stab_vocab_file_ ? stab_vocab_file_->GetDecryptFilePath() : QString();
  const QString config = stab_config_file_ ? stab_config_file_->GetDecryptFilePath() : QString();
  // A folder of the run's own: runs at once must not share the trajectory file.
  const QString work_dir = GetNewTempFilePath("stab-work");
  QDir().mkpath(work_dir);
  RAIIHelper removeWork([&work_dir] { QDir(work_dir).removeRecursively(); }, nullptr);
  const QString work = work_dir + "/";
  // A software GL renderer draws the frames slower than the stabiliser's processor road.
  const bool gpu = image_acceleration_ == ImageAcceleration::Auto && !wrex::frender::OffscreenGlRendererIsSoftware();
  bool failed = false;
  const int r = RunStabilizer<Slam_Stabilizer>(
      [&] {
        return std::make_shared<Slam_Stabilizer>(PathUtil::ToStdString(input), PathUtil::ToStdString(low_export_path_),
                                                 PathUtil::ToStdString(output), gpu, intermediate.toLocal8Bit().toStdString(),
                                                 vocabulary.toLocal8Bit().toStdString(), config.toLocal8Bit().toStdString(),
                                                 work.toLocal8Bit().toStdString());
      },
      slam_stabilizer_, [](Slam_Stabilizer& s) { return s.Run_Slam_Stabilize(); }, failed);
  BaseRepairUnit::PhaseCause cause = BaseRepairUnit::PhaseCause::NoCause;
  if (!failed) {
    if (r != 0) {
      // The stabiliser's code is added to the offset of its range: a code of 3 becomes
      // VSlamErrorOffset + 3. After an exception error_ is already set, so this part is skipped.
      error_ = static_cast<int32_t>(RepairError::VSlamErrorOffset) + r;
      cause = CauseOf(slam_stabilizer_->LastFailure());
    } else {
      SetUnitOutputFile(output);
    }
  }
  if (error_ != static_cast<int32_t>(RepairError::NoError)) {
    // What a failed or stopped run left half made.
    RemoveFile(output);
    RemoveFile(intermediate);
  }
  // Comes last, because it decides by the final error_, and before KeepResultAfter, which checks
  // whether the input still exists.
  RemoveStabInput(input, RepairError::VSlamSuspended);
  return cause;
}

BaseRepairUnit::PhaseCause FileRepair::RepairFisheyeStab() {
  const QString input = unit_output_file_;
  const QString output = GetNewTempFilePath("stab.mp4");
  bool failed = false;
  const int r = RunStabilizer<Vstab_Fisheye>(
      [&] { return std::make_shared<Vstab_Fisheye>(PathUtil::ToStdString(input), PathUtil::ToStdString(output), stab_info_); },
      fisheye_stabilizer_, [](Vstab_Fisheye& s) { return s.Run_Vstab_Fisheye(); }, failed);
  BaseRepairUnit::PhaseCause cause = BaseRepairUnit::PhaseCause::NoCause;
  if (!failed) {
    if (r != 0) {
      // Has an offset of its own, so the two stabilisers' codes stay apart in error_.
      error_ = static_cast<int32_t>(RepairError::VisionStabErrorOffset) + r;
      if (fisheye_stabilizer_->NoSpaceLeft()) cause = BaseRepairUnit::PhaseCause::DiskFull;
    } else {
      SetUnitOutputFile(output);
    }
  }
  if (error_ != static_cast<int32_t>(RepairError::NoError)) RemoveFile(output);
  RemoveStabInput(input, RepairError::VisionStabSuspended);
  return cause;
}

void FileRepair::RemoveStabInput(const QString& input, RepairError suspended) {
  // The input goes once the stabilised file replaced it, or with a stop; after a failure it is the
  // run's result.
  const int32_t error = error_;
  const bool gone = error == static_cast<int32_t>(RepairError::NoError) || error == static_cast<int32_t>(suspended) ||
                    !running_;
  // With a custom folder set the run's files are left there, the input included.
  if (gone && !input.isEmpty() && custom_repair_dir_.isEmpty()) RemoveFile(input);
}

// Gathers the lens and picture data for the fisheye stabiliser from the reference's metadata.
// Without an entry or its metadata stab_info_ is left as it was.
void FileRepair::CreateStabInfo() {
  const auto info = unit_ ? unit_->GetRepairInfo() : nullptr;
  const auto meta = info ? info->GetRepairReferMeta() : nullptr;
  if (!info || !meta) return;
  const Resolution resolution = meta->GetResolution();
  const AspectRatioType aspect = ZorvaAspectRatio::GetAspectRatioType(resolution.width, resolution.height);
  FovType type = static_cast<FovType>(meta->GetFovType());
  const FovTypeList list = FovTable::GetFovTypeList(meta, aspect, false);
  // The recorded field of view may not be offered for this camera and aspect ratio. The list's
  // default then takes its place, so the parameters looked up next belong to a listed type.
  if (std::find(list.types.begin(), list.types.end(), type) == list.types.end()) type = list.defaultType;
  const FovTypeParam param = FovTable::GetFovTypeParam(meta, type, aspect, false);
  stab_info_.fov = param.hFov1.getDegree();
  stab_info_.fov_param = param.distance1;
  stab_info_.resolution_width = resolution.width;
  stab_info_.resolution_height = resolution.height;
  stab_info_.render_offset = meta->GetRenderOffset().toUtf8().toStdString();
  stab_info_.src_width = static_cast<int32_t>(meta->GetSrcWidth());
  stab_info_.src_height = static_cast<int32_t>(meta->GetSrcHeight());
  stab_info_.dst_width = static_cast<int32_t>(meta->GetDstWidth());
  stab_info_.dst_height = static_cast<int32_t>(meta->GetDstHeight());
  stab_info_.video_width = meta->GetWidth();
  stab_info_.video_height = meta->GetHeight();
  stab_info_.video_frame_rate = static_cast<int32_t>(meta->GetFrameRate());
  double sweep = 0;
  if (const auto asset = meta->GetAsset()) {
    const extra_info::MetadataValue& value = asset->GetExtraMetadata("sweep_time");
    // Copies no more than a double holds and no more than the value has. Without data the sweep
    // time stays 0.
    if (value.data()) std::memcpy(&sweep, value.data(), std::min<uint64_t>(sizeof(sweep), value.length()));
  }
  stab_info_.sweep_time = sweep;
}

// Makes one group for each entry that has a damaged file. Entries without one lose any output path
// of an earlier run, so the unit shows no stale result for them.
void FileRepair::CreateRepairGroups(const std::vector<std::shared_ptr<RepairFileInfo>>& infos) {
  repair_groups_.clear();
  for (size_t i = 0; i < infos.size(); i++) {
    const auto& info = infos[i];
    if (!info) continue;
    const QString path = info->GetFilePath();
    info->SetOutputFile(QString());
    if (path.isEmpty()) continue;
    auto group = std::make_shared<RepairGroup>();
    group->repair_file = PathUtil::ToStdString(path);
    group->refer_file = PathUtil::ToStdString(info->GetReferFile());
    // Numbered by the entry's place in the list, not by the group's. If entry 0 is skipped, the
    // single group gets the name mp41.mp4.
    const QString output = GetNewTempFilePath("mp4" + QString::number(i) + ".mp4");
    group->output_file = PathUtil::ToStdString(output);
    info->SetOutputFile(output);
    repair_groups_.push_back(group);
  }
}

// Handles two-file takes whose references were given the wrong way round: 00 paired with 10 and 10
// with 00 become 00 with 00 and 10 with 10. The method is const, yet it changes the groups through
// their shared pointers.
void FileRepair::CorrectRepairGroups() const {
  if (repair_groups_.size() != 2) return;
  bool damaged00 = false, damaged10 = false, refer00 = false, refer10 = false, crossed = false;
  for (const auto& group : repair_groups_) {
    // The lens mark is in the file name; a folder's name may hold one too.
    const QString damaged = QFileInfo(PathUtil::ToQString(group->repair_file)).fileName();
    const QString refer = QFileInfo(PathUtil::ToQString(group->refer_file)).fileName();
    const bool d00 = PathUtil::Is00File(damaged), d10 = PathUtil::Is10File(damaged);
    const bool r00 = PathUtil::Is00File(refer), r10 = PathUtil::Is10File(refer);
    damaged00 |= d00;
    damaged10 |= d10;
    refer00 |= r00;
    refer10 |= r10;
    crossed |= (d00 && r10) || (d10 && r00);
  }
  // Both marks must appear on both sides. If the two references carry the same mark, or one has
  // none, a swap could not make the pairs match, and they stay as given.
  if (damaged00 && damaged10 && refer00 && refer10 && crossed)
    std::swap(repair_groups_[0]->refer_file, repair_groups_[1]->refer_file);
}

// Builds a path from the run's name and makes the folder if needed, but creates no file. The same
// name gives the same path throughout a run, and run_name_ must be set first. The custom folder
// goes before the temporary one, and a default folder serves if neither is set.
QString FileRepair::GetNewTempFilePath(const QString& name) const {
  QString folder = !custom_repair_dir_.isEmpty() ? custom_repair_dir_ : temp_dir_;
  if (folder.isEmpty()) folder = PathUtil::GetTempDirPath() + "/FileRepair";
  if (!QDir(folder).exists()) QDir().mkpath(folder);
  return folder + "/" + run_name_ + "." + name;
}

// Copies an intermediate result into a folder named after the run. A copy that fails does not
// change the run's outcome.
void FileRepair::DoExtraSave(const QString& path) const {
  if (extra_output_dir_.isEmpty()) return;
  const QString folder = extra_output_dir_ + "/" + run_name_;
  if (!QDir(folder).exists()) QDir().mkpath(folder);
  QFile::copy(path, folder + "/" + QFileInfo(path).fileName());
}

// Runs after the final signals and leaves just the result in the temporary folder. With a custom
// folder set it removes nothing.
void FileRepair::ClearTmpFile() {
  if (!custom_repair_dir_.isEmpty()) return;
  const QString output = unit_output_file_;
  if (!low_export_path_.isEmpty() && low_export_path_ != output) RemoveFile(low_export_path_);
  // An error without a recorded phase means there is nothing to fall back on: the rebuild or its
  // check failed, the run was stopped, or an exception ended it.
  if (failed_.load().phase == BaseRepairUnit::Phase::NoPhase && error_ != static_cast<int32_t>(RepairError::NoError)) {
    RemoveFile(output);
    for (const auto& group : repair_groups_) RemoveFile(PathUtil::ToQString(group->output_file));
    return;
  }
  // The result stays: the repaired files all, or the export or stabilised file that replaced them.
  const std::string kept = PathUtil::ToStdString(output);
  // If the result is one of the repaired files, all of them stay, since a two-file take needs
  // both. If it is an export or a stabilised file, they are no longer needed.
  const bool repairIsResult = std::any_of(repair_groups_.begin(), repair_groups_.end(),
                                          [&kept](const auto& group) { return group->output_file == kept; });
  if (repairIsResult) return;
  for (const auto& group : repair_groups_)
    if (!group->output_file.empty()) RemoveFile(PathUtil::ToQString(group->output_file));
}

}  // namespace repair

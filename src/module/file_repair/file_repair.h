// Runs one repair of one repair unit on a task thread of its own: the
// container repair with its decode check, the re-export and the
// stabilisation. Reports progress, the outcome and the end through signals.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/global_enums.h"
#include "model/repair_unit/base_repair_unit.h"
#include "stab_info.h"

class Slam_Stabilizer;
class Vstab_Fisheye;

namespace repair {

class DecryptManager;
class FileExporter;

class FileRepair : public QObject {
  Q_OBJECT

 public:
  // One damaged file with its reference and the rebuilt file's path (UTF-8).
  struct RepairGroup {
    std::string repair_file;
    std::string refer_file;
    std::string output_file;
  };

  explicit FileRepair(QObject* parent = nullptr);
  ~FileRepair() override;  // waits for the task thread, clean-up included

  // Class-wide settings, written once at start-up before any run.
  static void SetTempDirPath(const QString& path);
  static void SetCustomRepairDir(const QString& path);
  static void SetExtraOutputPath(const QString& path);
  static void SetForceSkipStab(bool skip);
  static void SetStabConfigFile(std::shared_ptr<DecryptManager> vocabFile,
                                std::shared_ptr<DecryptManager> configFile);
  // Called on the repair thread each time the container repair's progress (0 to 1) rises,
  // while its monitor goes on sending the progress; tests hold a run in its scan with it.
  // Empty: none.
  static void SetProgressObserver(std::function<void(double)> observer);

  // Whether the unit's footage is re-exported after the container repair.
  static bool ShouldExport(const std::shared_ptr<BaseRepairUnit>& unit);
  // Whether the unit's footage can be stabilised.
  static bool SupportRepairStab(const std::shared_ptr<BaseRepairUnit>& unit);

  // Starts a run and returns at once; early failures are reported before it returns.
  void Repair(std::shared_ptr<BaseRepairUnit> unit, ImageAcceleration acceleration);

  double GetRepairDurationMp4() const { return repair_duration_mp4_; }
  double GetRepairDurationExport() const { return repair_duration_export_; }
  double GetRepairDurationStable() const { return repair_duration_stable_; }
  double GetRepairDurationTotal() const { return repair_duration_total_; }
  // What the container repair gave back over all groups: the smallest share of the damaged media
  // data that became samples (0 to 1) and the shortest rebuilt duration in seconds.
  double GetRecoveredShare() const { return recovered_share_; }
  double GetRecoveredDuration() const { return recovered_duration_; }
  // The phase after the container repair that failed or was refused while the run's result was
  // kept: after the export the repaired files (the unit's output is the first of them), after
  // the stabilisation the export. NoPhase for a successful, cancelled or otherwise failed run.
  // Final when repairFinished is emitted, as is the cause, where one is known.
  BaseRepairUnit::Phase GetFailedPhase() const { return failed_.load().phase; }
  BaseRepairUnit::PhaseCause GetFailedCause() const { return failed_.load().cause; }

 public slots:
  void StopRunning();

 signals:
  void repairFinished(bool result);
  void repairProcess(int repair_process);
  void repairError(repair::RepairError error);
  void mp4ProgressChanged(double progress);
  void exportProgressChanged(double progress);
  void stabProgressChanged(double progress);

 private:
  void Reset();
  void FailEarly(RepairError error);
  void TaskFunction();
  void RunPhases();
  void EndOfTask();
  // A stop that came while a phase ran but after it last looked for one: the run ends as `stopped`.
  bool StoppedAfterPhase(RepairError stopped);
  // After a failed or refused export or stabilisation: removes what that phase left and keeps the
  // result the run has, recording the phase and its cause. A stop keeps nothing, unless the phase was
  // `refused`: it never ran, so a stop had nothing of it to end.
  void KeepResultAfter(BaseRepairUnit::Phase phase, BaseRepairUnit::PhaseCause cause, bool refused = false);

  bool RepairMp4Format();
  // A rebuilt file with video decodes a video frame, one without video an audio frame.
  bool RepairedFileDecodes(const QString& path);
  bool CanDecodeFrame(const QStringList& paths);
  // False when it failed, with the cause where the exporter names one.
  bool ExportRepairedMp4(BaseRepairUnit::PhaseCause& cause);
  // False when it failed, with the cause where the stabiliser names one.
  bool RepairStab(BaseRepairUnit::PhaseCause& cause);
  BaseRepairUnit::PhaseCause RepairPanoStab();
  BaseRepairUnit::PhaseCause RepairFisheyeStab();
  void RemoveStabInput(const QString& input, RepairError suspended);
  void CreateStabInfo();
  // Runs the stabiliser on this thread while a monitor forwards a stop and
  // reports progress; the result, or 0 with error_ set when it threw.
  template <typename Stabilizer>
  int RunStabilizer(const std::function<std::shared_ptr<Stabilizer>()>& make, std::shared_ptr<Stabilizer>& held,
                    const std::function<int(Stabilizer&)>& run, bool& failed);
  void ReportStabProgress(int percent);

  void CreateRepairGroups(const std::vector<std::shared_ptr<RepairFileInfo>>& infos);
  void CorrectRepairGroups() const;
  QString GetNewTempFilePath(const QString& name) const;
  void ClearTmpFile();
  void DoExtraSave(const QString& path) const;

  // The unit's output path, handed to the unit's thread; the task thread
  // keeps the value it last set.
  void SetUnitOutputFile(const QString& path);
  // A run's monitor waits for its next poll (every 200 ms), and no longer once `ended` holds or a
  // stop is not yet `forwarded` to the run.
  void WaitForPoll(const std::function<bool()>& ended, bool forwarded);
  // Sets a monitor's end flag and wakes the monitor.
  void EndMonitor(std::atomic<bool>& flag);
  // The run's progress in percent when the engine of the group after `finishedGroups` is at `percent`.
  int Mp4Progress(int percent, int finishedGroups) const;
  void ReportMp4Progress(int percent, int finishedGroups);
  void ReportExportProgress(double fraction);
  // The file's base name as the run's name takes it: at most 64 bytes of UTF-8, whole characters.
  static QString RunNameStem(const QString& baseName);
  // The run's name, made unique within the process.
  static QString UniqueRunName(const QString& name);

  static QString temp_dir_;
  static QString custom_repair_dir_;
  static QString extra_output_dir_;
  static bool force_skip_stab_;
  static std::shared_ptr<DecryptManager> stab_vocab_file_;
  static std::shared_ptr<DecryptManager> stab_config_file_;

  QString run_name_;
  std::shared_ptr<BaseRepairUnit> unit_;
  QString unit_output_file_;
  std::vector<std::shared_ptr<RepairGroup>> repair_groups_;
  QString low_export_path_;
  std::future<void> task_future_;
  ImageAcceleration image_acceleration_ = ImageAcceleration::Auto;
  std::atomic<int32_t> error_{0};
  BaseRepairUnit::RenderType render_type_ = BaseRepairUnit::RenderType::Unknown;
  std::atomic<bool> running_{true};
  // Wakes the stabilisation monitor on a stop and at the stabiliser's end.
  std::mutex monitor_mutex_;
  std::condition_variable monitor_wake_;
  // The running export, which a stop cancels at once; null outside the export.
  std::mutex exporter_mutex_;
  FileExporter* exporter_ = nullptr;
  bool need_repair_mp4_ = false;
  bool need_export_ = false;
  bool need_stab_ = false;
  // Stabilisation was asked, but the lens data the export needs is unusable.
  bool lens_data_unusable_ = false;
  std::atomic<double> repair_duration_mp4_{0};
  std::atomic<double> repair_duration_export_{0};
  std::atomic<double> repair_duration_stable_{0};
  std::atomic<double> repair_duration_total_{0};
  std::atomic<double> recovered_share_{0};
  std::atomic<double> recovered_duration_{0};
  // The phase whose failure left the run's result kept, and why it failed.
  struct PhaseFailure {
    BaseRepairUnit::Phase phase = BaseRepairUnit::Phase::NoPhase;
    BaseRepairUnit::PhaseCause cause = BaseRepairUnit::PhaseCause::NoCause;
  };
  std::atomic<PhaseFailure> failed_{PhaseFailure{}};
  int32_t progress_weight_ = 0;
  // The highest container repair progress reported in this run (Mp4Progress); only its monitor writes it.
  int mp4_shown_ = 0;
  // The highest export fraction reported in this run; only the exporter's progress callback writes it.
  double export_shown_ = 0;
  std::shared_ptr<Slam_Stabilizer> slam_stabilizer_;
  std::shared_ptr<Vstab_Fisheye> fisheye_stabilizer_;
  StabInfo stab_info_;

  friend class FileRepairStabPhase;  // tests run the phase on files they make
};

}  // namespace repair

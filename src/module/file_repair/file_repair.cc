#include "module/file_repair/file_repair.h"

#include "llog.h"
#include "util/decrypt_manager.h"

namespace repair {

QString FileRepair::temp_dir_;
QString FileRepair::custom_repair_dir_;
QString FileRepair::extra_output_dir_;
bool FileRepair::force_skip_stab_ = false;
std::shared_ptr<DecryptManager> FileRepair::stab_vocab_file_;
std::shared_ptr<DecryptManager> FileRepair::stab_config_file_;

FileRepair::FileRepair(QObject* parent) : QObject(parent) {}

FileRepair::~FileRepair() {
  if (task_future_.valid()) task_future_.wait();
}

void FileRepair::SetTempDirPath(const QString& path) { temp_dir_ = path; }
void FileRepair::SetCustomRepairDir(const QString& path) { custom_repair_dir_ = path; }
void FileRepair::SetExtraOutputPath(const QString& path) { extra_output_dir_ = path; }
void FileRepair::SetForceSkipStab(bool skip) { force_skip_stab_ = skip; }

void FileRepair::SetStabConfigFile(std::shared_ptr<DecryptManager> vocabFile,
                                   std::shared_ptr<DecryptManager> configFile) {
  stab_vocab_file_ = std::move(vocabFile);
  stab_config_file_ = std::move(configFile);
}

void FileRepair::StopRunning() { running_ = false; }

// Filled in with the render set-up; until then no unit exports or stabilises.
bool FileRepair::ShouldExport(const std::shared_ptr<BaseRepairUnit>&) { return false; }
bool FileRepair::SupportRepairStab(const std::shared_ptr<BaseRepairUnit>&) { return false; }

void FileRepair::Reset() {
  image_acceleration_ = ImageAcceleration::Auto;
  error_ = static_cast<int32_t>(RepairError::NoError);
  render_type_ = BaseRepairUnit::RenderType::Unknown;
  running_ = true;
  unit_.reset();
  unit_output_file_.clear();
  repair_duration_mp4_ = 0;
  repair_duration_export_ = 0;
  repair_duration_stable_ = 0;
  repair_duration_total_ = 0;
  progress_weight_ = 0;
  repair_groups_.clear();
  low_export_path_.clear();
  run_name_.clear();
}

void FileRepair::FailEarly(RepairError error) {
  error_ = static_cast<int32_t>(error);
  emit repairError(error);
  emit repairFinished(false);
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
  if (unit_->GetAllRepairInfos().empty()) {
    FailEarly(RepairError::FileEmpty);
    return;
  }
  // The run itself comes with the container-repair phase.
  FailEarly(RepairError::UnknownError);
}

}  // namespace repair

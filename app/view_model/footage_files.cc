// The second-lens file and the reference files of a listed unit.
#include <QFile>
#include <QVariantMap>

#include "llog.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/repair_unit/repair_unit_list.h"
#include "module/file_analyzer/file_analyzer.h"
#include "util/path_util.h"
#include "view_model/footage_view_model.h"
#include "view_model/repair_list_filters.h"

namespace repair {
namespace {

// An info may exist without a file, holding just a reference, so a null check alone would not do.
bool HasFile(const std::shared_ptr<RepairFileInfo>& info) { return info != nullptr && !info->GetFilePath().isEmpty(); }
bool HasReference(const std::shared_ptr<RepairFileInfo>& info) {
  return info != nullptr && !info->GetReferFile().isEmpty();
}

}  // namespace

// Keeps the reference path and its metadata in step: a path gets metadata read from it, an empty
// path drops what was there.
void FootageViewModel::UpdateReferFile(const std::shared_ptr<RepairFileInfo>& info, const QString& path) {
  info->SetReferFile(path);
  if (!path.isEmpty()) {
    info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(path));
  } else if (info->GetRepairReferMeta() != nullptr) {
    info->SetRepairReferMeta(nullptr);
  }
}

std::shared_ptr<RepairFileInfo> FootageViewModel::GetDualRepairFileInfo(int row) const {
  const auto unit = UnitAtUnrepairedRow(row);
  if (unit == nullptr) {
    LOG(3) << "unit is null";
    return nullptr;
  }
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  return dual ? dual->GetDualRepairInfo() : nullptr;
}

// Takes a second-lens path out of the listed paths unless another unrepaired unit still uses it.
void FootageViewModel::ForgetPathIfUnused(const std::shared_ptr<BaseRepairUnit>& unit, const QString& path) {
  if (path.isEmpty()) return;
  const auto main = unit->GetRepairInfo();
  const int same = main != nullptr && main->GetFilePath() == path ? 1 : 0;
  // Must run while the unit still holds path at its second lens, as the 1 stands for that use. If
  // the main file is another one, same is 0: a count of 1 removes the path, a count of 2 keeps it.
  if (GetRepairUnitPathCount(path) <= same + 1) footage_set_.remove(path);
}

void FootageViewModel::addDualFile(int index, const QString& path) {
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(UnitAtUnrepairedRow(index));
  if (dual == nullptr) return;
  const auto infos = file_analyzer_->AddRepairInfo({path});
  // A refusal leaves the unit as it was, with its earlier second file.
  if (infos.empty() || infos.front() == nullptr) {
    ShowRefusedFiles();
    return;
  }
  const auto& info = infos.front();
  const auto old = dual->GetDualRepairInfo();
  if (old != nullptr) {
    // The second lens keeps its chosen reference path when its file is swapped.
    info->SetReferFile(old->GetReferFile());
    ForgetPathIfUnused(dual, old->GetFilePath());
  }
  dual->SetDualRepairInfo(info);
  // Inserted after the old path was forgotten, so that choosing the same file again leaves it
  // listed.
  footage_set_.insert(info->GetFilePath());
  AddReportImport(info->GetRepairMeta(), "主文件第二路");
}

void FootageViewModel::dualFileEmpty(int index) {
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(UnitAtUnrepairedRow(index));
  if (dual == nullptr || dual->GetDualRepairInfo() == nullptr) return;
  const auto second = dual->GetDualRepairInfo();
  ForgetPathIfUnused(dual, second->GetFilePath());
  if (!second->GetReferFile().isEmpty()) {
    // The reference outlives its file: an info without a file path takes the old one's place to
    // carry it.
    auto empty = std::make_shared<RepairFileInfo>();
    empty->SetReferFile(second->GetReferFile());
    dual->SetDualRepairInfo(empty);
  } else {
    dual->SetDualRepairInfo(nullptr);
  }
}

void FootageViewModel::ClearReferenceErrorIfComplete(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (unit == nullptr || unit->GetStatus() != BaseRepairUnit::Status::RepairFailed ||
      unit->GetRepairError() != RepairError::ReferFileEmpty) {
    return;
  }
  // Infos without a file need no reference, but at least one must have a file. With a reference
  // for the main file and none for a chosen second file, the row stays failed.
  bool any = false;
  for (const auto& info : unit->GetAllRepairInfos()) {
    if (info == nullptr || info->GetFilePath().isEmpty()) continue;
    if (info->GetReferFile().isEmpty()) return;
    any = true;
  }
  if (!any) return;
  unit->SetRepairError(RepairError::NoError);
  unit->SetStatus(BaseRepairUnit::Status::UnRepair);
}

void FootageViewModel::addReferFile(int index, const QString& path) {
  const auto unit = UnitAtUnrepairedRow(index);
  const auto main = unit ? unit->GetRepairInfo() : nullptr;
  if (main == nullptr) return;
  // Set before the partner is looked up: changeDualReferFile calls back here when the main
  // reference is empty, so for a path that is not empty the two calls end after filling both
  // sides.
  UpdateReferFile(main, path);
  AddReportImport(main->GetRepairReferMeta(), "参考文件第一路");
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  if (dual != nullptr) {
    const QString partner = PathUtil::GetMatchDualFilePath(path);
    const auto second = dual->GetDualRepairInfo();
    if ((second == nullptr || second->GetReferFile().isEmpty()) && !partner.isEmpty() && QFile::exists(partner)) {
      changeDualReferFile(index, partner);
    }
  }
  ClearReferenceErrorIfComplete(unit);
}

void FootageViewModel::changeDualReferFile(int index, const QString& path) {
  const auto second = GetDualRepairFileInfo(index);
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(UnitAtUnrepairedRow(index));
  if (second != nullptr) {
    UpdateReferFile(second, path);
    AddReportImport(second->GetRepairReferMeta(), "参考文件第二路");
  } else if (dual != nullptr) {
    // No second-lens info yet: a new one holds the reference alone, and HasFile stays false for
    // it.
    auto empty = std::make_shared<RepairFileInfo>();
    empty->SetReferFile(path);
    dual->SetDualRepairInfo(empty);
  }
  if (dual != nullptr && dual->GetRepairInfo() != nullptr && dual->GetRepairInfo()->GetReferFile().isEmpty()) {
    const QString partner = PathUtil::GetMatchDualFilePath(path);
    if (!partner.isEmpty() && QFile::exists(partner)) addReferFile(index, partner);
  }
  ClearReferenceErrorIfComplete(dual);
}

// path is the reference to have afterwards, not the one to take away; an empty path clears it.
void FootageViewModel::removeReferFile(int index, const QString& path) { changeReferFile(index, path); }

void FootageViewModel::changeReferFile(int index, const QString& path) {
  const auto unit = UnitAtUnrepairedRow(index);
  const auto main = unit ? unit->GetRepairInfo() : nullptr;
  if (main != nullptr && main->GetReferFile() != path) UpdateReferFile(main, path);
  ClearReferenceErrorIfComplete(unit);
}

void FootageViewModel::removeDualReferFile(int index, const QString& path) {
  const auto second = GetDualRepairFileInfo(index);
  // Here too path is the new value. Unlike in changeDualReferFile, no partner is looked for on
  // disk.
  if (second != nullptr && second->GetReferFile() != path) UpdateReferFile(second, path);
}

bool FootageViewModel::AsksDualFile(const std::shared_ptr<BaseRepairUnit>& unit) {
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  const auto main = dual ? dual->GetRepairInfo() : nullptr;
  if (main == nullptr) return false;
  if (HasFile(dual->GetDualRepairInfo()) || PathUtil::IsCameraDualFileName(main->GetFileName())) return true;
  // The first metadata with a camera type decides, the recording's before the reference's. Without
  // any, the second file is asked for unless GetIsFisheyeVideo confirms the unit.
  for (const auto& meta : {main->GetRepairMeta(), main->GetRepairReferMeta()}) {
    if (meta != nullptr && meta->GetCamType() != nullptr) {
      return meta->GetImageLayout() == kovrender::ImageLayout::RESPECTIVE_2_IMAGES;
    }
  }
  return !GetIsFisheyeVideo(unit);
}

QStringList FootageViewModel::MissingFiles(const std::shared_ptr<BaseRepairUnit>& unit) {
  QStringList missing;
  const auto main = unit ? unit->GetRepairInfo() : nullptr;
  if (main == nullptr) return missing;
  if (!HasReference(main)) missing << "repair.refer_file_empty";
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  if (dual == nullptr) return missing;
  // A recording of unknown kind counts as two-lens once a file of the second lens is chosen.
  const auto second = dual->GetDualRepairInfo();
  // Example: the kind is unknown and only a second reference was chosen. second is then not null,
  // so the second file is reported missing; with second null only the main reference can be.
  if (!AsksDualFile(unit) || (second == nullptr && !GetIsFisheyeVideo(unit))) return missing;
  if (!HasFile(second)) missing << "repair.dual_file_empty";
  if (!HasReference(second)) missing << "repair.dual_refer_file_empty";
  return missing;
}

int FootageViewModel::checkRepairNecessaryFile() const {
  int ready = 0;
  for (int row = 0; row < unsuccess_proxy_->rowCount(); ++row) {
    const auto unit = UnitAtUnrepairedRow(row);
    if (unit != nullptr && MissingFiles(unit).isEmpty()) ++ready;
  }
  return ready;
}

QVariantList FootageViewModel::missingNecessaryFiles(int index) const {
  QVariantList lacking;
  // A negative index means all rows; 3 gives the range from 3 up to but not including 4.
  const int first = index < 0 ? 0 : index;
  const int end = index < 0 ? unsuccess_proxy_->rowCount() : index + 1;
  for (int row = first; row < end; ++row) {
    const auto unit = UnitAtUnrepairedRow(row);
    if (unit == nullptr) continue;
    for (const QString& reason : MissingFiles(unit)) {
      // GetRepairInfo is not null here, since MissingFiles gives no reasons for a unit without a
      // main info.
      lacking << QVariantMap{{"name", unit->GetRepairInfo()->GetFileName()}, {"reason", reason}};
    }
  }
  return lacking;
}

}  // namespace repair

// Usage records of the list: the files of a unit in the report's input slots.
#include <QString>

#include "llog.h"
#include "model/global_enums.h"
#include "model/meta_data/base_meta_data.h"
#include "module/data_report/report.h"
#include "view_model/footage_view_model.h"

namespace repair {
namespace {

const char kMainFirst[] = "主文件第一路";
const char kMainSecond[] = "主文件第二路";
const char kReferFirst[] = "参考文件第一路";
const char kReferSecond[] = "参考文件第二路";

std::string DoubleToStr(double value) { return QString::number(value, 'f', 2).toStdString(); }

std::string MediaTypeText(MediaType type) {
  switch (type) {
    case MediaType::Photo: return "photo";
    case MediaType::Video: return "video";
  }
  LOG(3) << "unknown type : " << static_cast<int>(type);
  return "";
}

std::string ShootTypeText(FrameType type) {
  switch (static_cast<int>(type)) {
    case 0:
    case 1: return "unknown";
    case 2: return "pano";
    case 3: return "fisheye";
    case 4: return "equirectangular";
    case 5: return "wideangle";
    case 6: return "halfSphere";
    default:
      LOG(3) << "unknown type : " << static_cast<int>(type);
      return "unknown";
  }
}

// The file facts of one slot, under the given file name.
void Fill(ImportMedia& media, const std::shared_ptr<BaseMetaData>& meta, const QString& name) {
  media.file_name = name.toStdString();
  media.file_type = MediaTypeText(meta->GetMediaType());
  media.shoot_mode = ShootTypeText(meta->GetFrameType());
  media.resolution = std::to_string(meta->GetWidth()) + "*" + std::to_string(meta->GetHeight());
  media.fps = DoubleToStr(meta->GetFrameRate());
  media.bitrate = DoubleToStr(static_cast<double>(meta->GetBitRate()) * 0.000001);
}

// An input slot is named as its metadata names the file.
void FillInput(ImportMedia& media, const std::shared_ptr<BaseMetaData>& meta) { Fill(media, meta, meta->GetFileName()); }

ImportMedias InputSlots(const std::shared_ptr<BaseRepairUnit>& unit) {
  ImportMedias media_slots;
  const auto infos = unit->GetAllRepairInfos();
  const char* labels[2][2] = {{kMainFirst, kReferFirst}, {kMainSecond, kReferSecond}};
  for (size_t i = 0; i < infos.size() && i < 2; ++i) {
    const auto& info = infos[i];
    if (info == nullptr) continue;
    if (info->GetRepairMeta() != nullptr) {
      media_slots.media[i].current_file_type = labels[i][0];
      FillInput(media_slots.media[i], info->GetRepairMeta());
    }
    if (info->GetRepairReferMeta() != nullptr) {
      media_slots.media[i + 2].current_file_type = labels[i][1];
      FillInput(media_slots.media[i + 2], info->GetRepairReferMeta());
    }
  }
  return media_slots;
}

}  // namespace

void FootageViewModel::onLoadingCompleteBurialPoint(std::shared_ptr<RepairFileInfo> fileinfo) {
  ImportReport(fileinfo);
}

void FootageViewModel::ImportReport(const std::shared_ptr<RepairFileInfo>& info) {
  if (info == nullptr) return;
  LOG(1) << "AddReportImport " << kMainFirst;
  AddReportImport(info->GetRepairMeta(), kMainFirst);
}

void FootageViewModel::AddReportImport(const std::shared_ptr<BaseMetaData>& meta, const char* label) {
  if (meta == nullptr) return;
  const std::string text = label;
  const int slot = text == kMainFirst ? 0 : text == kMainSecond ? 1 : text == kReferFirst ? 2 : 3;
  ImportMedias media_slots;
  media_slots.media[slot].current_file_type = text;
  FillInput(media_slots.media[slot], meta);
  report_->toolImport(media_slots);
}

void FootageViewModel::RemoveReportImport(const std::shared_ptr<BaseRepairUnit>& unit, bool is_remove_all) {
  if (unit == nullptr) {
    LOG(3) << "unit is null";
    return;
  }
  report_->toolRemove(is_remove_all, InputSlots(unit));
}

void FootageViewModel::RepairReportImport(const std::shared_ptr<BaseRepairUnit>& unit, bool is_repair_all) {
  if (unit == nullptr) {
    LOG(3) << "unit is null";
    return;
  }
  report_->toolRepairStart(is_repair_all, InputSlots(unit));
}

void FootageViewModel::RepairFinishReport(const RepairedInfo& info, const std::shared_ptr<BaseRepairUnit>& unit) {
  if (unit == nullptr) {
    LOG(3) << "unit is null";
    return;
  }
  RepairedMedias results;
  const auto infos = unit->GetAllRepairInfos();
  const auto main = unit->GetRepairInfo();
  const auto meta = !unit->GetIsOnlyRepairFile() ? unit->GetRepairFinishstableMeta()
                                          : (main ? main->GetRepairFinishMeta() : nullptr);
  if (meta != nullptr && main != nullptr) {
    results.media[0].current_file_type = kMainFirst;
    Fill(results.media[0], meta, main->GetFileName());
  }
  if (unit->GetType() == BaseRepairUnit::Type::DualFileVideo && unit->GetIsOnlyRepairFile() && infos.size() > 1 &&
      infos[1] != nullptr && infos[1]->GetRepairFinishMeta() != nullptr) {
    results.media[1].current_file_type = kMainSecond;
    Fill(results.media[1], infos[1]->GetRepairFinishMeta(), infos[1]->GetFileName());
  }
  report_->toolRepairFinish(info, InputSlots(unit), results);
}

namespace {

// The repaired results of a save: the exported result, or each file's repaired container.
RepairedMedias SaveSlots(const std::shared_ptr<BaseRepairUnit>& unit) {
  RepairedMedias results;
  const auto infos = unit->GetAllRepairInfos();
  std::vector<std::shared_ptr<BaseMetaData>> metas;
  if (!unit->GetIsOnlyRepairFile()) {
    metas.push_back(unit->GetRepairFinishstableMeta());
  } else {
    for (const auto& info : infos) metas.push_back(info ? info->GetRepairFinishMeta() : nullptr);
  }
  const char* labels[2] = {kMainFirst, kMainSecond};
  for (size_t i = 0; i < 2 && i < metas.size() && i < infos.size(); ++i) {
    if (metas[i] == nullptr || infos[i] == nullptr) continue;
    results.media[i].current_file_type = labels[i];
    Fill(results.media[i], metas[i], infos[i]->GetFileName());
  }
  return results;
}

}  // namespace

void FootageViewModel::SaveReportImport(const std::shared_ptr<BaseRepairUnit>& unit, bool is_save_all) {
  if (unit == nullptr) {
    LOG(3) << "unit is null";
    return;
  }
  report_->toolSaveStart(is_save_all, SaveSlots(unit));
}

void FootageViewModel::SaveFinishReport(bool result, SaveError error, const std::string& duration,
                                        const std::shared_ptr<BaseRepairUnit>& unit) {
  if (unit == nullptr) {
    LOG(3) << "unit is null";
    return;
  }
  report_->toolSaveFinish(result, GetSaveErrorType(error).toStdString(), duration, SaveSlots(unit));
}

}  // namespace repair

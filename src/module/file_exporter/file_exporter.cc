#include "module/file_exporter/file_exporter.h"

#include <algorithm>

#include "llog.h"
#include "model/meta_data/meta_data_helper.h"
#include "module/render/render_model/render_model_helper.h"
#include "trailer/file_source.h"
#include "trailer/io_tool.h"
#include "util/path_util.h"
#include "util/raii_helper.h"
#include "util/useful_tool.h"
#include "video_asset.h"

namespace repair {

FileExporter::FileExporter(std::shared_ptr<BaseRepairUnit> unit, ImageAcceleration acceleration)
    : unit_(std::move(unit)), acceleration_(acceleration) {
  CHECK(unit_ != nullptr);
  infos_ = unit_->GetAllRepairInfos();
  refer_meta_ = unit_->GetValidReferMeta();
  InitRenderModelType();
  CreateAllMetaData();
  InitExportResolution();
}

FileExporter::~FileExporter() = default;

// Two lenses in two files need both files; otherwise the plain plane.
kovrender::RenderModelType FileExporter::ResolveRenderModelType() const {
  return RenderModelHelper::ResolveRenderModelType(refer_meta_, true);
}

void FileExporter::InitRenderModelType() {
  kovrender::RenderModelType type = ResolveRenderModelType();
  if (type.GetImageLayout() == kovrender::ImageLayout::RESPECTIVE_2_IMAGES && GetRepairedFiles().size() != 2)
    type = kovrender::RenderModelType(kovrender::RenderModelType::PLANE);
  render_model_type_ = type;
}

void FileExporter::CreateAllMetaData() {
  for (const auto& info : infos_) {
    if (!info) continue;
    if (auto meta = MetaDataHelper::CreateMetaData(info->GetOutputFile())) repaired_metas_.push_back(meta);
  }
}

void FileExporter::InitExportResolution() {
  const Resolution size = MetaDataHelper::GetDefaultExportResolution(refer_meta_);
  export_width_ = size.width;
  export_height_ = size.height;
  if (ResolveRenderModelType().GetImageLayout() == kovrender::ImageLayout::RESPECTIVE_2_IMAGES &&
      GetRepairedFiles().size() != 2 && !repaired_metas_.empty()) {
    export_width_ = repaired_metas_.front()->GetWidth();
    export_height_ = repaired_metas_.front()->GetHeight();
  }
}

std::vector<std::string> FileExporter::GetRepairedFiles() const {
  std::vector<std::string> files;
  for (const auto& info : infos_)
    if (info && !info->GetOutputFile().isEmpty()) files.push_back(PathUtil::ToStdString(info->GetOutputFile()));
  return files;
}

std::vector<int64_t> FileExporter::GetPartSize(const std::vector<std::string>& paths) {
  std::vector<int64_t> sizes;
  for (const std::string& path : paths) {
    extra_info::FileSource source(path);
    extra_info::IOTool tool(&source);
    int64_t size = 0;
    if (source.GetSize(&size) != 0 || size < 0) {
      sizes.push_back(0);
      continue;
    }
    // A trailer that cannot be read leaves the whole file as media.
    const int64_t trailer = tool.ReadHeader() == 0 ? static_cast<int64_t>(tool.TotalSize()) : 0;
    sizes.push_back(trailer > 0 && trailer <= size ? size - trailer : size);
  }
  return sizes;
}

double FileExporter::MapProgress(double fraction, bool lowAsked, bool lowRunning) {
  if (!lowAsked) return fraction;
  return lowRunning ? fraction * 0.2 + 0.8 : fraction * 0.8;
}

int32_t FileExporter::LowExportBitRate(double frameRate) {
  return static_cast<int32_t>(frameRate * 460800 / 62208000 * 37.5 * 1000 * 1000);
}

bool FileExporter::HardwareFirst(int32_t width, int32_t height, ImageAcceleration acceleration) {
  return width <= 4096 && height <= 4096 && acceleration == ImageAcceleration::Auto;
}

int32_t FileExporter::VideoBitRate() const {
  int64_t sum = 0;
  for (const auto& info : infos_) {
    if (!info || info->GetOutputFile().isEmpty()) continue;
    kovrender::VideoAsset asset(PathUtil::ToStdString(info->GetOutputFile()), MetaDataHelper::kNoNetworkId);
    if (asset.Parse(MetaDataHelper::kParseOption)) sum = static_cast<int64_t>(sum + asset.VideoBitrate());
  }
  if (sum == 0 && refer_meta_) sum = static_cast<int64_t>(refer_meta_->GetBitRate());
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

std::future<void> FileExporter::Export(const ExportParam& param) {
  param_ = param;
  return std::async(std::launch::async, [this] { Process(); });
}

void FileExporter::Cancel() {
  // Forwarded to the current engine; without one there is nothing to cancel.
}

void FileExporter::WaitFinished() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [this] { return finished_.load(); });
}

void FileExporter::OnEngineEnd(ReturnCode code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    code_ = code;
    finished_ = true;
  }
  cond_.notify_one();
}

void FileExporter::OnEngineProgress(double fraction) {
  if (param_.progressCallback) param_.progressCallback(MapProgress(fraction, low_asked_, low_running_));
}

FileExporter::Pass FileExporter::FullPass() const {
  Pass pass;
  pass.outputPath = PathUtil::ToStdString(unit_->GetOutputFile());
  pass.width = export_width_;
  pass.height = export_height_;
  pass.videoBitRate = VideoBitRate();
  pass.softwareDecoding = !hardware_;
  return pass;
}

FileExporter::Pass FileExporter::LowPass() const {
  Pass pass = FullPass();
  pass.outputPath = PathUtil::ToStdString(param_.lowExportPath);
  pass.width = 960;
  pass.height = 480;
  pass.videoBitRate = LowExportBitRate(refer_meta_->GetFrameRate());
  return pass;
}

void FileExporter::RunPass(const Pass&) {
  // The export engine is not part of this build: every pass fails as an
  // engine error would.
  LOG(3) << "export engine not available";
  OnEngineEnd(ExportFailed);
}

void FileExporter::Process() {
  RAIIHelper finish(
      [this] {
        if (param_.finishCallback) param_.finishCallback(code_);
      },
      nullptr);
  if (!refer_meta_ || repaired_metas_.empty()) {
    code_ = CreateMetaFailed;
    return;
  }
  for (const auto& meta : repaired_metas_) {
    if (UsefulTool::DoubleNear(meta->GetDurationS(), 0, 1e-5) || meta->GetWidth() == 0 || meta->GetHeight() == 0) {
      code_ = SettingInvalid;
      return;
    }
  }
  if (UsefulTool::DoubleNear(refer_meta_->GetDurationS(), 0, 1e-5)) {
    code_ = SettingInvalid;
    return;
  }
  low_asked_ = !param_.lowExportPath.isEmpty();
  low_running_ = false;
  hardware_ = HardwareFirst(export_width_, export_height_, acceleration_);
  for (;;) {
    code_ = Success;
    finished_ = false;
    RunPass(FullPass());
    WaitFinished();
    if (code_ != Success) {
      if (hardware_) {
        hardware_ = false;
        continue;
      }
      return;
    }
    if (low_asked_ && std::max(export_width_, export_height_) > 1920) {
      code_ = Success;
      finished_ = false;
      low_running_ = true;
      RunPass(LowPass());
      WaitFinished();
    }
    return;
  }
}

}  // namespace repair

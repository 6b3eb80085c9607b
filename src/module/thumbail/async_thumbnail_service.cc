/*
 * Takes cover requests from other threads and renders them one at a time, in order of arrival, on
 * its own thread, which holds the OpenGL context. AddTask stores a copy with a snapshot of the
 * metadata, run takes it off the queue, and Render picks the model, the size and the offscreen
 * process and emits coverReady once the file exists. The mutex guards the queue and the running
 * flag, not the rendering. Within Render the model comes before the size, which depends on its
 * type, and the size before the process, which is built with it.
 */
#include "module/thumbail/async_thumbnail_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/AppContext.h"
#include "Core/OffscreenEnv.h"
#include "Gfx/Gfx.h"
#include "asset.h"
#include "camera_controller.h"
#include "llog.h"
#include "model/meta_data/base_meta_data.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/repair_unit/base_repair_unit.h"
#include "model/repair_unit/repair_file_info.h"
#include "module/fov_table/fov_table.h"
#include "module/render/render_model/render_model_helper.h"
#include "module/thumbail/offscreen_process.h"
#include "asset/shown_shape.h"
#include "sphere_render_model.h"
#include "util/qstring_stream.h"

namespace repair {

namespace {

using kovrender::RenderModelType;
using Status = BaseRepairUnit::Status;

// SPHERE_FISHEYE_DEWARP is not counted here; callers that want it test for it themselves.
bool IsSphereView(RenderModelType::Type type) {
  return type == RenderModelType::SPHERE_STITCHING || type == RenderModelType::SPHERE_EQUIRECTANGULAR;
}

// The longest side of a cover.
constexpr int32_t kMaxCoverSide = 4096;

bool HalfSphere(const BaseMetaData& meta) { return meta.GetFrameType() == FrameType::HalfSphere; }

// The road the export takes for the entry: a plain picture on a plane (no camera's lens layout).
bool PlainRoad(const AsyncThumbnailService::MetaPtr& meta, const AsyncThumbnailService::MetaPtr& secondMeta) {
  // Without metadata nothing is plain. The test for a two-image layout that lacks one of its files
  // repeats the one in CreateRenderModel, and the two must stay alike. The cover type plays no
  // part: a stitched recording drawn on a plane for cover type 1 is still not plain here.
  if (!meta) return false;
  const RenderModelType type = RenderModelHelper::ResolveRenderModelType(meta, false);
  if (type.GetImageLayout() == kovrender::ImageLayout::RESPECTIVE_2_IMAGES &&
      (meta->GetFilePath().isEmpty() || !secondMeta || secondMeta->GetFilePath().isEmpty()))
    return true;
  return type.GetType() == RenderModelType::PLANE;
}

// The metadata snapshot AddTask took on the caller's thread.
void TaskMeta(const ThumbnailTask& task, AsyncThumbnailService::MetaPtr& meta,
              AsyncThumbnailService::MetaPtr& secondMeta) {
  meta = task.meta;
  secondMeta = task.secondMeta;
}

}  // namespace

AsyncThumbnailService* AsyncThumbnailService::GetInstance() {
  static AsyncThumbnailService* service = new AsyncThumbnailService;  // lives until the process ends
  return service;
}

void AsyncThumbnailService::AddTask(const std::shared_ptr<ThumbnailTask>& task) {
  if (!task) return;
  // The copy belongs to the service: the caller may change its own task afterwards, and the size
  // worked out later is written only to the copy.
  auto copy = std::make_shared<ThumbnailTask>(*task);
  // Done here and before the lock is taken, so the worker never has to read the unit while other
  // threads may be changing it.
  GetPreferMeta(copy->unit, copy->meta, copy->secondMeta);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(copy);
  }
  wake_.notify_all();
}

// A request being rendered has already left the queue and is not counted.
size_t AsyncThumbnailService::PendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

// Requests still waiting are dropped, but one being rendered is finished first, and the call
// blocks until then. It must come from another thread, as a thread cannot wait for itself.
void AsyncThumbnailService::Stop() {
  {
    // Changed under the mutex: otherwise the worker could test the flag, miss the notification and
    // sleep on while wait() blocks.
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  wake_.notify_all();
  wait();
}

// The flag is set before the thread starts, or run could find it false, clear the queue and end at
// once. QThread::start is not virtual, so a call through a QThread pointer skips this step.
void AsyncThumbnailService::start(Priority priority) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
  }
  QThread::start(priority);
}

void AsyncThumbnailService::run() {
  // Created here and not in the constructor, so that the context belongs to the thread that draws
  // with it.
  auto env = std::make_shared<Torvik::OffscreenEnv>(true, nullptr, false);
  const bool haveGl = env->appContext()->gfx()->IsValid();
  if (!haveGl) LOG(3) << "no OpenGL context for the thumbnail service, covers are not rendered";
  for (;;) {
    std::shared_ptr<ThumbnailTask> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !running_ || !tasks_.empty(); });
      // Tested before the queue, so a stop wins over waiting requests.
      if (!running_) {
        tasks_.clear();  // dropped on stop
        break;
      }
      task = tasks_.front();
      tasks_.pop_front();
    }
    // Runs without the lock, so AddTask does not wait for a render. Without OpenGL the requests
    // are still taken off, so the queue does not grow, but no signal follows.
    if (haveGl) Render(*task, env->appContext());
  }
  env.reset();
}

// Success is judged only by the file being there at the end, which is why an older cover has to be
// removed first. The early returns and a failed render emit nothing, so a listener cannot count on
// one signal for each request.
void AsyncThumbnailService::Render(ThumbnailTask& task, Torvik::AppContext* context) {
  MetaPtr meta, secondMeta;
  TaskMeta(task, meta, secondMeta);
  if (!meta || !meta->GetAsset()) return;
  const QString path = QString::fromStdString(task.outputPath);
  // The folder went with the cover's row, removed while the request waited: its files stay unread.
  if (!QFileInfo(path).absoluteDir().exists()) return;
  // A cover left from an earlier run is no cover of this one.
  if (QFileInfo::exists(path)) QFile::remove(path);
  std::shared_ptr<kovrender::RenderModel> model = CreateRenderModel(task);
  UpdateThumbSize(task, model);
  std::shared_ptr<OffscreenProcess> process = CreateOffscreenProcess(task);
  if (!process) {
    LOG(3) << "CreateOffscreenProcess Error";
    return;
  }
  process->Process(context, model);
  process.reset();
  model.reset();  // its GPU objects go on this thread
  if (QFileInfo::exists(path)) {
    emit coverReady(path, task.thumbnailId);
  } else {
    LOG(3) << "failed to create thumb : " << path;
  }
}

// Only repaired and unrepaired units yield metadata; any other status leaves both pointers null
// and the request later ends without a cover. A second file is used only when a unit that repairs
// files alone has exactly two entries; with three, just the first counts.
void AsyncThumbnailService::GetPreferMeta(const std::shared_ptr<BaseRepairUnit>& unit, MetaPtr& meta,
                                          MetaPtr& secondMeta) {
  meta.reset();
  secondMeta.reset();
  if (!unit) return;
  switch (unit->GetStatus()) {
    case Status::RepairSuccess:
      if (unit->GetIsOnlyRepairFile()) {
        const std::vector<std::shared_ptr<RepairFileInfo>> infos = unit->GetAllRepairInfos();
        if (!infos.empty() && infos[0]) meta = infos[0]->GetRepairFinishMeta();
        if (infos.size() == 2 && infos[1]) secondMeta = infos[1]->GetRepairFinishMeta();
      } else {
        meta = unit->GetRepairFinishstableMeta();
      }
      break;
    case Status::UnRepair:
      if (unit->GetRepairInfo()) meta = unit->GetRepairInfo()->GetRepairMeta();
      break;
    default:
      break;
  }
  // The first metadata should be the one that carries a lens offset: if it has none and a second
  // exists, the two change places, and with them the order of the paths given to the renderer.
  if (meta && meta->GetRenderOffset().isEmpty() && secondMeta) std::swap(meta, secondMeta);
}

std::shared_ptr<kovrender::RenderModel> AsyncThumbnailService::CreateRenderModel(const ThumbnailTask& task) {
  MetaPtr meta, secondMeta;
  TaskMeta(task, meta, secondMeta);
  if (!meta) return nullptr;
  RenderModelType type = RenderModelHelper::ResolveRenderModelType(meta, false);
  if (type.GetImageLayout() == kovrender::ImageLayout::RESPECTIVE_2_IMAGES &&
      (meta->GetFilePath().isEmpty() || !secondMeta || secondMeta->GetFilePath().isEmpty())) {
    type = RenderModelType(RenderModelType::PLANE);
  }
  // Cover type 2 turns a flat view into its sphere counterpart, PLANE_STITCHING into
  // SPHERE_STITCHING. Cover type 1 turns either stitched view into a plane with a single image.
  // Other pairs keep the type they were resolved to.
  const RenderModelType::Type before = type.GetType();
  if (task.coverType == 2 && before == RenderModelType::PLANE_EQUIRECTANGULAR) {
    type.SetType(RenderModelType::SPHERE_EQUIRECTANGULAR);
  } else if (task.coverType == 2 && before == RenderModelType::PLANE_STITCHING) {
    type.SetType(RenderModelType::SPHERE_STITCHING);
  } else if (task.coverType == 1 &&
             (before == RenderModelType::PLANE_STITCHING || before == RenderModelType::SPHERE_STITCHING)) {
    type.SetType(RenderModelType::PLANE);
    type.SetImageLayout(kovrender::ImageLayout::SINGLE_IMAGE);
  }
  std::shared_ptr<kovrender::RenderModel> model = RenderModelHelper::CreateRenderModel(type);
  if (auto sphere = std::dynamic_pointer_cast<kovrender::SphereRenderModel>(model)) {
    SetUpSphereCameraController(sphere, meta, task);
  }
  return model;
}

// There are three cases: a full sphere with cover type 2 gets a fixed view mode, other sphere and
// dewarp views are framed like the default export, and the rest keep their camera. False means
// only that the model or the metadata is missing; a model without a controller of this kind counts
// as done.
bool AsyncThumbnailService::SetUpSphereCameraController(const std::shared_ptr<kovrender::SphereRenderModel>& model,
                                                        const MetaPtr& meta, const ThumbnailTask& task) {
  if (!model || !meta) return false;
  const RenderModelType::Type type = model->GetRenderModelType().GetType();
  auto controller = std::dynamic_pointer_cast<kovrender::CameraController>(model->GetCameraController());
  if (!controller) return true;
  if (IsSphereView(type) && task.coverType == 2 && !HalfSphere(*meta)) {
    kovrender::SphereViewMode mode(0.0f, 1.1780972f, 1.8f, std::numeric_limits<float>::lowest(), 0.87266463f, 0.01f,
                                   std::numeric_limits<float>::max(), 2.443461f, 1.8f, false);
    mode.SetType(3);
    controller->SetViewMode(mode, false);
  } else if (IsSphereView(type) || type == RenderModelType::SPHERE_FISHEYE_DEWARP) {
    const Resolution export_size = MetaDataHelper::GetDefaultExportResolution(meta);
    const AspectRatioType ratio = ZorvaAspectRatio::GetAspectRatioType(export_size.width, export_size.height);
    const FovTypeList list = FovTable::GetFovTypeList(meta, ratio, false);
    FovType kind = static_cast<FovType>(meta->GetFovType());
    // The stored type may not be offered for this aspect ratio; the default of the list then
    // replaces it, so the parameters are looked up for a listed type.
    if (std::find(list.types.begin(), list.types.end(), kind) == list.types.end()) kind = list.defaultType;
    const FovTypeParam param = FovTable::GetFovTypeParam(meta, kind, ratio, false);
    controller->SetTransformState(kovrender::CameraTransform(0, 0, 0, static_cast<float>(param.distance1)));
    controller->SetFov(static_cast<float>(param.vFov1.getRadians()));
    controller->SetAspect(static_cast<float>(export_size.width) / static_cast<float>(export_size.height));
    // Comes after the general framing, so whatever it sets replaces the values above.
    if (HalfSphere(*meta)) RenderModelHelper::SetupHalfFisheyeDefaultCameraController(controller);
    if (MetaDataHelper::IsWideAngle(meta)) controller->SetRoll(static_cast<float>(meta->GetRotateAngle().getRadians()));
  }
  return true;
}

// The larger side asked for becomes the short side of the cover, and the long side follows from
// the picture's shape. A request of 0x0 uses 720, so 1920x1080 gives 1280x720 and 1080x1920 gives
// 720x1280. The result is written back into the task.
void AsyncThumbnailService::UpdateThumbSize(ThumbnailTask& task, const std::shared_ptr<kovrender::RenderModel>& model) {
  MetaPtr meta, secondMeta;
  TaskMeta(task, meta, secondMeta);
  if (!meta || !meta->GetAsset()) return;
  const Resolution export_size = MetaDataHelper::GetDefaultExportResolution(meta);
  int32_t w = export_size.width, h = export_size.height;
  // A two-image layout without its second metadata is measured by the size of the one file there
  // is.
  if (RenderModelHelper::ResolveRenderModelType(meta, true).GetImageLayout() == kovrender::ImageLayout::RESPECTIVE_2_IMAGES &&
      !secondMeta) {
    w = meta->GetWidth();
    h = meta->GetHeight();
  }
  const RenderModelType::Type type = model ? model->GetRenderModelType().GetType() : RenderModelType::AUTO;
  if (task.coverType == 2) {
    // A full sphere view is drawn square, 720x720 by default.
    if (IsSphereView(type) && !HalfSphere(*meta)) w = h;
  } else if (task.coverType == 1 && type != RenderModelType::SPHERE_FISHEYE_DEWARP) {
    w = meta->GetAsset()->GetWidth();
    h = meta->GetAsset()->GetHeight();
  }
  // A plain recording's cover has the shape players show its picture in, as its export has.
  zor::ShownShape shape{double(w), double(h)};
  if (PlainRoad(meta, secondMeta) && meta->GetMediaType() == MediaType::Video && w > 0 && h > 0)
    shape = zor::PictureShownShape(meta->GetFilePath().toStdString(), w, h);
  // With equal sides the height is the one read and, if 0, filled in.
  int* side = task.width > task.height ? &task.width : &task.height;
  if (*side == 0) *side = 720;
  const int32_t s = *side;
  // Whole sides as integer division gives them (1e-9: a ratio of whole numbers computed in double),
  // kept in double until held to the limit: pixels far wider than tall overflow an int.
  const auto longer = [s](double a, double b) { return std::floor(a * s / b + 1e-9); };
  double width = s, height = s;  // square without a size
  if (w >= 1 && h >= 1) {
    if (shape.width > shape.height)
      width = longer(shape.width, shape.height);
    else
      height = longer(shape.height, shape.width);
  }
  // A very wide or tall picture: the long side held to what every GL target takes (a 4096x64
  // recording asked 46080x720 and drew nothing), the short side shrunk with it.
  const double longSide = std::max(width, height);
  if (longSide > kMaxCoverSide) {
    // For the 4096x64 recording k is 4096 / 46080, which brings 46080x720 down to 4096x64. The
    // lower bound of 1 keeps an extreme strip from rounding its short side to 0.
    const double k = kMaxCoverSide / longSide;
    width = std::max(1.0, std::floor(width * k + 0.5));
    height = std::max(1.0, std::floor(height * k + 0.5));
  }
  task.width = static_cast<int>(width);
  task.height = static_cast<int>(height);
}

std::shared_ptr<OffscreenProcess> AsyncThumbnailService::CreateOffscreenProcess(const ThumbnailTask& task) {
  MetaPtr meta, secondMeta;
  TaskMeta(task, meta, secondMeta);
  if (!meta || !meta->GetAsset()) return nullptr;
  // The order matters: the main file comes first, and the second is added only if it has a path.
  std::vector<std::string> paths{meta->GetFilePath().toStdString()};
  if (secondMeta && !secondMeta->GetFilePath().isEmpty()) paths.push_back(secondMeta->GetFilePath().toStdString());
  const Resolution export_size = MetaDataHelper::GetDefaultExportResolution(meta);
  // A side of 0 takes that of the default export.
  const int width = task.width == 0 ? export_size.width : task.width;
  const int height = task.height == 0 ? export_size.height : task.height;
  if (meta->GetMediaType() == MediaType::Video) {
    auto process = std::make_shared<VideoOffscreenProcess>(width, height, paths, task.outputPath, meta->GetAsset());
    process->SetPlainPicture(PlainRoad(meta, secondMeta));
    return process;
  }
  return std::make_shared<ImageOffscreenProcess>(width, height, paths, task.outputPath, meta->GetAsset());
}

}  // namespace repair

/*
 * Carries a texture through a buffer queue into image_, and the network's output from there into
 * grid_. InitGPUResource has to succeed before Process, which checks for it; Process then hands
 * image_ and the storage of grid_ to RunModel. The pipeline is set separately, and without one
 * RunModel reports failure while the queue keeps working.
 */
#include "hdr_pro_handle.h"

#include <cstring>

#include <MNN/Tensor.hpp>
#include <opencv2/imgproc.hpp>

#include "handle_kinds.h"
#include "llog.h"

namespace kovrender {

HDRProHandle::HDRProHandle(CopyMode copyMode) : copyMode_(copyMode) {}

HDRProHandle::~HDRProHandle() = default;

// Multiplies the dimensions of the grid shape. grid_ is allocated with this count, and RunModel
// rejects a network output of any other size.
int HDRProHandle::GridSize() const {
  int size = 1;
  for (int32_t d : config_.GetGridShape()) size *= d;
  return size;
}

void HDRProHandle::ReleaseGPUResource() {
  bufferQueue_.reset();
  // Clearing failed_ as well allows a size that failed before to be tried again.
  inited_ = failed_ = false;
  width_ = height_ = 0;
  lastTexture_ = Torvik::Id::InvalidId();
}

bool HDRProHandle::InitGPUResource(Torvik::AppContext* appContext, int width, int height) {
  const bool same = width == width_ && height == height_;
  if (same && (inited_ || failed_)) return inited_;
  inited_ = false;
  width_ = width;
  height_ = height;
  image_ = cv::Mat::zeros(height, width, CV_8UC4);
  grid_.assign(size_t(GridSize()), 0.0f);
  bufferQueue_ = MakeBufferQueue(copyMode_);
  if (bufferQueue_ &&
      bufferQueue_->Init(width, height, 9, AccelerationBuffer::Type::OPENGL, appContext, PaddingType::NONE)) {
    inited_ = true;
    failed_ = false;
    return true;
  }
  failed_ = true;
  LOG(3) << "bufferQueue_ init failed.";
  return false;
}

// Fills the free slots of the queue with this texture, then fetches one item and runs the network
// on it. False means that no item was ready or that the network failed.
bool HDRProHandle::Process(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::Id& pass) {
  CHECK(inited_) << "Process before a successful InitGPUResource";
  while (bufferQueue_->FreeSize() > 0) bufferQueue_->Blit(texture, pass, gfx, false, 0.0);
  std::shared_ptr<BufferItem> item = bufferQueue_->Fetch();
  if (!item) return false;
  lastTexture_ = item->buffer->GetTorvikID();
  item->buffer->MakeToShaderSampled();
  DownloadInto(*item->buffer, image_);
  // The slot goes back once its pixels are in image_. Without the release, the queue would lose a
  // slot with each processed frame.
  bufferQueue_->Release(item);
  const int code = RunModel(image_, grid_.data(), static_cast<int>(grid_.size()));
  // Without a network every frame fails alike; RunModel said so once.
  if (code != 0 && pipeline_) LOG(3) << "HDR process error. errorNo:" << code;
  return code == 0;
}

int HDRProHandle::RunModel(cv::Mat image, float* output, int outputSize) {
  if (image.empty() || image.total() == 0) {
    LOG(3) << "image is empty.";
    return 2;
  }
  const teko::util::ModelInfo info = config_.GetModelDescription()->GetModelInfo();
  cv::Mat resized;
  cv::resize(image, resized, cv::Size(info.input_shapes[0][2], info.input_shapes[0][3]), 0, 0, cv::INTER_NEAREST);
  if (!pipeline_) {
    if (!unavailableLogged_) LOG(3) << "HDR network not available";
    unavailableLogged_ = true;
    return teko::util::kRunSessionFailed;
  }
  int code = pipeline_->RunImageProcess(resized, info.input_names[0]);
  if (code != 0) {
    LOG(3) << "RunImageProcess error. errorCode:" << code;
    return code;
  }
  code = pipeline_->RunSession();
  if (code != 0) {
    LOG(3) << "RunSession error. errorCode:" << code;
    return code;
  }
  MNN::Tensor* tensor = pipeline_->GetOutputTensorData(info.output_names[0]);
  if (!tensor) {
    LOG(3) << "RunSession error. errorCode:" << teko::util::kRunSessionFailed;
    return teko::util::kRunSessionFailed;
  }
  // The network output may sit in backend memory, so it is copied into a host tensor of the same
  // shape before its floats are read.
  MNN::Tensor host(tensor, tensor->getDimensionType(), true);
  tensor->copyToHostTensor(&host);
  size_t resultSize = 1;
  for (int d : host.shape()) resultSize *= size_t(d);
  // The result must match grid_ even when the caller passes a buffer of its own, and the CHECK
  // below holds that buffer to the same count before the copy.
  if (grid_.size() != resultSize) {
    LOG(3) << "grid size error.";
    return 54;
  }
  CHECK(size_t(outputSize) == resultSize) << "outputSize == result_size";
  std::memcpy(output, host.host<float>(), resultSize * sizeof(float));
  return 0;
}

}  // namespace kovrender

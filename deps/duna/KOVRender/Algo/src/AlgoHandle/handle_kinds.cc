/*
 * Turns a requested pair of compute and transfer kinds into one that can run, then builds the
 * buffers for it. The transfer kind from ResolveHandleKinds is what InitOutputBuffer switches on,
 * and the copy mode sets how many buffers InitBufferQueue prepares. Both Init functions hand their
 * result back through a reference and report failure as false. The remaining helpers repeat calls
 * and move or compare cv::Mat images.
 */
#include "handle_kinds.h"

#include <opencv2/imgproc.hpp>

#include "llog.h"
#include "metal_feature.h"

namespace kovrender {

const FallbackWording kInputWording{"input algo accel type:", ", image transfer type"};
const FallbackWording kColorPlusWording{"accel algo type: ", ", image transfer type: "};

// The checks run in a fixed order: effect support, then GL sharing, then the pair. The sharing
// check changes only the transfer kind, so the pair check has to come last to judge the final
// combination. For example, AHARDWAREBUFFER without GL sharing becomes CPUMEM with the accel kind
// kept, and if that pair is refused, all three fields become CPU values.
HandleKinds ResolveHandleKinds(AlgoAccelType accel, ImageTransferType transfer,
                               const std::function<bool(lumo::eComputeType)>& supported,
                               const FallbackWording& wording) {
  if (accel == AlgoAccelType::AUTO) accel = AlgoUtil::InferAlgoAccelAutoType();
  if (transfer == ImageTransferType::AUTO) transfer = AlgoUtil::InferImageTransferAutoType();
  // The compute type is derived after AUTO has been replaced, so it matches the accel kind
  // actually chosen.
  HandleKinds kinds{accel, transfer, AlgoUtil::ConverAlgoType(accel)};
  const HandleKinds cpu{AlgoAccelType::CPU, ImageTransferType::CPUMEM, lumo::eComputeType::CPU};
  if (!supported(kinds.compute)) {
    LOG(2) << wording.notSupported << kinds.accel << " not support, use cpu";
    kinds = cpu;
  } else if (kinds.transfer == ImageTransferType::AHARDWAREBUFFER && !lumo::vulkan_feature::VulkanSupportGlShare()) {
    LOG(2) << "vulkan with gl share not support, use cpu memory transfer image";
    kinds.transfer = ImageTransferType::CPUMEM;
  }
  if (!AlgoUtil::CheckAccelTypeCompatibility(kinds.accel, kinds.transfer)) {
    LOG(2) << wording.notSupported << kinds.accel << wording.transferSep << kinds.transfer
           << ", not compatibility, use cpu";
    kinds = cpu;
  }
  return kinds;
}

std::shared_ptr<AcclerationBufferQueue> MakeBufferQueue(CopyMode mode) {
  switch (mode) {
    case CopyMode::DIRECTLY_COPY: return std::make_shared<AcclerationBufferQueue>(1);
    case CopyMode::DOUBLEBUFFER_COPY: return std::make_shared<AcclerationBufferQueue>(2);
    default:
      LOG(3) << "copy mode " << static_cast<int>(mode) << " has no buffer queue, handle init failed.";
      return nullptr;
  }
}

bool InitBufferQueue(std::shared_ptr<AcclerationBufferQueue>& queue, CopyMode mode, int width, int height,
                     unsigned usage, AccelerationBuffer::Type type, Torvik::AppContext* appContext,
                     PaddingType padding) {
  // The caller's pointer is replaced before initialisation, so after a false return it is null or
  // holds a queue that is not ready.
  queue = MakeBufferQueue(mode);
  if (!queue) return false;
  if (!queue->Init(width, height, usage, type, appContext, padding)) {
    LOG(2) << "BufferQueue init failed.";
    return false;
  }
  return true;
}

bool InitOutputBuffer(std::shared_ptr<AccelerationBuffer>& buffer, ImageTransferType transfer, int width, int height,
                      unsigned pixelBufferUsage, AccelerationBuffer::Type type, Torvik::AppContext* appContext,
                      cv::Mat& inputImage, cv::Mat& outputImage) {
  switch (transfer) {
    case ImageTransferType::AHARDWAREBUFFER:
    case ImageTransferType::CVPIXELBUFFER:
      buffer = std::make_shared<AccelerationBuffer>(width, height, pixelBufferUsage, ColorFormat::RGBA, type);
      break;
    case ImageTransferType::CPUMEM:
      // Usage 6 is CPU_WRITE (2) plus GPU_SAMPLING (4).
      buffer = std::make_shared<AccelerationBuffer>(width, height, 6, ColorFormat::RGBA, type);
      // cv::Mat takes rows first, so a 1280 x 720 buffer gets 720 rows of 1280 pixels.
      inputImage = cv::Mat::zeros(height, width, CV_8UC4);
      outputImage = cv::Mat::zeros(height, width, CV_8UC4);
      break;
    default: CHECK(false) << "not support image transfer type:" << transfer;
  }
  if (!buffer->Init(appContext)) {
    LOG(2) << "outputBuffer_ init failed.";
    return false;
  }
  return true;
}

// The call runs at least once, and any code other than -20, success or error, ends the loop and is
// returned. There is no limit or pause between attempts, so the thread stays here as long as -20
// keeps coming.
lumo::aError RepeatWhileAgain(const std::function<lumo::aError()>& call) {
  lumo::aError err;
  do {
    err = call();
  } while (err.code == -20);
  return err;
}

// Exchanging channels 0 and 2 is its own inverse, so a second call restores the image; (10, 20,
// 30, 255) becomes (30, 20, 10, 255).
void SwapRedBlue(cv::Mat& image) { cv::cvtColor(image, image, cv::COLOR_RGBA2BGRA); }

bool SameShape(const cv::Mat& a, const cv::Mat& b) {
  return a.rows == b.rows && a.cols == b.cols && a.type() == b.type();
}

// The image must already be allocated with its rows stored without gaps, since the size counts
// pixels only: 720 x 1280 with 4 bytes each gives 3686400.
bool DownloadInto(AccelerationBuffer& buffer, cv::Mat& image) {
  return buffer.DownloadData(image.data, static_cast<int>(image.total() * image.elemSize()));
}

}  // namespace kovrender

// What every algorithm handle does before it opens its effect: resolve the
// automatic compute and transfer kinds, fall back to the CPU with CPU memory
// when the effect or the pair cannot work, and make the buffer queue of its
// copy mode. Also the retry of calls that ask to be repeated.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "accleration_buffer_queue.h"
#include "algo_types.h"
#include "lumo_error.h"
#include "lumo_types.h"

namespace kovrender {

struct HandleKinds {
  AlgoAccelType accel;
  ImageTransferType transfer;
  lumo::eComputeType compute;
};

// The two warnings' wording differs between handles.
struct FallbackWording {
  std::string notSupported;  // before the accel name
  std::string transferSep;   // between the accel name and the transfer name
};
extern const FallbackWording kInputWording;      // "input algo accel type:"
extern const FallbackWording kColorPlusWording;  // "accel algo type: "

HandleKinds ResolveHandleKinds(AlgoAccelType accel, ImageTransferType transfer,
                               const std::function<bool(lumo::eComputeType)>& supported,
                               const FallbackWording& wording);

// One buffer for DIRECTLY_COPY, two for DOUBLEBUFFER_COPY; null (with an
// error line) for NONE, which has no queue.
std::shared_ptr<AcclerationBufferQueue> MakeBufferQueue(CopyMode mode);

// The queue of the copy mode, initialised; false (logged "BufferQueue init
// failed." when the queue cannot be made ready) otherwise.
bool InitBufferQueue(std::shared_ptr<AcclerationBufferQueue>& queue, CopyMode mode, int width, int height,
                     unsigned usage, AccelerationBuffer::Type type, Torvik::AppContext* appContext,
                     PaddingType padding);

// The output buffer of the transfer kind, initialised: usage `pixelBufferUsage`
// for hardware and pixel buffers, 6 for CPU memory, which also gets zeroed
// height x width 4-channel input and output images. False (logged
// "outputBuffer_ init failed.") when the buffer cannot be made ready.
bool InitOutputBuffer(std::shared_ptr<AccelerationBuffer>& buffer, ImageTransferType transfer, int width, int height,
                      unsigned pixelBufferUsage, AccelerationBuffer::Type type, Torvik::AppContext* appContext,
                      cv::Mat& inputImage, cv::Mat& outputImage);

// Calls again while the answer is -20 ("eagain").
lumo::aError RepeatWhileAgain(const std::function<lumo::aError()>& call);

// Swaps red and blue of a 4-channel image in place.
void SwapRedBlue(cv::Mat& image);

// Same rows, columns and element type.
bool SameShape(const cv::Mat& a, const cv::Mat& b);

// Downloads a buffer into a height x width 4-channel image.
bool DownloadInto(AccelerationBuffer& buffer, cv::Mat& image);

}  // namespace kovrender

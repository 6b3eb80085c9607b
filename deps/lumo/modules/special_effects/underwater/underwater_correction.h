// Underwater colour correction: compensates the attenuated channels, brightens, removes the
// blue-green veil and maps the colours through a look table, steadily from frame to frame.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "lumo_error.h"
#include "lumo_types.h"
#include "underwater_correction_params.h"

typedef struct __CVBuffer* CVPixelBufferRef;

namespace lumo {

class UnderwaterCorrectionBase;

// Held by value; a default-made object is not opened. Copies share the implementation;
// assigning a fresh object releases the old one's.
class UnderwaterCorrection {
 public:
  // cpu always; metal by the Metal probe; vulkan by its probe; any other false.
  static bool IsComputeTypeSupport(eComputeType type);

  // -10 "width < 32 || height < 32"; 0 without change when already open; -3 for a type other
  // than cpu or metal; otherwise the implementation's Init result (it stays even on failure).
  aError Open(int width, int height, eComputeType type);
  void SetPixelFormat(ePixelFormat format);
  // -11 before Open; else the table load result (-4 unreadable or short, -10 refused header).
  aError SetLutFilePath(std::string path);
  void SetParams(underwater::UnderWaterCorrectionParams params);
  // The carried brightening exponent and atmospheric light (blue, green, red; 0 = none yet).
  void GetVideoModeParams(float& exponent, cv::Vec3f& light);
  void SetVideoModeParams(float exponent, const cv::Vec3f& light);
  void ResetEOF();

  // -11 before Open; an empty input ends the stream (-21 until ResetEOF); -20: call again.
  aError ProcessVideoFrame(const cv::Mat& in, cv::Mat& out);
  // BGRA pixel buffers, metal only (-3 otherwise).
  aError ProcessVideoFrame(CVPixelBufferRef in, CVPixelBufferRef out);

  // The implementation, for tests; null before Open.
  UnderwaterCorrectionBase* impl() const { return impl_.get(); }

 private:
  std::shared_ptr<UnderwaterCorrectionBase> impl_;
  eComputeType compute_type_ = eComputeType(-1);
};

}  // namespace lumo

/*
 * Runs the whole correction synchronously on the CPU, through one function for stills and video
 * alike. The two entry points differ only in whether the exponent and light of the previous call
 * are cleared first. Init must have succeeded.
 */
#include "underwater_correction_cpu_v2.h"

#include "cvt_color.h"
#include "llog.h"
#include "lumo_check.h"

namespace lumo {

UnderwaterCorrectionCpuV2::UnderwaterCorrectionCpuV2(int width, int height)
    : UnderwaterCorrectionBase(width, height) {}

UnderwaterCorrectionCpuV2::~UnderwaterCorrectionCpuV2() {
  bgr_.release();
  work_.release();
}

aError UnderwaterCorrectionCpuV2::ProcessImage(const cv::Mat& in, cv::Mat& out) {
  // Zero means nothing carried, so a still is corrected from its own mean and light alone.
  brighten_exponent_ = 0.f;
  atmospheric_light_ = cv::Vec3f(0.f, 0.f, 0.f);
  return ProcessFrame(in, out);
}

aError UnderwaterCorrectionCpuV2::ProcessVideoFrame(const cv::Mat& in, cv::Mat& out) { return ProcessFrame(in, out); }

aError UnderwaterCorrectionCpuV2::ProcessFrame(const cv::Mat& in, cv::Mat& out) {
  if (!initialized_) {
    FailedCheck(-11, "ProcessFrame", "!initialized_");
    return aError(-11, "");
  }
  if (in.data == nullptr || in.dims == 0 || in.total() == 0) {
    // The end is remembered: later calls return -21 even with a valid image, stills included.
    eof_ = true;
    return aError(-21, "");
  }
  if (eof_) return aError(-21, "");
  LUMO_RETURN_IF_FAILED(CheckParam(in, out, false));
  // The steps read bytes: a deeper image would be walked as garbage.
  LUMO_FAIL_IF(CV_8U != in.depth(), -10);
  LUMO_RETURN_IF_FAILED(
      ConvertImageFormat(in, pixel_format_, ePixelFormat::BGR24, work_, false, eColorRange::FULL, eYuvEnc::BT601));
  // The per-pixel steps walk flat arrays.
  if (!work_.isContinuous()) work_ = work_.clone();
  ChannelCompensate(work_, bgr_);
  // Out-of-range channel means: the frame goes back unchanged, without the table.
  if (!compensation_skipped_) {
    AutoBrighten(bgr_);
    HazeRemove(bgr_);
    // Has to precede Apply, because SetParams and SetLutFilePath only mark the blended table as
    // outdated.
    AdjustLut();
    adjusted_lut_.Apply(bgr_, bgr_);
  }
  LUMO_RETURN_IF_FAILED(
      ConvertImageFormat(bgr_, ePixelFormat::BGR24, pixel_format_, out, true, eColorRange::FULL, eYuvEnc::BT601));
  return aError(0, "");
}

}  // namespace lumo

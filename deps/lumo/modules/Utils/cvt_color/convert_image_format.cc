// Pixel-format conversion facade: copy, OpenCV conversion or a typed entry point.
#include <opencv2/imgproc.hpp>

#include "cvt_color.h"
#include "llog.h"

namespace lumo {

namespace {

using F = ePixelFormat;
using TypedEntry = aError (*)(const cv::Mat&, cv::Mat&, ePixelFormat, ePixelFormat, eColorRange, eYuvEnc);

// How a pair is converted: an OpenCV code (>= 0), a typed entry point, or neither.
struct Route {
  // Negative means no OpenCV code; ConvertImageFormat reports a pair with neither code nor entry
  // as unsupported.
  int cv_code = -1;
  TypedEntry entry = nullptr;
};

int RgbSwapCode(F from, F to) {
  static const struct {
    F from, to;
    int code;
  } table[] = {
      {F::RGB24, F::BGR24, cv::COLOR_RGB2BGR},     {F::RGB24, F::BGRA32, cv::COLOR_RGB2BGRA},
      {F::RGB24, F::RGBA32, cv::COLOR_RGB2RGBA},   {F::BGR24, F::RGB24, cv::COLOR_BGR2RGB},
      {F::BGR24, F::BGRA32, cv::COLOR_BGR2BGRA},   {F::BGR24, F::RGBA32, cv::COLOR_BGR2RGBA},
      {F::BGRA32, F::RGB24, cv::COLOR_BGRA2RGB},   {F::BGRA32, F::BGR24, cv::COLOR_BGRA2BGR},
      {F::BGRA32, F::RGBA32, cv::COLOR_BGRA2RGBA}, {F::RGBA32, F::RGB24, cv::COLOR_RGBA2RGB},
      {F::RGBA32, F::BGR24, cv::COLOR_RGBA2BGR},   {F::RGBA32, F::BGRA32, cv::COLOR_RGBA2BGRA},
  };
  for (const auto& row : table)
    if (row.from == from && row.to == to) return row.code;
  return -1;
}

// The default stands for RGBA32, so the caller must already have checked that the source is of the
// RGB family.
int OpenCvGrayCode(F from) {
  switch (from) {
    case F::RGB24: return cv::COLOR_RGB2GRAY;
    case F::BGR24: return cv::COLOR_BGR2GRAY;
    case F::BGRA32: return cv::COLOR_BGRA2GRAY;
    default: return cv::COLOR_RGBA2GRAY;
  }
}

Route Dispatch(F from, F to, eColorRange range, eYuvEnc enc) {
  Route route;
  const bool from_rgb = IsRgbFamily(from), to_rgb = IsRgbFamily(to);
  const bool from_420 = from == F::YUV420 || from == F::NV12;
  if (from_rgb && to_rgb) {
    route.cv_code = RgbSwapCode(from, to);
  } else if (from_rgb && to == F::YUV444) {
    route.entry = &ConvertRGBtoYUV444;
  } else if (from_rgb && (to == F::YUV420 || to == F::NV12)) {
    route.entry = &ConvertRGBtoYUV420;
  } else if (from_rgb && to == F::GRAY) {
    // OpenCV's grey conversion uses the full-range BT.601 weights, so any other range or encoding
    // has to go through the typed entry.
    if (range == eColorRange::FULL && enc == eYuvEnc::BT601)
      route.cv_code = OpenCvGrayCode(from);
    else
      route.entry = &ConvertRGBtoGRAY;
  } else if (from == F::YUV444 && to_rgb) {
    route.entry = &ConvertYUV444toRGB;
  } else if (from_420 && to_rgb) {
    route.entry = &ConvertYUV420toRGB;
  } else if (from_420 && to == F::GRAY) {
    // The luma plane comes first in both 4:2:0 layouts, so one code serves both; it is taken over
    // unchanged, without regard to range or enc.
    route.cv_code = cv::COLOR_YUV2GRAY_420;
  } else if (from == F::GRAY && (to == F::RGB24 || to == F::BGR24)) {
    // Grey is repeated in all three colour channels, so the same code is right for either channel
    // order.
    route.cv_code = cv::COLOR_GRAY2BGR;
  } else if (from == F::GRAY && (to == F::BGRA32 || to == F::RGBA32)) {
    route.cv_code = cv::COLOR_GRAY2BGRA;
  }
  // A pair that matched no branch, such as YUV420 to NV12, leaves the route at its defaults.
  return route;
}

}  // namespace

// Returns -10 for an empty source, -3 for an unsupported pair, -80 for an OpenCV exception, and
// otherwise the result of the conversion. For equal formats without copy, dst shares src's pixels,
// so later writes to one show in the other.
aError ConvertImageFormat(const cv::Mat& src, ePixelFormat from, ePixelFormat to, cv::Mat& dst, bool copy,
                          eColorRange range, eYuvEnc enc) {
  if (src.empty()) {
    dst = cv::Mat();
    return aError(-10, "");
  }
  // An exception from OpenCV would end the calling filter thread: it becomes a result.
  try {
    if (static_cast<int32_t>(from) == static_cast<int32_t>(to)) {
      if (copy)
        src.copyTo(dst);
      else if (&dst != &src)
        dst = src;
      return aError();
    }
    const Route route = Dispatch(from, to, range, enc);
    if (route.cv_code < 0 && !route.entry) {
      LOG(3) << "Convert from " << PixelFormat2Str(from) << " to " << PixelFormat2Str(to) << " is not support.";
      return aError(-3, "");
    }
    // When dst starts at the same pixels as src, the conversion goes to a local matrix, so that it
    // cannot overwrite input it has yet to read. If a typed entry fails, dst then stays as it was.
    const bool in_place = dst.data == src.data;
    cv::Mat local;
    cv::Mat& target = in_place ? local : dst;
    if (route.entry) {
      aError err = route.entry(src, target, from, to, range, enc);
      if (!err.ok()) {
        LOG(3) << "lumo: " << err.toString();
        return err;
      }
    } else {
      cv::cvtColor(src, target, route.cv_code, 0);
    }
    // A result of the same size and type, such as BGRA32 to RGBA32, is written over the shared
    // pixels and so changes src as well; a different type, such as BGR24 to BGRA32, gives dst a
    // new buffer.
    if (in_place) local.copyTo(dst);
    return aError();
  } catch (const cv::Exception& e) {
    LOG(3) << "lumo: " << __func__ << ": " << e.err;
    return aError(-80, e.err);
  }
}

}  // namespace lumo

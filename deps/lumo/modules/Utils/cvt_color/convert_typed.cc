// Typed conversion entry points: checks, destination allocation, converter call.
#include "cvt_color.h"
#include "cvt_converters.h"
#include "llog.h"
#include "lumo_check.h"

namespace lumo {

namespace {

// Checks shared by the entry points whose source is an RGB-family image.
aError CheckRgbSource(const char* function, const cv::Mat& src, ePixelFormat src_format) {
  const int rgb_cn = src.channels();
  // The callers pass their own __func__, so a failed check carries the entry point's name, not the
  // name of this helper.
  auto fail = [&](int code, const char* condition) { return FailedCheck(code, function, condition); };
#define LUMO_RGB_CHECK(cond, code) \
  if (cond) return fail((code), #cond)
  LUMO_RGB_CHECK(src.depth() != CV_8U, -3);
  // The entry points later pass src.channels() to the converters as the byte step between pixels,
  // so label and channel count must agree: a BGR24 label on a 4-channel image stops here with -10.
  LUMO_RGB_CHECK((ePixelFormat::BGR24 == src_format || ePixelFormat::RGB24 == src_format) && (rgb_cn != 3), -10);
  LUMO_RGB_CHECK((ePixelFormat::BGRA32 == src_format || ePixelFormat::RGBA32 == src_format) && (rgb_cn != 4), -10);
  // Any other source label would let a one-channel image be read as 3 or 4 bytes a pixel.
  LUMO_RGB_CHECK(!IsRgbFamily(src_format), -10);
#undef LUMO_RGB_CHECK
  return aError();
}

// Planar 4:2:0 packs two chroma rows into each matrix row, which only holds
// when the rows are exactly as long as the picture is wide: a view into a
// wider image has no such chroma planes.
bool PackedRows(const cv::Mat& m) { return m.step[0] == static_cast<size_t>(m.cols) * m.elemSize(); }

// Every label other than BGRA32 and RGBA32 gives 3, including labels outside the RGB family; no
// error is raised here.
int DstChannels(ePixelFormat dst_format) {
  return (dst_format == ePixelFormat::BGRA32 || dst_format == ePixelFormat::RGBA32) ? 4 : 3;
}

}  // namespace

// Builds a one-channel matrix with the luma rows on top and the chroma below. A 640x480 picture
// gives 720 rows of 640 bytes.
aError ConvertRGBtoYUV420(const cv::Mat& src, cv::Mat& dst, ePixelFormat src_format, ePixelFormat dst_format,
                          eColorRange range, eYuvEnc enc) {
  aError err = CheckRgbSource(__func__, src, src_format);
  if (!err.ok()) return err;
  LUMO_FAIL_IF(ePixelFormat::YUV420 != dst_format && ePixelFormat::NV12 != dst_format, -10);
  // Each chroma sample covers a 2x2 block, and the row converters write luma two pixels at a time,
  // so both sizes must be even.
  LUMO_FAIL_IF((src.cols & 1) || (src.rows & 1), -10);
  dst.create(src.rows + src.rows / 2, src.cols, CV_8UC1);
  const bool nv12 = dst_format == ePixelFormat::NV12;
  // This has to follow create(), which keeps an existing buffer of the right size and type, and
  // with it the step of a view. NV12 is exempt because its UV rows are as long as the luma rows
  // and can share any step.
  LUMO_FAIL_IF(!nv12 && !PackedRows(dst), -10);
  RGBtoNV12Fun nv12_fun = nv12 ? GetRGBtoNV12Fun(enc, range) : nullptr;
  RGBtoYUV420PFun i420_fun = nv12 ? nullptr : GetRGBtoYUV420Fun(enc, range);
  const bool cvt_fun = nv12 ? nv12_fun != nullptr : i420_fun != nullptr;
  LUMO_FAIL_IF(!cvt_fun, -2);
  // Plane offsets are products of step and height, so they are computed in 64 bits; only the
  // strides are narrowed to int.
  const int64_t S = static_cast<int64_t>(dst.step[0]);
  const int64_t H = src.rows;
  uint8_t* D = dst.data;
  const int src_stride = static_cast<int>(src.step[0]);
  // For a packed 640x480 I420 picture, U starts at 640 * 480 = 307200 and V at 307200 * 5 / 4 =
  // 384000, each plane being 320 * 240 = 76800 bytes. NV12 has a single UV plane at 307200.
  if (nv12)
    nv12_fun(src.cols, src.rows, src.data, src_stride, D, static_cast<int>(S), D + S * H, static_cast<int>(S),
             src.channels(), BlueIndex(src_format));
  else
    i420_fun(src.cols, src.rows, src.data, src_stride, D, static_cast<int>(S), D + S * H, static_cast<int>(S / 2),
             D + S * H * 5 / 4, static_cast<int>(S / 2), src.channels(), BlueIndex(src_format));
  return aError();
}

aError ConvertYUV420toRGB(const cv::Mat& src, cv::Mat& dst, ePixelFormat src_format, ePixelFormat dst_format,
                          eColorRange range, eYuvEnc enc) {
  LUMO_FAIL_IF(src.depth() != CV_8U, -3);
  // A 4:2:0 matrix has 3/2 as many rows as the picture. With rows = 3k the picture height is 2k,
  // so this test also guarantees the even height that the row-pair loop of the converter relies
  // on: 720 rows give 480.
  LUMO_FAIL_IF((src.cols & 1) || (src.rows % 3 != 0), -10);
  LUMO_FAIL_IF(src.channels() != 1, -10);
  // The halved chroma stride S / 2 is right only without row padding. NV12 sources may be padded,
  // since their UV rows use the full step.
  LUMO_FAIL_IF(src_format == ePixelFormat::YUV420 && !PackedRows(src), -10);
  const int cn = DstChannels(dst_format);
  dst.create(src.rows * 2 / 3, src.cols, CV_8UC(cn));
  const int64_t S = static_cast<int64_t>(src.step[0]);
  const int64_t H = dst.rows;
  const uint8_t* P = src.data;
  const int dst_stride = static_cast<int>(dst.step[0]);
  if (src_format == ePixelFormat::NV12) {
    NV12toRGBFun cvt_fun = GetNV12toRGBFun(enc, range);
    LUMO_FAIL_IF(!cvt_fun, -2);
    cvt_fun(dst.cols, dst.rows, P, static_cast<int>(S), P + S * H, static_cast<int>(S), dst.data, dst_stride, cn,
            BlueIndex(dst_format));
    return aError();
  }
  if (src_format == ePixelFormat::YUV420) {
    YUV420PtoRGBFun cvt_fun = GetYUV420toRGBFun(enc, range);
    LUMO_FAIL_IF(!cvt_fun, -2);
    cvt_fun(dst.cols, dst.rows, P, static_cast<int>(S), P + S * H, static_cast<int>(S / 2), P + S * H * 5 / 4,
            static_cast<int>(S / 2), dst.data, dst_stride, cn, BlueIndex(dst_format));
    return aError();
  }
  // Reached for source labels other than NV12 and YUV420, which end in -3.
  LOG(3) << "ConvertYUV420toRGB" << ": unsupport format: " << PixelFormat2Str(src_format);
  return aError(-3, "");
}

aError ConvertRGBtoYUV444(const cv::Mat& src, cv::Mat& dst, ePixelFormat src_format, ePixelFormat /*dst_format*/,
                          eColorRange range, eYuvEnc enc) {
  aError err = CheckRgbSource(__func__, src, src_format);
  if (!err.ok()) return err;
  // The converter is looked up before dst is allocated, so an unsupported matrix and range pair
  // leaves dst as it was.
  PackedFun cvt_fun = GetRGBtoYUV444Fun(enc, range);
  LUMO_FAIL_IF(!cvt_fun, -2);
  dst.create(src.rows, src.cols, CV_8UC3);
  cvt_fun(src.cols, src.rows, src.data, static_cast<int>(src.step[0]), dst.data, static_cast<int>(dst.step[0]),
          src.channels(), BlueIndex(src_format));
  return aError();
}

aError ConvertYUV444toRGB(const cv::Mat& src, cv::Mat& dst, ePixelFormat /*src_format*/, ePixelFormat dst_format,
                          eColorRange range, eYuvEnc enc) {
  LUMO_FAIL_IF(src.depth() != CV_8U, -3);
  // The source label is ignored, so the channel count is the only check that the input is packed
  // Y, U, V. The cn computed below describes the destination pixels.
  LUMO_FAIL_IF(src.channels() != 3, -10);
  PackedFun cvt_fun = GetYUV444toRGBFun(enc, range);
  LUMO_FAIL_IF(!cvt_fun, -2);
  const int cn = DstChannels(dst_format);
  dst.create(src.rows, src.cols, CV_8UC(cn));
  cvt_fun(src.cols, src.rows, src.data, static_cast<int>(src.step[0]), dst.data, static_cast<int>(dst.step[0]), cn,
          BlueIndex(dst_format));
  return aError();
}

aError ConvertRGBtoGRAY(const cv::Mat& src, cv::Mat& dst, ePixelFormat src_format, ePixelFormat /*dst_format*/,
                        eColorRange range, eYuvEnc enc) {
  aError err = CheckRgbSource(__func__, src, src_format);
  if (!err.ok()) return err;
  // The selector has converters for full range only; a LIMITED request ends in -2 before dst is
  // touched.
  PackedFun cvt_fun = GetRGBtoGRAYFun(enc, range);
  LUMO_FAIL_IF(!cvt_fun, -2);
  dst.create(src.rows, src.cols, CV_8UC1);
  cvt_fun(src.cols, src.rows, src.data, static_cast<int>(src.step[0]), dst.data, static_cast<int>(dst.step[0]),
          src.channels(), BlueIndex(src_format));
  return aError();
}

}  // namespace lumo

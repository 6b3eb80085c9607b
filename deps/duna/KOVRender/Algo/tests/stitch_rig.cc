/*
 * Makes the inputs for stitcher tests and measures the results. ffmpeg renders a pattern as an
 * equirectangular picture and as a fisheye pair, LensPairOffset describes that pair's geometry,
 * and MakeFrame wraps the pixels as a timed frame. Render then applies a stitch result's maps to
 * the same RGB picture, and the PSNR functions compare the outcome with the reference, either off
 * the seam or on it. The reference is resampled to the stitcher's own grid, so that pixels can be
 * compared position by position.
 */
#include "stitch_rig.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "av_toolbox/frame_util.h"
#include "fixture.h"
#include "offset_parser.h"
#include "zorvalen_lens.h"

namespace stitch_rig {

namespace {

// Twice the map size each way, 1536 x 768, so the reference is sampled down from a finer picture.
constexpr int kSrcW = 2 * kMapWidth, kSrcH = 2 * kMapHeight;

cv::Mat ReadRgb(const std::string& path, int w, int h) {
  std::ifstream in(path, std::ios::binary);
  cv::Mat m(h, w, CV_8UC3);
  in.read(reinterpret_cast<char*>(m.data), std::streamsize(m.total() * 3));
  // A missing or short file puts the stream in a failed state and gives an empty Mat, never a
  // partly filled picture.
  return in ? m : cv::Mat();
}

std::string Source(Pattern p) {
  // Blurred before v360 samples it down, so the lens images carry no aliasing.
  if (p == Pattern::kTestSrc2)
    return "testsrc2=s=" + std::to_string(kSrcW) + "x" + std::to_string(kSrcH) + ":r=30,gblur=sigma=2";
  // Coloured noise blobs of about 8 source pixels: texture everywhere, for the seam search.
  return "nullsrc=s=" + std::to_string(kSrcW / 8) + "x" + std::to_string(kSrcH / 8) +
         ":r=30,format=yuv444p,geq=lum='64+random(1)*128':cb='96+random(2)*64':cr='96+random(3)*64',scale=" +
         std::to_string(kSrcW) + ":" + std::to_string(kSrcH) + ":flags=bicubic,gblur=sigma=3";
}

std::string V360() {
  return "v360=e:dfisheye:h_fov=200:v_fov=200:interp=cubic:w=" + std::to_string(2 * kLens) +
         ":h=" + std::to_string(kLens);
}

}  // namespace

const Material& MaterialOf(Pattern pattern) {
  static Material made[2];
  static bool done[2] = {false, false};
  const int k = pattern == Pattern::kTestSrc2 ? 0 : 1;
  if (done[k]) return made[k];
  // Set before the work starts, so a failed attempt is not repeated: later calls get the same
  // material with its members left empty.
  done[k] = true;
  const std::string src = Source(pattern);
  // The description is built from the source and lens filters themselves, so it changes along with
  // them. The three ffmpeg runs are chained with &&, so the first failure skips the rest and makes
  // the callback return false.
  const std::string dir = fftest::SharedFixtureDir(
      k == 0 ? "stitch-testsrc2" : "stitch-noise", src + " | " + V360() + " | x264 yuvj420p 12 frames, one cpu",
      [&](const std::string& d) {
        // One cpu: geq's random() draws per slice, so the noise would follow the machine's core count.
        return fftest::RunFfmpegTool({"-cpucount", "1", "-f", "lavfi", "-i", src, "-frames:v", "1", "-pix_fmt",
                                      "rgb24", "-f", "rawvideo", d + "/equirect.rgb"}) &&
               fftest::RunFfmpegTool({"-cpucount", "1", "-f", "lavfi", "-i", src, "-frames:v", "1", "-vf", V360(),
                                      "-pix_fmt", "rgb24", "-f", "rawvideo", d + "/fisheye.rgb"}) &&
               fftest::RunFfmpegTool({"-cpucount", "1", "-f", "lavfi", "-i", src, "-frames:v", "12", "-vf",
                                      V360() + ",format=yuvj420p", "-c:v", "libx264", "-preset", "veryfast", "-crf",
                                      "18", "-pix_fmt", "yuvj420p", "-color_range", "pc", d + "/clip.mp4"});
      });
  if (dir.empty()) return made[k];
  const cv::Mat full = ReadRgb(dir + "/equirect.rgb", kSrcW, kSrcH);
  if (!full.empty()) {
    // The stitcher's grid: column c at longitude c * 2pi / W, row r at elevation 90 - r * 180 / (H - 1) degrees.
    cv::Mat mx(kMapHeight, kMapWidth, CV_32FC1), my(kMapHeight, kMapWidth, CV_32FC1);
    for (int r = 0; r < kMapHeight; ++r)
      for (int c = 0; c < kMapWidth; ++c) {
        // With a source twice as wide this is 2c - 0.5. Column 0 samples at -0.5, halfway between
        // the last and the first source column, which is where longitude 0 lies when pixel centres
        // are at integers.
        mx.at<float>(r, c) = float(c * double(kSrcW) / kMapWidth - 0.5);
        // Rows must not wrap: row 0 would sample at -0.5 and row 383 at 767.5, and the wrapping
        // border below would mix in the opposite pole. Clamping to 0..767 keeps each pole on its
        // own edge row.
        my.at<float>(r, c) = float(std::min(std::max(r * double(kSrcH) / (kMapHeight - 1) - 0.5, 0.0), kSrcH - 1.0));
      }
    // The wrapping border is for the columns, whose left and right edges meet on the sphere.
    cv::remap(full, made[k].equirect, mx, my, cv::INTER_LINEAR, cv::BORDER_WRAP);
  }
  made[k].fisheye = ReadRgb(dir + "/fisheye.rgb", 2 * kLens, kLens);
  made[k].clip = dir + "/clip.mp4";
  return made[k];
}

std::string SeamScene() {
  return "nullsrc=s=" + std::to_string(kSeamSceneW / 16) + "x" + std::to_string(kSeamSceneH / 16) +
         ":r=30,format=yuv444p,geq=lum='40+random(1)*176':cb='80+random(2)*96':cr='80+random(3)*96',scale=" +
         std::to_string(kSeamSceneW) + ":" + std::to_string(kSeamSceneH) +
         ":flags=bicubic,gblur=sigma=2.5,v360=e:e:pitch=90:interp=cubic";
}

bool SeamSceneThrough(const std::string& vf, const std::vector<std::string>& output) {
  std::vector<std::string> args = fftest::SharedSourceFrame("seam-scene", SeamScene(), "yuv444p", kSeamSceneW,
                                                            kSeamSceneH);
  if (args.empty()) return false;
  // ffmpeg applies options to the file named after them, so the order matters: the global option
  // first, then the input arguments, then the frame count and filters, and the caller's output
  // last.
  args.insert(args.begin(), {"-cpucount", "1"});
  args.insert(args.end(), {"-frames:v", "1", "-vf", vf});
  args.insert(args.end(), output.begin(), output.end());
  return fftest::RunFfmpegTool(args);
}

std::string LensPairOffset(double shiftX, int lensSize, int lensType) {
  ZorvalenLens::CameraParamsVec params(2);
  // An equidistant lens has radius = focal * angle. For a 384 pixel lens, 192 pixels cover 100
  // degrees (1.745 radians), so the focal length is about 110 pixels per radian.
  const double focal = 0.5 * lensSize / (0.5 * kLensFovDeg * M_PI / 180.0);
  for (int i = 0; i < 2; ++i) {
    ZorvalenLens::CameraParams& p = params[i];
    p.camera_model = ZorvalenLens::FISHEYE_POLYNOMIAL;
    p.distort_coeffs = Eigen::Vector4d(1, 0, 0, 0);
    p.width = lensSize;
    p.height = lensSize;
    p.fx = p.fy = focal;
    // Pixel centres lie at integer coordinates, so the middle of 384 pixels is 191.5. Only lens 1
    // takes shiftX, which puts a known error between the two lenses.
    p.center = Eigen::Vector2d(0.5 * lensSize - 0.5 + (i == 1 ? shiftX : 0.0), 0.5 * lensSize - 0.5);
    p.lens_type = lensType;
    // Back to back: the maps turn lens 0 by half a turn themselves.
    p.rotation = ZorvalenLens::RotationFromAngles(0, 0, 90);
  }
  std::string out;
  ZorvalenLens::OffsetParser::ParamsToOffset(params, out);
  return out;
}

std::shared_ptr<kovrender::FrameTextureData> MakeFrame(const cv::Mat& rgb, AVPixelFormat format, int serial,
                                                       double timeMs, bool split, AVColorRange range) {
  std::vector<cv::Mat> parts;
  if (split) {
    // colRange only gives a view with the full picture's row stride; clone makes each half a
    // compact picture of its own. The lens order, left then right, becomes the order of the
    // entries.
    parts = {rgb.colRange(0, rgb.cols / 2).clone(), rgb.colRange(rgb.cols / 2, rgb.cols).clone()};
  } else {
    parts = {rgb};
  }
  std::vector<kovrender::TextureData> entries;
  for (const cv::Mat& part : parts) {
    auto frame = zor::NewAVFrame(part.cols, part.rows, format, 32);
    frame->color_range = range;
    if (format == AV_PIX_FMT_RGB24 || format == AV_PIX_FMT_RGBA) {
      // src first shares part's pixels. The RGBA conversion changes the type, so OpenCV allocates
      // new memory for src and the caller's picture stays as it was.
      cv::Mat src = part;
      if (format == AV_PIX_FMT_RGBA) cv::cvtColor(part, src, cv::COLOR_RGB2RGBA);
      // Copied row by row because a frame's linesize may be larger than the bytes of one row.
      for (int r = 0; r < part.rows; ++r)
        std::memcpy(frame->data[0] + r * frame->linesize[0], src.ptr(r), src.cols * src.elemSize());
    } else {
      cv::Mat yuv;
      // The result is a single-channel Mat of h * 3 / 2 rows: h rows of Y, then all of U, then all
      // of V, each chroma plane packed w / 2 wide. Width and height must therefore be even. For a
      // 384 x 384 lens, V starts 192 * 192 = 36864 bytes after U.
      cv::cvtColor(part, yuv, cv::COLOR_RGB2YUV_I420);
      const int w = part.cols, h = part.rows;
      for (int r = 0; r < h; ++r) std::memcpy(frame->data[0] + r * frame->linesize[0], yuv.ptr(r), w);
      const uint8_t* u = yuv.ptr(h);
      const uint8_t* v = u + (w / 2) * (h / 2);
      for (int r = 0; r < h / 2; ++r) {
        // NV12 interleaves U and V in one plane; every other format that gets here is written as
        // three separate planes, so it has to be a planar 4:2:0 one.
        if (format == AV_PIX_FMT_NV12) {
          for (int c = 0; c < w / 2; ++c) {
            frame->data[1][r * frame->linesize[1] + 2 * c] = u[r * (w / 2) + c];
            frame->data[1][r * frame->linesize[1] + 2 * c + 1] = v[r * (w / 2) + c];
          }
        } else {
          std::memcpy(frame->data[1] + r * frame->linesize[1], u + r * (w / 2), w / 2);
          std::memcpy(frame->data[2] + r * frame->linesize[2], v + r * (w / 2), w / 2);
        }
      }
    }
    auto sample = std::make_shared<zor::MediaSample>(frame);
    // Both entries of a split frame get the same serial and time, so they belong to one moment.
    sample->meta->cutsceneClipIndex = serial;
    sample->meta->repeatKeyB = 0;
    sample->meta->repeatKeyC = 0;
    sample->meta->srcTimeMs = timeMs;
    entries.push_back({nullptr, sample, 0});
  }
  return std::make_shared<kovrender::FrameTextureData>(entries);
}

cv::Mat Render(const kovrender::DynamicStitcher::Result& result, const cv::Mat& rgb) {
  cv::Mat left, right;
  kovrender::DynamicStitcher::StitchMapFromImageCPUData(result.uvMap.get(), false, left, right);
  // As a shader samples a texture: texel i has its centre at (i + 0.5) / size.
  const cv::Scalar scale(rgb.cols, rgb.rows), half(0.5, 0.5);
  // For example, u = 0.5 in a picture 768 wide becomes 383.5, midway between texels 383 and 384.
  // Positions outside the picture read as black through the constant border.
  cv::Mat lp = left.mul(scale) - half, rp = right.mul(scale) - half;
  cv::Mat ls, rs;
  cv::remap(rgb, ls, lp, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::remap(rgb, rs, rp, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  const float* alpha = reinterpret_cast<const float*>(result.alphaMap->GetData().Data());
  cv::Mat out(ls.size(), CV_8UC3);
  for (int r = 0; r < out.rows; ++r)
    for (int c = 0; c < out.cols; ++c) {
      // Alpha is the left lens's weight, stored row by row at the size of the maps: 0.25 with left
      // 200 and right 100 gives 125.
      const float a = alpha[r * out.cols + c];
      const cv::Vec3b l = ls.at<cv::Vec3b>(r, c), q = rs.at<cv::Vec3b>(r, c);
      for (int k = 0; k < 3; ++k) out.at<cv::Vec3b>(r, c)[k] = cv::saturate_cast<uint8_t>(a * l[k] + (1 - a) * q[k]);
    }
  return out;
}

namespace {

// Walks the pixels of one class, seam or not seam, and turns their mean squared error over the
// three channels into decibels. Both pictures and the result's maps must have the same size, since
// one index serves them all.
double Psnr(const cv::Mat& a, const cv::Mat& b, const kovrender::DynamicStitcher::Result& r, bool seam) {
  const float* alpha = reinterpret_cast<const float*>(r.alphaMap->GetData().Data());
  const float* uv = reinterpret_cast<const float*>(r.uvMap->GetData().Data());
  double sum = 0;
  long n = 0;
  // On the seam only the rows within 60 degrees of the horizon: towards the poles the band
  // runs into the lens rims.
  const int y0 = seam ? a.rows / 6 : 0, y1 = seam ? a.rows - a.rows / 6 : a.rows;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < a.cols; ++x) {
      const size_t i = static_cast<size_t>(y) * a.cols + x;
      const float al = alpha[i];
      // The small tolerance counts alphas that are almost 0 or 1 as off the seam.
      const bool onSeam = al > 1e-3f && al < 1 - 1e-3f;
      if (onSeam != seam) continue;
      // The lens in use must have a valid position.
      const float* p = uv + 4 * i + (al >= 0.5f ? 0 : 2);
      // The uv map holds four floats per pixel, left u, v and then right u, v. Only the lens with
      // the larger weight is checked, and a position with neither coordinate above 0 counts as
      // unmapped.
      if (p[0] <= 0 && p[1] <= 0) continue;
      for (int k = 0; k < 3; ++k) {
        const double d = double(a.at<cv::Vec3b>(y, x)[k]) - b.at<cv::Vec3b>(y, x)[k];
        sum += d * d;
      }
      n += 3;
    }
  // With no pixel to measure the result is 0, the score of a very bad match, so an empty map
  // cannot pass a minimum PSNR.
  if (n == 0) return 0;
  const double mse = sum / n;
  // Identical pixels would divide by zero, so they score 99. Otherwise a mean squared error of
  // 6.5025, for example, gives 40 dB.
  return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

zor::IdxTimed TimeOf(double ms) {
  zor::IdxTimed t(0, ms);
  t.clipTimeMs = ms;
  return t;
}

std::string Captured(const std::function<void()>& fn) {
  // gtest allows one capture per stream at a time, so fn must not start its own, and none may be
  // open when this is called.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  fn();
  const std::string err = testing::internal::GetCapturedStderr();
  // Standard output comes first and standard error after it, so the order of lines across the two
  // streams is not kept.
  return testing::internal::GetCapturedStdout() + err;
}

double SeamAgreement(const kovrender::DynamicStitcher::Result& r, const cv::Mat& rgb) {
  cv::Mat left, right;
  kovrender::DynamicStitcher::StitchMapFromImageCPUData(r.uvMap.get(), false, left, right);
  const cv::Scalar scale(rgb.cols, rgb.rows), half(0.5, 0.5);
  cv::Mat ls, rs;
  cv::remap(rgb, ls, cv::Mat(left.mul(scale) - half), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::remap(rgb, rs, cv::Mat(right.mul(scale) - half), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  // Both lenses sampled on the seam: alpha 1 everywhere picks the left one for the measure's lens check.
  return Psnr(ls, rs, r, true);
}

double PsnrOffSeam(const cv::Mat& render, const cv::Mat& reference, const kovrender::DynamicStitcher::Result& r) {
  return Psnr(render, reference, r, false);
}
double PsnrOnSeam(const cv::Mat& render, const cv::Mat& reference, const kovrender::DynamicStitcher::Result& r) {
  return Psnr(render, reference, r, true);
}

}  // namespace stitch_rig

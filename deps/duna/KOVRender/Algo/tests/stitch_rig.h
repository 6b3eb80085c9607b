// Dual-fisheye test material: equirectangular patterns turned into two lens
// images by Debian's ffmpeg (v360), the lens offset of that lens pair written
// by the project's writer, frames wrapped as the renderer hands them over, and
// the stitcher's maps applied back with cv::remap.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "dynamic_stitcher.h"
#include "frame_texture_data.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace stitch_rig {

constexpr int kLens = 384;               // each lens image is kLens x kLens
constexpr int kMapWidth = 768;           // panorama 768 x 384
constexpr int kMapHeight = 384;
constexpr double kLensFovDeg = 200.0;    // v360's fisheye field of view
constexpr double kBlendAngle = 0.10472;  // 6 degrees

enum class Pattern { kTestSrc2, kNoise };

struct Material {
  cv::Mat equirect;  // RGB, kMapWidth x kMapHeight on the stitcher's grid (the reference)
  cv::Mat fisheye;   // RGB, 2 kLens x kLens: lens 0 left, lens 1 right
  std::string clip;  // H.264 4:2:0 full range, 12 frames of the fisheye pair; empty when not made
};

// Made once per build folder.
const Material& MaterialOf(Pattern pattern);

// The seam tests' scene, equirectangular, kSeamSceneW x kSeamSceneH yuv444p: noise blobs of about
// 16 scene pixels (0.75 degrees), texture on every part of the seam, turned a quarter turn about
// the side axis, so that the noise's own poles, where its blobs shrink to slivers no lens resolves,
// lie on the lens axes, far from the seam.
constexpr int kSeamSceneW = 7680, kSeamSceneH = 3840;
std::string SeamScene();
// Runs Debian's ffmpeg on SeamScene()'s frame through the filters vf, on one thread, with the
// output options; the frame itself is rendered once for every seam recording. True on success.
bool SeamSceneThrough(const std::string& vf, const std::vector<std::string>& output);

// Two equidistant lenses of kLensFovDeg, back to back, as v360 draws them; shiftX moves lens 1's centre.
// The lens type picks the camera-model rules; 12 (200 degrees) has none of them.
std::string LensPairOffset(double shiftX = 0.0, int lensSize = kLens, int lensType = 12);

// A frame of one image (both lenses) or of each lens, with the given sample time and serial id.
std::shared_ptr<kovrender::FrameTextureData> MakeFrame(const cv::Mat& rgb, AVPixelFormat format, int serial,
                                                       double timeMs, bool split = false,
                                                       AVColorRange range = AVCOL_RANGE_JPEG);

// The panorama the maps give from the RGB frame: both lenses sampled, blended by alpha.
cv::Mat Render(const kovrender::DynamicStitcher::Result& result, const cv::Mat& rgb);
// PSNR over pixels where alpha is 0 or 1 (off the seam) and both the render and reference are valid.
double PsnrOffSeam(const cv::Mat& render, const cv::Mat& reference, const kovrender::DynamicStitcher::Result& r);
// PSNR over the seam band (alpha strictly between 0 and 1).
double PsnrOnSeam(const cv::Mat& render, const cv::Mat& reference, const kovrender::DynamicStitcher::Result& r);

// A frame time whose source time is ms.
zor::IdxTimed TimeOf(double ms);
// The log lines fn writes: information lines go to standard output, warnings and errors to standard error.
std::string Captured(const std::function<void()>& fn);

// PSNR between what the two lenses show on the seam band: how well the maps make them agree.
double SeamAgreement(const kovrender::DynamicStitcher::Result& r, const cv::Mat& rgb);

}  // namespace stitch_rig

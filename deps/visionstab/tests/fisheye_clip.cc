/*
 * Renders a fisheye clip whose camera rotation is known for every frame, has it encoded by two
 * tools, and measures orientation and shake in such videos. ClipRotation is the single source of
 * the motion: RenderClipFrame draws with it and ShakyPanClip stores it as truth_cw.
 * MeasureOrientations goes the other way, from disc centroids to rotations, and Jitter reduces
 * such a list to one number. Rendering and measuring must use the same ClipDiscs, because discs
 * are matched by index.
 */
#include "fisheye_clip.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <Eigen/Geometry>

#include "fixture.h"
#include "offset_parser.h"
#include "scene.h"
#include "trajectory.h"
#include "video_io/video_file_reader.h"

namespace zor {
namespace visionstab {
namespace test {

namespace {

constexpr uint32_t kRoomSeed = 11;
constexpr double kNoiseSigma = 2.0;

double Deg(double d) { return d * M_PI / 180.0; }

}  // namespace

ClipLens LensAt(int width, int height) {
  ClipLens lens;
  lens.width = width;
  lens.height = height;
  lens.cx = 0.5 * width - 0.5;
  lens.cy = 0.5 * height - 0.5;
  // In an equidistant lens the radius is focal times angle. At height 1080 the focal is 540 /
  // 1.658 = 325.7 pixels per radian, so a ray at 95 degrees lands 540 pixels from the centre; at
  // width 1920 some 420 columns on each side stay outside the circle.
  lens.focal = 0.5 * height / (0.5 * lens.fov_rad);
  return lens;
}

std::string LensOffset(const ClipLens& lens) {
  ZorvalenLens::CameraParamsVec params(1);
  ZorvalenLens::CameraParams& p = params[0];
  p.camera_model = ZorvalenLens::FISHEYE_POLYNOMIAL;
  p.distort_coeffs = Eigen::Vector4d(1, 0, 0, 0);
  p.width = lens.width;
  p.height = lens.height;
  p.fx = p.fy = lens.focal;
  p.center = Eigen::Vector2d(lens.cx, lens.cy);
  p.lens_type = 5;  // 190 degrees
  std::string out;
  ZorvalenLens::OffsetParser::ParamsToOffset(params, out);
  return out;
}

const vslam_test::marker_discs& ClipDiscs() {
  static const vslam_test::marker_discs discs = vslam_test::make_marker_discs(8, Deg(14), Deg(1.3));
  return discs;
}

Eigen::Matrix3d ClipRotation(int i) {
  // The pose is a pure function of i, so a frame can be rendered alone and still match the truth.
  // Frame 30 is at 1 s, where the pan alone has turned 4 degrees.
  const double t = i / 30.0;
  // A slow pan to the right with a hand shake of a few hertz on every axis.
  const double yaw = Deg(4.0) * t + Deg(0.6) * std::sin(2 * M_PI * 4.3 * t) + Deg(0.3) * std::sin(2 * M_PI * 7.1 * t + 1);
  const double pitch = Deg(0.5) * std::sin(2 * M_PI * 5.2 * t + 0.5) + Deg(0.25) * std::sin(2 * M_PI * 9.7 * t);
  const double roll = Deg(0.4) * std::sin(2 * M_PI * 3.7 * t + 2);
  const Eigen::Matrix3d rot_wc = (Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitY()) *
                                  Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitX()) *
                                  Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitZ()))
                                     .toRotationMatrix();
  // The angles are composed as world from camera; the transpose gives the camera-from-world form
  // that truth_cw holds.
  return rot_wc.transpose();
}

cv::Mat RenderClipFrame(int i, int width, int height) {
  static const vslam_test::scene room = vslam_test::make_room(kRoomSeed);
  const ClipLens lens = LensAt(width, height);
  const auto camera = vslam_test::equidistant_fisheye(width, height, lens.focal, lens.cx, lens.cy, lens.fov_rad);
  const Eigen::Matrix3d rot_cw = ClipRotation(i);
  // The camera also moves 0.004 along z per frame, so the clip is not a pure rotation. The noise
  // seed below differs per frame but repeats between runs: frame 5 gets 105.
  const Eigen::Vector3d centre(0.0, 0.2, -1.0 + 0.004 * i);
  return vslam_test::render_colour(room, ClipDiscs(), vslam_test::pose_from(rot_cw.transpose(), centre), camera,
                                   vslam_test::render_noise{kNoiseSigma, uint32_t(100 + i)});
}

const FisheyeClip& ShakyPanClip() {
  static const FisheyeClip clip = [] {
    FisheyeClip c;
    c.frames = kClipFrames;
    c.lens = LensAt(1920, 1080);
    for (int i = 0; i < c.frames; ++i) c.truth_cw.push_back(ClipRotation(i));
    // The text below repeats by hand the numbers used by ClipRotation, ClipDiscs and the encoder
    // calls, so a change there has to be made in it too.
    const std::string dir = fftest::SharedFixtureDir(
        "fisheye-clip",
        "room 11, discs 8/14/1.3, pan 4 shake 0.6@4.3 0.3@7.1 0.5@5.2 0.25@9.7 0.4@3.7, 60 frames 1920x1080 30 fps, "
        "noise 2, x264 bf3 crf16, gst x264enc bframes 2 mp4mux",
        [&](const std::string& d) {
          const std::string raw = d + "/frames.bgr";
          {
            // The inner scope closes the stream, so all frames are on disk before the encoders
            // read the file. The write takes each image as one block, which needs a continuous
            // cv::Mat.
            std::ofstream out(raw, std::ios::binary);
            for (int i = 0; i < c.frames; ++i) {
              const cv::Mat f = RenderClipFrame(i, 1920, 1080);
              out.write(reinterpret_cast<const char*>(f.data), std::streamsize(f.total() * f.elemSize()));
            }
            if (!out) return false;
          }
          const bool ff = fftest::RunFfmpegTool({"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "1920x1080", "-r", "30",
                                                 "-i", raw, "-c:v", "libx264", "-preset", "fast", "-bf", "3", "-crf",
                                                 "16", "-pix_fmt", "yuv420p", d + "/ffmpeg.mp4"});
          const std::string gst = "gst-launch-1.0 -q filesrc location=" + raw +
                                  " ! rawvideoparse width=1920 height=1080 format=bgr framerate=30/1 ! videoconvert ! "
                                  "x264enc bframes=2 speed-preset=veryfast quantizer=16 pass=quant ! mp4mux ! "
                                  "filesink location=" +
                                  d + "/gst.mp4 > /dev/null 2>&1";
          // Both encoders read the same raw file, so it is removed only after the second has run;
          // at 6220800 bytes a frame it holds about 373 MB.
          const bool gs = std::system(gst.c_str()) == 0;
          std::remove(raw.c_str());
          return ff && gs;
        });
    if (!dir.empty()) {
      c.ffmpeg_mp4 = dir + "/ffmpeg.mp4";
      c.gstreamer_mp4 = dir + "/gst.mp4";
    }
    return c;
  }();
  return clip;
}

Rotations MeasureOrientations(const std::string& video, const std::function<Eigen::Vector3d(double, double)>& ray_of) {
  Rotations out;
  VideoFileReader reader;
  if (!reader.Open(video)) return out;
  cv::Mat frame;
  while (reader.Read(frame)) {
    const auto centroids = vslam_test::disc_centroids(frame, ClipDiscs());
    std::vector<Eigen::Vector3d> world, seen;
    for (size_t k = 0; k < centroids.size(); ++k) {
      // A negative x stands for a disc not found, and a zero ray for a pixel without a direction.
      // Skipping either in both lists keeps world and seen paired.
      if (centroids[k].x() < 0) continue;
      const Eigen::Vector3d ray = ray_of(centroids[k].x(), centroids[k].y());
      if (ray.squaredNorm() == 0) continue;
      world.push_back(ClipDiscs()[k].direction);
      seen.push_back(ray.normalized());
    }
    // Every frame read adds one entry, even with too few discs, so entry i stays comparable with
    // truth_cw[i]. Before the first good fit the entry is the identity.
    if (world.size() >= 4)
      out.push_back(vslam_test::fit_rotation(world, seen));
    else
      out.push_back(out.empty() ? Eigen::Matrix3d::Identity() : out.back());
  }
  return out;
}

double Jitter(const Rotations& rot) {
  std::vector<Eigen::Vector3d> w;
  for (size_t i = 0; i + 1 < rot.size(); ++i) {
    const Eigen::AngleAxisd a(rot[i + 1] * rot[i].transpose());
    w.push_back(a.axis() * a.angle() * 180 / M_PI);
  }
  const int half = 7;
  double sum = 0;
  int count = 0;
  // Only velocities with 7 neighbours on both sides count: 60 frames give 59 velocities and 45
  // terms, and fewer than 16 frames give 0. A steady pan is equal in w and mean and cancels out.
  for (int i = half; i + half < int(w.size()); ++i) {
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (int k = i - half; k <= i + half; ++k) mean += w[size_t(k)];
    mean /= 2 * half + 1;
    sum += (w[size_t(i)] - mean).squaredNorm();
    ++count;
  }
  return count > 0 ? std::sqrt(sum / count) : 0;
}

double OutsideShare(const cv::Mat& bgr) {
  int n = 0;
  for (int y = 0; y < bgr.rows; ++y) {
    const auto* row = bgr.ptr<cv::Vec3b>(y);
    for (int x = 0; x < bgr.cols; ++x) {
      const cv::Vec3b& v = row[x];
      // The comparison adds 0 or 1. The reference is magenta, and the margin allows for noise and
      // coding loss: (240, 15, 240) differs by 45 and counts, (235, 20, 235) differs by 60 and
      // does not.
      n += std::abs(v[0] - 255) + std::abs(v[1] - 0) + std::abs(v[2] - 255) < 60;
    }
  }
  return double(n) / double(bgr.total());
}

}  // namespace test
}  // namespace visionstab
}  // namespace zor

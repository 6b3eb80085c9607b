/*
 * Turns a camera inside a textured sphere by known rotations, draws what it sees, and measures how
 * far a tracked trajectory strays from those rotations. ShakenTurn gives a true camera pose,
 * Sphere::Draw renders the view for a pose, and MeasureDrift compares a trajectory file with a
 * list of true poses. Row k of the file has to belong to pose k, since the two are matched by
 * position and the time column is not used.
 */
#include "drift_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>

#include "texture.h"

namespace pano_test {

Drift MeasureDrift(const std::string& trajectory, const Rotations& truth, const std::vector<double>& probes,
                   double fps) {
  Drift d;
  std::ifstream in(trajectory);
  double t, x, y, z, w;
  // Rows store the quaternion as x y z w, whereas Eigen's constructor takes w first. Reading stops
  // at the first row that does not parse, and a missing file gives no rows.
  Rotations tracked;
  while (in >> t >> x >> y >> z >> w) tracked.push_back(Eigen::Quaterniond(w, x, y, z).normalized().toRotationMatrix());
  d.rows = tracked.size();
  const size_t n = std::min(tracked.size(), truth.size());
  // truth maps world to camera, so truth[0] * truth[k]^T takes frame k to frame 0, as the rows do.
  // The error is the rotation left over between the two, in degrees about an axis in frame 0.
  auto error = [&](size_t k) {
    const Eigen::Matrix3d want = truth[0] * truth[k].transpose();
    const Eigen::AngleAxisd e(tracked[k] * want.transpose());
    return Eigen::Vector3d(e.axis() * e.angle() * 180 / M_PI);
  };
  // A probe beyond the data uses the last frame: 4 s at 30 fps is index 120, or 59 with 60 rows.
  // Without rows each probe gets -1, which no real angle can be.
  for (double p : probes) d.at.push_back(n == 0 ? -1 : error(std::min(size_t(p * fps), n - 1)).norm());
  double tracked_sum = 0, truth_sum = 0, shake_sum = 0;
  for (size_t k = 1; k < n; ++k) {
    const Eigen::Matrix3d step = tracked[k - 1].transpose() * tracked[k];
    const double true_step = Eigen::AngleAxisd(truth[k - 1] * truth[k].transpose()).angle() * 180 / M_PI;
    // Steps without a turn go to still and still_deg and stay out of both sums, so scale covers
    // moving steps only.
    if (step.isIdentity(1e-12)) {
      ++d.still;
      d.still_deg += true_step;
    } else {
      tracked_sum += Eigen::AngleAxisd(step).angle() * 180 / M_PI;
      truth_sum += true_step;
    }
    shake_sum += (error(k) - error(k - 1)).squaredNorm();
  }
  d.scale = truth_sum > 0 ? tracked_sum / truth_sum : 0;
  d.shake = n > 1 ? std::sqrt(shake_sum / double(n - 1)) : 0;
  if (n > 0) d.last_xyz = error(n - 1);
  return d;
}

void PrintDrift(const std::string& name, const Drift& d) {
  std::printf("%-24s", name.c_str());
  for (double a : d.at) std::printf(" %8.3f", a);
  std::printf("   (%.3f, %.3f, %.3f)  %zu rows; %d still frames (true turn %.3f deg), step scale %.4f, shake %.4f deg RMS\n",
              d.last_xyz.x(), d.last_xyz.y(), d.last_xyz.z(), d.rows, d.still, d.still_deg, d.scale, d.shake);
  std::fflush(stdout);
}

Eigen::Matrix3d ShakenTurn(int i, double fps) {
  const double t = i / fps, d = M_PI / 180;
  const auto wave = [t, d](double deg, double hz, double phase) { return deg * d * std::sin(2 * M_PI * hz * t + phase); };
  const Eigen::Matrix3d shake =
      (Eigen::AngleAxisd(wave(1.7, 1.9, 0.0) + wave(0.7, 3.1, 1.0), Eigen::Vector3d::UnitY()) *
       Eigen::AngleAxisd(wave(1.4, 2.3, 0.5), Eigen::Vector3d::UnitX()) *
       Eigen::AngleAxisd(wave(1.1, 1.6, 2.0), Eigen::Vector3d::UnitZ()))
          .toRotationMatrix();
  const Eigen::Matrix3d turn = (Eigen::AngleAxisd(3.6 * d * t, Eigen::Vector3d::UnitY()) *
                                Eigen::AngleAxisd(1.6 * d * t, Eigen::Vector3d::UnitX()))
                                   .toRotationMatrix();
  // turn * shake maps camera to world, hence the transpose. The phases shake frame 0 as well, so
  // its pose is not the identity.
  return (turn * shake).transpose();
}

Sphere::Sphere() : tex_(std::make_unique<vslam_test::texture>(5, 8192, 4096, 8192 / (2 * M_PI))) {}
Sphere::Sphere(const cv::Mat& photo, int cols, int rows) {
  // Leaves both sources unset, so empty() is true; Draw needs one of them.
  if (photo.empty()) return;
  cv::Mat mirrored, both;
  cv::flip(photo, mirrored, 1);
  // The mirror image makes the edges match, both in the middle and where longitude wraps around.
  cv::hconcat(photo, mirrored, both);
  cv::resize(both, panorama_, cv::Size(cols, rows), 0, 0, cv::INTER_AREA);
}

// Defined here because the header only declares texture, and unique_ptr needs the full type to
// delete it.
Sphere::~Sphere() = default;

void Sphere::Draw(const Eigen::Matrix3d& rot_cw, int cols, int rows, unsigned char* out) const {
  const Eigen::Matrix3d rot_wc = rot_cw.transpose();
  if (!panorama_.empty()) {
    cv::Mat map(rows, cols, CV_32FC2);
    const double pc = panorama_.cols, pr = panorama_.rows;
    tbb::parallel_for(0, rows, [&](int y) {
      const double lat = -((y + 0.5) / rows - 0.5) * M_PI;
      cv::Vec2f* m = map.ptr<cv::Vec2f>(y);
      for (int x = 0; x < cols; ++x) {
        const double lon = ((x + 0.5) / cols - 0.5) * 2 * M_PI;
        const Eigen::Vector3d wb =
            rot_wc * Eigen::Vector3d(std::sin(lon) * std::cos(lat), -std::sin(lat), std::cos(lon) * std::cos(lat));
        const double wlon = std::atan2(wb.x(), wb.z());
        // Rounding can push the value just past 1, where asin would give NaN.
        const double wlat = std::asin(std::clamp(-wb.y(), -1.0, 1.0));
        // Undoes the pixel-centre mapping above: with no rotation and equal sizes, pixel (x, y)
        // maps to itself.
        m[x] = cv::Vec2f(float((wlon / (2 * M_PI) + 0.5) * pc - 0.5), float((0.5 - wlat / M_PI) * pr - 0.5));
      }
    });
    // Wraps the caller's buffer, so remap writes straight into out, which must hold rows * cols
    // bytes.
    cv::Mat frame(rows, cols, CV_8UC1, out);
    cv::remap(panorama_, frame, map, cv::noArray(), cv::INTER_CUBIC, cv::BORDER_WRAP);
    return;
  }
  tbb::parallel_for(0, rows, [&](int y) {
    const double lat = -((y + 0.5) / rows - 0.5) * M_PI;
    for (int x = 0; x < cols; ++x) {
      const double lon = ((x + 0.5) / cols - 0.5) * 2 * M_PI;
      const Eigen::Vector3d b(std::sin(lon) * std::cos(lat), -std::sin(lat), std::cos(lon) * std::cos(lat));
      const Eigen::Vector3d wb = rot_wc * b;
      const double wlon = std::atan2(wb.x(), wb.z()) + M_PI;
      const double wlat = std::asin(std::clamp(wb.y(), -1.0, 1.0)) + M_PI / 2;
      const double v = tex_->sample(wlon, wlat, 2 * M_PI / cols);
      out[size_t(y) * cols + x] = static_cast<unsigned char>(std::clamp(v + 0.5, 0.0, 255.0));
    }
  });
}

bool MakeDriftBenchFolder(const char* folder) {
  std::error_code made;
  // create_directories also returns false for a folder that already exists, so the error code
  // decides.
  if (!folder || std::filesystem::create_directories(folder, made) || !made) return true;
  std::fprintf(stderr, "ZOR_DRIFT_BENCH_DIR: no folder %s: %s\n", folder, made.message().c_str());
  return false;
}

}  // namespace pano_test

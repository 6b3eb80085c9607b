// Panoramic test clips: the furnished room with marker discs seen by an
// equirectangular camera that pans and shakes, encoded with a noise-like AAC
// track by Debian's ffmpeg. Also the measures taken on such videos.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

#include "colour_camera.h"

namespace pano_test {

using Rotations = std::vector<Eigen::Matrix3d, Eigen::aligned_allocator<Eigen::Matrix3d>>;

struct ClipRecipe {
  int cols = 640;
  int rows = 320;
  int frames = 30;
  int fps_num = 30;
  int fps_den = 1;
  bool walk = false;   // the camera moves through the room (parallax); else it only turns
  bool audio = true;
  bool still = false;  // the camera neither turns nor moves (walk is then ignored)
  double pan = 20.0;    // degrees per second about the vertical
  double shake = 1.0;   // scale of the shake
  double noise = 2.0;   // sensor noise, grey levels RMS, new in every frame
  int dark_first = 0;   // frames dark_first to dark_first + dark_frames - 1 are black (lights out)
  int dark_frames = 0;
};

struct PanoClip {
  std::string video;   // empty when it could not be made
  ClipRecipe recipe;
  Rotations truth_cw;  // camera from world, per frame
};

// Made once per build folder.
const PanoClip& Clip(const ClipRecipe& recipe);
// The clip with equirectangular spherical-video metadata, as an export carries it.
std::string SphericalCopy(const PanoClip& clip);
// The clip remuxed by the exporter's muxer with its panorama metadata, e.g.
// ("equirectangular", "mono"); empty when it could not be made.
std::string ExportCopy(const PanoClip& clip, const std::string& spherical_type, const std::string& stereo_type);
// The spherical-video side data of the file's first video stream, as bytes; empty when it has none.
std::string SphericalSideData(const std::string& path);
// The stereo-layout side data of the file's first video stream, as bytes; empty when it has none.
std::string StereoSideData(const std::string& path);

const vslam_test::marker_discs& Discs();
vslam_test::ray_camera Equirectangular(int cols, int rows);
Eigen::Matrix3d ClipRotation(int i, double fps, double pan = 20.0, double shake = 1.0);

// Orientation (camera from world) of each frame from its disc centroids;
// frames with fewer than four discs seen repeat the last one.
Rotations MeasureOrientations(const std::string& video);
// Angles (degrees) of each orientation against their mean.
std::vector<double> LockResiduals(const Rotations& rot_cw);
double Median(std::vector<double> values);
// RMS of the frame-to-frame angular velocity (degrees per frame) less its
// centred 15-frame mean.
double Jitter(const Rotations& rot_cw);

// Writes the trajectory that takes every frame back to the first one's orientation.
bool WriteTrajectory(const std::string& path, const Rotations& truth_cw, size_t rows);

// The application's log of this process, from the moment the object is made.
class LogTail {
 public:
  LogTail();
  std::string Text() const;
  size_t Count(const std::string& needle) const;

 private:
  std::string path_;
  size_t start_ = 0;
};

// Counts the frames that enter any encoder's codec while the object lives.
class CodecFrames {
 public:
  CodecFrames();
  ~CodecFrames();
  CodecFrames(const CodecFrames&) = delete;
  CodecFrames& operator=(const CodecFrames&) = delete;
  int Count() const { return count_->load(); }

 private:
  std::shared_ptr<std::atomic<int>> count_;
};

// One packet of a file, from ffprobe.
struct Packet {
  char type = '?';  // 'a' or 'v'
  long long pts = 0;
  long long pos = 0;
  int size = 0;
};
std::vector<Packet> ProbePackets(const std::string& path);
// ffprobe's value of one entry of the first stream of the kind ("v" or "a"), e.g. "codec_name".
std::string ProbeStream(const std::string& path, const std::string& kind, const std::string& entry);
// The values of several such entries by name, from one run of ffprobe; a missing entry is absent.
std::map<std::string, std::string> ProbeStreamEntries(const std::string& path, const std::string& kind,
                                                      const std::vector<std::string>& entries);
// ffprobe's projection of the first video stream's spherical side data; empty when it has none.
std::string ProbeProjection(const std::string& path);

}  // namespace pano_test

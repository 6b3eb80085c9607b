/*
 * Renders a synthetic room with marker discs for known camera rotations, encodes the frames with
 * ffmpeg, and recovers the rotations from the discs in a finished video. Clip keeps the true
 * rotations beside the video's path; SphericalCopy and ExportCopy remux that video with panorama
 * metadata. MeasureOrientations uses the same Discs and Equirectangular as the renderer, so the
 * two sides have to change together. A video that could not be made shows as an empty path, which
 * the copying functions pass on. The remaining code probes files with ffprobe, follows the
 * process's log and counts encoded frames.
 */
#include "pano_clip.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <Eigen/Geometry>
#include <Eigen/SVD>

#include <unistd.h>

#include "av_toolbox/encoder.h"
#include "av_toolbox/muxer.h"
#include "fixture.h"
#include "llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/spherical.h>
}
#include "scene.h"
#include "trajectory.h"
#include "video_io/video_file_reader.h"

namespace pano_test {

namespace {

constexpr uint32_t kRoomSeed = 11;
double Deg(double d) { return d * M_PI / 180.0; }

// Gives the command's standard output only. The exit status is dropped, so a failed command shows
// up as empty or short text.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// A copy of the clip with equirectangular spherical-video metadata on its video track, as an export carries it.
bool WithSphericalMetadata(const std::string& in, const std::string& out) {
  AVFormatContext* src = nullptr;
  if (avformat_open_input(&src, in.c_str(), nullptr, nullptr) < 0) return false;
  // From here on failures collect in ok instead of returning, so the cleanup at the end runs on
  // every path.
  bool ok = avformat_find_stream_info(src, nullptr) >= 0;
  AVFormatContext* dst = nullptr;
  ok = ok && avformat_alloc_output_context2(&dst, nullptr, nullptr, out.c_str()) >= 0;
  for (unsigned i = 0; ok && i < src->nb_streams; ++i) {
    AVStream* s = avformat_new_stream(dst, nullptr);
    ok = s && avcodec_parameters_copy(s->codecpar, src->streams[i]->codecpar) >= 0;
    if (!ok) break;
    // The copied tag belongs to the source container; zero lets the output muxer pick its own.
    s->codecpar->codec_tag = 0;
    s->time_base = src->streams[i]->time_base;
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      size_t size = 0;
      AVSphericalMapping* map = av_spherical_alloc(&size);
      map->projection = AV_SPHERICAL_EQUIRECTANGULAR;
      // Once added, the map belongs to the stream and is freed with it.
      ok = av_stream_add_side_data(s, AV_PKT_DATA_SPHERICAL, reinterpret_cast<uint8_t*>(map), size) >= 0;
    }
  }
  // The MP4 muxer writes spherical metadata only at this compliance level or a looser one, so it
  // must be set before the header is written.
  dst && (dst->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL);
  ok = ok && avio_open(&dst->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(dst, nullptr) >= 0;
  AVPacket* p = av_packet_alloc();
  while (ok && av_read_frame(src, p) >= 0) {
    // Writing the header may have replaced the time base asked for above, so the output stream's
    // value is read again here.
    av_packet_rescale_ts(p, src->streams[p->stream_index]->time_base, dst->streams[p->stream_index]->time_base);
    ok = av_interleaved_write_frame(dst, p) >= 0;
    av_packet_unref(p);
  }
  av_packet_free(&p);
  // The trailer holds the MP4 index, and may only be written after a header that succeeded.
  if (ok) ok = av_write_trailer(dst) >= 0;
  if (dst) {
    // Freeing the context does not close its file, so that comes first.
    if (dst->pb) avio_closep(&dst->pb);
    avformat_free_context(dst);
  }
  avformat_close_input(&src);
  return ok;
}

// A copy of the clip written by the exporter's muxer with the panorama metadata on its video track.
bool WithExportMetadata(const std::string& in, const std::string& out, const std::string& spherical_type,
                        const std::string& stereo_type) {
  AVFormatContext* src = nullptr;
  if (avformat_open_input(&src, in.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(src, nullptr) >= 0;
  {
    // The inner block ends the muxer's life before the source is closed.
    zor::Muxer muxer(zor::NewOutputAVFormatContext("mp4", out));
    for (unsigned i = 0; ok && i < src->nb_streams; ++i) {
      std::shared_ptr<AVStream> s = muxer.AddStream();
      ok = s && avcodec_parameters_copy(s->codecpar, src->streams[i]->codecpar) >= 0;
      if (!ok) break;
      s->codecpar->codec_tag = 0;
      s->time_base = src->streams[i]->time_base;
      if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) muxer.set_panorama_video_metadata(s, spherical_type, stereo_type);
    }
    ok = ok && muxer.Open(nullptr) == 0;
    std::shared_ptr<AVPacket> p(av_packet_alloc(), [](AVPacket* q) { av_packet_free(&q); });
    while (ok && av_read_frame(src, p.get()) >= 0) {
      // Packets go over in the source's time base, which is passed along, so nothing is rescaled
      // here.
      ok = muxer.WritePacket(p, src->streams[p->stream_index]->time_base) == 0;
      av_packet_unref(p.get());
    }
    // Close stands first in the condition so that it also runs after an earlier failure.
    ok = muxer.Close() == 0 && ok;
  }
  avformat_close_input(&src);
  return ok;
}

}  // namespace

std::string ExportCopy(const PanoClip& clip, const std::string& spherical_type, const std::string& stereo_type) {
  if (clip.video.empty()) return "";
  // The description holds both metadata types, so "equirectangular/mono" and another pair from the
  // same clip are told apart.
  const std::string dir = fftest::InputFixtureDir(
      "pano-clip-export", clip.video + " " + spherical_type + "/" + stereo_type,
      [&](const std::string& d) { return WithExportMetadata(clip.video, d + "/clip.mp4", spherical_type, stereo_type); });
  return dir.empty() ? "" : dir + "/clip.mp4";
}

namespace {

// The side data of `type` of the file's first video stream, as bytes; empty when it has none.
std::string FirstVideoSideData(const std::string& path, AVPacketSideDataType type) {
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return "";
  std::string out;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (ctx->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    size_t size = 0;
    // The bytes belong to the context, so they are copied out before it is closed.
    if (const uint8_t* data = av_stream_get_side_data(ctx->streams[i], type, &size))
      out.assign(reinterpret_cast<const char*>(data), size);
    // Only the first video stream counts, even when it lacks the side data and a later one has it.
    break;
  }
  avformat_close_input(&ctx);
  return out;
}

}  // namespace

std::string SphericalSideData(const std::string& path) { return FirstVideoSideData(path, AV_PKT_DATA_SPHERICAL); }

std::string StereoSideData(const std::string& path) { return FirstVideoSideData(path, AV_PKT_DATA_STEREO3D); }

std::string SphericalCopy(const PanoClip& clip) {
  if (clip.video.empty()) return "";
  const std::string dir = fftest::InputFixtureDir("pano-clip-spherical", clip.video, [&](const std::string& d) {
    return WithSphericalMetadata(clip.video, d + "/clip.mp4");
  });
  return dir.empty() ? "" : dir + "/clip.mp4";
}

// One set serves both drawing and detection: disc k of the centroids is matched to direction k
// here. The three numbers are repeated by hand in Clip's recipe text.
const vslam_test::marker_discs& Discs() {
  static const vslam_test::marker_discs discs = vslam_test::make_marker_discs(8, Deg(18), Deg(4.0));
  return discs;
}

// A full turn spans the width, so 960 columns give 0.375 degrees per pixel.
vslam_test::ray_camera Equirectangular(int cols, int rows) {
  vslam_test::ray_camera cam;
  cam.cols = cols;
  cam.rows = rows;
  cam.pixel_angle = 2 * M_PI / cols;
  // Whole pixels (the renders) from the image's sine and cosine tables, other points (measures) by the formula.
  cam.ray_of = [cols, rows, rays = vslam_test::equirectangular_rays(cols, rows)](double x, double y) {
    // The range check comes before the casts and keeps the table lookup inside the image. Column
    // 12.0 can use the table; a centroid at 12.4 goes to the formula.
    if (x >= 0 && x < cols && y >= 0 && y < rows) {
      const int px = static_cast<int>(x), py = static_cast<int>(y);
      if (px == x && py == y) return rays(px, py);
    }
    return vslam_test::equirectangular_ray(x, y, cols, rows);
  };
  return cam;
}

// Returns camera from world, the transpose of the yaw-pitch-roll product. Because of the phase
// offsets, frame 0 is not the identity when shake is non-zero: its yaw is already 0.8 sin(1),
// about 0.67 degrees.
Eigen::Matrix3d ClipRotation(int i, double fps, double pan, double shake) {
  const double t = i / fps;
  // A pan (20 degree/s by default) with a shake of about 1.5 degrees RMS between 2 and 8 Hz at scale 1.
  const double yaw = Deg(pan) * t + shake * (Deg(1.2) * std::sin(2 * M_PI * 2.3 * t) + Deg(0.8) * std::sin(2 * M_PI * 5.1 * t + 1));
  const double pitch = shake * (Deg(1.3) * std::sin(2 * M_PI * 3.7 * t + 0.5) + Deg(0.6) * std::sin(2 * M_PI * 7.9 * t));
  const double roll = shake * Deg(1.0) * std::sin(2 * M_PI * 2.9 * t + 2);
  const Eigen::Matrix3d rot_wc = (Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitY()) *
                                  Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitX()) *
                                  Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitZ()))
                                     .toRotationMatrix();
  return rot_wc.transpose();
}

const PanoClip& Clip(const ClipRecipe& r) {
  // Held by pointer, so references handed out earlier stay valid when the vector grows.
  static std::vector<std::unique_ptr<PanoClip>> made;
  for (const auto& c : made) {
    const ClipRecipe& m = c->recipe;
    // Every field of ClipRecipe has to be compared here; one left out would return a clip made
    // from a different recipe.
    if (m.cols == r.cols && m.rows == r.rows && m.frames == r.frames && m.fps_num == r.fps_num &&
        m.fps_den == r.fps_den && m.walk == r.walk && m.audio == r.audio && m.still == r.still && m.pan == r.pan &&
        m.shake == r.shake && m.noise == r.noise && m.dark_first == r.dark_first && m.dark_frames == r.dark_frames)
      return *c;
  }
  auto clip = std::make_unique<PanoClip>();
  clip->recipe = r;
  const double fps = double(r.fps_num) / r.fps_den;
  // Filled outside the fixture callback, so the truth does not depend on the frames being rendered
  // in this run. A still clip repeats the rotation of frame 0.
  for (int i = 0; i < r.frames; ++i) clip->truth_cw.push_back(ClipRotation(r.still ? 0 : i, fps, r.pan, r.shake));
  std::ostringstream recipe;
  // This text describes the clip to InputFixtureDir. The disc, pan and shake numbers are typed in,
  // so a change to Discs or ClipRotation needs the same change here.
  recipe << "room " << kRoomSeed << ", discs 8/18/4, pan 20 shake 1.2@2.3 0.8@5.1 1.3@3.7 0.6@7.9 1.0@2.9, "
         << r.frames << " frames " << r.cols << "x" << r.rows << " " << r.fps_num << "/" << r.fps_den
         << (r.still ? " still" : r.walk ? " walk" : " turn") << (r.audio ? " aac noise" : " silent")
         << ", noise " << r.noise << ", x264 crf 12";
  // Added only for values other than the defaults, which the base text already names.
  if (r.pan != 20.0 || r.shake != 1.0) recipe << ", pan " << r.pan << " shake x" << r.shake;
  if (r.dark_frames > 0) recipe << ", black from frame " << r.dark_first << " for " << r.dark_frames;
  const std::string dir = fftest::InputFixtureDir("pano-clip", recipe.str(), [&](const std::string& d) {
    static const vslam_test::scene room = vslam_test::make_room(kRoomSeed);
    const auto camera = Equirectangular(r.cols, r.rows);
    const std::string raw = d + "/frames.bgr";
    {
      // The block closes the file, so its last bytes are written out before ffmpeg reads it.
      std::ofstream out(raw, std::ios::binary);
      for (int i = 0; i < r.frames; ++i) {
        // Walking goes forward 0.3 units per second with a sideways sway: after one second the
        // centre is about (0.25, 0.2, -0.7).
        const Eigen::Vector3d centre = r.walk && !r.still ? Eigen::Vector3d(0.3 * std::sin(i / fps), 0.2, -1.0 + 0.3 * i / fps)
                                              : Eigen::Vector3d(0.0, 0.2, -0.5);
        // The renderer takes world from camera, hence the transpose. Seed 100 + i gives each frame
        // its own noise, the same on every run.
        cv::Mat f = vslam_test::render_colour(room, Discs(),
                                              vslam_test::pose_from(clip->truth_cw[i].transpose(), centre), camera,
                                              vslam_test::render_noise{r.noise, uint32_t(100 + i)});
        // With dark_first 10 and dark_frames 5, frames 10 to 14 are black. This follows the
        // rendering, so they carry no noise either.
        if (i >= r.dark_first && i < r.dark_first + r.dark_frames) f.setTo(cv::Scalar::all(0));
        // Raw video has no header: each frame must be exactly cols x rows x 3 bytes, 614400 at
        // 640x320, to agree with the size and pixel format given to ffmpeg.
        out.write(reinterpret_cast<const char*>(f.data), std::streamsize(f.total() * f.elemSize()));
      }
      if (!out) return false;
    }
    // Kept as a fraction, so a rate such as 30000/1001 stays exact.
    const std::string rate = std::to_string(r.fps_num) + "/" + std::to_string(r.fps_den);
    std::vector<std::string> args = {"-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
                                     std::to_string(r.cols) + "x" + std::to_string(r.rows), "-r", rate, "-i", raw};
    if (r.audio) {
      const double seconds = r.frames / fps;
      args.insert(args.end(), {"-f", "lavfi", "-i", "anoisesrc=c=pink:r=48000:a=0.2:seed=7:d=" + std::to_string(seconds)});
    }
    // ffmpeg applies options to the next file named, so both inputs must be in the list before
    // these output options.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "fast", "-crf", "12", "-pix_fmt", "yuv420p"});
    if (r.audio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "96k", "-ac", "2"});
    args.push_back(d + "/clip.mp4");
    const bool ok = fftest::RunFfmpegTool(args);
    std::remove(raw.c_str());
    return ok;
  });
  if (!dir.empty()) clip->video = dir + "/clip.mp4";
  // A failed clip is kept too, with an empty path, so the same recipe is not tried again in this
  // process.
  made.push_back(std::move(clip));
  return *made.back();
}

Rotations MeasureOrientations(const std::string& video) {
  Rotations out;
  zor::VideoFileReader reader;
  if (!reader.Open(video)) return out;
  const auto camera = Equirectangular(reader.Width(), reader.Height());
  cv::Mat frame;
  while (reader.Read(frame)) {
    const auto centroids = vslam_test::disc_centroids(frame, Discs());
    std::vector<Eigen::Vector3d> world, seen;
    for (size_t k = 0; k < centroids.size(); ++k) {
      // A negative x marks a disc that was not found; skipping it in both lists keeps the pairs
      // aligned.
      if (centroids[k].x() < 0) continue;
      world.push_back(Discs()[k].direction);
      seen.push_back(camera.ray_of(centroids[k].x(), centroids[k].y()).normalized());
    }
    // Each frame read adds one entry, fitted or repeated, so indices still match the truth. Before
    // the first fit the identity stands in.
    if (world.size() >= 4)
      out.push_back(vslam_test::fit_rotation(world, seen));
    else
      out.push_back(out.empty() ? Eigen::Matrix3d::Identity() : out.back());
  }
  return out;
}

std::vector<double> LockResiduals(const Rotations& rot) {
  Eigen::Matrix3d sum = Eigen::Matrix3d::Zero();
  for (const auto& r : rot) sum += r;
  Eigen::JacobiSVD<Eigen::Matrix3d> svd(sum, Eigen::ComputeFullU | Eigen::ComputeFullV);
  // The product of the SVD's factors is the orthogonal matrix nearest to the sum, which serves as
  // the mean.
  Eigen::Matrix3d mean = svd.matrixU() * svd.matrixV().transpose();
  // A negative determinant means a reflection; flipping the direction of the smallest singular
  // value gives the nearest proper rotation.
  if (mean.determinant() < 0) {
    Eigen::Matrix3d u = svd.matrixU();
    u.col(2) *= -1;
    mean = u * svd.matrixV().transpose();
  }
  std::vector<double> out;
  // Two orientations 2 degrees apart have their mean halfway, so each yields 1.
  for (const auto& r : rot) out.push_back(Eigen::AngleAxisd(r * mean.transpose()).angle() * 180 / M_PI);
  return out;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // An even count takes the upper middle value: 1, 2, 3, 4 gives 3. The list is a copy, so the
  // caller's order is untouched.
  return v[v.size() / 2];
}

// Taking off the local mean removes a steady pan: 20 degrees per second at 30 fps adds the same
// 0.67 degrees to every step and cancels.
double Jitter(const Rotations& rot) {
  std::vector<Eigen::Vector3d> w;
  for (size_t i = 0; i + 1 < rot.size(); ++i) {
    const Eigen::AngleAxisd a(rot[i + 1] * rot[i].transpose());
    w.push_back(a.axis() * a.angle() * 180 / M_PI);
  }
  const int half = 7;
  double sum = 0;
  int count = 0;
  // Only steps with a full window count. Thirty frames give 29 steps, of which 7 to 21 are used;
  // fewer than 16 frames give 0.
  for (int i = half; i + half < int(w.size()); ++i) {
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (int k = i - half; k <= i + half; ++k) mean += w[size_t(k)];
    mean /= 2 * half + 1;
    sum += (w[size_t(i)] - mean).squaredNorm();
    ++count;
  }
  return count > 0 ? std::sqrt(sum / count) : 0;
}

bool WriteTrajectory(const std::string& path, const Rotations& truth_cw, size_t rows) {
  std::ofstream out(path);
  for (size_t k = 0; k < rows && k < truth_cw.size(); ++k) {
    // Camera k to camera 0: output bearings of frame 0 are found in frame k at Rᵀ b.
    const Eigen::Quaterniond q(truth_cw[0] * truth_cw[k].transpose());
    // Row 0 is the identity, and times advance by 1/30 second whatever the clip's own rate.
    out << std::setprecision(15) << k / 30.0 << " " << q.x() << " " << q.y() << " " << q.z() << " " << q.w() << "\n";
  }
  return bool(out);
}

std::vector<Packet> ProbePackets(const std::string& path) {
  std::vector<Packet> out;
  std::istringstream lines(Run("ffprobe -v error -show_entries packet=codec_type,pts,pos,size -of csv=p=0 '" + path + "'"));
  for (std::string line; std::getline(lines, line);) {
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream f(line);
    std::string type;
    Packet p;
    // ffprobe prints fields in its own order, not the requested one, so size is read before pos. A
    // line with N/A in a number fails to parse and is skipped.
    if (f >> type >> p.pts >> p.size >> p.pos) {
      p.type = type == "audio" ? 'a' : 'v';
      out.push_back(p);
    }
  }
  return out;
}

namespace {

// ffprobe's bare values of the entries of the first stream of the kind, without the last line break.
std::string ProbeValues(const std::string& path, const std::string& kind, const std::string& entries) {
  std::string out = Run("ffprobe -v error -select_streams " + kind + ":0 -show_entries " + entries +
                        " -of default=nw=1:nk=1 '" + path + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

std::string ProbeStream(const std::string& path, const std::string& kind, const std::string& entry) {
  return ProbeValues(path, kind, "stream=" + entry);
}

std::map<std::string, std::string> ProbeStreamEntries(const std::string& path, const std::string& kind,
                                                      const std::vector<std::string>& entries) {
  std::string list;
  for (const std::string& e : entries) list += (list.empty() ? "" : ",") + e;
  std::map<std::string, std::string> values;
  // Names are kept in this output, since values come in ffprobe's order and one may be absent.
  std::istringstream lines(Run("ffprobe -v error -select_streams " + kind + ":0 -show_entries stream=" + list +
                               " -of default=nw=1 '" + path + "'"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splitting at the first equals sign keeps any later one in the value.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return values;
}

std::string ProbeProjection(const std::string& path) { return ProbeValues(path, "v", "stream_side_data=projection"); }

LogTail::LogTail() {
  // The process's log copy, opened once, in a folder removed at exit.
  static const fftest::TempDir folder;
  // Runs once per process, so all LogTail objects share one file and differ only in start_.
  static const std::string path = [] {
    const std::string log = folder.Path("log");
    zor::LLog::Instance().DupLogToFile(log, false);
    return log;
  }();
  path_ = path;
  std::ifstream in(path_, std::ios::ate);
  // Opened at its end, the file reports its length; a failed open reports -1 and counts as 0.
  start_ = in.tellg() < 0 ? 0 : static_cast<size_t>(in.tellg());
}

std::string LogTail::Text() const {
  std::ifstream in(path_);
  std::stringstream s;
  s << in.rdbuf();
  // Relies on the log only growing, as substr throws when start_ lies past the end.
  return s.str().substr(start_);
}

size_t LogTail::Count(const std::string& needle) const {
  const std::string t = Text();
  size_t n = 0;
  for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
  return n;
}

CodecFrames::CodecFrames() : count_(std::make_shared<std::atomic<int>>(0)) {
  // The hook holds its own share of the counter and not this object, so a call still running when
  // the object dies has a valid counter.
  zor::Encoder::SetFrameHookForTest([count = count_](const AVCodecContext&) { ++*count; });
}

// Clears the hook rather than restoring an earlier one, so lifetimes of two such objects must not
// overlap.
CodecFrames::~CodecFrames() { zor::Encoder::SetFrameHookForTest(nullptr); }

}  // namespace pano_test

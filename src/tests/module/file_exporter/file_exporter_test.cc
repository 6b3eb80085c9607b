#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <sstream>

#include "av_toolbox/av_error.h"
#include "camera_files.h"
#include "default_offset.h"
#include "fixture.h"
#include "fixtures.h"
#include "model/meta_data/meta_data_helper.h"
#include "mp4.h"
#include "module/file_exporter/file_exporter.h"
#include "stitch_rig.h"
#include "test_home.h"
#include "trailer/trailer_format.h"
#include "video_io/video_file_reader.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace repair {

// Hands an engine's end report to the exporter as its notifier does.
class FileExporterEngineEnd {
 public:
  static void Failure(FileExporter& exporter, int code) {
    exporter.OnEngineFailure(wrex::FError(code, zor::FFmpegErrorToString(code), zor::kFFmpegErrorDomain));
  }
  static FileExporter::ReturnCode Code(const FileExporter& exporter) { return exporter.code_; }
};

namespace {

using repair_test::Clip;
using repair_test::Facts;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The video layer answers its hardware probes as a machine with hardware
// decoders does while this is in scope, so Auto takes the hardware-first road.
class PosedHardware {
 public:
  explicit PosedHardware(bool posed = true) {
    if (posed) setenv("ZOR_VT_HARDWARE", "1", 1);
  }
  ~PosedHardware() { unsetenv("ZOR_VT_HARDWARE"); }
  PosedHardware(const PosedHardware&) = delete;
  PosedHardware& operator=(const PosedHardware&) = delete;
};

TEST(FileExporterRulesTest, ProgressBitRateAndHardware) {
  struct Progress {
    double in;
    bool lowSkipped;
    double out;
  } progress[] = {{0.5, false, 0.5}, {1.0, false, 1.0}, {0.5, true, 0.4}, {1.0, true, 0.8}};
  for (const Progress& p : progress)
    EXPECT_DOUBLE_EQ(FileExporter::MapProgress(p.in, p.lowSkipped), p.out) << p.in << p.lowSkipped;

  EXPECT_EQ(FileExporter::LowExportBitRate(30), 8333333);
  EXPECT_EQ(FileExporter::LowExportBitRate(60), 16666666);
  EXPECT_EQ(FileExporter::LowExportBitRate(29.97), 8325000);

  // Hardware first only where the platform decodes in hardware; the layer's
  // software codecs never.
  struct Hardware {
    int w, h;
    ImageAcceleration acceleration;
    bool first;
  } hardware[] = {{5760, 2880, ImageAcceleration::Auto, false}, {3840, 1920, ImageAcceleration::Auto, true},
                  {4096, 4096, ImageAcceleration::Auto, true},  {4097, 100, ImageAcceleration::Auto, false},
                  {1920, 960, ImageAcceleration::Cpu, false}};
  for (const bool posed : {true, false}) {
    PosedHardware platform(posed);
    for (const Hardware& h : hardware)
      EXPECT_EQ(FileExporter::HardwareFirst(h.w, h.h, h.acceleration), posed && h.first)
          << h.w << "x" << h.h << (posed ? " with" : " without") << " hardware";
  }
}

// An 8-bit frame of the format, its luma flat at `luma` but for one pixel at
// (x, y) set to `other`.
std::shared_ptr<AVFrame> Frame(AVPixelFormat format, int w, int h, uint8_t luma, int x = 0, int y = 0,
                               int other = -1) {
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->format = format;
  frame->width = w;
  frame->height = h;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  for (int row = 0; row < h; row++) memset(frame->data[0] + row * frame->linesize[0], luma, frame->linesize[0]);
  if (other >= 0) frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(other);
  return frame;
}

TEST(FileExporterRulesTest, FlatFramesAndTemporaryName) {
  // 1920 x 960 is sampled in every 7th column from x = 3 and every 3rd row from
  // y = 1: (3, 4) is a sample, (4, 4) is not.
  struct Case {
    const char* name;
    std::shared_ptr<AVFrame> frame;
    int spread;
  } cases[] = {
      {"black nv12", Frame(AV_PIX_FMT_NV12, 96, 48, 16), 0},
      {"blue yuv420p", Frame(AV_PIX_FMT_YUV420P, 96, 48, 41), 0},
      {"one lighter pixel", Frame(AV_PIX_FMT_YUV420P, 96, 48, 41, 95, 47, 43), 2},
      {"one white pixel", Frame(AV_PIX_FMT_NV12, 96, 48, 16, 0, 0, 235), 219},
      {"sampled pixel of a large frame", Frame(AV_PIX_FMT_YUVJ420P, 1920, 960, 100, 3, 4, 0), 100},
      {"pixel between the samples", Frame(AV_PIX_FMT_YUVJ420P, 1920, 960, 100, 4, 4, 0), 0},
      {"rgba is not read", Frame(AV_PIX_FMT_RGBA, 96, 48, 16), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.frame, nullptr);
    EXPECT_EQ(FileExporter::LumaSpread(*c.frame), c.spread);
  }
  // The export is judged as a whole against the share of the source's
  // sampled frames that show a picture.
  struct Judged {
    int64_t written, pictured;
    double sourceShare;
    bool flat;
  } judged[] = {
      {100, 0, 1.0, true},     {100, 1, 1.0, true},     {100, 49, 1.0, true},  {100, 50, 1.0, false},
      {100, 100, 1.0, false},  {100, 13, 0.25, false},  {100, 12, 0.25, true}, {100, 0, 0.0, false},
      {0, 0, 1.0, false},      {62, 30, 1.0, true},     {62, 31, 1.0, false},
  };
  for (const Judged& j : judged)
    EXPECT_EQ(FileExporter::ExportIsFlat(j.written, j.pictured, j.sourceShare), j.flat)
        << j.pictured << " of " << j.written << " against " << j.sourceShare;
  EXPECT_EQ(FileExporter::TempOutputPath("/runs/7/export.mp4"), "/runs/7/.export.mp4.part");
  EXPECT_EQ(FileExporter::TempOutputPath("/runs/7/low export.mp4"), "/runs/7/.low export.mp4.part");
}

// Every picture of a file as the project's reader decodes it.
std::vector<cv::Mat> Frames(const std::string& path) {
  std::vector<cv::Mat> frames;
  zor::VideoFileReader reader;
  if (!reader.Open(path)) return frames;
  cv::Mat bgr;
  while (reader.Read(bgr)) frames.push_back(bgr.clone());
  return frames;
}

// The lowest PSNR over the frames of two files, which must match in count and size.
double LowestPsnr(const std::string& a, const std::string& b) {
  const std::vector<cv::Mat> x = Frames(a), y = Frames(b);
  EXPECT_FALSE(x.empty()) << a;
  EXPECT_EQ(x.size(), y.size()) << a << " against " << b;
  double lowest = 100;
  for (size_t i = 0; i < std::min(x.size(), y.size()); i++) {
    if (x[i].size() != y[i].size()) {
      ADD_FAILURE() << "frame " << i << " sizes differ";
      return 0;
    }
    lowest = std::min(lowest, cv::PSNR(x[i], y[i]));
  }
  return lowest;
}

class FileExporterTest : public ::testing::Test {
 protected:
  std::string Camera(Clip clip, const std::string& name, const Facts& facts) {
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(clip), path, facts));
    return path;
  }
  // A file record whose reference and repaired output are the given files.
  static std::shared_ptr<RepairFileInfo> Record(const std::string& reference, const std::string& output) {
    auto info = std::make_shared<RepairFileInfo>();
    info->SetDir("/cards");
    info->SetFileName(QFileInfo(Q(output)).fileName());
    info->SetReferFile(Q(reference));
    info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(Q(reference)));
    info->SetOutputFile(Q(output));
    return info;
  }
  // Runs the export; the finish callback must come exactly once, before the future.
  static FileExporter::ReturnCode Run(FileExporter& exporter, const QString& low = QString(),
                                      std::vector<double>* progress = nullptr) {
    int calls = 0;
    FileExporter::ReturnCode code = FileExporter::Success;
    FileExporter::ExportParam param;
    param.lowExportPath = low;
    param.progressCallback = [progress](double p) {
      if (progress) progress->push_back(p);
    };
    param.finishCallback = [&](FileExporter::ReturnCode c) {
      calls++;
      code = c;
    };
    auto done = exporter.Export(param);
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the export did not end within 60 s";
      // The callback writes to this frame: the export ends before it goes.
      exporter.Cancel();
      done.wait();
    }
    EXPECT_EQ(calls, 1);
    return code;
  }
  fftest::TempDir dir_;
};

const Facts kPano{"Zorvalen TARN", zor::DefaultOffset::kLegacy};

TEST_F(FileExporterTest, ChecksBeforeTheEngine) {
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_090000_00_001.mp4", {"Zorvalen TARN"});
  const std::string repaired = Camera(Clip::kWide, "repaired.mp4", {"Zorvalen TARN"});
  const std::string empty = dir_.Path("empty.mp4");
  ASSERT_TRUE(fftest::WriteAll(empty, std::vector<uint8_t>(4000, 0x21)));
  const std::string stillCamera = Camera(Clip::kWide, "VID_20261215_090000_00_002.mp4", {"Zorvalen TARN"});
  ASSERT_TRUE(repair_test::MakeCameraFile(empty, stillCamera, {"Zorvalen TARN"}));  // a camera, no media
  struct Case {
    const char* name;
    std::shared_ptr<RepairFileInfo> info;
    FileExporter::ReturnCode code;
  } cases[] = {
      {"no reference metadata", Record(dir_.Path("missing.mp4"), repaired), FileExporter::CreateMetaFailed},
      {"no repaired file", Record(reference, dir_.Path("missing.mp4")), FileExporter::CreateMetaFailed},
      {"repaired file without duration", Record(reference, empty), FileExporter::SettingInvalid},
      {"reference without camera", Record(empty, repaired), FileExporter::CreateMetaFailed},
      {"reference without duration", Record(stillCamera, repaired), FileExporter::SettingInvalid},
      {"through the engine", Record(reference, repaired), FileExporter::Success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(c.info);
    unit->SetOutputFile(Q(dir_.Path("export.mp4")));
    FileExporter exporter(unit, ImageAcceleration::Auto);
    EXPECT_EQ(Run(exporter, Q(dir_.Path("low.mp4"))), c.code);
    // A copy is made only for exports above 1920 pixels.
    EXPECT_FALSE(QFileInfo::exists(Q(dir_.Path("low.mp4"))));
    EXPECT_EQ(QFileInfo::exists(Q(dir_.Path("export.mp4"))), c.code == FileExporter::Success);
  }
}

// ffprobe's answer for one stream of a file, as "key=value" lines.
std::string ProbeStream(const std::string& path, const std::string& stream, const std::string& entries) {
  const std::string command = "ffprobe -v error -select_streams " + stream + " -show_entries " + entries +
                              " -of default=noprint_wrappers=1 '" + path + "'";
  return repair_test::CommandOutput(command);
}

TEST_F(FileExporterTest, PanoramicRecordingIsExported) {
  const std::string reference = Camera(Clip::kWideB, "VID_20261215_100000_00_001.mp4", kPano);
  const std::string repaired = Camera(Clip::kWide, "VID_20261215_100000_00_002.mp4", kPano);
  struct Case {
    const char* name;
    const char* refuse;  // hardware decoder refusal rule, or none
  } cases[] = {{"hardware first", nullptr}, {"hardware refused", "decompress-create=-12913"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PosedHardware platform;
    if (c.refuse) setenv("ZOR_VT_REFUSE", c.refuse, 1);
    const std::string out = dir_.Path(std::string("export-") + (c.refuse ? "refused" : "plain") + ".mp4");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(reference, repaired));
    unit->SetOutputFile(Q(out));
    FileExporter exporter(unit, ImageAcceleration::Auto);
    EXPECT_EQ(Run(exporter), FileExporter::Success);
    unsetenv("ZOR_VT_REFUSE");
    const std::string video =
        ProbeStream(out, "v:0", "stream=codec_name,width,height,pix_fmt:stream_side_data=projection,type");
    EXPECT_NE(video.find("codec_name=h264"), std::string::npos) << video;
    EXPECT_NE(video.find("width=" + std::to_string(exporter.GetExportWidth())), std::string::npos) << video;
    EXPECT_NE(video.find("height=" + std::to_string(exporter.GetExportHeight())), std::string::npos) << video;
    EXPECT_NE(video.find("pix_fmt=yuv420p"), std::string::npos) << video;
    EXPECT_NE(video.find("projection=equirectangular"), std::string::npos) << video;
    // Mono: the stereo record of a plain (2D) picture.
    EXPECT_NE(video.find("type=2D"), std::string::npos) << video;
    const std::string audio = ProbeStream(out, "a:0", "stream=codec_name,sample_rate");
    EXPECT_NE(audio.find("codec_name=aac"), std::string::npos) << audio;
    EXPECT_NE(audio.find("sample_rate=48000"), std::string::npos) << audio;
    // A stitched panorama: every source frame once, as a picture of its own.
    EXPECT_EQ(ProbeStream(out, "v:0", "stream=nb_frames"), ProbeStream(repaired, "v:0", "stream=nb_frames"));
    EXPECT_EQ(exporter.GetRenderModelType().GetType(), kovrender::RenderModelType::PLANE_STITCHING);
  }
}

// An export above 1920 pixels writes the 1920 x 960 copy at the copy's bit rate
// from the frames it renders: the dual-fisheye source is decoded and stitched
// once, and the copy shows what a separate 1920 x 960 export of it shows.
TEST_F(FileExporterTest, LargeExportMakesTheLowCopyInTheSamePass) {
  // A few 3840 x 1920 frames keep the software GL quick.
  const std::string source = dir_.Path("large.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=3840x1920:rate=30", "-f", "lavfi", "-i",
                                     "anoisesrc=r=48000:a=0.2:seed=7", "-t", "0.2", "-pix_fmt", "yuv420p", "-c:v",
                                     "libx264", "-preset", "ultrafast", "-c:a", "aac", "-ac", "2", source}));
  const std::string reference = dir_.Path("VID_20261215_110000_00_001.mp4");
  ASSERT_TRUE(repair_test::MakeCameraFile(source, reference, kPano));
  // The same file recorded at 1920 x 960 exports at that size.
  const std::string small = dir_.Path("VID_20261215_110001_00_001.mp4");
  ASSERT_TRUE(repair_test::MakeCameraFile(source, small, {kPano.camera, kPano.offset, std::make_pair(1920, 960)}));
  const std::string out = dir_.Path("export.mp4"), low = dir_.Path("low-export.mp4");
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(reference, reference));
  unit->SetOutputFile(Q(out));
  FileExporter exporter(unit, ImageAcceleration::Auto);
  ASSERT_EQ(exporter.GetExportWidth(), 3840);
  ASSERT_EQ(exporter.GetExportHeight(), 1920);
  ASSERT_EQ(exporter.GetRenderModelType().GetType(), kovrender::RenderModelType::PLANE_STITCHING);
  std::atomic<int> rendered{0};
  FileExporter::SetRenderFrameObserver([&](const wrex::RenderExporter2&) { rendered++; });
  std::vector<double> progress;
  const FileExporter::ReturnCode code = Run(exporter, Q(low), &progress);
  FileExporter::SetRenderFrameObserver(nullptr);
  ASSERT_EQ(code, FileExporter::Success);

  EXPECT_EQ(ProbeStream(reference, "v:0", "stream=nb_frames"), "nb_frames=6\n");
  EXPECT_EQ(rendered.load(), 6) << "the source is not stitched once per frame";
  const std::string full = ProbeStream(out, "v:0", "stream=codec_name,width,height,r_frame_rate,nb_frames");
  EXPECT_EQ(full, "codec_name=h264\nwidth=3840\nheight=1920\nr_frame_rate=30/1\nnb_frames=6\n");
  const std::string copy = ProbeStream(low, "v:0", "stream=codec_name,width,height,r_frame_rate,nb_frames");
  EXPECT_EQ(copy, "codec_name=h264\nwidth=1920\nheight=960\nr_frame_rate=30/1\nnb_frames=6\n");
  // The export says the level its picture needs; the copy fits the asked 4.1.
  EXPECT_EQ(ProbeStream(out, "v:0", "stream=level"), "level=51\n");
  EXPECT_EQ(ProbeStream(low, "v:0", "stream=level"), "level=41\n");
  EXPECT_NE(ProbeStream(low, "a:0", "stream=codec_name").find("codec_name=aac"), std::string::npos);
  for (const std::string& done : {out, low})
    EXPECT_FALSE(QFileInfo::exists(Q(FileExporter::TempOutputPath(done)))) << done;
  // The encoder's own record of its settings names the asked rates (kbit/s),
  // superfast's subpixel search for the copy, veryfast's for the export, and
  // the copy's one thread without adaptive quantisation.
  struct Rate {
    std::string path, asked;
  } rates[] = {{low, "bitrate=" + std::to_string(FileExporter::LowExportBitRate(30) / 1000) + " "},
               {out, "bitrate=" + std::to_string(exporter.VideoBitRate() / 1000) + " "},
               {low, "subme=1 "},
               {out, "subme=2 "},
               {low, " aq=0"},
               {out, "aq=1:"},
               {low, "threads=1 "}};
  for (const Rate& r : rates) {
    const std::vector<uint8_t> bytes = fftest::ReadAll(r.path);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), r.asked.begin(), r.asked.end()), bytes.end())
        << r.path << " is not encoded at " << r.asked;
  }

  const std::string separate = dir_.Path("separate-low.mp4");
  auto smallUnit = std::make_shared<SingleFileVideoRepairUnit>(Record(small, small));
  smallUnit->SetOutputFile(Q(separate));
  FileExporter smallExporter(smallUnit, ImageAcceleration::Auto);
  ASSERT_EQ(smallExporter.GetExportWidth(), 1920);
  ASSERT_EQ(smallExporter.GetExportHeight(), 960);
  ASSERT_EQ(Run(smallExporter), FileExporter::Success);
  const double psnr = LowestPsnr(low, separate);
  printf("low copy against a separate 1920 x 960 export: lowest PSNR %.2f dB\n", psnr);
  EXPECT_GE(psnr, 35.0);

  ASSERT_FALSE(progress.empty());
  for (size_t i = 1; i < progress.size(); i++) EXPECT_GE(progress[i], progress[i - 1]) << "at " << i;
  EXPECT_NEAR(progress.back(), 1.0, 1e-9);
}

TEST_F(FileExporterTest, RenderConfigurationAndExportSize) {
  const std::string ref00 = Camera(Clip::kSquareA, "VID_20261215_080000_00_001.zorv", kPano);
  const std::string ref10 = Camera(Clip::kSquareB, "VID_20261215_080000_10_001.zorv", kPano);
  const std::string out0 = Camera(Clip::kSquareA, "out0.mp4", kPano);
  const std::string out1 = Camera(Clip::kSquareB, "out1.mp4", kPano);
  auto both = std::make_shared<DualFileVideoRepairUnit>(Record(ref00, out0), Record(ref10, out1));
  FileExporter pair(both, ImageAcceleration::Auto);
  EXPECT_EQ(pair.GetRepairedFiles(), (std::vector<std::string>{out0, out1}));
  EXPECT_EQ(pair.GetRenderModelType().GetType(), kovrender::RenderModelType::PLANE_STITCHING);
  // Two 64 x 64 lenses make a 2:1 panorama.
  EXPECT_EQ(pair.GetExportWidth(), 128);
  EXPECT_EQ(pair.GetExportHeight(), 64);
  EXPECT_GT(pair.VideoBitRate(), 0);

  // One lens rebuilt: a plain plane the size of that file.
  auto second = Record(ref10, "");
  auto one = std::make_shared<DualFileVideoRepairUnit>(Record(ref00, out0), second);
  FileExporter lone(one, ImageAcceleration::Auto);
  EXPECT_EQ(lone.GetRepairedFiles(), std::vector<std::string>{out0});
  EXPECT_EQ(lone.GetRenderModelType().GetType(), kovrender::RenderModelType::PLANE);
  EXPECT_EQ(lone.GetExportWidth(), 64);
  EXPECT_EQ(lone.GetExportHeight(), 64);
}

// A lens pair added second file first (the window pairs whichever file the user picks with its
// partner) exports the panorama the camera's order gives: the first lens's file first.
TEST_F(FileExporterTest, LensPairExportsInTheCameraOrderWhicheverFileCameFirst) {
  const std::string lens00 = Camera(Clip::kSquareA, "VID_20261215_081500_00_001.zorv", kPano);
  const std::string lens10 = Camera(Clip::kSquareB, "VID_20261215_081500_10_001.zorv", kPano);
  auto unit = [&](bool secondFirst) -> std::shared_ptr<BaseRepairUnit> {
    auto first = Record(lens00, lens00), second = Record(lens10, lens10);
    if (secondFirst) std::swap(first, second);
    return std::make_shared<DualFileVideoRepairUnit>(first, second);
  };
  std::string exports[2];
  for (const bool secondFirst : {false, true}) {
    SCOPED_TRACE(secondFirst ? "second file first" : "first file first");
    const auto pair = unit(secondFirst);
    exports[secondFirst] = dir_.Path(std::string("order-") + (secondFirst ? "10" : "00") + ".mp4");
    pair->SetOutputFile(Q(exports[secondFirst]));
    FileExporter exporter(pair, ImageAcceleration::Cpu);
    EXPECT_EQ(exporter.GetRepairedFiles(), (std::vector<std::string>{lens00, lens10}));
    ASSERT_EQ(Run(exporter), FileExporter::Success);
  }
  EXPECT_GT(LowestPsnr(exports[1], exports[0]), 45.0);
  // The sound is the first lens's either way.
  EXPECT_EQ(repair_test::CommandOutput("ffmpeg -v error -i '" + exports[1] + "' -map 0:a -f md5 -"),
            repair_test::CommandOutput("ffmpeg -v error -i '" + exports[0] + "' -map 0:a -f md5 -"));

  // Renamed copies keep their lens marks; names without one, or with both, keep the order given.
  const struct {
    const char* first;
    const char* second;
    bool swapped;
  } names[] = {
      {"VID_20261215_081500_10_001 (copy).zorv", "VID_20261215_081500_00_001 (copy).zorv", true},
      {"back_10_.zorv", "front_00_.zorv", true},
      {"back.zorv", "front.zorv", false},
      {"trip_00_VID_10_001.zorv", "VID_20261215_081500_00_001.zorv", false},
      {"VID_20261215_081500_00_001.zorv", "VID_20261215_081500_10_001.zorv", false},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.first);
    auto first = Record(lens10, lens10), second = Record(lens00, lens00);
    first->SetFileName(n.first);
    second->SetFileName(n.second);
    FileExporter exporter(std::make_shared<DualFileVideoRepairUnit>(first, second), ImageAcceleration::Cpu);
    EXPECT_EQ(exporter.GetRepairedFiles(), n.swapped ? (std::vector<std::string>{lens00, lens10})
                                                     : (std::vector<std::string>{lens10, lens00}));
  }
}

TEST_F(FileExporterTest, PartSizeLeavesOutTheTrailer) {
  const std::string camera = Camera(Clip::kWide, "camera.mp4", {"Zorvalen TARN"});
  const std::string plain = repair_test::Recording(Clip::kWide);
  const std::string broken = dir_.Path("broken.mp4");
  std::vector<uint8_t> bytes = fftest::ReadAll(plain);
  const extra_info::V3Footer footer = extra_info::MakeV3Footer(0x7FFFFFF0u);
  bytes.insert(bytes.end(), footer.begin(), footer.end());
  ASSERT_TRUE(fftest::WriteAll(broken, bytes));
  const int64_t plainSize = QFileInfo(Q(plain)).size();
  const auto sizes = FileExporter::GetPartSize({camera, plain, broken, dir_.Path("missing.mp4")});
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_EQ(sizes[0], QFileInfo(Q(camera)).size() - mp4repair_test::TrailerSize(camera));
  EXPECT_EQ(sizes[0], plainSize);
  EXPECT_EQ(sizes[1], plainSize);
  EXPECT_EQ(sizes[2], static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(sizes[3], 0);
}

// A recording made by Debian's ffmpeg from a lavfi picture and noise; the
// picture's length decides the frame count.
std::string MakeRecording(const std::string& path, const std::string& picture, const std::string& audioSeconds,
                          const std::vector<std::string>& video) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
                                   "anoisesrc=r=48000:a=0.2:seed=7:duration=" + audioSeconds};
  args.insert(args.end(), video.begin(), video.end());
  for (const char* a : {"-c:a", "aac", "-ac", "2"}) args.push_back(a);
  args.push_back(path);
  EXPECT_TRUE(fftest::RunFfmpegTool(args)) << path;
  return path;
}

// High quality: the export is encoded at the bit rate of its source.
std::vector<std::string> Hevc(const char* pixelFormat) {
  return {"-pix_fmt", pixelFormat, "-c:v", "libx265", "-crf", "8", "-tag:v", "hvc1", "-x265-params", "log-level=error"};
}

const Facts kPlain{"Zorvalen TARN"};

// 10-bit HEVC 4:2:0 exports the picture its 8-bit twin exports, on the
// panoramic and the plain road, hardware decoding first and software only.
TEST_F(FileExporterTest, TenBitHevcExportsThePicture) {
  // A dual-fisheye 2:1 picture takes the stitching road, a 4:3 one the plain road.
  std::string recordings[2][2];
  for (int road = 0; road < 2; road++) {
    const std::string picture = fftest::SmoothPattern(road ? 64 : 96, 48, 1) + ",fps=30,trim=duration=0.4";
    for (int bits = 0; bits < 2; bits++)
      recordings[road][bits] = MakeRecording(dir_.Path("hevc-" + std::to_string(road) + std::to_string(bits) + ".mp4"),
                                             picture, "0.4", Hevc(bits ? "yuv420p10le" : "yuv420p"));
  }
  ASSERT_NE(ProbeStream(recordings[0][1], "v:0", "stream=pix_fmt").find("yuv420p10le"), std::string::npos);
  struct Case {
    const char* name;
    int road;
    ImageAcceleration acceleration;
    kovrender::RenderModelType::Type type;
  } cases[] = {
      {"panoramic, hardware first", 0, ImageAcceleration::Auto, kovrender::RenderModelType::PLANE_STITCHING},
      {"panoramic, software", 0, ImageAcceleration::Cpu, kovrender::RenderModelType::PLANE_STITCHING},
      {"plain, hardware first", 1, ImageAcceleration::Auto, kovrender::RenderModelType::PLANE},
      {"plain, software", 1, ImageAcceleration::Cpu, kovrender::RenderModelType::PLANE},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string exports[2];
    for (int bits = 0; bits < 2; bits++) {
      const std::string camera = dir_.Path("VID_20261215_12000" + std::to_string(run) + "_00_00" +
                                           std::to_string(bits + 1) + ".mp4");
      ASSERT_TRUE(repair_test::MakeCameraFile(recordings[c.road][bits], camera, c.road ? kPlain : kPano));
      exports[bits] = dir_.Path("export-" + std::to_string(run) + "-" + std::to_string(bits) + ".mp4");
      auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, camera));
      unit->SetOutputFile(Q(exports[bits]));
      PosedHardware platform(c.acceleration == ImageAcceleration::Auto);
      FileExporter exporter(unit, c.acceleration);
      EXPECT_EQ(exporter.GetRenderModelType().GetType(), c.type);
      ASSERT_EQ(Run(exporter), FileExporter::Success);
    }
    run++;
    // A black or flat export of this picture stays below 15 dB.
    EXPECT_GT(LowestPsnr(exports[1], exports[0]), 25.0);
    if (c.road) EXPECT_GT(LowestPsnr(exports[1], recordings[1][1]), 25.0);
  }
}

// A plain recording exports upright and in its shape, as players show it: a quarter turn in the
// track matrix exchanges the export's sides, pixels of 4:3 widen it; each export shows Debian
// ffmpeg's own turned and scaled picture of the recording. The panoramic camera's own files keep
// the stitched size whatever their matrix says: the lenses' offset places the picture.
TEST_F(FileExporterTest, PlainRecordingExportsAsPlayersShowIt) {
  // 4:3 takes the plain road, 2:1 the stitching road.
  const std::vector<std::string> x264 = {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "5"};
  std::vector<std::string> stretched = x264;
  for (const char* a : {"-vf", "setsar=4/3"}) stretched.push_back(a);
  const std::string square =
      MakeRecording(dir_.Path("square.mp4"), "testsrc2=size=64x48:rate=30,trim=duration=0.3", "0.3", x264);
  const std::string wide = MakeRecording(dir_.Path("wide-pixels.mp4"),
                                         "testsrc2=size=48x36:rate=30,trim=duration=0.3", "0.3", stretched);
  const std::string pano =
      MakeRecording(dir_.Path("pano.mp4"), "testsrc2=size=96x48:rate=30,trim=duration=0.3", "0.3", x264);
  // A camera that records the size of its turned take as shown.
  Facts upright = kPlain;
  upright.resolution = std::make_pair(48, 64);
  struct Case {
    const char* name;
    std::string recording;
    const char* rotate;  // the "rotate" tag ffmpeg writes into the track matrix, or none
    const Facts& facts;
    int width, height;
  } cases[] = {
      {"rotate 90", square, "90", kPlain, 48, 64},
      {"rotate 90, recorded upright", square, "90", upright, 48, 64},
      {"rotate 270", square, "270", kPlain, 48, 64},
      {"rotate 180", square, "180", kPlain, 64, 48},
      {"4:3 pixels", wide, nullptr, kPlain, 64, 36},
      {"4:3 pixels, rotate 90", wide, "90", kPlain, 36, 64},
      {"panoramic, rotate 90", pano, "90", kPano, 96, 48},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = c.recording;
    if (c.rotate) {
      source = dir_.Path("turned-" + std::to_string(run) + ".mp4");
      ASSERT_TRUE(fftest::RunFfmpegTool(
          {"-i", c.recording, "-c", "copy", "-metadata:s:v", std::string("rotate=") + c.rotate, source}));
    }
    const std::string camera = dir_.Path("VID_20261215_14000" + std::to_string(run) + "_00_001.mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(source, camera, c.facts));
    const std::string out = dir_.Path("export-" + std::to_string(run) + ".mp4");
    run++;
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, camera));
    unit->SetOutputFile(Q(out));
    FileExporter exporter(unit, ImageAcceleration::Cpu);
    EXPECT_EQ(exporter.GetExportWidth(), c.width);
    EXPECT_EQ(exporter.GetExportHeight(), c.height);
    ASSERT_EQ(Run(exporter), FileExporter::Success);
    const std::string video = ProbeStream(out, "v:0", "stream=width,height");
    EXPECT_NE(video.find("width=" + std::to_string(c.width) + "\n"), std::string::npos) << video;
    EXPECT_NE(video.find("height=" + std::to_string(c.height)), std::string::npos) << video;
    if (&c.facts == &kPano) continue;
    const std::string shown = dir_.Path("shown-" + std::to_string(run) + ".mp4");
    ASSERT_TRUE(fftest::RunFfmpegTool({"-i", camera, "-an", "-vf",
                                       "scale=" + std::to_string(c.width) + ":" + std::to_string(c.height) +
                                           ",setsar=1",
                                       "-pix_fmt", "yuv420p", "-c:v", "libx264", "-qp", "0", shown}));
    // At the recording's bit rate these export at 27 to 29 dB; a picture turned the other way, squeezed
    // or fitted between bands stays below 15 dB.
    EXPECT_GT(LowestPsnr(out, shown), 25.0);
  }
}

// The export keeps the recording's creation time, which the repair kept, in the movie's and the
// tracks' headers, and its sound's language, on the panoramic and the plain road; a recording that
// names neither gives neither.
TEST_F(FileExporterTest, ExportKeepsTheRecordingsCreationTimeAndSoundLanguage) {
  const std::string time = "2026-12-15T09:30:05.000000Z";
  struct Case {
    const char* name;
    int width;
    const Facts& facts;
    const char* time;      // the recording's; empty: none
    const char* language;  // the recording's sound's; empty: none
    kovrender::RenderModelType::Type type;
  } cases[] = {
      {"panoramic", 96, kPano, time.c_str(), "eng", kovrender::RenderModelType::PLANE_STITCHING},
      {"plain", 64, kPlain, time.c_str(), "fra", kovrender::RenderModelType::PLANE},
      {"panoramic without either", 96, kPano, "", "", kovrender::RenderModelType::PLANE_STITCHING},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> video = {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "5"};
    if (*c.time) video.insert(video.end(), {"-metadata", std::string("creation_time=") + c.time});
    if (*c.language) video.insert(video.end(), {"-metadata:s:a:0", std::string("language=") + c.language});
    const std::string recording =
        MakeRecording(dir_.Path("timed-" + std::to_string(run) + ".mp4"),
                      "testsrc2=size=" + std::to_string(c.width) + "x48:rate=30,trim=duration=0.3", "0.3", video);
    const std::string camera = dir_.Path("VID_20261215_09300" + std::to_string(run) + "_00_001.mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(recording, camera, c.facts));
    ASSERT_EQ(FileExporter::ReadRecordingTags(camera).creationTime, c.time);
    ASSERT_EQ(FileExporter::ReadRecordingTags(camera).soundLanguage, c.language);
    const std::string out = dir_.Path("timed-export-" + std::to_string(run++) + ".mp4");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, camera));
    unit->SetOutputFile(Q(out));
    FileExporter exporter(unit, ImageAcceleration::Cpu);
    EXPECT_EQ(exporter.GetRenderModelType().GetType(), c.type);
    ASSERT_EQ(Run(exporter), FileExporter::Success);
    EXPECT_EQ(FileExporter::ReadRecordingTags(out).creationTime, c.time);
    EXPECT_EQ(FileExporter::ReadRecordingTags(out).soundLanguage, c.language);
    const std::string expected = *c.time ? std::string("TAG:creation_time=") + c.time + "\n" : "";
    EXPECT_EQ(ProbeStream(out, "v:0", "stream_tags=creation_time"), expected);
    EXPECT_EQ(ProbeStream(out, "a:0", "stream_tags=creation_time"), expected);
  }
}

// 10-bit HEVC in BT.2020 (HLG and PQ cameras) exports the picture the
// hardware decoders give, which deliver it in BT.709, when decoded in software.
TEST_F(FileExporterTest, TenBitBt2020ExportsTheHardwarePictureInSoftware) {
  const std::string picture = fftest::SmoothPattern(256, 128, 1) + ",fps=30,trim=duration=0.4";
  std::vector<std::string> video = Hevc("yuv420p10le");
  for (const char* a : {"-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc"})
    video.push_back(a);
  const std::string recording = MakeRecording(dir_.Path("hlg.mp4"), picture, "0.4", video);
  std::string exports[2];
  for (int hardware = 0; hardware < 2; hardware++) {
    const std::string camera = dir_.Path("VID_20261215_130000_00_00" + std::to_string(hardware + 1) + ".mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(recording, camera, kPano));
    exports[hardware] = dir_.Path("export-" + std::to_string(hardware) + ".mp4");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, camera));
    unit->SetOutputFile(Q(exports[hardware]));
    PosedHardware platform(hardware);
    FileExporter exporter(unit, hardware ? ImageAcceleration::Auto : ImageAcceleration::Cpu);
    ASSERT_EQ(Run(exporter), FileExporter::Success);
  }
  // The two roads round apart by about 35 dB, as on an untagged twin; BT.2020
  // read as BT.601 in software stays below 28 dB.
  const double psnr = LowestPsnr(exports[0], exports[1]);
  printf("software against hardware decoding: lowest PSNR %.2f dB\n", psnr);
  EXPECT_GT(psnr, 32.0);
}

// Where the platform decodes in software, Auto exports what the Cpu setting
// exports, on the stitching and the plain road; where it decodes in hardware,
// Auto takes the hardware-first road.
TEST_F(FileExporterTest, AutoWithoutHardwareExportsWhatCpuExports) {
  struct Case {
    const char* name;
    const char* size;
    const Facts& facts;
    kovrender::RenderModelType::Type type;
  } cases[] = {{"panoramic", "96x48", kPano, kovrender::RenderModelType::PLANE_STITCHING},
               {"plain", "64x48", kPlain, kovrender::RenderModelType::PLANE}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string recording =
        MakeRecording(dir_.Path(std::string("road-") + c.name + ".mp4"),
                      std::string("testsrc2=size=") + c.size + ":rate=30:duration=0.5", "0.5",
                      {"-pix_fmt", "yuv420p", "-c:v", "libx264"});
    const std::string camera = dir_.Path("VID_20261215_15000" + std::to_string(run) + "_00_001.mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(recording, camera, c.facts));
    struct Export {
      ImageAcceleration acceleration;
      bool posed;
      std::string out;
    } exports[] = {{ImageAcceleration::Cpu, false, ""}, {ImageAcceleration::Auto, false, ""},
                   {ImageAcceleration::Auto, true, ""}};
    for (Export& e : exports) {
      e.out = dir_.Path("road-export-" + std::to_string(run++) + ".mp4");
      PosedHardware platform(e.posed);
      auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, camera));
      unit->SetOutputFile(Q(e.out));
      FileExporter exporter(unit, e.acceleration);
      EXPECT_EQ(exporter.GetRenderModelType().GetType(), c.type);
      ASSERT_EQ(Run(exporter), FileExporter::Success);
    }
    // The software road's encoder settings and frames; the platform encoder's own settings.
    const std::string profile = ProbeStream(exports[0].out, "v:0", "stream=profile");
    EXPECT_EQ(ProbeStream(exports[1].out, "v:0", "stream=profile"), profile);
    EXPECT_EQ(LowestPsnr(exports[1].out, exports[0].out), 100) << "Auto and Cpu frames differ";
    EXPECT_NE(ProbeStream(exports[2].out, "v:0", "stream=profile"), profile) << "the hardware road was not taken";
  }
}

// Every video frame of a rebuilt recording is exported, whether the sound ends
// before the picture or after it.
TEST_F(FileExporterTest, EveryVideoFrameWhateverTheSoundLength) {
  struct Case {
    const char* name;
    bool hevc;
    const char* audioSeconds;
  } cases[] = {
      {"h264, sound 62 ms shorter", false, "2.005"},
      {"hevc, sound 62 ms shorter", true, "2.005"},
      {"h264, sound longer", false, "2.3"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string recording =
        MakeRecording(dir_.Path("sound-" + std::to_string(run) + ".mp4"),
                      "testsrc=size=96x48:rate=30:duration=2.06,noise=alls=12:allf=t", c.audioSeconds,
                      c.hevc ? Hevc("yuv420p") : std::vector<std::string>{"-pix_fmt", "yuv420p", "-c:v", "libx264"});
    ASSERT_EQ(ProbeStream(recording, "v:0", "stream=nb_frames"), "nb_frames=62\n");
    const std::string camera = dir_.Path("VID_20261215_13000" + std::to_string(run) + "_00_001.mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(recording, camera, kPlain));
    // The camera's unfinished file, rebuilt from the finished one.
    const std::string cut = dir_.Path("cut-" + std::to_string(run) + ".mp4");
    const std::string repaired = dir_.Path("repaired-" + std::to_string(run) + ".mp4");
    ASSERT_TRUE(repair_test::CutAtIndex(camera, cut));
    zor::mp4repair::Mp4 engine;
    ASSERT_EQ(engine.Repair(cut, camera, repaired), 0);
    const std::string out = dir_.Path("export-" + std::to_string(run++) + ".mp4");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, repaired));
    unit->SetOutputFile(Q(out));
    FileExporter exporter(unit, ImageAcceleration::Cpu);
    ASSERT_EQ(Run(exporter), FileExporter::Success);
    EXPECT_EQ(ProbeStream(out, "v:0", "stream=nb_frames"), "nb_frames=62\n");
  }
}

std::string Output(const std::string& command) { return repair_test::CommandOutput(command); }

// Video frames Debian's ffmpeg decodes from a file.
int DecodedFrames(const std::string& path) {
  std::istringstream hashes(Output("ffmpeg -v error -i '" + path + "' -map 0:v:0 -f framemd5 -"));
  int frames = 0;
  for (std::string line; std::getline(hashes, line);) frames += !line.empty() && line[0] != '#';
  return frames;
}

// A recording cut by `ffmpeg -t 2 -c copy` ends after a run of B-frames: its
// last picture shows after the track's duration. The rebuilt file, its export
// and the export of the healthy file keep every frame ffmpeg decodes from it.
TEST_F(FileExporterTest, PictureShownPastTheTrackDuration) {
  const std::string full = MakeRecording(dir_.Path("full.mp4"),
                                         "testsrc=size=96x48:rate=30:duration=3,noise=alls=12:allf=t", "3",
                                         {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "3", "-g", "30"});
  const std::string source = dir_.Path("source.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-i", full, "-t", "2", "-c", "copy", source}));
  const int frames = DecodedFrames(source);
  ASSERT_GT(frames, 55);
  // The case in question: the last picture ends after the track does.
  double lastPts = 0;
  std::istringstream times(
      Output("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + source + "'"));
  for (double t = 0; times >> t;) lastPts = std::max(lastPts, t);
  const double trackSeconds = std::atof(
      Output("ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 '" + source + "'").c_str());
  ASSERT_GT(lastPts + 1.0 / 30, trackSeconds + 0.01) << "the cut ends on a picture within the track";
  EXPECT_NEAR(FileExporter::VideoEndMs(source), (lastPts + 1.0 / 30) * 1000, 1);

  const std::string camera = dir_.Path("VID_20261215_170000_00_001.mp4");
  ASSERT_TRUE(repair_test::MakeCameraFile(source, camera, kPlain));
  const std::string cut = dir_.Path("cut.mp4"), repaired = dir_.Path("repaired.mp4");
  ASSERT_TRUE(repair_test::CutAtIndex(camera, cut));
  zor::mp4repair::Mp4 engine;
  ASSERT_EQ(engine.Repair(cut, camera, repaired), 0);
  EXPECT_EQ(DecodedFrames(repaired), frames);

  struct Case {
    const char* name;
    std::string file;
  } cases[] = {{"the healthy file", camera}, {"the rebuilt file", repaired}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir_.Path("past-" + std::to_string(run++) + ".mp4");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, c.file));
    unit->SetOutputFile(Q(out));
    FileExporter exporter(unit, ImageAcceleration::Cpu);
    ASSERT_EQ(Run(exporter), FileExporter::Success);
    EXPECT_EQ(DecodedFrames(out), frames);
  }
}

// A video track whose first picture shows after 0 on the file's timeline (B-
// pictures without an edit list, an edit list that starts late) ends as late:
// its export keeps the last pictures and is the export of the track from 0.
TEST_F(FileExporterTest, TrackStartingLateKeepsItsLastPictures) {
  const std::string bframes = MakeRecording(dir_.Path("bframes.mp4"), "testsrc=size=96x48:rate=30:duration=2", "2",
                                            {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "3", "-g", "30"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"from 0", {"-i", bframes, "-c", "copy"}},
      {"no edit list", {"-i", bframes, "-c", "copy", "-use_editlist", "0"}},
      {"edit list starting late", {"-itsoffset", "0.5", "-i", bframes, "-c", "copy"}},
  };
  std::string fromZero;
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir_.Path("late-" + std::to_string(run) + ".mp4");
    std::vector<std::string> args = c.args;
    args.push_back(source);
    ASSERT_TRUE(fftest::RunFfmpegTool(args));
    ASSERT_EQ(DecodedFrames(source), 60);
    const double startMs = 1000 * std::atof(Output("ffprobe -v error -select_streams v:0 -show_entries "
                                                   "stream=start_time -of csv=p=0 '" + source + "'").c_str());
    EXPECT_NEAR(FileExporter::VideoEndMs(source), startMs + 2000, 1);
    const std::string camera = dir_.Path("VID_20261215_17100" + std::to_string(run) + "_00_001.mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(source, camera, kPlain));
    const std::string out = dir_.Path("late-export-" + std::to_string(run++) + ".mp4");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, camera));
    unit->SetOutputFile(Q(out));
    FileExporter exporter(unit, ImageAcceleration::Cpu);
    ASSERT_EQ(Run(exporter), FileExporter::Success);
    EXPECT_EQ(DecodedFrames(out), 60);
    if (fromZero.empty())
      fromZero = out;
    else
      EXPECT_GT(LowestPsnr(out, fromZero), 40.0);
  }
}

// Pictures lost in the middle of a rebuilt recording (a damaged keyframe takes its group): the
// picture before shows on through the hole, and the pictures after it keep their time. A picture
// shown a little late (a phone's uneven times) is no hole; sound lost with them is filled with silence.
TEST_F(FileExporterTest, PicturesAfterAHoleKeepTheirTime) {
  // Each picture a grey of its own: its number is read back from its brightness.
  const std::string picture = "color=c=black:size=96x48:rate=30:duration=2,geq=lum='20+3*N':cb=128:cr=128";
  const std::vector<std::string> h264 = {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "15"};
  const std::string whole = MakeRecording(dir_.Path("whole.mp4"), picture, "2", h264);
  const std::string reference = dir_.Path("VID_20261215_172000_00_001.mp4");
  ASSERT_TRUE(repair_test::MakeCameraFile(whole, reference, kPlain));
  const std::string hole = "select='not(between(n,20,34))'";
  const struct {
    const char* name;
    std::vector<std::string> holed;
  } cases[] = {
      {"even times", {"-vf", hole, "-fps_mode", "passthrough"}},
      {"every other picture 5 ms late",
       {"-vf", hole + ",settb=1/90000,setpts='PTS+mod(N,2)*0.005/TB'", "-fps_mode", "passthrough", "-enc_time_base",
        "1/90000", "-video_track_timescale", "90000"}},
      {"sound lost too", {"-vf", hole, "-af", "aselect='not(between(t,0.5,0.7))'", "-fps_mode", "passthrough"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> holed = c.holed;
    holed.insert(holed.end(), h264.begin(), h264.end());
    const std::string source = MakeRecording(dir_.Path("holed.mp4"), picture, "2", holed);
    ASSERT_EQ(ProbeStream(source, "v:0", "stream=nb_frames"), "nb_frames=45\n");
    const std::string camera = dir_.Path("VID_20261215_172000_00_002.mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(source, camera, kPlain));
    const std::string out = dir_.Path("holed-export.mp4");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(reference, camera));
    unit->SetOutputFile(Q(out));
    FileExporter exporter(unit, ImageAcceleration::Cpu);
    ASSERT_EQ(Run(exporter), FileExporter::Success);
    EXPECT_EQ(ProbeStream(out, "v:0", "stream=nb_frames"), "nb_frames=60\n");
    EXPECT_EQ(ProbeStream(out, "a:0", "stream=nb_frames"), "nb_frames=95\n");
    // Which source picture each exported one shows: the one of the nearest brightness.
    const std::vector<cv::Mat> exported = Frames(out), pictures = Frames(source);
    ASSERT_EQ(pictures.size(), 45u);
    auto shown = [&](size_t i) {
      size_t best = 0;
      const double grey = cv::mean(exported[i])[0];
      for (size_t k = 1; k < pictures.size(); k++)
        if (std::abs(cv::mean(pictures[k])[0] - grey) < std::abs(cv::mean(pictures[best])[0] - grey)) best = k;
      return best;
    };
    ASSERT_EQ(exported.size(), 60u);
    const struct {
      size_t exported, source;
    } times[] = {{19, 19}, {20, 19}, {34, 19}, {35, 20}, {59, 44}};
    for (const auto& t : times) EXPECT_EQ(shown(t.exported), t.source) << "exported picture " << t.exported;
  }
}

// A pass writes under a hidden name beside its output and takes the output's
// name when done; a cancelled export leaves neither name behind.
TEST_F(FileExporterTest, ExportWritesUnderAHiddenName) {
  const std::string camera = Camera(Clip::kWide, "VID_20261215_140000_00_001.mp4", kPlain);
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "finished");
    const std::string out = dir_.Path(cancel ? "cancelled.mp4" : "finished.mp4");
    const std::string temp = FileExporter::TempOutputPath(out);
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, camera));
    unit->SetOutputFile(Q(out));
    FileExporter exporter(unit, ImageAcceleration::Cpu);
    std::atomic<bool> finalSeen{false}, tempSeen{false};
    FileExporter::ReturnCode code = FileExporter::Success;
    FileExporter::ExportParam param;
    param.progressCallback = [&](double) {
      if (QFileInfo::exists(Q(out))) finalSeen = true;
      if (QFileInfo::exists(Q(temp))) tempSeen = true;
      if (cancel) exporter.Cancel();
    };
    param.finishCallback = [&](FileExporter::ReturnCode c) { code = c; };
    auto done = exporter.Export(param);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(code, cancel ? FileExporter::CancelExport : FileExporter::Success);
    EXPECT_FALSE(finalSeen);
    if (!cancel) EXPECT_TRUE(tempSeen);
    EXPECT_EQ(QFileInfo::exists(Q(out)), !cancel);
    EXPECT_FALSE(QFileInfo::exists(Q(temp)));
  }
}

// An engine that ends on a failed write: the exporter says whether the write found the disk full
// (the repair run names that cause); a file size limit or another failure is no full disk. The
// next pass starts without the former's failure.
TEST_F(FileExporterTest, AFailedWriteSaysWhetherTheDiskWasFull) {
  const std::string camera = Camera(Clip::kWide, "VID_20261215_140000_00_002.mp4", kPlain);
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, camera));
  unit->SetOutputFile(Q(dir_.Path("export.mp4")));
  FileExporter exporter(unit, ImageAcceleration::Cpu);
  const struct {
    const char* name;
    int code;
    bool full;
  } cases[] = {
      {"no space left", AVERROR(ENOSPC), true},
      {"over the quota", AVERROR(EDQUOT), true},
      {"past the file size limit", AVERROR(EFBIG), false},
      {"an input/output error", AVERROR(EIO), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileExporterEngineEnd::Failure(exporter, c.code);
    EXPECT_EQ(FileExporterEngineEnd::Code(exporter), FileExporter::ExportFailed);
    EXPECT_EQ(exporter.NoSpaceLeft(), c.full);
  }
  FileExporterEngineEnd::Failure(exporter, AVERROR(ENOSPC));
  EXPECT_EQ(Run(exporter), FileExporter::Success);
  EXPECT_FALSE(exporter.NoSpaceLeft());
}

// An export whose every frame is one flat colour fails when its source shows a
// picture (here only outside both lenses, which the stitch never samples); a
// flat source exports its flat picture.
TEST_F(FileExporterTest, FlatExportOfAPictureFails) {
  const std::vector<std::string> lossless = {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-qp", "0"};
  const std::string flat = "color=c=gray:size=96x48:rate=30:duration=0.3";
  std::string corners = flat;
  for (int x : {0, 45, 48, 93})
    for (int y : {0, 45})
      corners += ",drawbox=x=" + std::to_string(x) + ":y=" + std::to_string(y) + ":w=3:h=3:color=white:t=fill";
  struct Case {
    const char* name;
    std::string picture;
    bool hasPicture;
    FileExporter::ReturnCode code;
  } cases[] = {
      {"flat source", flat, false, FileExporter::Success},
      {"picture outside the lenses", corners, true, FileExporter::ExportFailed},
      // One of nine exported frames shows something: the export is still flat.
      {"a picture in a lens in the first frame only",
       corners + ",drawbox=x=18:y=18:w=10:h=10:color=white:t=fill:enable=eq(n\\,0)", true,
       FileExporter::ExportFailed},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string recording = MakeRecording(dir_.Path("flat-" + std::to_string(run) + ".mp4"), c.picture, "0.3",
                                                lossless);
    EXPECT_EQ(FileExporter::SourcePictureShare({recording}), c.hasPicture ? 1.0 : 0.0);
    const std::string camera = dir_.Path("VID_20261215_15000" + std::to_string(run) + "_00_001.mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(recording, camera, kPano));
    const std::string out = dir_.Path("export-" + std::to_string(run++) + ".mp4");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, camera));
    unit->SetOutputFile(Q(out));
    FileExporter exporter(unit, ImageAcceleration::Cpu);
    EXPECT_EQ(Run(exporter), c.code);
    EXPECT_EQ(QFileInfo::exists(Q(out)), c.code == FileExporter::Success);
    EXPECT_FALSE(QFileInfo::exists(Q(FileExporter::TempOutputPath(out))));
  }
  EXPECT_EQ(FileExporter::SourcePictureShare({repair_test::Recording(Clip::kWide)}), 1.0);
  EXPECT_EQ(FileExporter::SourcePictureShare({dir_.Path("missing.mp4")}), 0.0);
}

// A recording none of whose pictures decodes writes no frame: the export fails
// and leaves no file, where it reported success with an export of no picture.
TEST_F(FileExporterTest, ExportOfNoFrameFails) {
  const std::string recording = dir_.Path("whole.mp4"), ruined = dir_.Path("ruined.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=96x48:rate=30:duration=0.3", "-pix_fmt",
                                     "yuv420p", "-c:v", "libx264", "-qp", "0", "-movflags", "+faststart", recording}));
  fftest::Box media;
  ASSERT_TRUE(fftest::FindBox(fftest::ReadAll(recording), "mdat", &media));
  ASSERT_TRUE(fftest::DamageMediaData(recording, ruined, 0.0, size_t(media.size - media.header), 5));
  const std::string camera = dir_.Path("VID_20261215_160000_00_001.mp4");
  ASSERT_TRUE(repair_test::MakeCameraFile(ruined, camera, kPano));
  const std::string out = dir_.Path("export.mp4");
  auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, camera));
  unit->SetOutputFile(Q(out));
  FileExporter exporter(unit, ImageAcceleration::Cpu);
  EXPECT_EQ(Run(exporter), FileExporter::ExportFailed);
  EXPECT_FALSE(QFileInfo::exists(Q(out)));
  EXPECT_FALSE(QFileInfo::exists(Q(FileExporter::TempOutputPath(out))));
}

// Lens sizes against a 512 x 256 take: an offset of the take's shape at any
// scale stitches; one of another shape, or with circles of a far smaller
// frame (which stitch a few pixels of one corner), reads as no offset and
// the take exports plain.
TEST_F(FileExporterTest, LensSizesMustFitTheTake) {
  const std::string take = MakeRecording(dir_.Path("take.mp4"), "testsrc2=size=512x256:rate=30:duration=0.5", "0.5",
                                         {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
  // Two lenses of a w x h frame, their circles drawn for a cw-wide frame.
  auto pair = [](int w, int h, int cw) {
    const std::string r = std::to_string(cw / 4), c0 = std::to_string(cw / 4), c1 = std::to_string(cw * 3 / 4),
                      cy = std::to_string(cw / 4);
    return "2_" + r + "_" + c0 + "_" + cy + "_0_0_0_" + r + "_" + c1 + "_" + cy + "_0_0_180_" + std::to_string(w) +
           "_" + std::to_string(h) + "_3113";
  };
  using Type = kovrender::RenderModelType;
  struct Case {
    const char* name;
    std::string offset;
    Type::Type type;
  } cases[] = {
      {"the take's own frame", pair(512, 256, 512), Type::PLANE_STITCHING},
      {"a larger frame of its shape", pair(8192, 4096, 8192), Type::PLANE_STITCHING},
      {"16 x 16", pair(16, 16, 16), Type::PLANE},
      {"16384 x 16384", pair(16384, 16384, 16384), Type::PLANE},
      {"8192 x 4096 with the take's circles", pair(8192, 4096, 512), Type::PLANE},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string camera = dir_.Path("VID_20261215_16000" + std::to_string(run) + "_00_001.mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(take, camera, {"Zorvalen TARN", c.offset}));
    const std::string out = dir_.Path("lens-export-" + std::to_string(run++) + ".mp4");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, camera));
    unit->SetOutputFile(Q(out));
    FileExporter exporter(unit, ImageAcceleration::Cpu);
    EXPECT_EQ(exporter.GetRenderModelType().GetType(), c.type);
    EXPECT_EQ(Run(exporter), FileExporter::Success);
    EXPECT_TRUE(QFileInfo::exists(Q(out)));
  }
}

// A repaired file that kept the damaged take's own trailer stitches with the lens offset its pictures
// were taken with, not the reference's (another camera of the model, calibrated apart); a repaired
// file with no offset of its own, or of another camera, stitches with the reference's.
TEST_F(FileExporterTest, ARepairedFileStitchesWithItsOwnLensOffset) {
  const std::string take = MakeRecording(dir_.Path("own-take.mp4"), "testsrc2=size=512x256:rate=30:duration=0.5",
                                         "0.5", {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
  const std::string referenceOffset = "2_128_128_128_0_0_0_128_384_128_0_0_180_512_256_3113";
  const std::string ownOffset = "2_126_129_127_0_0_1_127_383_129_0_0_179_512_256_3113";
  auto camera = [&](const std::string& name, const Facts& facts) {
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(repair_test::MakeCameraFile(take, path, facts));
    return path;
  };
  const std::string reference = camera("VID_20261215_150000_00_001.mp4", {"Zorvalen TARN", referenceOffset});
  const std::string own = camera("VID_20261215_150001_00_001.mp4", {"Zorvalen TARN", ownOffset});
  const std::string noOffset = camera("VID_20261215_150002_00_001.mp4", {"Zorvalen TARN"});
  const std::string otherCamera = camera("VID_20261215_150003_00_001.mp4", {"Zorvalen Pell", ownOffset});
  auto stitched = [&](const std::string& refer, const std::string& repaired) {
    FileExporter exporter(std::make_shared<SingleFileVideoRepairUnit>(Record(refer, repaired)), ImageAcceleration::Cpu);
    EXPECT_EQ(exporter.GetRenderModelType().GetType(), kovrender::RenderModelType::PLANE_STITCHING);
    return exporter.GetRenderModelType().GetOffset();
  };
  // Each file's offset as it stitches when it is its own reference.
  const std::string referenceStitch = stitched(reference, reference), ownStitch = stitched(own, own);
  ASSERT_FALSE(ownStitch.empty());
  ASSERT_NE(ownStitch, referenceStitch);
  const struct {
    const char* name;
    std::string repaired, want;
  } cases[] = {
      {"its own trailer", own, ownStitch},
      {"the reference's trailer", reference, referenceStitch},
      {"no trailer", take, referenceStitch},
      {"its own trailer without an offset", noOffset, referenceStitch},
      {"a trailer of another camera", otherCamera, referenceStitch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stitched(reference, c.repaired), c.want);
  }
}

// 4:2:2 and 4:4:4 pictures, 8- to 12-bit, also full range and with alpha, as professional cameras
// record them, export the panorama in software as their 4:2:0 twin does: the stitcher takes 4:2:0
// alone, and they failed with an empty error or exported black.
TEST_F(FileExporterTest, FourTwoTwoAndFourFourFourExportThePanorama) {
  // Two 200 degree lenses of a 4:4:4 picture, as v360 draws them and the offset describes them.
  const std::string lenses =
      "testsrc2=size=512x256:rate=30:duration=0.4,format=yuv444p,v360=e:dfisheye:h_fov=200:v_fov=200:w=256:h=128";
  const Facts lensPair{"Zorvalen TARN", stitch_rig::LensPairOffset(0.0, 128)};
  const std::vector<std::string> x265 = {"-c:v", "libx265", "-crf", "8", "-tag:v", "hvc1", "-x265-params",
                                         "log-level=error"};
  auto with = [](std::vector<std::string> codec, const std::vector<std::string>& options) {
    codec.insert(codec.begin(), options.begin(), options.end());
    return codec;
  };
  const struct {
    const char* name;
    std::vector<std::string> video;
    const char* ext;
  } cases[] = {
      {"4:2:0 twin", {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-crf", "8"}, ".mp4"},
      {"H.264 4:2:2", {"-pix_fmt", "yuv422p", "-c:v", "libx264", "-crf", "8"}, ".mp4"},
      {"H.264 4:4:4 full range", {"-pix_fmt", "yuvj444p", "-c:v", "libx264", "-crf", "8"}, ".mp4"},
      {"HEVC 4:4:4", with(x265, {"-pix_fmt", "yuv444p"}), ".mp4"},
      {"HEVC 4:2:2 full range", with(x265, {"-pix_fmt", "yuvj422p"}), ".mp4"},
      {"HEVC 12-bit 4:2:2", with(x265, {"-pix_fmt", "yuv422p12le"}), ".mp4"},
      {"ProRes 4444 with alpha", {"-pix_fmt", "yuva444p10le", "-c:v", "prores_ks", "-profile:v", "4"}, ".mov"},
  };
  std::string twin;
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string recording =
        MakeRecording(dir_.Path("take-" + std::to_string(run) + c.ext), lenses, "0.4", c.video);
    const std::string camera = dir_.Path("VID_20261215_17000" + std::to_string(run) + "_00_001" + c.ext);
    ASSERT_TRUE(repair_test::MakeCameraFile(recording, camera, lensPair));
    const std::string out = dir_.Path("format-export-" + std::to_string(run++) + ".mp4");
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(Record(camera, camera));
    unit->SetOutputFile(Q(out));
    FileExporter exporter(unit, ImageAcceleration::Cpu);
    EXPECT_EQ(exporter.GetRenderModelType().GetType(), kovrender::RenderModelType::PLANE_STITCHING);
    ASSERT_EQ(Run(exporter), FileExporter::Success);
    // Debian's ffmpeg stitching the same take: 21 to 24 dB off for the stitcher's seam, a black panorama 3 dB.
    const std::string v360 = dir_.Path("v360-" + std::to_string(run) + ".mp4");
    ASSERT_TRUE(fftest::RunFfmpegTool({"-i", recording, "-vf", "v360=dfisheye:e:ih_fov=200:iv_fov=200:w=" +
                                       std::to_string(exporter.GetExportWidth()) + ":h=" +
                                       std::to_string(exporter.GetExportHeight()), "-pix_fmt", "yuv420p", "-c:v",
                                       "libx264", "-qp", "0", v360}));
    const double psnr = LowestPsnr(out, v360);
    const double fromTwin = twin.empty() ? 100 : LowestPsnr(out, twin);
    printf("%s: lowest PSNR %.2f dB from ffmpeg's v360, %.2f dB from the 4:2:0 twin's export\n", c.name, psnr,
           fromTwin);
    EXPECT_GT(psnr, 20.0);
    EXPECT_GT(fromTwin, 35.0);
    if (twin.empty()) twin = out;
  }
}

}  // namespace
}  // namespace repair

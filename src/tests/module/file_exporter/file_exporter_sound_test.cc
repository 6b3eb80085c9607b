// The sound of exported recordings, checked with Debian's ffprobe and ffmpeg:
// packet times, length, start and step with the pictures.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "camera_files.h"
#include "default_offset.h"
#include "fixture.h"
#include "fixtures.h"
#include "model/meta_data/meta_data_helper.h"
#include "module/file_exporter/file_exporter.h"
#include "test_home.h"

namespace repair {
namespace sound_test {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Output(const std::string& command) { return repair_test::CommandOutput(command); }

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> values;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line != "N/A") values.push_back(std::stod(line));
  return values;
}

// One field of a stream, as ffprobe prints it.
double StreamValue(const std::string& path, const std::string& stream, const std::string& key) {
  const std::vector<double> v = Numbers(Output("ffprobe -v error -select_streams " + stream + " -show_entries stream=" +
                                               key + " -of default=nw=1:nk=1 '" + path + "'"));
  return v.empty() ? NAN : v.front();
}

// The first sound track mixed to mono at 48 kHz from the file's time 0 (silence before a late start).
std::vector<float> Mono48k(const std::string& path) {
  std::vector<float> samples;
  const std::string command = "ffmpeg -nostdin -v error -i '" + path +
                              "' -map 0:a:0 -af aresample=48000:async=1:first_pts=0 -ac 1 -f f32le -";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    float buf[4096];
    size_t n;
    while ((n = fread(buf, sizeof(float), 4096, pipe)) > 0) samples.insert(samples.end(), buf, buf + n);
    pclose(pipe);
  }
  return samples;
}

// The strength of one frequency in the sound, as the amplitude of a sine of it.
double Amplitude(const std::vector<float>& sound, double hz) {
  double re = 0, im = 0;
  for (size_t i = 0; i < sound.size(); i++) {
    re += sound[i] * std::cos(2 * M_PI * hz * double(i) / 48000);
    im += sound[i] * std::sin(2 * M_PI * hz * double(i) / 48000);
  }
  return sound.empty() ? 0 : 2 * std::hypot(re, im) / double(sound.size());
}

class FileExporterSoundTest : public ::testing::Test {
 protected:
  // A 96 x 48 H.264 recording at 30 pictures a second with the given sound, made a camera's file.
  std::string Camera(const std::string& name, const std::string& picture, const std::string& sound,
                     const std::vector<std::string>& soundArgs, const std::string& ext = ".mp4",
                     const std::vector<std::string>& videoArgs = {},
                     const repair_test::Facts& facts = {"Zorvalen TARN"}) {
    const std::string recording = dir_.Path("take-" + name + ext);
    std::vector<std::string> args = {"-f", "lavfi", "-i", picture};
    args.insert(args.end(), soundArgs.begin(), soundArgs.end());
    args.insert(args.end(), {"-f", "lavfi", "-i", sound, "-map", "0:v", "-map", "1:a", "-pix_fmt", "yuv420p", "-c:v",
                             "libx264", "-c:a", ext == ".mov" ? "pcm_s16le" : "aac"});
    args.insert(args.end(), videoArgs.begin(), videoArgs.end());
    args.push_back(recording);
    EXPECT_TRUE(fftest::RunFfmpegTool(args)) << name;
    const std::string camera = dir_.Path("VID_20261215_0900" + std::to_string(10 + runs_++) + "_00_001" + ext);
    EXPECT_TRUE(repair_test::MakeCameraFile(recording, camera, facts));
    return camera;
  }
  // The record of a camera file that is its own reference.
  static std::shared_ptr<RepairFileInfo> Record(const std::string& camera) {
    auto info = std::make_shared<RepairFileInfo>();
    info->SetDir("/cards");
    info->SetFileName(QFileInfo(Q(camera)).fileName());
    info->SetReferFile(Q(camera));
    info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(Q(camera)));
    info->SetOutputFile(Q(camera));
    return info;
  }
  // Exports the camera file as the window does, on the processor.
  std::string Export(const std::string& camera) {
    return Export(std::make_shared<SingleFileVideoRepairUnit>(Record(camera)));
  }
  std::string Export(const std::shared_ptr<BaseRepairUnit>& unit) {
    const std::string out = dir_.Path("export-" + std::to_string(runs_) + ".mp4");
    unit->SetOutputFile(Q(out));
    FileExporter exporter(unit, ImageAcceleration::Cpu);
    FileExporter::ReturnCode code = FileExporter::ExportFailed;
    FileExporter::ExportParam param;
    param.finishCallback = [&](FileExporter::ReturnCode c) { code = c; };
    auto done = exporter.Export(param);
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the export did not end within 60 s";
      exporter.Cancel();
      done.wait();
    }
    EXPECT_EQ(code, FileExporter::Success);
    return out;
  }
  // One lens ("00" or "10") of a dual-lens take, 64 x 64, with a stereo tone of its own or none.
  // `videoArgs` go to the picture's encoding.
  std::string Lens(int take, const std::string& lens, const char* picture, int toneHz,
                   const std::vector<std::string>& videoArgs = {}) {
    const std::string name = std::to_string(take) + "_" + lens;
    const std::string recording = dir_.Path("lens-" + name + ".mp4");
    std::vector<std::string> args = {"-f", "lavfi", "-i", std::string(picture) + "=size=64x64:rate=30:duration=1"};
    if (toneHz > 0) {
      const std::string tone = "0.4*sin(2*PI*" + std::to_string(toneHz) + "*t)";
      args.insert(args.end(), {"-f", "lavfi", "-i", "aevalsrc=" + tone + "|" + tone + ":s=48000:d=1", "-c:a", "aac"});
    }
    args.insert(args.end(), videoArgs.begin(), videoArgs.end());
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-c:v", "libx264", recording});
    EXPECT_TRUE(fftest::RunFfmpegTool(args)) << name;
    const std::string camera = dir_.Path("VID_20261215_1000" + std::to_string(10 + take) + "_" + lens + "_001.zorv");
    EXPECT_TRUE(repair_test::MakeCameraFile(recording, camera, {"Zorvalen TARN", zor::DefaultOffset::kLegacy}));
    return camera;
  }
  fftest::TempDir dir_;
  int runs_ = 0;
};

constexpr double kFrameS = 1.0 / 30;
const char kPicture[] = "testsrc=size=96x48:rate=30:duration=2";

// The export's AAC packets of 1024 samples at 48 kHz follow each other without a gap or an
// overlap whatever the source's rate, and the sound spans what the source's does.
TEST_F(FileExporterSoundTest, PacketsFollowEachOtherAtEveryRate) {
  const struct {
    const char* name;
    int rate;
    std::vector<std::string> soundArgs;
    const char* ext;
  } cases[] = {
      {"AAC 22.05 kHz", 22050, {}, ".mp4"},
      {"AAC 44.1 kHz", 44100, {}, ".mp4"},
      {"AAC 48 kHz", 48000, {}, ".mp4"},
      {"AAC 88.2 kHz", 88200, {}, ".mp4"},
      {"PCM 16-bit 44.1 kHz", 44100, {}, ".mov"},
      {"AAC 44.1 kHz from 0.5 s", 44100, {"-itsoffset", "0.5"}, ".mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sound = "aevalsrc=0.25*sin(2*PI*440*t)|0.5*sin(2*PI*1000*t):s=" + std::to_string(c.rate) +
                              ":d=" + (c.soundArgs.empty() ? "2" : "1.5");
    const std::string camera = Camera(std::to_string(runs_), kPicture, sound, c.soundArgs, c.ext);
    const std::string out = Export(camera);
    ASSERT_EQ(StreamValue(out, "a:0", "sample_rate"), 48000);
    const std::vector<double> pts = Numbers(Output("ffprobe -v error -select_streams a:0 -show_entries packet=pts "
                                                   "-of default=nw=1:nk=1 '" + out + "'"));
    ASSERT_GT(pts.size(), 50u);
    int uneven = 0;
    for (size_t i = 1; i < pts.size(); i++) uneven += pts[i] - pts[i - 1] != 1024;
    EXPECT_EQ(uneven, 0) << "of " << pts.size() << " packets";
    // It starts where the source's does and ends where ffmpeg's decode of the source does.
    EXPECT_NEAR(StreamValue(out, "a:0", "start_time"), StreamValue(camera, "a:0", "start_time"), kFrameS);
    EXPECT_NEAR(Mono48k(out).size() / 48000.0, Mono48k(camera).size() / 48000.0, kFrameS);
  }
}

// Clicks recorded with flashes of the picture sound with them in the export, the first one too:
// the sound's first packet is decoded with the encoder's priming packet before it.
TEST_F(FileExporterSoundTest, ClicksSoundWithTheirFlashes) {
  const std::string picture =
      "color=c=black:size=96x48:rate=30:duration=2,geq=lum='if(eq(mod(N\\,30)\\,0)\\,235\\,16)':cb=128:cr=128";
  const struct {
    const char* name;
    int rate;
    std::vector<std::string> video;
  } cases[] = {
      {"48 kHz, B-pictures", 48000, {}},
      {"44.1 kHz, B-pictures", 44100, {}},
      {"44.1 kHz, no B-pictures", 44100, {"-bf", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string click = "if(lt(mod(t\\,1)\\,0.01)\\,0.8*sin(2*PI*2000*t)\\,0)";
    const std::string sound = "aevalsrc='" + click + "':s=" + std::to_string(c.rate) + ":d=2";
    const std::string camera = Camera(std::to_string(runs_), picture, sound, {}, ".mp4", c.video);
    const std::string out = Export(camera);
    // The flashes: pictures 0 and 30 of the export, 1 s apart.
    const std::vector<double> times = Numbers(Output("ffprobe -v error -select_streams v:0 -show_entries "
                                                     "frame=pts_time -of default=nw=1:nk=1 '" + out + "'"));
    ASSERT_EQ(times.size(), 60u);
    const std::vector<float> heard = Mono48k(out);
    ASSERT_GT(heard.size(), 90000u);
    for (const int flash : {0, 30}) {
      size_t i = size_t(std::max(0.0, times[flash] - 0.1) * 48000);
      while (i < heard.size() && std::fabs(heard[i]) < 0.3f) i++;
      EXPECT_NEAR(double(i) / 48000, times[flash], 0.001) << "the click of the flash at picture " << flash;
    }
  }
}

// Time of the first sample at least `level` loud from `fromS` on, or -1.
double FirstLoud(const std::vector<float>& sound, double fromS, float level = 0.3f) {
  for (size_t i = size_t(std::max(0.0, fromS) * 48000); i < sound.size(); i++)
    if (std::fabs(sound[i]) >= level) return double(i) / 48000;
  return -1;
}

// Presentation times of a file's pictures, in the order ffprobe gives them.
std::vector<double> PictureTimes(const std::string& path) {
  return Numbers(Output("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time "
                        "-of default=nw=1:nk=1 '" + path + "'"));
}

// A take of flashes and clicks: a white picture every `every` pictures at `rate`, a click every
// `periodS` seconds, the two at the same instants.
struct FlashesAndClicks {
  const char* rate;
  int every;
  double periodS;
  std::string Picture(const std::string& seconds) const {
    return std::string("color=c=black:size=96x48:rate=") + rate + ":duration=" + seconds +
           ",geq=lum='if(eq(mod(N\\," + std::to_string(every) + ")\\,0)\\,235\\,16)':cb=128:cr=128";
  }
  std::string Sound(const std::string& seconds) const {
    const std::string click =
        "if(lt(mod(t\\," + std::to_string(periodS) + ")\\,0.01)\\,0.8*sin(2*PI*2000*t)\\,0)";
    return "aevalsrc='" + click + "':s=48000:d=" + seconds;
  }
};

// The export shows each of the source's pictures at its time for as long, and each flash sounds its click.
void ExpectFlashesOnTheirClicks(const std::string& out, const std::string& source, int every) {
  const std::vector<double> taken = PictureTimes(source), exported = PictureTimes(out);
  ASSERT_GT(taken.size(), size_t(2 * every));
  ASSERT_EQ(exported.size(), taken.size());
  EXPECT_NEAR(StreamValue(out, "v:0", "duration"), StreamValue(source, "v:0", "duration"), 0.002);
  const std::vector<float> heard = Mono48k(out);
  for (size_t flash = 0; flash < exported.size(); flash += size_t(every)) {
    EXPECT_NEAR(exported[flash], taken[flash], 0.002) << "picture " << flash;
    EXPECT_NEAR(FirstLoud(heard, exported[flash] - 0.1), exported[flash], 0.002)
        << "the click of the flash at picture " << flash;
  }
}

const repair_test::Facts kPano{"Zorvalen TARN", zor::DefaultOffset::kLegacy};

// A panorama whose rate is no whole number (12.5 fps; 59.94 fps in ticks of 1/600 s, whose
// short take averages 59.955) keeps its pictures at their times and its clicks with their flashes.
TEST_F(FileExporterSoundTest, PanoramaAtAnyRateKeepsItsFlashesOnTheirClicks) {
  const struct {
    const char* name;
    FlashesAndClicks take;
    const char* seconds;
    std::vector<std::string> video;
    const char* ext;
  } cases[] = {
      {"12.5 fps", {"25/2", 25, 2}, "6", {}, ".mp4"},
      {"59.94 fps in 1/600 s", {"60000/1001", 60, 1.001}, "4", {"-video_track_timescale", "600"}, ".mp4"},
      {"23.976 fps, 44.1 kHz", {"24000/1001", 24, 1.001}, "4", {"-ar", "44100"}, ".mp4"},
      {"50 fps, PCM", {"50", 50, 1}, "4", {"-bf", "0"}, ".mov"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string camera =
        Camera(std::to_string(runs_), c.take.Picture(c.seconds), c.take.Sound(c.seconds), {}, c.ext, c.video, kPano);
    ExpectFlashesOnTheirClicks(Export(camera), camera, c.take.every);
  }
}

// A long panorama exported with a reference of its camera and mode keeps its clicks on its flashes to
// the end whatever the reference's average: off by the rounding of its last picture in a short take
// (1 s at 29.97 fps in ticks of 1/600 s averages 29.95), below its rate where pictures were dropped (a
// phone's in low light), it is not the rate the export writes.
TEST_F(FileExporterSoundTest, LongTakeKeepsItsClicksOnItsFlashesWhateverItsReferencesAverage) {
  const std::vector<std::string> lowLight = {"-vf", "select='not(between(t\\,0.2\\,0.8)*eq(mod(n\\,3)\\,1))'",
                                             "-fps_mode", "passthrough"};
  const struct {
    const char* name;
    FlashesAndClicks take;
    std::vector<std::string> video, reference;  // the encoding's arguments, and the reference's own
  } cases[] = {
      {"29.97 fps in 1/600 s", {"30000/1001", 30, 1.001}, {"-video_track_timescale", "600"}, {}},
      {"59.94 fps in 1/600 s", {"60000/1001", 60, 1.001}, {"-video_track_timescale", "600"}, {}},
      {"29.97 fps in 1/30000 s", {"30000/1001", 30, 1.001}, {}, {}},
      {"30 fps, pictures dropped from the reference", {"30", 30, 1}, {"-bf", "0"}, lowLight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> referenceArgs = c.video;
    referenceArgs.insert(referenceArgs.end(), c.reference.begin(), c.reference.end());
    const std::string reference =
        Camera(std::to_string(runs_), c.take.Picture("1"), c.take.Sound("1"), {}, ".mp4", referenceArgs, kPano);
    const std::string take =
        Camera(std::to_string(runs_), c.take.Picture("12"), c.take.Sound("12"), {}, ".mp4", c.video, kPano);
    auto record = Record(take);
    record->SetReferFile(Q(reference));
    record->SetRepairReferMeta(MetaDataHelper::CreateMetaData(Q(reference)));
    ExpectFlashesOnTheirClicks(Export(std::make_shared<SingleFileVideoRepairUnit>(record)), take, c.take.every);
  }
}

// Whether a time lies within 2 ms of a whole number of periods.
bool OnBeat(double t, double periodS) {
  const double beats = t / periodS;
  return std::fabs(beats - std::round(beats)) * periodS < 0.002;
}

// A take whose media data holds a damaged stretch (a bad block of the card; a key picture every third of a
// second) exports, with its sound from the first picture to the end (a broken HEVC slice among the damage);
// an H.264 take damaged at the start, from the first picture that decodes, each flash with its click.
TEST_F(FileExporterSoundTest, DamagedTakeExportsFromItsFirstPictureThatDecodes) {
  const FlashesAndClicks take{"30", 30, 1};
  const std::vector<std::string> h264 = {"-g", "10", "-keyint_min", "10", "-sc_threshold", "0"};
  const std::vector<std::string> hevc = {"-c:v", "libx265", "-tag:v", "hvc1", "-x265-params",
                                         "keyint=10:min-keyint=10:scenecut=0:log-level=error"};
  const struct {
    const char* name;
    std::vector<std::string> video;
    repair_test::Facts facts;
    double at;
    bool timed;  // no hole in the pictures after the first that decodes
  } cases[] = {
      {"H.264, damaged at the start", h264, {"Zorvalen TARN"}, 0.0, true},
      {"H.264 panorama, damaged at the start", h264, kPano, 0.0, true},
      {"HEVC, damaged at the start", hevc, {"Zorvalen TARN"}, 0.0, false},
      {"H.264, damaged in the middle", h264, {"Zorvalen TARN"}, 0.5, false},
      {"HEVC panorama, damaged in the middle", hevc, kPano, 0.5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole =
        Camera(std::to_string(runs_), take.Picture("4"), take.Sound("4"), {}, ".mp4", c.video, c.facts);
    const std::string camera = dir_.Path("VID_20261215_1100" + std::to_string(10 + runs_) + "_00_001.mp4");
    ASSERT_TRUE(fftest::DamageMediaData(whole, camera, c.at, 500, 7));
    const std::string out = Export(camera);
    const std::vector<double> taken = PictureTimes(camera);
    ASSERT_FALSE(taken.empty());
    const double first = taken.front();
    const std::vector<float> heard = Mono48k(out);
    // The sound from the first picture on, to the take's end.
    EXPECT_NEAR(heard.size() / 48000.0, 4 - first, 0.05);
    if (!c.timed) continue;
    // Each picture's time and mean luma.
    const std::vector<double> shown = Numbers(Output(
        "ffprobe -v error -f lavfi -i \"movie='" + out + "',signalstats\" -show_entries "
        "frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of default=nw=1:nk=1"));
    ASSERT_EQ(shown.size() % 2, 0u);
    const size_t pictures = shown.size() / 2;
    EXPECT_EQ(pictures, taken.size());
    // The flashes from the first key picture on: the decoder's stand-ins for lost pictures are no flashes.
    const std::vector<double> keys = Numbers(Output("ffprobe -v error -select_streams v:0 -skip_frame nokey "
                                                    "-show_entries frame=pts_time -of default=nw=1:nk=1 '" +
                                                    camera + "'"));
    ASSERT_FALSE(keys.empty());
    int flashes = 0;
    for (size_t i = 0; i < pictures; ++i) {
      EXPECT_NEAR(shown[2 * i], double(i) / 30, 0.002) << "picture " << i;
      if (shown[2 * i] + first < keys.front() - 0.001 || shown[2 * i + 1] < 200) continue;
      if (i > 0 && shown[2 * i - 1] >= 200) continue;
      ++flashes;
      EXPECT_TRUE(OnBeat(shown[2 * i] + first, take.periodS)) << "a flash at " << shown[2 * i] << " s";
    }
    EXPECT_GE(flashes, 2);
    // Each click the export sounds, where the take made it.
    int clicks = 0;
    for (double at = FirstLoud(heard, 0); at >= 0; at = FirstLoud(heard, at + 0.1)) {
      ++clicks;
      EXPECT_TRUE(OnBeat(at + first, take.periodS)) << "a click at " << at << " s";
    }
    EXPECT_GE(clicks, 2);
  }
}

// A dual-lens take stitched from its two files keeps the sound of the file that has one: the
// first's when both have, the second's when only it has.
TEST_F(FileExporterSoundTest, LensPairKeepsTheSoundOfEitherFile) {
  const struct {
    const char* name;
    int firstHz, secondHz;
    int keptHz;
  } cases[] = {
      {"sound in both", 440, 700, 440},
      {"in the first", 440, 0, 440},
      {"in the second", 0, 700, 700},
  };
  int take = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = Lens(take, "00", "testsrc", c.firstHz), second = Lens(take, "10", "testsrc2", c.secondHz);
    take++;
    const std::string out =
        Export(std::make_shared<DualFileVideoRepairUnit>(Record(first), Record(second)));
    ASSERT_EQ(StreamValue(out, "v:0", "width"), 128);
    // The middle half second, clear of the ends, against the same of the file with the sound.
    auto middle = [](const std::string& path) {
      const std::vector<float> sound = Mono48k(path);
      EXPECT_GT(sound.size(), 40000u) << path;
      return sound.size() > 40000 ? std::vector<float>(sound.begin() + 12000, sound.begin() + 36000) : sound;
    };
    const std::vector<float> exported = middle(out), source = middle(c.firstHz ? first : second);
    const int otherHz = c.keptHz == 440 ? 700 : 440;
    ASSERT_GT(Amplitude(source, c.keptHz), 0.1);
    EXPECT_NEAR(Amplitude(exported, c.keptHz), Amplitude(source, c.keptHz), 0.02);
    EXPECT_LT(Amplitude(exported, otherHz), 0.01);
  }
}

// A lens pair whose second file lost pictures in the middle (a hole the repair keeps in time) keeps
// the whole sound of the first file: the first lens reads on past the hole with its sound.
TEST_F(FileExporterSoundTest, LensPairWithAHoleInOneLensKeepsTheSound) {
  const std::string first = Lens(7, "00", "testsrc", 440);
  const std::string second = Lens(7, "10", "testsrc2", 0,
                                  {"-vf", "select='not(between(n,10,19))'", "-fps_mode", "passthrough",
                                   "-video_track_timescale", "600"});
  const std::string out = Export(std::make_shared<DualFileVideoRepairUnit>(Record(first), Record(second)));
  const std::vector<float> exported = Mono48k(out), source = Mono48k(first);
  ASSERT_GT(source.size(), 40000u);
  ASSERT_GT(exported.size(), 40000u);
  EXPECT_NEAR(exported.size() / 48000.0, source.size() / 48000.0, kFrameS);
  // Each tenth of a second of the middle, the hole's (1/3 to 2/3 s) among them, sounds as the source does.
  for (size_t at = 9600; at + 4800 <= 38400; at += 4800) {
    const std::vector<float> heard(exported.begin() + at, exported.begin() + at + 4800);
    const std::vector<float> played(source.begin() + at, source.begin() + at + 4800);
    EXPECT_NEAR(Amplitude(heard, 440), Amplitude(played, 440), 0.03) << "at " << double(at) / 48000 << " s";
  }
}

}  // namespace
}  // namespace sound_test
}  // namespace repair

// Repairs of recordings laid out as cameras write them, and the engine's handling of its output
// path and inputs; judged by ffmpeg and ffprobe alone.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "box_builder.h"
#include "camera_layout.h"
#include "fixtures.h"
#include "lens_layout.h"
#include "mp4.h"
#include "repair_log.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;
using zor::mp4repair::Mp4;

const Recording kSmallH264Aac{"layout_h264_aac", "mov",
                              "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -c:a aac -b:a 32k",
                              "-f lavfi -i testsrc2=size=96x64:rate=15:duration=1:alpha=%V "
                              "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=1"};

std::string Checksum(const std::string& path) {
  std::string out;
  Run("md5sum '" + path + "' 2>/dev/null", &out);
  return out.substr(0, 32);
}

std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// The media data of a camera file without its moov: an unfinished recording.
std::string CutAtMoov(const std::string& original, const std::string& path) {
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  WriteAll(path, data);
  return path;
}

struct PacketInfo {
  int stream = -1;
  int64_t pts = 0, dts = 0, size = 0, pos = -1;
  std::string hash;
};

struct ProbedStreams {
  std::vector<std::string> codecs;  // each stream's codec name
  std::vector<PacketInfo> packets;  // in demuxing order
};

// A file's streams and packets, read by one run of ffprobe (edit lists not applied).
ProbedStreams Probe(const std::string& path) {
  const std::string out = ReadingRun("ffprobe -v error -ignore_editlist 1 -show_data_hash md5 -show_entries "
                                     "packet=stream_index,pts,dts,size,pos,data_hash:stream=codec_name -of compact '" +
                                         path + "'",
                                     path);
  ProbedStreams probed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 7, "stream|") == 0) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) probed.codecs.push_back(line.substr(eq + 1));
      continue;
    }
    PacketInfo p;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) {
      size_t eq = field.find('=');
      if (eq == std::string::npos) continue;
      std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      auto number = [&] { return value == "N/A" ? int64_t(0) : std::stoll(value); };
      if (key == "stream_index") p.stream = std::stoi(value);
      if (key == "pts") p.pts = number();
      if (key == "dts") p.dts = number();
      if (key == "size") p.size = number();
      if (key == "pos") p.pos = value == "N/A" ? -1 : number();
      if (key == "data_hash") p.hash = value;
    }
    if (p.stream >= 0) probed.packets.push_back(p);
  }
  return probed;
}

std::vector<PacketInfo> Packets(const std::string& path) { return Probe(path).packets; }

// Whether each packet of a file, in demuxing order, is a keyframe.
std::vector<bool> KeyframeFlags(const std::string& path) {
  const std::string out =
      ReadingRun("ffprobe -v error -ignore_editlist 1 -show_entries packet=flags -of csv=p=0 '" + path + "'", path);
  std::vector<bool> flags;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) flags.push_back(line[0] == 'K');
  return flags;
}

// Per stream: each packet's hash with its presentation time from the stream's first decode time.
std::vector<std::vector<std::string>> StreamPackets(const std::vector<PacketInfo>& packets) {
  std::vector<std::vector<std::string>> streams;
  std::vector<int64_t> first;
  for (const PacketInfo& p : packets) {
    if (streams.size() <= static_cast<size_t>(p.stream)) {
      streams.resize(p.stream + 1);
      first.resize(p.stream + 1, 0);
    }
    if (streams[p.stream].empty()) first[p.stream] = p.dts;
    streams[p.stream].push_back(std::to_string(p.size) + " " + p.hash + " @" + std::to_string(p.pts - first[p.stream]));
  }
  return streams;
}

// The VPS, SPS and PPS units of the video's decoder configuration record (hvcC) as ffprobe shows
// its bytes, in their order.
std::vector<std::vector<uint8_t>> ParameterSetsOf(const std::string& path) {
  const std::string out = ReadingRun("ffprobe -v error -select_streams v -show_streams -show_data '" + path + "'", path);
  std::vector<uint8_t> record;
  std::istringstream lines(out.substr(out.find("extradata=\n") + 11));
  for (std::string line; std::getline(lines, line) && line.size() > 10 && line[8] == ':';) {
    std::string hex = line.substr(10);
    std::istringstream groups(hex.substr(0, hex.find("  ")));
    for (std::string g; groups >> g;)
      for (size_t i = 0; i + 1 < g.size(); i += 2) record.push_back(static_cast<uint8_t>(std::stoi(g.substr(i, 2), nullptr, 16)));
  }
  std::vector<std::vector<uint8_t>> sets;
  size_t at = 23;
  for (int a = 0, arrays = record.size() > 22 ? record[22] : 0; a < arrays && at + 3 <= record.size(); a++) {
    int type = record[at] & 63, count = (record[at + 1] << 8) | record[at + 2];
    at += 3;
    for (int i = 0; i < count && at + 2 <= record.size(); i++) {
      size_t length = (record[at] << 8) | record[at + 1];
      if (type >= 32 && type <= 34) sets.emplace_back(record.begin() + at + 2, record.begin() + std::min(record.size(), at + 2 + length));
      at += 2 + length;
    }
  }
  return sets;
}

std::vector<std::string> StreamCodecs(const std::string& path) { return Probe(path).codecs; }

// The output holds the original's streams listed in `kept`, in that order, and no other: each a
// bit-exact, in-order run of the original's packets with their times, and at least every packet
// that lay wholly before byte `cut` of the original. With `lastMayBeShort`, the last packet may be
// the whole frames of one the cut went through (uncompressed audio).
// With `firstTimeMayDiffer`, the first packet's duration is not compared (ffmpeg's fragmented
// files stretch the first picture by the audio's priming; a rebuilt file gives it the rate).
void ExpectKeptStreams(const std::string& original, const std::string& output, const std::vector<int>& kept,
                       int64_t cut, bool lastMayBeShort = false, bool firstTimeMayDiffer = false) {
  const ProbedStreams originalProbe = Probe(original), outputProbe = Probe(output);
  const std::vector<std::string>& wantCodecs = originalProbe.codecs;
  const std::vector<std::string>& gotCodecs = outputProbe.codecs;
  ASSERT_EQ(gotCodecs.size(), kept.size());
  const std::vector<PacketInfo>& originalPackets = originalProbe.packets;
  auto want = StreamPackets(originalPackets), got = StreamPackets(outputProbe.packets);
  got.resize(kept.size());
  for (size_t i = 0; i < kept.size(); i++) {
    SCOPED_TRACE("stream " + std::to_string(kept[i]) + " of the original");
    EXPECT_EQ(gotCodecs[i], wantCodecs[kept[i]]);
    const auto& w = want[kept[i]];
    ASSERT_LE(got[i].size(), w.size());
    size_t compared = got[i].size();
    if (lastMayBeShort && compared > 0 && got[i][compared - 1] != w[compared - 1]) {
      EXPECT_LT(std::stoll(got[i][compared - 1]), std::stoll(w[compared - 1]));
      compared--;
    }
    auto untimed = [](const std::string& item) { return item.substr(0, item.find('@')); };
    auto time = [](const std::string& item) { return std::stoll(item.substr(item.find('@') + 1)); };
    for (size_t k = 0; k < compared; k++) {
      if (firstTimeMayDiffer && k > 0) {
        ASSERT_EQ(untimed(got[i][k]), untimed(w[k])) << "packet " << k;
        ASSERT_EQ(time(got[i][k]) - time(got[i][std::min<size_t>(k, 1)]), time(w[k]) - time(w[std::min<size_t>(k, 1)]))
            << "packet " << k;
      } else {
        ASSERT_EQ(got[i][k], w[k]) << "packet " << k;
      }
    }
    size_t before = 0;
    for (const PacketInfo& p : originalPackets)
      if (p.stream == kept[i] && p.pos >= 0 && p.pos + p.size <= cut) before++;
    EXPECT_GE(got[i].size(), before);
  }
}

// A camera file rewritten into a camera layout, made once per build folder beside it.
std::string LayoutFileOf(const std::string& source, const CameraLayout& layout, const std::string& name) {
  // Raise the number when the tool's output changes, so that no old file is reused.
  size_t dot = source.rfind('.');
  std::string path = source.substr(0, dot) + "." + name + ".2" + source.substr(dot);
  if (Exists(path)) return path;
  std::string part = path + ".part" + std::to_string(getpid());
  std::string error;
  if (!WriteCameraLayout(source, part, layout, &error)) throw std::runtime_error("camera layout: " + error);
  rename(part.c_str(), path.c_str());
  return path;
}

std::string LayoutFile(const Recording& recording, int variant, const CameraLayout& layout, const std::string& name) {
  return LayoutFileOf(CameraFile(recording, variant), layout, name);
}

// Repairs `original` cut at its moov and inside its media data with `reference`: result 0, the
// inputs unchanged, every stream the original's, and the output ends with the reference's trailer.
void ExpectRepairedLayout(const std::string& original, const std::string& reference, bool uncompressedAudio) {
  std::vector<uint8_t> data = ReadAll(original);
  std::vector<uint8_t> referenceBytes = ReadAll(reference);
  const size_t trailer = static_cast<size_t>(TrailerSize(reference));
  ASSERT_GT(trailer, 0u) << reference;
  ASSERT_LT(trailer, referenceBytes.size());
  const std::vector<uint8_t> referenceTrailer(referenceBytes.end() - static_cast<std::ptrdiff_t>(trailer),
                                              referenceBytes.end());
  std::vector<fftest::Box> top = fftest::ListBoxes(data, 0, data.size());
  fftest::Box firstMdat = TopBox(data, "mdat");
  int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
  std::vector<int> all(StreamCodecs(original).size());
  for (size_t i = 0; i < all.size(); i++) all[i] = static_cast<int>(i);
  for (int64_t cut : {moovAt, static_cast<int64_t>(firstMdat.offset) + (moovAt - static_cast<int64_t>(firstMdat.offset)) * 2 / 3}) {
    SCOPED_TRACE(original + " cut at " + std::to_string(cut));
    TempDir dir;
    std::vector<uint8_t> damagedBytes(data.begin(), data.begin() + cut);
    std::string damaged = dir.Path("damaged.mov");
    WriteAll(damaged, damagedBytes);
    std::string referenceSum = Checksum(reference);
    std::string output = dir.Path("out.mov");
    RepairOutcome o = RepairCapturingLog(damaged, reference, output);
    ASSERT_EQ(o.result, 0) << o.log;
    EXPECT_EQ(o.log.find("Could not guess length"), std::string::npos);
    EXPECT_EQ(ReadAll(damaged), damagedBytes);
    EXPECT_EQ(Checksum(reference), referenceSum);
    ExpectKeptStreams(original, output, all, cut, uncompressedAudio);
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
    std::vector<uint8_t> out = ReadAll(output);
    ASSERT_GT(out.size(), trailer);
    EXPECT_TRUE(std::equal(referenceTrailer.begin(), referenceTrailer.end(),
                           out.end() - static_cast<std::ptrdiff_t>(trailer)))
        << "the output does not end with the reference's trailer";
    EXPECT_EQ(static_cast<size_t>(TrailerSize(output)), trailer);
  }
}

enum class ChildEnd { kExited, kTimedOut, kNoUser };

// Runs `work` in a child process, as the nobody user when asked, with a limit on the size of
// files it writes (0: none); waits at most `seconds`.
ChildEnd RunInChild(const std::function<int()>& work, bool asNobody, rlim_t fileLimit, int seconds, int* result) {
  fflush(stdout);
  fflush(stderr);
  int ready[2];
  if (pipe(ready) != 0) return ChildEnd::kNoUser;
  pid_t child = fork();
  if (child < 0) return ChildEnd::kNoUser;
  if (child == 0) {
    close(ready[0]);
    char ok = 1;
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0 || geteuid() == 0)) ok = 0;
    if (fileLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {fileLimit, fileLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (write(ready[1], &ok, 1) != 1 || !ok) _exit(120);
    close(ready[1]);
    _exit(work());
  }
  close(ready[1]);
  char ok = 0;
  bool dropped = read(ready[0], &ok, 1) == 1 && ok;
  close(ready[0]);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return ChildEnd::kTimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!dropped) return ChildEnd::kNoUser;
  *result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ChildEnd::kExited;
}

// The top-level boxes of `type` in data, in file order.
std::vector<fftest::Box> TopBoxes(const std::vector<uint8_t>& data, const std::string& type) {
  std::vector<fftest::Box> boxes;
  for (const fftest::Box& b : fftest::ListBoxes(data, 0, data.size()))
    if (b.type == type) boxes.push_back(b);
  return boxes;
}

// Whatever is at the output path stays as it was unless the repair delivers its file; a failure
// leaves nothing of its own behind. The inputs never change.
TEST(Mp4LayoutTest, OutputPathIsReplacedOnlyByAFinishedFile) {
  enum class Before { kNothing, kWritableFile, kWriteProtectedFile, kEmptyFolder };
  struct Case {
    const char* name;
    Before before;
    bool asNobody;
    bool folderReadOnly;
    rlim_t fileLimit;
    int result;
  };
  std::string original = CameraFile(kSmallH264Aac, 2);
  // A limit half way into the trailer: the rebuilt file is written whole, its trailer is cut.
  rlim_t inTrailer = 0;
  std::vector<uint8_t> whole;
  {
    TempDir dir;
    Mp4 mp4;
    ASSERT_EQ(mp4.Repair(CutAtMoov(original, dir.Path("damaged.mov")), CameraFile(kSmallH264Aac, 1),
                         dir.Path("whole.mov")),
              0);
    whole = ReadAll(dir.Path("whole.mov"));
    const int trailer = TrailerSize(dir.Path("whole.mov"));
    ASSERT_GT(trailer, 1);
    inTrailer = static_cast<rlim_t>(whole.size() - trailer / 2);
    whole.resize(whole.size() - trailer);
  }
  const Case cases[] = {
      {"new file", Before::kNothing, true, false, 0, 0},
      {"existing file replaced", Before::kWritableFile, true, false, 0, 0},
      {"write-protected file", Before::kWriteProtectedFile, true, false, 0, 5},
      {"empty folder", Before::kEmptyFolder, false, false, 0, 5},
      {"folder without write rights", Before::kNothing, true, true, 0, 5},
      {"write fails part way", Before::kWritableFile, false, false, 20000, 5},
      // Delivered as rebuilt, without the part of its trailer that was written.
      {"write fails in the trailer", Before::kWritableFile, false, false, inTrailer, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string folder = dir.Path("");
    folder.pop_back();
    chmod(folder.c_str(), 0777);
    std::string reference = dir.Path("reference.mov");
    WriteAll(reference, ReadAll(CameraFile(kSmallH264Aac, 1)));
    std::string damaged = CutAtMoov(original, dir.Path("damaged.mov"));
    std::string outFolder = dir.Path("out");
    mkdir(outFolder.c_str(), 0777);
    chmod(outFolder.c_str(), 0777);
    std::string output = outFolder + "/repaired.mov";
    const std::string kept = "what the user had here";
    if (c.before == Before::kWritableFile || c.before == Before::kWriteProtectedFile) {
      WriteAll(output, std::vector<uint8_t>(kept.begin(), kept.end()));
      chmod(output.c_str(), c.before == Before::kWriteProtectedFile ? 0444 : 0666);
    }
    if (c.before == Before::kEmptyFolder) mkdir(output.c_str(), 0777);
    if (c.folderReadOnly) chmod(outFolder.c_str(), 0555);
    std::string damagedSum = Checksum(damaged), referenceSum = Checksum(reference);
    std::set<std::string> entries = FolderEntries(outFolder);

    int result = -1;
    ChildEnd end = RunInChild(
        [&] {
          Mp4 mp4;
          return mp4.Repair(damaged, reference, output);
        },
        c.asNobody && geteuid() == 0, c.fileLimit, 120, &result);
    if (end == ChildEnd::kNoUser) GTEST_SKIP() << "cannot run as the nobody user here";
    ASSERT_EQ(end, ChildEnd::kExited);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Checksum(damaged), damagedSum);
    EXPECT_EQ(Checksum(reference), referenceSum);
    std::set<std::string> after = FolderEntries(outFolder);
    if (c.before == Before::kNothing && c.result == 0) entries.insert("repaired.mov");
    EXPECT_EQ(after, entries) << "files left in the output folder";
    if (c.result == 0) {
      EXPECT_EQ(FrameMd5(output, false), FrameMd5(original, false));
    } else if (c.result == 3) {
      EXPECT_EQ(ReadAll(output), whole);
    } else if (c.before == Before::kEmptyFolder) {
      struct stat s;
      EXPECT_TRUE(stat(output.c_str(), &s) == 0 && S_ISDIR(s.st_mode));
    } else if (c.before != Before::kNothing) {
      std::vector<uint8_t> now = ReadAll(output);
      EXPECT_EQ(std::string(now.begin(), now.end()), kept);
    }
    chmod(outFolder.c_str(), 0777);
  }
}

// A FIFO, a device or a folder in place of an input is refused at once, never read or waited on.
TEST(Mp4LayoutTest, InputsThatAreNoRegularFilesAreRefusedAtOnce) {
  TempDir dir;
  std::string reference = CameraFile(kSmallH264Aac, 1);
  std::string damaged = CutAtMoov(CameraFile(kSmallH264Aac, 2), dir.Path("damaged.mov"));
  std::string fifo = dir.Path("fifo.mov");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::string folder = dir.Path("folder.mov");
  mkdir(folder.c_str(), 0777);
  struct Case {
    std::string damaged, reference;
  };
  const Case cases[] = {{fifo, reference}, {damaged, fifo}, {"/dev/zero", reference}, {damaged, "/dev/zero"},
                        {folder, reference}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged + " with " + c.reference);
    std::string output = dir.Path("out.mov");
    int result = -1;
    ChildEnd end = RunInChild(
        [&] {
          Mp4 mp4;
          return mp4.Repair(c.damaged, c.reference, output);
        },
        false, 0, 30, &result);
    ASSERT_EQ(end, ChildEnd::kExited) << "the repair waited on its input";
    EXPECT_EQ(result, 6);
    EXPECT_FALSE(Exists(output));
  }
}

// Tracks whose samples no recogniser knows (Opus, motion JPEG) are left out with a log
// line; every other track comes back whole. Without any of its video tracks the repair fails.
TEST(Mp4LayoutTest, TracksWithoutARecogniserAreLeftOut) {
  const std::string video = "-f lavfi -i testsrc2=size=96x64:rate=15:duration=1:alpha=%V ";
  const Recording opus{"layout_h264_opus", "mp4",
                       "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -c:a libopus -b:a 24k",
                       video + "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=1"};
  const Recording mjpeg{"layout_h264_mjpeg_aac", "mov",
                        "-map 0:v -map 0:v -map 1:a -c:v:0 libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt:v:0 yuv420p "
                        "-c:v:1 mjpeg -pix_fmt:v:1 yuvj420p -q:v 8 -c:a aac -b:a 32k",
                        video + "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=1"};
  // Motion JPEG between chunks of uncompressed audio, its only neighbours.
  auto jpegWithPcm = [&](const std::string& name, const std::string& audio) {
    return Recording{"layout_mjpeg_" + name, "mov", "-c:v mjpeg -pix_fmt yuvj420p -q:v 8 " + audio,
                     video + "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=1", false, true};
  };
  const Recording mjpegStereo = jpegWithPcm("s16le_stereo", "-c:a pcm_s16le -ac 2");
  const Recording mjpegMono = jpegWithPcm("s16le_mono", "-c:a pcm_s16le -ac 1");
  struct Case {
    const Recording* recording;
    std::vector<int> kept;  // empty: the repair fails
    std::string leftOut;
  };
  const Case cases[] = {{&opus, {0}, "track 1 (Opus)"},
                        {&mjpeg, {0, 2}, "track 1 (jpeg)"},
                        {&mjpegStereo, {}, "track 0 (jpeg)"},
                        {&mjpegMono, {}, "track 0 (jpeg)"}};
  for (const Case& c : cases) {
    std::string original = CameraFile(*c.recording, 2);
    std::vector<uint8_t> data = ReadAll(original);
    fftest::Box mdat = TopBox(data, "mdat");
    int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
    for (int64_t cut : {moovAt, static_cast<int64_t>(mdat.offset + mdat.size * 2 / 3)}) {
      SCOPED_TRACE(c.recording->name + " cut at " + std::to_string(cut));
      TempDir dir;
      std::vector<uint8_t> damagedBytes(data.begin(), data.begin() + cut);
      std::string damaged = dir.Path("damaged." + c.recording->extension);
      WriteAll(damaged, damagedBytes);
      std::string reference = CameraFile(*c.recording, 1);
      std::string output = dir.Path("out." + c.recording->extension);
      std::string referenceSum = Checksum(reference);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      Mp4 mp4;
      int result = mp4.Repair(damaged, reference, output);
      std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
      EXPECT_EQ(mp4.LeftOutTracks(), std::vector<std::string>{c.leftOut});
      EXPECT_NE(log.find("left out"), std::string::npos);
      EXPECT_EQ(ReadAll(damaged), damagedBytes);
      EXPECT_EQ(Checksum(reference), referenceSum);
      if (c.kept.empty()) {
        EXPECT_EQ(result, 5) << log;
        EXPECT_FALSE(Exists(output));
        EXPECT_EQ(mp4.RecoveredShare(), 0);
        continue;
      }
      ASSERT_EQ(result, 0) << log;
      EXPECT_EQ(log.find("Damaged bytes skipped"), std::string::npos) << "left-out samples taken for damage";
      ExpectKeptStreams(original, output, c.kept, cut, c.recording->uncompressedAudio);
      std::string errors;
      EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
    }
  }
}

// Samples of a left-out track that are all of one size (AMR-NB beside H.264, as phones wrote
// 3GP) are stepped over behind a hole too, where the reference's order is a turn off: none is
// taken for damage, and every picture behind the hole comes back from its next keyframe.
TEST(Mp4LayoutTest, LeftOutSamplesOfOneSizeBehindAHole) {
  const Recording phone{"layout_3gp_h264_amr", "3gp",
                        "videotestsrc num-buffers=60 pattern=snow ! video/x-raw,width=160,height=120,framerate=30/1 "
                        "! x264enc bframes=0 key-int-max=30 ! video/x-h264,stream-format=avc,alignment=au ! "
                        "3gppmux name=m ! filesink location=%O audiotestsrc num-buffers=16 wave=white-noise ! "
                        "audio/x-raw,rate=8000,channels=1 ! amrnbenc ! m.",
                        "", true};
  const std::string original = CameraFile(phone, 2);
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  const int64_t from = static_cast<int64_t>(data.size()) * 2 / 5, to = from + 32 * 1024;
  std::fill(data.begin() + from, data.begin() + to, 0);
  TempDir dir;
  WriteAll(dir.Path("damaged.3gp"), data);
  RepairOutcome o = RepairCapturingLog(dir.Path("damaged.3gp"), CameraFile(phone, 1), dir.Path("out.3gp"));
  ASSERT_EQ(o.result, 0) << o.log;
  const size_t skipped = o.log.find("Damaged bytes skipped");
  ASSERT_NE(skipped, std::string::npos);
  EXPECT_EQ(o.log.find("Damaged bytes skipped", skipped + 1), std::string::npos) << "left-out samples taken for damage";
  const std::vector<PacketInfo> packets = Packets(original);
  const std::vector<bool> keyframes = KeyframeFlags(original);
  ASSERT_EQ(keyframes.size(), packets.size());
  std::vector<std::string> want, got;
  bool resumed = false;
  for (size_t i = 0; i < packets.size(); i++) {
    const PacketInfo& p = packets[i];
    if (p.stream != 0) continue;
    resumed = resumed || (p.pos >= to && keyframes[i]);
    if (p.pos + p.size <= from || (p.pos >= to && resumed)) want.push_back(p.hash);
  }
  for (const PacketInfo& p : Packets(dir.Path("out.3gp")))
    if (p.stream == 0) got.push_back(p.hash);
  EXPECT_EQ(got, want);
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(dir.Path("out.3gp"), &errors)) << errors;
}

// A reference of another codec or other parameter sets is refused (result 6) unless the damaged
// file carries its own parameter sets in its samples: then those go into the rebuilt file. HEVC
// sets that hold back fewer pictures than the damaged file's B-pictures need do not fit either.
// H.264 described as "avc3" (its sets in band as well) fits: its track was left out, and the repair
// failed with result 5. So does GStreamer's, whose record holds no sets: the recogniser takes the
// SPS of the reference's first picture, and the rebuilt file's record its sets.
TEST(Mp4LayoutTest, AReferenceThatDoesNotFitIsRefused) {
  const std::string audio = "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=1";
  const Recording hevc{"layout_hevc_aac", "mov",
                       "-c:v libx265 -preset ultrafast -x265-params keyint=15:log-level=error -pix_fmt yuv420p "
                       "-c:a aac -b:a 32k",
                       "-f lavfi -i testsrc2=size=96x64:rate=15:duration=1:alpha=%V " + audio};
  const Recording hevcNoB{"layout_hevc_aac_no_b", "mov",
                          "-c:v libx265 -preset ultrafast -x265-params keyint=15:bframes=0:log-level=error "
                          "-pix_fmt yuv420p -c:a aac -b:a 32k",
                          hevc.inputs};
  const Recording larger{"layout_h264_aac_larger", "mov",
                         "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -c:a aac -b:a 32k",
                         "-f lavfi -i testsrc2=size=192x128:rate=15:duration=1:alpha=%V " + audio};
  const Recording inBand{"layout_h264_aac_in_band", "mov",
                         "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -x264-params repeat-headers=1 "
                         "-c:a aac -b:a 32k",
                         "-f lavfi -i testsrc2=size=192x128:rate=15:duration=1:alpha=%V " + audio};
  const Recording hevcInBand{"layout_hevc_aac_in_band", "mov",
                             "-c:v libx265 -preset ultrafast -x265-params keyint=15:repeat-headers=1:log-level=error "
                             "-pix_fmt yuv420p -c:a aac -b:a 32k",
                             "-f lavfi -i testsrc2=size=192x128:rate=15:duration=1:alpha=%V " + audio};
  const Recording avc3{"layout_h264_aac_avc3", "mov",
                       "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -bsf:v dump_extra -tag:v avc3 "
                       "-c:a aac -b:a 32k",
                       kSmallH264Aac.inputs};
  const Recording gstAvc3{"layout_h264_aac_gst_avc3", "mp4",
                          "videotestsrc num-buffers=4%V pattern=ball ! video/x-raw,width=96,height=64,framerate=15/1 ! "
                          "x264enc key-int-max=15 ! h264parse ! video/x-h264,stream-format=avc3,alignment=au ! "
                          "mp4mux name=m ! filesink location=%O audiotestsrc num-buffers=120 wave=white-noise "
                          "samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=1 ! avenc_aac ! aacparse ! m.",
                          "", true};
  struct Case {
    const Recording* damaged;
    const Recording* reference;
    int result;
  };
  const Case cases[] = {{&avc3, &avc3, 0},
                        {&kSmallH264Aac, &avc3, 0},
                        {&gstAvc3, &gstAvc3, 0},
                        {&hevc, &kSmallH264Aac, 6},
                        {&larger, &kSmallH264Aac, 6},
                        {&inBand, &kSmallH264Aac, 0},
                        {&kSmallH264Aac, &kSmallH264Aac, 0},
                        {&hevcInBand, &hevc, 0},
                        {&hevc, &hevcNoB, 6},
                        {&hevcNoB, &hevc, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged->name);
    std::string reference = CameraFile(*c.reference, 1);
    TempDir dir;
    std::string original = CameraFile(*c.damaged, 2);
    std::string damaged = CutAtMoov(original, dir.Path("damaged.mov"));
    std::string damagedSum = Checksum(damaged), referenceSum = Checksum(reference);
    std::string output = dir.Path("out.mov");
    RepairOutcome o = RepairCapturingLog(damaged, reference, output);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(Checksum(damaged), damagedSum);
    EXPECT_EQ(Checksum(reference), referenceSum);
    if (c.result != 0) {
      EXPECT_FALSE(Exists(output));
      EXPECT_NE(o.log.find("The reference does not fit the damaged file"), std::string::npos);
      continue;
    }
    ExpectKeptStreams(original, output, {0, 1}, 0);
    EXPECT_EQ(StreamPackets(Packets(output))[0].size(), StreamPackets(Packets(original))[0].size());
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
    std::string size;
    mp4repair_test::Run("ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 '" + output + "'", &size);
    bool ownSets = c.damaged == &inBand || c.damaged == &hevcInBand;
    EXPECT_EQ(size, ownSets ? "192,128\n" : "96,64\n");
    if (c.damaged == &hevcInBand) {
      // The sample description carries the damaged file's own parameter sets.
      auto sets = ParameterSetsOf(output);
      EXPECT_NE(sets, ParameterSetsOf(reference));
      EXPECT_EQ(sets, ParameterSetsOf(original));
    }
  }
}

// The recording cut at its moov and inside its media data, each cut repaired with the reference;
// the damaged file stays as it was. `check` judges the outcome, with the cut and the output path.
void RepairEachCut(const std::string& original, const std::string& reference,
                   const std::function<void(const RepairOutcome&, uint64_t, const std::string&)>& check) {
  const std::vector<uint8_t> data = ReadAll(original);
  const fftest::Box mdat = TopBox(data, "mdat");
  const std::string extension = original.substr(original.rfind('.'));
  for (uint64_t cut : {TopBox(data, "moov").offset, mdat.offset + mdat.size * 2 / 3}) {
    SCOPED_TRACE(reference + " cut at " + std::to_string(cut));
    TempDir dir;
    const std::vector<uint8_t> damagedBytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::string damaged = dir.Path("damaged" + extension), output = dir.Path("out" + extension);
    WriteAll(damaged, damagedBytes);
    check(RepairCapturingLog(damaged, reference, output), cut, output);
    EXPECT_EQ(ReadAll(damaged), damagedBytes);
  }
}

// A reference whose H.264 or HEVC units carry 2-byte lengths (as its decoder configuration record
// says), for a recording written the same way: the recognisers read 4-byte lengths, and the scan
// went over the media data three times to no sample (result 5, "repair failed"). The reference is
// refused at once (result 6) with the cause; nothing is written and the damaged file stays as it was.
TEST(Mp4LayoutTest, AReferenceWithShorterUnitLengthsIsRefusedAtOnce) {
  const Recording hevc{"layout_hevc_aac", "mov",
                       "-c:v libx265 -preset ultrafast -x265-params keyint=15:log-level=error -pix_fmt yuv420p "
                       "-c:a aac -b:a 32k",
                       "-f lavfi -i testsrc2=size=96x64:rate=15:duration=1:alpha=%V "
                       "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=1"};
  CameraLayout layout;
  layout.unitLengthSize = 2;
  for (const Recording* r : {&kSmallH264Aac, &hevc}) {
    SCOPED_TRACE(r->name);
    const std::string original = LayoutFile(*r, 2, layout, "units2");
    // The rewritten recording shows what the muxer's did.
    ASSERT_EQ(FrameMd5(original, true), FrameMd5(CameraFile(*r, 2), true));
    TempDir dir;
    const std::string damaged = CutAtMoov(original, dir.Path("damaged.mov"));
    const std::vector<uint8_t> before = ReadAll(damaged);
    const std::string output = dir.Path("out.mov");
    const RepairOutcome o = RepairCapturingLog(damaged, LayoutFile(*r, 1, layout, "units2"), output);
    EXPECT_EQ(o.result, 6);
    EXPECT_NE(o.log.find(") gives its units 2-byte lengths: the repair reads 4-byte ones"), std::string::npos) << o.log;
    EXPECT_EQ(o.log.find("Retrying"), std::string::npos);
    EXPECT_FALSE(Exists(output));
    EXPECT_EQ(ReadAll(damaged), before);
  }
}

// Pictures in four slices with units in front of each slice but the first, as an access unit may
// hold them between the slices of its picture: HEVC prefix SEI (as encoders that mark each decoding
// unit of a picture write them) and H.264 picture parameter sets sent again, beside AAC and PCM. The
// scan took each such unit for the start of the next picture: the first slice alone was a sample,
// the rest matched nothing, and the reference was refused (result 6, "its recognisers stop where
// pictures go on").
TEST(Mp4LayoutTest, PicturesWithUnitsBetweenTheirSlicesStayWhole) {
  const std::string pictures = "-f lavfi -i testsrc2=size=160x120:rate=15:duration=2:alpha=%V ";
  const std::string aac = "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=2";
  const std::string pcm = "-f lavfi -i anoisesrc=r=48000:d=2:seed=%V";
  const std::string hevc = "-c:v libx265 -preset ultrafast -x265-params slices=4:keyint=15:bframes=2:log-level=error "
                           "-pix_fmt yuv420p ";
  const std::string h264 = "-c:v libx264 -preset ultrafast -slices 4 -bf 2 -g 15 -x264-params repeat-headers=1 "
                           "-pix_fmt yuv420p ";
  const Recording hevcAac{"layout_hevc_slices4_aac", "mov", hevc + "-c:a aac -b:a 32k", pictures + aac};
  const Recording hevcPcm{"layout_hevc_slices4_pcm", "mov", hevc + "-c:a pcm_s16le", pictures + pcm, false, true};
  const Recording h264Aac{"layout_h264_slices4_sets_aac", "mov", h264 + "-c:a aac -b:a 32k", pictures + aac};
  const Recording h264Pcm{"layout_h264_slices4_sets_pcm", "mov", h264 + "-c:a pcm_s16le", pictures + pcm, false, true};
  // A unit in front of each slice but a picture's first: `unit` gives it from the sample's units.
  auto between = [](std::function<bool(const uint8_t* unit, size_t length, std::vector<uint8_t>* put)> unit) {
    return [unit](const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
      for (size_t at = 0; at + 7 <= in.size();) {
        const size_t length = fftest::ReadBe32(&in[at]);
        if (at + 4 + length > in.size() || !unit(&in[at + 4], length, out)) return false;
        out->insert(out->end(), in.begin() + static_cast<std::ptrdiff_t>(at),
                    in.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
        at += 4 + length;
      }
      return true;
    };
  };
  CameraLayout sei;
  sei.fixedSizeChunkFrames = {3200};  // a picture's time of sound a chunk
  sei.rewriteSample = between([](const uint8_t* unit, size_t, std::vector<uint8_t>* put) {
    // User data (payload type 5) of 20 bytes: a 16-byte UUID and 4 more.
    static const uint8_t kSei[] = {0,   0,   0,   25,  0x4E, 0x01, 5,   20,  'z', 'o', 'r', 'v', 'a', '-', 'd',
                                   'e', 'c', 'o', 'd', 'i',  'n',  'g', '-', 'u', 'n', 'i', 't', 's', 0x80};
    const int type = (unit[0] >> 1) & 63;
    if ((type <= 9 || (type >= 16 && type <= 21)) && !(unit[2] & 0x80)) put->insert(put->end(), kSei, kSei + 29);
    return true;
  });
  CameraLayout sets = sei;
  // The picture parameter set of the last keyframe (which carries it in band), before each later slice.
  auto pps = std::make_shared<std::vector<uint8_t>>();
  sets.rewriteSample = between([pps](const uint8_t* unit, size_t length, std::vector<uint8_t>* put) {
    const int type = unit[0] & 31;
    if (type == 8) pps->assign(unit - 4, unit + length);
    // A later slice of a picture: its first macroblock (the header's first Golomb code) is not 0.
    if ((type == 1 || type == 5) && !(unit[1] & 0x80)) {
      if (pps->empty()) return false;
      put->insert(put->end(), pps->begin(), pps->end());
    }
    return true;
  });
  const struct {
    const Recording* recording;
    const CameraLayout* layout;
  } cases[] = {{&hevcAac, &sei}, {&hevcPcm, &sei}, {&h264Aac, &sets}, {&h264Pcm, &sets}};
  for (const auto& c : cases) {
    const Recording& r = *c.recording;
    SCOPED_TRACE(r.name);
    const std::string original = LayoutFile(r, 2, *c.layout, "units_between_slices");
    // The rewritten recording shows the pictures the muxer's did.
    ASSERT_EQ(FrameMd5(original, true)[0], FrameMd5(CameraFile(r, 2), true)[0]);
    ExpectRepairedLayout(original, LayoutFile(r, 1, *c.layout, "units_between_slices"), r.uncompressedAudio);
  }
}

void ExpectRefused(const RepairOutcome& o, const std::string& output, const std::string& why) {
  EXPECT_EQ(o.result, 6);
  EXPECT_NE(o.log.find("The reference does not fit the damaged file" + why), std::string::npos);
  EXPECT_FALSE(Exists(output));
}

// A reference of the same codec and parameter sets whose timing is not the damaged file's: another
// frame rate, another sample rate, or a second sound track that takes half of the sound's frames.
// The rebuilt file played picture and sound out of step, so the reference is refused (result 6).
TEST(Mp4LayoutTest, AReferenceThatTimesTheTracksApartIsRefused) {
  const std::string args = "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -c:a aac -ac 1 -b:a 32k";
  const std::string sound = " -f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=24";
  const std::string pictures = "-f lavfi -i testsrc2=size=64x48:rate=30:duration=24:alpha=%V";
  const Recording timed{"layout_timed", "mp4", args, pictures + sound};
  const Recording otherRate{"layout_timed_25fps", "mp4", args,
                            "-f lavfi -i testsrc2=size=64x48:rate=25:duration=24:alpha=%V" + sound};
  const Recording otherSound{"layout_timed_44100", "mp4", args,
                             pictures + " -f lavfi -i sine=frequency=%V00:sample_rate=44100:duration=24"};
  const Recording twoSounds{"layout_timed_two_sounds", "mp4", "-map 0:v -map 1:a -map 1:a " + args, pictures + sound};
  // Slow motion: 120 pictures a second timed at 30, its sound real-time, so the muxer has put all
  // of the sound into the first part of the media data; the reference is a shorter take.
  const auto slowMotion = [&](const std::string& seconds) {
    return Recording{"layout_timed_slow_motion_" + seconds, "mp4", "-vf setpts=4*PTS -r 30 " + args,
                     "-f lavfi -i testsrc2=size=64x48:rate=120:duration=" + seconds +
                         ":alpha=%V -f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=" + seconds};
  };
  const std::vector<std::pair<Recording, Recording>> fitting = {{timed, timed}, {slowMotion("8"), slowMotion("3")}};
  for (const auto& [recording, reference] : fitting) {
    const std::string recorded = CameraFile(recording, 2);
    RepairEachCut(recorded, CameraFile(reference, 1),
                  [&](const RepairOutcome& o, uint64_t cut, const std::string& output) {
                    ASSERT_EQ(o.result, 0) << o.log;
                    ExpectKeptStreams(recorded, output, {0, 1}, static_cast<int64_t>(cut));
                  });
  }
  const std::string original = CameraFile(timed, 2);
  for (const Recording* reference : {&otherRate, &otherSound, &twoSounds})
    RepairEachCut(original, CameraFile(*reference, 1), [](const RepairOutcome& o, uint64_t, const std::string& output) {
      ExpectRefused(o, output, ": by its timing");
    });
  // Zeros near the start of the media data, as well as the cut at the moov: the tracks are timed
  // over the longest stretch without damage, not over the little in front of the zeros, which
  // timed none of them apart (each such reference gave result 0, with half of the sound in a
  // second sound track for the reference that has two).
  TempDir dir;
  std::vector<uint8_t> zeroed = ReadAll(original);
  zeroed.resize(TopBox(zeroed, "moov").offset);
  const fftest::Box mdat = TopBox(zeroed, "mdat");
  const auto zerosAt = zeroed.begin() + static_cast<std::ptrdiff_t>(mdat.offset + mdat.header + 100);
  std::fill(zerosAt, zerosAt + 2000, 0);
  const std::string damaged = dir.Path("zeroed.mp4");
  ASSERT_TRUE(WriteAll(damaged, zeroed));
  for (const Recording* reference : {&timed, &otherRate, &otherSound, &twoSounds}) {
    SCOPED_TRACE(reference->name + " behind zeros");
    const std::string output = dir.Path("out.mp4");
    const RepairOutcome o = RepairCapturingLog(damaged, CameraFile(*reference, 1), output);
    if (reference == &timed)
      EXPECT_EQ(o.result, 0) << o.log;
    else
      ExpectRefused(o, output, ": by its timing");
    std::remove(output.c_str());
    EXPECT_EQ(ReadAll(damaged), zeroed);
  }
}

// The same for a shorter take, whose tracks drift apart by less than the longest run of pictures
// from one sync sample to the next, and for a soundless take whose pictures carry their parameter
// sets: each gave result 0, timed at the reference's rates (a 10 s take's sound 10.9 s long,
// pictures of 30 per second shown at 25).
TEST(Mp4LayoutTest, AReferenceOfAnotherRateIsRefusedForShorterAndSoundlessTakes) {
  const std::string aac = "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a aac -ac 1 -b:a 32k";
  const std::string pictures = "-f lavfi -i testsrc2=size=64x48:rate=30:duration=10:alpha=%V";
  const auto sound = [](const std::string& rate) {
    return " -f lavfi -i sine=frequency=%V00:sample_rate=" + rate + ":duration=10";
  };
  const Recording timed{"layout_short_timed", "mp4", aac, pictures + sound("48000")};
  const Recording otherSound{"layout_short_timed_44100", "mp4", aac, pictures + sound("44100")};
  const std::string hevc = "-c:v libx265 -preset ultrafast -tag:v hev1 -pix_fmt yuv420p "
                           "-x265-params keyint=15:repeat-headers=1:log-level=error";
  const auto soundless = [&](const std::string& rate) {
    return Recording{"layout_soundless_hevc_" + rate, "mp4", hevc,
                     "-f lavfi -i testsrc2=size=64x48:rate=" + rate + ":duration=4:alpha=%V"};
  };
  struct Case {
    Recording recording, reference;
    std::vector<int> streams;
    std::string why;  // empty: the reference fits
  };
  const Case cases[] = {{timed, timed, {0, 1}, ""},
                        {timed, otherSound, {}, ": by its timing"},
                        {soundless("30"), soundless("30"), {0}, ""},
                        {soundless("30"), soundless("25"), {}, ": track 0 (hev1) shows 30/1 pictures a second"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recording.name + " with " + c.reference.name);
    const std::string recorded = CameraFile(c.recording, 2);
    RepairEachCut(recorded, CameraFile(c.reference, 1),
                  [&](const RepairOutcome& o, uint64_t cut, const std::string& output) {
                    if (!c.why.empty()) return ExpectRefused(o, output, c.why);
                    ASSERT_EQ(o.result, 0) << o.log;
                    ExpectKeptStreams(recorded, output, c.streams, static_cast<int64_t>(cut));
                  });
  }
}

// A reference whose sound is of another kind than the damaged file's (stereo for mono and back,
// 24-bit for 16-bit samples, AAC for 16-bit samples): its recogniser takes none of that sound, so
// nothing confirms the pictures between it, or the scan skips it as damage and loses the pictures up
// to each keyframe. The rebuilt file held few of the pictures, with success reported; it is refused
// (result 6). A sine's samples read as unit lengths of a picture of megabytes, which stepped over the
// pictures behind: the damaged file was kept with its first picture alone (a reference with a
// caption track, whose empty captions took the zeros in front of the sound), or failed as too little
// to repair (result 5). ALAC of another sample size or channel count kept 14 to 21 of 180 pictures
// so, and none of its sound.
TEST(Mp4LayoutTest, AReferenceOfAnotherKindOfSoundIsRefused) {
  const std::string video = "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p ";
  const std::string inputs = "-f lavfi -i testsrc2=size=64x48:rate=30:duration=6:alpha=%V "
                             "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=6";
  const Recording mono{"layout_sound_mono", "mov", video + "-c:a aac -ac 1 -b:a 32k", inputs};
  const Recording stereo{"layout_sound_stereo", "mov", video + "-c:a aac -ac 2 -b:a 64k", inputs};
  const Recording pcm16{"layout_sound_s16", "mov", video + "-c:a pcm_s16le -ac 1", inputs, false, true};
  const Recording pcm24{"layout_sound_s24", "mov", video + "-c:a pcm_s24le -ac 1", inputs, false, true};
  const Recording alac16{"layout_sound_alac16", "mov", video + "-c:a alac -sample_fmt s16p -ac 1", inputs};
  const Recording alac24{"layout_sound_alac24", "mov", video + "-c:a alac -sample_fmt s32p -ac 1", inputs};
  const Recording alacStereo{"layout_sound_alac16_stereo", "mov", video + "-c:a alac -sample_fmt s16p -ac 2", inputs};
  // GStreamer's muxers put chunks of several pictures between the sound's: the sound is skipped as damage.
  auto gst = [](const std::string& name, const std::string& muxer, const std::string& sound) {
    return Recording{name, muxer == "mp4mux" ? "mp4" : "mov",
                     "videotestsrc num-buffers=120 pattern=snow ! video/x-raw,width=96,height=64,framerate=30/1 ! "
                     "x264enc bframes=2 key-int-max=30 ! video/x-h264,stream-format=avc,alignment=au ! " + muxer +
                         " name=m ! filesink location=%O audiotestsrc num-buffers=190 wave=white-noise "
                         "samplesperbuffer=1024 ! audio/x-raw,rate=48000," + sound + " ! m.",
                     "", true, muxer != "mp4mux"};
  };
  const Recording gstMono = gst("layout_sound_gst_mono", "mp4mux", "channels=1 ! avenc_aac ! aacparse");
  const Recording gstStereo = gst("layout_sound_gst_stereo", "mp4mux", "channels=2 ! avenc_aac ! aacparse");
  const Recording gstPcmMono = gst("layout_sound_gst_s16_mono", "qtmux", "channels=1,format=S16LE");
  const Recording gstPcmStereo = gst("layout_sound_gst_s16_stereo", "qtmux", "channels=2,format=S16LE");
  const std::string fullHd = "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=1:alpha=%V "
                             "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1";
  const Recording pcmFullHd{"layout_sound_s16_stereo_1080p", "mov", video + "-c:a pcm_s16le -ac 2", fullHd, false,
                            true};
  const Recording aacCaptionsFullHd{"layout_sound_aac_captions_1080p", "mp4",
                                    "-map 0:v -map 1:a -map 2:s " + video + "-c:a aac -b:a 32k -c:s mov_text",
                                    fullHd + " -f srt -i " +
                                        CaptionsFile("layout_sound_captions",
                                                     "1\n00:00:00,000 --> 00:00:00,500\nOne\n\n"
                                                     "2\n00:00:00,500 --> 00:00:01,000\nTwo\n\n")};
  const std::pair<const Recording*, const Recording*> cases[] = {{&mono, &stereo},         {&pcm16, &pcm24},
                                                                 {&gstMono, &gstStereo},   {&gstStereo, &gstMono},
                                                                 {&gstPcmMono, &gstPcmStereo}, {&pcm16, &mono},
                                                                 {&pcmFullHd, &aacCaptionsFullHd},
                                                                 {&alac16, &alac24},         {&alac24, &alac16},
                                                                 {&alacStereo, &alac16},     {&alac16, &alacStereo}};
  for (const auto& [damagedKind, referenceKind] : cases)
    RepairEachCut(CameraFile(*damagedKind, 2), CameraFile(*referenceKind, 1),
                  [](const RepairOutcome& o, uint64_t, const std::string& output) { ExpectRefused(o, output, ""); });
}

// `data`, the media data of `original` damaged from byte `damageAt` on, repaired with `reference`:
// every sample in front of the damage comes back.
void ExpectKeptInFrontOfDamage(const std::string& original, const std::string& reference,
                               const std::vector<uint8_t>& data, uint64_t damageAt) {
  TempDir dir;
  const std::string damaged = dir.Path("damaged" + original.substr(original.rfind('.'))), output = dir.Path("out.mp4");
  ASSERT_TRUE(WriteAll(damaged, data));
  const RepairOutcome o = RepairCapturingLog(damaged, reference, output);
  ASSERT_EQ(o.result, 0) << o.log;
  const ProbedStreams originalProbe = Probe(original), outputProbe = Probe(output);
  const auto want = StreamPackets(originalProbe.packets), got = StreamPackets(outputProbe.packets);
  ASSERT_EQ(got.size(), want.size());
  for (size_t s = 0; s < want.size(); s++) {
    size_t before = 0;
    for (const PacketInfo& p : originalProbe.packets)
      if (p.stream == static_cast<int>(s) && p.pos >= 0 && static_cast<uint64_t>(p.pos + p.size) <= damageAt) before++;
    ASSERT_GE(got[s].size(), before) << "stream " << s;
    for (size_t k = 0; k < before; k++) ASSERT_EQ(got[s][k], want[s][k]) << "stream " << s << " packet " << k;
  }
  EXPECT_EQ(ReadAll(damaged), data);
}

// The media data of `original` up to the end of its last media data box, with `count` zero bytes
// from `zerosAt`.
void ExpectKeptInFrontOfZeros(const std::string& original, const std::string& reference, uint64_t zerosAt,
                              uint64_t count) {
  SCOPED_TRACE(std::to_string(count) + " zeros at " + std::to_string(zerosAt));
  std::vector<uint8_t> data = ReadAll(original);
  const std::vector<fftest::Box> mdats = TopBoxes(data, "mdat");
  ASSERT_FALSE(mdats.empty());
  data.resize(mdats.back().offset + mdats.back().size);
  std::fill(data.begin() + static_cast<std::ptrdiff_t>(zerosAt),
            data.begin() + static_cast<std::ptrdiff_t>(zerosAt + count), 0);
  ExpectKeptInFrontOfDamage(original, reference, data, zerosAt);
}

const std::string kNoisyPictures = "-c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p ";
const std::string kNoisyPicturesInput =
    "-f lavfi -i testsrc2=size=320x240:rate=30:duration=4:alpha=%V,noise=alls=20:allf=t:all_seed=%V ";

// ALAC of the reference's own kind with zeros in the middle of its media data: the bytes the scan
// skips as damage, the tail of the zeros and the inside of a whole frame behind them, read as three
// frames of another sample size or channel count, and the reference was refused (result 6). The
// frames of its own kind are stepped over and no frame opens inside the zeros.
TEST(Mp4LayoutTest, AlacOfItsOwnKindBehindZerosIsRepaired) {
  // Silence for the first half, pink noise behind it.
  const Recording halfSilent{"layout_alac_half_silent", "mov", kNoisyPictures + "-c:a alac",
                             kNoisyPicturesInput + "-f lavfi -i anoisesrc=a=0.1:c=pink:r=48000:seed=%V:d=4,"
                                                   "volume=enable=lt(t\\,2.0):volume=0,aformat=channel_layouts=stereo"};
  const std::string original = CameraFile(halfSilent, 1);
  const std::vector<fftest::Box> mdats = TopBoxes(ReadAll(original), "mdat");
  ASSERT_EQ(mdats.size(), 1u);
  const uint64_t zeros = 16384, body = mdats[0].offset + mdats[0].header;
  ExpectKeptInFrontOfZeros(original, CameraFile(halfSilent, 2), body + (mdats[0].size - mdats[0].header) / 2 - zeros / 2,
                           zeros);
}

// Zeros over the end of a picture and the head of the ALAC frame behind it: the picture in front
// of that one was read as one whose unit length damage raised (nothing that the scan recognises
// follows it, and the bytes of its claim read as a sound frame across its end), and it was lost.
// A picture whose end zeros wrote over follows it: it is kept.
TEST(Mp4LayoutTest, APictureInFrontOfOneThatZerosCutIsKept) {
  const Recording alac24{"layout_alac24_noise", "mov", kNoisyPictures + "-c:a alac -sample_fmt s32p",
                         kNoisyPicturesInput + "-f lavfi -i anoisesrc=a=0.1:c=pink:r=48000:seed=%V:d=4"};
  const std::string original = CameraFile(alac24, 1), reference = CameraFile(alac24, 2);
  const std::vector<PacketInfo> packets = Packets(original);
  // Pictures, then a frame, from the middle on: the zeros take the second picture's last 600 bytes
  // and the frame's first 400.
  int cases = 0;
  for (size_t i = packets.size() / 2; i + 2 < packets.size() && cases < 3; i++) {
    const PacketInfo &first = packets[i], &second = packets[i + 1], &frame = packets[i + 2];
    if (first.stream != 0 || second.stream != 0 || frame.stream != 1 || second.pos != first.pos + first.size ||
        frame.pos != second.pos + second.size)
      continue;
    ExpectKeptInFrontOfZeros(original, reference, static_cast<uint64_t>(frame.pos - 600), 1000);
    cases++;
  }
  EXPECT_EQ(cases, 3);
}


// Zeros from inside a chunk of uncompressed sound that follows a picture (H.264, ALAC and 16-bit
// PCM): nothing that the scan recognises followed the picture, whose claim's bytes read as a sound
// frame across its end, and it was lost. Where uncompressed sound opens behind its claim, it is kept.
TEST(Mp4LayoutTest, APictureInFrontOfSoundThatZerosCutIsKept) {
  const Recording twoSounds{"layout_alac_pcm_noise", "mov",
                            "-map 0:v -map 1:a -map 1:a " + kNoisyPictures + "-c:a:0 alac -c:a:1 pcm_s16le",
                            kNoisyPicturesInput + "-f lavfi -i anoisesrc=a=0.1:c=pink:r=48000:seed=%V:d=4",
                            false, true};
  const std::string original = CameraFile(twoSounds, 1), reference = CameraFile(twoSounds, 2);
  const std::vector<PacketInfo> packets = Packets(original);
  int cases = 0;
  for (size_t i = packets.size() / 3; i + 1 < packets.size() && cases < 6; i++) {
    const PacketInfo &picture = packets[i], &chunk = packets[i + 1];
    if (picture.stream != 0 || chunk.stream != 2 || chunk.pos != picture.pos + picture.size) continue;
    ExpectKeptInFrontOfZeros(original, reference, static_cast<uint64_t>(chunk.pos + 800), 5000);
    cases++;
  }
  EXPECT_EQ(cases, 6);
}

// `original` cut inside a picture that follows another, at 24 places, repaired with `reference`:
// every sample in front of the cut comes back. With `zeros`, so it does where zeros write over the
// end of that picture and the head of the sample behind it instead.
void ExpectKeptInFrontOfCutPictures(const std::string& original, const std::string& reference, bool zeros) {
  const std::vector<PacketInfo> packets = Packets(original);
  const std::vector<uint8_t> data = ReadAll(original);
  // From behind the first frame of sound on, so that both tracks have samples in front of the cut.
  size_t i = 0;
  while (i < packets.size() && packets[i].stream != 1) i++;
  int cases = 0;
  for (; i + 1 < packets.size() && cases < 24; i++) {
    const PacketInfo &first = packets[i], &second = packets[i + 1];
    if (first.stream != 0 || second.stream != 0 || second.pos != first.pos + first.size) continue;
    const uint64_t cut = static_cast<uint64_t>(second.pos + second.size / 2);
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ExpectKeptInFrontOfDamage(original, reference,
                              std::vector<uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut)), cut);
    if (zeros && i + 2 < packets.size() && packets[i + 2].pos == second.pos + second.size)
      ExpectKeptInFrontOfZeros(original, reference, static_cast<uint64_t>(packets[i + 2].pos - 600), 1000);
    cases++;
  }
  EXPECT_EQ(cases, 24);
}

// A recording cut inside a picture that follows another: the picture in front, which the cut one
// follows, was read as one whose unit length damage raised (the bytes of its claim read as a sound
// frame across its end) and was lost with everything behind it. It is kept.
TEST(Mp4LayoutTest, APictureInFrontOfOneThatTheEndCutIsKept) {
  const Recording alacMono{"layout_alac_mono_16k_noise", "mov", kNoisyPictures + "-c:a alac",
                           kNoisyPicturesInput + "-f lavfi -i anoisesrc=a=0.1:c=pink:r=16000:seed=%V:d=4,"
                                                 "aformat=channel_layouts=mono"};
  ExpectKeptInFrontOfCutPictures(CameraFile(alacMono, 1), CameraFile(alacMono, 2), false);
}

// The same with pictures of noise more than four times the size of the reference's plain ones (the
// units of the picture cut too): the picture in front was lost where zeros wrote over the end of
// the one behind it.
TEST(Mp4LayoutTest, APictureFarLargerThanTheReferencesInFrontOfDamageIsKept) {
  const Recording busy{"layout_alac_mono_16k_noise_over_plain", "mov",
                       "-c:v libx264 -preset ultrafast -bf 0 -g 25 -pix_fmt yuv420p -c:a alac",
                       "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4,"
                       "geq=lum=lum(X\\,Y)+(%V-1)*(random(1)*200-100):cb=cb(X\\,Y):cr=cr(X\\,Y) "
                       "-f lavfi -i anoisesrc=a=0.1:c=pink:r=16000:seed=%V:d=4,aformat=channel_layouts=mono"};
  ExpectKeptInFrontOfCutPictures(CameraFile(busy, 3), CameraFile(busy, 1), true);
}

// A reference that holds only one kind of the recording's tracks. Of sound alone: the scan took
// sound and dropped every picture, with success reported (H.264 or HEVC beside AAC kept 3 to 5
// packets of sound, or failed as too little to repair; beside PCM, the pictures' bytes went into
// 394 to 437 chunks of noise); it is refused (result 6), as a reference of pictures alone is. A
// recording of sound alone or of pictures alone repairs with a reference of its kind; 16-bit PCM
// alone, which the muxer writes in one chunk, failed as too little to repair (result 5). A reference
// without the recording's second sound track (PCM beside AAC): its chunks were skipped as damage,
// 151 of 180 pictures and 181 of 283 frames of AAC kept, with success reported.
TEST(Mp4LayoutTest, AReferenceWithoutAKindOfTheRecordingsTracksIsRefused) {
  const std::string inputs = "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3:alpha=%V "
                             "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=3 ";
  const std::string h264 = "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p ";
  const std::string hevc = "-c:v libx265 -preset ultrafast -x265-params keyint=15:log-level=error -pix_fmt yuv420p ";
  const std::string aac = "-c:a aac -b:a 64k", pcm = "-c:a pcm_s16le -ac 2";
  const auto both = [&](const std::string& name, const std::string& ext, const std::string& video,
                        const std::string& audio) {
    return Recording{"layout_kinds_" + name, ext, "-map 0:v -map 1:a " + video + audio, inputs, false, audio == pcm};
  };
  const auto sound = [&](const std::string& name, const std::string& ext, const std::string& audio) {
    return Recording{"layout_kinds_" + name + "_sound", ext, "-map 1:a " + audio, inputs, false, audio == pcm};
  };
  const auto pictures = [&](const std::string& name, const std::string& ext, const std::string& video) {
    return Recording{"layout_kinds_" + name + "_pictures", ext, "-map 0:v " + video, inputs};
  };
  const Recording h264Aac = both("h264_aac", "mp4", h264, aac), hevcAac = both("hevc_aac", "mp4", hevc, aac);
  const Recording h264Pcm = both("h264_pcm", "mov", h264, pcm), hevcPcm = both("hevc_pcm", "mov", hevc, pcm);
  const Recording aacAlone = sound("aac", "mp4", aac), pcmAlone = sound("pcm", "mov", pcm);
  const Recording h264Alone = pictures("h264", "mp4", h264), hevcAlone = pictures("hevc", "mp4", hevc);
  const Recording hevcMovAlone = pictures("hevc", "mov", hevc);
  const Recording h264AacMov = both("h264_aac", "mov", h264, aac);
  const Recording h264AacPcm{"layout_kinds_h264_aac_pcm", "mov",
                             "-map 0:v -map 1:a -map 1:a " + h264 + "-c:a:0 aac -b:a 64k -c:a:1 pcm_s16le", inputs,
                             false, true};
  struct Case {
    const Recording *damaged, *reference;
    std::vector<int> kept;  // empty: refused
  };
  const Case cases[] = {{&h264Aac, &aacAlone, {}},      {&hevcAac, &aacAlone, {}},
                        {&h264Pcm, &pcmAlone, {}},      {&hevcPcm, &pcmAlone, {}},
                        {&h264Aac, &h264Alone, {}},     {&hevcPcm, &hevcMovAlone, {}},
                        {&h264AacPcm, &h264AacMov, {}},
                        {&aacAlone, &aacAlone, {0}},    {&pcmAlone, &pcmAlone, {0}},
                        {&h264Alone, &h264Alone, {0}},  {&hevcAlone, &hevcAlone, {0}},
                        {&hevcMovAlone, &hevcMovAlone, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged->name + " with " + c.reference->name);
    const std::string recorded = CameraFile(*c.damaged, 2);
    RepairEachCut(recorded, CameraFile(*c.reference, 1),
                  [&](const RepairOutcome& o, uint64_t cut, const std::string& output) {
                    if (c.kept.empty()) return ExpectRefused(o, output, "");
                    ASSERT_EQ(o.result, 0) << o.log;
                    ExpectKeptStreams(recorded, output, c.kept, static_cast<int64_t>(cut), c.damaged == &pcmAlone);
                  });
  }
}

// Two lenses of one codec and parameters with their audio, as a dual-lens camera records them.
const Recording kSmallTwoLenses{"layout_two_lenses", "mp4",
                                "-map 0:v -map 1:v -map 2:a -c:v libx264 -preset ultrafast -bf 0 -g 15 "
                                "-pix_fmt yuv420p -c:a aac -b:a 32k",
                                "-f lavfi -i testsrc2=size=96x64:rate=30:duration=1:alpha=%V "
                                "-f lavfi -i testsrc=size=96x64:rate=30:duration=1:decimals=%V "
                                "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=1"};

// Boxes of the camera's own in front of the media data, the media data in two boxes, chunks of
// several samples, and a dual-lens camera's file (two lenses, audio, motion packets) with them.
// The camera's marker box and trailer stay behind the moov.
TEST(Mp4LayoutTest, CameraBoxLayouts) {
  struct Case {
    CameraLayout layout;
    std::string name;
    bool twoLensesWithMotion;
  };
  CameraLayout boxes;
  boxes.boxesBeforeMediaData = {"uuid", "free"};
  CameraLayout twoBoxes;
  twoBoxes.twoMediaDataBoxes = true;
  CameraLayout chunks;
  chunks.samplesPerChunk = 4;
  CameraLayout lenses;
  lenses.boxesBeforeMediaData = {"uuid", "free"};
  lenses.samplesPerChunk = 5;
  const Case cases[] = {{boxes, "uuid-free", false},
                        {twoBoxes, "two-mdat", false},
                        {chunks, "chunks-of-4", false},
                        {lenses, "uuid-free-chunks-of-5", true}};
  auto file = [](const Case& c, int variant) {
    if (!c.twoLensesWithMotion) return LayoutFile(kSmallH264Aac, variant, c.layout, c.name);
    return LayoutFileOf(DualLensFile(CameraFile(kSmallTwoLenses, variant)), c.layout, c.name);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string original = file(c, 2);
    if (c.twoLensesWithMotion) ASSERT_EQ(StreamCodecs(original).size(), 4u);
    ExpectRepairedLayout(original, file(c, 1), false);
  }
}

// H.264 at 29.97 pictures a second with uncompressed or companded audio.
Recording PcmRecording(const std::string& name, const std::string& codec, int rate, int channels, int seconds) {
  std::string duration = std::to_string(seconds);
  return Recording{"layout_pcm_" + name + (seconds == 1 ? "" : "_" + duration + "s"), "mov",
                   "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -c:a " + codec + " -ac " +
                       std::to_string(channels),
                   "-f lavfi -i testsrc2=size=96x64:rate=30000/1001:duration=" + duration +
                       ":alpha=%V -f lavfi -i sine=frequency=%V00:sample_rate=" + std::to_string(rate) +
                       ":duration=" + duration,
                   false, true};
}

// Uncompressed and companded audio of every sound description version, in chunks of a fixed or
// a varying number of frames, and the old sample size 1 that counts frames.
TEST(Mp4LayoutTest, UncompressedAudioOfEveryKind) {
  auto recording = [](const std::string& name, const std::string& codec, int rate, int channels) {
    return PcmRecording(name, codec, rate, channels, 1);
  };
  struct Case {
    Recording recording;
    CameraLayout layout;
    std::string name;
  };
  CameraLayout frameAligned;  // 48 kHz at 29.97 pictures a second
  frameAligned.fixedSizeChunkFrames = {1602, 1601, 1602, 1601, 1602};
  CameraLayout frameAligned8k;
  frameAligned8k.fixedSizeChunkFrames = {267, 267, 267, 267, 266};
  frameAligned8k.sizeOneCountsFrames = true;
  CameraLayout sizeOne;
  sizeOne.fixedSizeChunkFrames = {1600};
  sizeOne.sizeOneCountsFrames = true;
  const Case cases[] = {
      {recording("s16", "pcm_s16le", 48000, 2), frameAligned, "frame-aligned"},
      {recording("ulaw", "pcm_mulaw", 8000, 2), frameAligned8k, "frame-aligned-size-one"},
      {recording("alaw", "pcm_alaw", 8000, 1), frameAligned8k, "frame-aligned-size-one"},
      {recording("s24_v1", "pcm_s24le", 48000, 2), sizeOne, "size-one"},
      {recording("s16_v2", "pcm_s16le", 96000, 2), sizeOne, "size-one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recording.name + " " + c.name);
    std::string reference = LayoutFile(c.recording, 1, c.layout, c.name);
    std::string original = LayoutFile(c.recording, 2, c.layout, c.name);
    ExpectRepairedLayout(original, reference, true);
  }
}

// A camera file's bytes in front of its media data box, then `body` in place of that box and what
// follows it: the file a camera leaves with other boxes around its media data and no index.
std::vector<uint8_t> WithMediaData(const std::vector<uint8_t>& data, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(TopBox(data, "mdat").offset));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The samples of a camera file's media data, split where its packets at `splits` (file positions)
// begin.
std::vector<std::vector<uint8_t>> MediaDataPieces(const std::vector<uint8_t>& data, std::vector<int64_t> splits) {
  const fftest::Box mdat = TopBox(data, "mdat");
  splits.insert(splits.begin(), static_cast<int64_t>(mdat.offset + mdat.header));
  splits.push_back(static_cast<int64_t>(mdat.offset + mdat.size));
  std::vector<std::vector<uint8_t>> pieces;
  for (size_t i = 0; i + 1 < splits.size(); i++)
    pieces.emplace_back(data.begin() + splits[i], data.begin() + splits[i + 1]);
  return pieces;
}

// Positions of the packets that begin a third and two thirds into the file's packets.
std::vector<int64_t> ThirdsOfThePackets(const std::string& path) {
  std::vector<int64_t> starts;
  for (const PacketAt& p : ProbedPackets(path)) starts.push_back(p.pos);
  std::sort(starts.begin(), starts.end());
  return {starts[starts.size() / 3], starts[starts.size() * 2 / 3]};
}

// A media data box of `body` whose size field says `stated` (0: the box's own size).
std::vector<uint8_t> MediaDataBox(const std::vector<uint8_t>& body, uint32_t stated = 0) {
  std::vector<uint8_t> box = fftest::MakeBox("mdat", body);
  if (stated) fftest::WriteBe32(box.data(), stated);
  return box;
}

// A picture preview as cameras keep one: a JPEG image, in a media data box of its own.
std::vector<uint8_t> PreviewJpeg(const TempDir& dir) {
  const std::string path = dir.Path("preview.jpg");
  if (!fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=160x120", "-frames:v", "1", path})) return {};
  return ReadAll(path);
}

void Append(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  out->insert(out->end(), bytes.begin(), bytes.end());
}

// A picture preview in a media data box of its own (padded with zeros or not, free space behind
// it) in front of the recording's media data, whose box may state the size the camera planned: the
// preview is no sound, and the boxes' headers are no part of a picture. (That size's first bytes
// read as a unit length of 6 that spans its last bytes and the box type.)
TEST(Mp4LayoutTest, PreviewInFrontOfTheMediaDataIsNoSample) {
  TempDir dir;
  const std::vector<uint8_t> jpeg = PreviewJpeg(dir);
  ASSERT_FALSE(jpeg.empty());
  std::vector<uint8_t> padded = jpeg;
  padded.resize(jpeg.size() + 100, 0);
  struct Case {
    Recording recording;
    std::vector<uint8_t> preview;
    bool freeSpaceBehind;
    uint32_t statedSize;
    std::string name;
  };
  const Recording alaw = PcmRecording("alaw", "pcm_alaw", 8000, 1, 1);
  const Recording s16 = PcmRecording("s16", "pcm_s16le", 48000, 2, 1);
  const Case cases[] = {{alaw, jpeg, false, 0, "a-law, preview"},
                        {alaw, padded, false, 0, "a-law, padded preview"},
                        {s16, jpeg, true, 0x000663EC, "16-bit, preview, free space, planned size"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = CameraFile(c.recording, 2), reference = CameraFile(c.recording, 1);
    const std::vector<uint8_t> data = ReadAll(original);
    std::vector<uint8_t> body = MediaDataBox(c.preview);
    if (c.freeSpaceBehind) Append(&body, fftest::MakeBox("free", std::vector<uint8_t>(4096, 0)));
    Append(&body, MediaDataBox(MediaDataPieces(data, {})[0], c.statedSize));
    const std::vector<uint8_t> damagedBytes = WithMediaData(data, body);
    const std::string damaged = dir.Path("damaged.mov"), output = dir.Path("out.mov");
    WriteAll(damaged, damagedBytes);
    RepairOutcome o = RepairCapturingLog(damaged, reference, output);
    ASSERT_EQ(o.result, 0) << o.log;
    ExpectKeptStreams(original, output, {0, 1}, static_cast<int64_t>(TopBox(data, "moov").offset));
  }
}

// Several media data boxes with boxes of other data between them, or the camera's marker box and
// metadata trailer behind them: no chunk of uncompressed sound takes their bytes in, and the damaged
// file's own trailer stays out of the samples (the output ends with it). A trailer cut short behind
// the marker box is no sample either: the last chunk of sound took in the marker box and the bytes
// of the trailer (1536 bytes of 16-bit sound became 1598), and an MPEG-4 recording lost its last
// picture and three sound frames; so too behind a media data box of size 0.
TEST(Mp4LayoutTest, BoxesBetweenAndBehindTheMediaDataAreNoSound) {
  TempDir dir;
  enum Layout {
    kSkipBetween,
    kTrailerBehind,
    kMarkerBehind,
    kTrailerBehindToTheEnd,
    kTrailerCutShort,
    kTrailerCutShortToTheEnd
  };
  struct Case {
    Recording recording;
    Layout layout;
    std::string name;
  };
  const Recording alaw = PcmRecording("alaw", "pcm_alaw", 8000, 1, 1);
  const Recording s16 = PcmRecording("s16", "pcm_s16le", 48000, 2, 1);
  const Recording mpeg4{"layout_mpeg4_aac", "mp4", "-c:v mpeg4 -q:v 4 -bf 1 -g 15 -c:a aac -b:a 48k",
                        "-f lavfi -i testsrc2=size=160x80:rate=30:duration=2:alpha=%V "
                        "-f lavfi -i sine=frequency=%V00:sample_rate=44100:duration=2"};
  const Case cases[] = {{s16, kSkipBetween, "16-bit, skip boxes between"},
                        {alaw, kSkipBetween, "a-law, skip boxes between"},
                        {alaw, kTrailerBehind, "a-law, marker box and trailer behind"},
                        {alaw, kMarkerBehind, "a-law, marker box behind"},
                        {s16, kTrailerBehindToTheEnd, "16-bit, marker box and trailer behind a box of size 0"},
                        {s16, kTrailerCutShort, "16-bit, marker box and a trailer cut short behind"},
                        {alaw, kTrailerCutShort, "a-law, marker box and a trailer cut short behind"},
                        {mpeg4, kTrailerCutShort, "MPEG-4 and AAC, marker box and a trailer cut short behind"},
                        {s16, kTrailerCutShortToTheEnd, "16-bit, a trailer cut short behind a box of size 0"},
                        {mpeg4, kTrailerCutShortToTheEnd, "MPEG-4 and AAC, a trailer cut short behind a size of 0"}};
  std::vector<uint8_t> skip(400);
  for (size_t i = 0; i < skip.size(); i++) skip[i] = static_cast<uint8_t>(i % 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = CameraFile(c.recording, 2), reference = CameraFile(c.recording, 1);
    const std::vector<uint8_t> data = ReadAll(original);
    const fftest::Box moov = TopBox(data, "moov");
    std::vector<uint8_t> body;
    if (c.layout == kSkipBetween) {
      for (const std::vector<uint8_t>& piece : MediaDataPieces(data, ThirdsOfThePackets(original))) {
        Append(&body, MediaDataBox(piece));
        Append(&body, fftest::MakeBox("skip", skip));
      }
    } else {
      Append(&body, MediaDataBox(MediaDataPieces(data, {})[0]));
      // A size of 0: the box runs to the end of the file.
      if (c.layout == kTrailerBehindToTheEnd || c.layout == kTrailerCutShortToTheEnd)
        fftest::WriteBe32(body.data(), 0);
      // The marker box and trailer behind the original's moov.
      const auto tail = data.begin() + static_cast<std::ptrdiff_t>(moov.offset + moov.size);
      const bool cutShort = c.layout == kTrailerCutShort || c.layout == kTrailerCutShortToTheEnd;
      const auto end = c.layout == kMarkerBehind ? tail + 52
                       : cutShort                ? tail + 52 + (data.end() - tail - 52) / 2
                                                 : data.end();
      body.insert(body.end(), tail, end);
      ASSERT_TRUE(std::equal(tail + 4, tail + 8, "zort"));
    }
    const std::vector<uint8_t> damagedBytes = WithMediaData(data, body);
    const std::string damaged = dir.Path("damaged.mov"), output = dir.Path("out.mov");
    WriteAll(damaged, damagedBytes);
    RepairOutcome o = RepairCapturingLog(damaged, reference, output);
    ASSERT_EQ(o.result, 0) << o.log;
    ExpectKeptStreams(original, output, {0, 1}, static_cast<int64_t>(moov.offset));
    EXPECT_EQ(ReadAll(damaged), damagedBytes);
    EXPECT_EQ(TrailerSize(output), TrailerSize(reference));
  }
}

// Zeros where a media data box's last samples were (unwritten space), free space and the next
// media data box, which states the size the camera planned: the pictures behind take in no byte of
// the boxes' headers (the size's first bytes read as a unit length of 6 that spans its last bytes
// and the box type); every picture of the output is one of the original's, in its order.
TEST(Mp4LayoutTest, ZerosInFrontOfFreeSpaceAndAMediaDataBoxAreNoPicture) {
  TempDir dir;
  const Recording recording = PcmRecording("alaw", "pcm_alaw", 8000, 1, 1);
  const std::string original = CameraFile(recording, 2), reference = CameraFile(recording, 1);
  const std::vector<uint8_t> data = ReadAll(original);
  // Split in front of a picture.
  int64_t split = -1;
  const std::vector<PacketAt> packets = ProbedPackets(original);
  for (size_t i = packets.size() / 2; i < packets.size() && split < 0; i++)
    if (packets[i].stream == 0) split = packets[i].pos;
  ASSERT_GT(split, 0);
  std::vector<std::vector<uint8_t>> pieces = MediaDataPieces(data, {split});
  std::fill(pieces[0].end() - 500, pieces[0].end(), 0);
  std::vector<uint8_t> body = MediaDataBox(pieces[0]);
  Append(&body, fftest::MakeBox("free", std::vector<uint8_t>(4096, 0)));
  Append(&body, MediaDataBox(pieces[1], 0x000663EC));
  const std::string damaged = dir.Path("damaged.mov"), output = dir.Path("out.mov");
  WriteAll(damaged, WithMediaData(data, body));
  RepairOutcome o = RepairCapturingLog(damaged, reference, output);
  ASSERT_EQ(o.result, 0) << o.log;
  const auto want = StreamPackets(Packets(original)), got = StreamPackets(Packets(output));
  ASSERT_EQ(got.size(), want.size());
  auto bytes = [](const std::string& item) { return item.substr(0, item.find('@')); };
  size_t w = 0;
  for (const std::string& picture : got[0]) {
    while (w < want[0].size() && bytes(want[0][w]) != bytes(picture)) w++;
    ASSERT_LT(w, want[0].size()) << "a picture that is none of the original's: " << picture;
    w++;
  }
  // The pictures of the second box from its first keyframe on.
  size_t behind = 0;
  bool keyframe = false;
  for (const PacketAt& p : packets)
    if (p.stream == 0 && p.pos >= split && (keyframe = keyframe || p.key)) behind++;
  EXPECT_GE(got[0].size(), behind);
}

// Byte ranges (offset, size) of the chunks of a track of fixed-size samples, from its tables.
std::vector<std::pair<int64_t, int64_t>> FixedSizeChunks(const std::vector<uint8_t>& data, int track) {
  std::string stbl = "moov/trak#" + std::to_string(track) + "/mdia/minf/stbl/";
  fftest::Box stco, stsc, stsz;
  std::vector<std::pair<int64_t, int64_t>> chunks;
  if (!fftest::FindBox(data, stbl + "stco", &stco) || !fftest::FindBox(data, stbl + "stsc", &stsc) ||
      !fftest::FindBox(data, stbl + "stsz", &stsz))
    return chunks;
  const uint8_t* o = data.data() + stco.offset + stco.header;
  const uint8_t* c = data.data() + stsc.offset + stsc.header;
  uint32_t sampleSize = fftest::ReadBe32(data.data() + stsz.offset + stsz.header + 4);
  uint32_t count = fftest::ReadBe32(o + 4), entries = fftest::ReadBe32(c + 4);
  for (uint32_t i = 0, e = 0; i < count; i++) {
    while (e + 1 < entries && fftest::ReadBe32(c + 8 + 12 * (e + 1)) <= i + 1) e++;
    chunks.push_back({fftest::ReadBe32(o + 8 + 4 * i), int64_t(fftest::ReadBe32(c + 12 + 12 * e)) * sampleSize});
  }
  return chunks;
}

// A region of the media data lost under uncompressed audio (zeros that a file-system check left,
// shorter or longer than an audio chunk): the zeros are no silence; every intact sample before
// and behind them is kept, video from its next keyframe.
TEST(Mp4LayoutTest, LostRegionUnderUncompressedAudio) {
  Recording recording = PcmRecording("s16", "pcm_s16le", 48000, 2, 4);
  CameraLayout frameAligned;
  frameAligned.fixedSizeChunkFrames = {1602, 1601, 1602, 1601, 1602};
  std::string reference = LayoutFile(recording, 1, frameAligned, "frame-aligned");
  std::string original = LayoutFile(recording, 2, frameAligned, "frame-aligned");
  std::vector<uint8_t> data = ReadAll(original);
  const int64_t body = static_cast<int64_t>(TopBox(data, "moov").offset);
  std::vector<PacketInfo> packets = Packets(original);
  std::vector<bool> keyframes = KeyframeFlags(original);
  ASSERT_EQ(keyframes.size(), packets.size());
  std::vector<std::pair<int64_t, int64_t>> audioChunks = FixedSizeChunks(data, 1);
  ASSERT_FALSE(audioChunks.empty());
  const int64_t kib = 1024;
  const std::pair<int64_t, int64_t> regions[] = {{body / 3, body / 3 + 4 * kib}, {body / 4, body / 4 + 300 * kib}};
  for (const auto& region : regions) {
    SCOPED_TRACE(std::to_string(region.first) + "-" + std::to_string(region.second));
    std::vector<uint8_t> damagedBytes(data.begin(), data.begin() + body);
    std::fill(damagedBytes.begin() + region.first, damagedBytes.begin() + region.second, 0);
    TempDir dir;
    std::string damaged = dir.Path("damaged.mov");
    WriteAll(damaged, damagedBytes);
    std::string output = dir.Path("out.mov");
    RepairOutcome o = RepairCapturingLog(damaged, reference, output);
    ASSERT_EQ(o.result, 0) << o.log;
    auto before = [&](int64_t pos, int64_t size) { return pos + size <= region.first; };
    auto behind = [&](int64_t pos) { return pos >= region.second && pos < body; };
    // Video: every picture wholly before the region, then every one behind it from its next
    // keyframe; the lost time is not known, so times are not compared.
    std::vector<std::string> want, got;
    bool resumed = false;
    for (size_t i = 0; i < packets.size(); i++) {
      const PacketInfo& p = packets[i];
      if (p.stream != 0) continue;
      resumed = resumed || (behind(p.pos) && keyframes[i]);
      if (before(p.pos, p.size) || (behind(p.pos) && resumed)) want.push_back(std::to_string(p.size) + " " + p.hash);
    }
    for (const PacketInfo& p : Packets(output))
      if (p.stream == 0) got.push_back(std::to_string(p.size) + " " + p.hash);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    // Audio: the bytes of every chunk wholly before or behind the region, in order, and no others
    // (the zeros are no silence).
    std::vector<uint8_t> audio;
    for (const auto& chunk : audioChunks)
      if (before(chunk.first, chunk.second) || behind(chunk.first))
        audio.insert(audio.end(), data.begin() + chunk.first, data.begin() + chunk.first + chunk.second);
    std::string wantAudio = dir.Path("want.raw"), gotAudio = dir.Path("got.raw");
    WriteAll(wantAudio, audio);
    ASSERT_EQ(mp4repair_test::Run("ffmpeg -v error -ignore_editlist 1 -i '" + output + "' -map 0:a -c copy -f s16le '" +
                                  gotAudio + "'"),
              0);
    EXPECT_EQ(ReadAll(gotAudio).size(), audio.size());
    EXPECT_EQ(Checksum(gotAudio), Checksum(wantAudio));
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
  }
}

// 24-bit PCM from GStreamer's qtmux beside H.264: chunks of twelve buffers of 1024 frames.
Recording GstPcm24(const std::string& name, const std::string& sound) {
  return {"layout_gst_pcm24_" + name, "mov",
          "videotestsrc num-buffers=120 pattern=ball background-color=0xff20%V040 ! "
          "video/x-raw,width=160,height=120,framerate=30/1 ! x264enc key-int-max=30 ! h264parse ! "
          "qtmux name=m ! filesink location=%O audiotestsrc num-buffers=180 freq=%V37.3 volume=0.6 "
          "samplesperbuffer=1024 ! audio/x-raw,format=" + sound + " ! m.",
          "", true, true};
}

// The bytes of the sound track's samples in `path`, through a file in `dir`.
void SoundBytes(const std::string& path, const TempDir& dir, std::vector<uint8_t>* bytes) {
  const std::string raw = dir.Path("sound.raw");
  ASSERT_EQ(mp4repair_test::Run("ffmpeg -v error -y -ignore_editlist 1 -i '" + path + "' -map 0:a -c copy -f data '" +
                                raw + "'"),
            0);
  *bytes = ReadAll(raw);
}

// The first `body` bytes of `data` with the bytes from `at` to `end` cut out, repaired with the
// reference into dir's "out.mov".
void RepairWithHole(const std::vector<uint8_t>& data, int64_t body, int64_t at, int64_t end,
                    const std::string& reference, const TempDir& dir) {
  std::vector<uint8_t> damagedBytes(data.begin(), data.begin() + body);
  damagedBytes.erase(damagedBytes.begin() + at, damagedBytes.begin() + end);
  const std::string damaged = dir.Path("damaged.mov");
  WriteAll(damaged, damagedBytes);
  RepairOutcome o = RepairCapturingLog(damaged, reference, dir.Path("out.mov"));
  ASSERT_EQ(o.result, 0) << o.log;
}

// Frames of the repaired sound `got` in runs of 64 that lie in the original's `want` in step with
// its frames of `frame` bytes, and those in runs that do not.
std::pair<int64_t, int64_t> FramesInStep(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got,
                                         int64_t frame) {
  // The original's frames by the bytes of the four from each.
  std::unordered_multimap<std::string, size_t> starts;
  for (size_t at = 0; at + 4 * frame <= want.size(); at += frame)
    starts.emplace(std::string(want.begin() + at, want.begin() + at + 4 * frame), at);
  const size_t run = 64 * frame, key = 4 * frame;
  int64_t inStep = 0, outOfStep = 0;
  for (size_t k = 0; k + run <= got.size(); k += run) {
    const auto places = starts.equal_range(std::string(got.begin() + k, got.begin() + k + key));
    bool found = false;
    for (auto at = places.first; at != places.second && !found; ++at)
      found = at->second + run <= want.size() && std::equal(got.begin() + k, got.begin() + k + run,
                                                             want.begin() + at->second);
    (found ? inStep : outOfStep) += 64;
  }
  return {inStep, outOfStep};
}

// A hole (bytes lost, no whole number of sound frames) inside a chunk of 24-bit PCM, or inside the
// pictures in front of it: the chunk's frames in front of the hole and those behind it are kept in
// step, the sound behind it too, and no bytes out of step (which play as loud noise); behind a
// hole inside the chunk the pictures go on.
TEST(Mp4LayoutTest, HoleOutOfStepWithPcmFrames) {
  struct Case {
    Recording recording;
    int64_t frame;
  };
  const Case cases[] = {{GstPcm24("stereo", "S24LE,rate=48000,channels=2"), 6},
                        {GstPcm24("mono", "S24BE,rate=44100,channels=1"), 3}};
  for (const Case& c : cases) {
    const std::string original = CameraFile(c.recording, 2), reference = CameraFile(c.recording, 1);
    std::vector<uint8_t> data = ReadAll(original);
    const int64_t body = static_cast<int64_t>(TopBox(data, "moov").offset);
    std::vector<std::pair<int64_t, int64_t>> audioChunks = FixedSizeChunks(data, 1);
    ASSERT_GE(audioChunks.size(), 4u);
    const auto& cut = audioChunks[audioChunks.size() / 2];
    TempDir dir;
    std::vector<uint8_t> want;
    ASSERT_NO_FATAL_FAILURE(SoundBytes(original, dir, &want));
    auto pictures = [](const std::string& path) {
      const std::vector<PacketInfo> packets = Packets(path);
      return std::count_if(packets.begin(), packets.end(), [](const PacketInfo& p) { return p.stream == 0; });
    };
    const struct {
      int64_t hole, at;
    } holes[] = {{512, cut.first + cut.second / 3}, {4097, cut.first + cut.second / 3}, {512, cut.first - 528}};
    for (const auto& [hole, at] : holes) {
      SCOPED_TRACE(c.recording.name + " hole of " + std::to_string(hole) + " at " + std::to_string(at));
      ASSERT_NE(hole % c.frame, 0);
      ASSERT_NO_FATAL_FAILURE(RepairWithHole(data, body, at, at + hole, reference, dir));
      const std::string output = dir.Path("out.mov");
      std::vector<uint8_t> got;
      ASSERT_NO_FATAL_FAILURE(SoundBytes(output, dir, &got));
      const auto [inStep, outOfStep] = FramesInStep(want, got, c.frame);
      const int64_t frames = static_cast<int64_t>(want.size()) / c.frame;
      // Only the runs across the two joins; all but the hole's frames and a few runs beside it.
      EXPECT_LE(outOfStep, 2 * 64);
      EXPECT_GE(inStep, frames - hole / c.frame - 8 * 64);
      // The pictures behind the chunk go on without waiting for a keyframe.
      if (at > cut.first) EXPECT_EQ(pictures(output), pictures(original));
    }
  }
}

// A hole across chunks of 16- and 24-bit stereo PCM: from the pictures in front of a chunk, or from
// inside one, into the next chunk or the one behind it. Where it puts the sound out of step by whole
// samples (which read as sound with the channels turned), or takes in a chunk's tail behind the
// claim, every run of frames kept lies in step with the original.
TEST(Mp4LayoutTest, HoleAcrossPcmChunks) {
  struct Case {
    Recording recording;
    int64_t frame, sample;
  };
  const Case cases[] = {{GstPcm24("s16_stereo", "S16LE,rate=48000,channels=2"), 4, 2},
                        {GstPcm24("stereo", "S24LE,rate=48000,channels=2"), 6, 3}};
  for (const Case& c : cases) {
    const std::string original = CameraFile(c.recording, 2), reference = CameraFile(c.recording, 1);
    std::vector<uint8_t> data = ReadAll(original);
    const int64_t body = static_cast<int64_t>(TopBox(data, "moov").offset);
    std::vector<std::pair<int64_t, int64_t>> chunks = FixedSizeChunks(data, 1);
    ASSERT_GE(chunks.size(), 8u);
    const size_t i = chunks.size() / 3;
    const auto &cut = chunks[i], &next = chunks[i + 1], &later = chunks[i + 2];
    TempDir dir;
    std::vector<uint8_t> want;
    ASSERT_NO_FATAL_FAILURE(SoundBytes(original, dir, &want));
    // The hole's end, moved on to where the bytes from `from` on lie `phase` bytes past a frame of
    // the chunk at `begin`.
    auto endAt = [&](int64_t e, int64_t from, int64_t begin, int64_t phase) {
      return e + ((phase - (e - begin + from)) % c.frame + c.frame) % c.frame;
    };
    const int64_t front = cut.first - 100, inside = cut.first + cut.second / 3;
    // Behind a picture that the hole cut, the claim begins a sample out of step with the chunk's tail.
    const int64_t e1 = endAt(next.first + next.second / 3, cut.first - front, next.first, c.sample);
    // Inside a chunk: the frames in front of the hole and the next chunk's tail a sample apart.
    const int64_t b2 = next.first + next.second / 3;
    const int64_t rest = next.first + next.second - b2 + inside - cut.first - c.sample;
    const int64_t e2 = b2 + (rest % c.frame + c.frame) % c.frame;
    // Inside a chunk, into the one behind the next: the claim ends inside that one's tail.
    const int64_t e3 = endAt(later.first + later.second / 6, 0, later.first, 1);
    const std::pair<int64_t, int64_t> holes[] = {{front, e1}, {inside, e2}, {inside, e3}};
    for (const auto& [at, e] : holes) {
      const int64_t hole = e - at;
      SCOPED_TRACE(c.recording.name + " hole of " + std::to_string(hole) + " at " + std::to_string(at));
      ASSERT_NO_FATAL_FAILURE(RepairWithHole(data, body, at, e, reference, dir));
      std::vector<uint8_t> got;
      ASSERT_NO_FATAL_FAILURE(SoundBytes(dir.Path("out.mov"), dir, &got));
      const auto [inStep, outOfStep] = FramesInStep(want, got, c.frame);
      const int64_t frames = static_cast<int64_t>(want.size()) / c.frame;
      // Only the runs across the joins; all but the hole's frames and a few runs beside it.
      EXPECT_LE(outOfStep, 2 * 64);
      EXPECT_GE(inStep, frames - hole / c.frame - 8 * 64);
    }
  }
}

// H.264 with B-pictures and stereo PCM from ffmpeg's mov muxer: chunks of 1024 and 2048 frames in turn.
Recording FfmpegPcm(const std::string& name, const std::string& codec) {
  return {"layout_ffmpeg_pcm_" + name, "mov",
          "-c:v libx264 -preset fast -bf 2 -g 30 -pix_fmt yuv420p -c:a " + codec + " -ac 2",
          "-f lavfi -i testsrc2=size=160x120:rate=30:duration=4:alpha=%V -f lavfi -i "
          "aevalsrc=0.4*sin(%V00*t*2*PI)*sin(3*t)+0.1*sin(1234*t*2*PI):s=48000:d=4",
          false, true};
}

// A hole of 10 KB to 100 KB from inside a chunk of 16- or 24-bit PCM (mono, stereo, 4 channels) across
// the chunks and pictures behind it: where the bytes it left up to the next picture make whole
// frames with the chunk's head, where it left a picture's tail in front of that picture, where the
// chunk's head in front of it is shorter than the frames that tell sound, or where the tail of the
// chunk its end cut lies whole samples out of step and runs on past the reference's chunk size (of
// one size or, from ffmpeg, of two), every run of frames kept lies in step with the original and
// the chunks behind the hole are kept, also the tail in step of the chunk that the hole's end cut.
TEST(Mp4LayoutTest, HoleFromPcmChunkAcrossPictures) {
  struct Case {
    Recording recording;
    int64_t frame, hole;
    double at;  // share of the media data in front of the hole
    // The pictures kept decode cleanly: those behind the hole from its next keyframe, where it took
    // pictures. (Not where the hole cut a picture whose unit lengths run on into the bytes behind it.)
    bool decodes = true;
  };
  const Recording stereo = GstPcm24("stereo", "S24LE,rate=48000,channels=2");
  const Recording s16 = GstPcm24("s16_stereo", "S16LE,rate=48000,channels=2");
  const Recording mono = GstPcm24("mono", "S24BE,rate=44100,channels=1");
  const Recording quad = GstPcm24("s16_quad", "S16LE,rate=48000,channels=4");
  const Case cases[] = {{stereo, 6, 100001, 0.45},
                        {stereo, 6, 100000, 0.45},
                        {stereo, 6, 100001, 0.72},
                        {s16, 4, 100001, 0.2, false},
                        {s16, 4, 10007, 0.72},
                        {s16, 4, 33333, 0.72},
                        {mono, 3, 100000, 0.33},
                        {mono, 3, 100000, 0.75},
                        {GstPcm24("s16_mono", "S16LE,rate=48000,channels=1"), 2, 33333, 0.6, false},
                        {quad, 8, 10007, 0.33, false},
                        {quad, 8, 33333, 0.72},
                        {FfmpegPcm("s16", "pcm_s16le"), 4, 10007, 0.3},
                        {FfmpegPcm("s16", "pcm_s16le"), 4, 33333, 0.3},
                        {FfmpegPcm("s24", "pcm_s24le"), 6, 10007, 0.45}};
  for (const Case& c : cases) {
    const std::string original = CameraFile(c.recording, 2), reference = CameraFile(c.recording, 1);
    const std::vector<uint8_t> data = ReadAll(original);
    const int64_t body = static_cast<int64_t>(TopBox(data, "moov").offset);
    const int64_t at = static_cast<int64_t>(static_cast<double>(body) * c.at);
    SCOPED_TRACE(c.recording.name + " hole of " + std::to_string(c.hole) + " at " + std::to_string(at));
    TempDir dir;
    std::vector<uint8_t> want, got;
    ASSERT_NO_FATAL_FAILURE(SoundBytes(original, dir, &want));
    ASSERT_NO_FATAL_FAILURE(RepairWithHole(data, body, at, at + c.hole, reference, dir));
    ASSERT_NO_FATAL_FAILURE(SoundBytes(dir.Path("out.mov"), dir, &got));
    const auto [inStep, outOfStep] = FramesInStep(want, got, c.frame);
    const int64_t frames = static_cast<int64_t>(want.size()) / c.frame;
    // Only the runs across the joins; all but the hole's frames and a few runs beside it.
    EXPECT_LE(outOfStep, 2 * 64);
    EXPECT_GE(inStep, frames - c.hole / c.frame - 8 * 64);
    std::string errors;
    if (c.decodes) EXPECT_TRUE(DecodesCleanly(dir.Path("out.mov"), &errors)) << errors;
  }
}

// Durations of the reference that vary (an end sample of duration 0, dropped pictures) are not
// laid over another recording: the pictures take the rate of their own parameter sets, and the
// gaps their picture order counts leave.
TEST(Mp4LayoutTest, VaryingReferenceDurationsAreNotTiled) {
  const std::string x264 = "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -c:a aac -b:a 32k";
  auto inputs = [](const std::string& seconds, const std::string& rate = "15") {
    return "-f lavfi -i testsrc2=size=96x64:rate=" + rate + ":duration=" + seconds +
           ":alpha=%V -f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=" + seconds;
  };
  const Recording shortClip{"layout_h264_aac_half", "mov", x264, inputs("0.5")};
  const Recording dropped{"layout_h264_aac_dropped", "mov",
                          "-vf select=not(eq(mod(n\\,4)\\,3)) -fps_mode vfr " + x264, inputs("1")};
  const Recording steady{"layout_h264_aac_steady", "mov", x264, inputs("1")};
  // Twice the reference's rate, given by the parameter sets the pictures carry.
  const Recording faster{"layout_h264_aac_30_in_band", "mov", x264 + " -x264-params repeat-headers=1", inputs("1", "30")};
  // Some of the B-pictures (which no picture refers to) dropped from the stream: gaps in the
  // picture order counts.
  const Recording droppedB{"layout_h264_aac_dropped_b", "mov",
                           "-c:v libx264 -preset ultrafast -bf 1 -g 15 -x264-params b-adapt=0:b-pyramid=0:scenecut=0 "
                           "-pix_fmt yuv420p -bsf:v noise=drop=eq(pts\\,dts)*eq(mod(n\\,6)\\,2) -c:a aac -b:a 32k",
                           inputs("2")};
  CameraLayout endWithoutDuration;
  endWithoutDuration.lastPictureWithoutDuration = true;
  struct Case {
    std::string reference, original;
  };
  const Case cases[] = {{LayoutFile(shortClip, 1, endWithoutDuration, "end-0"), CameraFile(steady, 2)},
                        {CameraFile(dropped, 1), CameraFile(steady, 2)},
                        {CameraFile(dropped, 1), CameraFile(faster, 2)},
                        {CameraFile(droppedB, 1), CameraFile(droppedB, 2)}};
  auto shownPictures = [](const std::string& path) {
    return mp4repair_test::ReadingRun(
        "ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + path + "'",
        path);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference + " for " + c.original);
    TempDir dir;
    std::string damaged = CutAtMoov(c.original, dir.Path("damaged.mov"));
    std::string output = dir.Path("out.mov");
    RepairOutcome o = RepairCapturingLog(damaged, c.reference, output);
    ASSERT_EQ(o.result, 0) << o.log;
    ExpectKeptStreams(c.original, output, {0, 1}, static_cast<int64_t>(ReadAll(damaged).size()));
    // Players show every picture: the edit list spans them all.
    EXPECT_EQ(shownPictures(output), shownPictures(c.original));
  }
}

// A fragmented recording of AAC with zeros in its middle, and a reference of 16-bit PCM: each
// fragment's sound was skipped as damage and some of it kept as PCM, so the rebuilt file held 117
// pictures and 0.6 s of noise for sound, with success reported; it is refused (result 6). A
// reference of the same kind repairs it (254 pictures).
TEST(Mp4LayoutTest, AFragmentedRecordingOfAnotherKindOfSoundIsRefused) {
  const std::string video = "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p ";
  const Recording fragmented{"layout_fragmented_aac_stereo", "mp4",
                             video + "-c:a aac -ac 2 -b:a 64k -movflags frag_keyframe+empty_moov",
                             "-f lavfi -i testsrc2=size=160x120:rate=30:duration=10:alpha=%V "
                             "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=10"};
  const Recording pcm{"layout_pcm_stereo_160x120", "mov", video + "-c:a pcm_s16le -ac 2",
                      "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3:alpha=%V "
                      "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=3",
                      false, true};
  std::vector<uint8_t> data = ReadAll(CameraFile(fragmented, 2));
  data.resize(data.size() * 9 / 10);
  std::fill(data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2),
            data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2 + 20000), 0);
  TempDir dir;
  const std::string damaged = dir.Path("damaged.mp4"), output = dir.Path("out.mp4");
  ASSERT_TRUE(WriteAll(damaged, data));
  ExpectRefused(RepairCapturingLog(damaged, CameraFile(pcm, 1), output), output, "");
  EXPECT_EQ(ReadAll(damaged), data);
  const RepairOutcome o = RepairCapturingLog(damaged, CameraFile(fragmented, 1), output);
  ASSERT_EQ(o.result, 0) << o.log;
  EXPECT_GT(StreamPackets(Packets(output))[0].size(), 200u);
}

// A fragmented HEVC recording without parameter sets in its samples, whose own movie box describes
// 8-bit 4:2:0 pictures, and a fragmented reference of 10-bit or 4:2:2 pictures: decoded with the
// reference's parameter sets none of the 90 pictures rebuilt decoded as the original's, with
// success reported; it is refused (result 6). A reference of the same format, or a damaged file whose
// samples carry their own sets, repairs.
TEST(Mp4LayoutTest, AFragmentedRecordingOfAnotherPictureFormatIsRefused) {
  const auto hevc = [](const std::string& name, const std::string& format, const std::string& params) {
    return Recording{"layout_fragmented_hevc_" + name, "mp4",
                     "-c:v libx265 -preset ultrafast -tag:v hev1 -pix_fmt " + format +
                         " -x265-params keyint=15:bframes=0:log-level=error" + params +
                         " -c:a aac -b:a 32k -movflags frag_keyframe+empty_moov",
                     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4:alpha=%V "
                     "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=4"};
  };
  const Recording eight = hevc("8bit", "yuv420p", ""), ten = hevc("10bit", "yuv420p10le", "");
  const Recording chroma422 = hevc("422", "yuv422p", "");
  const Recording inBand = hevc("8bit_in_band", "yuv420p", ":repeat-headers=1");
  struct Case {
    const Recording* damaged;
    const Recording* reference;
    bool fits;
  };
  const Case cases[] = {
      {&eight, &ten, false}, {&eight, &chroma422, false}, {&eight, &eight, true}, {&inBand, &ten, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged->name + " with " + c.reference->name);
    const std::string original = CameraFile(*c.damaged, 2);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(data.size() * 9 / 10);
    TempDir dir;
    const std::string damaged = dir.Path("damaged.mp4"), output = dir.Path("out.mp4");
    ASSERT_TRUE(WriteAll(damaged, data));
    const RepairOutcome o = RepairCapturingLog(damaged, CameraFile(*c.reference, 1), output);
    EXPECT_EQ(ReadAll(damaged), data);
    if (!c.fits) {
      ExpectRefused(o, output, ": the damaged file's own movie box");
      continue;
    }
    ASSERT_EQ(o.result, 0) << o.log;
    // Every picture kept decodes as the original's.
    const std::vector<std::string> want = FrameMd5(original, true)[0], got = FrameMd5(output, true)[0];
    ASSERT_GT(got.size(), want.size() / 2);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
  }
}

// A fragmented reference gives its timing from its fragments; a fragmented damaged file cut
// inside a fragment's media data or inside a fragment header keeps every intact fragment with
// the times of its own fragments.
TEST(Mp4LayoutTest, FragmentedRecordings) {
  const std::string settings = "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -c:a aac -b:a 32k";
  const std::string inputs =
      "-f lavfi -i testsrc2=size=96x64:rate=15:duration=2:alpha=%V "
      "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=2";
  const Recording plain{"layout_plain_mp4", "mp4", settings, inputs};
  const Recording fragmented{"layout_fragmented_mp4", "mp4",
                             settings + " -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 400000",
                             inputs};
  // Pictures dropped: the fragments' own durations vary.
  const Recording fragmentedDropped{"layout_fragmented_dropped_mp4", "mp4",
                                    "-vf select=not(eq(mod(n\\,4)\\,3)) -fps_mode vfr " + settings +
                                        " -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 400000",
                                    inputs};
  // Uncompressed sound that the fragments list packet by packet, the last one shorter; also with
  // a reference shorter than the damaged recording, whose last chunk is longer than the damaged
  // file's chunk at its place and would run over the next fragment's header.
  const std::string pcmSettings =
      "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -c:a pcm_s16le "
      "-movflags frag_keyframe+empty_moov -frag_duration 400000";
  const Recording fragmentedPcm{"layout_fragmented_pcm_mov", "mov", pcmSettings, inputs, false, true};
  const Recording fragmentedPcmByVariant{"layout_fragmented_pcm_by_variant_mov", "mov", pcmSettings,
                                         "-f lavfi -i testsrc2=size=96x64:rate=15:duration=%V:alpha=%V "
                                         "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=%V",
                                         false, true};
  // With B-pictures, which show later than their decode time: the first sound sample lasts up to
  // the next one's time, which its fragment gives.
  const Recording fragmentedPcmReordered{"layout_fragmented_pcm_b_mov", "mov",
                                         "-c:v libx264 -preset ultrafast -bf 2 -g 15 -pix_fmt yuv420p -c:a pcm_s16le "
                                         "-movflags frag_keyframe+empty_moov -frag_duration 400000",
                                         inputs, false, true};
  // B-pictures at 25 a second, the reference shorter: a fragment of the recording holds a run of
  // sound longer than the reference's runs that fit in front of the next fragment (18 packets
  // beside 15, 4 and 19), and its last run is longer than the reference's last.
  const Recording fragmentedPcmLongerRuns{"layout_fragmented_pcm_longer_runs_mov", "mov",
                                          "-c:v libx264 -preset ultrafast -bf 2 -g 12 -pix_fmt yuv420p "
                                          "-c:a pcm_s16le -ac 2 -movflags frag_keyframe+empty_moov "
                                          "-frag_duration 400000",
                                          "-f lavfi -i testsrc2=size=96x64:rate=25:duration=%V:alpha=%V "
                                          "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.02",
                                          false, true};
  // MPEG-4 pictures, whose ends only their fragments tell: the sound behind each fragment's pictures
  // was taken into the last of them (no sound kept, the pictures' times the reference's).
  const Recording fragmentedMpeg4{"layout_fragmented_mpeg4_mp4", "mp4",
                                  "-c:v mpeg4 -q:v 5 -g 15 -c:a aac -b:a 32k "
                                  "-movflags frag_keyframe+empty_moov -frag_duration 400000",
                                  inputs};
  const Recording fragmentedMpeg4B{"layout_fragmented_mpeg4_b_mp4", "mp4",
                                   "-c:v mpeg4 -q:v 5 -bf 2 -g 15 -c:a aac -b:a 32k "
                                   "-movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 400000",
                                   inputs};
  // And with uncompressed sound, the reference shorter: past its end, chunks of its sizes ran over
  // the fragments' runs of sound into the next fragment (30 of 60 pictures kept, 27 sound packets
  // too many).
  const Recording fragmentedMpeg4Pcm{"layout_fragmented_mpeg4_pcm_mov", "mov",
                                     "-c:v mpeg4 -q:v 5 -g 15 -c:a pcm_s16le -movflags frag_keyframe+empty_moov",
                                     "-f lavfi -i testsrc2=size=160x120:rate=30:duration=%V "
                                     "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.1",
                                     false, true};
  // Pictures at full size beside a small copy of them, both H.264: each fragment holds a run of
  // each track's pictures, not the turns of the reference's order; the fragments tell the tracks'
  // pictures apart (the proxy's were taken for the full size's, and the repair refused).
  const std::string proxy = "-filter_complex [0:v]split[a][b];[b]scale=96:64[c] -map [a] -map [c] -map 1:a ";
  const std::string proxyInputs =
      "-f lavfi -i testsrc2=size=320x240:rate=15:duration=2:alpha=%V "
      "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=2";
  const Recording plainProxy{"layout_plain_proxy_mp4", "mp4", proxy + settings, proxyInputs};
  const Recording fragmentedProxy{
      "layout_fragmented_proxy_mp4", "mp4",
      proxy + settings + " -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 400000", proxyInputs};
  // And in MOV with uncompressed sound and a timecode track for each video track: a timecode's sample
  // reads as a picture's first unit length and as the sound's first bytes too (proxy pictures went to
  // the full-size track, the sound's first bytes to a timecode).
  const Recording fragmentedProxyTimecodes{"layout_fragmented_proxy_timecodes_mov", "mov",
                                           proxy + "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p "
                                                   "-c:a pcm_s16le -timecode 01:02:03:04 "
                                                   "-movflags frag_keyframe+empty_moov -frag_duration 400000",
                                           proxyInputs, false, true};
  // kWhole: the whole recording with the fragments' index behind the last one, which is no sound.
  enum class Cut { kAtTheEnd, kInsideMediaData, kInsideAFragmentHeader, kWhole };
  struct Case {
    const Recording* reference;
    const Recording* damaged;
    Cut cut;
    std::vector<int> streams = {0, 1};
  };
  const Case cases[] = {{&fragmented, &plain, Cut::kAtTheEnd},
                        {&fragmented, &fragmented, Cut::kInsideMediaData},
                        {&fragmented, &fragmented, Cut::kInsideAFragmentHeader},
                        {&plain, &fragmented, Cut::kInsideMediaData},
                        {&plain, &fragmentedDropped, Cut::kInsideMediaData},
                        {&fragmentedPcm, &fragmentedPcm, Cut::kInsideMediaData},
                        {&fragmentedPcmByVariant, &fragmentedPcmByVariant, Cut::kInsideMediaData},
                        {&fragmentedPcmReordered, &fragmentedPcmReordered, Cut::kInsideMediaData},
                        {&fragmentedPcm, &fragmentedPcm, Cut::kWhole},
                        {&fragmentedPcmLongerRuns, &fragmentedPcmLongerRuns, Cut::kInsideMediaData},
                        {&fragmentedPcmLongerRuns, &fragmentedPcmLongerRuns, Cut::kWhole},
                        {&fragmentedMpeg4, &fragmentedMpeg4, Cut::kInsideMediaData},
                        {&fragmentedMpeg4, &fragmentedMpeg4, Cut::kInsideAFragmentHeader},
                        {&fragmentedMpeg4B, &fragmentedMpeg4B, Cut::kInsideMediaData},
                        {&fragmentedMpeg4Pcm, &fragmentedMpeg4Pcm, Cut::kInsideMediaData},
                        {&fragmentedMpeg4Pcm, &fragmentedMpeg4Pcm, Cut::kInsideAFragmentHeader},
                        {&plainProxy, &fragmentedProxy, Cut::kInsideMediaData, {0, 1, 2}},
                        {&plainProxy, &fragmentedProxy, Cut::kWhole, {0, 1, 2}},
                        {&fragmentedProxyTimecodes, &fragmentedProxyTimecodes, Cut::kInsideMediaData, {0, 1, 2, 3, 4}},
                        {&fragmentedProxyTimecodes, &fragmentedProxyTimecodes, Cut::kWhole, {0, 1, 2, 3, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference->name + " for " + c.damaged->name + " cut " + std::to_string(static_cast<int>(c.cut)));
    std::string original = CameraFile(*c.damaged, 2);
    std::vector<uint8_t> data = ReadAll(original);
    std::vector<fftest::Box> top = fftest::ListBoxes(data, 0, data.size());
    std::vector<fftest::Box> moofs, mdats;
    for (const fftest::Box& b : top) {
      if (b.type == "moof") moofs.push_back(b);
      if (b.type == "mdat") mdats.push_back(b);
    }
    int64_t cut = static_cast<int64_t>(data.size());
    // The packets kept whole: the last, shorter sound packet may be lost.
    int64_t kept = 0;
    if (c.cut == Cut::kWhole) {
      for (const PacketInfo& p : Packets(original)) kept = std::max(kept, p.pos);
    } else if (c.cut == Cut::kAtTheEnd) {
      cut = static_cast<int64_t>(TopBox(data, "moov").offset);
    } else {
      ASSERT_GE(moofs.size(), 4u);
      if (c.cut == Cut::kInsideMediaData) cut = static_cast<int64_t>(mdats.back().offset + mdats.back().size / 2);
      if (c.cut == Cut::kInsideAFragmentHeader) cut = static_cast<int64_t>(moofs[2].offset + moofs[2].size / 2);
    }
    TempDir dir;
    std::vector<uint8_t> damagedBytes(data.begin(), data.begin() + cut);
    std::string damaged = dir.Path("damaged.mp4");
    WriteAll(damaged, damagedBytes);
    std::string reference = CameraFile(*c.reference, 1);
    std::string referenceSum = Checksum(reference);
    std::string output = dir.Path("out.mp4");
    RepairOutcome o = RepairCapturingLog(damaged, reference, output);
    ASSERT_EQ(o.result, 0) << o.log;
    EXPECT_EQ(ReadAll(damaged), damagedBytes);
    EXPECT_EQ(Checksum(reference), referenceSum);
    // A fragmented damaged file keeps the times its fragments give.
    ExpectKeptStreams(original, output, c.streams, c.cut == Cut::kWhole ? kept : cut, c.damaged->uncompressedAudio);
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
  }
}

// A fragmented MPEG-4 and AAC recording whose damage took a fragment's header (zeros over it, or
// bytes cut out from the fragment in front of it into it): the last picture in front of the next
// fragment ends at that one's header, and the sound of the fragments behind the damage comes back.
// The picture took in the sound and the next header up to the next fragment's first picture, and
// so on to the end of the data: no sound behind the damage, and the reference was refused for its
// timing (result 6). Behind the cut, the headers' offsets lie out of place: the last fragment, whose
// picture and sound then run to the data's end together, is not counted.
TEST(Mp4LayoutTest, FragmentedMpeg4KeepsTheSoundBehindALostFragmentHeader) {
  const Recording recording{"layout_fragmented_mpeg4_noise_mp4", "mp4",
                            "-c:v mpeg4 -q:v 5 -bf 2 -g 30 -c:a aac -b:a 64k -movflags frag_keyframe+empty_moov",
                            "-f lavfi -i testsrc2=size=160x120:rate=30:duration=%V:alpha=%V "
                            "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V"};
  // The damaged take 5 s long, the reference 3 s.
  const std::string original = CameraFile(recording, 5), reference = CameraFile(recording, 3);
  const std::vector<uint8_t> data = ReadAll(original);
  const std::vector<fftest::Box> moofs = TopBoxes(data, "moof");
  ASSERT_GE(moofs.size(), 5u);
  const std::vector<PacketInfo> packets = Packets(original);
  std::set<std::string> originalHashes;
  for (const PacketInfo& p : packets) originalHashes.insert(p.hash);
  const int64_t header = static_cast<int64_t>(moofs[2].offset);
  for (const bool zeros : {true, false}) {
    SCOPED_TRACE(zeros ? "zeros over the header" : "cut into the header");
    std::vector<uint8_t> damagedBytes = data;
    // Zeros from the sound in front of the header over all of it; the cut from the fragment's
    // pictures into the header.
    if (zeros)
      std::fill(damagedBytes.begin() + header - 200, damagedBytes.begin() + header + moofs[2].size, 0);
    else
      damagedBytes.erase(damagedBytes.begin() + header - 20000, damagedBytes.begin() + header + 40);
    TempDir dir;
    const std::string damaged = dir.Path("damaged.mp4"), output = dir.Path("out.mp4");
    ASSERT_TRUE(WriteAll(damaged, damagedBytes));
    const RepairOutcome o = RepairCapturingLog(damaged, reference, output);
    ASSERT_EQ(o.result, 0) << o.log;
    std::set<std::string> got;
    for (const PacketInfo& p : Packets(output)) {
      // Behind the cut, the picture in front of it keeps what follows up to the next start code.
      if (zeros) EXPECT_EQ(originalHashes.count(p.hash), 1u) << "stream " << p.stream << " packet at " << p.pos;
      got.insert(p.hash);
    }
    // The sound from the fragment behind the damaged one on.
    const int64_t end = zeros ? INT64_MAX : static_cast<int64_t>(moofs.back().offset);
    size_t behind = 0, back = 0;
    for (const PacketInfo& p : packets)
      if (p.stream == 1 && p.pos > static_cast<int64_t>(moofs[3].offset) && p.pos < end) {
        behind++;
        back += got.count(p.hash);
      }
    ASSERT_GT(behind, 50u);
    EXPECT_EQ(back, behind);
  }
}

// Bytes cut out of a fragment's media data move every fragment behind it, whose headers state
// their data's place from where each header was written (ffmpeg's base data offsets): each
// fragment behind the hole keeps every picture and sound packet, in its own track. The last
// fragment's last picture and its sound had run to the data's end together (MPEG-4 and AAC: 1
// picture and 5 sound packets lost; with PCM, 4 pictures and 187 of 258 sound packets).
TEST(Mp4LayoutTest, FragmentsBehindAHoleKeepEverySample) {
  const std::string inputs =
      "-f lavfi -i testsrc2=size=320x240:rate=30:duration=%V "
      "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.1";
  const Recording aac{"layout_fragmented_mpeg4_hole_mp4", "mp4",
                      "-c:v mpeg4 -q:v 5 -bf 2 -g 30 -c:a aac -b:a 64k -movflags frag_keyframe+empty_moov", inputs};
  const Recording pcm{"layout_fragmented_mpeg4_pcm_hole_mov", "mov",
                      "-c:v mpeg4 -q:v 5 -g 30 -c:a pcm_s16le -movflags frag_keyframe+empty_moov", inputs, false,
                      true};
  for (const Recording* recording : {&aac, &pcm}) {
    const std::string original = CameraFile(*recording, 4), reference = CameraFile(*recording, 2);
    const std::vector<uint8_t> data = ReadAll(original);
    std::vector<fftest::Box> moofs, mdats;
    for (const fftest::Box& b : fftest::ListBoxes(data, 0, data.size())) {
      if (b.type == "moof") moofs.push_back(b);
      if (b.type == "mdat") mdats.push_back(b);
    }
    ASSERT_GE(mdats.size(), 4u);
    const std::vector<PacketInfo> packets = Packets(original);
    for (const int64_t hole : {int64_t(8 << 10), static_cast<int64_t>(mdats[1].size / 3)}) {
      SCOPED_TRACE(recording->name + ", " + std::to_string(hole) + " bytes cut");
      const int64_t from = static_cast<int64_t>(mdats[1].offset + mdats[1].size / 2) - hole / 2;
      std::vector<uint8_t> damagedBytes = data;
      damagedBytes.erase(damagedBytes.begin() + from, damagedBytes.begin() + from + hole);
      TempDir dir;
      const std::string damaged = dir.Path("damaged." + recording->extension);
      const std::string output = dir.Path("out." + recording->extension);
      ASSERT_TRUE(WriteAll(damaged, damagedBytes));
      const RepairOutcome o = RepairCapturingLog(damaged, reference, output);
      ASSERT_EQ(o.result, 0) << o.log;
      EXPECT_EQ(ReadAll(damaged), damagedBytes);
      std::multiset<std::string> got[2];
      for (const PacketInfo& p : Packets(output))
        if (p.stream >= 0 && p.stream < 2) got[p.stream].insert(p.hash);
      // The recording's last sound packet, shorter than a packet of uncompressed sound, may be lost.
      const size_t counted = packets.size() - (recording->uncompressedAudio && packets.back().stream == 1 ? 1 : 0);
      size_t behind[2] = {0, 0}, kept[2] = {0, 0};
      for (size_t i = 0; i < counted; i++)
        if (const PacketInfo& p = packets[i];
            p.stream >= 0 && p.stream < 2 && p.pos > static_cast<int64_t>(moofs[2].offset)) {
          behind[p.stream]++;
          kept[p.stream] += got[p.stream].count(p.hash) > 0 ? 1 : 0;
        }
      ASSERT_GT(behind[0], 30u);
      EXPECT_EQ(kept[0], behind[0]);
      EXPECT_EQ(kept[1], behind[1]);
    }
  }
}

// A fragmented recording whose damage took pictures of a fragment and none of the sound (zeros over
// the first pictures of the first fragment, over pictures inside a later one, or over both and more):
// the pictures the fragments list but the repair lost keep their time, as those passed over behind
// them do, and the pictures behind show beside their sound. With 3 s between sync samples their time
// was dropped: the last pictures showed 0.25 s (damage at the start) and 1 s (inside) before their sound.
TEST(Mp4LayoutTest, PicturesLostInAFragmentKeepTheirTimeBesideItsSound) {
  const auto take = [](const std::string& name, const std::string& video) {
    return Recording{"layout_fragmented_long_gop_" + name, "mp4",
                     "-c:v libx264 -preset ultrafast " + video +
                         " -g 90 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -ac 1 -b:a 32k "
                         "-movflags frag_keyframe+empty_moov",
                     "-f lavfi -i testsrc2=size=96x64:rate=30:duration=%V:alpha=%V "
                     "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.2"};
  };
  for (const Recording& recording : {take("bf0", "-bf 0"), take("bf2", "-bf 2")}) {
    const std::string original = CameraFile(recording, 12), reference = CameraFile(recording, 3);
    const std::vector<uint8_t> data = ReadAll(original);
    const std::vector<fftest::Box> mdats = TopBoxes(data, "mdat");
    ASSERT_GE(mdats.size(), 4u);
    // The pictures of the third fragment.
    std::vector<int64_t> pictures;
    for (const PacketInfo& p : Packets(original))
      if (p.stream == 0 && p.pos > static_cast<int64_t>(mdats[2].offset) &&
          p.pos < static_cast<int64_t>(mdats[2].offset + mdats[2].size))
        pictures.push_back(p.pos);
    ASSERT_GT(pictures.size(), 60u);
    const auto want = PresentationTimes(original);
    const int64_t first = static_cast<int64_t>(mdats[0].offset + mdats[0].header);
    using Runs = std::vector<std::pair<int64_t, int64_t>>;
    const Runs start{{first, first + 6000}}, inside{{pictures[10], pictures[40]}};
    const Runs both{start[0], inside[0], {pictures[50], pictures[55]}};
    for (const Runs& runs : {start, inside, both}) {
      SCOPED_TRACE(recording.name + ", zeros from " + std::to_string(runs[0].first) + " in " +
                   std::to_string(runs.size()) + " runs");
      std::vector<uint8_t> damagedBytes = data;
      for (const auto& [from, to] : runs) std::fill(damagedBytes.begin() + from, damagedBytes.begin() + to, 0);
      TempDir dir;
      const std::string damaged = dir.Path("damaged.mp4"), output = dir.Path("out.mp4");
      ASSERT_TRUE(WriteAll(damaged, damagedBytes));
      const RepairOutcome o = RepairCapturingLog(damaged, reference, output);
      ASSERT_EQ(o.result, 0) << o.log;
      const auto got = PresentationTimes(output);
      EXPECT_EQ(got[1].size(), want[1].size());
      // How much earlier than in the original each stream shows its last second.
      double earlier[2] = {};
      for (size_t s = 0; s < 2; s++) {
        double last = 0;
        for (const auto& [hash, t] : want[s]) last = std::max(last, t);
        std::vector<double> shifts;
        for (const auto& [hash, t] : got[s])
          if (const auto it = want[s].find(hash); it != want[s].end() && it->second > last - 1)
            shifts.push_back(it->second - t);
        ASSERT_GT(shifts.size(), 20u) << "stream " << s;
        std::nth_element(shifts.begin(), shifts.begin() + static_cast<std::ptrdiff_t>(shifts.size() / 2), shifts.end());
        earlier[s] = shifts[shifts.size() / 2];
      }
      EXPECT_LE(std::abs(earlier[0] - earlier[1]), 1.0 / 30 + 1024.0 / 48000)
          << "pictures " << earlier[0] << " s earlier, sound " << earlier[1] << " s";
    }
  }
}

// A fragmented recording whose damage took the last pictures of a fragment and the first half of
// its sound (the fragment headers intact), or the second half of that sound, the next fragment's
// header and its first pictures: the sound packets lost keep their time as the fragments list it or
// their base decode times tell, those of the fragment without a header between them, and so do the
// pictures lost beside them. The repair had dropped both: the pictures behind showed up to 0.13 s
// (0.17 s behind a lost header) early and their sound up to 0.49 s (0.51 s), ahead of them.
TEST(Mp4LayoutTest, SoundLostInAFragmentKeepsItsTimeAsThePicturesDo) {
  const std::string inputs =
      "-f lavfi -i testsrc2=size=96x64:rate=30:duration=%V:alpha=%V -f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.2";
  const std::string video = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 64k ";
  const Recording recordings[] = {
      {"layout_fragmented_sound_lost_bf0_mp4", "mp4", video + "-g 30 -bf 0 -movflags frag_keyframe+empty_moov",
       inputs},
      {"layout_fragmented_sound_lost_bf2_mov", "mov",
       video + "-g 30 -bf 2 -movflags frag_keyframe+empty_moov+default_base_moof", inputs},
      {"layout_fragmented_sound_lost_duration_mp4", "mp4",
       video + "-g 60 -bf 2 -movflags frag_keyframe+empty_moov -frag_duration 400000", inputs}};
  for (const Recording& recording : recordings) {
    const std::string original = CameraFile(recording, 6), reference = CameraFile(recording, 3);
    const std::vector<uint8_t> data = ReadAll(original);
    const std::vector<fftest::Box> mdats = TopBoxes(data, "mdat");
    ASSERT_GE(mdats.size(), 5u);
    const fftest::Box& m = mdats[2];
    std::vector<int64_t> pictures, sound;
    for (const PacketInfo& p : Packets(original))
      if (p.pos > static_cast<int64_t>(m.offset) && p.pos < static_cast<int64_t>(m.offset + m.size))
        (p.stream == 0 ? pictures : sound).push_back(p.pos);
    ASSERT_GT(pictures.size(), 4u);
    ASSERT_GT(sound.size(), 4u);
    ASSERT_GT(sound.front(), pictures.back());
    // Zeros from the fourth last picture of the fragment to the middle of its sound; from there over
    // the next fragment's header into its data.
    const int64_t middle = sound[sound.size() / 2];
    const int64_t behindHeader = static_cast<int64_t>(mdats[3].offset + mdats[3].header) + 3000;
    const std::pair<int64_t, int64_t> runs[] = {{pictures[pictures.size() - 4], middle}, {middle, behindHeader}};
    for (const auto& [from, to] : runs) {
      SCOPED_TRACE(recording.name + ", zeros from " + std::to_string(from) + " to " + std::to_string(to));
      std::vector<uint8_t> damagedBytes = data;
      std::fill(damagedBytes.begin() + from, damagedBytes.begin() + to, 0);
      TempDir dir;
      const std::string damaged = dir.Path("damaged." + recording.extension), output = dir.Path("out.mp4");
      ASSERT_TRUE(WriteAll(damaged, damagedBytes));
      const RepairOutcome o = RepairCapturingLog(damaged, reference, output);
      ASSERT_EQ(o.result, 0) << o.log;
      EXPECT_EQ(ReadAll(damaged), damagedBytes);
      const auto want = PresentationTimes(original), got = PresentationTimes(output);
      EXPECT_LE(got[1].size() + sound.size() / 2 - 1, want[1].size());
      // Each stream's packets behind the damage show when they did in the original.
      for (size_t s = 0; s < 2; s++) {
        std::vector<double> shifts;
        for (const auto& [hash, t] : got[s])
          if (const auto it = want[s].find(hash); it != want[s].end() && it->second > 4)
            shifts.push_back(it->second - t);
        ASSERT_GT(shifts.size(), 20u) << "stream " << s;
        std::nth_element(shifts.begin(), shifts.begin() + static_cast<std::ptrdiff_t>(shifts.size() / 2),
                         shifts.end());
        EXPECT_LE(std::abs(shifts[shifts.size() / 2]), 1024.0 / 48000) << "stream " << s << " shows that much earlier";
      }
    }
  }
}

// A recording of one sample a fragment, whose damage took whole fragments of both tracks: where the
// fragments cannot time the sound lost (one of its fragments lists a sample without a duration), the
// pictures lost keep no time either, and the two stay together. Counting the pictures alone had put
// them 0.45 s behind their sound.
TEST(Mp4LayoutTest, PicturesOfLostFragmentsKeepTheirTimeOnlyWithTheirSound) {
  const Recording recording{"layout_fragment_a_sample_sound_lost", "mp4",
                            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30 -bf 0 -c:a aac -b:a 64k "
                            "-movflags frag_every_frame+empty_moov",
                            "-f lavfi -i testsrc2=size=160x96:rate=30:duration=%V:alpha=%V "
                            "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.2"};
  const std::string original = CameraFile(recording, 8), reference = CameraFile(recording, 3);
  const std::vector<uint8_t> data = ReadAll(original);
  const int64_t from = static_cast<int64_t>(data.size()) / 2, to = from + 28000;
  std::vector<uint8_t> damagedBytes = data;
  std::fill(damagedBytes.begin() + from, damagedBytes.begin() + to, 0);
  TempDir dir;
  const std::string damaged = dir.Path("damaged.mp4"), output = dir.Path("out.mp4");
  ASSERT_TRUE(WriteAll(damaged, damagedBytes));
  const RepairOutcome o = RepairCapturingLog(damaged, reference, output);
  ASSERT_EQ(o.result, 0) << o.log;
  const auto want = PresentationTimes(original), got = PresentationTimes(output);
  double earlier[2] = {};
  for (size_t s = 0; s < 2; s++) {
    std::vector<double> shifts;
    for (const auto& [hash, t] : got[s])
      if (const auto it = want[s].find(hash); it != want[s].end() && it->second > 6) shifts.push_back(it->second - t);
    ASSERT_GT(shifts.size(), 20u) << "stream " << s;
    std::nth_element(shifts.begin(), shifts.begin() + static_cast<std::ptrdiff_t>(shifts.size() / 2), shifts.end());
    earlier[s] = shifts[shifts.size() / 2];
  }
  EXPECT_GT(earlier[1], 0.1);
  EXPECT_LE(std::abs(earlier[0] - earlier[1]), 2.0 / 30 + 1024.0 / 48000)
      << "pictures " << earlier[0] << " s earlier, sound " << earlier[1] << " s";
}

// Fragmented H.264 and AAC whose picture runs lost their headers (one byte of each run's type
// written over) in the reference, or in both files, with bytes of no sample over a stretch of
// pictures: the reference tells no picture durations, and the pictures left out behind the stretch
// keep the time of none. Their time was read from the empty table of durations (a crash). With the
// damaged file's own runs the repair is timed by them; without, it is refused.
TEST(Mp4LayoutTest, PicturesLeftOutBehindAHoleWithoutReferenceDurations) {
  const Recording recording{"layout_fragmented_h264_bf2_lost_runs_mp4", "mp4",
                            "-c:v libx264 -g 12 -bf 2 -c:a aac -b:a 48k -ac 2 "
                            "-movflags frag_keyframe+empty_moov -frag_duration 400000",
                            "-f lavfi -i testsrc2=size=96x64:rate=25:duration=%V "
                            "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=%V"};
  const std::string original = CameraFile(recording, 4), healthy = CameraFile(recording, 2);
  // The runs of track 1 (the pictures) lose their type.
  auto loseRuns = [](std::vector<uint8_t>* data) {
    int lost = 0;
    for (const fftest::Box& moof : TopBoxes(*data, "moof"))
      for (const fftest::Box& traf : fftest::ListBoxes(*data, moof.offset + 8, moof.offset + moof.size)) {
        if (traf.type != "traf") continue;
        const std::vector<fftest::Box> inside = fftest::ListBoxes(*data, traf.offset + 8, traf.offset + traf.size);
        if (inside.empty() || inside[0].type != "tfhd" || fftest::ReadBe32(data->data() + inside[0].offset + 12) != 1)
          continue;
        for (const fftest::Box& b : inside)
          if (b.type == "trun") (*data)[b.offset + 7] = 3, lost++;
      }
    return lost;
  };
  const std::vector<uint8_t> data = ReadAll(original);
  const std::vector<fftest::Box> mdats = TopBoxes(data, "mdat");
  ASSERT_GE(mdats.size(), 4u);
  std::multiset<std::string> originals[2];
  for (const PacketInfo& p : Packets(original))
    if (p.stream >= 0 && p.stream < 2) originals[p.stream].insert(p.hash);
  TempDir dir;
  std::vector<uint8_t> referenceBytes = ReadAll(healthy);
  ASSERT_GT(loseRuns(&referenceBytes), 0);
  const std::string reference = dir.Path("reference.mp4");
  ASSERT_TRUE(WriteAll(reference, referenceBytes));
  for (const bool damagedRunsLost : {false, true})
    for (const size_t m : {size_t(0), size_t(1), size_t(2)}) {
      SCOPED_TRACE(std::string(damagedRunsLost ? "both files'" : "the reference's") + " runs lost, hole in mdat " +
                   std::to_string(m));
      std::vector<uint8_t> damagedBytes = data;
      if (damagedRunsLost) ASSERT_GT(loseRuns(&damagedBytes), 0);
      const uint64_t from = mdats[m].offset + mdats[m].size / 3;
      uint32_t noise = 7;
      for (uint64_t i = from; i < from + 200 && i < mdats[m].offset + mdats[m].size; i++)
        damagedBytes[i] = uint8_t((noise = noise * 1103515245u + 12345u) >> 24);
      const std::string damaged = dir.Path("damaged.mp4"), output = dir.Path("out.mp4");
      ASSERT_TRUE(WriteAll(damaged, damagedBytes));
      const RepairOutcome o = RepairCapturingLog(damaged, reference, output);
      EXPECT_EQ(ReadAll(damaged), damagedBytes);
      if (damagedRunsLost) {
        EXPECT_EQ(o.result, 6) << o.log;
        EXPECT_FALSE(Exists(output));
        continue;
      }
      ASSERT_EQ(o.result, 0) << o.log;
      // Every packet is the original's but the one or two pictures under the stretch; lost are
      // at most those up to the next sync sample (12 pictures a sequence) and the sound frames
      // under the stretch.
      size_t kept[2] = {0, 0}, others = 0;
      for (const PacketInfo& p : Packets(output)) {
        ASSERT_GE(p.stream, 0);
        ASSERT_LT(p.stream, 2);
        if (originals[p.stream].count(p.hash) > 0)
          kept[p.stream]++;
        else
          others++;
      }
      EXPECT_LE(others, 2u);
      EXPECT_GE(kept[0] + 13, originals[0].size());
      EXPECT_GE(kept[1] + 3, originals[1].size());
      unlink(output.c_str());
    }
}

// Zeros from the sound in front of a fragment's header over it into its first picture, in a
// recording of full-size pictures beside a small copy of them (H.264, HEVC): the copy's first
// picture in that fragment, a keyframe that both tracks read alike, is the copy's, and the copy
// keeps every picture (it went to the full-size track, and the copy lost the fragment's 30 pictures).
TEST(Mp4LayoutTest, ProxyPicturesBehindALostFragmentHeaderStayInTheirTrack) {
  const std::string split = "-filter_complex [0:v]split[a][b];[b]scale=160:120[c] -map [a] -map [c] -map 1:a ";
  const std::string inputs =
      "-f lavfi -i testsrc2=size=640x480:rate=30:duration=%V -f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.1";
  const Recording recordings[] = {
      {"layout_fragmented_proxy_wiped_header_mp4", "mp4",
       split + "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a aac -b:a 64k "
               "-movflags frag_keyframe+empty_moov",
       inputs},
      {"layout_fragmented_hevc_proxy_wiped_header_mp4", "mp4",
       split + "-c:v libx265 -preset ultrafast -x265-params log-level=error:keyint=30:bframes=0 -tag:v hvc1 "
               "-pix_fmt yuv420p -c:a aac -b:a 64k -movflags frag_keyframe+empty_moov",
       inputs}};
  for (const Recording& recording : recordings) {
    SCOPED_TRACE(recording.name);
    const std::string original = CameraFile(recording, 6), reference = CameraFile(recording, 4);
    std::vector<uint8_t> data = ReadAll(original);
    const std::vector<fftest::Box> moofs = TopBoxes(data, "moof");
    ASSERT_GE(moofs.size(), 4u);
    const int64_t from = static_cast<int64_t>(moofs[2].offset) - 3000;
    const int64_t to = static_cast<int64_t>(moofs[2].offset + moofs[2].size) + 500;
    std::fill(data.begin() + from, data.begin() + to, 0);
    TempDir dir;
    const std::string damaged = dir.Path("damaged.mp4"), output = dir.Path("out.mp4");
    ASSERT_TRUE(WriteAll(damaged, data));
    const RepairOutcome o = RepairCapturingLog(damaged, reference, output);
    ASSERT_EQ(o.result, 0) << o.log;
    std::multiset<std::string> originals[3];
    size_t proxy = 0;
    for (const PacketInfo& p : Packets(original))
      if (p.stream >= 0 && p.stream < 3) {
        originals[p.stream].insert(p.hash);
        proxy += p.stream == 1 ? 1 : 0;
      }
    size_t proxyKept = 0;
    for (const PacketInfo& p : Packets(output)) {
      ASSERT_GE(p.stream, 0);
      ASSERT_LT(p.stream, 3);
      EXPECT_EQ(originals[p.stream].count(p.hash), 1u) << "stream " << p.stream << " packet at " << p.pos;
      proxyKept += p.stream == 1 ? 1 : 0;
    }
    EXPECT_EQ(proxyKept, proxy);
  }
}

// Zeros over one fragment's header (HEVC and 16-bit PCM in MOV, whose fragments list sound packets
// of 512 frames): a piece of sound shorter than one such packet holds none, and the table of
// chunks lists no chunk of none. One was listed, and a reader took the sound behind it apart into
// 2-byte packets (83 of 259 packets kept).
TEST(Mp4LayoutTest, FragmentedPcmBehindALostHeaderListsNoEmptyChunk) {
  const Recording recording{"layout_fragmented_hevc_pcm_header_mov", "mov",
                            "-c:v libx265 -preset ultrafast -x265-params log-level=error:keyint=25 -tag:v hvc1 "
                            "-pix_fmt yuv420p -c:a pcm_s16le -movflags frag_keyframe+empty_moov",
                            "-f lavfi -i testsrc2=size=640x360:rate=25:duration=%V "
                            "-f lavfi -i anoisesrc=r=44100:d=%V:seed=%V:a=0.1",
                            false, true};
  const std::string original = CameraFile(recording, 6), reference = CameraFile(recording, 4);
  std::vector<uint8_t> data = ReadAll(original);
  const std::vector<fftest::Box> moofs = TopBoxes(data, "moof");
  ASSERT_GE(moofs.size(), 4u);
  std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(moofs[2].offset), moofs[2].size, 0);
  TempDir dir;
  const std::string damaged = dir.Path("damaged.mov"), output = dir.Path("out.mov");
  ASSERT_TRUE(WriteAll(damaged, data));
  const RepairOutcome o = RepairCapturingLog(damaged, reference, output);
  ASSERT_EQ(o.result, 0) << o.log;
  const std::vector<PacketInfo> packets = Packets(original);
  std::multiset<std::string> got;
  for (const PacketInfo& p : Packets(output))
    if (p.stream == 1) got.insert(p.hash);
  // The recording's last sound packet, shorter than the others, may be lost.
  size_t sound = 0, kept = 0;
  for (size_t i = 0; i + 1 < packets.size(); i++)
    if (packets[i].stream == 1) {
      sound++;
      kept += got.count(packets[i].hash) > 0 ? 1 : 0;
    }
  ASSERT_GT(sound, 100u);
  EXPECT_EQ(kept, sound);
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
}

// Erased flash (0xFF) from a fragment's pictures into its uncompressed sound: the rest of
// that sound and the next fragments, whose first picture (a sync sample) lies right behind it,
// are found again with every packet (but the recording's last one, shorter than a packet of
// sound); no byte of a fragment's header, nor of the fragments' index, is taken for sound.
TEST(Mp4LayoutTest, FragmentedPcmBehindErasedBytes) {
  // A sweep, so that no two sound packets are alike.
  const Recording recording{"layout_fragmented_pcm_erased_mov", "mov",
                            "-c:v libx264 -preset ultrafast -bf 0 -g 6 -pix_fmt yuv420p -c:a pcm_s16le "
                            "-movflags frag_keyframe+empty_moov -frag_duration 400000",
                            "-f lavfi -i testsrc2=size=96x64:rate=15:duration=%V:alpha=%V "
                            "-f lavfi -i aevalsrc=0.5*sin(2*PI*(%V00+40*t)*t):s=24000:nb_samples=256:d=%V",
                            false, true};
  const std::string original = CameraFile(recording, 2);
  std::vector<uint8_t> data = ReadAll(original);
  std::vector<fftest::Box> mdats;
  for (const fftest::Box& b : fftest::ListBoxes(data, 0, data.size()))
    if (b.type == "mdat") mdats.push_back(b);
  ASSERT_GE(mdats.size(), 4u);
  const uint64_t begin = mdats[1].offset, end = mdats[1].offset + mdats[1].size;
  const std::vector<PacketInfo> packets = Packets(original);
  // From the fragment's first picture to its second sound packet.
  int64_t from = -1, to = -1;
  for (const PacketInfo& p : packets) {
    if (p.pos < static_cast<int64_t>(begin) || p.pos >= static_cast<int64_t>(end)) continue;
    if (p.stream == 0 && from < 0) from = p.pos;
    if (p.stream == 1 && to < 0) to = p.pos + 2 * p.size;
  }
  ASSERT_GT(from, 0);
  ASSERT_GT(to, from);
  std::fill(data.begin() + from, data.begin() + to, 0xFF);
  TempDir dir;
  const std::string damaged = dir.Path("damaged.mov"), output = dir.Path("out.mov");
  WriteAll(damaged, data);
  RepairOutcome o = RepairCapturingLog(damaged, CameraFile(recording, 1), output);
  ASSERT_EQ(o.result, 0) << o.log;
  std::multiset<std::string> got[2];
  const std::vector<uint8_t> repaired = ReadAll(output);
  for (const PacketInfo& p : Packets(output)) {
    if (p.stream >= 0 && p.stream < 2) got[p.stream].insert(p.hash);
    const auto packet = repaired.begin() + p.pos;
    // Nor of the fragments' index behind the last one.
    for (const std::string header : {"moof", "mfra"})
      EXPECT_EQ(std::search(packet, packet + p.size, header.begin(), header.end()), packet + p.size)
          << "packet of stream " << p.stream << " at " << p.pos << " holds a box header " << header;
  }
  int later = 0;
  for (size_t i = 0; i + 1 < packets.size(); i++)
    if (const PacketInfo& p = packets[i]; p.pos >= to && p.stream >= 0 && p.stream < 2) {
      later++;
      auto found = got[p.stream].find(p.hash);
      EXPECT_NE(found, got[p.stream].end()) << "packet of stream " << p.stream << " at " << p.pos;
      if (found != got[p.stream].end()) got[p.stream].erase(found);
    }
  EXPECT_GT(later, 30);
}

// Sound whose bytes read as the fragments' index header ("mfra" behind a size) is sound all the same.
TEST(Mp4LayoutTest, SoundReadingAsAFragmentIndexStaysWhole) {
  const Recording recording{"layout_pcm_mfra_bytes_mov", "mov",
                            "-c:v libx264 -preset ultrafast -bf 0 -g 6 -pix_fmt yuv420p -c:a pcm_s16le",
                            "-f lavfi -i testsrc2=size=96x64:rate=15:duration=%V:alpha=%V "
                            "-f lavfi -i aevalsrc=0.5*sin(2*PI*(%V00+40*t)*t):s=24000:nb_samples=256:d=%V",
                            false, true};
  std::vector<uint8_t> data = ReadAll(CameraFile(recording, 2));
  TempDir dir;
  const std::string original = dir.Path("original.mov");
  WriteAll(original, data);
  std::vector<PacketInfo> packets = Packets(original);
  int sound = 0;
  for (const PacketInfo& p : packets)
    if (p.stream == 1 && p.size >= 64 && ++sound == 3) {
      static const uint8_t kHeader[] = {0, 0, 0, 0x40, 'm', 'f', 'r', 'a'};
      std::copy(std::begin(kHeader), std::end(kHeader), data.begin() + p.pos + p.size / 2);
    }
  ASSERT_GE(sound, 3);
  WriteAll(original, data);
  packets = Packets(original);
  const fftest::Box moov = TopBox(data, "moov");
  const std::string damaged = dir.Path("damaged.mov"), output = dir.Path("out.mov");
  WriteAll(damaged, std::vector<uint8_t>(data.begin(), data.begin() + moov.offset));
  RepairOutcome o = RepairCapturingLog(damaged, CameraFile(recording, 1), output);
  ASSERT_EQ(o.result, 0) << o.log;
  std::multiset<std::string> got;
  for (const PacketInfo& p : Packets(output))
    if (p.stream == 1) got.insert(p.hash);
  for (const PacketInfo& p : packets)
    if (p.stream == 1) EXPECT_EQ(got.count(p.hash), 1u) << "sound packet at " << p.pos;
}

// A live recording (GStreamer's qtmux): fragments of H.264 pictures and of 16-bit PCM take turns.
Recording GstFragmentedPcm() {
  return {"layout_gst_fragmented_pcm_mov", "mov",
          "videotestsrc num-buffers=150 pattern=ball background-color=0xff20%V040 ! "
          "video/x-raw,width=320,height=240,framerate=30/1 ! x264enc key-int-max=30 ! h264parse ! "
          "qtmux fragment-duration=700 name=m ! filesink location=%O audiotestsrc num-buffers=235 "
          "freq=%V00 samplesperbuffer=1024 ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! m.",
          "", true, true};
}

// A live recording's fragments come as their data is ready: a fragment of uncompressed sound
// may come where the reference's order has pictures. Its chunk, which the next fragment's header
// follows, is sound, not damage.
TEST(Mp4LayoutTest, SoundFragmentOutOfTheReferencesOrder) {
  const Recording recording = GstFragmentedPcm();
  const std::string original = CameraFile(recording, 2);
  const std::vector<uint8_t> data = ReadAll(original);
  const ProbedFile probed = ProbedStreamsAndPackets(original, "codec_type");
  ASSERT_EQ(probed.streams.size(), 2u);
  // Each fragment (its header and media data) with the stream whose packets its data holds.
  struct Fragment {
    uint64_t begin, end;
    bool sound;
  };
  std::vector<Fragment> fragments;
  const std::vector<fftest::Box> top = fftest::ListBoxes(data, 0, data.size());
  for (size_t i = 0; i + 1 < top.size(); i++) {
    if (top[i].type != "moof" || top[i + 1].type != "mdat") continue;
    Fragment f{top[i].offset, top[i + 1].offset + top[i + 1].size, false};
    for (const PacketAt& p : probed.packets)
      if (p.pos >= static_cast<int64_t>(top[i + 1].offset) && p.pos < static_cast<int64_t>(f.end))
        f.sound = probed.streams[p.stream].find("audio") != std::string::npos;
    fragments.push_back(f);
  }
  // The first sound fragment behind a picture fragment changes place with the picture fragment
  // after it; the cut goes through the last fragment's media data.
  size_t swapped = 1;
  while (swapped + 1 < fragments.size() && !(fragments[swapped].sound && !fragments[swapped - 1].sound &&
                                             !fragments[swapped + 1].sound))
    swapped++;
  ASSERT_LT(swapped + 2, fragments.size());
  const Fragment sound = fragments[swapped], picture = fragments[swapped + 1], last = fragments.back();
  std::vector<uint8_t> damagedBytes(data.begin(), data.begin() + sound.begin);
  damagedBytes.insert(damagedBytes.end(), data.begin() + picture.begin, data.begin() + picture.end);
  damagedBytes.insert(damagedBytes.end(), data.begin() + sound.begin, data.begin() + sound.end);
  damagedBytes.insert(damagedBytes.end(), data.begin() + picture.end, data.begin() + (last.begin + last.end) / 2);
  TempDir dir;
  const std::string damaged = dir.Path("damaged.mov"), output = dir.Path("out.mov");
  WriteAll(damaged, damagedBytes);
  RepairOutcome o = RepairCapturingLog(damaged, CameraFile(recording, 1), output);
  ASSERT_EQ(o.result, 0) << o.log;
  EXPECT_EQ(ReadAll(damaged), damagedBytes);
  EXPECT_EQ(o.log.find("Damaged bytes"), std::string::npos) << o.log;
  // Every packet in front of the last fragment, bit-exact with its time.
  ExpectKeptStreams(original, output, {0, 1}, static_cast<int64_t>(last.begin), true);
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
}

// A live recording's fragments of pictures and of sound take turns; a hole (zeros, erased flash)
// that ends in a fragment's pictures leaves the next fragments intact: their sound, in front of the
// next fragment's header, is found again, and the pictures from their next keyframe (closed GOPs).
TEST(Mp4LayoutTest, SoundFragmentsBehindAHole) {
  const Recording recording{"layout_gst_fragmented_hevc_aac_mp4", "mp4",
                            "videotestsrc num-buffers=240 pattern=ball background-color=0xff20%V040 ! "
                            "video/x-raw,width=320,height=180,framerate=30/1 ! "
                            "x265enc speed-preset=ultrafast key-int-max=30 option-string=open-gop=0 ! h265parse ! "
                            "mp4mux fragment-duration=500 name=m ! filesink location=%O audiotestsrc num-buffers=375 "
                            "wave=white-noise volume=0.%V samplesperbuffer=1024 ! "
                            "audio/x-raw,format=S16LE,rate=48000,channels=2 ! audioconvert ! avenc_aac ! aacparse ! m.",
                            "", true};
  const std::string original = CameraFile(recording, 2);
  const std::vector<uint8_t> data = ReadAll(original);
  const std::vector<PacketInfo> packets = Packets(original);
  const std::vector<bool> keyframes = KeyframeFlags(original);
  ASSERT_EQ(keyframes.size(), packets.size());
  // The media data of the picture fragment in the middle that a sound fragment follows.
  const std::vector<fftest::Box> top = fftest::ListBoxes(data, 0, data.size());
  std::vector<fftest::Box> pictures;
  for (size_t i = 0; i + 2 < top.size(); i++) {
    if (top[i].type != "mdat" || top[i + 1].type != "moof") continue;
    const fftest::Box& next = top[i + 2];
    bool picture = false, soundNext = false;
    for (const PacketInfo& p : packets) {
      const uint64_t pos = static_cast<uint64_t>(p.pos);
      picture = picture || (p.stream == 0 && pos >= top[i].offset && pos < top[i].offset + top[i].size);
      soundNext = soundNext || (p.stream == 1 && pos >= next.offset && pos < next.offset + next.size);
    }
    if (picture && soundNext) pictures.push_back(top[i]);
  }
  ASSERT_GE(pictures.size(), 4u);
  const fftest::Box& hit = pictures[pictures.size() / 2];
  // From its start to a little before its end.
  const int64_t from = static_cast<int64_t>(hit.offset) + 16, to = static_cast<int64_t>(hit.offset + hit.size) - 64;
  for (const uint8_t fill : {0x00, 0xFF}) {
    SCOPED_TRACE(fill);
    std::vector<uint8_t> damagedBytes = data;
    std::fill(damagedBytes.begin() + from, damagedBytes.begin() + to, fill);
    TempDir dir;
    const std::string damaged = dir.Path("damaged.mp4"), output = dir.Path("out.mp4");
    WriteAll(damaged, damagedBytes);
    RepairOutcome o = RepairCapturingLog(damaged, CameraFile(recording, 1), output);
    ASSERT_EQ(o.result, 0) << o.log;
    EXPECT_EQ(ReadAll(damaged), damagedBytes);
    std::vector<std::string> want[2], got[2];
    bool resumed = false;
    for (size_t i = 0; i < packets.size(); i++) {
      const PacketInfo& p = packets[i];
      if (p.stream < 0 || p.stream > 1) continue;
      resumed = resumed || (p.pos >= to && p.stream == 0 && keyframes[i]);
      if (p.pos + p.size <= from || (p.pos >= to && (p.stream == 1 || resumed))) want[p.stream].push_back(p.hash);
    }
    for (const PacketInfo& p : Packets(output))
      if (p.stream >= 0 && p.stream < 2) got[p.stream].push_back(p.hash);
    EXPECT_EQ(got[1], want[1]);
    EXPECT_EQ(got[0], want[0]);
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
  }
}

// Zeros from a fragment's pictures through the next fragment's header into its uncompressed
// sound: every packet of that sound behind the zeros, up to the header behind it, is intact and kept.
TEST(Mp4LayoutTest, SoundFragmentsTailBehindAHole) {
  const Recording recording = GstFragmentedPcm();
  const std::string original = CameraFile(recording, 2);
  const std::vector<uint8_t> data = ReadAll(original);
  const std::vector<PacketInfo> packets = Packets(original);
  // The sound fragments' media data, each behind a fragment of pictures.
  const std::vector<fftest::Box> top = fftest::ListBoxes(data, 0, data.size());
  auto sound = [&](const fftest::Box& mdat) {
    for (const PacketInfo& p : packets)
      if (p.pos >= static_cast<int64_t>(mdat.offset) && p.pos < static_cast<int64_t>(mdat.offset + mdat.size))
        return p.stream == 1;
    return false;
  };
  std::vector<std::pair<fftest::Box, fftest::Box>> behindPictures;
  for (size_t i = 0; i + 2 < top.size(); i++)
    if (top[i].type == "mdat" && top[i + 2].type == "mdat" && !sound(top[i]) && sound(top[i + 2]))
      behindPictures.push_back({top[i], top[i + 2]});
  ASSERT_GE(behindPictures.size(), 3u);
  const auto& [pictures, hit] = behindPictures[behindPictures.size() / 2];
  const int64_t from = static_cast<int64_t>(pictures.offset + pictures.size / 2);
  const int64_t end = static_cast<int64_t>(hit.offset + hit.size);
  const int64_t to = end - (end - static_cast<int64_t>(hit.offset)) / 3 - 2;
  std::vector<uint8_t> damagedBytes = data;
  std::fill(damagedBytes.begin() + from, damagedBytes.begin() + to, 0);
  // The sound of every packet wholly behind the zeros.
  std::vector<uint8_t> tail;
  for (const PacketInfo& p : packets)
    if (p.stream == 1 && p.pos >= to) tail.insert(tail.end(), data.begin() + p.pos, data.begin() + p.pos + p.size);
  TempDir dir;
  const std::string damaged = dir.Path("damaged.mov"), output = dir.Path("out.mov"), raw = dir.Path("sound.raw");
  WriteAll(damaged, damagedBytes);
  RepairOutcome o = RepairCapturingLog(damaged, CameraFile(recording, 1), output);
  ASSERT_EQ(o.result, 0) << o.log;
  EXPECT_EQ(ReadAll(damaged), damagedBytes);
  ASSERT_EQ(mp4repair_test::Run("ffmpeg -v error -i '" + output + "' -map 0:a -c copy -f s16le '" + raw + "'"), 0);
  const std::vector<uint8_t> got = ReadAll(raw);
  ASSERT_GE(got.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), got.end() - static_cast<std::ptrdiff_t>(tail.size())))
      << tail.size() << " bytes of sound behind the zeros";
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
}

// The creation times ffprobe reads: the movie's, then each stream's (from the media headers).
std::string CreationTimes(const std::string& path) {
  std::string movie, streams;
  Run("ffprobe -v error -show_entries format_tags=creation_time -of csv=p=0 '" + path + "'", &movie);
  Run("ffprobe -v error -show_entries stream_tags=creation_time -of csv=p=0 '" + path + "'", &streams);
  return movie + streams;
}

// A movie box in front of the fragments with its header widened to version 1 at `creation`
// and its tracks' headers without a time (fragments address their data from their own boxes,
// so nothing behind the movie box moves wrong).
std::vector<uint8_t> WithWideMovieHeader(std::vector<uint8_t> data, uint64_t creation) {
  for (int nth = 0; nth < 2; nth++) {
    const std::string trak = "moov/trak#" + std::to_string(nth);
    for (const std::string& path : {trak + "/tkhd", trak + "/mdia/mdhd"}) {
      fftest::Box header;
      EXPECT_TRUE(fftest::FindBox(data, path, &header));
      std::fill_n(data.begin() + header.offset + 12, 8, 0);
    }
  }
  std::vector<fftest::Box> chain;
  EXPECT_TRUE(fftest::FindBoxChain(data, "moov/mvhd", &chain));
  const fftest::Box moov = chain.front(), mvhd = chain.back();
  auto at = [&](uint64_t o) {
    const uint8_t* p = data.data() + mvhd.offset + 8 + o;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  Bytes content;
  content.u32(1 << 24).u64(creation).u64(creation).u32(at(12)).u64(at(16));
  content.v.insert(content.v.end(), data.begin() + mvhd.offset + 8 + 20, data.begin() + mvhd.offset + mvhd.size);
  std::vector<uint8_t> out(data.begin(), data.begin() + mvhd.offset);
  const std::vector<uint8_t> box = BoxBytes("mvhd", content).v;
  out.insert(out.end(), box.begin(), box.end());
  out.insert(out.end(), data.begin() + mvhd.offset + mvhd.size, data.end());
  const uint32_t grown = static_cast<uint32_t>(moov.size + box.size() - mvhd.size);
  for (int i = 0; i < 4; i++) out[moov.offset + i] = uint8_t(grown >> (24 - 8 * i));
  return out;
}

// A reference recorded on another day does not date the repaired file when the damaged file's
// own movie box tells when it was recorded (64-bit times too; track headers without a time, or
// cut, take the movie's), also where the file's end cuts that box; without one the reference's
// times stay.
TEST(Mp4LayoutTest, RecordingTimeComesFromTheDamagedFile) {
  const std::string settings = "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -c:a aac -b:a 32k";
  const std::string inputs =
      "-f lavfi -i testsrc2=size=96x64:rate=15:duration=2:alpha=%V "
      "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=2";
  const std::string fragments = " -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 400000";
  const Recording reference{"dated_reference_mp4", "mp4", settings + " -metadata creation_time=2026-03-01T10:00:00Z",
                            inputs};
  const Recording fragmented{"dated_fragmented_mp4", "mp4",
                             settings + fragments + " -metadata creation_time=2026-12-31T23:59:59Z", inputs};
  const Recording plain{"dated_plain_mp4", "mp4", settings + " -metadata creation_time=2026-12-31T23:59:59Z",
                        inputs};
  const std::string recorded = "2026-12-31T23:59:59.000000Z";
  const std::string referenceDay = "2026-03-01T10:00:00.000000Z";
  const uint64_t kUnix1904 = 2082844800;
  const uint64_t in2044 = 2364163200 + kUnix1904;
  const std::string in2044Text = "2044-12-01T00:00:00.000000Z";
  // Where the damaged file ends: inside its last media data (the plain recording loses its movie
  // box behind it), or inside the movie box behind it, as the recorder was writing it (also behind
  // media data whose size it never wrote).
  enum class Cut { kInMedia, kInLastMovieBox, kInSecondTrackHeader, kInMovieHeader, kInHalfBehindUnsizedMedia };
  struct Case {
    const Recording* damaged;
    bool wide;
    Cut cut;
    std::string expected;
  };
  const Case cases[] = {
      {&fragmented, false, Cut::kInMedia, recorded + "\n" + recorded + "\n" + recorded + "\n"},
      {&fragmented, true, Cut::kInMedia, in2044Text + "\n" + in2044Text + "\n" + in2044Text + "\n"},
      {&plain, false, Cut::kInMedia, referenceDay + "\n" + referenceDay + "\n" + referenceDay + "\n"},
      {&plain, false, Cut::kInLastMovieBox, recorded + "\n" + recorded + "\n" + recorded + "\n"},
      {&plain, false, Cut::kInSecondTrackHeader, recorded + "\n" + recorded + "\n" + recorded + "\n"},
      {&plain, false, Cut::kInMovieHeader, referenceDay + "\n" + referenceDay + "\n" + referenceDay + "\n"},
      {&plain, false, Cut::kInHalfBehindUnsizedMedia, recorded + "\n" + recorded + "\n" + recorded + "\n"},
  };
  const std::string referencePath = CameraFile(reference, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged->name + (c.wide ? " widened" : "") + " cut " + std::to_string(static_cast<int>(c.cut)));
    const std::string original = CameraFile(*c.damaged, 2);
    std::vector<uint8_t> data = ReadAll(original);
    if (c.wide) data = WithWideMovieHeader(data, in2044);
    std::vector<fftest::Box> mdats;
    for (const fftest::Box& b : fftest::ListBoxes(data, 0, data.size()))
      if (b.type == "mdat") mdats.push_back(b);
    ASSERT_FALSE(mdats.empty());
    if (c.cut == Cut::kInMedia) {
      data.resize(mdats.back().offset + mdats.back().size / 2);
    } else {
      fftest::Box moov, tkhd;
      ASSERT_TRUE(fftest::FindBox(data, "moov", &moov));
      ASSERT_GT(moov.offset, mdats.back().offset);
      ASSERT_TRUE(fftest::FindBox(data, "moov/trak#1/tkhd", &tkhd));
      // The second track's header ends behind its version, flags and two times, the movie
      // header inside its time scale.
      const uint64_t end = c.cut == Cut::kInLastMovieBox             ? moov.offset + moov.size - 8
                           : c.cut == Cut::kInSecondTrackHeader       ? tkhd.offset + 20
                           : c.cut == Cut::kInHalfBehindUnsizedMedia ? moov.offset + moov.size / 2
                                                                      : moov.offset + 8 + 22;
      data.resize(end);
      if (c.cut == Cut::kInHalfBehindUnsizedMedia) std::fill_n(data.begin() + mdats.back().offset, 4, 0);
    }
    TempDir dir;
    const std::string damaged = dir.Path("damaged.mp4"), output = dir.Path("out.mp4");
    WriteAll(damaged, data);
    RepairOutcome o = RepairCapturingLog(damaged, referencePath, output);
    ASSERT_EQ(o.result, 0) << o.log;
    EXPECT_EQ(CreationTimes(output), c.expected);
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
    ExpectKeptStreams(original, output, {0, 1}, static_cast<int64_t>(data.size()) - (c.wide ? 12 : 0));
  }
}

}  // namespace
}  // namespace mp4repair_test

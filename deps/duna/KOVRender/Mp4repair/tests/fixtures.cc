/*
 * Makes test recordings with ffmpeg or GStreamer, adds a marker box and a metadata trailer to
 * them, and reads files back through ffmpeg and ffprobe as packet lists, hashes and times. Both
 * halves share the folder of CacheDir(): recordings lie directly in it, kept tool answers in its
 * reports folder. CameraFile() names a recording by a hash of its recipe; the ffmpeg and ffprobe
 * readers key their answers through ReportKey(), so the same question about the same content need
 * not run a tool twice. What is kept is written under a name with the process id and then renamed,
 * so tests running side by side find a whole file or none.
 */
#include "fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "trailer/file_source.h"
#include "trailer/io_tool.h"

namespace mp4repair_test {

// The whole pipeline goes into the arguments and the inputs stay empty, as CameraFile() expects of
// a GStreamer recording. It puts the variant in for %V: variant 2 gives the colour 0xff202040 and
// a 200 Hz tone. The colour keeps its eight hex digits only while the variant has one digit.
Recording GstOpenGopHevc(const std::string& extension) {
  const std::string muxer = extension == "mov" ? "qtmux" : "mp4mux";
  return Recording{"gst_hevc_open_gop_" + extension, extension,
                   "videotestsrc num-buffers=120 pattern=ball background-color=0xff20%V040 ! "
                   "video/x-raw,width=320,height=240,framerate=30/1 ! "
                   "x265enc key-int-max=30 option-string=bframes=3:open-gop=1 ! h265parse ! "
                   "video/x-h265,stream-format=hvc1,alignment=au ! " + muxer +
                       " name=m ! filesink location=%O audiotestsrc num-buffers=188 freq=%V00 samplesperbuffer=1024 ! "
                       "audio/x-raw,rate=48000,channels=2 ! avenc_aac ! aacparse ! m.",
                   "", true};
}

// The seed is written right behind the variant, so variant 1 with seed 7 gives alpha=17 and
// seed=17, and each seed makes other pictures and other noise.
Recording QuietPcmMov(const std::string& format, const std::string& seconds, int seed) {
  std::string name = "quiet_pcm_" + format + "_" + seconds + "_" + std::to_string(seed);
  // The name becomes part of a file name, where "2.5" turns into "2_5". Two lengths that end up
  // with the same name still get separate files, because the recipe's hash covers the inputs and
  // arguments as well.
  for (char& c : name)
    if (c == '%' || c == '.') c = '_';
  return Recording{name, "mov",
                   "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p -c:a pcm_" + format + " -ac 2",
                   "-f lavfi -i testsrc2=size=96x64:rate=15:duration=" + seconds + ":alpha=%V" + std::to_string(seed) +
                       " -f lavfi -i anoisesrc=r=48000:d=" + seconds + ":seed=%V" + std::to_string(seed) + ":a=0.02",
                   false, true};
}

// Runs the command through the shell and gives its exit status, or -1 when it could not be started
// or was ended by a signal. `out` gets the standard output whatever the status is, and is left
// alone only when popen fails. Standard error is not captured unless the command redirects it.
int Run(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buf[4096];
  // Reads to the end before pclose, which would otherwise close the pipe under a tool that is
  // still writing.
  for (size_t n; (n = fread(buf, 1, sizeof(buf), pipe)) > 0;) text.append(buf, n);
  int status = pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// mkdir makes only the last folder level, and its result is ignored because the folder is usually
// there already.
std::string CacheDir() {
  std::string dir = fftest::InputFixtureRoot() + "/mp4repair_fixtures";
  mkdir(dir.c_str(), 0755);
  return dir;
}

bool Exists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

// The name alone decides whether the file is made: a later call with the same name and another
// text returns the first file, so a new text needs a new name.
std::string CaptionsFile(const std::string& name, const std::string& text) {
  std::string path = CacheDir() + "/" + name + ".srt";
  if (!Exists(path)) {
    std::string part = path + ".part" + std::to_string(getpid());
    fftest::WriteAll(part, std::vector<uint8_t>(text.begin(), text.end()));
    rename(part.c_str(), path.c_str());
  }
  return path;
}

namespace {

// A file made once in CacheDir() (not one of its folders).
bool IsShared(const std::string& path) {
  // A plain comparison of text: a file directly in the folder counts, one in its reports folder
  // does not, and neither does a shared file whose path is spelled another way.
  const std::string shared = CacheDir() + "/";
  return path.compare(0, shared.size(), shared) == 0 && path.find('/', shared.size()) == std::string::npos;
}

// The cameras' marker box: 44 bytes of payload with version 3 at offset 32.
std::vector<uint8_t> ZortBox() {
  std::vector<uint8_t> payload(44, 0);
  payload[35] = 3;
  return fftest::MakeBox("zort", payload);
}

// The file must exist already. Both records depend on the variant, so a trailer copied from
// another recording can be told apart.
void AddTrailer(const std::string& path, int variant) {
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  if (tool.SetupNewFrameInfo(3) != 0) throw std::runtime_error("trailer set-up failed");
  std::string metadata = "camera metadata of recording " + std::to_string(variant);
  extra_info::FrameInfo info;
  info.type = extra_info::FrameTypeMetadata;
  if (tool.WriteFrame(info, metadata.data(), static_cast<int>(metadata.size())) != 0)
    throw std::runtime_error("trailer record write failed");
  std::vector<uint8_t> gyro(256);
  // Wraps at 256: in variant 2, byte 0 is 2 and byte 37 is 261 - 256 = 5. As 7 shares no factor
  // with 256, the record holds every byte value once.
  for (size_t i = 0; i < gyro.size(); i++) gyro[i] = uint8_t(i * 7 + variant);
  extra_info::FrameInfo g;
  g.type = extra_info::FrameTypeGyro;
  if (tool.WriteFrame(g, gyro.data(), static_cast<int>(gyro.size())) != 0)
    throw std::runtime_error("trailer record write failed");
}

// FNV-1a: the same bytes give the same key in every process and build.
uint64_t BytesHash(const unsigned char* bytes, size_t size) {
  // The 64-bit offset basis and, below, the prime of FNV. The multiplication is meant to wrap,
  // which unsigned arithmetic defines. Changing either number orphans every kept recording and
  // report.
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < size; i++) {
    h ^= bytes[i];
    h *= 1099511628211ull;
  }
  return h;
}

uint64_t TextHash(const std::string& text) {
  return BytesHash(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Every input of a recording's recipe, so that a changed recipe never reuses an old file.
// Raise the version when the steps after the tool (marker box, trailer) change.
std::string RecipeKey(const Recording& recording, int variant) {
  // Line breaks keep the fields apart, so text moved from the inputs to the arguments changes the
  // key. The stamp of the tool that makes the file is part of it, so an updated tool makes new
  // recordings.
  std::ostringstream recipe;
  recipe << "camera-file 1\n"
         << recording.name << '\n'
         << recording.extension << '\n'
         << recording.inputs << '\n'
         << recording.args << '\n'
         << recording.gstreamer << recording.uncompressedAudio << '\n'
         << variant << '\n'
         << fftest::ToolStamp(recording.gstreamer ? "gst-launch-1.0" : "ffmpeg");
  char key[17];
  snprintf(key, sizeof(key), "%016llx", static_cast<unsigned long long>(TextHash(recipe.str())));
  return key;
}

// The words of an argument list; the recordings' arguments hold no quoting.
void AppendWords(const std::string& text, std::vector<std::string>* args) {
  std::istringstream words(text);
  for (std::string word; words >> word;) args->push_back(word);
}

}  // namespace

namespace {

// The key of what `command` answers on `path`, empty when it is not kept. A file of CacheDir(),
// which never changes once made, goes by its size and time; any other file by its bytes, the
// command naming it "%F": a file with the same bytes elsewhere (the same repair in another test
// or build) has the same answer. Updated tools answer again.
std::string ReportKey(const std::string& command, const std::string& path) {
  struct stat s;
  if (stat(path.c_str(), &s) != 0) return "";
  std::ostringstream key;
  key << fftest::ToolStamp("ffmpeg") << '\n' << fftest::ToolStamp("ffprobe") << '\n';
  if (IsShared(path)) {
    // The command still holds the path here, which tells apart two shared files of equal size and
    // time.
    key << command << '\n' << s.st_size << ' ' << s.st_mtim.tv_sec << '.' << s.st_mtim.tv_nsec;
    return key.str();
  }
  // The path is taken out of the command so that only the bytes count. An empty path never gets
  // this far, since stat fails on it.
  std::string named = command;
  for (size_t at; (at = named.find(path)) != std::string::npos;) named.replace(at, path.size(), "%F");
  // A command that does not hold the path as given cannot be tied to this file, so its answer is
  // not kept.
  if (named == command) return "";
  const std::vector<uint8_t> bytes = fftest::ReadAll(path);
  key << "bytes\n" << named << '\n' << bytes.size() << ' ' << BytesHash(bytes.data(), bytes.size());
  return key.str();
}

std::string ReportPath(const std::string& key) {
  char name[17];
  snprintf(name, sizeof(name), "%016llx", static_cast<unsigned long long>(TextHash(key)));
  const std::string folder = CacheDir() + "/reports";
  mkdir(folder.c_str(), 0755);
  return folder + "/" + name + ".txt";
}

// True with an empty report is a real answer: DecodesCleanly() keeps a clean decode that way. On
// false, `report` is left as it was.
bool KeptReport(const std::string& key, std::string* report) {
  if (key.empty()) return false;
  const std::string path = ReportPath(key);
  if (!Exists(path)) return false;
  const std::vector<uint8_t> kept = fftest::ReadAll(path);
  report->assign(kept.begin(), kept.end());
  return true;
}

// Keeps the report of a run that succeeded, unless it names the file (another file may reuse it).
void KeepReport(const std::string& key, const std::string& path, const std::string& report) {
  // An empty key means that the answer must not be kept. A report that quotes the path would be
  // wrong for a file with the same bytes elsewhere.
  if (key.empty() || report.find(path) != std::string::npos) return;
  const std::string kept = ReportPath(key);
  const std::string part = kept + ".part" + std::to_string(getpid());
  if (fftest::WriteAll(part, std::vector<uint8_t>(report.begin(), report.end()))) rename(part.c_str(), kept.c_str());
}

}  // namespace

// The output is returned even when the tool fails, so callers may parse a partial list. Such a run
// is not kept, and the next call runs the tool again.
std::string ReadingRun(const std::string& command, const std::string& path) {
  const std::string key = ReportKey(command, path);
  std::string out;
  if (KeptReport(key, &out)) return out;
  if (Run(command, &out) == 0) KeepReport(key, path, out);
  return out;
}

std::string CameraFile(const Recording& recording, int variant) {
  std::string path = CacheDir() + "/" + recording.name + "_" + std::to_string(variant) + "_" +
                     RecipeKey(recording, variant) + "." + recording.extension;
  if (Exists(path)) return path;
  // Made under a private name and renamed, so parallel tests never see half a file.
  std::string part = path + ".part" + std::to_string(getpid()) + "." + recording.extension;
  // Replaces every %V by the variant, so "%V00" becomes 200 for variant 2, and every %O by the
  // private output name.
  auto substitute = [&](std::string text) {
    size_t at;
    while ((at = text.find("%V")) != std::string::npos) text.replace(at, 2, std::to_string(variant));
    while ((at = text.find("%O")) != std::string::npos) text.replace(at, 2, part);
    return text;
  };
  std::string inputs = substitute(recording.inputs);
  // A pipeline goes to the shell as one string, and its quoting and "!" are the shell's to read.
  // The ffmpeg arguments are split into words instead, and only the inputs have their placeholders
  // filled in.
  if (recording.gstreamer) {
    std::string pipeline = substitute(recording.args);
    if (Run("gst-launch-1.0 -q " + pipeline + " 2>&1") != 0 || !Exists(part))
      throw std::runtime_error("gst-launch-1.0 failed: " + pipeline);
  } else {
    std::vector<std::string> args;
    AppendWords(inputs, &args);
    // Order matters to ffmpeg: options apply to the next file named, so the encoder options must
    // stand behind the last input and in front of the output. The output's extension then picks
    // the container.
    AppendWords(recording.args, &args);
    args.push_back(part);
    if (!fftest::RunFfmpegTool(args)) throw std::runtime_error("ffmpeg failed: " + inputs + " " + recording.args);
  }
  // The marker box goes on the end of the finished movie and the trailer behind it. With the two
  // steps swapped, the box would land behind the trailer.
  std::vector<uint8_t> data = fftest::ReadAll(part);
  std::vector<uint8_t> zort = ZortBox();
  data.insert(data.end(), zort.begin(), zort.end());
  if (!fftest::WriteAll(part, data)) throw std::runtime_error("write failed: " + part);
  AddTrailer(part, variant);
  // Only a finished file gets the final name. A step that throws leaves at most the private file,
  // which no later call takes for the recording.
  if (rename(part.c_str(), path.c_str()) != 0) throw std::runtime_error("rename failed");
  return path;
}

// Throws when the box is missing, so callers can use the offset without a check.
fftest::Box TopBox(const std::vector<uint8_t>& data, const std::string& type) {
  fftest::Box box;
  if (!fftest::FindBox(data, type, &box)) throw std::runtime_error("no " + type + " box");
  return box;
}

namespace {

// Lines of `ffmpeg -f framemd5` as (size, md5) items per stream.
StreamHashes ParseFrameMd5(const std::string& out, bool decoded, bool timestamps) {
  StreamHashes streams;
  std::vector<int64_t> firstTime;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream f(line);
    std::string field;
    while (std::getline(f, field, ',')) {
      size_t b = field.find_first_not_of(' ');
      fields.push_back(b == std::string::npos ? "" : field.substr(b));
    }
    // A framemd5 line holds stream, decode time, presentation time, duration, size and hash, in
    // that order; anything shorter is no frame.
    if (fields.size() < 6) continue;
    size_t stream = std::stoul(fields[0]);
    if (streams.size() <= stream) {
      streams.resize(stream + 1);
      firstTime.resize(stream + 1, 0);
    }
    std::string item = fields[4] + " " + fields[5];
    if (timestamps) {
      // Packets are compared by decode time and decoded frames by presentation time, each relative
      // to the stream's first item: times 1024 and 1536 become "@0" and "@512". The empty check
      // has to come before the push below, or no item would count as the first.
      int64_t time = std::stoll(fields[decoded ? 2 : 1]);
      if (streams[stream].empty()) firstTime[stream] = time;
      item += " @" + std::to_string(time - firstTime[stream]);
    }
    streams[stream].push_back(item);
  }
  return streams;
}

// Mapping video before audio fixes the stream numbers in the result, and the "?" lets a file
// without one of them pass. Without "-c copy" ffmpeg decodes, so the hashes are of pictures and
// sound rather than packets. `output` is not quoted here.
std::string FrameMd5Outputs(bool decoded, const std::string& output) {
  return std::string("-map 0:v? -map 0:a? ") + (decoded ? "" : "-c copy ") + "-f framemd5 " + output;
}

}  // namespace

// Ignoring the edit list gives the times of the sample tables, not shifted or trimmed. The path
// stands in single quotes, so it must hold none itself. `timestamps` affects only the parsing, so
// one kept report serves both settings.
StreamHashes FrameMd5(const std::string& path, bool decoded, bool timestamps) {
  const std::string command =
      "ffmpeg -nostdin -v error -ignore_editlist 1 -i '" + path + "' " + FrameMd5Outputs(decoded, "-") + " 2>/dev/null";
  return ParseFrameMd5(ReadingRun(command, path), decoded, timestamps);
}

FrameHashes PacketAndFrameMd5(const std::string& path, bool packetTimes, bool frameTimes) {
  FrameHashes hashes;
  // Two runs on purpose: their commands are those of FrameMd5(), so the reports are shared with
  // its other callers.
  if (IsShared(path)) {
    hashes.packets = FrameMd5(path, false, packetTimes);
    hashes.frames = FrameMd5(path, true, frameTimes);
    return hashes;
  }
  // One run of ffmpeg writes both lists; kept as the packets' length, a line break and both.
  const std::string command = "ffmpeg -nostdin -v error -ignore_editlist 1 -i '" + path + "' " +
                              FrameMd5Outputs(false, "%P") + " " + FrameMd5Outputs(true, "%R") + " 2>/dev/null";
  // The key is taken while %P and %R still stand in the command. With the temporary folder's names
  // filled in, it would differ on every run and never be found again.
  const std::string key = ReportKey(command, path);
  std::string report;
  if (!KeptReport(key, &report)) {
    fftest::TempDir dir;
    const std::string packets = dir.Path("packets.md5"), frames = dir.Path("frames.md5");
    std::string run = command;
    run.replace(run.find("%P"), 2, "'" + packets + "'");
    run.replace(run.find("%R"), 2, "'" + frames + "'");
    const int status = Run(run);
    const std::vector<uint8_t> packetLines = fftest::ReadAll(packets), frameLines = fftest::ReadAll(frames);
    report = std::to_string(packetLines.size()) + "\n" + std::string(packetLines.begin(), packetLines.end()) +
             std::string(frameLines.begin(), frameLines.end());
    if (status == 0) KeepReport(key, path, report);
  }
  // stoul stops at the line break. For a packet list of 120 bytes the report starts with "120" and
  // a break, so the packets take bytes 4 to 123 and the frames start at 124.
  const size_t at = report.find('\n') + 1, packetBytes = std::stoul(report);
  hashes.packets = ParseFrameMd5(report.substr(at, packetBytes), false, packetTimes);
  hashes.frames = ParseFrameMd5(report.substr(at + packetBytes), true, frameTimes);
  return hashes;
}

// Counts, per stream, the packets that end at or before `cut`. The result reaches only to the
// highest stream number that has a packet with a known position, so it can be shorter than the
// file's stream count.
std::vector<int> PacketsBefore(const std::string& path, int64_t cut) {
  const std::string out =
      ReadingRun("ffprobe -v error -show_entries packet=stream_index,size,pos -of csv=p=0 '" + path + "'", path);
  std::vector<int> counts;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    if (f.size() < 3 || f[2] == "N/A") continue;
    size_t stream = std::stoul(f[0]);
    if (counts.size() <= stream) counts.resize(stream + 1, 0);
    // ffprobe prints the size before the position, whatever order was asked for. A packet of 300
    // bytes at 1000 counts for a cut at 1300, but not at 1299.
    if (std::stoll(f[2]) + std::stoll(f[1]) <= cut) counts[stream]++;
  }
  return counts;
}

// Clean means exit status 0 and not one message; standard error is folded into the output for
// that. A failure is never kept, so its messages always come from a fresh run.
bool DecodesCleanly(const std::string& path, std::string* errors) {
  const std::string command = "ffmpeg -nostdin -v error -xerror -i '" + path + "' -f null - 2>&1";
  // Only a clean decode is kept: an empty report.
  const std::string key = ReportKey(command, path);
  std::string out;
  if (KeptReport(key, &out) && out.empty()) {
    if (errors) errors->clear();
    return true;
  }
  const bool clean = Run(command, &out) == 0 && out.empty();
  if (errors) *errors = out;
  if (clean) KeepReport(key, path, out);
  return clean;
}

// Gives 0 when the trailer's header cannot be read; TrailerStatus() gives the code behind that.
int TrailerSize(const std::string& path) {
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  if (tool.ReadHeader() != 0) return 0;
  return tool.TotalSize();
}

int TrailerStatus(const std::string& path) {
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  return tool.ReadHeader();
}

namespace {

// Fills a packet from ffprobe's comma-separated packet fields; false for another line.
bool ParsePacket(const std::string& line, PacketAt* p) {
  // The time is read as text because ffprobe may write "N/A", which becomes INT64_MIN.
  // "0,512,300,1000,K__" gives stream 0, time 512, 300 bytes at 1000 and a keyframe. A packet
  // without a position stops the scan early and is refused.
  char pts[32] = {}, flags[8] = {};
  // ffprobe writes the time, then the size before the position.
  if (sscanf(line.c_str(), "%d,%31[^,],%" SCNd64 ",%" SCNd64 ",%7s", &p->stream, pts, &p->size, &p->pos, flags) < 5)
    return false;
  p->key = flags[0] == 'K';
  p->pts = pts[0] == 'N' ? INT64_MIN : std::stoll(pts);
  return true;
}

// Shared by both readers that use ParsePacket(). Another field here could shift the columns it
// scans.
const char* const kPacketEntries = "packet=stream_index,pts,pos,size,flags";

}  // namespace

// Maps the hash of a packet's data to its time, for streams 0 and 1 only. Packets with the same
// bytes share one entry, which holds the last one's time. Edit lists apply here, unlike in
// ProbedPackets().
std::vector<std::map<std::string, double>> PresentationTimes(const std::string& path) {
  std::vector<std::map<std::string, double>> streams(2);
  std::istringstream lines(ReadingRun(
      "ffprobe -v error -show_data_hash MD5 -show_entries packet=stream_index,pts_time,data_hash -of csv=p=0 '" +
          path + "'",
      path));
  for (std::string line; std::getline(lines, line);) {
    // Side data of a packet breaks its line; such a packet is passed over.
    const size_t a = line.find(','), b = line.find(',', a + 1);
    // A line without a comma is passed over too: `a` is npos, `a + 1` wraps to 0, and `b` is npos
    // again.
    if (a == 0 || b == std::string::npos || b == a + 1) continue;
    const size_t stream = std::stoul(line.substr(0, a));
    if (stream < streams.size()) streams[stream][line.substr(b + 1)] = std::stod(line.substr(a + 1, b - a - 1));
  }
  return streams;
}

std::vector<PacketAt> ProbedPackets(const std::string& path) {
  const std::string out = ReadingRun(
      std::string("ffprobe -v error -ignore_editlist 1 -show_entries ") + kPacketEntries + " -of csv=p=0 '" + path + "'",
      path);
  std::vector<PacketAt> packets;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    PacketAt p;
    if (ParsePacket(line, &p)) packets.push_back(p);
  }
  return packets;
}

ProbedFile ProbedStreamsAndPackets(const std::string& path, const std::string& streamEntries) {
  // Each line starts with its section's name.
  const std::string out = ReadingRun(std::string("ffprobe -v error -ignore_editlist 1 -show_entries ") + kPacketEntries +
                                         ":stream=" + streamEntries + " -of csv '" + path + "'",
                                     path);
  // Lines are sorted by their section name, so it does not matter whether ffprobe lists streams or
  // packets first. Stream lines are kept as text without that name.
  ProbedFile probed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    PacketAt p;
    if (line.compare(0, 7, "stream,") == 0)
      probed.streams.push_back(line.substr(7));
    else if (line.compare(0, 7, "packet,") == 0 && ParsePacket(line.substr(7), &p))
      probed.packets.push_back(p);
  }
  return probed;
}

// Walks the sample's units, each behind a 4-byte length, to the first whose type is below 32, the
// range of coded slices; parameter sets and other units are stepped over. A header byte of 0x26
// gives 19, an IDR picture, while 0x40 gives 32, a VPS. Gives -1 when no slice is found within the
// sample and the data.
int HevcPictureType(const std::vector<uint8_t>& data, int64_t pos, int64_t size) {
  // Six bytes are the length and the two-byte unit header. Even a length of 0 moves on by 4, so
  // the walk ends.
  for (int64_t at = pos; at + 6 <= pos + size && at + 6 <= static_cast<int64_t>(data.size());) {
    int type = (data[at + 4] >> 1) & 63;
    if (type < 32) return type;
    at += 4 + static_cast<int64_t>(fftest::ReadBe32(&data[at]));
  }
  return -1;
}

bool IsRaslPicture(const std::vector<uint8_t>& data, int64_t pos, int64_t size) {
  // Types 8 and 9 are the RASL pictures, which may refer to pictures in front of their keyframe
  // and so cannot be decoded when decoding starts there. The -1 of a sample without a slice gives
  // false.
  const int type = HevcPictureType(data, pos, size);
  return type == 8 || type == 9;
}

}  // namespace mp4repair_test

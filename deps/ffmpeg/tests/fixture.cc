/*
 * Makes media files for tests, keeps them between runs and edits MP4 files at box level. Fixture
 * folders are named by a hash of the recipe and guarded by a file lock, so parallel test processes
 * share one result; the tool runs in a child process. The editing functions load a whole file,
 * find boxes by path and write the file back. When an edit adds bytes, the enclosing box sizes and
 * the chunk offsets have to follow, which InsertBytes takes care of.
 */
#include "fixture.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include "zor_build_paths.h"

namespace fftest {

std::string FixtureRoot() {
  // An absolute path, whatever folder the test was started from.
  static const std::string root = [] {
    std::error_code ec;
    std::filesystem::create_directories(ZOR_TEST_FIXTURE_ROOT, ec);
    return std::string(ZOR_TEST_FIXTURE_ROOT);
  }();
  return root;
}

// Builds a lavfi source whose colours change slowly over the picture. Each channel stays within
// 128 ± 90, so 38 to 218, and is never clipped. The phase enters with factors 1, 2 and 3, so a new
// phase shifts the three channels by different amounts.
std::string SmoothPattern(int w, int h, int phase) {
  const std::string p = std::to_string(phase);
  return "nullsrc=s=" + std::to_string(w) + "x" + std::to_string(h) + ":d=1,geq=r='128+90*sin(X/W*2+Y/H+" + p +
         ")':g='128+90*sin(X/W*1.5-Y/H*2+2*" + p + ")':b='128+90*sin((X/W+Y/H)*1.7+3*" + p + ")'";
}

static std::string FixtureDirIn(const std::string& parent, const std::string& name, const std::string& recipe,
                                const std::function<bool(const std::string& dir)>& make) {
  // The hash of the recipe is part of the folder name, so a changed recipe gets a new folder and
  // the old one is left as it is.
  char key[32];
  snprintf(key, sizeof(key), "%016zx", std::hash<std::string>()(recipe));
  const std::string root = parent + "/" + name + "-" + key;
  // Test processes run in parallel: one makes the files, the others wait for it.
  const std::string lock_path = root + ".lock";
  const int lock = open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  // Blocks while another process is making the same fixture; after that the marker is there and
  // the work is skipped. The lock file lies beside the folder because remove_all below would
  // delete it from inside.
  if (lock >= 0) flock(lock, LOCK_EX);
  const std::string done = root + "/.complete";
  bool ok = std::filesystem::exists(done);
  if (!ok) {
    std::error_code ec;
    // A folder without the marker is the remains of a run that failed or was stopped, so it is
    // cleared first. The marker is written last, and only if make succeeded, so its presence means
    // the files are complete.
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(root, ec);
    ok = make(root) && WriteAll(done, {});
  }
  if (lock >= 0) {
    flock(lock, LOCK_UN);
    close(lock);
  }
  return ok ? root : std::string();
}

std::string SharedFixtureDir(const std::string& name, const std::string& recipe,
                             const std::function<bool(const std::string& dir)>& make) {
  return FixtureDirIn(FixtureRoot(), name, recipe, make);
}

std::string InputFixtureRoot() {
  static const std::string root = [] {
    // An empty variable counts as unset.
    const char* shared = getenv("ZOR_TEST_INPUT_FIXTURES");
    if (!shared || !*shared) return FixtureRoot();
    std::error_code ec;
    std::filesystem::create_directories(shared, ec);
    return std::string(shared);
  }();
  return root;
}

std::string InputFixtureDir(const std::string& name, const std::string& recipe,
                            const std::function<bool(const std::string& dir)>& make) {
  return FixtureDirIn(InputFixtureRoot(), name, recipe, make);
}

// Renders one frame of a slow source once and returns the arguments that read it back as an ffmpeg
// input. Raw video has no header, so format and size must be given again, and w and h have to
// match what the source produces. The result is empty when rendering fails.
std::vector<std::string> SharedSourceFrame(const std::string& name, const std::string& source,
                                           const std::string& pixFmt, int w, int h) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string recipe = source + " | first frame, raw " + pixFmt + " " + size + ", one cpu";
  const std::string dir = SharedFixtureDir(name, recipe, [&](const std::string& d) {
    return RunFfmpegTool({"-cpucount", "1", "-f", "lavfi", "-i", source, "-frames:v", "1", "-pix_fmt", pixFmt, "-f",
                          "rawvideo", d + "/frame.raw"});
  });
  if (dir.empty()) return {};
  return {"-f", "rawvideo", "-pix_fmt", pixFmt, "-video_size", size, "-i", dir + "/frame.raw"};
}

// Describes a tool by path, size and modification time to the nanosecond, so a rebuilt tool gives
// a different string. A name with a slash is taken as it is; others are searched for along PATH,
// where an empty entry means the current folder.
std::string ToolStamp(const std::string& tool) {
  std::vector<std::string> candidates;
  if (tool.find('/') != std::string::npos) {
    candidates.push_back(tool);
  } else {
    const char* path = getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) candidates.push_back((dir.empty() ? "." : dir) + "/" + tool);
  }
  for (const std::string& file : candidates) {
    struct stat s;
    // Folders and files that can't be executed are passed over, as the shell does, so the stamp
    // belongs to the file that would run.
    if (stat(file.c_str(), &s) != 0 || !S_ISREG(s.st_mode) || access(file.c_str(), X_OK) != 0) continue;
    return file + " " + std::to_string(s.st_size) + " " + std::to_string(s.st_mtim.tv_sec) + "." +
           std::to_string(s.st_mtim.tv_nsec);
  }
  return tool + " not found";
}

// Returns standard output only; the exit status is dropped, and an empty string is also what a
// failed popen gives.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

void RefuseNewThreads() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 1 << 46 bytes is 64 TiB. The size becomes the default for threads created without attributes
  // of their own, whose creation then fails. It holds for the whole process and is not undone
  // here, so it belongs in a process that ends afterwards.
  pthread_attr_setstacksize(&attr, size_t{1} << 46);  // a stack no address space holds
  pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
}

bool RunFfmpegTool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {ZOR_FFMPEG_TOOL, "-nostdin", "-hide_banner", "-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of all, which must not change from here on. The list is
  // built before fork because a child of a threaded process should not allocate memory before
  // exec.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the parent's exit handlers and buffered output,
    // which the child has copies of.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A tool ended by a signal counts as failed, like one with a non-zero exit status.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> data;
  std::ifstream f(path, std::ios::binary);
  // In blocks: a byte at a time costs the sanitizer build seconds on the recordings.
  std::vector<char> block(1 << 16);
  // The last, short block makes read fail but still has a count, so it is added before the loop
  // ends: 70000 bytes come as 65536 and 4464. A file that can't be opened gives an empty result.
  while (f.read(block.data(), static_cast<std::streamsize>(block.size())) || f.gcount() > 0)
    data.insert(data.end(), block.begin(), block.begin() + f.gcount());
  return data;
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

uint32_t ReadBe32(const uint8_t* p) {
  // The casts come before the shifts because a byte is promoted to int, where a value of 128 or
  // more shifted by 24 would not fit.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t ReadBe64(const uint8_t* p) { return uint64_t(ReadBe32(p)) << 32 | ReadBe32(p + 4); }

void WriteBe32(uint8_t* p, uint32_t x) {
  p[0] = uint8_t(x >> 24);
  p[1] = uint8_t(x >> 16);
  p[2] = uint8_t(x >> 8);
  p[3] = uint8_t(x);
}

// Turns a one-entry edit list into two: the first shownS seconds, then half a second from resumeS
// on. Durations count in the movie's time scale, media times in the track's. With scales 1000 and
// 12800, shownS 0.4 and resumeS 0.6, the entries are 400 from start and 500 from start + 7680.
bool SplitEdit(const std::string& path, double shownS, double resumeS) {
  auto data = ReadAll(path);
  std::vector<Box> elst;
  Box mvhd, mdhd;
  if (!FindBoxChain(data, "moov/trak/edts/elst", &elst) || !FindBox(data, "moov/mvhd", &mvhd) ||
      !FindBox(data, "moov/trak/mdia/mdhd", &mdhd))
    return false;
  const uint64_t list = elst.back().offset;
  // The fixed positions below fit version 0 boxes with 8-byte headers, where times take 32 bits;
  // version 1 is refused. The time scale is then at offset 20, the entry count at 12 and the first
  // entry at 16.
  if (data[list + 8] != 0 || data[mvhd.offset + 8] != 0 || data[mdhd.offset + 8] != 0) return false;
  const uint32_t movieScale = ReadBe32(&data[mvhd.offset + 20]);
  const uint32_t mediaScale = ReadBe32(&data[mdhd.offset + 20]);
  const uint32_t start = ReadBe32(&data[list + 20]);  // the encoder's delay
  auto entry = [](uint32_t duration, uint32_t mediaTime) {
    std::vector<uint8_t> e;
    PutBe32(&e, duration);
    PutBe32(&e, mediaTime);
    PutBe32(&e, 0x10000);
    return e;
  };
  const auto first = entry(uint32_t(std::lround(shownS * movieScale)), start);
  std::copy(first.begin(), first.end(), data.begin() + long(list) + 16);
  WriteBe32(&data[list + 12], 2);
  const auto second = entry(movieScale / 2, start + uint32_t(std::lround(resumeS * mediaScale)));
  // The new 12-byte entry goes at the end of elst. The chain holds moov, trak, edts and elst,
  // which all grow by 12.
  InsertBytes(&data, list + elst.back().size, second, elst);
  return WriteAll(path, data);
}

bool SetTrackMatrix(const std::string& path, int a, int b, int c, int d) {
  std::vector<uint8_t> data = ReadAll(path);
  Box tkhd;
  if (!FindBox(data, "moov/trak/tkhd", &tkhd) || data[tkhd.offset + tkhd.header] != 0) return false;
  // In a version 0 tkhd 40 bytes of other fields come before the matrix. The first eight values
  // are 16.16 fixed point and the last is 2.30, so 0x40000000 is 1.0. A quarter turn with a = 0, b
  // = 1, c = -1, d = 0 stores -1 as 0xFFFF0000. The file keeps its size, so no offsets change.
  uint8_t* matrix = data.data() + tkhd.offset + tkhd.header + 40;
  const int32_t values[9] = {a * 0x10000, b * 0x10000, 0, c * 0x10000, d * 0x10000, 0, 0, 0, 0x40000000};
  for (int i = 0; i < 9; ++i) WriteBe32(matrix + 4 * i, static_cast<uint32_t>(values[i]));
  return WriteAll(path, data);
}

bool DamageMediaData(const std::string& from, const std::string& to, double at, size_t bytes, uint32_t seed) {
  std::vector<uint8_t> data = ReadAll(from);
  Box mdat;
  if (!FindBox(data, "mdat", &mdat) || mdat.offset + mdat.size > data.size()) return false;
  const uint64_t payload = mdat.size - mdat.header;
  if (bytes > payload || at < 0.0 || at > 1.0) return false;
  // The fraction runs over the places where the damage still fits: with a payload of 1000, 100
  // bytes and at = 0.5 it starts at 450, and at = 1 ends exactly at the payload's end.
  const uint64_t start = mdat.offset + mdat.header + uint64_t(double(payload - bytes) * at);
  // An xorshift generator stays at zero once it is zero, so seed 0 becomes 1. The same seed gives
  // the same damage on each run.
  uint32_t x = seed ? seed : 1;
  for (size_t i = 0; i < bytes; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[start + i] = uint8_t(x);
  }
  return WriteAll(to, data);
}

void PutBe32(std::vector<uint8_t>* v, uint32_t x) {
  v->resize(v->size() + 4);
  WriteBe32(v->data() + v->size() - 4, x);
}

static void WriteBe64(uint8_t* p, uint64_t x) {
  WriteBe32(p, uint32_t(x >> 32));
  WriteBe32(p + 4, uint32_t(x));
}

// Lists the boxes lying side by side in a range, without going into them. Size 1 means that a
// 64-bit size follows, size 0 that the box runs to the end of the range. A size below the
// header's, which would stall the walk, or past the end stops it, and the boxes found so far are
// returned.
std::vector<Box> ListBoxes(const std::vector<uint8_t>& data, uint64_t begin, uint64_t end) {
  std::vector<Box> out;
  uint64_t pos = begin;
  while (pos + 8 <= end) {
    Box b;
    b.offset = pos;
    b.size = ReadBe32(&data[pos]);
    b.type.assign(reinterpret_cast<const char*>(&data[pos + 4]), 4);
    if (b.size == 1 && pos + 16 <= end) {
      b.size = ReadBe64(&data[pos + 8]);
      b.header = 16;
    } else if (b.size == 0) {
      b.size = end - pos;
    }
    if (b.size < b.header || pos + b.size > end) break;
    out.push_back(b);
    pos += b.size;
  }
  return out;
}

// Bytes before the child boxes of a container.
static uint64_t ChildSkip(const std::string& type) {
  // These boxes have fields of their own before their children: version, flags and entry count in
  // stsd (4 + 4), version and flags in meta, and the fixed sample entry fields for audio (28) and
  // video (78). Without the skip those fields would be read as a box header.
  if (type == "stsd") return 8;
  if (type == "meta") return 4;
  if (type == "mp4a") return 28;
  if (type == "avc1" || type == "hvc1" || type == "hev1" || type == "apcn" || type == "apch" ||
      type == "apcs" || type == "apco" || type == "mp4v")
    return 78;
  return 0;
}

// Follows a path such as moov/trak#1/tkhd, where #1 picks the second box of that type among its
// siblings. The search enters the chosen box only and doesn't try later siblings if the rest of
// the path is missing there. The chain runs from outermost to innermost, as InsertBytes needs it
// for its parents; after a failure it holds the part that was found.
bool FindBoxChain(const std::vector<uint8_t>& data, const std::string& path, std::vector<Box>* chain) {
  uint64_t begin = 0, end = data.size();
  size_t start = 0;
  chain->clear();
  while (true) {
    size_t slash = path.find('/', start);
    std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    int nth = 0;
    size_t hash = name.find('#');
    if (hash != std::string::npos) {
      nth = std::stoi(name.substr(hash + 1));
      name.resize(hash);
    }
    int seen = 0;
    bool found = false;
    for (const Box& b : ListBoxes(data, begin, end)) {
      // seen goes up only for boxes of the right type, as || stops at a type mismatch. For nth = 1
      // the first match is passed over and the second taken.
      if (b.type != name || seen++ != nth) continue;
      chain->push_back(b);
      found = true;
      break;
    }
    if (!found) return false;
    if (slash == std::string::npos) return true;
    begin = chain->back().offset + chain->back().header + ChildSkip(name);
    end = chain->back().offset + chain->back().size;
    start = slash + 1;
  }
}

bool FindBox(const std::vector<uint8_t>& data, const std::string& path, Box* out, int nth) {
  std::vector<Box> chain;
  std::string p = path;
  if (nth) p += "#" + std::to_string(nth);
  if (!FindBoxChain(data, p, &chain)) return false;
  *out = chain.back();
  return true;
}

// Scans every byte position without regard to box structure, so it can also hit the same four
// bytes inside media data. The tag must have at least 4 characters.
int64_t FindTag(const std::vector<uint8_t>& data, const std::string& tag, uint64_t from) {
  for (uint64_t i = from; i + 4 <= data.size(); ++i)
    if (memcmp(&data[i], tag.data(), 4) == 0) return static_cast<int64_t>(i);
  return -1;
}

std::vector<uint8_t> MakeBox(const std::string& type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> box;
  // The size field counts its own 8-byte header: a payload of 10 bytes gives 18.
  PutBe32(&box, static_cast<uint32_t>(8 + payload.size()));
  box.insert(box.end(), type.begin(), type.begin() + 4);
  box.insert(box.end(), payload.begin(), payload.end());
  return box;
}

static void ShiftChunkOffsets(std::vector<uint8_t>* data, uint64_t pos, uint64_t delta) {
  for (int t = 0;; ++t) {
    Box trak;
    if (!FindBox(*data, "moov/trak", &trak, t)) break;
    // A copy of one track lets the path search start at trak itself. Offsets found in it are
    // relative to the copy, so trak.offset is added back before the real data is changed.
    std::vector<uint8_t> one(data->begin() + trak.offset, data->begin() + trak.offset + trak.size);
    for (const char* kind : {"stco", "co64"}) {
      Box table;
      if (!FindBox(one, std::string("trak/mdia/minf/stbl/") + kind, &table)) continue;
      uint8_t* p = data->data() + trak.offset + table.offset + table.header + 4;
      uint32_t n = ReadBe32(p);
      p += 4;
      bool wide = kind[1] == 'o' && kind[2] == '6';
      for (uint32_t i = 0; i < n; ++i, p += wide ? 8 : 4) {
        uint64_t off = wide ? ReadBe64(p) : ReadBe32(p);
        // Table entries are file positions from before the insertion, so they are compared with
        // the old pos. After 12 bytes go in at 500, a chunk at 48 stays and one at 900 becomes
        // 912.
        if (off < pos) continue;
        if (wide)
          WriteBe64(p, off + delta);
        else
          WriteBe32(p, static_cast<uint32_t>(off + delta));
      }
    }
  }
}

void InsertBytes(std::vector<uint8_t>* data, uint64_t pos, const std::vector<uint8_t>& bytes,
                 const std::vector<Box>& parents) {
  // The parents must be the boxes that contain pos, and all of them, or the sizes no longer nest.
  // Their own offsets stay valid because they start before pos.
  for (const Box& b : parents) {
    uint8_t* p = data->data() + b.offset;
    if (b.header == 16)
      WriteBe64(p + 8, ReadBe64(p + 8) + bytes.size());
    else
      WriteBe32(p, static_cast<uint32_t>(ReadBe32(p) + bytes.size()));
  }
  data->insert(data->begin() + static_cast<std::ptrdiff_t>(pos), bytes.begin(), bytes.end());
  // Comes after the insertion because it walks the box tree again, and the enlarged sizes match
  // the data only once the bytes are in.
  ShiftChunkOffsets(data, pos, bytes.size());
}

}  // namespace fftest

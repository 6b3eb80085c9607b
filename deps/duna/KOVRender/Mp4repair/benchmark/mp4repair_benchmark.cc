// Repair throughput: repairs long damaged recordings and prints MB/s beside, from the same run, a
// plain copy of the file (`cp --reflink=never` and one kernel copy: the repaired file holds all of
// its media data, so writing it costs at least that), a warm `cat` and read of it, and Debian's
// `ffmpeg -c copy` rewriting the repaired file, with the peak memory of each size.
// Each size takes several rounds (the figures are their medians), each round a cp, a repair, and a
// repair that copies the media data only after the scan.
//   mp4repair_benchmark [--rounds N] [sizes in MB...]   (default: 5 rounds of 100 1024; 4200 for 64-bit offsets)
//   mp4repair_benchmark [--rounds N] <damaged> <reference> <output>
// A user's repair: each repair a process of its own, started on a file that nothing has just
// read (dropped from the page cache first; --warm leaves it there), in turns with `cp` of the
// same file and, with --old, the same mode of a benchmark built from an older engine (its path
// also from MP4REPAIR_OLD_BENCHMARK):
//   mp4repair_benchmark --fresh [--rounds N] [--warm] [--old <benchmark>] <damaged> <reference> <output>
//   mp4repair_benchmark --once <damaged> <reference> <output>   (one repair; prints the call's seconds)
// Sound written one frame per chunk (H.264 and 16-bit stereo PCM at 48 kHz in MOV, each recording
// its own reference, its media data cut at its movie box):
//   mp4repair_benchmark [--rounds N] --pcm-chunks [seconds...]   (default: 5 rounds of 10 30)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame_chunks.h"
#include "mp4.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long PeakMemoryKb() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double ReadOnce(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::vector<char> block(1 << 20);
  auto start = std::chrono::steady_clock::now();
  while (fread(block.data(), 1, block.size(), f) > 0) {
  }
  fclose(f);
  return Seconds(start);
}

// One copy of the file inside the kernel, the way the repair writes its media data.
double CopyOnce(const std::string& path, const std::string& copy) {
  int in = open(path.c_str(), O_RDONLY);
  int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  double seconds = -1;
  if (in >= 0 && out >= 0) {
    auto start = std::chrono::steady_clock::now();
    ssize_t n;
    while ((n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0)) > 0) {
    }
    seconds = n == 0 ? Seconds(start) : -1;
  }
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  unlink(copy.c_str());
  return seconds;
}

// Seconds that a shell command takes, or -1 when it fails.
double Timed(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  if (system(command.c_str()) != 0) return -1;
  return Seconds(start);
}

struct Repaired {
  double seconds = -1;
  int result = 5;
  double share = 0, recorded = 0;
};

Repaired RepairOnce(const std::string& damaged, const std::string& reference, const std::string& output,
                    bool copyDuringScan) {
  Repaired r;
  auto start = std::chrono::steady_clock::now();
  {
    zor::mp4repair::Mp4 mp4;
    mp4.CopyDuringScan(copyDuringScan);
    r.result = mp4.Repair(damaged, reference, output);
    r.share = mp4.RecoveredShare();
    r.recorded = mp4.RecoveredSeconds();
  }
  r.seconds = Seconds(start);
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int Measure(const std::string& damaged, const std::string& reference, const std::string& output, int rounds) {
  std::ifstream in(damaged, std::ios::binary | std::ios::ate);
  double megabytes = static_cast<double>(in.tellg()) / 1048576.0;
  ReadOnce(damaged);  // warms the cache for every figure below
  double readTime = ReadOnce(damaged);
  double catTime = Timed("cat '" + damaged + "' > /dev/null");
  double copyTime = CopyOnce(damaged, output + ".copy");
  auto rate = [megabytes](double t) { return t > 0 ? megabytes / t : 0.0; };
  // The copy and both ways of writing the repaired file take turns, so that each round's figures
  // meet the same load.
  std::vector<double> cp, repair, after, ratio;
  Repaired last;
  for (int round = 0; round < rounds; round++) {
    double cpTime = Timed("cp --reflink=never '" + damaged + "' '" + output + ".cp'");
    unlink((output + ".cp").c_str());
    last = RepairOnce(damaged, reference, output, true);
    if (round + 1 < rounds) unlink(output.c_str());
    Repaired plain = RepairOnce(damaged, reference, output + ".after", false);
    unlink((output + ".after").c_str());
    if (last.result != 0 || plain.result != 0) return last.result != 0 ? last.result : plain.result;
    double load = 0;
    getloadavg(&load, 1);
    fprintf(stderr, "  round %d: repair %.2f s, media data copied after the scan %.2f s, cp %.2f s, load %.1f\n",
            round + 1, last.seconds, plain.seconds, cpTime, load);
    cp.push_back(cpTime);
    repair.push_back(last.seconds);
    after.push_back(plain.seconds);
    ratio.push_back(cpTime > 0 ? cpTime / last.seconds : 0.0);
  }
  long peak = PeakMemoryKb() / 1024;
  // Debian's ffmpeg rewriting the repaired file: the yardstick of a tool that reads an intact index.
  double ffmpegTime = Timed("ffmpeg -nostdin -v error -y -i '" + output + "' -map 0 -c copy -f mp4 '" + output +
                            ".ffmpeg.mp4'");
  unlink((output + ".ffmpeg.mp4").c_str());
  // The machine's load beside the figures: other work on it slows the repair and the copies alike.
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  double repairTime = Median(repair), afterTime = Median(after), cpTime = Median(cp);
  fprintf(stderr,
          "%8.1f MB  result %d  recovered %.1f %% %.1f s  load average %.1f %.1f %.1f  (medians of %d rounds)\n"
          "  repair              %6.2f s %7.0f MB/s   peak memory %ld MB\n"
          "  cp --reflink=never  %6.2f s %7.0f MB/s   (repair / cp: %.2f)\n"
          "  repair, copy after  %6.2f s %7.0f MB/s   (the media data copied after the scan)\n"
          "  copy_file_range     %6.2f s %7.0f MB/s\n"
          "  warm cat            %6.2f s %7.0f MB/s\n"
          "  warm read           %6.2f s %7.0f MB/s\n"
          "  ffmpeg -c copy      %6.2f s %7.0f MB/s   (of the repaired file)\n",
          megabytes, last.result, last.share * 100, last.recorded, load[0], load[1], load[2], rounds, repairTime,
          rate(repairTime), peak, cpTime, rate(cpTime), Median(ratio), afterTime, rate(afterTime), copyTime,
          rate(copyTime), catTime, rate(catTime), readTime, rate(readTime), ffmpegTime, rate(ffmpegTime));
  return last.result;
}

// A camera-like recording cut at its moov, its media data repeated up to the size asked for.
bool MakeDamaged(const std::string& dir, const std::string& reference, int megabytes, std::string* damaged) {
  std::ifstream in(reference, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pos = 0, mdat = 0, moov = 0;
  while (pos + 8 <= data.size()) {
    uint32_t size = (uint8_t(data[pos]) << 24) | (uint8_t(data[pos + 1]) << 16) | (uint8_t(data[pos + 2]) << 8) |
                    uint8_t(data[pos + 3]);
    std::string type(&data[pos + 4], 4);
    if (type == "mdat") mdat = pos;
    if (type == "moov") moov = pos;
    if (size < 8) break;
    pos += size;
  }
  if (!mdat || !moov) return false;
  *damaged = dir + "/damaged_" + std::to_string(megabytes) + ".mp4";
  std::ofstream out(*damaged, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(moov));
  size_t written = moov;
  while (written < size_t(megabytes) * 1048576) {
    out.write(data.data() + mdat + 8, static_cast<std::streamsize>(moov - mdat - 8));
    written += moov - mdat - 8;
  }
  return true;
}

// Fresh processes: the road of a user's repair.

// Share of the file's pages that are in the page cache.
double Resident(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  struct stat s;
  double share = -1;
  if (fd >= 0 && fstat(fd, &s) == 0 && s.st_size > 0) {
    void* map = mmap(nullptr, static_cast<size_t>(s.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      std::vector<unsigned char> in((static_cast<size_t>(s.st_size) + page - 1) / page);
      if (mincore(map, static_cast<size_t>(s.st_size), in.data()) == 0)
        share = static_cast<double>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; })) /
                static_cast<double>(in.size());
      munmap(map, static_cast<size_t>(s.st_size));
    }
  }
  if (fd >= 0) close(fd);
  return share;
}

// Drops this one file from the page cache (its pages written first), nothing else of the machine's.
void DropFromCache(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// Writes a finished output to the disk and removes it, so that its pages do not meet the next run.
void Retire(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    fdatasync(fd);
    close(fd);
  }
  unlink(path.c_str());
}

struct Run {
  double wall = -1, call = -1, user = 0, system = 0;
  long switches = 0, peakMb = 0;
  int status = -1;
};

// One process of `argv`, timed from its start to its exit; what it prints on its standard output
// is read as the seconds of the repair call.
Run RunProcess(const std::vector<std::string>& argv) {
  Run run;
  int out[2];
  if (pipe(out) != 0) return run;
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string printed;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof(buffer))) > 0) printed.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  struct rusage usage;
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return run;
  run.wall = Seconds(start);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  // The last line: what the repair logged comes before it.
  while (!printed.empty() && printed.back() == '\n') printed.pop_back();
  run.call = printed.empty() ? -1 : atof(printed.c_str() + (printed.rfind('\n') == std::string::npos ? 0 : printed.rfind('\n') + 1));
  run.user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
  run.system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
  run.switches = usage.ru_nvcsw;
  run.peakMb = usage.ru_maxrss / 1024;
  return run;
}

struct Road {
  std::string name;
  std::vector<std::string> argv;
  std::string output;
  std::vector<Run> runs;
};

std::string Range(const std::vector<Run>& runs, double Run::*field) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(r.*field);
  if (v.empty()) return "-";
  char text[64];
  snprintf(text, sizeof(text), "%6.3f (%.3f-%.3f)", Median(v), *std::min_element(v.begin(), v.end()),
           *std::max_element(v.begin(), v.end()));
  return text;
}

int MeasureFresh(const std::string& self, const std::string& old, bool warm, const std::string& damaged,
                 const std::string& reference, const std::string& output, int rounds) {
  std::vector<Road> roads;
  roads.push_back({"repair", {self, "--once", damaged, reference, output}, output, {}});
  if (!old.empty()) roads.push_back({"older repair", {old, "--once", damaged, reference, output}, output, {}});
  roads.push_back({"cp", {"/bin/cp", "--reflink=never", damaged, output + ".cp"}, output + ".cp", {}});
  if (warm) {
    ReadOnce(damaged);
    ReadOnce(reference);
  }
  for (int round = 0; round < rounds; round++) {
    // Each round another road goes first, so that none always meets what the one before left.
    for (size_t i = 0; i < roads.size(); i++) {
      Road& road = roads[(i + static_cast<size_t>(round)) % roads.size()];
      if (!warm) {
        DropFromCache(damaged);
        DropFromCache(reference);
      }
      const double resident = Resident(damaged);
      Run run = RunProcess(road.argv);
      Retire(road.output);
      double load = 0;
      getloadavg(&load, 1);
      fprintf(stderr, "  round %d %-13s %6.3f s (call %6.3f s) user %.3f sys %.3f switches %5ld  cached before %3.0f %%  load %.1f\n",
              round + 1, road.name.c_str(), run.wall, run.call, run.user, run.system, run.switches, resident * 100,
              load);
      if (run.status != 0) {
        fprintf(stderr, "%s ended with %d\n", road.name.c_str(), run.status);
        return 1;
      }
      road.runs.push_back(run);
    }
  }
  struct stat s;
  const double megabytes = stat(damaged.c_str(), &s) == 0 ? static_cast<double>(s.st_size) / 1048576.0 : 0;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  fprintf(stderr, "%8.1f MB, %s file, fresh processes, load average %.1f %.1f %.1f  (medians of %d rounds, min-max)\n",
          megabytes, warm ? "warm" : "cold", load[0], load[1], load[2], rounds);
  fprintf(stderr, "  %-13s %-24s %-24s %-24s %-24s %-9s %s\n", "", "whole process s", "repair call s", "user s",
          "system s", "switches", "peak MB");
  for (const Road& road : roads) {
    std::vector<double> switches, peak, ratio;
    for (size_t i = 0; i < road.runs.size(); i++) {
      switches.push_back(static_cast<double>(road.runs[i].switches));
      peak.push_back(static_cast<double>(road.runs[i].peakMb));
      // Round by round against the first road, so that the load of each round meets both.
      ratio.push_back(road.runs[i].wall / roads[0].runs[i].wall);
    }
    fprintf(stderr, "  %-13s %-24s %-24s %-24s %-24s %6.0f %9.0f   (%.2f of the repair's time)\n", road.name.c_str(),
            Range(road.runs, &Run::wall).c_str(), road.name == "cp" ? "" : Range(road.runs, &Run::call).c_str(),
            Range(road.runs, &Run::user).c_str(), Range(road.runs, &Run::system).c_str(), Median(switches),
            Median(peak), Median(ratio));
  }
  return 0;
}

// One repair in this process, as a user's repair runs: the seconds of the call on the standard output.
int RepairInThisProcess(const std::string& damaged, const std::string& reference, const std::string& output) {
  auto start = std::chrono::steady_clock::now();
  int result;
  {
    zor::mp4repair::Mp4 mp4;
    result = mp4.Repair(damaged, reference, output);
  }
  printf("%.6f\n", Seconds(start));
  return result;
}

// Recordings of `seconds` whose sound is one frame a chunk, each repaired with itself as reference.
int MeasureFramePerChunk(const std::vector<int>& durations, int rounds) {
  char pattern[] = "mp4repair_benchmark_XXXXXX";
  if (!mkdtemp(pattern)) return 2;
  const std::string dir = pattern, recorded = dir + "/recorded.mov", reference = dir + "/reference.mov";
  const std::string damaged = dir + "/damaged.mov", output = dir + "/repaired.mov";
  int failures = 0;
  for (int seconds : durations) {
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=" + std::to_string(seconds) +
        " -f lavfi -i anoisesrc=sample_rate=48000:amplitude=0.1:duration=" + std::to_string(seconds) +
        " -ac 2 -c:v libx264 -preset ultrafast -g 30 -c:a pcm_s16le '" + recorded + "'";
    if (system(command.c_str()) != 0 || !mp4repair_benchmark::WriteFramePerChunk(recorded, reference)) {
      fprintf(stderr, "could not write a recording of %d s one sound frame a chunk\n", seconds);
      failures++;
      continue;
    }
    unlink(recorded.c_str());
    // The media data, as the camera left it without its movie box.
    std::ifstream in(reference, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t pos = 0;
    while (pos + 8 <= data.size() && std::string(&data[pos + 4], 4) != "moov") {
      const uint32_t size = (uint8_t(data[pos]) << 24) | (uint8_t(data[pos + 1]) << 16) |
                            (uint8_t(data[pos + 2]) << 8) | uint8_t(data[pos + 3]);
      if (size < 8) break;
      pos += size;
    }
    std::ofstream(damaged, std::ios::binary | std::ios::trunc).write(data.data(), static_cast<std::streamsize>(pos));
    fprintf(stderr, "%d s, one sound frame a chunk:\n", seconds);
    if (Measure(damaged, reference, output, rounds) != 0) failures++;
    unlink(damaged.c_str());
    unlink(output.c_str());
    unlink(reference.c_str());
  }
  rmdir(dir.c_str());
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "--once") return RepairInThisProcess(args[1], args[2], args[3]);
  if (!args.empty() && args[0] == "--fresh") {
    bool warm = false;
    const char* fromEnvironment = getenv("MP4REPAIR_OLD_BENCHMARK");
    std::string old = fromEnvironment ? fromEnvironment : "";
    size_t at = 1;
    for (; at + 1 < args.size() && args[at].rfind("--", 0) == 0; at++) {
      if (args[at] == "--warm") {
        warm = true;
      } else if (args[at] == "--rounds") {
        rounds = std::max(1, atoi(args[++at].c_str()));
      } else if (args[at] == "--old") {
        old = args[++at];
      }
    }
    if (args.size() - at != 3) {
      fprintf(stderr, "usage: mp4repair_benchmark --fresh [--rounds N] [--warm] [--old <benchmark>] <damaged> <reference> <output>\n");
      return 2;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return 2;
    self[n] = 0;
    return MeasureFresh(self, old, warm, args[at], args[at + 1], args[at + 2], rounds);
  }
  if (args.size() >= 2 && args[0] == "--rounds") {
    rounds = std::max(1, atoi(args[1].c_str()));
    args.erase(args.begin(), args.begin() + 2);
  }
  if (!args.empty() && args[0] == "--pcm-chunks") {
    std::vector<int> durations;
    for (size_t i = 1; i < args.size(); i++) durations.push_back(atoi(args[i].c_str()));
    if (durations.empty()) durations = {10, 30};
    return MeasureFramePerChunk(durations, rounds);
  }
  // Three paths (not sizes): the repair of those files.
  if (args.size() == 3 && atoi(args[0].c_str()) == 0) return Measure(args[0], args[1], args[2], rounds) == 0 ? 0 : 1;

  std::vector<int> sizes;
  for (const std::string& a : args) sizes.push_back(atoi(a.c_str()));
  if (sizes.empty()) sizes = {100, 1024};
  // Beside the build, on the disk the project works on (not a memory file system).
  char pattern[] = "mp4repair_benchmark_XXXXXX";
  if (!mkdtemp(pattern)) return 2;
  std::string dir = pattern;
  std::string reference = dir + "/reference.mp4";
  std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=10 "
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 -preset ultrafast -bf 0 -g 30 "
      "-b:v 8M -pix_fmt yuv420p -c:a aac -b:a 128k '" + reference + "'";
  if (system(command.c_str()) != 0) {
    fprintf(stderr, "ffmpeg failed\n");
    return 2;
  }
  int failures = 0;
  for (int megabytes : sizes) {
    // Each size in a process of its own, so that its peak memory is its own.
    pid_t child = fork();
    if (child == 0) {
      std::string damaged;
      int result = 2;
      if (MakeDamaged(dir, reference, megabytes, &damaged))
        result = Measure(damaged, reference, dir + "/repaired.mp4", rounds);
      unlink(damaged.c_str());
      unlink((dir + "/repaired.mp4").c_str());
      _exit(result == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failures++;
  }
  unlink(reference.c_str());
  rmdir(dir.c_str());
  return failures == 0 ? 0 : 1;
}

#include "fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "trailer/file_source.h"
#include "trailer/io_tool.h"

namespace mp4repair_test {

int Run(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof(buf), pipe)) > 0;) text.append(buf, n);
  int status = pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CacheDir() {
  std::string dir = "mp4repair_fixtures";
  mkdir(dir.c_str(), 0755);
  return dir;
}

namespace {
// Folders of this process, removed when it ends.
struct TempDirs {
  std::mutex mutex;
  std::vector<std::string> dirs;
  ~TempDirs() {
    std::error_code ignored;
    for (const auto& d : dirs) std::filesystem::remove_all(d, ignored);
  }
};
TempDirs& Dirs() {
  static TempDirs dirs;
  return dirs;
}
}  // namespace

std::string TempDir() {
  char pattern[] = "/tmp/mp4repair_test_XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) throw std::runtime_error("mkdtemp failed");
  std::lock_guard<std::mutex> lock(Dirs().mutex);
  Dirs().dirs.push_back(dir);
  return dir;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

namespace {

bool Exists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 3; i >= 0; i--) v.push_back(uint8_t(x >> (8 * i)));
}

// The cameras' marker box: 44 bytes of payload with version 3 at offset 32.
std::vector<uint8_t> ZortBox() {
  std::vector<uint8_t> box;
  Put32(box, 8 + 44);
  for (char c : std::string("zort")) box.push_back(uint8_t(c));
  std::vector<uint8_t> payload(44, 0);
  payload[35] = 3;
  box.insert(box.end(), payload.begin(), payload.end());
  return box;
}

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
  for (size_t i = 0; i < gyro.size(); i++) gyro[i] = uint8_t(i * 7 + variant);
  extra_info::FrameInfo g;
  g.type = extra_info::FrameTypeGyro;
  if (tool.WriteFrame(g, gyro.data(), static_cast<int>(gyro.size())) != 0)
    throw std::runtime_error("trailer record write failed");
}

}  // namespace

std::string CameraFile(const Recording& recording, int variant) {
  std::string path = CacheDir() + "/" + recording.name + "_" + std::to_string(variant) + "." + recording.extension;
  if (Exists(path)) return path;
  // Made under a private name and renamed, so parallel tests never see half a file.
  std::string part = path + ".part" + std::to_string(getpid()) + "." + recording.extension;
  std::string inputs = recording.inputs;
  size_t at;
  while ((at = inputs.find("%V")) != std::string::npos) inputs.replace(at, 2, std::to_string(variant));
  std::string command = "ffmpeg -nostdin -v error -y " + inputs + " " + recording.args + " '" + part + "' 2>&1";
  std::string out;
  if (Run(command, &out) != 0) throw std::runtime_error("ffmpeg failed: " + command + "\n" + out);
  std::vector<uint8_t> data = ReadAll(part);
  std::vector<uint8_t> zort = ZortBox();
  data.insert(data.end(), zort.begin(), zort.end());
  WriteAll(part, data);
  AddTrailer(part, variant);
  if (rename(part.c_str(), path.c_str()) != 0) throw std::runtime_error("rename failed");
  return path;
}

std::vector<Box> TopLevelBoxes(const std::string& path) {
  std::vector<uint8_t> d = ReadAll(path);
  std::vector<Box> boxes;
  size_t pos = 0;
  while (pos + 8 <= d.size()) {
    uint64_t size = (uint64_t(d[pos]) << 24) | (d[pos + 1] << 16) | (d[pos + 2] << 8) | d[pos + 3];
    std::string type(reinterpret_cast<const char*>(&d[pos + 4]), 4);
    if (size == 1 && pos + 16 <= d.size()) {
      size = 0;
      for (int i = 0; i < 8; i++) size = (size << 8) | d[pos + 8 + i];
    }
    if (size < 8) break;
    boxes.push_back(Box{int64_t(pos), int64_t(size), type});
    pos += size;
  }
  return boxes;
}

Box FindBox(const std::string& path, const std::string& type) {
  for (const Box& b : TopLevelBoxes(path))
    if (b.type == type) return b;
  throw std::runtime_error("no " + type + " box in " + path);
}

StreamHashes FrameMd5(const std::string& path, bool decoded) {
  std::string command = "ffmpeg -nostdin -v error -ignore_editlist 1 -i '" + path + "' -map 0:v? -map 0:a? " +
                        (decoded ? std::string("") : std::string("-c copy ")) + "-f framemd5 - 2>/dev/null";
  std::string out;
  Run(command, &out);
  StreamHashes streams;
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
    if (fields.size() < 6) continue;
    size_t stream = std::stoul(fields[0]);
    if (streams.size() <= stream) streams.resize(stream + 1);
    streams[stream].push_back(fields[4] + " " + fields[5]);
  }
  return streams;
}

std::vector<int> PacketsBefore(const std::string& path, int64_t cut) {
  std::string out;
  std::vector<int> counts;
  for (const char* sel : {"v", "a"}) {
    Run(std::string("ffprobe -v error -select_streams ") + sel +
            " -show_entries packet=pos,size -of csv=p=0 '" + path + "'",
        &out);
    int count = 0;
    std::istringstream lines(out);
    std::string line;
    bool any = false;
    while (std::getline(lines, line)) {
      size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      any = true;
      int64_t size = std::stoll(line.substr(0, comma));
      int64_t pos = std::stoll(line.substr(comma + 1));
      if (pos + size <= cut) count++;
    }
    if (any) counts.push_back(count);
  }
  return counts;
}

bool DecodesCleanly(const std::string& path, std::string* errors) {
  std::string out;
  int rc = Run("ffmpeg -nostdin -v error -xerror -i '" + path + "' -f null - 2>&1", &out);
  if (errors) *errors = out;
  return rc == 0 && out.empty();
}

int TrailerSize(const std::string& path) {
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  if (tool.ReadHeader() != 0) return 0;
  return tool.TotalSize();
}

}  // namespace mp4repair_test

namespace mp4repair_test {
int TrailerStatus(const std::string& path) {
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  return tool.ReadHeader();
}
}  // namespace mp4repair_test

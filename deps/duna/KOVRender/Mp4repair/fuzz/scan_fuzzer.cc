// The whole repair of a damaged file against a small reference of the same settings: the first
// byte picks the reference, the second how the rest becomes the damaged file's media data (all of
// it, or damage written over, put into or cut off a real recording's media data; of a fragmented
// recording, its run of fragments behind the movie box). The outcome must agree with the file left
// at the output, and the damaged file stays as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "llog.h"
#include "memory_file.h"
#include "mp4.h"

using zor::mp4repair::Mp4;

namespace {

struct Recording {
  std::string reference;
  // The damaged recording's file type box (with the movie box in front of its fragments) and its
  // media data (its fragments, headers and media data, up to their index).
  std::vector<uint8_t> head, media;
  bool fragmented = false;
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct BoxAt {
  size_t pos = 0, header = 0, size = 0;
  bool found = false;
};

// The first top-level box of `type`.
BoxAt FindTopBox(const std::vector<uint8_t>& file, const char* type) {
  for (size_t pos = 0; pos + 8 <= file.size();) {
    uint64_t size = (uint64_t(file[pos]) << 24) | (file[pos + 1] << 16) | (file[pos + 2] << 8) | file[pos + 3];
    size_t header = 8;
    if (size == 1 && pos + 16 <= file.size()) {
      size = 0;
      for (int i = 0; i < 8; i++) size = size << 8 | file[pos + 8 + i];
      header = 16;
    }
    if (size == 0) size = file.size() - pos;
    if (size < header || size > file.size() - pos) break;
    if (memcmp(&file[pos + 4], type, 4) == 0) return BoxAt{pos, header, size_t(size), true};
    pos += size;
  }
  return BoxAt{};
}

// The payload of the first top-level box of `type`.
std::vector<uint8_t> TopBox(const std::vector<uint8_t>& file, const char* type, bool withHeader) {
  const BoxAt box = FindTopBox(file, type);
  if (!box.found) {
    fprintf(stderr, "scan fuzzer: no %s box in a recording\n", type);
    abort();
  }
  const size_t from = box.pos + (withHeader ? 0 : box.header);
  return std::vector<uint8_t>(file.begin() + from, file.begin() + box.pos + box.size);
}

std::vector<Recording> LoadRecordings() {
  std::vector<Recording> list;
  for (const char* name : {"h264-aac.mp4", "hevc-s16.mov", "mpeg4-s16.mov", "prores-s24.mov", "two-video.mp4",
                           "hevc-aac.mp4", "mpeg4-aac.mp4", "h264-text.mp4", "h264-alac.mov", "fragments-h264-aac.mp4",
                           "fragments-h264-s16.mov"}) {
    Recording r;
    r.reference = std::string(MP4REPAIR_SCAN_RECORDINGS) + "/reference-" + name;
    const std::vector<uint8_t> damaged = ReadAll(std::string(MP4REPAIR_SCAN_RECORDINGS) + "/damaged-" + name);
    const BoxAt moof = FindTopBox(damaged, "moof");
    r.fragmented = moof.found;
    if (r.fragmented) {
      const BoxAt index = FindTopBox(damaged, "mfra");
      r.head.assign(damaged.begin(), damaged.begin() + moof.pos);
      r.media.assign(damaged.begin() + moof.pos, index.found ? damaged.begin() + index.pos : damaged.end());
    } else {
      r.head = TopBox(damaged, "ftyp", true);
      r.media = TopBox(damaged, "mdat", false);
    }
    list.push_back(std::move(r));
  }
  return list;
}

void PutUInt(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out->push_back(uint8_t(v >> shift));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<Recording> recordings = [] {
    zor::Configuration::GetInstance().minLevel = 100;
    zor::warn_error_to_stderr = false;
    return LoadRecordings();
  }();
  // The repaired file goes into a folder of this process, removed at exit.
  static std::string dir;
  static const std::string output = [] {
    const char* tmp = getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/mp4repair-scan-fuzzer-XXXXXX";
    if (!mkdtemp(&name[0])) abort();
    dir = name;
    atexit([] { rmdir(dir.c_str()); });
    return dir + "/repaired.mp4";
  }();
  if (size < 2 || size > (1 << 20)) return 0;
  const Recording& recording = recordings[data[0] % recordings.size()];
  const uint8_t mode = data[1];
  data += 2;
  size -= 2;
  std::vector<uint8_t> media;
  if (mode % 4 == 0 || size < 3) {
    media.assign(data, data + size);
  } else {
    // Three bytes place the damage in the recording's media data.
    const size_t at = ((size_t(data[0]) << 16) | (data[1] << 8) | data[2]) % (recording.media.size() + 1);
    data += 3;
    size -= 3;
    media.assign(recording.media.begin(), recording.media.begin() + at);
    media.insert(media.end(), data, data + size);
    if (mode % 4 == 1)  // written over
      media.insert(media.end(), recording.media.begin() + std::min(at + size, recording.media.size()),
                   recording.media.end());
    else if (mode % 4 == 2)  // put in
      media.insert(media.end(), recording.media.begin() + at, recording.media.end());
    // 3: the recording ends in the damage.
  }
  // A camera that stopped writing leaves a media data box of size 0 or of the size it began with;
  // a fragmented recording, its fragments up to where it stopped.
  std::vector<uint8_t> file = recording.head;
  if (!recording.fragmented) {
    PutUInt(&file, mode & 4 ? 0 : uint32_t(media.size() + 8));
    file.insert(file.end(), {'m', 'd', 'a', 't'});
  }
  file.insert(file.end(), media.begin(), media.end());
  mp4repair_fuzz::MemoryFile damaged(file.data(), file.size());
  if (!damaged.ok()) return 0;
  int result;
  double share;
  {
    Mp4 mp4;
    result = mp4.Repair(damaged.path(), recording.reference, output);
    share = mp4.RecoveredShare();
  }
  // A repaired file is there exactly when the repair says so (with or without its trailer), and
  // the damaged file is as it was.
  const bool written = access(output.c_str(), F_OK) == 0;
  if (written != (result == 0 || result == 2 || result == 3) || share < 0 || share > 1 ||
      ReadAll(damaged.path()) != file) {
    fprintf(stderr, "scan fuzzer: result %d, output %s, share %g\n", result, written ? "written" : "none", share);
    abort();
  }
  unlink(output.c_str());
  return 0;
}

// Camera-like recordings made with the ffmpeg command, damaged the ways a camera leaves them,
// and an oracle that reads files with ffmpeg only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"

namespace mp4repair_test {

struct Recording {
  std::string name;       // cache key
  std::string extension;  // "mp4" or "mov"
  std::string args;       // ffmpeg arguments between the inputs and the output
  std::string inputs;     // ffmpeg inputs (lavfi sources)
  // A GStreamer pipeline in place of ffmpeg: `args` is the pipeline, "%O" its output file
  // and "%V" the variant.
  bool gstreamer = false;
  bool uncompressedAudio = false;
};

// GStreamer's x265 with B-pictures and open GOPs, and AAC, muxed by mp4mux ("mp4") or qtmux ("mov"):
// each clean random access picture after the first has leading pictures that refer to the GOP
// before it.
Recording GstOpenGopHevc(const std::string& extension);

// H.264 and quiet stereo noise as 16- or 24-bit PCM ("s16le", "s24le") in MOV, `seconds` long
// (with "%V" in it the reference is shorter than the damaged recording): the sound's bytes hold
// many zeros, which other recognisers take for their own samples now and then.
Recording QuietPcmMov(const std::string& format, const std::string& seconds, int seed);

// An SRT file of CacheDir() holding `text`, for a caption track, written once.
std::string CaptionsFile(const std::string& name, const std::string& text);

// Runs a shell command; returns its exit status and fills its standard output.
int Run(const std::string& command, std::string* out = nullptr);

// Folder shared by the tests for generated files: recordings and what Debian's tools read in
// them, only inputs of the tests, so builds that name one input fixture folder share it.
std::string CacheDir();

// Standard output of a shell command that only reads the file `path`. The output of a run that
// succeeded is kept in CacheDir() and reused by later runs and processes: for a file of CacheDir(),
// which never changes once made, by its size and time; for another file, by its bytes, so that a
// repair that gives the same bytes in another test or build is not read again.
std::string ReadingRun(const std::string& command, const std::string& path);

// Per stream (0 video, 1 sound), each packet's presentation time in seconds (edits heeded) by its
// bytes' hash.
std::vector<std::map<std::string, double>> PresentationTimes(const std::string& path);

struct PacketAt {
  int stream;
  int64_t pos, size;
  bool key;
  int64_t pts;  // presentation time in the stream's time base, INT64_MIN without one
};
// The file's packets as ffprobe lists them with edit lists ignored (every sample the tables
// hold): each stream in decode order.
std::vector<PacketAt> ProbedPackets(const std::string& path);
// ProbedPackets and, from the same run of ffprobe, each stream's `streamEntries` (ffprobe's
// stream fields, such as "codec_type,codec_tag_string") as a line of comma-separated values.
struct ProbedFile {
  std::vector<std::string> streams;
  std::vector<PacketAt> packets;
};
ProbedFile ProbedStreamsAndPackets(const std::string& path, const std::string& streamEntries);
// The unit type of the first slice of a sample of 4-byte length-prefixed HEVC units, -1 without one.
int HevcPictureType(const std::vector<uint8_t>& data, int64_t pos, int64_t size);
// Whether that picture is a leading picture that refers to pictures before its sync sample (RASL).
bool IsRaslPicture(const std::vector<uint8_t>& data, int64_t pos, int64_t size);

bool Exists(const std::string& path);

// A finished camera file: the recording with a "zort" box and a version-3 trailer after its moov.
// variant selects a different picture/sound with the same settings.
std::string CameraFile(const Recording& recording, int variant);

// The first top-level box of the type; throws without one.
fftest::Box TopBox(const std::vector<uint8_t>& data, const std::string& type);

// Per-stream (size, md5) lines of `ffmpeg -f framemd5`, packets or decoded frames.
// With `timestamps`, each line also carries the time from the stream's first item (presentation
// time of decoded frames, decode time of packets), in the stream's time base.
using StreamHashes = std::vector<std::vector<std::string>>;
StreamHashes FrameMd5(const std::string& path, bool decoded, bool timestamps = false);
// Both lists of FrameMd5 from one run of ffmpeg, each with or without the times.
struct FrameHashes {
  StreamHashes packets, frames;
};
FrameHashes PacketAndFrameMd5(const std::string& path, bool packetTimes, bool frameTimes);
// Packets of each stream of a file that end at or before byte `cut`.
std::vector<int> PacketsBefore(const std::string& path, int64_t cut);
// `ffmpeg -v error -xerror` decodes the file without a message.
bool DecodesCleanly(const std::string& path, std::string* errors);
// Size of the file's metadata trailer, 0 without one.
int TrailerSize(const std::string& path);
// What reading the file's trailer header answers (0, -5000, -50000, ...).
int TrailerStatus(const std::string& path);

}  // namespace mp4repair_test

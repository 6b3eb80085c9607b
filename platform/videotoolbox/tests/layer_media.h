// Test helpers: demuxed packets, layer sessions and picture comparison.
#pragma once

#include <VideoToolbox/VideoToolbox.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vttest {

struct Packet {
  std::vector<uint8_t> data;
  int64_t pts = 0, dts = 0, duration = 0;
  bool key = false;
};

struct Stream {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  AVRational time_base{1, 1};
  std::vector<uint8_t> extradata;
  std::vector<Packet> packets;
};

// The first video stream of a file; false when it cannot be read.
bool ReadVideo(const std::string& path, Stream* out);

// A format description for the stream, with its configuration record as the atom.
CMVideoFormatDescriptionRef MakeFormat(const Stream& s);

// A sample buffer holding a copy of the bytes, timed by pts in the time base.
CMSampleBufferRef MakeSample(const std::vector<uint8_t>& bytes, CMFormatDescriptionRef fmt, int64_t pts,
                             AVRational tb);

// Mp4 samples are length-prefixed already; Annex B input gets 4-byte lengths.
std::vector<uint8_t> ToLengthPrefixed(const std::vector<uint8_t>& annexb);

// What a decompression session delivered, in callback order.
struct Decoded {
  OSStatus status;
  intptr_t refcon;
  CVPixelBufferRef image;  // retained, or null
  int64_t pts_value;
  bool on_caller_thread;
};

class Collector {
 public:
  ~Collector();
  static void Callback(void* self, void* refcon, OSStatus status, VTDecodeInfoFlags flags, CVImageBufferRef image,
                       CMTime pts, CMTime duration);
  std::vector<Decoded> Take();
  VTDecompressionOutputCallbackRecord Record() { return {&Collector::Callback, this}; }

 private:
  std::mutex mu_;
  std::vector<Decoded> items_;
};

// Attributes asking for a pixel format (0: none) and, when above 0, a size.
CFDictionaryRef MakeAttributes(OSType format, int width = 0, int height = 0);

// Software decode in display order.
std::vector<std::shared_ptr<AVFrame>> SoftwareDecode(const Stream& s);

// Mismatch text, empty when the planes of the buffer hold the frame's picture
// (luma always; chroma when the frame is 4:2:0 of the buffer's depth).
std::string ComparePlanes(CVPixelBufferRef pb, const AVFrame* frame);

// MD5 of a 4:2:0 buffer's picture as planar rows without padding (16-bit little-endian
// samples for 10 bit): the hash `ffmpeg -f framemd5` gives the decoded frame.
std::string PictureMd5(CVPixelBufferRef pb);

// One picture of a single-threaded software decode by Debian's ffmpeg, in its output order.
struct FrameSum {
  int64_t pts = 0;
  std::string md5;
};

// A clip made once per build folder and the sums of its pictures.
struct OracleClip {
  std::string path;
  std::vector<FrameSum> sums;
};

// Clips for the decoding checks: "h264_high_b" (High profile, B-frames), "hevc8", "hevc10",
// "odd60" (1918x1078 at 60 fps), "vfr" (variable frame rate). False when one cannot be made.
bool LoadOracleClip(const std::string& name, OracleClip* out);

}  // namespace vttest

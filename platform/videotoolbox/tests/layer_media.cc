/*
 * Supplies the media and the yardsticks for the decoder tests: ffmpeg makes a clip, its packets
 * are wrapped as CoreMedia samples, and the pictures that come back are judged by hash or sample
 * by sample. LoadOracleClip gives a path and one hash per picture, ReadVideo fills a Stream from
 * that path, and MakeFormat comes before MakeSample because a sample is given its format.
 * Collector gathers callback results under a lock until Take hands them over. PictureMd5 is
 * compared with the hashes ffmpeg wrote, ComparePlanes with frames from SoftwareDecode. Objects
 * returned by the Make functions are the caller's to release.
 */
#include "layer_media.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
#include <libavutil/pixdesc.h>
}

#include "fixture.h"

#include <cstring>
#include <pthread.h>
#include <sstream>

namespace vttest {

// Packets are appended in file order, which is decode order, and the list is not cleared first, so
// pass a fresh Stream. A file that opens but has no video packet gives false.
bool ReadVideo(const std::string& path, Stream* out) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
  int idx = ok ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
  if (idx >= 0) {
    const AVCodecParameters* par = fmt->streams[idx]->codecpar;
    out->codec = par->codec_id;
    out->width = par->width;
    out->height = par->height;
    out->time_base = fmt->streams[idx]->time_base;
    out->extradata.assign(par->extradata, par->extradata + par->extradata_size);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == idx) {
        Packet p;
        p.data.assign(pkt->data, pkt->data + pkt->size);
        p.pts = pkt->pts;
        p.dts = pkt->dts;
        p.duration = pkt->duration;
        p.key = pkt->flags & AV_PKT_FLAG_KEY;
        out->packets.push_back(std::move(p));
      }
      // Runs for packets of other streams too, since each read leaves a reference behind. The
      // bytes were copied above, so nothing in the Stream points into the packet.
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&fmt);
  return idx >= 0 && !out->packets.empty();
}

CMVideoFormatDescriptionRef MakeFormat(const Stream& s) {
  CMVideoCodecType type = s.codec == AV_CODEC_ID_H264   ? kCMVideoCodecType_H264
                          : s.codec == AV_CODEC_ID_HEVC ? kCMVideoCodecType_HEVC
                                                        : kCMVideoCodecType_JPEG;
  CFMutableDictionaryRef ext = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
  // The extradata goes in unchanged, so it must already be an avcC or hvcC record, as the mp4
  // demuxer delivers it, and not start-code data.
  if (!s.extradata.empty() && type != kCMVideoCodecType_JPEG) {
    CFMutableDictionaryRef atoms = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    CFDataRef rec = CFDataCreate(nullptr, s.extradata.data(), (CFIndex)s.extradata.size());
    CFDictionarySetValue(atoms, type == kCMVideoCodecType_H264 ? CFSTR("avcC") : CFSTR("hvcC"), rec);
    CFDictionarySetValue(ext, kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms, atoms);
    // The dictionaries retain their values, so the local references are dropped as soon as they
    // are stored.
    CFRelease(rec);
    CFRelease(atoms);
  }
  CMVideoFormatDescriptionRef fmt = nullptr;
  CMVideoFormatDescriptionCreate(nullptr, type, s.width, s.height, ext, &fmt);
  CFRelease(ext);
  return fmt;
}

CMSampleBufferRef MakeSample(const std::vector<uint8_t>& bytes, CMFormatDescriptionRef fmt, int64_t pts,
                             AVRational tb) {
  CMBlockBufferRef block = nullptr;
  // The block allocates its own memory, at once because of the flag, so the copy below has
  // somewhere to go and the sample does not depend on the caller's vector.
  if (CMBlockBufferCreateWithMemoryBlock(nullptr, nullptr, bytes.size(), kCFAllocatorDefault, nullptr, 0,
                                         bytes.size(), kCMBlockBufferAssureMemoryNowFlag, &block))
    return nullptr;
  CMBlockBufferReplaceDataBytes(bytes.data(), block, 0, bytes.size());
  // The fields are duration, presentation time and decode time, and only the middle one is known
  // here. With a time base of 1001/30000, pts 2 becomes 2002/30000, so a callback's time value
  // equals pts * num.
  CMSampleTimingInfo timing = {kCMTimeInvalid, CMTimeMake(pts * tb.num, tb.den), kCMTimeInvalid};
  size_t size = bytes.size();
  CMSampleBufferRef sample = nullptr;
  CMSampleBufferCreateReady(nullptr, block, fmt, 1, 1, &timing, 1, &size, &sample);
  CFRelease(block);
  return sample;
}

// Turns start-code units into units with a four-byte length. 00 00 00 01 65 88 00 00 01 41 becomes
// 00 00 00 02 65 88 00 00 00 01 41. Bytes before the first start code are dropped, and input
// without one gives an empty result.
std::vector<uint8_t> ToLengthPrefixed(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  size_t i = 0, n = in.size();
  auto is_start = [&](size_t p) { return p + 3 <= n && in[p] == 0 && in[p + 1] == 0 && in[p + 2] == 1; };
  while (i < n && !is_start(i)) i++;
  while (i < n) {
    size_t start = i + 3, j = start;
    while (j < n && !is_start(j)) j++;
    size_t end = j;
    // A four-byte start code is matched from its second byte, which leaves its first zero at the
    // end of the unit before it. One such zero is removed; the last unit has no start code after
    // it and is kept whole.
    if (j < n && end > start && in[end - 1] == 0) end--;
    uint32_t len = (uint32_t)(end - start);
    // The length is written most significant byte first: 258 gives 00 00 01 02.
    for (int b = 3; b >= 0; b--) out.push_back((uint8_t)(len >> (8 * b)));
    out.insert(out.end(), in.begin() + start, in.begin() + end);
    i = j;
  }
  return out;
}

// Set during static initialization, normally on the main thread, so on_caller_thread is right only
// for tests that send their samples from that thread.
static pthread_t g_main = pthread_self();

Collector::~Collector() {
  for (auto& d : items_)
    if (d.image) CVPixelBufferRelease(d.image);
}

// May run on a decoder thread while the test thread calls Take, hence the lock. The image is
// retained to outlive the callback, and a missing image stays null so that the failed sample still
// leaves an entry.
void Collector::Callback(void* self, void* refcon, OSStatus status, VTDecodeInfoFlags, CVImageBufferRef image,
                         CMTime pts, CMTime) {
  auto* c = static_cast<Collector*>(self);
  std::lock_guard<std::mutex> lock(c->mu_);
  c->items_.push_back({status, (intptr_t)refcon, image ? CVPixelBufferRetain(image) : nullptr, pts.value,
                       pthread_equal(pthread_self(), g_main) != 0});
}

// Ownership of the images passes to the caller, who must release each non-null one. Moving leaves
// the list empty, so the next call returns only later callbacks and the destructor releases
// nothing twice.
std::vector<Decoded> Collector::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::move(items_);
}

// A zero format or a size that is not positive leaves its key out of the dictionary.
CFDictionaryRef MakeAttributes(OSType format, int width, int height) {
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
  auto put = [&](CFStringRef key, int32_t v) {
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
    CFDictionarySetValue(d, key, n);
    CFRelease(n);
  };
  if (format) put(kCVPixelBufferPixelFormatTypeKey, (int32_t)format);
  if (width > 0) put(kCVPixelBufferWidthKey, width);
  if (height > 0) put(kCVPixelBufferHeightKey, height);
  return d;
}

// Frames come in output order, not packet order, so callers match them by pts. The result is empty
// if the decoder does not open.
std::vector<std::shared_ptr<AVFrame>> SoftwareDecode(const Stream& s) {
  std::vector<std::shared_ptr<AVFrame>> frames;
  const AVCodec* codec = avcodec_find_decoder(s.codec);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!s.extradata.empty()) {
    // The context frees this with libavutil's allocator, so it must be allocated there. The zeroed
    // padding is needed because bitstream readers may read past the end.
    c->extradata = (uint8_t*)av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    memcpy(c->extradata, s.extradata.data(), s.extradata.size());
    c->extradata_size = (int)s.extradata.size();
  }
  c->pkt_timebase = s.time_base;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return frames;
  }
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&]() {
    for (;;) {
      AVFrame* f = av_frame_alloc();
      // A negative result covers both "needs more input" and "end of stream"; either ends this
      // round.
      if (avcodec_receive_frame(c, f) < 0) {
        av_frame_free(&f);
        break;
      }
      frames.emplace_back(f, [](AVFrame* x) { av_frame_free(&x); });
    }
  };
  for (const auto& p : s.packets) {
    av_new_packet(pkt, (int)p.data.size());
    memcpy(pkt->data, p.data.data(), p.data.size());
    pkt->pts = p.pts;
    pkt->dts = p.dts;
    avcodec_send_packet(c, pkt);
    av_packet_unref(pkt);
    // Emptying the decoder after each packet keeps it ready to accept the next one.
    drain();
  }
  // A null packet starts the flush, without which pictures held back for reordering would be lost.
  avcodec_send_packet(c, nullptr);
  drain();
  av_packet_free(&pkt);
  avcodec_free_context(&c);
  return frames;
}

// Returns an empty string on a match, else the first difference found, luma before chroma.
std::string ComparePlanes(CVPixelBufferRef pb, const AVFrame* f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get((AVPixelFormat)f->format);
  int depth = d->comp[0].depth;
  OSType type = CVPixelBufferGetPixelFormatType(pb);
  bool ten = type == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange ||
             type == kCVPixelFormatType_420YpCbCr10BiPlanarFullRange;
  if ((int)CVPixelBufferGetWidth(pb) != f->width || (int)CVPixelBufferGetHeight(pb) != f->height)
    return "size differs";
  if ((depth > 8) != ten) return "depth differs";
  std::ostringstream err;
  auto sample = [&](const uint8_t* row, int x) -> int {
    // The ten-bit buffer formats keep the sample in the top bits of 16, while the software frame
    // keeps it in the low bits: 512 is stored as 32768 here, and 32768 >> 6 is 512 again.
    return ten ? ((const uint16_t*)row)[x] >> 6 : row[x];
  };
  auto frame_sample = [&](const uint8_t* row, int x) -> int {
    return depth > 8 ? ((const uint16_t*)row)[x] : row[x];
  };
  const uint8_t* y = (const uint8_t*)CVPixelBufferGetBaseAddressOfPlane(pb, 0);
  size_t ys = CVPixelBufferGetBytesPerRowOfPlane(pb, 0);
  for (int r = 0; r < f->height; r++)
    for (int x = 0; x < f->width; x++)
      if (sample(y + r * ys, x) != frame_sample(f->data[0] + r * f->linesize[0], x)) {
        err << "luma differs at " << x << "," << r;
        return err.str();
      }
  // Chroma is compared only for three separate 4:2:0 planes. Other layouts pass on luma alone.
  bool chroma420 = d->log2_chroma_w == 1 && d->log2_chroma_h == 1 && !(d->flags & AV_PIX_FMT_FLAG_RGB) &&
                   d->nb_components == 3 && f->data[2];
  if (!chroma420) return "";
  const uint8_t* uv = (const uint8_t*)CVPixelBufferGetBaseAddressOfPlane(pb, 1);
  size_t uvs = CVPixelBufferGetBytesPerRowOfPlane(pb, 1);
  // Rounding up covers the last chroma column and row of an odd size: a width of 5 has 3 chroma
  // samples.
  for (int r = 0; r < (f->height + 1) / 2; r++)
    for (int x = 0; x < (f->width + 1) / 2; x++) {
      int u = sample(uv + r * uvs, 2 * x), v = sample(uv + r * uvs, 2 * x + 1);
      if (u != frame_sample(f->data[1] + r * f->linesize[1], x) || v != frame_sample(f->data[2] + r * f->linesize[2], x)) {
        err << "chroma differs at " << x << "," << r;
        return err.str();
      }
    }
  return "";
}

// Hashes the picture as tightly packed planar 4:2:0, the layout ffmpeg hashes for yuv420p and
// yuv420p10le. Row padding is left out, as it would change the hash.
std::string PictureMd5(CVPixelBufferRef pb) {
  OSType type = CVPixelBufferGetPixelFormatType(pb);
  bool ten = type == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange ||
             type == kCVPixelFormatType_420YpCbCr10BiPlanarFullRange;
  const int w = (int)CVPixelBufferGetWidth(pb), h = (int)CVPixelBufferGetHeight(pb);
  const int cw = (w + 1) / 2, ch = (h + 1) / 2, bytes = ten ? 2 : 1;
  std::vector<uint8_t> raw;
  raw.reserve(size_t(w) * h * bytes * 3 / 2 + 16);
  auto put = [&](const uint8_t* row, int x) {
    if (!ten) {
      raw.push_back(row[x]);
      return;
    }
    // Shifted down to the low ten bits and written low byte first, as in yuv420p10le.
    const uint16_t v = ((const uint16_t*)row)[x] >> 6;
    raw.push_back(uint8_t(v));
    raw.push_back(uint8_t(v >> 8));
  };
  const uint8_t* y = (const uint8_t*)CVPixelBufferGetBaseAddressOfPlane(pb, 0);
  const size_t ys = CVPixelBufferGetBytesPerRowOfPlane(pb, 0);
  for (int r = 0; r < h; r++)
    for (int x = 0; x < w; x++) put(y + r * ys, x);
  const uint8_t* uv = (const uint8_t*)CVPixelBufferGetBaseAddressOfPlane(pb, 1);
  const size_t uvs = CVPixelBufferGetBytesPerRowOfPlane(pb, 1);
  // Two passes over the interleaved plane: all of the first chroma component, then all of the
  // second.
  for (int c = 0; c < 2; c++)
    for (int r = 0; r < ch; r++)
      for (int x = 0; x < cw; x++) put(uv + r * uvs, 2 * x + c);
  uint8_t sum[16];
  av_md5_sum(sum, raw.data(), (int)raw.size());
  char hex[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last one lands
  // in hex[32].
  for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", sum[i]);
  return hex;
}

namespace {

struct ClipRecipe {
  const char* name;
  std::vector<std::string> args;
};

// The arguments lack the output path, which is added when the clip is made. Tests lean on these
// numbers: h264_high_b has 50 pictures and a key frame interval of 24, so sample 31 lies inside
// the second group.
const std::vector<ClipRecipe>& Recipes() {
  static const std::vector<ClipRecipe> recipes = {
      {"h264_high_b",
       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-profile:v", "high",
        "-pix_fmt", "yuv420p", "-bf", "3", "-g", "24"}},
      {"hevc8",
       {"-f", "lavfi", "-i", "testsrc2=size=256x144:rate=25:duration=1.6", "-c:v", "libx265", "-pix_fmt", "yuv420p",
        "-tag:v", "hvc1", "-x265-params", "log-level=error:bframes=3:keyint=20:min-keyint=20"}},
      {"hevc10",
       {"-f", "lavfi", "-i", "mandelbrot=size=256x144:rate=25,trim=duration=1.6", "-c:v", "libx265", "-pix_fmt",
        "yuv420p10le", "-tag:v", "hvc1", "-x265-params", "log-level=error:bframes=2:keyint=16"}},
      {"odd60",
       {"-f", "lavfi", "-i", "testsrc2=size=1918x1078:rate=60:duration=0.5", "-c:v", "libx264", "-preset",
        "veryfast", "-pix_fmt", "yuv420p", "-bf", "2", "-g", "15"}},
      {"vfr",
       {"-f", "lavfi", "-i", "testsrc2=size=192x108:rate=30:duration=3", "-vf",
        "select='lt(n\\,8)+not(mod(n\\,3))+between(n\\,40\\,50)'", "-fps_mode", "vfr", "-c:v", "libx264",
        "-pix_fmt", "yuv420p", "-bf", "3", "-g", "20"}},
  };
  return recipes;
}

}  // namespace

bool LoadOracleClip(const std::string& name, OracleClip* out) {
  std::string recipe;
  // All clips share one directory, so the text covers every recipe and an edit to one of them
  // changes it.
  for (const auto& r : Recipes()) {
    recipe += r.name;
    for (const auto& a : r.args) recipe += " " + a;
    recipe += "\n";
  }
  const std::string dir = fftest::SharedFixtureDir("vt-oracle-clips", recipe, [](const std::string& d) {
    for (const auto& r : Recipes()) {
      std::vector<std::string> make = r.args;
      make.push_back(d + "/" + r.name + ".mp4");
      if (!fftest::RunFfmpegTool(make)) return false;
      // One decoding thread gives the reference result. Passthrough neither repeats nor drops
      // frames, and the time base of -1 keeps the input's, so the listed pts can be looked up by
      // packet pts.
      if (!fftest::RunFfmpegTool({"-threads", "1", "-i", d + "/" + r.name + ".mp4", "-map", "0:v", "-fps_mode",
                                  "passthrough", "-enc_time_base", "-1", "-f", "framemd5",
                                  d + "/" + r.name + ".framemd5"}))
        return false;
    }
    return true;
  });
  if (dir.empty()) return false;
  out->path = dir + "/" + name + ".mp4";
  out->sums.clear();
  const std::vector<uint8_t> text = fftest::ReadAll(dir + "/" + name + ".framemd5");
  std::istringstream lines(std::string(text.begin(), text.end()));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // stream, dts, pts, duration, size, hash
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string f;
    while (std::getline(in, f, ',')) fields.push_back(f);
    // A malformed line fails the load, though sums read before it stay in the result.
    if (fields.size() != 6) return false;
    FrameSum s;
    // Fields keep the padding after each comma: stoll skips it in " 1024", but the hash must be
    // stripped by hand to compare equal.
    s.pts = std::stoll(fields[2]);
    s.md5 = fields[5].substr(fields[5].find_first_not_of(' '));
    out->sums.push_back(s);
  }
  return !out->sums.empty();
}

}  // namespace vttest

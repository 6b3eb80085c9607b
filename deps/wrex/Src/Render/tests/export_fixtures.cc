/*
 * Supplies export tests with two short generated clips and with helpers to read and compare
 * pictures. The panorama clip is made first, the dual-fisheye clip is rendered from it, and the
 * lens offset is then appended to the latter as a trailer. Decoding returns frames in the stream's
 * own format, which the conversion helper can turn into another pixel format at the same size.
 */
#include "export_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "av_toolbox/frame_util.h"
#include "fixture.h"
#include "metadata/metadata_keys.h"
#include "stitch_rig.h"
#include "trailer_builder.h"

namespace wrex::test {

// The clips are prepared on the first call and shared for the rest of the process. A failure is
// remembered too: later calls return the same empty paths without trying again.
const ExportFixtures& Fixtures() {
  static const ExportFixtures fixtures = [] {
    ExportFixtures f;
    const std::string offset = stitch_rig::LensPairOffset();
    const std::string fisheye = "v360=e:dfisheye:h_fov=200:v_fov=200:interp=cubic:w=768:h=384";
    const std::string recipe = "testsrc2 768x384 6 frames aac; " + fisheye + "; trailer v3 offset " + offset;
    const std::string dir = fftest::SharedFixtureDir("export-render", recipe, [&](const std::string& d) {
      const std::string equirect = d + "/equirect.mp4", dual = d + "/dual_fisheye.mp4";
      // The steps depend on their order: the second command reads the first one's output, and the
      // trailer goes on only once ffmpeg has finished the file. Six frames at 30 per second last
      // 0.2 s; -shortest cuts the otherwise endless tone to that.
      return fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=s=768x384:r=30,gblur=sigma=2", "-f", "lavfi", "-i",
                                    "sine=f=440:sample_rate=48000", "-frames:v", "6", "-c:v", "libx264", "-pix_fmt",
                                    "yuv420p", "-g", "3", "-c:a", "aac", "-ac", "2", "-shortest", equirect}) &&
             fftest::RunFfmpegTool({"-i", equirect, "-vf", fisheye, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g",
                                    "3", "-c:a", "copy", dual}) &&
             kovrender::test::AppendTrailer(
                 dual, 3,
                 {{1, 1,
                   kovrender::test::PbMetadata({{extra_info::metadata::kOffset, kovrender::test::Text(offset)}})}});
    });
    // Offset and paths are filled together or not at all, so an empty path marks missing fixtures.
    if (dir.empty()) return f;
    f.equirect = dir + "/equirect.mp4";
    f.dualFisheye = dir + "/dual_fisheye.mp4";
    f.offset = offset;
    return f;
  }();
  return fixtures;
}

// Returns at most max frames of the best video stream, in output order. Failure to open the file,
// find the stream or open the decoder gives an empty list, not an error.
std::vector<std::shared_ptr<AVFrame>> DecodeFrames(const std::string& path, int max) {
  std::vector<std::shared_ptr<AVFrame>> frames;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return frames;
  // Owns the context from here on, so each early return below closes the input.
  std::shared_ptr<AVFormatContext> input(fmt, [](AVFormatContext* c) { avformat_close_input(&c); });
  if (avformat_find_stream_info(fmt, nullptr) < 0) return frames;
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return frames;
  const AVCodec* codec = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
  std::shared_ptr<AVCodecContext> dec(avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
  avcodec_parameters_to_context(dec.get(), fmt->streams[index]->codecpar);
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) return frames;
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&] {
    for (;;) {
      // Each pass needs a new frame, because the ones already stored stay with the caller.
      std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
      // A negative result covers "needs more input", end of stream and errors alike; each ends
      // this drain.
      if (avcodec_receive_frame(dec.get(), frame.get()) < 0) return;
      // Frames past max are dropped, but the loop runs on until the decoder is empty.
      if (int(frames.size()) < max) frames.push_back(frame);
    }
  };
  while (int(frames.size()) < max && av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == index) avcodec_send_packet(dec.get(), pkt);
    av_packet_unref(pkt);
    drain();
  }
  // The null packet starts the flush: frames held back for reordering or by decoder delay come out
  // only now.
  avcodec_send_packet(dec.get(), nullptr);
  drain();
  av_packet_free(&pkt);
  return frames;
}

std::shared_ptr<AVFrame> Convert(const AVFrame* frame, AVPixelFormat format) {
  auto out = zor::NewAVFrame(frame->width, frame->height, format, 32);
  SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, format, SWS_BICUBIC, nullptr, nullptr, nullptr);
  // The frame's own matrix and range on both sides.
  const int* coeffs = sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
  // An unspecified range counts as limited, since only the JPEG tag gives 1.
  const int full = frame->color_range == AVCOL_RANGE_JPEG;
  // Brightness 0, with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point,
  // leaves levels unadjusted.
  sws_setColorspaceDetails(sws, coeffs, full, coeffs, full, 0, 1 << 16, 1 << 16);
  sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
  sws_freeContext(sws);
  // sws_scale writes only pixels, so the tags are carried over by hand.
  out->color_range = frame->color_range;
  out->colorspace = frame->colorspace;
  return out;
}

}  // namespace wrex::test

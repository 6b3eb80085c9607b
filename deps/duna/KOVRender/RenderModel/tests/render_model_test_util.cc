/*
 * Makes pictures for the render tests and measures how far two of them differ. A test can have
 * MakeMedia produce a file, DecodeFirstFrame turn it into an AVFrame and UploadGroup place that
 * frame in textures, while ReadRawRgba and SwsRgba supply RGBA frames for MaxDiff, CountAbove and
 * Psnr. Frames travel as shared pointers whose deleter calls av_frame_free. The decoding,
 * uploading and raw reading steps report failure as null and MakeMedia as an empty string, so
 * callers must check before going on.
 */
#include "render_model_test_util.h"

#include <cmath>

#include "fixture.h"
#include "media_texture.h"
#include "plane_loaders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace kovrender {
namespace test {

// Size and format have to be set before av_frame_get_buffer, which works out the planes from them.
// The 64-byte alignment can pad each row: an RGBA frame 10 pixels wide holds 40 bytes of pixels
// per row but has a linesize of at least 64, so rows must be stepped by linesize. The pixels are
// not filled in here.
std::shared_ptr<AVFrame> AllocFrame(int w, int h, AVPixelFormat format) {
  AVFrame* f = av_frame_alloc();
  f->width = w;
  f->height = h;
  f->format = format;
  av_frame_get_buffer(f, 64);
  return std::shared_ptr<AVFrame>(f, [](AVFrame* p) { av_frame_free(&p); });
}

// Each failed step falls through to the frees below it, so whatever was opened is closed and the
// result stays null.
std::shared_ptr<AVFrame> DecodeFirstFrame(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  std::shared_ptr<AVFrame> result;
  if (avformat_find_stream_info(fmt, nullptr) >= 0) {
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* dec = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    if (dec && avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(dec, codec, nullptr) >= 0) {
      AVPacket* pkt = av_packet_alloc();
      AVFrame* frame = av_frame_alloc();
      bool done = false;
      // One packet need not yield one frame, because a decoder may hold pictures back for
      // reordering. Reading goes on until a frame comes out, and each packet is unreferenced
      // before the next read reuses it.
      while (!done && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0)
          done = avcodec_receive_frame(dec, frame) >= 0;
        av_packet_unref(pkt);
      }
      if (!done) {
        // The null packet starts draining. A clip with very few pictures can end while the decoder
        // still holds its first one.
        avcodec_send_packet(dec, nullptr);
        done = avcodec_receive_frame(dec, frame) >= 0;
      }
      // The clone takes its own reference to the picture buffers, so the result outlives the frame
      // and the decoder freed below.
      if (done) result = std::shared_ptr<AVFrame>(av_frame_clone(frame), [](AVFrame* p) { av_frame_free(&p); });
      av_frame_free(&frame);
      av_packet_free(&pkt);
    }
    avcodec_free_context(&dec);
  }
  avformat_close_input(&fmt);
  return result;
}

// The recipe holds the arguments alone. The output path is known only once the callback gets its
// folder, so it is appended there to a copy of them.
std::string MakeMedia(const std::string& name, const std::vector<std::string>& args) {
  std::string recipe;
  for (const auto& a : args) recipe += a + " ";
  const std::string dir = fftest::SharedFixtureDir("render-model-" + name, recipe, [&](const std::string& d) {
    std::vector<std::string> full = args;
    full.push_back(d + "/" + name);
    return fftest::RunFfmpegTool(full);
  });
  return dir.empty() ? std::string() : dir + "/" + name;
}

// The loaders are asked in array order and the first that accepts the frame decides the outcome:
// if its creation or load step fails, the result is null and no later loader is tried. Null also
// means that none accepted the format.
std::shared_ptr<MediaTextureGroup> UploadGroup(Torvik::AppContext* ctx, const std::shared_ptr<AVFrame>& frame,
                                               double rotation, int stream, int serial) {
  auto sample = std::make_shared<zor::MediaSample>(frame);
  sample->meta->rotation = rotation;
  sample->meta->auxInt1 = stream;
  sample->meta->repeatKeyC = serial;
  Nv12TextureLoader nv12(ctx, false);
  Yuv420pTextureLoader yuv(ctx, false, Yuv420pTextureLoader::YUV420);
  Yuv420pTextureLoader yuv422(ctx, false, Yuv420pTextureLoader::YUV422);
  Yuv420pTextureLoader yuv444(ctx, false, Yuv420pTextureLoader::YUV444);
  RgbTextureLoader rgb(ctx, false);
  TextureLoader* loaders[] = {&nv12, &yuv, &yuv422, &yuv444, &rgb};
  for (TextureLoader* loader : loaders) {
    if (!loader->CanLoadFrame(sample)) continue;
    auto textureFrame = loader->CreateTextureFrame(sample);
    if (!textureFrame || !loader->LoadFrame(sample, textureFrame, 0)) return nullptr;
    auto texture = std::make_shared<MediaTexture>(ctx->gfx(), frame->width, frame->height, textureFrame);
    texture->SetRotation(float(rotation));
    auto group = std::make_shared<zor::VideoSampleGroup>();
    group->mainSamples.push_back(sample);
    return std::make_shared<MediaTextureGroup>(group, std::vector<std::shared_ptr<MediaTexture>>{texture});
  }
  return nullptr;
}

std::shared_ptr<zor::MediaSample> RgbaSample(int w, int h) {
  return std::make_shared<zor::MediaSample>(AllocFrame(w, h, AV_PIX_FMT_RGBA));
}

std::shared_ptr<AVFrame> ReadRawRgba(const std::string& path, int w, int h) {
  const std::vector<uint8_t> bytes = fftest::ReadAll(path);
  // The size must match exactly, so a 4 x 2 picture needs 32 bytes. The cast to size_t keeps the
  // product out of int range limits.
  if (bytes.size() != size_t(w) * h * 4) return nullptr;
  auto f = AllocFrame(w, h, AV_PIX_FMT_RGBA);
  // File rows are packed at w * 4 bytes while frame rows may be padded, so each row is copied
  // separately.
  for (int y = 0; y < h; ++y) std::copy_n(&bytes[size_t(y) * w * 4], w * 4, f->data[0] + size_t(y) * f->linesize[0]);
  return f;
}

std::shared_ptr<AVFrame> SwsRgba(const AVFrame* src, int w, int h) {
  auto dst = AllocFrame(w, h, AV_PIX_FMT_RGBA);
  const AVPixelFormat in = AVPixelFormat(src->format);
  // YUVJ420P implies full range by its format, even when the frame's range field does not say so.
  const bool full = src->color_range == AVCOL_RANGE_JPEG || in == AV_PIX_FMT_YUVJ420P;
  SwsContext* sws = sws_getContext(src->width, src->height, in, w, h, AV_PIX_FMT_RGBA,
                                   SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  // Anything not tagged BT.709, including an unspecified matrix, is converted with the BT.601
  // coefficients.
  const int* coeffs = sws_getCoefficients(src->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  // The output range is full, brightness is 0, and contrast and saturation are 1.0 in 16.16 fixed
  // point (1 << 16).
  sws_setColorspaceDetails(sws, coeffs, full, coeffs, 1, 0, 1 << 16, 1 << 16);
  sws_scale(sws, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  sws_freeContext(sws);
  return dst;
}

// Works on packed four-byte pixels only and checks no bounds. With a linesize of 64, pixel (2, 1)
// starts at byte 64 + 8 = 72.
const uint8_t* Pixel(const AVFrame* f, int x, int y) { return f->data[0] + size_t(y) * f->linesize[0] + 4 * x; }

int MaxDiff(const AVFrame* a, const AVFrame* b) {
  int worst = 0;
  for (int y = 0; y < a->height; ++y)
    for (int x = 0; x < a->width; ++x)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(Pixel(a, x, y)[c]) - int(Pixel(b, x, y)[c])));
  return worst;
}

// Counts channels, not pixels, so one pixel can add up to 3. The comparison is strict: with a
// bound of 2, a difference of 2 is not counted.
int CountAbove(const AVFrame* a, const AVFrame* b, int bound) {
  int n = 0;
  for (int y = 0; y < a->height; ++y)
    for (int x = 0; x < a->width; ++x)
      for (int c = 0; c < 3; ++c) n += std::abs(int(Pixel(a, x, y)[c]) - int(Pixel(b, x, y)[c])) > bound;
  return n;
}

double Psnr(const AVFrame* a, const AVFrame* b) {
  double se = 0;
  for (int y = 0; y < a->height; ++y)
    for (int x = 0; x < a->width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(Pixel(a, x, y)[c]) - double(Pixel(b, x, y)[c]);
        se += d * d;
      }
  const double mse = se / (3.0 * a->width * a->height);
  // Equal frames would divide by zero, so they score a fixed 99. If every channel is off by 1, the
  // mean squared error is 1 and the result is about 48.1 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace test
}  // namespace kovrender

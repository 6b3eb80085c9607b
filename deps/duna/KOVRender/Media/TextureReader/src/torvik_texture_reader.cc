/*
 * Brings the rendered picture back through the engine and writes it into the sample's frame as
 * RGBA, NV12 or planar 4:2:0. ReadFrame prepares the frame and picks one of three routes: a plain
 * RGBA read-back, a shader pass that packs NV12 into a small RGBA target, or an RGBA read-back
 * converted by libyuv. The routes share the main render target, the colour space noted per frame,
 * and in two of them a scratch buffer that grows on demand. Init must run first, since it stores
 * the engine context and size and makes the main target.
 */
#include "torvik_texture_reader.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include "Core/Assertion.h"
#include "Gfx/PassSetup.h"
#include "av_toolbox/av_error.h"
#include "av_toolbox/frame_util.h"
#include "codec/rgb_to_i420_bt709.h"
#include "llog.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace kovrender {

namespace {

// FFmpeg returns null for an unknown format, and streaming a null string into the log would be
// undefined.
const char* NameOf(int format) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name ? name : "null";
}

// An unspecified color_range counts as video range unless the format is YUVJ420P.
bool IsFull(const AVFrame* f) { return f->format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG; }

// RGBA bytes (libyuv's ABGR) to I420 planes: BT.709 through BGRA, else libyuv's BT.601.
bool RgbaToI420(const uint8_t* rgba, int stride, uint8_t* y, int ys, uint8_t* u, int us, uint8_t* v, int vs, int w,
                int h, bool bt709, bool full) {
  // The shared BT.709 routine expects BGRA bytes, so red and blue are swapped into a temporary
  // frame first.
  if (bt709) {
    std::shared_ptr<AVFrame> bgra = zor::NewAVFrame(w, h, AV_PIX_FMT_BGRA, 32);
    if (!bgra) return false;
    libyuv::ABGRToARGB(rgba, stride, bgra->data[0], bgra->linesize[0], w, h);
    return zor::ArgbToI420Bt709(bgra->data[0], bgra->linesize[0], y, ys, u, us, v, vs, w, h, full) == 0;
  }
  return (full ? libyuv::ABGRToJ420(rgba, stride, y, ys, u, us, v, vs, w, h)
               : libyuv::ABGRToI420(rgba, stride, y, ys, u, us, v, vs, w, h)) == 0;
}

}  // namespace

Torvik::Gfx* TorvikTextureReader::gfx() const {
  torvik_assert(this->appContext_);
  return appContext_->gfx();
}

int TorvikTextureReader::Init(Torvik::AppContext* appContext, int32_t width, int32_t height) {
  appContext_ = appContext;
  width_ = width;
  height_ = height;
  Torvik::Gfx* g = gfx();
  // The label collects the texture and its pass, so the destructor can free them with one call.
  g->PushResourceLabel();
  Torvik::TextureSetup tex = Torvik::TextureSetup::RenderTarget2D(width, height, Torvik::PixelFormat::RGBA8);
  tex.Sampler.MinFilter = Torvik::TextureFilterMode::Linear;
  tex.Sampler.MagFilter = Torvik::TextureFilterMode::Linear;
  main_.texture = g->CreateResource(tex);
  main_.pass = g->CreateResource(Torvik::PassSetup::From(main_.texture));
  main_.label = g->PopResourceLabel();
  return 0;
}

TorvikTextureReader::~TorvikTextureReader() {
  // The reader may outlive the graphics device, in which case there is nothing left to destroy,
  // but the context itself must still exist. The label tests cover a reader that was never
  // initialised.
  if (appContext_ && appContext_->gfx()->IsValid()) {
    if (main_.label != Torvik::InvalidResourceLabel) appContext_->gfx()->DestroyResources(main_.label);
    if (nv12_ && nv12_->label != Torvik::InvalidResourceLabel) appContext_->gfx()->DestroyResources(nv12_->label);
  }
}

void TorvikTextureReader::logOnce(const char* text) {
  if (logged_) return;
  logged_ = true;
  LOG(1) << text;
}

void TorvikTextureReader::blitToMain(const Torvik::RenderPassItem* item) {
  // Swapped y edges in the target rectangle turn the picture over: at height 48, row edge 0 goes
  // to 48 and 48 to 0.
  gfx()->Blit(0, 0, width_, height_, 0, height_, width_, 0, item ? item->PassId : Torvik::Id::InvalidId(),
              main_.pass);
}

bool TorvikTextureReader::ReadFrame(const std::shared_ptr<zor::MediaSample>& sample,
                                    const Torvik::RenderPassItem* item, const std::function<void()>& /*done*/) {
  // A sample without a frame gets an NV12 one of the reader's size, matching DefaultPixelFormat.
  if (!sample->GetFrame()) sample->frame = zor::NewAVFrame(width_, height_, AV_PIX_FMT_NV12, 0);
  AVFrame* frame = sample->frame.get();
  if (!frame) {
    LOG(3) << "no output frame of " << width_ << "x" << height_;
    return false;
  }
  // Anything but BT709, unspecified included, is treated as BT.601. This is set before the routes
  // below because they read it from the member.
  colorSpace_ = frame->colorspace == AVCOL_SPC_BT709 ? ColorSpace::BT709 : ColorSpace::BT601;
  if (!frame->buf[0]) {
    frame->width = width_;
    frame->height = height_;
    const int ret = av_frame_get_buffer(frame, 0);
    if (ret < 0) {
      LOG(3) << "alloc output frame buffer failed, " << width_ << "x" << height_ << " format: " << NameOf(frame->format)
             << ", " << zor::FFmpegErrorToString(ret);
      return false;
    }
  }
  // A frame that arrives with buffers must already have the reader's size; no route scales.
  CHECK_EQ(frame->width, width_);
  CHECK_EQ(frame->height, height_);
  const std::vector<int> supported = SupportedPixelFormats();
  if (std::find(supported.begin(), supported.end(), frame->format) == supported.end()) {
    LOG(3) << "output format: " << NameOf(frame->format) << " is not support";
    return false;
  }
  // RGBA has no subsampled chroma and needs no packing, so it works for any width and height.
  if (frame->format == AV_PIX_FMT_RGBA) return convertDirectly(frame, item);
  // The GPU route packs four bytes into one texel and needs whole chroma rows, so the width must
  // divide by 4 and the height by 2. A 1918x1080 picture leaves a remainder of 2 and goes to the
  // CPU route, while 1920x1080 stays on the GPU.
  const bool awkward = width_ % 4 != 0 || height_ % 2 != 0;
  if (!(awkward ? convertByCPU(frame, item) : convertByGPU(frame, item))) {
    LOG(3) << "Convert error.";
    return false;
  }
  return true;
}

bool TorvikTextureReader::convertDirectly(AVFrame* frame, const Torvik::RenderPassItem* item) {
  blitToMain(item);
  // The engine's read-back takes no stride and writes rows back to back. A 50-pixel row is 200
  // bytes, so a frame with a linesize of 256 has to be filled through the scratch buffer.
  const bool packed = frame->linesize[0] == width_ * 4;
  uint8_t* dst = frame->data[0];
  if (!packed) {
    const int32_t need = width_ * height_ * 4;
    // Add extends the buffer by the missing bytes; it is never shrunk, so later frames of the same
    // size reuse it.
    if (scratch_.Size() < need) scratch_.Add(need - scratch_.Size());
    dst = scratch_.Data();
  }
  gfx()->ReadFrame(0, 0, width_, height_, Torvik::PixelFormat::RGBA8, dst, main_.pass, 0);
  // Despite its name, ARGBCopy moves four-byte pixels unchanged, so the RGBA order survives.
  if (!packed) libyuv::ARGBCopy(dst, width_ * 4, frame->data[0], frame->linesize[0], width_, height_);
  return true;
}

void TorvikTextureReader::setupResourcesForNV12() {
  Torvik::Gfx* g = gfx();
  nv12_ = std::make_unique<Resources>();
  g->PushResourceLabel();
  Torvik::TextureSetup tex =
      Torvik::TextureSetup::RenderTarget2D(width_ / 4, height_ * 3 / 2, Torvik::PixelFormat::RGBA8);
  tex.Sampler.MinFilter = Torvik::TextureFilterMode::Linear;
  tex.Sampler.MagFilter = Torvik::TextureFilterMode::Linear;
  nv12_->texture = g->CreateResource(tex);
  nv12_->pass = g->CreateResource(Torvik::PassSetup::From(nv12_->texture));
  nv12_->label = g->PopResourceLabel();
  // Both ranges are built together, so frames may switch between them without another set-up.
  converters_[0] = std::make_shared<RgbToYuvConverter>(NV12, colorSpace_, width_, height_, true, true);
  converters_[1] = std::make_shared<RgbToYuvConverter>(NV12_FULL_RANGE, colorSpace_, width_, height_, true, true);
  converters_[0]->Init(appContext_);
  converters_[1]->Init(appContext_);
}

bool TorvikTextureReader::convertByGPU(AVFrame* frame, const Torvik::RenderPassItem* item) {
  if (!nv12_) setupResourcesForNV12();
  Torvik::Gfx* g = gfx();
  Torvik::Id source;
  if (item) {
    // An item already has a colour texture to sample, whereas the display has none and must first
    // be copied into the main target.
    source = g->QueryPassSetup(item->PassId).ColorAttachments[0].Texture;
  } else {
    blitToMain(nullptr);
    source = main_.texture;
  }
  const bool full = IsFull(frame);
  g->BeginPass(nv12_->pass);
  RgbToYuvConverter& converter = *converters_[full ? 1 : 0];
  converter.UpdateTexture(source);
  converter.Draw();
  g->EndPass();
  const int32_t need = width_ * height_ * 3 / 2;
  if (scratch_.Size() < need) scratch_.Add(need - scratch_.Size());
  // The read-back follows EndPass, once the converter's drawing into this target is complete.
  g->ReadFrame(0, 0, width_ / 4, height_ * 3 / 2, Torvik::PixelFormat::RGBA8, scratch_.Data(), nv12_->pass, 0);
  // Shares its flag with logOnce, but the message is put together from parts and so is written
  // here.
  if (!logged_) {
    logged_ = true;
    LOG(1) << "convert to " << NameOf(frame->format) << " with " << (full ? " full_range" : "video_range");
  }
  const uint8_t* luma = scratch_.Data();
  // Interleaved chroma follows the luma directly. For 64x48 it starts at byte 3072 and fills 24
  // rows of 64 bytes, ending at 4608.
  const uint8_t* chroma = luma + width_ * height_;
  if (frame->format == AV_PIX_FMT_NV12) {
    const uint8_t* planes[4] = {luma, chroma, nullptr, nullptr};
    const int strides[4] = {width_, width_, 0, 0};
    av_image_copy(frame->data, frame->linesize, planes, strides, AV_PIX_FMT_NV12, width_, height_);
    return true;
  }
  // The shader has already applied matrix and range, so this step merely splits the interleaved
  // chroma into two planes.
  return libyuv::NV12ToI420(luma, width_, chroma, width_, frame->data[0], frame->linesize[0], frame->data[1],
                            frame->linesize[1], frame->data[2], frame->linesize[2], width_, height_) == 0;
}

bool TorvikTextureReader::convertByCPU(AVFrame* frame, const Torvik::RenderPassItem* item) {
  // The read-back below fills rows without padding, hence the alignment of 1, which keeps the
  // linesize at width * 4.
  std::shared_ptr<AVFrame> rgba = zor::NewAVFrame(width_, height_, AV_PIX_FMT_RGBA, 1);
  if (!rgba) return false;
  blitToMain(item);
  gfx()->ReadFrame(0, 0, width_, height_, Torvik::PixelFormat::RGBA8, rgba->data[0], main_.pass, 0);
  const bool bt709 = colorSpace_ == ColorSpace::BT709;
  const bool full = IsFull(frame);
  if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) {
    logOnce(full ? "convert to yuv420p with full range" : "convert to yuv420p with video range");
    return RgbaToI420(rgba->data[0], rgba->linesize[0], frame->data[0], frame->linesize[0], frame->data[1],
                      frame->linesize[1], frame->data[2], frame->linesize[2], width_, height_, bt709, full);
  }
  if (frame->format == AV_PIX_FMT_NV12) {
    logOnce(full ? "convert to nv12 with full range" : "convert to nv12 with video range");
    // The temporary's format does not decide the range: full was taken from the output frame and
    // is passed on explicitly.
    std::shared_ptr<AVFrame> i420 = zor::NewAVFrame(width_, height_, AV_PIX_FMT_YUV420P, 32);
    if (!i420 || !RgbaToI420(rgba->data[0], rgba->linesize[0], i420->data[0], i420->linesize[0], i420->data[1],
                             i420->linesize[1], i420->data[2], i420->linesize[2], width_, height_, bt709, full))
      return false;
    return libyuv::I420ToNV12(i420->data[0], i420->linesize[0], i420->data[1], i420->linesize[1], i420->data[2],
                              i420->linesize[2], frame->data[0], frame->linesize[0], frame->data[1],
                              frame->linesize[1], width_, height_) == 0;
  }
  // ReadFrame sends just the three YUV formats here, so this would answer for a format added to
  // the supported list without a branch above.
  return false;
}

}  // namespace kovrender

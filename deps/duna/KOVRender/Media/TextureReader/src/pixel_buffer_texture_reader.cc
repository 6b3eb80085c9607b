/*
 * Copies the rendered picture into a BGRA pixel buffer and passes it on as a frame or converts it
 * on the CPU. Init makes a GL texture cache and a buffer pool for the current GL context.
 * ReadFrame takes a buffer from the pool, wraps it as a GL texture, blits the picture into it
 * upside down and gives the result to FillSample. FillSample touches neither the cache nor the
 * pool, but it does use the size that Init stores, so Init has to be called first even when its
 * set-up fails.
 */
#include "pixel_buffer_texture_reader.h"

#include <OpenGL/OpenGL.h>
#include <libyuv/convert.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include "Core/Assertion.h"
#include "Gfx/PassSetup.h"
#include "Gfx/private/gl/gfxLoader.h"
#include "av_toolbox/frame_util.h"
#include "codec/rgb_to_i420_bt709.h"
#include "llog.h"

namespace kovrender {

namespace {

// Follows the Core Foundation create rule: the caller owns the number and must CFRelease it.
CFNumberRef Number(int32_t value) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &value); }

// BGRA bytes (libyuv's ARGB) to I420 planes: BT.709 by the shared routine,
// else libyuv's BT.601 forms.
bool BgraToI420(const uint8_t* argb, int stride, AVFrame* out, int w, int h, bool bt709, bool full) {
  if (bt709) {
    return zor::ArgbToI420Bt709(argb, stride, out->data[0], out->linesize[0], out->data[1], out->linesize[1],
                                out->data[2], out->linesize[2], w, h, full) == 0;
  }
  // The J420 form writes full-range values and the I420 form video-range ones. Both return 0 on
  // success, which becomes true here.
  return (full ? libyuv::ARGBToJ420 : libyuv::ARGBToI420)(argb, stride, out->data[0], out->linesize[0], out->data[1],
                                                           out->linesize[1], out->data[2], out->linesize[2], w, h) == 0;
}

}  // namespace

// Either handle may still be null, since set-up can stop after the cache fails or before the pool
// is made.
PixelBufferTextureReader::Resources::~Resources() {
  if (pool) CVPixelBufferPoolRelease(pool);
  if (textureCache) CVOpenGLTextureCacheRelease(textureCache);
}

PixelBufferTextureReader::~PixelBufferTextureReader() = default;

int PixelBufferTextureReader::Init(Torvik::AppContext* appContext, int32_t width, int32_t height) {
  appContext_ = appContext;
  width_ = width;
  height_ = height;
  return SetupResources(width, height);
}

// On failure resources_ stays allocated with one or both handles null, which is why ReadFrame
// tests the handles and not just the pointer.
int PixelBufferTextureReader::SetupResources(int32_t width, int32_t height) {
  resources_ = std::make_unique<Resources>();
  // The cache is bound to this context, so the calling thread must have the engine's GL context
  // current.
  CGLContextObj context = CGLGetCurrentContext();
  CVReturn err = CVOpenGLTextureCacheCreate(nullptr, nullptr, context, CGLGetPixelFormat(context), nullptr,
                                            &resources_->textureCache);
  if (err != kCVReturnSuccess) {
    LOG(3) << "CVOpenGLTextureCacheCreate failed with err " << err;
    return -1;
  }
  CFMutableDictionaryRef attributes =
      CFDictionaryCreateMutable(nullptr, 5, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // An empty dictionary is enough to ask for IOSurface backing with default properties; leaving
  // the key out would not request it.
  CFDictionaryRef surface = CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
  CFNumberRef format = Number(kCVPixelFormatType_32BGRA), w = Number(width), h = Number(height);
  CFDictionarySetValue(attributes, kCVPixelBufferPixelFormatTypeKey, format);
  CFDictionarySetValue(attributes, kCVPixelBufferWidthKey, w);
  CFDictionarySetValue(attributes, kCVPixelBufferHeightKey, h);
  CFDictionarySetValue(attributes, kCVPixelBufferOpenGLCompatibilityKey, kCFBooleanTrue);
  CFDictionarySetValue(attributes, kCVPixelBufferIOSurfacePropertiesKey, surface);
  err = CVPixelBufferPoolCreate(nullptr, nullptr, attributes, &resources_->pool);
  // The dictionary retains its values, so these local references can go as soon as the pool call
  // returns. Releasing before the error check covers both outcomes.
  for (CFTypeRef ref : {CFTypeRef(format), CFTypeRef(w), CFTypeRef(h), CFTypeRef(surface), CFTypeRef(attributes)})
    CFRelease(ref);
  if (err != kCVReturnSuccess) {
    LOG(3) << "CVPixelBufferPoolCreate failed with err " << err;
    return -1;
  }
  return 0;
}

// One flag serves every message of this reader, so after the first conversion a change of format
// or range is not logged.
void PixelBufferTextureReader::logOnce(const char* text) {
  if (logged_) return;
  logged_ = true;
  LOG(1) << text;
}

bool PixelBufferTextureReader::ReadFrame(const std::shared_ptr<zor::MediaSample>& sample,
                                         const Torvik::RenderPassItem* item, const std::function<void()>& /*done*/) {
  if (!resources_ || !resources_->textureCache || !resources_->pool) return false;
  CVPixelBufferRef buffer = nullptr;
  CVReturn err = CVPixelBufferPoolCreatePixelBuffer(nullptr, resources_->pool, &buffer);
  if (err != kCVReturnSuccess) {
    LOG(3) << "CreatePixelBuffer failed with err " << err;
    return false;
  }
  CVOpenGLTextureRef texture = nullptr;
  err = CVOpenGLTextureCacheCreateTextureFromImage(nullptr, resources_->textureCache, buffer, nullptr, &texture);
  if (err != kCVReturnSuccess) {
    LOG(3) << "CreateTextureFromImage failed with err " << err;
    // The buffer came from a create call and belongs to this function, so the early return has to
    // give it back.
    CVPixelBufferRelease(buffer);
    return false;
  }
  ++resources_->texturesSinceFlush;
  torvik_assert(this->appContext_);
  Torvik::Gfx* g = appContext_->gfx();
  // Resources created between the push and the pop share one label, which lets a single
  // DestroyResources call drop both the texture wrapper and the pass.
  g->PushResourceLabel();
  Torvik::TextureSetup setup = Torvik::TextureSetup::FromNativeTexture(
      width_, height_, 1, Torvik::TextureType::TextureRectangle, Torvik::PixelFormat::RGBA8, Torvik::Usage::Immutable,
      static_cast<intptr_t>(CVOpenGLTextureGetName(texture)), 0);
  // Source and target rectangles have the same size, so nearest sampling copies texels without
  // blending neighbours.
  setup.Sampler.MinFilter = Torvik::TextureFilterMode::Nearest;
  setup.Sampler.MagFilter = Torvik::TextureFilterMode::Nearest;
  const Torvik::Id target = g->CreateResource(Torvik::PassSetup::From(g->CreateResource(setup)));
  const Torvik::ResourceLabel label = g->PopResourceLabel();
  // The target's y edges are swapped to flip the picture: at height 48, source edge 0 lands on 48
  // and edge 48 on 0. GL counts rows from the bottom, while the pixel buffer starts with the top
  // row.
  g->Blit(0, 0, width_, height_, 0, height_, width_, 0, item ? item->PassId : Torvik::Id::InvalidId(), target);
  // Sends the queued blit to the driver before the buffer is used outside GL; otherwise the
  // commands could still be waiting in the context.
  glFlush();
  g->DestroyResources(label);
  CVOpenGLTextureRelease(texture);
  std::shared_ptr<AVFrame> frame = zor::RefCVPixelBufferToFrame(buffer);
  // The counter goes up by one per wrapped texture, so the eleventh triggers the flush and
  // restarts the count. The flush comes after the release above, because the cache can only drop
  // textures that are no longer in use.
  if (resources_->texturesSinceFlush > 10) {
    CVOpenGLTextureCacheFlush(resources_->textureCache, 0);
    resources_->texturesSinceFlush = 0;
  }
  return FillSample(sample, frame);
}

bool PixelBufferTextureReader::FillSample(const std::shared_ptr<zor::MediaSample>& sample,
                                          const std::shared_ptr<AVFrame>& pixelBufferFrame) {
  if (!sample->GetFrame() || sample->GetFrame()->format == AV_PIX_FMT_VIDEOTOOLBOX) {
    sample->frame = pixelBufferFrame;
    return true;
  }
  AVFrame* out = sample->frame.get();
  // FFmpeg keeps the CVPixelBufferRef of a VideoToolbox frame in data[3].
  CVPixelBufferRef buffer = reinterpret_cast<CVPixelBufferRef>(pixelBufferFrame->data[3]);
  const int bw = static_cast<int>(CVPixelBufferGetWidth(buffer));
  const int bh = static_cast<int>(CVPixelBufferGetHeight(buffer));
  // A frame without buffers takes its size from the pixel buffer, so the caller needs to set just
  // the format, range and colour space.
  if (!out->buf[0]) {
    out->width = bw;
    out->height = bh;
    av_frame_get_buffer(out, 0);
  }
  const int format = out->format;
  const bool known = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUV422P ||
                     format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_RGBA || format == AV_PIX_FMT_BGRA;
  // Leaves before the lock is taken, so there is nothing to undo on this path.
  if (!known) return false;
  const bool bt709 = out->colorspace == AVCOL_SPC_BT709;
  const bool full = out->color_range == AVCOL_RANGE_JPEG;
  // The base address may be used only between lock and unlock, and the unlock must pass the same
  // flag. The cases below therefore break instead of returning.
  CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  const auto* src = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
  const int stride = static_cast<int>(CVPixelBufferGetBytesPerRow(buffer));
  bool ok = true;
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: {
      // YUVJ420P means full range by itself, even when the frame's color_range is unspecified.
      const bool fullRange = format == AV_PIX_FMT_YUVJ420P || full;
      logOnce(fullRange ? "convert to yuv420p with full range" : "convert to yuv420p with video range");
      ok = BgraToI420(src, stride, out, width_, height_, bt709, fullRange);
      break;
    }
    case AV_PIX_FMT_YUV422P:
      ok = libyuv::ARGBToI422(src, stride, out->data[0], out->linesize[0], out->data[1], out->linesize[1],
                              out->data[2], out->linesize[2], width_, height_) == 0;
      break;
    case AV_PIX_FMT_NV12: {
      logOnce(full ? "convert to nv12 with full range" : "convert to nv12 with video range");
      // ARGBToNV12 produces BT.601 video range, so that one combination is done in a single step.
      // The other three go through a temporary I420 frame whose chroma planes are then
      // interleaved.
      if (!full && !bt709) {
        ok = libyuv::ARGBToNV12(src, stride, out->data[0], out->linesize[0], out->data[1], out->linesize[1], bw,
                                bh) == 0;
        break;
      }
      std::shared_ptr<AVFrame> i420 = zor::NewAVFrame(bw, bh, full ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P, 32);
      ok = i420 && BgraToI420(src, stride, i420.get(), bw, bh, bt709, full) &&
           libyuv::I420ToNV12(i420->data[0], i420->linesize[0], i420->data[1], i420->linesize[1], i420->data[2],
                              i420->linesize[2], out->data[0], out->linesize[0], out->data[1], out->linesize[1], bw,
                              bh) == 0;
      break;
    }
    case AV_PIX_FMT_RGBA:
      // libyuv names channels from the high end of a little-endian word, so its ABGR is R, G, B, A
      // in memory; the call swaps red and blue.
      ok = libyuv::ARGBToABGR(src, stride, out->data[0], out->linesize[0], bw, bh) == 0;
      break;
    default:  // bgra
      ok = libyuv::ARGBCopy(src, stride, out->data[0], out->linesize[0], bw, bh) == 0;
      break;
  }
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  return ok;
}

}  // namespace kovrender

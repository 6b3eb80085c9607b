/*
 * Uploads pixel bytes to engine textures and shrinks pictures that exceed a size limit. Each
 * upload is described as one face with one mip level, and the pixel pointer must cover that whole
 * size. RGB updates are first checked against the setup the caller passes, so the setup filled in
 * at creation has to be kept beside the texture id. Flipping is done on the CPU before the upload,
 * in the caller's buffer or in a copy depending on the overload.
 */
#include "texture_util.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "BufferRef.h"
#include "av_toolbox/frame_util.h"
#include "llog.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kovrender {

using Torvik::PixelFormat;

namespace {

// One face, one mip level of size bytes at offset 0.
Torvik::ImageDataAttrs SingleImage(int32_t size) {
  Torvik::ImageDataAttrs attrs;
  attrs.NumFaces = 1;
  attrs.NumMipMaps = 1;
  attrs.Offsets[0][0] = 0;
  attrs.Sizes[0][0] = size;
  return attrs;
}

bool CheckUpdatable(const Torvik::TextureSetup& setup, int32_t width, int32_t height) {
  // The update carries no rectangle, so the data must match the texture's size exactly.
  if (width != setup.Width || height != setup.Height) {
    LOG(3) << "update texture content, size not match, texture size: " << setup.Width << "x" << setup.Height
           << ", data size: " << width << "x" << height;
    return false;
  }
  if (setup.TextureUsage == Torvik::Usage::Immutable) {
    LOG(3) << "can't update content for immutable texture";
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<AVFrame> FitTextureLimit(const std::shared_ptr<AVFrame>& frame, int limit) {
  // The same pointer comes back when nothing needs shrinking, so the result may share the caller's
  // frame. A limit below 1 turns the fitting off.
  if (!frame || limit < 1 || (frame->width <= limit && frame->height <= limit)) return frame;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  // Hardware frames hold surface handles rather than plain pixel planes, which swscale cannot
  // read.
  if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return frame;
  // One factor taken from the longer side keeps the shape: 8000x4000 with limit 4096 scales by
  // 0.512 to 4096x2048.
  const double scale = double(limit) / std::max(frame->width, frame->height);
  const int width = std::max(1, std::min(limit, int(frame->width * scale + 0.5)));
  // The floor of 1 matters for thin strips: 10000x1 with limit 4096 would otherwise round its
  // height of 0.41 down to 0.
  const int height = std::max(1, std::min(limit, int(frame->height * scale + 0.5)));
  const auto format = static_cast<AVPixelFormat>(frame->format);
  std::shared_ptr<AVFrame> fitted = zor::NewAVFrame(width, height, format, 1);
  SwsContext* sws = sws_getContext(frame->width, frame->height, format, width, height, format, SWS_AREA, nullptr,
                                   nullptr, nullptr);
  // Either pointer may be null here, for instance when swscale does not support the format;
  // short-circuiting then skips the scaling call.
  const bool done = fitted && sws && sws_scale(sws, frame->data, frame->linesize, 0, frame->height, fitted->data,
                                               fitted->linesize) > 0;
  // Runs on the failure path too, as a null context is accepted.
  sws_freeContext(sws);
  if (!done) return frame;
  // Carries over metadata such as timestamps, which scaling does not set.
  av_frame_copy_props(fitted.get(), frame.get());
  LOG(1) << "picture " << frame->width << "x" << frame->height << " shrunk to " << width << "x" << height
         << " for the texture limit " << limit;
  return fitted;
}

void ReverseRgbImageUpsideDown(uint8_t* pixels, int32_t width, int32_t height, PixelFormat::Code format) {
  if (height < 2) return;
  const int32_t pitch = PixelFormat::RowPitch(format, width);
  std::vector<uint8_t> scratch(pitch);
  // Stopping at half the height swaps each pair once: with 5 rows, 0 and 4 then 1 and 3 trade
  // places, and row 2 stays.
  for (int32_t i = 0; i < height / 2; ++i) {
    // Widening before the multiplication keeps the byte offset from overflowing 32 bits.
    uint8_t* top = pixels + static_cast<size_t>(i) * pitch;
    uint8_t* bottom = pixels + static_cast<size_t>(height - 1 - i) * pitch;
    std::memcpy(scratch.data(), top, pitch);
    std::memcpy(top, bottom, pitch);
    std::memcpy(bottom, scratch.data(), pitch);
  }
}

// A requested flip is done in the caller's buffer, which stays reversed after the call. hint and
// outSetup must be different objects, because outSetup is overwritten before the hint's sampler
// fields are read.
Torvik::Id CreateTextureWithRgbData(Torvik::Gfx& gfx, uint8_t* pixels, int32_t width, int32_t height,
                                    const Torvik::TextureSetup& hint, Torvik::TextureSetup& outSetup,
                                    ReverseUpsideDown reverse) {
  CHECK(hint.ColorFormat == PixelFormat::RGB8 || hint.ColorFormat == PixelFormat::RGBA8);
  if (reverse == REVERSE) ReverseRgbImageUpsideDown(pixels, width, height, hint.ColorFormat);
  outSetup = Torvik::TextureSetup::FromPixelData2D(width, height, 1, hint.ColorFormat);
  outSetup.Sampler.MinFilter = hint.Sampler.MinFilter;
  outSetup.Sampler.MagFilter = hint.Sampler.MagFilter;
  outSetup.Sampler.WrapU = hint.Sampler.WrapU;
  outSetup.Sampler.WrapV = hint.Sampler.WrapV;
  outSetup.TextureUsage = hint.TextureUsage;
  const int32_t size = PixelFormat::RowPitch(hint.ColorFormat, width) * height;
  outSetup.ImageData = SingleImage(size);
  Torvik::Id tex = gfx.CreateResource(outSetup, pixels, size);
  CHECK(tex.IsValid());
  return tex;
}

// The check comes before the flip, so a refused update leaves the bytes as they were. After a
// flipped update they stay reversed, and passing the same buffer again with REVERSE would turn
// them back.
bool UpdateTextureContentWithRgbData(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::TextureSetup& setup,
                                     uint8_t* pixels, int32_t width, int32_t height, ReverseUpsideDown reverse) {
  if (!CheckUpdatable(setup, width, height)) return false;
  if (reverse == REVERSE) ReverseRgbImageUpsideDown(pixels, width, height, setup.ColorFormat);
  gfx.UpdateTexture(texture, pixels, SingleImage(PixelFormat::RowPitch(setup.ColorFormat, width) * height));
  return true;
}

// Overload resolution picks this one for a const pointer; a non-const pointer to the same bytes
// selects the version that flips in place.
bool UpdateTextureContentWithRgbData(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::TextureSetup& setup,
                                     const uint8_t* pixels, int32_t width, int32_t height,
                                     ReverseUpsideDown reverse) {
  if (!CheckUpdatable(setup, width, height)) return false;
  const int32_t pitch = PixelFormat::RowPitch(setup.ColorFormat, width);
  const int32_t size = pitch * height;
  if (reverse != REVERSE) {
    gfx.UpdateTexture(texture, pixels, SingleImage(size));
    return true;
  }
  brenk::WritableBufferRef flipped;
  // Appending from the last row up builds the flipped image: three rows go in as 2, 1, 0.
  for (int32_t row = height - 1; row >= 0; --row) {
    flipped.Append(pixels + static_cast<size_t>(row) * pitch, static_cast<unsigned long>(pitch));
  }
  gfx.UpdateTexture(texture, flipped.Data(), SingleImage(size));
  return true;
}

// Supplies no pixels; they arrive later through UpdateImageResource.
Torvik::Id ImageResource::CreateImageResource(Torvik::Gfx& gfx, int32_t width, int32_t height,
                                              PixelFormat::Code format, Torvik::TextureFilterMode::Code minFilter,
                                              Torvik::TextureFilterMode::Code magFilter) {
  Torvik::TextureSetup setup = Torvik::TextureSetup::FromPixelData2D(width, height, 1, format);
  setup.TextureUsage = Torvik::Usage::Stream;
  setup.Sampler.WrapU = Torvik::TextureWrapMode::Repeat;
  setup.Sampler.WrapV = Torvik::TextureWrapMode::ClampToEdge;
  setup.Sampler.MinFilter = minFilter;
  setup.Sampler.MagFilter = magFilter;
  Torvik::Id texID = gfx.CreateResource(setup);
  CHECK(texID.IsValid());
  return texID;
}

// Needs a non-null context with a live gfx, as both are dereferenced.
Torvik::Id ImageResource::CreateImageResource(Torvik::AppContext* ctx, int32_t width, int32_t height,
                                              PixelFormat::Code format, Torvik::TextureFilterMode::Code minFilter,
                                              Torvik::TextureFilterMode::Code magFilter) {
  return CreateImageResource(*ctx->gfx(), width, height, format, minFilter, magFilter);
}

// Unlike the RGB updates, this compares nothing with the texture's setup, so the caller must pass
// a size that matches the image.
void ImageResource::UpdateImageResource(Torvik::Gfx& gfx, const Torvik::Id& texture, const void* pixels,
                                        int32_t size) {
  gfx.UpdateTexture(texture, pixels, SingleImage(size));
}

void ImageResource::UpdateImageResource(Torvik::AppContext* ctx, const Torvik::Id& texture, const void* pixels,
                                        int32_t size) {
  UpdateImageResource(*ctx->gfx(), texture, pixels, size);
}

}  // namespace kovrender

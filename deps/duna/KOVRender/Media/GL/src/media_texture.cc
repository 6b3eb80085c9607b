/*
 * Wraps the native planes of a texture frame as engine textures, or carries an engine texture made
 * elsewhere, and answers questions about layout and colour for both. The frame's layout decides at
 * construction how many textures are made and in which formats; they share one resource label,
 * through which the destructor frees them. Colour and converter calls are passed on to the frame
 * only when the textures were made from it; otherwise they return neutral values. The shared frame
 * pointer keeps the native textures' owner alive as long as this object.
 */
#include "media_texture.h"

#include <cmath>

#include "Gfx/TextureSetup.h"
#include "color_converter.h"
#include "llog.h"

namespace kovrender {

using Torvik::PixelFormat;

namespace {

// The format follows both channel count and depth, 8 or 16 bits per channel. A format outside
// these four fails the CHECK.
PixelFormat::Code RgbPlaneFormat(ColorFormat format) {
  switch (format) {
    case RGB24: return PixelFormat::RGB8;
    case RGBA: return PixelFormat::RGBA8;
    case RGB48: return PixelFormat::RGB16;
    case RGBA64: return PixelFormat::RGBA16;
    default:
      CHECK(false) << "color format for rgb texture not support: " << static_cast<int>(format);
      return PixelFormat::RGBA8;
  }
}

// Builds the engine texture around the existing native id with a single mip level; no pixel data
// is handed over here.
Torvik::Id Create(Torvik::Gfx* gfx, const STex& native, int32_t width, int32_t height, PixelFormat::Code format) {
  return gfx->CreateResource(Torvik::TextureSetup::FromNativeTexture(
      width, height, 1, native.TextureType(), format, Torvik::Usage::Dynamic,
      static_cast<intptr_t>(native.NativeId()), 0));
}

}  // namespace

// With a valid texture id the label stays invalid, so the destructor leaves that texture to its
// owner. Without one, a frame with at least one native texture is required.
MediaTexture::MediaTexture(Torvik::Gfx* gfx, int32_t width, int32_t height, const std::shared_ptr<TextureFrame>& frame,
                           const Torvik::Id& texture)
    : gfx_(gfx), width_(width), height_(height), backendFrame_(frame), externalTexture_(texture) {
  CHECK(gfx_ != nullptr);
  if (!texture.IsValid()) {
    CHECK(frame != nullptr);
    const auto& natives = frame->GetNativeTextures();
    const ColorFormat format = frame->GetColorFormat();
    gfx_->PushResourceLabel();
    // RGB is tested first, so a frame that is both RGB and OES takes its format from the colour
    // format.
    if (frame->IsRgbTexture()) {
      texture_ = Create(gfx_, *natives[0], width, height, RgbPlaneFormat(format));
    } else if (!frame->IsOESTexture()) {
      const bool deep = Is16Bit(format);
      const PixelFormat::Code luma = deep ? PixelFormat::R16 : PixelFormat::R8;
      texture_ = Create(gfx_, *natives[0], width, height, luma);
      // One sub-plane means interleaved chroma, hence a two-channel format; two sub-planes hold
      // one channel each and reuse the luma format. Both are halved in each direction, so
      // 1920x1080 luma goes with 960x540 chroma.
      if (frame->GetSubPlaneCount() == 1) {
        CHECK(natives.size() >= 2) << "two-plane frame with " << natives.size() << " textures";
        subPlaneTextures_.push_back(
            Create(gfx_, *natives[1], width / 2, height / 2, deep ? PixelFormat::RG16 : PixelFormat::RG8));
      } else {
        CHECK_EQ(frame->GetSubPlaneCount(), 2);
        CHECK(natives.size() >= 3) << "three-plane frame with " << natives.size() << " textures";
        for (size_t plane = 1; plane <= 2; ++plane) {
          subPlaneTextures_.push_back(Create(gfx_, *natives[plane], width / 2, height / 2, luma));
        }
      }
    } else {
      // An OES frame is one texture to the engine, so no sub-planes are added and the plane count
      // stays 0.
      texture_ = Create(gfx_, *natives[0], width, height, PixelFormat::RGBA8);
    }
    label_ = gfx_->PopResourceLabel();
  }
  // These are copies, so the setters change this object and leave the frame as it was. They are
  // taken for an external texture too, if a frame came with it.
  if (frame) {
    rotation_ = frame->GetRotation();
    pixelAspect_ = frame->GetPixelAspect();
    mirrored_ = frame->IsMirrored();
    upsideDown_ = frame->IsUpsideDown();
  }
}

// With no frame behind it, this object reports an identity colour matrix, zero chroma offset and
// no converter factory. The label must be valid, because the destructor destroys what it covers.
MediaTexture::MediaTexture(Torvik::Gfx* gfx, int32_t width, int32_t height, const Torvik::Id& texture,
                           Torvik::ResourceLabel label)
    : gfx_(gfx), width_(width), height_(height), externalTexture_(texture), label_(label) {
  CHECK(gfx_ != nullptr);
  CHECK(label_ != Torvik::InvalidResourceLabel) << "label_.IsValid()";
}

MediaTexture::~MediaTexture() {
  // The engine textures go before the frame is released, since they refer to native textures the
  // frame holds.
  if (label_ != Torvik::InvalidResourceLabel) {
    gfx_->DestroyResources(label_);
    label_ = Torvik::InvalidResourceLabel;
  }
  backendFrame_.reset();
  subPlaneTextures_.clear();
  externalTexture_ = Torvik::Id::InvalidId();
  texture_ = Torvik::Id::InvalidId();
  width_ = height_ = 0;
  valid_ = false;
}

Torvik::Id MediaTexture::GetSubPlaneTexture(int index) const {
  if (index < 0 || index >= static_cast<int>(subPlaneTextures_.size())) return Torvik::Id::InvalidId();
  return subPlaneTextures_[index];
}

std::string MediaTexture::GetLayoutFormat() const {
  // Tested before the plane count, because an OES frame has no sub-planes and would otherwise be
  // reported as RGB.
  if (frameBacked() && backendFrame_->GetNativeTextures()[0]->TextureType() == Torvik::TextureType::TextureExternal)
    return "OES";
  switch (subPlaneTextures_.size()) {
    case 1: return "NV12";
    case 2: return "YUV";
    default: return "RGB";
  }
}

Torvik::TextureType::Code MediaTexture::GetTextureSampleType() const {
  if (frameBacked() && !backendFrame_->GetNativeTextures().empty())
    return backendFrame_->GetNativeTextures()[0]->TextureType();
  return Torvik::TextureType::Texture2D;
}

// Has no effect for an external texture, even one that was given a frame.
void MediaTexture::SignalConsumed() {
  if (frameBacked()) backendFrame_->SignalConsumed(gfx_);
}

glm::mat4 MediaTexture::GetColorConvertMatrix() const {
  return frameBacked() ? backendFrame_->GetColorConvertMatrix() : glm::mat4(1.0f);
}

float MediaTexture::GetUVOffset() const { return frameBacked() ? backendFrame_->GetUVOffset() : 0.0f; }

std::shared_ptr<ColorConverterFactory> MediaTexture::GetConverterFactory() const {
  return frameBacked() ? backendFrame_->GetConverterFactory() : nullptr;
}

int MediaTexture::UpdateConverter(ColorConverter* converter) {
  if (!frameBacked() || !converter) return 0;
  std::vector<Torvik::Id> planes{texture_};
  planes.insert(planes.end(), subPlaneTextures_.begin(), subPlaneTextures_.end());
  backendFrame_->UpdateConverter(converter, planes);
  return 0;
}

bool MediaTexture::IsCompatibleConverter(const ColorConverter* converter) const {
  // Without a backing frame no conversion is needed, so only the absence of a converter is
  // compatible.
  return frameBacked() ? backendFrame_->IsCompatibleConverter(converter) : converter == nullptr;
}

// Two null pointers count as the same, one null does not. Size, rotation and orientation are left
// out, so textures of different sizes can match. The chroma offset has a tolerance, but the
// matrices must be exactly equal.
bool MediaTexture::TypeSame(const MediaTexture* a, const MediaTexture* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->GetTextureSampleType() != b->GetTextureSampleType()) return false;
  if (a->GetSubPlaneCount() != b->GetSubPlaneCount()) return false;
  if (std::fabs(a->GetUVOffset() - b->GetUVOffset()) >= 1e-5f) return false;
  return a->GetColorConvertMatrix() == b->GetColorConvertMatrix();
}

}  // namespace kovrender

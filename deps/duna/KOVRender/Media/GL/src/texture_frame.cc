/*
 * Derives from a picture's colour format, colour space and bit placement the matrix and chroma
 * offset for its conversion to RGB, and picks the matching converter factory. The constructor
 * fixes both values once; the factory, the compatibility test and the converter update then rely
 * on them.
 */
#include "texture_frame.h"

#include "color_converter.h"
#include "llog.h"

namespace kovrender {

TextureFrame::TextureFrame(std::vector<std::unique_ptr<STex>> nativeTextures, int32_t width, int32_t height,
                           ColorFormat colorFormat, ColorSpace colorSpace, ContextShared shared, bool lowBitSamples,
                           bool upsideDown)
    : nativeTexures_(std::move(nativeTextures)),
      width_(width),
      height_(height),
      colorFormat_(colorFormat),
      colorSpace_(colorSpace),
      contextShared_(shared),
      upsideDown_(upsideDown),
      lowBitSamples_(lowBitSamples),
      fence_(std::make_shared<GPUSyncEvent>(true)) {
  CHECK(nativeTexures_.size() > 0);
  // Such pictures keep the identity matrix and a chroma offset of 0.
  if (IsRgbFormat(colorFormat_) && nativeTexures_[0]->TextureType() != Torvik::TextureType::TextureExternal) return;
  glm::mat4 m = colorSpace_ == ColorSpace::BT709 ? kYUVToRGBMatrix_BT709 : kYUVToRGBMatrix_BT601;
  if (!IsFullRange(colorFormat_)) {
    m[0] *= 1.1643835f;
    m[1] *= 1.1383928f;
    m[2] *= 1.1383928f;
    // Uses the luma column after its scaling: -0.0627451 * 1.1643835 = -0.0730594. It must also
    // come before the factor 64 below, or the black level would grow 64-fold with it.
    m[3] += -0.0627451f * m[0];
  }
  if (lowBitSamples_ && Is16Bit(colorFormat_)) {
    m[0] *= 64.0f;
    m[1] *= 64.0f;
    m[2] *= 64.0f;
    // The chroma offset shrinks by the factor the matrix grows by: 0.50196 / 64 is about
    // 0.0078431.
    uvOffset_ = 0.0078431247f;
  } else {
    uvOffset_ = 0.50196f;
  }
  colorMatrix_ = m;
}

// Popping one by one fixes the order, which a vector's own destructor does not promise.
TextureFrame::~TextureFrame() {
  while (!nativeTexures_.empty()) nativeTexures_.pop_back();
  sample_.reset();
  fence_.reset();
}

std::shared_ptr<ColorConverterFactory> TextureFrame::GetConverterFactory() const {
  if (IsRgbFormat(colorFormat_) || colorFormat_ > OES_FULL_RANGE || colorFormat_ == 16 || colorFormat_ == 17)
    return nullptr;
  const Torvik::TextureType::Code type = nativeTexures_[0]->TextureType();
  if (IsOesFormat(colorFormat_)) return std::make_shared<OpenGLOESToRgbConverterFactory>(colorMatrix_, uvOffset_);
  if (type == Torvik::TextureType::TextureRectangle && IsNV12Layout(colorFormat_)) {
    return std::make_shared<OpenGLTextureRectNV12ToRgbConverterFactory>(colorMatrix_, uvOffset_);
  }
  return std::make_shared<YuvToRgbConverterFactory>(Torvik::TextureType::Texture2D, IsNV12Layout(colorFormat_),
                                                    colorMatrix_, uvOffset_);
}

// The chroma offset needs no comparison, because the two offsets go with matrices that differ by a
// factor of 64.
bool TextureFrame::IsCompatibleConverter(const ColorConverter* converter) const {
  if (IsRgbFormat(colorFormat_)) return converter == nullptr;
  if (!converter) return false;
  return converter->IsSrcNV12Layout() == IsNV12Layout(colorFormat_) &&
         converter->GetTextureSampleType() == nativeTexures_[0]->TextureType() &&
         converter->GetColorMatrix() == colorMatrix_;
}

void TextureFrame::UpdateConverter(ColorConverter* converter, const std::vector<Torvik::Id>& planes) const {
  if (converter) converter->UpdateTextures(planes, width_, height_);
}

int TextureFrame::GetSubPlaneCount() const {
  if (IsNV12Layout(colorFormat_)) return 1;
  if (IsThreePlaneYuv(colorFormat_)) return 2;
  return 0;
}

}  // namespace kovrender

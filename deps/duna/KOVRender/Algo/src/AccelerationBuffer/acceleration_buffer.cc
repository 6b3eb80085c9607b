/*
 * Puts one interface over several kinds of GPU-shareable image buffer. The constructor picks a
 * wrapper from the type, and the other methods forward to it through the shared buffer_ pointer.
 * Init has to be called separately, since constructing only creates the wrapper. Copies and
 * transfers report a missing wrapper by returning false, whereas Init, the getters and the layout
 * change treat it as a broken precondition and CHECK.
 */
#include "acceleration_buffer.h"

#include "cv_pixel_buffer_wrapper.h"
#include "llog.h"
#include "opengl_texture_wrapper.h"

namespace kovrender {

// The wrapper is chosen once, here. The format is only stored in colorFormat_ and is not passed to
// the wrapper, which gets the size and usage. A type outside the three cases fails the CHECK.
AccelerationBuffer::AccelerationBuffer(int width, int height, unsigned usage, ColorFormat format, Type type)
    : colorFormat_(format), type_(type), usage_(usage) {
  switch (type) {
    case Type::CVPIXELBUFFER: buffer_ = std::make_shared<CVPixelBufferWrapper>(width, height, usage); break;
    case Type::AHARDWAREBUFFER: buffer_ = std::make_shared<AHardwareBufferWrapper>(width, height, usage); break;
    case Type::OPENGL: buffer_ = std::make_shared<OpenGLTextureWrapper>(width, height, usage); break;
    default: CHECK(false) << "buffer type " << static_cast<int>(type);
  }
}

// Without an explicit type the buffer is backed by a CVPixelBufferWrapper.
AccelerationBuffer::AccelerationBuffer(int width, int height, unsigned usage, ColorFormat format)
    : AccelerationBuffer(width, height, usage, format, Type::CVPIXELBUFFER) {}

AccelerationBuffer::~AccelerationBuffer() = default;

// Checks the type and the wrapper before forwarding; the result is the wrapper's own, so callers
// need to look at it.
bool AccelerationBuffer::Init(Torvik::AppContext* appContext) {
  CHECK(type_ == Type::CVPIXELBUFFER || type_ == Type::AHARDWAREBUFFER || type_ == Type::OPENGL);
  CHECK(buffer_ != nullptr);
  return buffer_->Init(appContext);
}

// False means either that there is no wrapper or that the wrapper's copy failed; the caller cannot
// tell which.
bool AccelerationBuffer::CopyFromTexture(const Torvik::Id& srcTexture, const Torvik::Id& srcPass, bool wait) {
  return buffer_ ? buffer_->CopyFromTexture(srcTexture, srcPass, wait) : false;
}

// Region form: the corners go on in the same order, source x0, y0, x1, y1 and then destination.
// All eight are plain ints, so a swapped pair would still compile.
bool AccelerationBuffer::CopyFromTexture(const Torvik::Id& srcTexture, const Torvik::Id& srcPass, bool wait, int srcX0,
                                         int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1) {
  return buffer_ ? buffer_->CopyFromTexture(srcTexture, srcPass, wait, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1,
                                            dstY1)
                 : false;
}

bool AccelerationBuffer::CopyToTexture(const Torvik::Id& dstTexture, const Torvik::Id& dstPass, bool wait) {
  return buffer_ ? buffer_->CopyToTexture(dstTexture, dstPass, wait) : false;
}

bool AccelerationBuffer::DownloadData(void* data, int size) { return buffer_ ? buffer_->DownloadData(data, size) : false; }

bool AccelerationBuffer::UploadData(const void* data, int size) {
  return buffer_ ? buffer_->UploadData(data, size) : false;
}

int AccelerationBuffer::GetGLID() {
  CHECK(nullptr != buffer_);
  return buffer_->GetGLID();
}

int AccelerationBuffer::GetWidth() {
  CHECK(nullptr != buffer_);
  return buffer_->GetWidth();
}

int AccelerationBuffer::GetHeight() {
  CHECK(nullptr != buffer_);
  return buffer_->GetHeight();
}

Torvik::Id AccelerationBuffer::GetTorvikID() {
  CHECK(nullptr != buffer_);
  return buffer_->GetTorvikID();
}

Torvik::Id AccelerationBuffer::GetPassID() {
  CHECK(buffer_ != nullptr);
  return buffer_->GetPassID();
}

void AccelerationBuffer::MakeToShaderSampled() {
  CHECK(buffer_ != nullptr);
  buffer_->MakeToShaderSampled();
}

// Only a CVPixelBufferWrapper has a pixel buffer to give. For another kind of wrapper the cast
// yields null and so does this method, so callers must test the result.
CVPixelBufferRef AccelerationBuffer::GetPixelBufferRef() {
  CHECK(buffer_ != nullptr);
  auto* pixelBuffer = dynamic_cast<CVPixelBufferWrapper*>(buffer_.get());
  return pixelBuffer ? pixelBuffer->GetCVPixelBuffer() : nullptr;
}

}  // namespace kovrender

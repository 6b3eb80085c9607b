#include "plane_loaders.h"

#include <CoreVideo/CoreVideo.h>

#include "Gfx/private/gl/gfxLoader.h"
#include "av_toolbox/frame_util.h"
#include "llog.h"

namespace kovrender {

namespace {

struct SwFormat {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// The software format of a sample's frame; false without frame or format.
bool SwFormatOf(const std::shared_ptr<zor::MediaSample>& sample, SwFormat& out) {
  if (!sample || !sample->GetFrame()) return false;
  return zor::VideoFrameSwFormat(sample->GetFrame().get(), &out.format, &out.range);
}

bool IsVideoToolbox(const AVFrame* frame) { return frame->format == AV_PIX_FMT_VIDEOTOOLBOX; }

// The CPU frame to upload: CUDA frames are downloaded first.
std::shared_ptr<AVFrame> UploadSource(const std::shared_ptr<zor::MediaSample>& sample, bool twoPlanes) {
  std::shared_ptr<AVFrame> frame = sample->GetFrame();
  if (frame && frame->format == AV_PIX_FMT_CUDA) return DownloadCudaFrame(frame, twoPlanes);
  return frame;
}

// Same size, colour space and colour format as the loader would make.
bool SameYuvShape(const std::shared_ptr<TextureFrame>& frame, const std::shared_ptr<zor::MediaSample>& sample) {
  SwFormat sw;
  if (!frame || !SwFormatOf(sample, sw)) return false;
  const AVFrame* f = sample->GetFrame().get();
  const auto format = MakeColorFormat(sw.format, sw.range, true);
  return format && frame->GetWidth() == f->width && frame->GetHeight() == f->height &&
         frame->GetColorSpace() == YuvColorSpace(f) && frame->GetColorFormat() == *format;
}

void Upload(GLuint name, GLint internalFormat, int32_t w, int32_t h, GLenum format, GLenum type, int rowLength,
            const void* data) {
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, format, type, data);
}

}  // namespace

// Two-plane pictures.

bool Nv12TextureLoader::CanLoadFrame(const std::shared_ptr<zor::MediaSample>& sample) const {
  SwFormat sw;
  // Pixel buffers of other layouts than two-plane 4:2:0 fit no two-plane upload.
  if (!SwFormatOf(sample, sw)) return false;
  return sw.format == AV_PIX_FMT_NV12 || sw.format == AV_PIX_FMT_P010LE;
}

std::shared_ptr<TextureFrame> Nv12TextureLoader::CreateTextureFrame(const std::shared_ptr<zor::MediaSample>& sample) {
  SwFormat sw;
  if (!SwFormatOf(sample, sw)) return nullptr;
  const auto format = MakeColorFormat(sw.format, sw.range);
  if (!format || !IsNV12Layout(*format)) return nullptr;
  const AVFrame* f = sample->GetFrame().get();
  auto planes = CreateTwoPlaneTextures(f->width, f->height, sw.format == AV_PIX_FMT_P010LE, __FILE__);
  // p010le keeps its ten bits high in each sample: no low-bit rescaling.
  return std::make_shared<TextureFrame>(std::move(planes), f->width, f->height, *format, YuvColorSpace(f),
                                        contextShared(), false, true);
}

bool Nv12TextureLoader::CanResuseTextureFrame(const std::shared_ptr<TextureFrame>& frame,
                                              const std::shared_ptr<zor::MediaSample>& sample) const {
  return SameYuvShape(frame, sample);
}

namespace {

// The two planes of a picture as the CPU sees them; a pixel buffer stays
// locked read-only while the planes are in use.
class TwoPlanes {
 public:
  TwoPlanes(const std::shared_ptr<AVFrame>& frame, AVPixelFormat format) : frame_(frame), format_(format) {
    if (IsVideoToolbox(frame.get())) {
      buffer_ = reinterpret_cast<CVPixelBufferRef>(frame->data[3]);
      CVPixelBufferLockBaseAddress(buffer_, kCVPixelBufferLock_ReadOnly);
      width = static_cast<int32_t>(CVPixelBufferGetWidth(buffer_));
      height = static_cast<int32_t>(CVPixelBufferGetHeight(buffer_));
      for (size_t i = 0; i < 2; ++i) {
        data[i] = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer_, i));
        pitch[i] = static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(buffer_, i));
      }
    } else {
      width = frame->width;
      height = frame->height;
      for (int i = 0; i < 2; ++i) {
        data[i] = frame->data[i];
        pitch[i] = frame->linesize[i];
      }
    }
  }
  ~TwoPlanes() {
    if (buffer_) CVPixelBufferUnlockBaseAddress(buffer_, kCVPixelBufferLock_ReadOnly);
  }
  TwoPlanes(const TwoPlanes&) = delete;
  TwoPlanes& operator=(const TwoPlanes&) = delete;
  bool deep() const { return format_ == AV_PIX_FMT_P010LE; }

  int32_t width = 0, height = 0;
  const uint8_t* data[2] = {nullptr, nullptr};
  int pitch[2] = {0, 0};

 private:
  std::shared_ptr<AVFrame> frame_;
  AVPixelFormat format_;
  CVPixelBufferRef buffer_ = nullptr;
};

}  // namespace

bool Nv12TextureLoader::LoadFrame(const std::shared_ptr<zor::MediaSample>& sample,
                                  const std::shared_ptr<TextureFrame>& frame, int /*index*/) {
  std::shared_ptr<AVFrame> f = UploadSource(sample, true);
  if (!f) return false;
  SwFormat sw;
  if (!zor::VideoFrameSwFormat(f.get(), &sw.format, &sw.range)) return false;
  const auto& natives = frame->GetNativeTextures();
  {
    const TwoPlanes planes(f, sw.format);
    const bool deep = planes.deep();
    const GLenum type = deep ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    Upload(natives[0]->NativeId(), deep ? GL_R16 : GL_R8, planes.width, planes.height, GL_RED, type,
           deep ? planes.pitch[0] / 2 : planes.pitch[0], planes.data[0]);
    Upload(natives[1]->NativeId(), deep ? GL_RG16 : GL_RG8, planes.width / 2, planes.height / 2, GL_RG, type,
           planes.pitch[1] / 2 / (deep ? 2 : 1), planes.data[1]);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (syncAfterLoad_) SyncLoadingFrame();
  DescribePicture(*sample, *frame);
  return true;
}

// Three-plane pictures.

namespace {

Yuv420pTextureLoader::YuvFormat SubsamplingOf(AVPixelFormat f, bool& known) {
  known = true;
  switch (f) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV420P10LE: return Yuv420pTextureLoader::YUV420;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV422P10LE: return Yuv420pTextureLoader::YUV422;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUV444P10LE: return Yuv420pTextureLoader::YUV444;
    default: known = false; return Yuv420pTextureLoader::YUV420;
  }
}

}  // namespace

void Yuv420pTextureLoader::chromaSize(int32_t w, int32_t h, int32_t& cw, int32_t& ch) const {
  switch (format_) {
    case YUV420: cw = w / 2; ch = h / 2; break;
    case YUV422: cw = w / 2; ch = h; break;
    case YUV444: cw = w; ch = h; break;
    default: cw = ch = 0; break;
  }
}

bool Yuv420pTextureLoader::CanLoadFrame(const std::shared_ptr<zor::MediaSample>& sample) const {
  SwFormat sw;
  // Hardware pixel buffers hold no CPU planes to upload.
  if (!SwFormatOf(sample, sw) || IsVideoToolbox(sample->GetFrame().get())) return false;
  bool known = false;
  return SubsamplingOf(sw.format, known) == format_ && known;
}

std::shared_ptr<TextureFrame> Yuv420pTextureLoader::CreateTextureFrame(
    const std::shared_ptr<zor::MediaSample>& sample) {
  SwFormat sw;
  if (!SwFormatOf(sample, sw)) return nullptr;
  const bool quiet = reported_.exchange(true);
  auto format = MakeColorFormat(sw.format, sw.range, quiet);
  if (!format) return nullptr;
  if (!quiet) reported_ = false;  // only a refused picture uses up the line
  if (!IsThreePlaneYuv(*format)) return nullptr;
  const AVFrame* f = sample->GetFrame().get();
  const bool deep = Is16Bit(*format);
  const GLenum internal = deep ? GL_R16 : GL_R8;
  const GLenum type = deep ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
  int32_t cw, ch;
  chromaSize(f->width, f->height, cw, ch);
  auto planes = CreatePlaneTextures(
      {{internal, f->width, f->height, GL_RED, type}, {internal, cw, ch, GL_RED, type}, {internal, cw, ch, GL_RED, type}},
      __FILE__);
  return std::make_shared<TextureFrame>(std::move(planes), f->width, f->height, *format, YuvColorSpace(f),
                                        contextShared(), deep, true);
}

bool Yuv420pTextureLoader::CanResuseTextureFrame(const std::shared_ptr<TextureFrame>& frame,
                                                 const std::shared_ptr<zor::MediaSample>& sample) const {
  return SameYuvShape(frame, sample);
}

bool Yuv420pTextureLoader::LoadFrame(const std::shared_ptr<zor::MediaSample>& sample,
                                     const std::shared_ptr<TextureFrame>& frame, int /*index*/) {
  std::shared_ptr<AVFrame> f = UploadSource(sample, false);
  if (!f) return false;
  const bool deep = Is16Bit(frame->GetColorFormat());
  const int bytes = deep ? 2 : 1;
  int32_t cw, ch;
  chromaSize(f->width, f->height, cw, ch);
  const auto& natives = frame->GetNativeTextures();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int i = 0; i < 3; ++i) {
    Upload(natives[i]->NativeId(), deep ? GL_R16 : GL_R8, i ? cw : f->width, i ? ch : f->height, GL_RED,
           deep ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE, f->linesize[i] / bytes, f->data[i]);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (syncAfterLoad_) SyncLoadingFrame();
  DescribePicture(*sample, *frame);
  return true;
}

// Packed RGB pictures.

namespace {

struct RgbUpload {
  GLenum internal, format, type;
  int bytes;
};

bool RgbUploadOf(int pixelFormat, RgbUpload& out) {
  switch (pixelFormat) {
    case AV_PIX_FMT_RGB24: out = {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3}; return true;
    case AV_PIX_FMT_RGBA: out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4}; return true;
    case AV_PIX_FMT_RGB48LE: out = {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, 6}; return true;
    case AV_PIX_FMT_RGBA64LE: out = {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8}; return true;
    default: return false;
  }
}

}  // namespace

bool RgbTextureLoader::CanLoadFrame(const std::shared_ptr<zor::MediaSample>& sample) const {
  RgbUpload up;
  return sample && sample->GetFrame() && RgbUploadOf(sample->GetFrame()->format, up);
}

std::shared_ptr<TextureFrame> RgbTextureLoader::CreateTextureFrame(const std::shared_ptr<zor::MediaSample>& sample) {
  if (!sample || !sample->GetFrame()) return nullptr;
  const AVFrame* f = sample->GetFrame().get();
  const auto format = MakeColorFormat(f->format, f->color_range);
  RgbUpload up;
  if (!format || !RgbUploadOf(f->format, up)) return nullptr;
  auto planes = CreatePlaneTextures({{up.internal, f->width, f->height, up.format, up.type}}, __FILE__);
  return std::make_shared<TextureFrame>(std::move(planes), f->width, f->height, *format, ColorSpace::NONE,
                                        contextShared(), false, true);
}

bool RgbTextureLoader::CanResuseTextureFrame(const std::shared_ptr<TextureFrame>& frame,
                                             const std::shared_ptr<zor::MediaSample>& sample) const {
  if (!frame || !sample || !sample->GetFrame()) return false;
  return frame->GetWidth() == sample->GetFrame()->width && frame->GetHeight() == sample->GetFrame()->height;
}

bool RgbTextureLoader::LoadFrame(const std::shared_ptr<zor::MediaSample>& sample,
                                 const std::shared_ptr<TextureFrame>& frame, int /*index*/) {
  const AVFrame* f = sample->GetFrame().get();
  RgbUpload up;
  const bool known = RgbUploadOf(f->format, up);
  const int bytes = known ? up.bytes : 3;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, f->linesize[0] / bytes);
  glBindTexture(GL_TEXTURE_2D, frame->GetNativeTextures()[0]->NativeId());
  if (known) glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, f->width, f->height, up.format, up.type, f->data[0]);
  glBindTexture(GL_TEXTURE_2D, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (syncAfterLoad_) SyncLoadingFrame();
  DescribePicture(*sample, *frame);
  return true;
}

}  // namespace kovrender

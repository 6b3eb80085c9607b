#include "texture_loader.h"

#include "Core/Log.h"
#include "Gfx/private/gl/gfxLoader.h"
#include "av_toolbox/frame_util.h"
#include "llog.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace kovrender {

namespace {

const char* GlErrorName(GLenum e) {
  switch (e) {
    case 0x500: return "GL_INVALID_ENUM";
    case 0x501: return "GL_INVALID_VALUE";
    case 0x502: return "GL_INVALID_OPERATION";
    case 0x503: return "GL_STACK_OVERFLOW";
    case 0x504: return "GL_STACK_UNDERFLOW";
    case 0x505:
    case 0x507: return "GL_OUT_OF_MEMORY";
    case 0x506: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case 0x8031: return "GL_TABLE_TOO_LARGE";
    default: return "Unknown error";
  }
}

}  // namespace

void TextureLoader::SyncLoadingFrame() { glFinish(); }

void DescribePicture(const zor::MediaSample& sample, TextureFrame& frame) {
  frame.SetRotation(static_cast<float>(sample.meta ? sample.meta->rotation : 0.0));
  frame.SetPixelAspect(static_cast<float>(sample.meta ? sample.meta->pixelAspect : 1.0));
  frame.SetMirrored(sample.meta && sample.meta->mirrored);
}

void CheckGlError(const char* file, int line) {
  const GLenum e = glGetError();
  if (e != GL_NO_ERROR) Torvik::Log::Warn("glGetError: %s, file: %s, line:%d", GlErrorName(e), file, line);
}

std::vector<std::unique_ptr<STex>> CreatePlaneTextures(const std::vector<PlaneStorage>& planes, const char* file,
                                                       uint32_t target) {
  const Torvik::TextureType::Code type =
      target == GL_TEXTURE_RECTANGLE ? Torvik::TextureType::TextureRectangle : Torvik::TextureType::Texture2D;
  std::vector<GLuint> names(planes.size(), 0);
  glGenTextures(static_cast<GLsizei>(names.size()), names.data());
  CheckGlError(file, __LINE__);
  for (GLuint name : names) {
    if (name == 0) {
      LOG(2) << "Warning: textureLoader generate textures failed!";
      break;
    }
  }
  std::vector<std::unique_ptr<STex>> out;
  for (size_t i = 0; i < planes.size(); ++i) {
    glBindTexture(target, names[i]);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const PlaneStorage& p = planes[i];
    if (p.width > 0 && p.height > 0) {
      glTexImage2D(target, 0, static_cast<GLint>(p.internalFormat), p.width, p.height, 0, p.format, p.type, nullptr);
    }
    out.push_back(std::make_unique<STex>(names[i], type));
  }
  glBindTexture(target, 0);
  CheckGlError(file, __LINE__);
  return out;
}

std::vector<std::unique_ptr<STex>> CreateTwoPlaneTextures(int32_t width, int32_t height, bool deep, const char* file) {
  const GLenum type = deep ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
  glActiveTexture(GL_TEXTURE0);
  return CreatePlaneTextures({{deep ? GLenum(GL_R16) : GLenum(GL_R8), width, height, GL_RED, type},
                              {deep ? GLenum(GL_RG16) : GLenum(GL_RG8), width / 2, height / 2, GL_RG, type}},
                             file);
}

ColorSpace YuvColorSpace(const AVFrame* frame) {
  return frame->colorspace == AVCOL_SPC_BT709 ? ColorSpace::BT709 : ColorSpace::BT601;
}

std::shared_ptr<AVFrame> DownloadCudaFrame(const std::shared_ptr<AVFrame>& frame, bool twoPlanes) {
  AVPixelFormat sw;
  AVColorRange range;
  if (!zor::VideoFrameSwFormat(frame.get(), &sw, &range)) return nullptr;
  std::shared_ptr<AVFrame> cpu = zor::NewAVFrame(frame->width, frame->height, sw, 32);
  if (!cpu) return nullptr;
  const int planeCount = av_pix_fmt_count_planes(sw);
  if (twoPlanes) CHECK_EQ(planeCount, 2);
  for (int plane = 0; plane < planeCount; ++plane) {
    if (!zor::CopyVideoPlane(frame.get(), cpu->data[plane], plane, cpu->linesize[plane])) {
      LOG(3) << "copy cuda frame error" << ", width:" << frame->width << ", height:" << frame->height;
      return nullptr;
    }
  }
  av_frame_copy_props(cpu.get(), frame.get());
  return cpu;
}

}  // namespace kovrender

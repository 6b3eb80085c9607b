/*
 * Reads a rendered pass back into an FFmpeg frame through a GL texture that CUDA can map. Init
 * loads the CUDA tables and builds the texture, its pass and a pool of CUDA frames, and has to
 * succeed before ReadFrame is called. ReadFrame blits the pass into the texture, and FillSample
 * then chooses the route by the format of the sample's frame. RGBA frames are copied straight from
 * the mapped texture to host memory, while other formats draw on the pool. The texture, its
 * registration and the pool live together in resources_, made for one size and released as a
 * whole.
 */
#include "cuda_texture_reader.h"

#include <mutex>
#include <string>

#include "Core/Assertion.h"
#include "Gfx/PassSetup.h"
#include "Gfx/private/gl/gfxLoader.h"
#include "av_toolbox/av_error.h"
#include "av_toolbox/frame_util.h"
#include "cuda_util.h"
#include "llog.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/hwcontext.h>
}

namespace kovrender {

namespace {

// One set of tables for all readers, created on first use. It has no functions to call until Init
// has loaded it, so code that can run earlier has to ask Loaded() first.
CudaTables& Tables() {
  static CudaTables tables;
  return tables;
}

// The reader's own tables, made current for a scope.
class PushedContext : public CudaContextScope {
 public:
  explicit PushedContext(void* context) : CudaContextScope(Tables(), context) {}
};



}  // namespace

CudaTextureReader::~CudaTextureReader() { releaseResources(); }

// Can be called repeatedly, and after a setup that stopped halfway: each part is released only if
// it was made, and av_buffer_unref accepts a null reference.
void CudaTextureReader::releaseResources() {
  if (!resources_) return;
  if (resources_->texture) glDeleteTextures(1, &resources_->texture);
  // The graphics context may already be gone when the reader is destroyed, hence the check before
  // using it.
  if (resources_->label != Torvik::InvalidResourceLabel && appContext_ && appContext_->gfx()->IsValid()) {
    appContext_->gfx()->DestroyResources(resources_->label);
  }
  if (resources_->resource && Tables().Loaded()) {
    PushedContext pushed(cudaContext_);
    CudaCall<cudart::UnregisterResource>(Tables().runtime->cudaGraphicsUnregisterResource)(resources_->resource);
  }
  av_buffer_unref(&resources_->framesContext);
  resources_.reset();
}

// Returns 0 on success, -1 when the vendor, the tables or the setup rule CUDA out, and FFmpeg's
// own negative code when the pool yields no frame. Callers should test for non-zero, not for -1.
int CudaTextureReader::Init(Torvik::AppContext* appContext, void* cudaContext, int32_t width, int32_t height) {
  if (!IsNvidiaGlVendor("reader")) return -1;
  static std::once_flag once;
  // Later calls skip the loading, so a failure is seen through Loaded() and not through this call.
  std::call_once(once, [] { LoadCudaTables(Tables()); });
  if (!cudaContext || !Tables().Loaded()) return -1;
  appContext_ = appContext;
  cudaContext_ = cudaContext;
  width_ = width;
  height_ = height;
  if (SetupResources() != 0) return -1;
  // Takes one frame from the pool so that a failing allocation shows up now and not at the first
  // read. The frame is given back on return.
  std::shared_ptr<AVFrame> probe = zor::NewAVFrame();
  const int err = av_hwframe_get_buffer(resources_->framesContext, probe.get(), 0);
  if (err < 0) {
    LOG(3) << "av_hwframe_get_buffer failed:" << zor::FFmpegErrorToString(err);
    return err;
  }
  return 0;
}

int CudaTextureReader::SetupResources() {
  releaseResources();
  resources_ = std::make_unique<Resources>();
  torvik_assert(this->appContext_);
  Torvik::Gfx* g = appContext_->gfx();
  // What the graphics layer creates up to PopResourceLabel shares one label, so releaseResources
  // can destroy it in one call. The GL texture is made by hand and is deleted separately.
  g->PushResourceLabel();
  glGenTextures(1, &resources_->texture);
  glBindTexture(GL_TEXTURE_2D, resources_->texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // Storage only, the blit in ReadFrame fills it. FillRgbaFrame relies on the four bytes a pixel
  // chosen here.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  Torvik::TextureSetup setup = Torvik::TextureSetup::FromNativeTexture(
      width_, height_, 1, Torvik::TextureType::Texture2D, Torvik::PixelFormat::RGBA8, Torvik::Usage::Immutable,
      static_cast<intptr_t>(resources_->texture), 0);
  setup.Sampler.MinFilter = Torvik::TextureFilterMode::Nearest;
  setup.Sampler.MagFilter = Torvik::TextureFilterMode::Nearest;
  resources_->pass = g->CreateResource(Torvik::PassSetup::From(g->CreateResource(setup)));
  resources_->label = g->PopResourceLabel();
  if (!CheckCudaComputeCapability()) {
    LOG(3) << "cuda check compute capability failed";
    return -1;
  }
  {
    PushedContext pushed(cudaContext_);
    if (CudaCallFailed("cudaGraphicsGLRegisterImage",
                   CudaCall<cudart::RegisterImage>(Tables().runtime->cudaGraphicsGLRegisterImage)(
                       &resources_->resource, resources_->texture, GL_TEXTURE_2D, cudaGraphicsRegisterFlagsNone))) {
      return -1;
    }
  }
  return ResetHwContext(AV_PIX_FMT_NV12);
}

bool CudaTextureReader::CheckCudaComputeCapability() {
  PushedContext pushed(cudaContext_);
  CUdevice device = 0;
  if (CudaCallFailed("cuCtxGetDevice", CudaCall<cudart::CtxGetDevice>(Tables().driver->cuCtxGetDevice)(&device))) return false;
  int major = 0, minor = 0;
  if (CudaCallFailed("cuDeviceComputeCapability",
                 CudaCall<cudart::ComputeCapability>(Tables().driver->cuDeviceComputeCapability)(&major, &minor, device))) {
    return false;
  }
  // Capability 2.1 is refused and 3.0 accepted. A query that fails counts as a refusal too.
  return major > 2;
}

// Replaces the frame pool with one of another software format, at the reader's size.
int CudaTextureReader::ResetHwContext(AVPixelFormat swFormat) {
  av_buffer_unref(&resources_->framesContext);
  AVDictionary* options = nullptr;
  // Dictionary values are text, so the pointer travels as a decimal number.
  av_dict_set(&options, "cuda_context", std::to_string(reinterpret_cast<intptr_t>(cudaContext_)).c_str(), 0);
  AVBufferRef* device = nullptr;
  int err = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_CUDA, "cuvid", options, 0);
  av_dict_free(&options);
  if (err < 0) {
    LOG(3) << "av_hwdevice_ctx_create failed:" << zor::FFmpegErrorToString(err);
    return -1;
  }
  AVBufferRef* hwframe_buffer = av_hwframe_ctx_alloc(device);
  CHECK(hwframe_buffer != nullptr);
  // The frames context holds its own reference to the device, so the local one can go before the
  // pool is initialised.
  av_buffer_unref(&device);
  auto* frames = reinterpret_cast<AVHWFramesContext*>(hwframe_buffer->data);
  frames->format = AV_PIX_FMT_CUDA;
  frames->sw_format = swFormat;
  frames->width = width_;
  frames->height = height_;
  // Format and size have to be filled in before this call, which fixes them for the pool.
  err = av_hwframe_ctx_init(hwframe_buffer);
  if (err < 0) {
    LOG(3) << "av_hwframe_ctx_init failed:" << zor::FFmpegErrorToString(err);
    av_buffer_unref(&hwframe_buffer);
    return -1;
  }
  resources_->framesContext = hwframe_buffer;
  resources_->swFormat = swFormat;
  return 0;
}

bool CudaTextureReader::ReadFrame(const std::shared_ptr<zor::MediaSample>& sample, const Torvik::RenderPassItem* item,
                                  const std::function<void()>& /*done*/) {
  if (!resources_ || !resources_->resource) return false;
  torvik_assert(this->appContext_);
  // The second rectangle runs from height_ to 0, which flips the picture: GL counts rows from the
  // bottom, video frames from the top.
  appContext_->gfx()->Blit(0, 0, width_, height_, 0, height_, width_, 0,
                           item ? item->PassId : Torvik::Id::InvalidId(), resources_->pass);
  glFlush();
  return FillSample(sample);
}

bool CudaTextureReader::FillSample(const std::shared_ptr<zor::MediaSample>& sample) {
  AVFrame* frame = sample->GetFrame().get();
  if (frame && frame->format == AV_PIX_FMT_RGBA) {
    if (!frame->buf[0]) {
      frame->width = width_;
      frame->height = height_;
      av_frame_get_buffer(frame, 0);
    }
    return FillRgbaFrame(frame);
  }
  // A YUV420P frame keeps its layout, anything else, a missing frame included, uses NV12. The pool
  // is rebuilt only when the layout changes, so alternating formats would rebuild it on each read.
  const AVPixelFormat needed = frame && frame->format == AV_PIX_FMT_YUV420P ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
  if (needed != resources_->swFormat && ResetHwContext(needed) != 0) return false;
  auto takeHwFrame = [&](const AVFrame* old) -> std::shared_ptr<AVFrame> {
    std::shared_ptr<AVFrame> hw = zor::NewAVFrame();
    const int err = av_hwframe_get_buffer(resources_->framesContext, hw.get(), 0);
    if (err < 0) {
      LOG(3) << "av_hwframe_get_buffer failed:" << zor::FFmpegErrorToString(err);
      return nullptr;
    }
    // A frame from the pool has no colour description, so the tags of the frame it stands in for
    // are copied.
    if (old) {
      hw->color_range = old->color_range;
      hw->color_primaries = old->color_primaries;
      hw->color_trc = old->color_trc;
      hw->colorspace = old->colorspace;
    }
    return hw;
  };
  std::shared_ptr<AVFrame> hw;
  // With no frame, or a CUDA frame without a buffer, the sample receives the pool's frame.
  // Software frames stay in the sample, and the pool's frame is only used beside them.
  if (!frame || (frame->format == AV_PIX_FMT_CUDA && !frame->buf[0])) {
    hw = takeHwFrame(frame);
    if (!hw) return false;
    sample->frame = hw;
  } else {
    if (!frame->buf[0]) {
      frame->width = width_;
      frame->height = height_;
      av_frame_get_buffer(frame, 0);
    }
    if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_NV12) {
      hw = takeHwFrame(frame);
      if (!hw) return false;
    }
  }
  return FillCudaFrame(hw.get());
}

bool CudaTextureReader::FillRgbaFrame(AVFrame* frame) {
  const CudaRuntimeFunctions& rt = *Tables().runtime;
  PushedContext pushed(cudaContext_);
  cudaGraphicsResource_t resource = resources_->resource;
  if (CudaCallFailed("cudaGraphicsMapResources", CudaCall<cudart::MapResources>(rt.cudaGraphicsMapResources)(1, &resource, nullptr)))
    return false;
  cudaArray_t array = nullptr;
  // The copy runs only if the array was obtained. The row width is in bytes, 7680 for 1920 pixels,
  // while linesize is the step between rows and may be larger.
  bool ok = !CudaCallFailed("cudaGraphicsSubResourceGetMappedArray",
                        CudaCall<cudart::MappedArray>(rt.cudaGraphicsSubResourceGetMappedArray)(&array, resource, 0, 0)) &&
            !CudaCallFailed("cudaMemcpy2DFromArray", CudaCall<cudart::CopyFromArray>(rt.cudaMemcpy2DFromArray)(
                                                     frame->data[0], size_t(frame->linesize[0]), array, 0, 0,
                                                     size_t(width_) * 4, size_t(height_), cudaMemcpyDeviceToHost));
  // Unmapped whether or not the copy worked, because GL must not use the texture while CUDA has it
  // mapped. A failure here does not change the result.
  CudaCallFailed("cudaGraphicsUnmapResources", CudaCall<cudart::MapResources>(rt.cudaGraphicsUnmapResources)(1, &resource, nullptr));
  return ok;
}

bool CudaTextureReader::FillCudaFrame(AVFrame* /*frame*/) {
  LOG(3) << "cuda not enabled";
  return false;
}

}  // namespace kovrender

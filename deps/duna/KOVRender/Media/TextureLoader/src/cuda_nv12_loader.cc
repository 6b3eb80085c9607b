/*
 * Copies decoded two-plane video frames from CUDA memory into pairs of GL textures, from device to
 * device. A texture frame is created first: its textures are registered with CUDA and passed to
 * handles that unregister them on destruction. Each load then maps both textures, copies the
 * planes and unmaps them, and an existing frame can take further samples as long as size and
 * colour description match. The CUDA function tables are shared by the whole process, and the
 * calls that use them run with the video frame's context pushed.
 */
#include "cuda_nv12_loader.h"

#include <mutex>

#include "Gfx/private/gl/gfxLoader.h"
#include "av_toolbox/frame_util.h"
#include "cuda_util.h"
#include "llog.h"

extern "C" {
#include <libavutil/hwcontext.h>
}

namespace kovrender {

namespace {

// Built on first use and shared by loaders and texture handles, so a handle can unregister itself
// even after its loader is gone.
CudaTables& Tables() {
  static CudaTables tables;
  return tables;
}

// The loader's own tables, made current for a scope.
class PushedContext : public CudaContextScope {
 public:
  explicit PushedContext(void* context) : CudaContextScope(Tables(), context) {}
};

// The AVFrame's own format says only that it is a CUDA frame; the pixel layout beneath it comes
// from its hardware frames context.
struct Shape {
  AVPixelFormat sw = AV_PIX_FMT_NONE;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// Returns false for a null frame, one not in CUDA memory or one without a frames context, and
// leaves out untouched then.
bool ShapeOf(const AVFrame* f, Shape& out) {
  if (!f || f->format != AV_PIX_FMT_CUDA || !f->hw_frames_ctx) return false;
  out.sw = reinterpret_cast<const AVHWFramesContext*>(f->hw_frames_ctx->data)->sw_format;
  out.range = f->color_range;
  return true;
}


}  // namespace

// Runs ahead of the base destructor, so CUDA lets go of the texture before its GL name is deleted.
// The context kept since registration is pushed again for this, as the destructor has no frame to
// take it from.
CudaResBackendTex::~CudaResBackendTex() {
  if (resource_ && Tables().Loaded()) {
    PushedContext pushed(context_);
    CudaCall<cudart::UnregisterResource>(Tables().runtime->cudaGraphicsUnregisterResource)(resource_);
  }
  resource_ = nullptr;
  context_ = nullptr;
}

CudaNV12TextureLoader::CudaNV12TextureLoader(Torvik::AppContext* appContext, bool async)
    : TextureLoader(appContext, async) {
  static std::once_flag once;
  // Loading is attempted by the first loader; if it leaves the tables unloaded, later loaders find
  // them so too and usable() is false for them.
  std::call_once(once, [] { LoadCudaTables(Tables()); });
  nvidia_ = IsNvidiaGlVendor("loader");
}

bool CudaNV12TextureLoader::usable() const { return nvidia_ && Tables().Loaded(); }

// Does not look at the pixel layout, so CreateTextureFrame may still return null for a sample
// accepted here.
bool CudaNV12TextureLoader::CanLoadFrame(const std::shared_ptr<zor::MediaSample>& sample) const {
  return usable() && sample && sample->GetFrame() && sample->GetFrame()->format == AV_PIX_FMT_CUDA;
}

std::shared_ptr<TextureFrame> CudaNV12TextureLoader::CreateTextureFrame(
    const std::shared_ptr<zor::MediaSample>& sample) {
  if (!usable() || !sample) return nullptr;
  const AVFrame* f = sample->GetFrame().get();
  Shape shape;
  if (!ShapeOf(f, shape)) return nullptr;
  const auto format = MakeColorFormat(shape.sw, shape.range);
  if (!format) return nullptr;
  void* context = CudaUtil::CudaContextFromFrame(f);
  auto plain = CreateTwoPlaneTextures(f->width, f->height, shape.sw == AV_PIX_FMT_P010LE, __FILE__);
  std::vector<cudaGraphicsResource_t> resources;
  {
    PushedContext pushed(context);
    for (const auto& tex : plain) {
      cudaGraphicsResource_t resource = nullptr;
      // WriteDiscard tells CUDA that the old contents need not be kept, so each load has to write
      // the planes in full.
      if (CudaCallFailed("cudaGraphicsGLRegisterImage",
                 CudaCall<cudart::RegisterImage>(Tables().runtime->cudaGraphicsGLRegisterImage)(
                     &resource, tex->NativeId(), GL_TEXTURE_2D, cudaGraphicsRegisterFlagsWriteDiscard))) {
        // If the second plane fails, the first is already registered. It is released here while
        // the context is still pushed and before the return deletes the GL names.
        for (cudaGraphicsResource_t made : resources) {
          CudaCall<cudart::UnregisterResource>(Tables().runtime->cudaGraphicsUnregisterResource)(made);
        }
        return nullptr;  // the plain handles delete both textures
      }
      resources.push_back(resource);
    }
  }
  std::vector<std::unique_ptr<STex>> planes;
  for (size_t i = 0; i < plain.size(); ++i) {
    // The registered handle owns the name from here on.
    planes.push_back(std::make_unique<CudaResBackendTex>(plain[i]->ReleaseNativeId(), resources[i], context));
  }
  return std::make_shared<TextureFrame>(std::move(planes), f->width, f->height, *format, YuvColorSpace(f),
                                        contextShared(), false, true);
}

// Decides whether LoadFrame may write the sample into an existing frame. A difference in size,
// colour space or colour format calls for a new one, because the textures are never resized here.
bool CudaNV12TextureLoader::CanResuseTextureFrame(const std::shared_ptr<TextureFrame>& frame,
                                                  const std::shared_ptr<zor::MediaSample>& sample) const {
  Shape shape;
  if (!frame || !sample || !ShapeOf(sample->GetFrame().get(), shape)) return false;
  const AVFrame* f = sample->GetFrame().get();
  const auto format = MakeColorFormat(shape.sw, shape.range, true);
  return format && frame->GetWidth() == f->width && frame->GetHeight() == f->height &&
         frame->GetColorSpace() == YuvColorSpace(f) && frame->GetColorFormat() == *format;
}

// The frame must come from CreateTextureFrame: its handles are cast to CudaResBackendTex without a
// check. The sample must not be null.
bool CudaNV12TextureLoader::LoadFrame(const std::shared_ptr<zor::MediaSample>& sample,
                                      const std::shared_ptr<TextureFrame>& frame, int /*index*/) {
  if (!usable()) return false;
  const auto& texs = frame->GetNativeTextures();
  CHECK_EQ(texs.size(), 2);
  const AVFrame* f = sample->GetFrame().get();
  Shape shape;
  if (!ShapeOf(f, shape)) return false;
  // One value serves both planes, since chroma has half as many texels of two components each. A
  // width of 1920 gives 1920 bytes per row in NV12 and 3840 in P010.
  const size_t rowBytes = size_t(f->width) * (shape.sw == AV_PIX_FMT_P010LE ? 2 : 1);
  const CudaRuntimeFunctions& rt = *Tables().runtime;
  PushedContext pushed(CudaUtil::CudaContextFromFrame(f));
  cudaGraphicsResource_t resources[2] = {static_cast<const CudaResBackendTex*>(texs[0].get())->Resource(),
                                         static_cast<const CudaResBackendTex*>(texs[1].get())->Resource()};
  int mapped = 0;
  bool ok = true;
  cudaArray_t arrays[2] = {nullptr, nullptr};
  for (int i = 0; i < 2 && ok; ++i) {
    ok = !CudaCallFailed("cudaGraphicsMapResources", CudaCall<cudart::MapResources>(rt.cudaGraphicsMapResources)(1, &resources[i], nullptr));
    if (!ok) break;
    // Counted before the array lookup, because a texture whose lookup fails is still mapped and
    // has to be unmapped below.
    ++mapped;
    ok = !CudaCallFailed("cudaGraphicsSubResourceGetMappedArray",
                 CudaCall<cudart::MappedArray>(rt.cudaGraphicsSubResourceGetMappedArray)(&arrays[i], resources[i], 0, 0));
  }
  for (int i = 0; i < 2 && ok; ++i) {
    // The source pitch is linesize, which may exceed rowBytes through padding. Chroma has half the
    // rows: 540 for a height of 1080.
    ok = !CudaCallFailed("cudaMemcpy2DToArray",
                 CudaCall<cudart::CopyToArray>(rt.cudaMemcpy2DToArray)(arrays[i], 0, 0, f->data[i], size_t(f->linesize[i]),
                                                              rowBytes, size_t(i ? f->height / 2 : f->height),
                                                              cudaMemcpyDeviceToDevice));
  }
  // Reached after failures too, and undoes just the mappings that succeeded, since GL must not use
  // a texture while CUDA has it mapped. A failed unmap fails the load.
  for (int i = 0; i < mapped; ++i) {
    if (CudaCallFailed("cudaGraphicsUnmapResources",
               CudaCall<cudart::MapResources>(rt.cudaGraphicsUnmapResources)(1, &resources[i], nullptr)))
      ok = false;
  }
  if (!ok) return false;
  if (syncAfterLoad_) SyncLoadingFrame();
  // Set only once everything has succeeded, so a failed load does not attach the new sample or its
  // description to the frame.
  frame->SetUnderlyingSample(sample);
  DescribePicture(*sample, *frame);
  return true;
}

}  // namespace kovrender

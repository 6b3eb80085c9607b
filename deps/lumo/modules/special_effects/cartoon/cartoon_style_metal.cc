/*
 * Runs the cartoon effect as a two-stage pipeline in which the GPU works on the new frame while
 * the CPU finishes the one before. Init builds the pipelines, filters and textures; both
 * CartoonFrame forms hand their step 1 and step 3 to PipelineCall, which orders them by stage_.
 * Step 1 writes yTex_, uvTex_ and licTex_. Step 3 downloads their Prev partners, smooths and
 * quantises the luma, darkens it by the edges and applies the colour look. Swapping the pairs
 * after both steps have ended passes a frame from one stage to the next.
 */
#include "cartoon_style_metal.h"

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <CoreVideo/CoreVideo.h>

#include <functional>
#include <utility>

#include "cv_pixel_buffer_pack.h"
#include "cvt_color.h"
#include "llog.h"
#include "metal_buffer.h"
#include "metal_command_buffer.h"
#include "metal_compute_encoder.h"
#include "metal_context.h"
#include "metal_texture.h"
#include "mps_filters.h"

namespace lumo {

namespace {

const char kOddSize[] = "width and height must be even.";

MetalTextureUsage Usage(uint32_t bits) { return MetalTextureUsage(bits); }

// Hands its argument back, so a caller can log and return in one expression.
aError Logged(const aError& err) {
  LOG(3) << "lumo: " << err;
  return err;
}

// The text goes to the log only; the returned error carries -30 and an empty message.
aError LoggedText(const char* text) {
  LOG(3) << "lumo: " << text;
  return aError(-30, "");
}

// The first failing step of an encoding chain.
#define CARTOON_TRY(call)                 \
  do {                                    \
    aError err_ = (call);                 \
    if (!err_.ok()) return Logged(err_);  \
  } while (0)

}  // namespace

CartoonStyleMetal::~CartoonStyleMetal() = default;

// The result is odd so that the kernel has a centre pixel, which cv::getGaussianKernel requires. A
// sigma of 1 gives 7.5, cut to 7; a sigma of 0.5 gives 4.5, cut to 4 and raised to 5.
int CartoonStyleMetal::GaussianKernelSize(float sigma) { return int(sigma * 6.0f + 1.0f + 0.5f) | 1; }

// With a scale of 0.7, a 64 by 32 frame gives 44 by 22, since 44.8 and 22.4 are truncated.
cv::Size CartoonStyleMetal::FieldSize(int width, int height) const {
  return cv::Size(int(float(width) * fieldScale_), int(float(height) * fieldScale_));
}

// Each descriptor points at the member to fill. On failure the textures made earlier stay in their
// members and the rest of the table is not visited.
bool CartoonStyleMetal::MakeTextures(const TextureDesc* descs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const TextureDesc& t = descs[i];
    *t.texture = context_->NewTexture(t.w, t.h, t.format, Usage(t.usage), MetalStorageMode::kDefault);
    if (!*t.texture) return false;
  }
  return true;
}

aError CartoonStyleMetal::Init(int width, int height) {
  if (width % 2 != 0 || height % 2 != 0) return aError(-10, kOddSize);
  CartoonStyleBase::Init(width, height);
  // These host images are allocated once for the frame size. yPlane_, uvPlane_ and edges3_ match
  // the textures that VideoStep3 downloads: one byte per pixel for luma and edges, two for chroma.
  bgraIn_.create(height, width, CV_8UC4);
  yuvOut_.create(height, width, CV_8UC3);
  bgraOut_.create(height, width, CV_8UC4);
  // The effect writes B, G, R only: output pixel buffers come out opaque.
  bgraOut_.setTo(cv::Scalar(0, 0, 0, 255));
  yPlane_.create(height, width, CV_8UC1);
  uvPlane_.create(height, width, CV_8UC2);
  edges3_.create(height, width, CV_8UC1);

  context_ = MetalContext::GetDefaultContext();
  if (!context_) return LoggedText("Create MetalContext failed.");

  // The second entry of each pair must equal a kernel name in kCartoonStyleMetalKernels, because
  // the pipeline is looked up by that string.
  const std::pair<std::shared_ptr<MetalComputePipelineState>*, const char*> pipelines[] = {
      {&cvtPipeline_, "CvtBGR2YUV420"},
      {&efgPipeline_, "CalculateEfgData"},
      {&fieldPipeline_, "CalculateVecField"},
      {&xdogPipeline_, "CalculateEdgeXDoG"},
  };
  for (const auto& p : pipelines) {
    *p.first = context_->NewPipelineState(libraryName_, kCartoonStyleMetalKernels, p.second);
    if (!*p.first) return LoggedText("NewPipelineState failed.");
  }

  // Averages the gradient products over 11 by 11 texels before a direction is taken from them.
  // Products can be averaged where plain gradients cannot: the two sides of a thin line have
  // opposite gradients that would cancel, but equal products.
  boxFilter_ = std::make_shared<MPSBoxFilter>();
  CARTOON_TRY(boxFilter_->Create(context_->GetDevice(), 11, 11));
  boxFilter_->SetEdgeMode(MetalEdgeMode::kClamp);

  // The second sigma is a multiple of the first, so the wide blur follows when the narrow one
  // changes. For instance, a sigma of 1 and a factor of 1.6 give kernels of 7 and 11 taps.
  const float s1 = xdogParams_[1], s2 = xdogParams_[0] * xdogParams_[1];
  const int n1 = GaussianKernelSize(s1), n2 = GaussianKernelSize(s2);
  const cv::Mat narrow = cv::getGaussianKernel(n1, s1, CV_32F);
  const cv::Mat wide = cv::getGaussianKernel(n2, s2, CV_32F);
  // A Gaussian is separable, so each blur is a horizontal and then a vertical pass, costing n + n
  // samples per pixel instead of n * n. Both passes can use the same weights because
  // cv::getGaussianKernel returns one contiguous column.
  const struct {
    std::shared_ptr<MPSConvolution>* filter;
    int w, h;
    const cv::Mat* weights;
  } blurs[] = {
      {&blurNarrowH_, n1, 1, &narrow},
      {&blurNarrowV_, 1, n1, &narrow},
      {&blurWideH_, n2, 1, &wide},
      {&blurWideV_, 1, n2, &wide},
  };
  for (const auto& b : blurs) {
    *b.filter = std::make_shared<MPSConvolution>();
    CARTOON_TRY((*b.filter)->Create(context_->GetDevice(), b.w, b.h, b.weights->ptr<float>()));
    (*b.filter)->SetEdgeMode(MetalEdgeMode::kClamp);
    (*b.filter)->AllowReducedPrecision();
  }

  const cv::Size reduced = FieldSize(width, height);
  const int fw = reduced.width, fh = reduced.height;
  // Luma, chroma and edge textures that step 3 reads come in pairs, while intermediates used only
  // inside one command buffer exist once. The tensor needs a float format because gx * gy can be
  // negative, which a Unorm format cannot hold.
  const TextureDesc textures[] = {
      {&inputTex_, width, height, MetalPixelFormat::kRGBA8Unorm, 1},
      {&yTex_, width, height, MetalPixelFormat::kR8Unorm, 3},
      {&yPrevTex_, width, height, MetalPixelFormat::kR8Unorm, 3},
      {&uvTex_, width, height, MetalPixelFormat::kRG8Unorm, 3},
      {&uvPrevTex_, width, height, MetalPixelFormat::kRG8Unorm, 3},
      {&efgTex_, fw, fh, MetalPixelFormat::kRGBA32Float, 3},
      {&efgSmoothTex_, fw, fh, MetalPixelFormat::kRGBA32Float, 3},
      {&blurNarrowTex_, width, height, MetalPixelFormat::kR8Unorm, 3},
      {&blurNarrowTmpTex_, width, height, MetalPixelFormat::kR8Unorm, 3},
      {&blurWideTex_, width, height, MetalPixelFormat::kR8Unorm, 3},
      {&blurWideTmpTex_, width, height, MetalPixelFormat::kR8Unorm, 3},
  };
  if (!MakeTextures(textures, sizeof(textures) / sizeof(textures[0]))) return LoggedText("NewTexture failed.");
  licPipeline_ = context_->NewPipelineState(libraryName_, kCartoonStyleMetalKernels, "LicFilter");
  if (!licPipeline_) return LoggedText("NewPipelineState failed.");
  // The edge and LIC images use integer formats, since their kernels write whole values from 0 to
  // 255. The field needs signed components, hence the float format.
  const TextureDesc laterTextures[] = {
      {&licTex_, width, height, MetalPixelFormat::kR8Uint, 2},
      {&licPrevTex_, width, height, MetalPixelFormat::kR8Uint, 2},
      {&edgeTex_, width, height, MetalPixelFormat::kR8Uint, 3},
      {&fieldTex_, fw, fh, MetalPixelFormat::kRG16Float, 3},
  };
  if (!MakeTextures(laterTextures, sizeof(laterTextures) / sizeof(laterTextures[0])))
    return LoggedText("NewTexture failed.");

  // Holds licLength_ for the LIC kernel. It is uploaded only here, so a later change of the member
  // does not reach the GPU by itself. The length must not exceed 10, the number of weights in
  // LicFilter. This buffer must stay the last resource made, because ConfigStep1Kernels takes it
  // as the sign that Init finished.
  licLengthBuf_ = context_->NewBuffer(4, true);
  if (!licLengthBuf_) return LoggedText("NewBuffer failed.");
  licLengthBuf_->Upload(reinterpret_cast<const uint8_t*>(&licLength_));
  return aError();
}

// Encodes the passes in dependency order: input to luma and chroma, luma to tensor, smoothed
// tensor and field, luma to two blurs and their edge image, and last edges plus field to the LIC
// result. Moving a pass ahead of its source would make it read the previous contents of that
// texture.
std::shared_ptr<MetalCommandBuffer> CartoonStyleMetal::ConfigStep1Kernels() {
  // Init made every resource when it made the last one.
  if (!context_ || !licLengthBuf_) {
    LOG(3) << "lumo: ConfigStep1Kernels: !initialized_";
    return nullptr;
  }
  std::shared_ptr<MetalCommandBuffer> cmd = context_->NewCommandBuffer();
  if (!cmd) {
    LOG(3) << "lumo: NewCommandBuffer failed.";
    return nullptr;
  }
  const auto encode = [&]() -> aError {
    // Two dispatch grids are in use: the full frame for colour and edges, the reduced size for
    // tensor and field.
    const int W = yTex_->GetWidth(), H = yTex_->GetHeight();
    const int Wf = efgTex_->GetWidth(), Hf = efgTex_->GetHeight();

    auto a = std::make_shared<MetalComputeCommandEncoder>();
    CARTOON_TRY(a->Create(cmd));
    CARTOON_TRY(a->SetComputePipelineSate(cvtPipeline_));
    CARTOON_TRY(a->SetTexture(inputTex_, 0, false));
    CARTOON_TRY(a->SetTexture(yTex_, 1, true));
    CARTOON_TRY(a->SetTexture(uvTex_, 2, true));
    CARTOON_TRY(a->Dispatch(uint32_t(W), uint32_t(H)));
    // The tensor kernel numbers its own arguments from 0, so the luma just written in slot 1 is
    // bound again as its input in slot 0.
    CARTOON_TRY(a->SetComputePipelineSate(efgPipeline_));
    CARTOON_TRY(a->SetTexture(yTex_, 0, false));
    CARTOON_TRY(a->SetTexture(efgTex_, 1, false));
    CARTOON_TRY(a->Dispatch(uint32_t(Wf), uint32_t(Hf)));
    // A Metal command buffer allows one open encoder at a time, so this one must end before the
    // box filter encodes its own work. The same holds for the encoder that follows.
    CARTOON_TRY(a->EndEncoding());

    CARTOON_TRY(boxFilter_->Encode2CommandBuffer(cmd, efgTex_, efgSmoothTex_));

    auto b = std::make_shared<MetalComputeCommandEncoder>();
    CARTOON_TRY(b->Create(cmd));
    CARTOON_TRY(b->SetComputePipelineSate(fieldPipeline_));
    CARTOON_TRY(b->SetTexture(efgSmoothTex_, 0, false));
    CARTOON_TRY(b->SetTexture(fieldTex_, 1, false));
    CARTOON_TRY(b->Dispatch(uint32_t(Wf), uint32_t(Hf)));
    CARTOON_TRY(b->EndEncoding());

    // Both blurs start from the unblurred luma, and each has its own intermediate texture between
    // its two passes.
    CARTOON_TRY(blurNarrowH_->Encode2CommandBuffer(cmd, yTex_, blurNarrowTmpTex_));
    CARTOON_TRY(blurNarrowV_->Encode2CommandBuffer(cmd, blurNarrowTmpTex_, blurNarrowTex_));
    CARTOON_TRY(blurWideH_->Encode2CommandBuffer(cmd, yTex_, blurWideTmpTex_));
    CARTOON_TRY(blurWideV_->Encode2CommandBuffer(cmd, blurWideTmpTex_, blurWideTex_));

    auto c = std::make_shared<MetalComputeCommandEncoder>();
    CARTOON_TRY(c->Create(cmd));
    CARTOON_TRY(c->SetComputePipelineSate(xdogPipeline_));
    CARTOON_TRY(c->SetTexture(blurNarrowTex_, 0, false));
    CARTOON_TRY(c->SetTexture(blurWideTex_, 1, false));
    CARTOON_TRY(c->SetTexture(edgeTex_, 2, false));
    CARTOON_TRY(c->Dispatch(uint32_t(W), uint32_t(H)));
    // Runs after the edge kernel because it averages that kernel's output along the field. Its
    // result goes to licTex_, the edge image that step 3 later downloads.
    CARTOON_TRY(c->SetComputePipelineSate(licPipeline_));
    CARTOON_TRY(c->SetTexture(edgeTex_, 0, false));
    CARTOON_TRY(c->SetTexture(fieldTex_, 1, false));
    CARTOON_TRY(c->SetTexture(licTex_, 2, true));
    CARTOON_TRY(c->SetBuffer(licLengthBuf_, 0, 0, false));
    CARTOON_TRY(c->Dispatch(uint32_t(W), uint32_t(H)));
    CARTOON_TRY(c->EndEncoding());
    return aError();
  };
  // The failing step has already been logged by the macro. The partly encoded command buffer is
  // dropped without being committed.
  if (!encode().ok()) return nullptr;
  return cmd;
}

aError CartoonStyleMetal::VideoStep1() {
  std::shared_ptr<MetalCommandBuffer> cmd = ConfigStep1Kernels();
  if (!cmd) return LoggedText("ConfigStep1Kernels failed.");
  aError err = cmd->Commit();
  if (!err.ok()) return Logged(err);
  // Blocks until the GPU has finished, since PipelineCall swaps the textures right after this step
  // and the next call downloads them.
  cmd->WaitUntilCompleted();
  return aError();
}

aError CartoonStyleMetal::UpdateSharedRes(std::shared_ptr<MetalTexture>& texture, CVPixelBufferRef buffer) {
  if (!context_) return LoggedText("Create MetalContext failed.");
  // An input buffer gets the usage bits that Init gives inputTex_. The test works only if
  // lastInput_ was set to the buffer before this call.
  const MetalTextureUsage usage = Usage(buffer == lastInput_ ? 1 : 2);
  aError err = context_->GetMetalSharedTextures(buffer, texture, usage);
  if (!err.ok()) return Logged(err);
  return aError();
}

// Reads only the Prev textures, so it can run while step 1 writes the current ones. The luma is
// smoothed at a reduced size and quantised at full size, and the chroma is left as downloaded.
aError CartoonStyleMetal::VideoStep3(cv::Mat& out) {
  const std::pair<std::shared_ptr<MetalTexture>*, cv::Mat*> downloads[] = {
      {&licPrevTex_, &edges3_}, {&yPrevTex_, &yPlane_}, {&uvPrevTex_, &uvPlane_}};
  for (const auto& d : downloads) {
    if (!*d.first) return Logged(aError(-30, "!texture"));
    aError err = (*d.first)->Download(*d.second);
    if (!err.ok()) return Logged(err);
  }
  const cv::Size size = yPlane_.size();
  // A tiny frame could round to 0, and cv::resize does not accept an empty target size, hence the
  // minimum of 1.
  const cv::Size small(std::max(1, cvRound(size.width * smoothScale_)), std::max(1, cvRound(size.height * smoothScale_)));
  cv::resize(yPlane_, ySmall_, small, 0, 0, cv::INTER_LINEAR);
  // Flattens small luma differences but keeps strong steps, since neighbours far from the centre
  // value get little weight. It needs a separate destination because cv::bilateralFilter does not
  // work in place.
  cv::bilateralFilter(ySmall_, ySmallFiltered_, 7, 9, 7);
  cv::resize(ySmallFiltered_, yPlane_, size, 0, 0, cv::INTER_LINEAR);
  cv::blur(yPlane_, yPlane_, cv::Size(5, 5));
  const int cols = yPlane_.cols;
  // Maps each luma byte to its table level. Rows are independent, so they can run in parallel. The
  // byte is the index, so the table needs an entry for each value from 0 to 255.
  tbb::parallel_for(0, yPlane_.rows, [&](int y) {
    uint8_t* p = yPlane_.ptr<uint8_t>(y);
    for (int x = 0; x < cols; ++x) p[x] = quantTable_[p[x]];
  });
  // Softens the hard steps that quantisation leaves between levels; the next line does the same
  // for the edge lines.
  cv::blur(yPlane_, yPlane_, cv::Size(2, 2));
  cv::blur(edges3_, edges3_, cv::Size(2, 2));
  GetCarToon(edges3_, yPlane_, uvPlane_, out);
  return aError();
}

void CartoonStyleMetal::GetCarToon(const cv::Mat& edges, const cv::Mat& y, const cv::Mat& uv, cv::Mat& out) {
  yuvOut_.create(y.size(), CV_8UC3);
  const int cols = y.cols;
  tbb::parallel_for(0, y.rows, [&](int row) {
    const uint8_t* e = edges.ptr<uint8_t>(row);
    const uint8_t* l = y.ptr<uint8_t>(row);
    const uint8_t* c = uv.ptr<uint8_t>(row);
    uint8_t* o = yuvOut_.ptr<uint8_t>(row);
    for (int x = 0; x < cols; ++x) {
      // An edge value of 0 gives black and 255 leaves the luma almost unchanged: 200 * 255 =
      // 51000, shifted to 199. The largest product, 65025, gives 254, so the byte cannot overflow.
      o[3 * x] = uint8_t((l[x] * e[x]) >> 8);
      o[3 * x + 1] = c[2 * x];
      o[3 * x + 2] = c[2 * x + 1];
    }
  });
  // Expects chroma centred on 128, which matches the 0.5 offset added by the conversion kernel.
  // From here on yuvOut_ holds B, G, R despite its name.
  cv::cvtColor(yuvOut_, yuvOut_, cv::COLOR_YUV2BGR);
  CartoonLUT(yuvOut_, out);
}

void CartoonStyleMetal::CartoonLUT(const cv::Mat& src, cv::Mat& dst) {
  // An empty cv::Mat reports one channel, so it is allocated here with the channel count of the
  // source. A three- or four-channel destination passes through, and the next line reallocates it
  // only if its size differs.
  if (dst.channels() != 3 && dst.channels() != 4) dst.create(height_, width_, CV_8UC(src.channels()));
  if (dst.size() != src.size()) dst.create(src.size(), CV_8UC(dst.channels()));
  // Source and destination step separately, so a three-channel source can fill a four-channel
  // destination without touching the fourth byte.
  const int cols = src.cols, stride = dst.channels(), srcStride = src.channels();
  tbb::parallel_for(0, src.rows, [&](int y) {
    const uint8_t* s = src.ptr<uint8_t>(y);
    uint8_t* d = dst.ptr<uint8_t>(y);
    for (int x = 0; x < cols; ++x) LookUp(s + x * srcStride, d + x * stride);
  });
}

// Exchanges pointers, not pixels. Afterwards the Prev members name the frame just processed, and
// the next step 1 overwrites the older set. Call it only when neither step is running.
void CartoonStyleMetal::SwapTexturePairs() {
  std::swap(yTex_, yPrevTex_);
  std::swap(uvTex_, uvPrevTex_);
  std::swap(licTex_, licPrevTex_);
}

// An early return skips the GPU step, yet PipelineCall still swaps the pairs, since the matrix
// form reports success for this step.
void CartoonStyleMetal::MatrixStep1(const cv::Mat& in) {
  aError err = ConvertImageFormat(in, pixelFormat_, ePixelFormat::BGRA32, bgraIn_, false, eColorRange::FULL,
                                  eYuvEnc::BT601);
  if (!err.ok()) {
    Logged(err);
    return;
  }
  if (!inputTex_) {
    Logged(aError(-30, "!inputTex_"));
    return;
  }
  // The bytes are in B, G, R, A order while the texture format is RGBA8, so the kernel reads blue
  // from its first channel, as its weights assume.
  err = inputTex_->Upload(bgraIn_);
  if (!err.ok()) {
    Logged(err);
    return;
  }
  VideoStep1();
}

// Converts the finished B, G, R image in place to the caller's pixel format, and only if step 3
// succeeded.
void CartoonStyleMetal::MatrixStep3(cv::Mat& out) {
  aError err = VideoStep3(out);
  if (err.ok())
    err = ConvertImageFormat(out, ePixelFormat::BGR24, pixelFormat_, out, false, eColorRange::FULL, eYuvEnc::BT601);
  if (!err.ok()) Logged(err);
}

void CartoonStyleMetal::PixelBufferStep3(CVPixelBufferRef out) {
  // bgraOut_ already has four channels and the frame size, so the colour look writes into it
  // without reallocating. Its fourth channel therefore keeps the 255 set in Init.
  aError err = VideoStep3(bgraOut_);
  if (err.ok()) {
    CVPixelBufferPack pack(out);
    err = pack.Upload(bgraOut_);
  }
  if (!err.ok()) Logged(err);
}

// stage_ is 0 with no frame pending and 2 with one waiting for step 3. For frames A, B and then an
// empty call, the results are -20, then 0 with the image of A, then -21 with the image of B.
aError CartoonStyleMetal::PipelineCall(bool empty, bool strict, const std::function<aError()>& step1,
                                       const std::function<void()>& step3) {
  if (stage_ == 0 && empty) return aError(-10, "input is empty");
  tbb::task_group group;
  aError result, step1Result;
  std::exception_ptr error;
  try {
    if (stage_ == 0) {
      step1Result = step1();
      // Leaves stage_ at 0, so the next call is again a first one. No task has been started yet,
      // so nothing needs waiting for.
      if (strict && !step1Result.ok()) return step1Result;
      stage_ = 2;
      result = aError(-20, "");
    } else if (!empty) {
      // Step 3 reads the Prev textures while step 1 fills the current ones; the pairs exist for
      // this overlap.
      group.run(step3);
      step1Result = step1();
    } else {
      step3();
      stage_ = 0;
      result = aError(-21, "");
    }
  } catch (...) {
    error = std::current_exception();
  }
  // The task uses the caller's output by reference and reads the Prev textures, so it must end
  // before this function returns or swaps. An exception from either step leaves without swapping.
  group.wait();
  if (error) std::rethrow_exception(error);
  // A failed GPU step keeps the textures of the frame before it.
  if (strict && !step1Result.ok()) return step1Result;
  SwapTexturePairs();
  return result;
}

aError CartoonStyleMetal::CartoonFrame(cv::Mat in, cv::Mat& out) {
  // An empty matrix has zero columns and rows, so it passes this test and reaches the
  // end-of-stream handling.
  if (in.cols % 2 != 0 || in.rows % 2 != 0) return aError(-10, kOddSize);
  return PipelineCall(
      !in.data || in.empty(), false,
      [&] {
        MatrixStep1(in);
        return aError();
      },
      [&] { MatrixStep3(out); });
}

aError CartoonStyleMetal::CartoonFrame(CVPixelBufferRef in, CVPixelBufferRef out) {
  // The texture is made again only when the buffer pointer changes; a repeated pointer reuses
  // inputTex_. A null input skips the block and drains the pipeline.
  if (in && in != lastInput_) {
    if (CVPixelBufferGetWidth(in) % 2 != 0 || CVPixelBufferGetHeight(in) % 2 != 0) return aError(-10, kOddSize);
    // Must precede UpdateSharedRes, which compares the buffer with lastInput_ to pick the usage
    // bits of an input.
    lastInput_ = in;
    aError err = UpdateSharedRes(inputTex_, in);
    if (!err.ok()) return err;
  }
  return PipelineCall(in == nullptr, true, [this] { return VideoStep1(); }, [this, out] { PixelBufferStep3(out); });
}

}  // namespace lumo

/*
 * Resamples both lens images into two narrow grey belts on the GPU, then corrects the
 * fisheye-to-sphere map on the CPU from the flow between the belts. Each setFrame overload puts
 * its input into the two input textures and ends in GetFish2SphereMap, which runs the kernel,
 * waits for it, downloads the belts, runs the dynamic stitcher and rewrites fish2SphereMap in
 * place. The belt maps exist twice, as matrices for the CPU correction and as textures for the
 * kernel, and both copies must change together. init has to come first, since it creates the
 * context, the belt textures and the pipeline.
 */
#include "seamless_blender_metal.h"

#include <chrono>

#include <tbb/parallel_invoke.h>

#include <opencv2/imgproc.hpp>

#include "blender_helpers.h"
#include "llog.h"
#include "metal_command_buffer.h"
#include "metal_compute_encoder.h"
#include "metal_context.h"
#include "metal_library.h"
#include "metal_texture.h"

namespace zor {
namespace stitcher {

namespace {

using Clock = std::chrono::steady_clock;

const lumo::MetalPixelFormat kGrey = lumo::MetalPixelFormat::kR8Unorm;
const lumo::MetalTextureUsage kRead = lumo::MetalTextureUsage(1);
const lumo::MetalTextureUsage kReadWrite = lumo::MetalTextureUsage(3);

// Milliseconds with microsecond resolution.
double ms(Clock::time_point a, Clock::time_point b) {
  // The integer division drops the nanoseconds below a microsecond: 1234567 ns gives 1234 and then
  // 1.234 ms.
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count() / 1000) / 1000.0;
}

void log(const char* function, int level, const std::string& text) {
  LLogMessage("seamless_blender_metal", function, __LINE__, level).self() << text;
}

// Process-wide timing of the belt kernel; the first call is a warm-up.
std::atomic<long> gMapLineCalls{-1};
// Sum over the counted calls, from encoding to the end of the download; the warm-up call is not in
// it.
std::atomic<long long> gMapLineNanos{0};

}  // namespace

SeamlessBlenderMetal::SeamlessBlenderMetal() : kernelLibraryName("SeamlessBlender") {}

SeamlessBlenderMetal::~SeamlessBlenderMetal() = default;

const char* SeamlessBlenderMetal::mapLineKernelSource() {
  // The function name and the texture indices must match init and ConfigKernelMapLineImage. With a
  // and b as the weights of the nearer column x0 and row y0, the four weights sum to one: offsets
  // of 0.25 and 0.5 give a = 0.75, b = 0.5 and weights 0.375, 0.125, 0.375, 0.125. The floor makes
  // the 8-bit result truncate where the texture write alone would round. A map position that is
  // not positive in both coordinates gives black.
  return R"(
#include <metal_stdlib>
using namespace metal;
// Bilinear read at a position given as fractions of the image size, held at the border, truncated.
static float sampleNorm(texture2d<float, access::read> img, float2 p) {
  float w = img.get_width(), h = img.get_height();
  float x = clamp(p.x * w, 0.0, w - 1.0), y = clamp(p.y * h, 0.0, h - 1.0);
  uint x0 = uint(x), y0 = uint(y);
  uint x1 = min(x0 + 1, uint(w) - 1), y1 = min(y0 + 1, uint(h) - 1);
  float a = 1.0 - x + x0, b = 1.0 - y + y0;
  float v = a * b * img.read(uint2(x0, y0)).r + (b - a * b) * img.read(uint2(x1, y0)).r +
            (a - a * b) * img.read(uint2(x0, y1)).r + (1.0 - a - b + a * b) * img.read(uint2(x1, y1)).r;
  return floor(v * 255.0) / 255.0;
}
kernel void mapLineImage(texture2d<float, access::read> leftImage [[texture(0)]],
                         texture2d<float, access::read> rightImage [[texture(1)]],
                         texture2d<float, access::read> leftMap [[texture(2)]],
                         texture2d<float, access::read> rightMap [[texture(3)]],
                         texture2d<float, access::write> leftLine [[texture(4)]],
                         texture2d<float, access::write> rightLine [[texture(5)]],
                         uint2 gid [[thread_position_in_grid]]) {
  if (gid.x >= leftLine.get_width() || gid.y >= leftLine.get_height()) return;
  float2 pl = leftMap.read(gid).rg, pr = rightMap.read(gid).rg;
  leftLine.write(float4(pl.x > 0 && pl.y > 0 ? sampleNorm(leftImage, pl) : 0.0), gid);
  rightLine.write(float4(pr.x > 0 && pr.y > 0 ? sampleNorm(rightImage, pr) : 0.0), gid);
}
)";
}

lumo::aError SeamlessBlenderMetal::init(const std::string& text) {
  lumo::aError result = SeamlessBlenderImpl::init(text);
  if (result.code != 0) return result;
  metalContext = lumo::MetalContext::GetDefaultContext();
  // Without a device init still reports the base result; the setFrame overloads of this class then
  // return -1.
  if (!metalContext) return result;
  // The GPU resources exist only where a device does.
  const lumo::MetalStorageMode storage = lumo::MetalStorageMode::kDefault;
  leftMapTexture = metalContext->NewTexture(beltWidth, beltHeight, lumo::MetalPixelFormat::kRG32Float, kRead, storage);
  rightMapTexture = metalContext->NewTexture(beltWidth, beltHeight, lumo::MetalPixelFormat::kRG32Float, kRead, storage);
  leftLineTexture = metalContext->NewTexture(beltWidth, beltHeight, kGrey, kReadWrite, storage);
  rightLineTexture = metalContext->NewTexture(beltWidth, beltHeight, kGrey, kReadWrite, storage);
  mapLinePipeline = metalContext->NewPipelineState(kernelLibraryName, mapLineKernelSource(), "mapLineImage");
  // The textures did not exist before this point, so the current belt maps are uploaded here;
  // later changes go through GetFish2LineMap.
  if (leftMapTexture) leftMapTexture->Upload(leftFisheye2LineMap);
  if (rightMapTexture) rightMapTexture->Upload(rightFisheye2LineMap);
  return result;
}

// Uploads right after the belt maps are updated, so the kernel samples with the same maps that
// GetFish2SphereMap later corrects from. Without textures only the matrices change.
void SeamlessBlenderMetal::GetFish2LineMap() {
  getFisheye2LineMap();
  if (leftMapTexture) leftMapTexture->Upload(leftFisheye2LineMap);
  if (rightMapTexture) rightMapTexture->Upload(rightFisheye2LineMap);
}

void SeamlessBlenderMetal::setFisheye2SphereMap(cv::InputArray map) {
  fish2SphereMap = asMat(map);
  GetFish2LineMap();
  if (templateBlender) templateBlender->setFisheye2SphereMap(fish2SphereMap);
}

void SeamlessBlenderMetal::setFisheye2SphereMapForStillWake(cv::InputArray map) {
  const auto t0 = Clock::now();
  fish2SphereMap = asMat(map);
  // Has to precede GetFish2LineMap, so that the stored map is already in its converted form when
  // the belt maps are updated.
  if (fisheyeArrangement == FISHEYEARRANGEMENT_ONE_IMAGE) convertFisheye2SphereMap_57KTo4K(fish2SphereMap);
  const auto t1 = Clock::now();
  GetFish2LineMap();
  const auto t2 = Clock::now();
  // The qualified name bypasses virtual dispatch: the TemplateBlenderImpl version runs even if the
  // blender's own class overrides it.
  if (templateBlender) templateBlender->TemplateBlenderImpl::setFisheye2SphereMap(fish2SphereMap);
  const auto t3 = Clock::now();
  LLogMessage("seamless_blender_metal", "setFisheye2SphereMapForStillWake", __LINE__, 1).self()
      << "SetMapForStillWake total:" << ms(t0, t3) << " GetFish2LineMap:" << ms(t1, t2);
}

// Makes a separate texture for each lens. It may fail after replacing the left one, which is why
// prepareInputs marks the inputs ready only on success.
bool SeamlessBlenderMetal::initMapLineInputSources(cv::Size size) {
  if (!metalContext) return false;
  const lumo::MetalStorageMode storage = lumo::MetalStorageMode::kDefault;
  leftInputTexture = metalContext->NewTexture(size.width, size.height, kGrey, kRead, storage);
  if (!leftInputTexture) return false;
  rightInputTexture = metalContext->NewTexture(size.width, size.height, kGrey, kRead, storage);
  return rightInputTexture != nullptr;
}

// After a one-image frame both pointers name the same texture, and uploading a pair would
// overwrite the left image with the right one. A pair therefore forces new textures even at an
// unchanged size, while a one-image frame after a pair can keep the left texture.
bool SeamlessBlenderMetal::prepareInputs(cv::Size size, bool separateRight) {
  // A new frame size makes new textures; so does a pair after a one-image frame.
  if (!inputsReady || size != inputSize_ || (separateRight && sharedInput_)) {
    // Cleared first, so that a failed allocation is tried again on the next frame.
    inputsReady = false;
    if (!initMapLineInputSources(size)) return false;
    inputsReady = true;
    inputSize_ = size;
    sharedInput_ = false;
  }
  return true;
}

// Takes a matrix or a vector of matrices, of which only the first is used; another kind of input
// leaves the list empty and is refused. Three channels are read as BGR and reduced to grey, one
// channel is uploaded as it is.
int SeamlessBlenderMetal::setFrame(cv::InputArray in) {
  std::vector<cv::Mat> images;
  if (in.kind() == cv::_InputArray::MAT) {
    images.push_back(asMat(in));
  } else if (in.kind() == cv::_InputArray::STD_VECTOR_MAT) {
    in.getMatVector(images);
  }
  if (images.empty() || images[0].empty()) {
    log("setFrame", 3, "setFrame invalid input");
    return -1;
  }
  cv::Mat grey = images[0];
  if (grey.channels() == 3) {
    cv::cvtColor(images[0], grey, cv::COLOR_BGR2GRAY);
  } else if (grey.channels() != 1) {
    log("setFrame", 3, "invalid input image channel:" + std::to_string(grey.channels()));
    return -1;
  }
  if (!prepareInputs(grey.size(), false)) return -1;
  const auto t0 = Clock::now();
  leftInputTexture->Upload(grey);
  // Both lenses are sampled from the one image, so the right slot becomes an alias of the left;
  // sharedInput_ records this for prepareInputs.
  rightInputTexture = leftInputTexture;
  sharedInput_ = true;
  const auto t1 = Clock::now();
  const int r = GetFish2SphereMap(fish2SphereMap, 1);
  const auto t2 = Clock::now();
  LLogMessage("seamless_blender_metal", "setFrame", __LINE__, 1).self()
      << "SetFrame upload:" << ms(t0, t1) << " GetFish2SphereMap:" << ms(t1, t2);
  return r;
}

int SeamlessBlenderMetal::setFrame(cv::InputArray left, cv::InputArray right) {
  const auto t0 = Clock::now();
  std::vector<cv::Mat> images;
  if (!collectPair(left, right, images) || images.size() < 2 || images[0].empty() || images[1].empty()) {
    log("setFrame", 3, "setFrame invalid input");
    return -1;
  }
  const int channels = images[0].channels();
  if ((channels != 1 && channels != 3) || images[1].channels() != channels) {
    log("setFrame", 3, "invalid input image channel:" + std::to_string(channels));
    return -1;
  }
  if (channels == 3) {
    for (cv::Mat& m : images) {
      // Converted into a matrix of its own, after which only the list entry is replaced; the
      // caller's pixels are not written.
      cv::Mat grey;
      cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
      m = grey;
    }
  }
  if (!prepareInputs(images[0].size(), true)) return -1;
  const auto t1 = Clock::now();
  leftInputTexture->Upload(images[0]);
  rightInputTexture->Upload(images[1]);
  const auto t2 = Clock::now();
  const int r = GetFish2SphereMap(fish2SphereMap, 1);
  const auto t3 = Clock::now();
  LLogMessage("seamless_blender_metal", "setFrame", __LINE__, 1).self()
      << "setFrame prepare:" << ms(t0, t1) << " upload:" << ms(t1, t2) << " GetFish2SphereMap:" << ms(t2, t3);
  return r;
}

int SeamlessBlenderMetal::setFrame(void* left, void* right) {
  if (!metalContext) return -1;
  auto* l = static_cast<CVPixelBufferRef>(left);
  auto* r = static_cast<CVPixelBufferRef>(right);
  // A texture is made from the pixel buffer itself, with no upload or grey conversion, and only
  // when the pointer differs from the one of the previous call.
  if (l != lastLeftPixelBuffer) {
    leftInputTexture = metalContext->NewTexture(l, kGrey);
    lastLeftPixelBuffer = l;
  }
  if (r != lastRightPixelBuffer) {
    rightInputTexture = metalContext->NewTexture(r, kGrey);
    lastRightPixelBuffer = r;
  }
  return GetFish2SphereMap(fish2SphereMap, 1);
}

// Updates the map for the frame now in the input textures. The map must hold two halves stacked
// vertically, one per lens: with mapHeight 100 and mapWidth 200 it has to be 200 rows by 200
// columns. A failed check or kernel run returns -1 before the map is touched.
int SeamlessBlenderMetal::GetFish2SphereMap(cv::Mat& map, int frameFlag) {
  if (!dynamicStitcherReady) return -1;
  if (lensMapRects.size() < 2 || map.rows != 2 * mapHeight || map.cols != mapWidth) return -1;
  // Both belts are allocated together, so testing the left one is enough to notice the first frame
  // or a changed belt size.
  if (leftBeltImage.size() != cv::Size(beltWidth, beltHeight) || leftBeltImage.type() != CV_8UC1) {
    leftBeltImage = cv::Mat::zeros(beltHeight, beltWidth, CV_8UC1);
    rightBeltImage = cv::Mat::zeros(beltHeight, beltWidth, CV_8UC1);
  }
  // Stale belts are never matched.
  if (MapLineImage(leftBeltImage, rightBeltImage).code != 0) return -1;
  dynamicStitcher.Run(leftBeltImage, rightBeltImage, flowX, flowY, frameFlag);
  alphaIndex = dynamicStitcher.GetAlphaIndex();
  if (sphereAlphas.size() >= 2) templateBlender->setAlphaIndex(alphaIndex);
  // These are views into map, so the two tasks write their results straight into it, each through
  // its own rectangle. The left lens is corrected with flowY and the right one with flowX.
  cv::Mat leftOut = map(lensMapRects[0]), rightOut = map(lensMapRects[1]);
  tbb::parallel_invoke(
      [&] { getLeftLineSphereMap(leftFisheye2LineMap, flowY, leftAlpha, line2SphereMap, leftOut, 0); },
      [&] { getRightLineSphereMap(rightFisheye2LineMap, flowX, rightAlpha, line2SphereMap, rightOut, 0); });
  return 0;
}

// Encodes one kernel run over the belt and hands the command buffer back uncommitted; the caller
// commits it. Null means that there is no context or buffer, or that encoding failed. Slots 0 to 3
// are the inputs and 4 and 5 the outputs, in the order of the kernel's parameters.
std::shared_ptr<lumo::MetalCommandBuffer> SeamlessBlenderMetal::ConfigKernelMapLineImage() {
  if (!metalContext) return nullptr;
  auto cb = metalContext->NewCommandBuffer();
  if (!cb) return nullptr;
  lumo::MetalComputeCommandEncoder encoder;
  lumo::aError err = encoder.Create(cb);
  if (!err.ok()) {
    log("ConfigKernelMapLineImage", 3, "lumo: " + err.toString());
    return nullptr;
  }
  encoder.SetComputePipelineSate(mapLinePipeline);
  encoder.SetTexture(leftInputTexture, 0, false);
  encoder.SetTexture(rightInputTexture, 1, false);
  encoder.SetTexture(leftMapTexture, 2, false);
  encoder.SetTexture(rightMapTexture, 3, false);
  encoder.SetTexture(leftLineTexture, 4, true);
  encoder.SetTexture(rightLineTexture, 5, true);
  encoder.Dispatch(static_cast<uint32_t>(beltWidth), static_cast<uint32_t>(beltHeight));
  err = encoder.EndEncoding();
  if (!err.ok()) {
    log("ConfigKernelMapLineImage", 3, "lumo: " + err.toString());
    return nullptr;
  }
  return cb;
}

lumo::aError SeamlessBlenderMetal::MapLineImage(cv::Mat& left, cv::Mat& right) {
  const auto t0 = Clock::now();
  auto cb = ConfigKernelMapLineImage();
  if (!cb) return lumo::aError(-30, "ConfigKernelMapLineImage");
  cb->Commit();
  // The belts may be downloaded only after the GPU has finished; an earlier read could return the
  // previous frame's pixels.
  cb->WaitUntilCompleted();
  const auto t1 = Clock::now();
  if (leftLineTexture) leftLineTexture->Download(left);
  if (rightLineTexture) rightLineTexture->Download(right);
  const auto t2 = Clock::now();
  // Counting starts at -1, so the first call gets n = 0 and is neither timed nor logged. If the
  // second call takes 4 ms and the third 2 ms, the logged averages are 4 and 3.
  const long n = ++gMapLineCalls;
  if (n > 0) {
    const long long total =
        gMapLineNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t0).count();
    LLogMessage("seamless_blender_metal", "MapLineImage", __LINE__, 1).self()
        << "MapLineImage:" << ms(t0, t1) << " Download:" << ms(t1, t2)
        << " average:" << static_cast<double>(total / 1000) / 1000.0 / static_cast<double>(n);
  }
  return lumo::aError(0, "");
}

}  // namespace stitcher
}  // namespace zor

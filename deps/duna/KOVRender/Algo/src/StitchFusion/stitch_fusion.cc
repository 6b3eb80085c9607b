/*
 * Computes a colour ratio map for each of the two fisheye-to-sphere maps, from the pixels of one
 * or two frames. StitchFusion forwards to StitchFusionImpl, whose Process checks the input,
 * prepares the fusion object for the frame's format, gives it the maps, reads the pixels and packs
 * the ratios into float images. The fusion object, the last maps and the last result stay in the
 * object between calls, so a repeated frame costs only a comparison. No lock is taken here, so
 * calls on one object must not overlap.
 */
#include "stitch_fusion.h"

#include <chrono>

#include "av_toolbox/frame_util.h"
#include "cuda_util.h"
#include "frame_texture_data.h"
#include "llog.h"
#include "repeat_frame.h"
#include "stitch_fusion_impl.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace kovrender {

namespace {

// Maps are equal when size and type match and no channel differs by 1e-5 or more: 0.25 and
// 0.250004 pass, 0.25 and 0.2501 do not. Two empty maps of the same shape are equal.
bool IsMapEqual(const cv::Mat& a, const cv::Mat& b) {
  if (a.rows != b.rows || a.cols != b.cols || a.type() != b.type()) return false;
  if (a.empty()) return true;
  cv::Mat d;
  cv::subtract(a, b, d);
  d = cv::abs(d);
  double maxValue = 0;
  // minMaxLoc takes a single channel, so the channels are laid out as extra columns first.
  cv::minMaxLoc(d.reshape(1), nullptr, &maxValue);
  return maxValue < 1e-5;
}

bool MapEmpty(const cv::Mat& m) { return m.data == nullptr || m.total() == 0 || m.dims == 0; }

// Prefers the sample's GPU-friendly frame and falls back to its plain frame when there is none.
std::shared_ptr<AVFrame> StageOrFrame(const std::shared_ptr<zor::MediaSample>& sample) {
  std::shared_ptr<AVFrame> stage = sample->GetGpuFriendlyFrame();
  return stage ? stage : sample->GetFrame();
}

// CPU work reads the plain frame; the GPU types take the GPU-friendly one where it exists.
std::shared_ptr<AVFrame> GetBestFrame(const std::shared_ptr<zor::MediaSample>& sample, lumo::eComputeType type) {
  CHECK(type == lumo::eComputeType::VULKAN || type == lumo::eComputeType::CUDA || type == lumo::eComputeType::CPU);
  if (type == lumo::eComputeType::CPU) return sample->GetFrame();
  return StageOrFrame(sample);
}

// Widens three floats per pixel to four and reverses their order: (0.9, 1.0, 1.1) is written as
// 1.1, 1.0, 0.9, 0. dst must have room for rows * cols * 4 floats.
void FloatMapFromFusionMap(const cv::Mat& map, float* dst) {
  CHECK_EQ(map.type(), CV_32FC3);
  for (int r = 0; r < map.rows; ++r) {
    const cv::Vec3f* row = map.ptr<cv::Vec3f>(r);
    for (int c = 0; c < map.cols; ++c) {
      const size_t i = static_cast<size_t>(r) * map.cols + c;
      dst[4 * i] = row[c][2];
      dst[4 * i + 1] = row[c][1];
      dst[4 * i + 2] = row[c][0];
      dst[4 * i + 3] = 0.f;
    }
  }
}

// Sixteen bytes per pixel are the four floats that FloatMapFromFusionMap writes.
std::shared_ptr<ImageCPUData> FusionImage(const cv::Mat& ratio, ImageCPUData::Usage usage) {
  brenk::WritableBufferRef buffer(ratio.rows * ratio.cols * 16);
  FloatMapFromFusionMap(ratio, reinterpret_cast<float*>(buffer.WritableData()));
  return std::make_shared<ImageCPUData>(usage, brenk::ReadOnlyBufferRef(std::move(buffer)), ratio.cols, ratio.rows);
}

double ElapsedMs(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() /
         1000.0;
}

// The fusion reads 4:2:0 planes whose chroma is half the luma exactly; a frame with a side of odd
// length has no such planes. Pixel buffers are read by their own path.
bool OddSided420(const std::vector<std::shared_ptr<zor::MediaSample>>& samples) {
  for (const auto& sample : samples) {
    const AVFrame* f = sample->GetFrame().get();
    const bool planes420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P ||
                           f->format == AV_PIX_FMT_NV12 || f->format == AV_PIX_FMT_CUDA;
    // For a 1921 x 1080 frame, halving the width gives 960 chroma columns, which cover only 1920
    // luma columns.
    if (planes420 && (f->width % 2 != 0 || f->height % 2 != 0)) return true;
  }
  return false;
}

// FFmpeg returns a null name for a format it does not know, and a null pointer must not be turned
// into a std::string.
std::string FormatName(int format) {
  const char* name = format < 0 ? nullptr : av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name ? name : "null";
}

}  // namespace

StitchFusion::StitchFusion(int hwAccelFlags) : impl_(new StitchFusionImpl(hwAccelFlags)) {
  LOG(1) << "stitch fusion created: " << static_cast<const void*>(this);
}

StitchFusion::~StitchFusion() {
  delete impl_;
  LOG(1) << "stitch fusion destructed: " << static_cast<const void*>(this);
}

bool StitchFusion::Process(const std::shared_ptr<FrameTextureData>& frame, const cv::Mat& leftMap,
                           const cv::Mat& rightMap, Result& result) {
  return impl_->Process(frame, leftMap, rightMap, result);
}

void StitchFusion::SetDebug(int level, const std::string& path) {
  impl_->debugLevel_ = level;
  impl_->debugPath_ = path;
  // A level of 10 or more also turns on the timing log, which stays on when a lower level is set
  // later.
  if (level >= 10) impl_->perfTrace_ = true;
}

// Returns false for empty maps or a failed step, and result is then left untouched. Input that
// cannot be fused for its format returns true with neutral maps. A missing frame or sample is a
// caller error and trips a CHECK.
bool StitchFusionImpl::Process(const std::shared_ptr<FrameTextureData>& frameTexture, const cv::Mat& leftMap,
                               const cv::Mat& rightMap, StitchFusion::Result& result) {
  if (MapEmpty(leftMap) || MapEmpty(rightMap)) {
    LOG(3) << "image fusion fail, because left/right fisheye to sphere map is empty";
    return false;
  }
  CHECK(frameTexture != nullptr);
  Samples mediaSamples;
  for (const TextureData& td : frameTexture->GetTextureDatas()) mediaSamples.push_back(td.sample);
  CHECK(!mediaSamples.empty());
  for (const auto& sample : mediaSamples) {
    CHECK_NE(sample, nullptr);
    CHECK_NE(sample->GetFrame(), nullptr);
  }
  const zor::MediaSampleMeta meta = mediaSamples[0]->meta ? *mediaSamples[0]->meta : zor::MediaSampleMeta();
  // A repeated frame with the same maps gets the stored images again. If the maps have changed,
  // the fusion object is dropped, and SureInit below builds a new one.
  if (IsRepeatFrame(meta, lastSampleMeta_) && lastResult_.leftFusionMapData) {
    if (IsMapEqual(leftMap, lastLeftMap_) && IsMapEqual(rightMap, lastRightMap_)) {
      result = lastResult_;
      return true;
    }
    LOG(1) << "work around image fusion bug, reset fusion.";
    fusion_.reset();
    inited_ = false;
  }
  const int width = leftMap.cols, height = leftMap.rows;
  // This exit and the next leave the stored frame, maps and result as they were, so neutral maps
  // are never reused as a computed result.
  if (!CheckSamplesFormatSame(mediaSamples)) {
    LOG(2) << "5.7k input 2 frame format not equal, image fusion disable";
    GetEmptyFusionResult(result, width, height);
    return true;
  }
  if (OddSided420(mediaSamples)) {
    const AVFrame* f = mediaSamples[0]->GetFrame().get();
    LOG(2) << "4:2:0 frame of an odd side (" << f->width << "x" << f->height << "), image fusion disable";
    GetEmptyFusionResult(result, width, height);
    return true;
  }
  if (perfTrace_) LOG(1) << "[stitch fusion] performance trace ==>";
  const auto start = std::chrono::steady_clock::now();
  // The type comes first because its compute type decides which frame GetBestFrame picks.
  const FusionType type = ChooseFusionType(mediaSamples[0]);
  const std::shared_ptr<AVFrame> best = GetBestFrame(mediaSamples[0], std::get<0>(type));
  void* context = CudaUtil::CudaContextFromFrame(best.get());
  bool pushed = false;
  if (context) {
    if (cudaContext_ && cudaContext_ != context)
      LOG(2) << "frame cuda context changed, from " << cudaContext_ << " to:" << context;
    pushed = CudaUtil::CudaPushContext(context);
    cudaContext_ = context;
  }
  // Pops the CUDA context on each return path below, including the early ones, and only if the
  // push succeeded, so pushes and pops stay paired.
  struct PopGuard {
    bool pushed;
    ~PopGuard() {
      if (pushed) CudaUtil::CudaPopContext();
    }
  } guard{pushed};
  SureInit(width, height, best, type);
  // SureInit returns nothing; inited_ tells whether the fusion object can be used.
  if (!inited_) return false;
  if (perfTrace_) LOG(1) << "[stitch fusion] until Init: " << ElapsedMs(start);
  fusion_->SetFish2SphereMap(leftMap, rightMap);
  if (perfTrace_) LOG(1) << "[stitch fusion] until SetFish2SphereMap: " << ElapsedMs(start);
  cv::Mat leftRatio, rightRatio;
  if (!GetFusionMapFromFrame(mediaSamples, leftRatio, rightRatio)) return false;
  if (perfTrace_) LOG(1) << "[stitch fusion] until GetFusionMap: " << ElapsedMs(start);
  StitchFusion::Result out;
  out.leftFusionMapData = FusionImage(leftRatio, ImageCPUData::kFusionLeftMap);
  out.rightFusionMapData = FusionImage(rightRatio, ImageCPUData::kFusionRightMap);
  result = out;
  if (perfTrace_) LOG(1) << "[stitch fusion]    performance trace ==<< total:" << ElapsedMs(start);
  // Stored only after success, so a frame that failed is computed again when it is repeated. The
  // maps are cloned because assigning a cv::Mat shares its pixels: a caller refilling its map in
  // place would otherwise change the stored one too, and IsMapEqual would see no difference.
  lastSampleMeta_ = meta;
  lastResult_ = out;
  lastLeftMap_ = leftMap.clone();
  lastRightMap_ = rightMap.clone();
  return true;
}

// Two samples must agree both in the format of their frames and in that of their stage frames,
// because the later steps choose one pixel layout from the first sample. A single sample passes.
bool StitchFusionImpl::CheckSamplesFormatSame(const Samples& samples) const {
  if (samples.size() < 2) return true;
  const std::shared_ptr<AVFrame> s0 = samples[0]->GetStageFrame();
  const std::shared_ptr<AVFrame> s1 = samples[1]->GetStageFrame();
  // True exactly when one of the two stage frames is null.
  if (!s0 != !s1) {
    LOG(2) << "Unexpected: just have one nullptr between stageFrame0 and stageFrame1! Maybe caused by thread "
              "synchronize issue.";
    return false;
  }
  if (samples[0]->GetFrame()->format != samples[1]->GetFrame()->format) return false;
  if (s0 && s1) return s0->format == s1->format;
  return true;
}

// Writes 1 into all four floats of each pixel, a ratio that stands for no colour change. The
// images have the size of the input maps, as computed ones are requested to have.
void StitchFusionImpl::GetEmptyFusionResult(StitchFusion::Result& result, int width, int height) {
  auto make = [&](ImageCPUData::Usage usage) {
    brenk::WritableBufferRef buffer(width * height * 16);
    float* f = reinterpret_cast<float*>(buffer.WritableData());
    for (size_t i = 0; i < static_cast<size_t>(width) * height * 4; ++i) f[i] = 1.f;
    return std::make_shared<ImageCPUData>(usage, brenk::ReadOnlyBufferRef(std::move(buffer)), width, height);
  };
  result.leftFusionMapData = make(ImageCPUData::kFusionLeftMap);
  result.rightFusionMapData = make(ImageCPUData::kFusionRightMap);
}

// Derives compute type, pixel layout and colour range from the frame format. An unknown format
// gets layout -1, which GetMatFromMediaSamples later refuses with a log line.
StitchFusionImpl::FusionType StitchFusionImpl::ChooseFusionType(const std::shared_ptr<zor::MediaSample>& sample) const {
  const std::shared_ptr<AVFrame> seen = StageOrFrame(sample);
  // The Android hardware-buffer formats (Vulkan path) do not exist in this FFmpeg build.
  (void)seen;
  AVFrame* frame = sample->GetFrame().get();
  AVColorRange frameRange = frame->color_range;
  // A pixel buffer without a range on its frame has the range of its own type ('420f' full).
  if (frame->format == AV_PIX_FMT_VIDEOTOOLBOX && frameRange == AVCOL_RANGE_UNSPECIFIED) {
    AVPixelFormat sw = AV_PIX_FMT_NONE;
    AVColorRange typed = AVCOL_RANGE_UNSPECIFIED;
    if (zor::VideoFrameSwFormat(frame, &sw, &typed)) frameRange = typed;
  }
  // Only JPEG range counts as full, so an unspecified range is treated as limited. YUVJ420P and
  // the RGB formats below are full range whatever the frame says.
  const bool full = frameRange == AVCOL_RANGE_JPEG;
  const auto range = full ? lumo::eColorRange::FULL : lumo::eColorRange::LIMITED;
  switch (frame->format) {
    case AV_PIX_FMT_YUV420P: return {lumo::eComputeType::CPU, lumo::ePixelFormat::YUV420, range};
    case AV_PIX_FMT_YUVJ420P: return {lumo::eComputeType::CPU, lumo::ePixelFormat::YUV420, lumo::eColorRange::FULL};
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_CUDA:
    case AV_PIX_FMT_VIDEOTOOLBOX: return {lumo::eComputeType::CPU, lumo::ePixelFormat::NV12, range};
    case AV_PIX_FMT_RGB24: return {lumo::eComputeType::CPU, lumo::ePixelFormat::RGB24, lumo::eColorRange::FULL};
    case AV_PIX_FMT_RGBA: return {lumo::eComputeType::CPU, lumo::ePixelFormat::RGBA32, lumo::eColorRange::FULL};
    default: return {lumo::eComputeType::CPU, static_cast<lumo::ePixelFormat>(-1), lumo::eColorRange::FULL};
  }
}

// Keeps the fusion object as long as format, range, colour space and map size stay the same, and
// rebuilds it when one of them changes. Success is reported through inited_.
void StitchFusionImpl::SureInit(int width, int height, const std::shared_ptr<AVFrame>& frame, const FusionType& type) {
  int format = frame->format;
  int range = frame->color_range;
  const int space = frame->colorspace;
  // For a CUDA frame processed elsewhere, the software format and range inside it are what gets
  // compared. copyCudaToHost_ tells GetMatFromMediaSamples to download such frames.
  if (format == AV_PIX_FMT_CUDA && computeType_ != lumo::eComputeType::CUDA) {
    AVPixelFormat f = AV_PIX_FMT_NONE;
    AVColorRange r = AVCOL_RANGE_UNSPECIFIED;
    if (zor::VideoFrameSwFormat(frame.get(), &f, &r)) {
      format = f;
      range = r;
    }
    copyCudaToHost_ = true;
  }
  if (format != frameFormat_ || range != frameColorRange_ || space != frameColorSpace_ || width != mapWidth_ ||
      height != mapHeight_) {
    fusion_.reset();
    inited_ = false;
  }
  // An object whose Open or Init failed also stays here with inited_ false, so frames with the
  // same properties fail at once instead of opening it again.
  if (fusion_) return;
  computeType_ = std::get<0>(type);
  pixelFormat_ = std::get<1>(type);
  colorRange_ = std::get<2>(type);
  // Any colour space other than BT.709, an unspecified one included, is read as BT.601.
  yuvEncode_ = space == AVCOL_SPC_BT709 ? lumo::eYuvEnc::BT709 : lumo::eYuvEnc::BT601;
  LOG(1) << "Stitch Fusion accel type:" << computeType_ << ", format:" << lumo::PixelFormat2Str(pixelFormat_);
  frameFormat_ = format;
  frameColorRange_ = range;
  frameColorSpace_ = space;
  mapWidth_ = width;
  mapHeight_ = height;
  fusion_ = std::make_shared<lumo::FisheyeImageFusion>();
  lumo::aError e = fusion_->Open(lumo::ImageFusion2::ALGO_MGP, computeType_);
  if (e.code != 0) {
    LOG(3) << "Stitch Fusion open fail, error:" << e;
    return;
  }
  e = fusion_->Init(width, height);
  if (e.code != 0) {
    LOG(3) << "Stitch Fusion init fail, error:" << e;
    return;
  }
  fusion_->SetPixelFormat(pixelFormat_);
  fusion_->SetColorRange(colorRange_);
  fusion_->SetYuvEncode(yuvEncode_);
  inited_ = true;
}

// Picks the way to the pixels by compute type. On the CPU, VideoToolbox frames go through their
// pixel buffers and the others through cv::Mat views. Looking at the first sample is enough, since
// CheckSamplesFormatSame has already compared the formats.
bool StitchFusionImpl::GetFusionMapFromFrame(const Samples& samples, cv::Mat& left, cv::Mat& right) {
  switch (computeType_) {
    case lumo::eComputeType::CPU: {
      if (samples[0]->GetFrame()->format == AV_PIX_FMT_VIDEOTOOLBOX) {
        std::vector<CVPixelBufferRef> buffers;
        GetCVPixelBuffer(samples, buffers);
        if (buffers.empty()) {
          LOG(3) << "acquire CVPixelBuffer failed.";
          return false;
        }
        if (!GetFustionMapFromCVPixelBuffer(buffers, left, right)) {
          LOG(3) << "stitch fusion use cpu with CVPixelBuffer getFusionMap fail";
          return false;
        }
        return true;
      }
      std::vector<std::vector<cv::Mat>> mats;
      if (!GetMatFromMediaSamples(samples, mats)) return false;
      if (mats.empty()) {
        LOG(3) << "acquire Input Mat failed.";
        return false;
      }
      if (!GetFusionMapFromMat(mats, left, right)) {
        LOG(3) << "stitch fusion use cpu with cv::mat getFusionMap fail";
        return false;
      }
      return true;
    }
    case lumo::eComputeType::VULKAN: {
      std::vector<void*> buffers;
      GetAHardwareBuffer(samples, buffers);
      LOG(3) << "acquire AHardwareBuffer failed.";
      return false;
    }
    case lumo::eComputeType::CUDA: return true;
    default: CHECK(false) << "unsupport compute type:" << computeType_; return false;
  }
}

void StitchFusionImpl::GetAHardwareBuffer(const Samples& samples, std::vector<void*>&) const {
  for (const auto& sample : samples) (void)StageOrFrame(sample);
}

void StitchFusionImpl::GetCVPixelBuffer(const Samples& samples, std::vector<CVPixelBufferRef>& buffers) const {
  for (const auto& sample : samples) {
    const std::shared_ptr<AVFrame> frame = StageOrFrame(sample);
    // FFmpeg keeps the CVPixelBufferRef of a VideoToolbox frame in data[3]. It is not retained
    // here, so the frames must outlive the list.
    if (frame && frame->format == AV_PIX_FMT_VIDEOTOOLBOX && frame->data[3])
      buffers.push_back(reinterpret_cast<CVPixelBufferRef>(frame->data[3]));
  }
}

// Two buffers use the pairwise overload and one buffer the single-image overload; any other count
// trips the CHECK.
bool StitchFusionImpl::GetFustionMapFromCVPixelBuffer(const std::vector<CVPixelBufferRef>& buffers, cv::Mat& left,
                                                      cv::Mat& right) {
  lumo::aError e;
  if (buffers.size() == 2)
    e = fusion_->GetColorRatioMap(buffers[0], buffers[1], left, right);
  else if (buffers.size() == 1)
    e = fusion_->GetColorRatioMap(buffers[0], left, right);
  else
    CHECK(buffers.size() == 2) << "input CVPixelBuffer error, 57k must input 2 CVPixelBuffer";
  return e.code == 0;
}

// Makes one list of matrices per sample, a matrix for each plane. They are views over the frame's
// memory, so no pixels are copied and the frame must stay alive while they are used.
bool StitchFusionImpl::GetMatFromMediaSamples(const Samples& samples, std::vector<std::vector<cv::Mat>>& mats) {
  for (size_t i = 0; i < samples.size(); ++i) {
    std::shared_ptr<AVFrame> frame = GetBestFrame(samples[i], computeType_);
    if (copyCudaToHost_ && frame->format == AV_PIX_FMT_CUDA) {
      std::shared_ptr<AVFrame> host = zor::CopyCUDAFrameToHost(frame);
      // The host copy is held in a member because the local pointer ends with this loop pass,
      // while the matrices over its planes are read later.
      if (i < 2) hostFrames_[i] = host;
      // An empty list with a true return is how a failed download is passed on;
      // GetFusionMapFromFrame logs it and returns false.
      if (!host) {
        mats.clear();
        return true;
      }
      frame = host;
    }
    auto view = [&](int rows, int cols, int type, int plane) {
      // Rows may be padded, so the line size is the step: at width 1920 and line size 2048, the
      // second row starts at byte 2048. Without a positive line size the rows are taken as packed.
      const size_t step = frame->linesize[plane] > 0 ? static_cast<size_t>(frame->linesize[plane]) : cv::Mat::AUTO_STEP;
      return cv::Mat(rows, cols, type, frame->data[plane], step);
    };
    const int h = frame->height, w = frame->width;
    std::vector<cv::Mat> entry;
    switch (pixelFormat_) {
      case lumo::ePixelFormat::RGB24: entry = {view(h, w, CV_8UC3, 0)}; break;
      case lumo::ePixelFormat::RGBA32: entry = {view(h, w, CV_8UC4, 0)}; break;
      case lumo::ePixelFormat::YUV420:
        // A 1920 x 1080 frame has 960 x 540 chroma planes. Process has already turned away odd
        // sides, so the halving loses nothing.
        entry = {view(h, w, CV_8UC1, 0), view(h / 2, w / 2, CV_8UC1, 1), view(h / 2, w / 2, CV_8UC1, 2)};
        break;
      // NV12 interleaves its two chroma values in one plane, hence a single matrix with two
      // channels.
      case lumo::ePixelFormat::NV12: entry = {view(h, w, CV_8UC1, 0), view(h / 2, w / 2, CV_8UC2, 1)}; break;
      default:
        LOG(3) << "unsupport format:" << FormatName(frame->format);
        mats.clear();
        return false;
    }
    mats.push_back(entry);
  }
  return true;
}

// Chooses the overload by the number of samples, as for pixel buffers. An error code of 0 is
// success, and left and right are to be used only then.
bool StitchFusionImpl::GetFusionMapFromMat(const std::vector<std::vector<cv::Mat>>& mats, cv::Mat& left,
                                           cv::Mat& right) {
  lumo::aError e;
  if (mats.size() == 2)
    e = fusion_->GetColorRatioMap(mats[0], mats[1], left, right);
  else if (mats.size() == 1)
    e = fusion_->GetColorRatioMap(mats[0], left, right);
  else
    CHECK(mats.size() == 2) << "input frame error, 57k must input 2 mat";
  return e.code == 0;
}

}  // namespace kovrender

// The state and steps behind DynamicStitcher: blender choice and feeding,
// stillwake maps, the asynchronous worker and the map images.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <opencv2/core.hpp>

#include "SeamlessBlender.h"
#include "asset/media_sample.h"
#include "dynamic_stitcher.h"
#include "llog.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace Torvik {
class Gfx;
}
namespace brenk {
class DispatchQueue2;
}
namespace stillwake {
class MultiStillwakeSystem;
}
namespace zor {
namespace stitcher {
class AsyncMapUpdater;
}
using Timer = std::chrono::steady_clock::time_point;
}  // namespace zor

namespace kovrender {

inline int64_t ElapsedUs(const zor::Timer& start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}
// Rounds down: 30,999 microseconds give 30 ms.
inline int64_t ElapsedMs(const zor::Timer& start) { return ElapsedUs(start) / 1000; }

class SequenceStabilizer;
class SingleGyroStabilizer;

class StitcherImpl {
 public:
  // One frame's work order, complete in itself so that the worker need not read the render
  // thread's stillwake state.
  struct StitchInput {
    // One sample per texture; two mean that each lens has its own image.
    std::vector<std::shared_ptr<zor::MediaSample>> samples;
    zor::IdxTimed time;
    // Empty means stillwake was off for this frame, and RunTask chooses its path by that.
    cv::Mat stillwakeMap;
  };
  // What the worker hands to the render thread, in one of two forms: flow with its updater, or
  // finished maps. The matrices are copies, so the blender can go on working while they are read.
  struct AsyncResult {
    // Set together with the flow; sharing it keeps the updater alive even if the blender is
    // rebuilt meanwhile.
    std::shared_ptr<zor::stitcher::AsyncMapUpdater> mapUpdater;
    cv::Mat flowX, flowY;
    cv::Mat alpha;
    // Empty when the result carries flow; Process tells the two forms apart by leftMap.
    cv::Mat leftMap, rightMap;
    // False marks a failed stitch, on which Process refuses the frame.
    bool valid = false;
  };
  // The defaults double as the fallback for input that cannot be stitched dynamically.
  struct BlenderConfig {
    DynamicStitchType mode = DynamicStitchType::TEMPLATE;
    zor::BLENDERTYPE type = zor::NV12_CPU;
    bool stage = false;
    bool operator==(const BlenderConfig& o) const { return mode == o.mode && type == o.type && stage == o.stage; }
  };

  StitcherImpl(const std::string& lensOffset, int width, int height, double blendAngle, int hwFlags);
  ~StitcherImpl();

  void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer);
  void SetEnableStillwake(bool enable);
  bool IsInited() const;

  void InitCommon(bool twoInputs, int textureWidth, int textureHeight);
  void SureInit(const std::shared_ptr<FrameTextureData>& frame);
  bool Process(const std::shared_ptr<FrameTextureData>& frame, const zor::IdxTimed& time,
               DynamicStitcher::Result& result);
  // Replaces an input that is still waiting, so the worker skips frames instead of falling behind.
  void SendAsyncTask(const std::shared_ptr<StitchInput>& input);
  void RunTask();
  void Publish(const std::shared_ptr<AsyncResult>& result);
  static void* GetCudaContextFromSample(const std::shared_ptr<zor::MediaSample>& sample);

  // Blender.
  BlenderConfig ChooseBlenderConfig(const StitchInput& input) const;
  // Has to succeed before the blender is fed or read; with one lens it succeeds and leaves
  // blender_ null.
  bool SureInitBlender(const StitchInput& input);
  bool SetFrameToBlender(const StitchInput& input, const zor::Timer* timer);
  void GetMapFromBlender(bool twoInputs, cv::Mat* left, cv::Mat* right, cv::Mat* alpha, const zor::Timer* timer);
  bool BlenderToFlow(const StitchInput& input, cv::Mat& flowX, cv::Mat& flowY, cv::Mat& alpha);
  void GetTemplateStitchResult(const cv::Mat& templateMap, cv::Mat& left, cv::Mat& right, cv::Mat& alpha);
  bool SetStillwakeMapToBlender(const cv::Mat& map, const zor::Timer* timer);

  // Stillwake.
  void SureInitStillwake(int frameWidth, int frameHeight);
  std::optional<glm::quat> CalStillwakeMap(const zor::IdxTimed& time, cv::Mat& map, const zor::Timer* timer);
  bool StillwakeAndBlenderToMap(const std::shared_ptr<StitchInput>& input, cv::Mat& left, cv::Mat& right,
                                cv::Mat& alpha, std::optional<glm::quat>& rotation);
  bool StillwakeApplyToMapUpdaterAndGetMap(zor::stitcher::AsyncMapUpdater* updater, bool flowOnGpu, bool twoSamples,
                                           const cv::Mat& flowX, const cv::Mat& flowY, cv::Mat& left,
                                           cv::Mat& right);

  // Map images.
  std::shared_ptr<ImageCPUData> GetColorAdjustMap(int width, int height);
  std::shared_ptr<ImageCPUData> GetFisheyeAlphaMap(int width, int height, float blendAngle);

  // The sample's stage frame when asked and present, else its frame.
  std::shared_ptr<AVFrame> FrameOf(const std::shared_ptr<zor::MediaSample>& sample) const;
  void Trace(const zor::Timer* timer, const char* text) const;

  Torvik::Gfx* gfx_ = nullptr;
  bool commonInited_ = false;
  int hwFlags_;
  bool openCl2Supported_ = false;
  bool vulkanSupported_ = false;
  bool stillwakeVulkanSupported_ = false;
  bool stillwakeMetalSupported_ = false;
  std::string lensOffset_;
  int offsetVersion_;
  // Size of one lens map in pixels; stacked maps have lensCount_ times as many rows.
  int width_, height_;
  // In radians; converted to degrees when the blender is set up.
  double blendAngle_;
  bool droneFlag_ = false;
  // The mode asked for. stitchMode_ below is the one ChooseBlenderConfig settled on, which can
  // differ: a VIDEO request with one RGBA frame runs as IMAGE.
  DynamicStitchType reqStitchType_ = DynamicStitchType::TEMPLATE;
  DynamicStitchType stitchMode_ = DynamicStitchType::TEMPLATE;
  // Formats the current blender was built for; -1 stands for no frame, and a change leads to a
  // rebuild outside TEMPLATE.
  int frameFormat_ = -1, frameSwFormat_ = -1;
  zor::BLENDERTYPE blenderType_ = zor::NV12_CPU;
  std::unique_ptr<zor::stitcher::SeamlessBlender> blender_;
  // Made with the blender, and only in async mode.
  std::shared_ptr<zor::stitcher::AsyncMapUpdater> mapUpdater_;
  bool useStageFrame_ = false;
  int accuracyLevel_ = 0;
  std::shared_ptr<ImageCPUData> colorAdjustMap_;
  std::shared_ptr<ImageCPUData> fisheyeAlphaMap_;
  float fisheyeAlphaMapAngle_ = 0;
  // The last CUDA context seen on a frame; a plain pointer that this class does not free.
  void* cudaContext_ = nullptr;
  bool enableStillwake_ = false;
  std::shared_ptr<stillwake::MultiStillwakeSystem> stillwake_;
  std::shared_ptr<SequenceStabilizer> stabilizer_;
  std::shared_ptr<SingleGyroStabilizer> singleStabilizer_;
  int stabilizerVersion_ = 0;
  std::optional<glm::quat> stabQuat_;
  // Rewritten by the render thread in async mode; the worker gets a copy in StitchInput.
  cv::Mat stillwakeMap_;
  // Filled once by InitCommon, with the lenses stacked, and read afterwards as the template when
  // there is no stillwake map.
  cv::Mat staticDewarpMap_;
  int stillwakeSize_[2] = {0, 0};
  // Source time in ms of the last frame fed in VIDEO mode, used to notice jumps; -1 before the
  // first.
  double lastFrameSrcTimeMs_ = -1.0;
  // InitCommon turns this off again for TEMPLATE.
  bool asyncStitch_ = false;
  // Below 1 sends every new frame to the worker; N sends one in N.
  int stitchInterval_ = 0;
  ColdShoeMode coldShoeMode_{};
  bool blendRealTimeRunning_ = false;
  bool blendUsingFisheyeMask_ = false;
  bool blendDynamicAlphaFlag_ = false;
  StitchModeOfDIS stitchModeOfDIS_ = static_cast<StitchModeOfDIS>(1);
  bool beltImgIntensityAdjustFlag_ = false;
  OpticalFlowType opticalFlowType_ = OpticalFlowType::DYNAMICSTITCH;
  uint64_t frameCounter_ = 0;
  // Null in synchronous mode.
  std::shared_ptr<brenk::DispatchQueue2> queue_;
  // Guards pendingInput_ and inputReady_.
  std::mutex inputMutex_;
  std::shared_ptr<StitchInput> pendingInput_;
  bool inputReady_ = false;
  // Guards asyncResult_ and resultReady_. It is separate from blenderMutex_, so Process can fetch
  // the newest result while a stitch is running.
  std::mutex resultMutex_;
  std::condition_variable resultCond_;
  std::shared_ptr<AsyncResult> asyncResult_;
  // Set by the first Publish, valid or not, and left set; RunTask also reads it to decide on the
  // template pass.
  bool resultReady_ = false;
  // Belongs to lastResult_: both change together after a successful Process and let a repeated
  // frame be answered from the cache.
  zor::MediaSampleMeta lastSampleMeta_;
  DynamicStitcher::Result lastResult_;
  int debugLevel_ = 0;
  std::string debugPath_;
  bool perfTrace_ = false;
  bool blendOptimize_ = false;
  int lensCount_;
  // False with a blender_ present means its init failed.
  bool blenderInited_ = false;
  OpticalFlowResolutionLevel opticalFlowResolutionLevel_{};
  bool isYul3Selfie_ = false;
  bool isYul3BulletTime_ = false;
  bool policeCameraFlag_ = false;

  // Set when the offset gives no lens, or more than two without TEMPLATE: every Process is refused.
  bool refused_ = false;
  // Guards the blender, the map updater and the blender fields between the
  // render thread and the worker.
  mutable std::recursive_mutex blenderMutex_;
  // Whether blender_ exists, for IsInited without waiting on a running stitch.
  std::atomic<bool> hasBlender_{false};
  // Worker bookkeeping, read by tests: tasks that took a frame, tasks finished
  // with it, and the source times of the frames stitched.
  std::atomic<int> tasksRun_{0};
  std::atomic<int> tasksFinished_{0};
  // Guards stitchedMs_, which the worker appends to.
  std::mutex stitchedMutex_;
  std::vector<double> stitchedMs_;
};

}  // namespace kovrender

// The graphics facade of one engine context: sets up the drawing context,
// creates resources from setup records, runs passes, draws, reads back and
// blits, commits frames and destroys resources by label. Made not set up by
// AppContext; every operation but WaitFrameIdle belongs to the setup thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Gfx/GfxAttrs.h"
#include "Gfx/GfxFeature.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/GfxTypes.h"
#include "Gfx/Id.h"
#include "Gfx/MeshSetup.h"
#include "Gfx/PassSetup.h"
#include "Gfx/PipelineSetup.h"
#include "Gfx/ShaderSetup.h"
#include "Gfx/TextureSetup.h"
#include "Resource/ResourceLabel.h"

namespace Torvik {

class AppContext;

namespace _priv {
struct gfxState;
class glFence;
}  // namespace _priv

class Gfx {
 public:
  Gfx() = default;
  Gfx(const Gfx&) = delete;
  Gfx& operator=(const Gfx&) = delete;

  void SetAppContext(AppContext* context) { this->appContext = context; }
  AppContext* GetAppContext() const { return this->appContext; }
  // A second Setup without Discard is an assertion.
  void Setup(const Torvik::GfxSetup& setup);
  // Nothing happens when not set up.
  void Discard();
  // The graphics state exists.
  bool IsValid() const { return this->state != nullptr; }

  // 0: OpenGL.
  int32_t Backend() const { return 0; }
  // 0: texture rows start at the bottom.
  int32_t TextureCoordOrigin() const { return 0; }
  const Torvik::GfxSetup& GfxSetup() const;
  const Torvik::DisplayAttrs& DisplayAttrs() const;
  const Torvik::DisplayAttrs& PassAttrs() const;
  bool QueryFeature(GfxFeature::Code feature);
  // The display's GL context (a QOpenGLContext) that other engines share
  // objects with; null when not set up or without an offscreen context.
  void* NativeContext() const;
  int32_t QueryGPULimit(GPUCapability::CapabilityNumber number);

  // A new label, pushed and returned.
  ResourceLabel PushResourceLabel();
  void PushResourceLabel(ResourceLabel label);
  ResourceLabel PopResourceLabel();

  ResourceNativeInfo QueryResourceNativeInfo(const Id& id);
  // The default setup when the Id names no live resource.
  TextureSetup QueryTextureSetup(const Id& id);
  PassSetup QueryPassSetup(const Id& id);
  void WaitFinish();
  // Any thread: true when no frame is in flight; a negative timeout waits 10 hours.
  bool WaitFrameIdle(int32_t timeoutMs);

  // The display with the setup's default action, or with the given one.
  void BeginPass();
  void BeginPass(const PassAction& action);
  // The pass with its own default action; an invalid or stale Id is the
  // display with the setup's default action.
  void BeginPass(const Id& passId);
  // The pass, or the display when the Id names no live pass.
  void BeginPass(const Id& passId, const PassAction& action);
  void EndPass();
  void ApplyViewPort(int32_t x, int32_t y, int32_t width, int32_t height, bool originTopLeft = false);
  void ApplyDrawState(const DrawState& drawState);
  void applyUniformBlock(ShaderStage::Code bindStage, int32_t bindSlot, uint32_t layoutHash, const uint8_t* ptr,
                         int32_t byteSize);
  void Draw(int32_t primGroupIndex = 0, int32_t numInstances = 1);
  void Draw(const PrimitiveGroup& primGroup, int32_t numInstances = 1);
  // A stale Id is warned about and nothing is uploaded.
  void UpdateVertices(const Id& id, const void* data, int32_t numBytes);
  void UpdateIndices(const Id& id, const void* data, int32_t numBytes);
  void UpdateTexture(const Id& id, const void* data, const ImageDataAttrs& offsetsAndSizes);
  // Rows packed; an invalid pass Id reads the display.
  void ReadFrame(int32_t x, int32_t y, int32_t width, int32_t height, PixelFormat::Code format, void* buffer,
                 const Id& passId = Id::InvalidId(), int32_t attachmentIndex = 0);
  // Framebuffer-blit corners; an invalid Id is the display.
  void Blit(int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1, int32_t dstX0, int32_t dstY0, int32_t dstX1,
            int32_t dstY1, const Id& srcPass, const Id& dstPass);
  void CommitFrame();
  void ResetStateCache();

  // Queues the label's resources; they go at the next CommitFrame.
  void DestroyResources(ResourceLabel label);
  Id CreateResource(const TextureSetup& setup, const void* data = nullptr, int32_t size = 0);
  Id CreateResource(const MeshSetup& setup, const void* data = nullptr, int32_t size = 0);
  Id CreateResource(const ShaderSetup& setup, const void* data = nullptr, int32_t size = 0);
  Id CreateResource(const PipelineSetup& setup, const void* data = nullptr, int32_t size = 0);
  Id CreateResource(const PassSetup& setup, const void* data = nullptr, int32_t size = 0);
  // Shared by Locator (shaders) or by the full setup (pipelines); cached
  // resources live until Discard.
  Id CreateOrGetResourceFromCache(const ShaderSetup& setup);
  Id CreateOrGetResourceFromCache(const PipelineSetup& setup);

  // The back end, for the engine's own layers and tests.
  _priv::gfxState* State() const { return this->state; }

 private:
  friend class FenceSync;
  _priv::gfxState* state = nullptr;
  AppContext* appContext = nullptr;
  std::thread::id setupThread;
  bool frameInFlight = false;
  std::mutex frameMutex;
  std::condition_variable frameCond;
};

// The result of a CPU wait on a fence.
class SyncWaitState {
 public:
  enum Code : int32_t { ConditionSatisfied = 0, TimeoutExpired = 1, WaitFailed = 2, AlreadySignaled = 3 };
};

// A GPU fence of the facade.
class FenceSync {
 public:
  FenceSync();
  FenceSync(const FenceSync&) = delete;
  FenceSync& operator=(const FenceSync&) = delete;
  ~FenceSync();

  // Replaces any earlier fence; gfx is not used.
  void Singal(Gfx* gfx);
  // Needs a submitted fence, which the wait consumes.
  SyncWaitState::Code CpuWait(int64_t timeoutNs);
  bool IsSubmited() const;

 private:
  _priv::glFence* fence;
};

}  // namespace Torvik

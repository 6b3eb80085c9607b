// The per-frame stitch and fusion tasks of the export renderer.
#include <string>

#include "llog.h"
#include "render_exporter2_render.h"

namespace wrex::frender {

namespace {

// One line that identifies a unit by its times, segment and rotation; stitchTask logs it when a
// stitch fails.
std::string MetaText(const zor::MediaSampleMeta& m) {
  return " meta time clip " + std::to_string(m.cutsceneClipIndex) + " meta src " + std::to_string(m.srcTimeMs) +
         " src progress " + std::to_string(m.srcProgressTimeMs) + " media " + std::to_string(m.mediaTimeMs) +
         " segment (" + std::to_string(m.srcIdxTimed.segmentIndex) + "," + std::to_string(m.srcIdxTimed.timeMs) +
         ") seg clip src " + std::to_string(m.srcIdxTimed.clipTimeMs) + " rotate " + std::to_string(m.rotation);
}

}  // namespace

// Returns at once: the stitch runs later on the first queue. The task holds `input` by shared
// pointer but `this` as a plain pointer, so this object must outlive the queued tasks.
void RenderExporter2Render::StartAsyncStitch(const std::shared_ptr<RenderInput>& input, bool colorAdjust,
                                             bool optStitch) {
  CHECK(dynamicSitichQueue_ != nullptr) << "StartAsyncStitch dynamicSitichQueue_ nullptr";
  // Not used here, but stitchTask adds to this queue, so both must exist before a unit is queued.
  CHECK(imageFusionQueue_ != nullptr) << "StartAsyncStitch imageFusionQueue_ nullptr";
  dynamicSitichQueue_->AddAsyncTask([this, input, colorAdjust, optStitch] { stitchTask(input, colorAdjust, optStitch); });
}

// Publishes one stitch result per unit and, with fusion on, one fusion result, whether the stitch
// worked, failed or was cancelled. The getters wait for these results, so a path that skipped one
// would leave the render thread waiting.
void RenderExporter2Render::stitchTask(const std::shared_ptr<RenderInput>& input, bool colorAdjust, bool optStitch) {
  std::vector<kovrender::TextureData> entries;
  for (const auto& sample : input->samples_) entries.push_back({nullptr, sample, 0});
  auto frame = std::make_shared<kovrender::FrameTextureData>(entries);
  const zor::MediaSampleMeta& meta = input->Meta();
  const zor::IdxTimed time = meta.srcIdxTimed;

  auto stitchRes = std::make_shared<StitchResult>();
  auto fusionRes = std::make_shared<FusionResult>();
  auto colorRes = std::make_shared<ColorAdjustResult>();
  auto optRes = std::make_shared<OptStitchResult>();

  kovrender::DynamicStitcher::Result result;
  // After a cancel the unit's results are published empty: a render waiting for them ends.
  if (!cancelled_ && dynamicStitcher_ && dynamicStitcher_->Process(frame, time, result)) {
    stitchRes->result = result;
    if (hasFusion_) {
      cv::Mat map1, map2;
      kovrender::DynamicStitcher::StitchMapFromImageCPUData(result.uvMap.get(), frame->GetTextureDataCount() >= 2,
                                                            map1, map2);
      // Fusion goes on behind the stitch, so the next unit's stitch need not wait for it.
      imageFusionQueue_->AddAsyncTask([this, frame, map1, map2, fusionRes] { fusionTask(frame, map1, map2, fusionRes); });
    }
    if (colorAdjust && !colorAdjustMapDone_) {
      colorRes->map = dynamicStitcher_->GetColorAdjustMap(colorAdjustMapWidth_, colorAdjustMapHeight_);
      if (!colorRes->map) LOG(3) << " get color adjust null";
    }
    if (optStitch && !optStitchMapDone_) {
      optRes->map = dynamicStitcher_->GetFisheyeAlphaMap(alphaMapWidth_, alphaMapHeight_, alphaMapOcclusionRate_);
      if (!optRes->map) LOG(3) << " get opt stitch null";
    }
  } else {
    if (!cancelled_) LOG(3) << "dynamicStitcher_ process error " << MetaText(meta) << " force add empty fusionRes";
    // Through the fusion queue, behind the fusion tasks of the units before it.
    if (hasFusion_) imageFusionQueue_->AddAsyncTask([this, fusionRes] { SetFusionResult(fusionRes); });
  }
  // The done flag is set only after publishing. Setting it where the map is computed would make
  // this test fail, and the map would never be handed over. A null map is published too, which
  // ends the wait for it.
  if (colorAdjust && !colorAdjustMapDone_) {
    SetColorAdjustResult(colorRes);
    colorAdjustMapDone_ = true;
  }
  if (optStitch && !optStitchMapDone_) {
    SetOptStitchResult(optRes);
    optStitchMapDone_ = true;
  }
  // Comes last: once the stitch result is out, the one-time maps due with this unit are already
  // published.
  SetStitchResult(stitchRes);
}

// Runs on the fusion queue. A cancel, a missing fusion object or a failed process leaves `res`
// empty, but it is published all the same, so the results stay one per unit.
void RenderExporter2Render::fusionTask(const std::shared_ptr<kovrender::FrameTextureData>& frame, const cv::Mat& map1,
                                       const cv::Mat& map2, const std::shared_ptr<FusionResult>& res) {
  kovrender::StitchFusion::Result result;
  if (!cancelled_ && stitchFusion_ && stitchFusion_->Process(frame, map1, map2, result))
    res->result = result;
  else if (!cancelled_)
    LOG(3) << "stitch fusion process error ";
  SetFusionResult(res);
}

}  // namespace wrex::frender

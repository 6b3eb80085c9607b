// The processor road of stitched units: the unit's frame and maps drawn by
// CpuStitchRoad instead of uploaded and drawn through GL.
#include "llog.h"
#include "render_exporter2_render.h"

namespace wrex::frender {

bool RenderExporter2Render::cpuStitchUnit(const std::shared_ptr<RenderInput>& input, int width, int height,
                                          FErrorPtr& result) {
  result = kWrexNoError;
  if (stitchRoad_ == StitchRoad::kGl || (stitchRoad_ == StitchRoad::kAuto && !softwareRenderer_)) return false;
  const glm::vec4 full(0.0f, 0.0f, float(width), float(height));
  const bool fullView =
      RenderExport2OffscreenRender::CropViewport(width, height, offscreenRender_->ViewportCropRect()) == full;
  const auto geometry = fullView ? CpuStitchGeometryOf(offscreenRender_->GetRootRenderModel().get(), width, height)
                                 : std::nullopt;
  std::shared_ptr<zor::MediaSample> frame;
  CpuStitchMaps maps;
  if (input->noFrame_) {
    // The frame shown last went through GL: so does this unit.
    if (!cpuFrame_) return false;
    if (!geometry) {
      // The frame shown last was drawn here and never uploaded.
      result = glDrawOfCpuFrame(input, width, height, cpuFrame_, cpuMaps_);
      return true;
    }
    frame = cpuFrame_;
    maps = cpuMaps_;
  } else {
    if (!geometry || input->samples_.size() != 1 || !CpuStitchTakes(*geometry, *input->samples_.front(), format_)) {
      cpuFrame_.reset();
      return false;
    }
    frame = input->samples_.front();
    // The unit's results in the order attachMaps takes them; null only after a cancel.
    std::shared_ptr<StitchResult> stitch;
    GetStitchResult(stitch);
    if (!stitch) return true;
    std::shared_ptr<FusionResult> fusion;
    if (hasFusion_) {
      GetFusionResult(fusion);
      if (!fusion) return true;
    }
    if (stitch->result) {
      maps.uv = stitch->result->uvMap;
      maps.alpha = stitch->result->alphaMap;
    }
    if (fusion && fusion->result) {
      maps.leftFusion = fusion->result->leftFusionMapData;
      maps.rightFusion = fusion->result->rightFusionMapData;
    }
  }
  if (cancelled_) return true;
  std::shared_ptr<zor::MediaSample> out;
  GetDstMediaSample(width, height, out);
  if (!out->GetFrame()) {
    result = setLastError(NewWrexError(-1, "", kDomain));
    return true;
  }
  if (!cpuStitch_) cpuStitch_ = std::make_unique<CpuStitchRoad>();
  if (!cpuStitch_->Draw(*geometry, *frame->GetFrame(), maps, *out->GetFrame())) {
    // Maps missing or of another size: the unit goes through GL with the maps it has.
    LOG(3) << " cpu stitch road: maps missing or of another size, unit drawn through GL";
    result = glDrawOfCpuFrame(input, width, height, frame, maps);
    return true;
  }
  cpuFrame_ = frame;
  cpuMaps_ = maps;
  ++cpuStitched_;
  if (!cancelled_) renderOutputCallback_(out, false);
  return true;
}

FErrorPtr RenderExporter2Render::glDrawOfCpuFrame(const std::shared_ptr<RenderInput>& input, int width, int height,
                                                  const std::shared_ptr<zor::MediaSample>& frame,
                                                  const CpuStitchMaps& maps) {
  const auto sample = frame;
  const CpuStitchMaps held = maps;
  cpuFrame_.reset();
  undrawnFrame_.reset();
  if (!queueSampleGroup(sequenceSource_, {sample}, {})) return setLastError(UploadError({sample}));
  const auto group = sequenceSource_->GetPresentingFrameGroup();
  if (!group || group->GetFrameTextures().empty()) return setLastError(NewWrexError(-1, "", kDomain));
  kovrender::FrameTextureData& texture = *group->GetFrameTextures().front();
  for (const auto& map : {held.uv, held.alpha, held.leftFusion, held.rightFusion})
    if (map && !texture.HasSideData(map->GetUsage())) texture.AddSideData(map);
  offscreenRender_->UpdateFrameGroup(group);
  return renderOut(input, width, height, group);
}

}  // namespace wrex::frender

// An RGBA image (the dashboard) drawn over the frame by the plane post render.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "named_filter.h"

namespace wrex::frender {

class OverlayFilter : public kovrender::InputSlotFilter {
  KOV_FILTER_NAMES
  // RGBA, rows top to bottom, width x height x 4 bytes.
  struct OverlayData {
    std::vector<uint8_t> rgba;
    int32_t width = 0;
    int32_t height = 0;
  };

  OverlayFilter();
  ~OverlayFilter() override;

  // Refuses (false, error line) bytes whose count is not width x height x 4.
  bool SetOverlayData(const std::vector<uint8_t>& rgba, int32_t& width, int32_t& height);
  bool UpdateOverlayImage();
  const std::shared_ptr<OverlayData>& GetOverlayData() const { return overlayData_; }
  Torvik::ResourceLabel OverlayLabel() const { return overlayLabel_; }

  void ApplyParams() override;
  Torvik::ShaderSetup GetShaderSetup() override;
  void ReleaseResources() override;

 private:
  Torvik::ResourceLabel overlayLabel_ = Torvik::InvalidResourceLabel;
  Torvik::TextureSetup overlaySetup_;
  std::shared_ptr<OverlayData> overlayData_;
};

}  // namespace wrex::frender

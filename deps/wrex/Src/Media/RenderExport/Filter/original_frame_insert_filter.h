// First filter when the export has freeze segments: each freeze or repeat unit
// becomes its count of units (interpolated or copied) before rendering.
#pragma once

#include <memory>

#include "export_filter.h"
#include "filter_post_process.h"
#include "frame_insert.h"
#include "frame_mapper_manager.h"
#include "render_input_base.h"

namespace wrex {

class OriginalFrameInsertFilter : public ExportFilter<InputUnit>, public FrameMapperManager, public FilterPostProcess {
 public:
  explicit OriginalFrameInsertFilter(int queueCapacity);
  ~OriginalFrameInsertFilter() override;

  void SetNextFiler(const std::shared_ptr<ExportFilter<InputUnit>>& next) { nextFilter_ = next; }

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  FErrorPtr Filter(const std::shared_ptr<InputUnit>& unit) override;
  FErrorPtr FilterClipEnd(int clipIndex) override;
  FErrorPtr End() override;
  void FilterCancel() override;

 private:
  void UnitTask(const std::shared_ptr<InputUnit>& unit);
  void ClipEndTask(int clipIndex);

  std::shared_ptr<ExportFilter<InputUnit>> nextFilter_;
  std::shared_ptr<FrameInsert> originalFrameInsert_;
};

}  // namespace wrex

// One rendered frame (or one mixed audio block) on its way from the renderer to
// the writer, with the bookkeeping carried over from its input unit.
#pragma once

#include <cstdint>
#include <memory>

#include "asset/media_sample.h"
#include "llog.h"
#include "render_input_base.h"

namespace wrex {

class OutputUnit {
 public:
  OutputUnit(const std::shared_ptr<zor::MediaSample>& sample, bool isCutscene)
      : sample_(sample), isCutscene_(isCutscene) {
    CHECK(sample != nullptr) << " output unit sample null ";
    CHECK(sample->GetFrame() != nullptr) << " output unit frame null ";
  }

  int GetFrameInsertNum() const {
    CHECK(insertInfo_ != nullptr) << " GetFrameInsertNum insert cnt ";
    CHECK(insertInfo_->frameInsertNum > 0) << " error GetFrameInsertNum " << insertInfo_->frameInsertNum;
    return insertInfo_->frameInsertNum;
  }
  bool HasFrameInsert() const { return insertInfo_ && insertInfo_->frameInsertNum > 0; }
  // Video when the frame has a picture; audio blocks have width and height 0.
  bool IsVideo() const { return sample_->GetFrame()->width >= 1 && sample_->GetFrame()->height > 0; }

  std::shared_ptr<zor::MediaSample> sample_;
  bool isCutscene_ = false;
  std::shared_ptr<InsertInfo> insertInfo_;
  int32_t frameInsertCnt_ = -1;
  bool renderFlag_ = false;
};

}  // namespace wrex

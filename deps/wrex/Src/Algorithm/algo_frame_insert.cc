/*
 * Passes frame pairs to lumo::FrameInterp after checking that their sizes match; a mismatch is a
 * caller error and aborts. SetImageType must come before SetFrame or PanoImageInterp, since both
 * hand over the stored layout code, which starts at 0. GetInterpImage works on the pair from the
 * last SetFrame, while PanoImageInterp takes its own pair.
 */
#include "algo_frame_insert.h"

#include "frame_interp.h"
#include "llog.h"

namespace wrex {

AlgoFrameInsert::AlgoFrameInsert() : interp_(std::make_shared<lumo::FrameInterp>()) {
  LOG(1) << " AlgoFrameInsert construct " << this;
}

AlgoFrameInsert::~AlgoFrameInsert() {
  if (interp_)
    LOG(1) << " AlgoFrameInsert destruct " << static_cast<const void*>(interp_.get());
  else
    LOG(1) << " AlgoFrameInsert destruct null";
  interp_.reset();
}

void AlgoFrameInsert::SetImageType(ExMatColorType2 type) {
  if (type == EX_MAT_COLOR_RGBA)
    imageType_ = 4;
  else if (type == EX_MAT_COLOR_I420)
    imageType_ = 2;
  else
    CHECK(false) << " error imageType " << int(type);
}

void AlgoFrameInsert::SetFrame(cv::Mat& image1, cv::Mat& image2) {
  CHECK(image1.cols == image2.cols) << " cols mismatch " << image1.cols << " != " << image2.cols;
  CHECK(image1.rows == image2.rows) << " rows mismatch " << image1.rows << " != " << image2.rows;
  interp_->setFrame(image1, image2, imageType_);
}

// The library takes count before index, the reverse of this wrapper.
void AlgoFrameInsert::GetInterpImage(int index, int count, cv::Mat& out) { interp_->getInterpImage(count, index, out); }

void AlgoFrameInsert::PanoImageInterp(cv::Mat& pano1, cv::Mat& pano2, int count,
                                      std::vector<cv::Mat>& panoInterpImages) {
  CHECK(pano1.cols == pano2.cols) << "pano cols mismatch " << pano1.cols << " != " << pano2.cols;
  CHECK(pano1.rows == pano2.rows) << "pano rows mismatch " << pano1.rows << " != " << pano2.rows;
  interp_->panoImageInterp(pano1, pano2, count, panoInterpImages, imageType_);
  // A negative count must give no images; cast directly, -1 would become a huge size_t.
  const size_t nInterFrames = count < 0 ? 0 : size_t(count);
  CHECK(nInterFrames == panoInterpImages.size())
      << " pano image interp size mismatch " << count << " != " << panoInterpImages.size();
}

}  // namespace wrex

#include "super.h"

#include <cstring>

#include "llog.h"

namespace lumo {
namespace block_flow {

int SuperRows(int height, int vb, int ratio, int pel, int level_count) {
  if (level_count <= 0) return 0;
  int rows = pel * pel * (height + 2 * vb);
  for (int k = 1; k < level_count; ++k) rows += LevelLength(height, ratio, vb, k) + 2 * vb;
  return rows;
}

bool BindSuperImages(const std::vector<cv::Mat>& list, int planes, GroupOfFrames* frames) {
  auto fits = [](const cv::Mat& m, int rows, int cols) {
    return m.type() == CV_8UC1 && m.dims == 2 && m.rows >= rows && m.cols >= cols;
  };
  bool ok = list.size() == 1 || list.size() == 3;
  if (ok) ok = fits(list[0], frames->LumaRows(), frames->LumaColumns());
  if (ok && list.size() == 3)
    ok = fits(list[1], frames->ChromaRows(), frames->ChromaColumns()) &&
         fits(list[2], frames->ChromaRows(), frames->ChromaColumns()) && list[2].step1() >= list[1].step1();
  if (!ok) {
    LOG(3) << "super error!";
    return false;
  }
  // The planes are read only; the binding needs writable pointers.
  auto* y = const_cast<unsigned char*>(list[0].data);
  if (list.size() == 1) {
    frames->Update(planes, y, static_cast<int>(list[0].step1()), nullptr, 0, nullptr, 0);
  } else {
    const int chroma_pitch = static_cast<int>(list[1].step1());
    frames->Update(planes, y, static_cast<int>(list[0].step1()), const_cast<unsigned char*>(list[1].data),
                   chroma_pitch, const_cast<unsigned char*>(list[2].data), chroma_pitch);
  }
  return true;
}

Super::Super(int width, int height, bool chroma, int hb, int vb, int level_count, int pel, int sub_pixel_filter)
    : hb_(hb),
      vb_(vb),
      pel_(pel),
      sub_pixel_filter_(sub_pixel_filter),
      width_(width),
      height_(height),
      ratio_x_(chroma + 1),
      ratio_y_(chroma + 1),
      chroma_(chroma),
      plane_mode_(chroma ? kPlanesYUV : kPlaneY) {
  const int r = ratio_x_;
  int largest = 0;
  while (LevelLength(height, r, vb, largest) >= 2 * r && LevelLength(width, r, hb, largest) >= 2 * r) ++largest;
  level_count_ = level_count >= 1 && level_count <= largest ? level_count : largest;

  super_width_ = width + 2 * hb;
  super_height_ = SuperRows(height, vb, r, pel, level_count_);
  if (chroma && level_count_ > 0 && (super_height_ - pel * pel * (height + 2 * vb)) % 2 != 0) ++super_height_;
  chroma_super_width_ = width / r + 2 * (hb / r);
  chroma_super_height_ = 0;
  if (level_count_ > 0) {
    chroma_super_height_ = pel * pel * (height / r + 2 * (vb / r));
    for (int k = 1; k < level_count_; ++k) chroma_super_height_ += LevelLength(height, r, vb, k) / r + 2 * (vb / r);
  }
  frames_ = std::make_unique<GroupOfFrames>(level_count_, width, height, pel, hb, vb, plane_mode_, r, r);
  frames_->setInterp(plane_mode_, sub_pixel_filter);
}

bool Super::FitsLevel0() const {
  // Without a whole-pixel plane (pel below 1) there is nothing to fill either.
  if (level_count_ < 1 || pel_ < 1) return false;
  if (pel_ != 2) return true;
  // Smallest extended plane each half-pixel filter set runs on.
  const int min_w = sub_pixel_filter_ == 0 ? 1 : sub_pixel_filter_ == 1 ? 3 : 4;
  const int min_h = sub_pixel_filter_ == 0 ? 1 : sub_pixel_filter_ == 1 ? 4 : 6;
  for (int bit : {kPlaneY, kPlaneU, kPlaneV}) {
    const Plane* p = frames_->GetFrame(0)->GetPlane(bit);
    if (p && (p->GetExtendedWidth() < min_w || p->GetExtendedHeight() < min_h)) return false;
  }
  return true;
}

void Super::GetFrame(const cv::Mat& image, std::vector<cv::Mat>& super_images) {
  if (!image.data || image.total() == 0 || image.dims == 0 || image.channels() > 1) {
    LOG(3) << "input image is empty or input channel is not equal to 1!";
    return;
  }
  // A negative border would give super images narrower and lower than the image.
  if (hb_ < 0 || vb_ < 0) {
    LOG(3) << "super clip borders must not be negative: " << hb_ << ", " << vb_;
    return;
  }
  const int rows = chroma_ ? image.rows * 2 / 3 : image.rows;
  if (image.cols != width_ || rows != height_ || !FitsLevel0()) {
    LOG(3) << "input image size error!";
    return;
  }
  // The chroma planes follow the luma rows packed two to a row, which a view
  // into a wider image does not have.
  if (chroma_ && image.step1() != static_cast<size_t>(image.cols)) {
    LOG(3) << "input image with chroma must not be a view into a wider image!";
    return;
  }
  super_images.resize(chroma_ ? 3 : 1);
  auto cleared = [](cv::Mat& m, int rows, int cols) {
    m.create(rows, cols, CV_8UC1);
    for (int y = 0; y < m.rows; ++y) std::memset(m.ptr(y), 0, static_cast<size_t>(m.cols));
  };
  cleared(super_images[0], super_height_, super_width_);
  if (chroma_)
    for (int i = 1; i < 3; ++i) cleared(super_images[i], chroma_super_height_, chroma_super_width_);
  const int p = static_cast<int>(image.step1());
  const unsigned char* y = image.data;
  const unsigned char* u = y + static_cast<std::ptrdiff_t>(p) * height_;
  const unsigned char* v = u + static_cast<std::ptrdiff_t>(p) * height_ / 4;
  if (chroma_) {
    frames_->Update(plane_mode_, super_images[0].data, static_cast<int>(super_images[0].step1()),
                    super_images[1].data, static_cast<int>(super_images[1].step1()), super_images[2].data,
                    static_cast<int>(super_images[2].step1()));
  } else {
    frames_->Update(plane_mode_, super_images[0].data, static_cast<int>(super_images[0].step1()), nullptr, 0,
                    nullptr, 0);
  }
  frames_->SetPlane(y, p, kPlaneY);
  if (chroma_) {
    frames_->SetPlane(u, p / 2, kPlaneU);
    frames_->SetPlane(v, p / 2, kPlaneV);
  }
  frames_->Reduce(plane_mode_);
  frames_->Pad(plane_mode_);
  frames_->Refine(plane_mode_);
}

}  // namespace block_flow
}  // namespace lumo

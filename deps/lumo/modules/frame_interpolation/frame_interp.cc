#include "frame_interp.h"

#include <iostream>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "block_flow.h"

namespace lumo {

FrameInterp::FrameInterp() = default;
FrameInterp::~FrameInterp() = default;

void FrameInterp::setFrame(cv::Mat& first, cv::Mat& second, int image_type) {
  flow_ready_ = false;
  image_type_ = image_type;
  switch (image_type) {
    case 0:
    case 1:
      prev_frame_ = first;
      next_frame_ = second;
      break;
    case 2:
      cv::cvtColor(first, prev_frame_, cv::COLOR_YUV2BGR_I420);
      cv::cvtColor(second, next_frame_, cv::COLOR_YUV2BGR_I420);
      break;
    case 4:
      first.convertTo(prev_frame_, CV_8U, 1, 0);
      second.convertTo(next_frame_, CV_8U, 1, 0);
      break;
    default:
      std::cout << "FrameInterp::setFrame() : invalid image format" << std::endl;
      return;
  }
}

void FrameInterp::computeFlow() {
  auto to_gray = [](const cv::Mat& frame, cv::Mat& gray) {
    switch (frame.channels()) {
      case 3:
        cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
        break;
      case 4:
        cv::cvtColor(frame, gray, cv::COLOR_BGRA2GRAY);
        break;
      case 1:
        frame.copyTo(gray);
        break;
      default:
        break;
    }
  };
  to_gray(prev_frame_, prev_gray_);
  to_gray(next_frame_, next_gray_);
  if (flow_engine_ == 1) {
    BlockFlow engine(prev_gray_.cols, prev_gray_.rows, false, 16, 0, false, 8, 150, 2);
    engine.GetSuperImages(prev_gray_, prev_super_);
    engine.GetSuperImages(next_gray_, next_super_);
    engine.ComputeFlow(prev_super_, next_super_, forward_flow_, true, true);
    engine.ComputeFlow(next_super_, prev_super_, backward_flow_, true, true);
  } else {
    cv::Ptr<cv::DISOpticalFlow> engine = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_ULTRAFAST);
    engine->calc(prev_gray_, next_gray_, forward_flow_);
    engine->calc(next_gray_, prev_gray_, backward_flow_);
  }
  if (release_gray_after_flow_) {
    prev_gray_.release();
    next_gray_.release();
  }
}

void FrameInterp::remapImage(cv::Mat& flow, const cv::Mat& image, float t, cv::Mat& out) {
  for (int y = 0; y < flow.rows; ++y) {
    cv::Vec2f* f = flow.ptr<cv::Vec2f>(y);
    for (int x = 0; x < flow.cols; ++x) f[x] = cv::Vec2f(f[x][0] * t + float(x), f[x][1] * t + float(y));
  }
  cv::remap(image, out, flow, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE, cv::Scalar(0));
  if (flow.empty()) return;
  const float r = 1.0f / t;
  for (int y = 0; y < flow.rows; ++y) {
    cv::Vec2f* f = flow.ptr<cv::Vec2f>(y);
    for (int x = 0; x < flow.cols; ++x) f[x] = cv::Vec2f((f[x][0] - float(x)) * r, (f[x][1] - float(y)) * r);
  }
}

void FrameInterp::getInterpImage(int n, int i, cv::Mat& out) {
  // Only an index inside the pair, on a pair of equal frames with a blend, gives a frame;
  // anything else leaves out and the flows as they are.
  if (i < 0 || i >= n) return;
  if (image_type_ != 0 && image_type_ != 1 && image_type_ != 2 && image_type_ != 4) return;
  if (prev_frame_.empty() || prev_frame_.size() != next_frame_.size() || prev_frame_.type() != next_frame_.type())
    return;
  if (!flow_ready_) {
    computeFlow();
    flow_ready_ = true;
  }
  const float t = float(i + 1) / float(n + 1);
  const float s = 1.0f - t;
  remapImage(backward_flow_, prev_frame_, t, prev_warped_);
  remapImage(forward_flow_, next_frame_, s, next_warped_);
  if (image_type_ == 2) {
    cv::addWeighted(prev_warped_, double(s), next_warped_, double(t), 0.0, blended_);
    cv::cvtColor(blended_, out, cv::COLOR_BGR2YUV_I420);
  } else {
    cv::addWeighted(prev_warped_, double(s), next_warped_, double(t), 0.0, out);
  }
}

void FrameInterp::frameInterpolation(const cv::Mat& first, const cv::Mat& second, float scale, int n,
                                     std::vector<cv::Mat>& list, int image_type) {
  switch (image_type) {
    case 0:
    case 1:
      frameInterpolation_RGB_RGBA(first, second, double(scale), n, list, 0);
      break;
    case 4:
      frameInterpolation_RGB_RGBA(first, second, double(scale), n, list, 4);
      break;
    case 2: {
      cv::Mat a, b;
      cv::cvtColor(first, a, cv::COLOR_YUV2BGR_I420);
      cv::cvtColor(second, b, cv::COLOR_YUV2BGR_I420);
      frameInterpolation_RGB_RGBA(a, b, double(scale), n, list, 0);
      for (cv::Mat& m : list) {
        cv::Mat yuv;
        cv::cvtColor(m, yuv, cv::COLOR_BGR2YUV_I420);
        m = yuv;
      }
      break;
    }
    default:
      std::cout << "FrameInterp::frameInterpolation(): unsupported format." << std::endl;
      break;
  }
}

void FrameInterp::frameInterpolation_RGB_RGBA(const cv::Mat& first, const cv::Mat& second, double scale, int n,
                                              std::vector<cv::Mat>& list, int image_type) {
  if (0.999999 < scale && scale < 1.000001) {
    small_prev_ = first;
    small_next_ = second;
  } else {
    cv::resize(first, small_prev_, cv::Size(int(first.cols * scale), int(first.rows * scale)), 0, 0, cv::INTER_AREA);
    cv::resize(second, small_next_, cv::Size(int(second.cols * scale), int(second.rows * scale)), 0, 0,
               cv::INTER_AREA);
  }
  const int gray_code = image_type == 0 ? cv::COLOR_RGB2GRAY : cv::COLOR_RGBA2GRAY;
  cv::cvtColor(small_prev_, prev_gray_, gray_code);
  cv::cvtColor(small_next_, next_gray_, gray_code);
  cv::Mat flow;
  if (flow_engine_ == 1) {
    BlockFlow engine(prev_gray_.cols, prev_gray_.rows, false, 16, 0, false, 8, 150, 2);
    engine.ComputeFlow(prev_gray_, next_gray_, flow, true, true);
  } else {
    cv::Ptr<cv::DISOpticalFlow> engine = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
    engine->calc(prev_gray_, next_gray_, flow);
  }
  cv::resize(flow, full_flow_, first.size(), 0, 0, cv::INTER_LINEAR);
  list.resize(size_t(std::max(n, 0)));
  for (int k = 1; k <= n; ++k) {
    const double t = double(k) / double(n + 1);
    cv::Mat scaled = full_flow_ / (scale / t);
    cv::Mat xmap, ymap;
    generateMap(scaled, xmap, ymap);
    cv::remap(first, list[k - 1], xmap, ymap, cv::INTER_LINEAR, cv::BORDER_REPLICATE, cv::Scalar(0));
  }
}

void FrameInterp::generateMap(const cv::Mat& flow, cv::Mat& xmap, cv::Mat& ymap) {
  const int rows = flow.rows, cols = flow.cols;
  xmap = cv::Mat::zeros(rows, cols, CV_32FC1);
  ymap = cv::Mat::zeros(rows, cols, CV_32FC1);
  xmap.setTo(-1.0f);
  float y = 0.f;
  for (int r = 0; r < rows; ++r, y += 1.f) {
    const cv::Vec2f* f = flow.ptr<cv::Vec2f>(r);
    float x = 0.f;
    for (int c = 0; c < cols; ++c, x += 1.f) {
      const int xt = int(double(x + f[c][0]) + 0.5);
      const int yt = int(double(y + f[c][1]) + 0.5);
      if (0 <= xt && xt < cols && 0 <= yt && yt < rows) {
        xmap.at<float>(yt, xt) = x;
        ymap.at<float>(yt, xt) = y;
      }
    }
  }
  auto valid = [&](int r, int c) { return xmap.at<float>(r, c) >= 0.f; };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (valid(r, c)) continue;
      int xl = 0, xr = cols - 1, yu = 0, yd = rows - 1;
      for (int k = c - 1; k >= 1; --k)
        if (valid(r, k)) {
          xl = k;
          break;
        }
      if (c == cols - 1) {
        xr = c;
      } else {
        for (int k = c + 1; k <= cols - 2; ++k)
          if (valid(r, k)) {
            xr = k;
            break;
          }
      }
      for (int k = r - 1; k >= 1; --k)
        if (valid(k, c)) {
          yu = k;
          break;
        }
      if (r == rows - 1) {
        yd = r;
      } else {
        for (int k = r + 1; k <= rows - 2; ++k)
          if (valid(k, c)) {
            yd = k;
            break;
          }
      }
      const float fx = xr != xl ? float(c - xl) / float(xr - xl) : 0.f;
      const float fy = yd != yu ? float(r - yu) / float(yd - yu) : 0.f;
      if (fx + fy == 0.f) {
        // No neighbour to weigh (the first pixel, or a one-pixel image): keep the own position.
        xmap.at<float>(r, c) = float(c);
        ymap.at<float>(r, c) = float(r);
        continue;
      }
      for (cv::Mat* m : {&xmap, &ymap}) {
        const float h = m->at<float>(r, xl) * (1.f - fx) + m->at<float>(r, xr) * fx;
        const float v = m->at<float>(yu, c) * (1.f - fy) + m->at<float>(yd, c) * fy;
        m->at<float>(r, c) = (h * fy + v * fx) / (fx + fy);
      }
    }
  }
}

void FrameInterp::BGRToNV12(const cv::Mat& source, cv::Mat& target) {
  cv::cvtColor(source, yuv_scratch_, cv::COLOR_RGB2YUV_I420);
  yuv_scratch_.copyTo(target);
  const size_t T = size_t(yuv_scratch_.rows) * size_t(yuv_scratch_.cols);
  if (T < 6) return;
  const uchar* s = yuv_scratch_.data;
  uchar* d = target.data;
  for (size_t k = 0; k < T / 6; ++k) {
    d[4 * T / 6 + 2 * k] = s[4 * T / 6 + k];
    d[4 * T / 6 + 2 * k + 1] = s[5 * T / 6 + k];
  }
}

}  // namespace lumo

#include "demosaic.h"

#include <tbb/parallel_for.h>

#include "bayer.h"
#include "dfpd_demosaic.h"
#include "ldi_demosaic.h"
#include "linear_demosaic.h"
#include "llog.h"
#include "rcd_demosaic.h"
#include "simple_demosaic.h"

namespace lumo {
namespace isp {

namespace {

// Returns null for a value outside the enum; Create rules that out beforehand, because it
// dereferences the result unchecked.
std::shared_ptr<DemosaicImpl> MakeImpl(Demosaic::Algo algo) {
  std::shared_ptr<DemosaicImpl> impl;
  int tile = 0;
  switch (algo) {
    case Demosaic::ALGO_RCD: impl = std::make_shared<RCDDemosaic>(); tile = 64; break;
    case Demosaic::ALGO_DFPD: impl = std::make_shared<DFPDDemosaic>(); tile = 128; break;
    case Demosaic::ALGO_SIMPLE: impl = std::make_shared<SimpleDemosaic>(); tile = 128; break;
    case Demosaic::ALGO_LDI: impl = std::make_shared<LDIDemosaic>(); tile = 256; break;
    case Demosaic::ALGO_LINEAR: impl = std::make_shared<LinearDemosaic>(); tile = 64; break;
  }
  if (impl) impl->tile_width = impl->tile_height = tile;
  return impl;
}

}  // namespace

std::shared_ptr<Demosaic> Demosaic::Create(zor::RAWTYPE raw_type, float white_level, Algo algo,
                                           OutputType output_type) {
  // The unsigned cast turns negative values into large ones, so one comparison covers both ends of
  // the range.
  if (static_cast<unsigned>(algo) > 4u) {
    LOG(3) << "lumo: not implemented yet.";
    return nullptr;
  }
  std::shared_ptr<DemosaicImpl> impl = MakeImpl(algo);
  impl->white_level = white_level;
  impl->raw_type = raw_type;
  GetFilterFromRawType(raw_type, &impl->filter);
  impl->output_type = output_type;
  return std::shared_ptr<Demosaic>(new Demosaic(std::move(impl)));
}

void Demosaic::Exec(cv::InputArray src, cv::OutputArray dst) { impl_->exec(src, dst); }

DemosaicImpl::~DemosaicImpl() = default;

// Calls preprocess, runCPU and postprocess in that order, and stops before the kernel if
// preprocess refuses the frame. A pair of UMats sets device 2, which the base preprocess rejects
// and for which runCPU is not called.
void DemosaicImpl::exec(cv::InputArray src_array, cv::OutputArray dst_array) {
  if (src_array.kind() == cv::_InputArray::MAT && dst_array.kind() == cv::_InputArray::MAT) {
    device = 0;
  } else if (src_array.kind() == cv::_InputArray::UMAT && dst_array.kind() == cv::_InputArray::UMAT) {
    device = 2;
  } else {
    LOG(3) << "lumo: Unknown input data type, or input out type not matching. ";
    return;
  }
  if (!preprocess(src_array, dst_array)) return;
  if (device == 0) runCPU();
  postprocess();
  if (!caller_dst_.empty()) {
    // caller_dst_ already has the frame's size and type, so copyTo writes into the caller's own
    // pixels instead of allocating. A kernel that replaces dst must keep both the same for this to
    // hold.
    dst.copyTo(caller_dst_);
    dst = caller_dst_;
    caller_dst_.release();
  }
}

bool DemosaicImpl::preprocess(cv::InputArray src_array, cv::OutputArray dst_array) {
  if (device != 0) {
    LOG(3) << "lumo: Data Type not supported. Make sure CUDA or OpenCL is enabled. ";
    return false;
  }
  cv::Mat in = src_array.getMat();
  if (in.type() != CV_16UC1) {
    LOG(3) << "lumo: input must be CV_16UC1";
    return false;
  }
  cv::Mat out = dst_array.getMat();
  if (out.data == nullptr || out.total() == 0) {
    // A colour with no photosite near a pixel is not written: a new result starts at 0.
    dst_array.create(in.rows, in.cols, CV_16UC3);
    out = dst_array.getMat();
    out.setTo(cv::Scalar::all(0));
  }
  if (out.type() != CV_16UC3 || out.rows != in.rows || out.cols != in.cols) {
    LOG(3) << "lumo: output must be CV_16UC3 with same size as input";
    return false;
  }
  // The kernels walk both images as dense arrays.
  src = in.isContinuous() ? in : in.clone();
  // Drops a target left over from a frame that ended early, for example by an exception, so this
  // frame is not copied into it.
  caller_dst_.release();
  if (out.isContinuous()) {
    dst = out;
  } else {
    caller_dst_ = out;
    // Cloned rather than newly allocated, so pixels a kernel leaves unwritten keep the caller's
    // values after the copy back.
    dst = out.clone();
  }
  height = in.rows;
  width = in.cols;
  return true;
}

int DemosaicImpl::whiteCeiling() const {
  // Written as a negation so that NaN also gives 0 and never reaches the cast. Otherwise 1023.7
  // gives 1023 and 70000 gives 65535.
  if (!(white_level > 0.f)) return 0;
  return white_level >= 65535.f ? 65535 : static_cast<int>(white_level);
}

// Leaves out untouched on a type or size mismatch. With filter 0x94949494, pixel (0, 0) is red and
// takes channel 2, while (1, 1) is blue and takes channel 0; output_type is not consulted, so the
// input must be in BGR order.
void DemosaicImpl::mosaic(const cv::Mat& in, cv::Mat& out) {
  if (in.type() != CV_16UC3 || out.type() != CV_16UC1 || out.size() != in.size()) return;
  const uint32_t code = filter;
  tbb::parallel_for(0, in.rows, [&](int y) {
    const uint16_t* s = in.ptr<uint16_t>(y);
    uint16_t* d = out.ptr<uint16_t>(y);
    for (int x = 0; x < in.cols; ++x) d[x] = s[x * 3 + 2 - ColorAt(code, y, x)];
  });
}

}  // namespace isp
}  // namespace lumo

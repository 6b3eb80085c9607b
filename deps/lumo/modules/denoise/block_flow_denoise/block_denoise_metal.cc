/*
 * Splits block denoising into a CPU motion search and a GPU merge that run side by side on
 * neighbouring frames. FlowStep computes the flow of the front record, SyncData uploads it and
 * moves the record to last_info_, and the next ProcessFlowMetalAsyncFast merges and downloads that
 * frame, so streamed output trails the search by one stage. SyncData has to run between stages,
 * when neither half is active. The textures in noise_txs_ and the pyramids in
 * noise_super_image_queue_ describe the same window and have to advance together, which GpuBranch
 * and SourceImageEnqueueFast do in the steady state.
 */
#include "block_denoise_metal.h"

#include <tbb/task_group.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <string>

#include "block_flow.h"
#include "cv_extract_yuv420p.h"
#include "cv_reinterpret_mat.h"
#include "llog.h"
#include "lumo_check.h"
#include "metal_blit_encoder.h"
#include "metal_buffer.h"
#include "metal_command_buffer.h"
#include "metal_compute_encoder.h"
#include "metal_context.h"
#include "metal_library.h"
#include "metal_texture.h"

namespace lumo {

namespace {

const MetalTextureUsage kReadWrite = MetalTextureUsage(3);

// expr is evaluated once, and the do/while wrapper makes the macro a single statement, which the
// unbraced loop in SyncData relies on.
#define LUMO_LOG_RETURN_ERROR(expr)         \
  do {                                      \
    aError lumo_err_ = (expr);              \
    if (!lumo_err_.ok()) {                  \
      LOG(3) << "lumo: " << lumo_err_;      \
      return lumo_err_;                     \
    }                                       \
  } while (0)

#define LUMO_LOG_RETURN_NULL(expr)          \
  do {                                      \
    aError lumo_err_ = (expr);              \
    if (!lumo_err_.ok()) {                  \
      LOG(3) << "lumo: " << lumo_err_;      \
      return nullptr;                       \
    }                                       \
  } while (0)

#define LUMO_NULL_IF(cond)                                     \
  do {                                                         \
    if (cond) {                                                \
      LOG(3) << "lumo: " << __func__ << ": " << #cond;         \
      return nullptr;                                          \
    }                                                          \
  } while (0)

// Runs cpu on the calling thread first, gpu in parallel (or after it, when no worker takes it).
template <typename Cpu, typename Gpu>
aError RunStages(Cpu cpu, Gpu gpu) {
  // gpu may wait for cpu, as GpuBranch does for frame_ready_, but cpu must not wait for gpu:
  // without a free worker, gpu runs inside group.wait(), after cpu has returned. The wait also has
  // to come before gpu_result is read and before the captured references go out of scope.
  aError gpu_result;
  tbb::task_group group;
  group.run([&] { gpu_result = gpu(); });
  cpu();
  group.wait();
  return gpu_result;
}

}  // namespace

BlockDenoiseMetal::BlockDenoiseMetal() { last_info_.noise_level = 400; }

BlockDenoiseMetal::~BlockDenoiseMetal() = default;

aError BlockDenoiseMetal::Init(int width, int height, bool chroma, int block_size, int radius) {
  LUMO_FAIL_IF(3 < radius, -3);
  // The merge kernels hard-code 16 x 16 luma blocks, so no other size can be dispatched.
  LUMO_FAIL_IF(16 != block_size, -10);
  // The padding below would hide an odd width from the base's evenness check.
  LUMO_FAIL_IF(width % 2 != 0 || height % 2 != 0, -10);
  const int frame_width = width;
  // Chroma rows are half as wide and are packed four samples to a texel, so the luma width has to
  // be a multiple of 8. For 1918, 1918 | 7 is 1919 and adding 1 gives 1920, which makes 480 luma
  // and 240 chroma texels per row.
  if (width % 8 != 0) {
    width_padded_ = true;
    width = (width | 7) + 1;
  }
  aError err = BlockDenoiseBase::Init(width, height, chroma, 16, radius);
  if (!err.ok()) {
    LOG(3) << "lumo: " << err;
    return err;
  }
  frame_cols_ = frame_width;
  // Stays false until every GPU resource exists, so a failed allocation below leaves an object
  // that DenoiseVideoWithPreFrames refuses with -11.
  initialized_ = false;
  ctx_ = MetalContext::GetDefaultContext();
  LUMO_FAIL_IF(nullptr == ctx_, -30);

  // One pipeline pair per reference count, because frames near the ends of a stream can have fewer
  // neighbours. The names must match the entry points generated in the kernel text, which exist
  // for 1 to 6 references.
  for (int ref_num = ref_num_; ref_num >= 1; --ref_num) {
    const std::string n = std::to_string(ref_num);
    proc_flow_y_c4_pls_[ref_num] =
        ctx_->NewPipelineState("block_denoise_kernel_srcs", kBlockDenoiseKernelSrcs, "proc_src_with_flow_" + n + "_y_c4");
    LUMO_FAIL_IF(nullptr == proc_flow_y_c4_pls_[ref_num], -30);
    proc_flow_uv_c4_pls_[ref_num] = ctx_->NewPipelineState("block_denoise_kernel_srcs", kBlockDenoiseKernelSrcs,
                                                           "proc_src_with_flow_" + n + "_uv_c4");
    LUMO_FAIL_IF(nullptr == proc_flow_uv_c4_pls_[ref_num], -30);
  }

  noise_txs_.assign(stack_count_, PlaneTextures());
  for (int i = 0; i < 3; ++i) {
    const int s = i == 0 ? 0 : 1;
    // Finds the strips that whole blocks don't cover, with x in texels and y in rows. With a
    // padded width of 1928, a height of 1080 and 120 x 67 blocks, luma gives c = 480, W = 482, r =
    // 1072 and P = 1080: a right strip of 2 texels by 1072 rows and a bottom strip of 482 texels
    // by 8 rows. The right strip stops at r, so the two don't overlap.
    const int c = ((block_width_ * block_num_x_) >> s) >> 2;
    const int W = (width_ >> s) >> 2;
    const int r = (block_height_ * block_num_y_) >> s;
    const int P = height_ >> s;
    right_side_rects_[i] = cv::Rect(c, 0, W - c, r);
    bottom_side_rects_[i] = cv::Rect(0, r, W, P - r);
    if (right_side_rects_[i].area() != 0 || bottom_side_rects_[i].area() != 0) copy_side_region_ = true;
    if (ref_dir_ != 1) {
      denoise_txs_[i] = ctx_->NewTexture(W, P, MetalPixelFormat::kRGBA8Uint, kReadWrite, MetalStorageMode::kDefault);
      LUMO_FAIL_IF(nullptr == denoise_txs_[i], -30);
    }
    for (PlaneTextures& entry : noise_txs_) {
      auto rm_grain_tx = ctx_->NewTexture(W, P, MetalPixelFormat::kRGBA8Uint, kReadWrite, MetalStorageMode::kDefault);
      LUMO_FAIL_IF(nullptr == rm_grain_tx, -30);
      entry.push_back(rm_grain_tx);
    }
  }
  // With ref_dir_ 1 the merge writes into the source textures themselves, so the strips already
  // hold the right samples and no separate output textures are made.
  if (ref_dir_ == 1) copy_side_region_ = false;
  for (int k = 0; k < ref_num_; ++k) {
    auto flow_tx = ctx_->NewTexture(block_num_x_, block_num_y_, MetalPixelFormat::kRGBA16Sint, kReadWrite,
                                    MetalStorageMode::kDefault);
    LUMO_FAIL_IF(nullptr == flow_tx, -30);
    flow_txs_.push_back(flow_tx);
  }
  noise_level_buf_ = ctx_->NewBuffer(4, true);
  LUMO_FAIL_IF(nullptr == noise_level_buf_, -30);
  // Uses the caller's width, not the padded one; ProcessFlowMetalAsyncFast crops the padding off
  // when it downloads.
  denoised_image_.create(height_ + (chroma_ ? height_ / 2 : 0), frame_width, CV_8UC1);
  if (width_padded_) {
    // The padding columns are never written by a frame: they stay black.
    pending_frame_.yuv = cv::Mat::zeros(height_ * 3 / 2, width_, CV_8UC1);
    SetPlaneViews(pending_frame_);
    padded_output_.yuv.create(height_ * 3 / 2, width_, CV_8UC1);
    SetPlaneViews(padded_output_);
  }
  initialized_ = true;
  return aError();
}

aError BlockDenoiseMetal::SourceImageEnqueueFast(const cv::Mat& src, bool /*keep_source*/) {
  LUMO_FAIL_IF(src.empty(), -10);
  std::vector<cv::Mat> pyramid;
  // Once the window is full, the oldest pyramid leaves the queue and its storage is offered to
  // GetSuperImages for the new one, which keeps the queue at stack_count_ entries.
  if (int(noise_super_image_queue_.size()) >= stack_count_ && !noise_super_image_queue_.empty()) {
    pyramid = std::move(noise_super_image_queue_.front());
    noise_super_image_queue_.pop_front();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!width_padded_) {
      ConvertToYuvImage(src, pending_frame_.yuv, false);
      SetPlaneViews(pending_frame_);
    } else {
      // The frame is converted at its own width and then copied into the left columns of the wider
      // planes. Empty chroma planes are skipped.
      YuvFrame converted;
      ConvertToYuvImage(src, converted.yuv, false);
      SetPlaneViews(converted);
      const cv::Mat* from[3] = {&converted.y_plane, &converted.u_plane, &converted.v_plane};
      cv::Mat* to[3] = {&pending_frame_.y_plane, &pending_frame_.u_plane, &pending_frame_.v_plane};
      for (int p = 0; p < 3; ++p)
        if (!from[p]->empty()) from[p]->copyTo((*to[p])(cv::Rect(0, 0, from[p]->cols, from[p]->rows)));
    }
    frame_ready_ = true;
  }
  // Signals before the pyramid is built, so that GpuBranch can upload the planes meanwhile. From
  // here on both sides only read pending_frame_.
  frame_cond_.notify_one();
  cv::resize(pending_frame_.y_plane, fast_image_, cv::Size(fast_width_, fast_height_), 0, 0, cv::INTER_LINEAR);
  block_flow_->GetSuperImages(fast_image_, pyramid);
  noise_super_image_queue_.push_back(std::move(pyramid));
  return aError();
}

aError BlockDenoiseMetal::UploadDirect(int entry) {
  const cv::Mat* planes[3] = {&pending_frame_.y_plane, &pending_frame_.u_plane, &pending_frame_.v_plane};
  for (int p = 0; p < 3; ++p) {
    aError err = noise_txs_[entry][p]->Upload(ReinterpretCVMat(*planes[p]));
    if (!err.ok()) return err;
  }
  return aError();
}

// Leaves the record at the front of denoise_infos_ and the vectors in ref_block_flows_; SyncData
// picks up both. With no record left it does nothing, which the last draining pass depends on.
void BlockDenoiseMetal::FlowStep(int c) {
  if (denoise_infos_.empty()) return;
  DenoiseInfo& info = denoise_infos_.front();
  if (FillGroup(info, c)) {
    UpdateRefData(c, info.ref_begin, info.ref_end, info.noise_level);
    ComputeFlowFast(c, info.ref_begin, info.ref_end);
  }
}

// Must not overlap a merge, since it replaces the flow textures, the noise level and last_info_
// that the merge reads.
aError BlockDenoiseMetal::SyncData() {
  if (denoise_infos_.empty()) return aError();
  const DenoiseInfo& info = denoise_infos_.front();
  if (info.valid_ref_num != 0) {
    for (int k = 0; k < info.valid_ref_num; ++k) LUMO_LOG_RETURN_ERROR(flow_txs_[k]->Upload(ref_block_flows_[k]));
    // The factor is 1/64: a noise_level of 320 becomes 5.0, which the kernels compare directly
    // with differences between 8-bit samples.
    const float level = float(info.noise_level) * 0.015625f;
    noise_level_buf_->Upload(reinterpret_cast<const uint8_t*>(&level));
  }
  // info refers to the front element, so it has to be copied before pop_front destroys it.
  last_info_ = info;
  last_info_.valid = true;
  denoise_infos_.pop_front();
  return aError();
}

std::shared_ptr<MetalCommandBuffer> BlockDenoiseMetal::ConfigProcessFlowCmdBuf(int src_index, int begin, int end) {
  LUMO_NULL_IF(begin >= end);
  auto cmd_buf = ctx_ ? ctx_->NewCommandBuffer() : nullptr;
  LUMO_NULL_IF(nullptr == cmd_buf);
  auto encoder_proc_flow = ctx_->NewComputeCommandEncoder(cmd_buf);
  LUMO_NULL_IF(nullptr == encoder_proc_flow);
  // The range includes the source frame, hence the -1: begin 0, end 7 and source 3 give six
  // references.
  const int N = end - begin - 1;
  const PlaneTextures& src = noise_txs_[src_index];

  LUMO_LOG_RETURN_NULL(encoder_proc_flow->SetComputePipelineSate(proc_flow_y_c4_pls_[N]));
  encoder_proc_flow->SetTexture(src[0], 0, false);
  // The binding order is fixed by the kernel signature: source, N references in window order
  // without the source, N flow textures, output. For N = 6 these are slots 0, 1-6, 7-12 and 13.
  int t = 1;
  for (int i = begin; i < end; ++i)
    if (i != src_index) encoder_proc_flow->SetTexture(noise_txs_[i][0], t++, false);
  for (int k = 0; k < N; ++k) encoder_proc_flow->SetTexture(flow_txs_[k], t++, false);
  encoder_proc_flow->SetTexture(denoise_txs_[0], t, true);
  encoder_proc_flow->SetBuffer(noise_level_buf_, 0, 0, false);
  encoder_proc_flow->Dispatch(block_num_x_, block_num_y_);

  if (chroma_) {
    LUMO_LOG_RETURN_NULL(encoder_proc_flow->SetComputePipelineSate(proc_flow_uv_c4_pls_[N]));
    // Both chroma planes share one pass. For N = 6, U takes slots 0-6, V takes 7-13, the flows
    // 14-19 and the two outputs 20 and 21.
    t = 0;
    for (int p = 1; p <= 2; ++p) {
      encoder_proc_flow->SetTexture(src[p], t++, false);
      for (int i = begin; i < end; ++i)
        if (i != src_index) encoder_proc_flow->SetTexture(noise_txs_[i][p], t++, false);
    }
    for (int k = 0; k < N; ++k) encoder_proc_flow->SetTexture(flow_txs_[k], t++, false);
    encoder_proc_flow->SetTexture(denoise_txs_[1], t++, true);
    encoder_proc_flow->SetTexture(denoise_txs_[2], t, true);
    encoder_proc_flow->SetBuffer(noise_level_buf_, 0, 0, false);
    encoder_proc_flow->Dispatch(block_num_x_, block_num_y_);
  }
  LUMO_LOG_RETURN_NULL(encoder_proc_flow->EndEncoding());

  // The kernels write whole blocks only, so the strips beyond them are copied from the source
  // unfiltered.
  if (copy_side_region_) {
    MetalBlitCommandEncoder blit;
    LUMO_LOG_RETURN_NULL(blit.Create(cmd_buf));
    for (int p = 0; p < plane_num_; ++p) {
      blit.CopyFromTextureROI(src[p], right_side_rects_[p], denoise_txs_[p], right_side_rects_[p].tl());
      blit.CopyFromTextureROI(src[p], bottom_side_rects_[p], denoise_txs_[p], bottom_side_rects_[p].tl());
      blit.SyncResource(denoise_txs_[p]);
    }
    LUMO_LOG_RETURN_NULL(blit.EndEncoding());
  }
  return cmd_buf;
}

aError BlockDenoiseMetal::ProcessFlowMetalAsyncFast(cv::Mat& out) {
  // Nothing is pending on the first pass after the window fills. That counts as success and leaves
  // out untouched, so the caller must not deliver it.
  if (!last_info_.valid) {
    LOG(1) << "last_info_ is invalid.";
    return aError();
  }
  const int c = last_info_.src_index;
  // The output aliases the source textures of this index, so the merged frame stays in the window
  // and serves as a reference for later frames.
  if (ref_dir_ == 1)
    for (int p = 0; p < 3; ++p) denoise_txs_[p] = noise_txs_[c][p];
  if (last_info_.valid_ref_num != 0) {
    auto proc_flow_cmd_buf = ConfigProcessFlowCmdBuf(c, last_info_.ref_begin, last_info_.ref_end);
    LUMO_FAIL_IF(nullptr == proc_flow_cmd_buf, -30);
    LUMO_LOG_RETURN_ERROR(proc_flow_cmd_buf->Commit());
    // Blocks until the GPU has finished, because the download below reads the result.
    LUMO_LOG_RETURN_ERROR(proc_flow_cmd_buf->WaitUntilCompleted());
  }
  last_info_.valid = false;
  for (int p = 0; p < 3; ++p) {
    // Without references no merge ran, and the source texture itself is the result.
    const std::shared_ptr<MetalTexture>& source = last_info_.valid_ref_num != 0 ? denoise_txs_[p] : noise_txs_[c][p];
    cv::Mat plane = GetPanelinYUV420p(out, p);
    if (!width_padded_) {
      cv::Mat view = ReinterpretCVMat(plane);
      LUMO_LOG_RETURN_ERROR(source->Download(view));
    } else {
      cv::Mat padded = p == 0 ? padded_output_.y_plane : p == 1 ? padded_output_.u_plane : padded_output_.v_plane;
      cv::Mat view = ReinterpretCVMat(padded);
      LUMO_LOG_RETURN_ERROR(source->Download(view));
      padded(cv::Rect(0, 0, plane.cols, plane.rows)).copyTo(plane);
    }
  }
  return aError();
}

aError BlockDenoiseMetal::GpuBranch() {
  // The merge has to finish before the upload below, because last_info_ still counts indices in
  // the old window and the front texture set may be one of its references. A merge error is held
  // back until the textures have rotated, so that they keep pace with the pyramid queue.
  aError stage = ProcessFlowMetalAsyncFast(denoised_image_);
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate also covers a notification sent before this thread began to wait.
  frame_cond_.wait(lock, [this] { return frame_ready_; });
  // Copies the shared pointers, so the oldest texture set outlives pop_front and comes back as the
  // newest without a new allocation.
  PlaneTextures entry = noise_txs_.front();
  const cv::Mat* planes[3] = {&pending_frame_.y_plane, &pending_frame_.u_plane, &pending_frame_.v_plane};
  for (int p = 0; p < 3; ++p) {
    aError err = entry[p]->Upload(ReinterpretCVMat(*planes[p]));
    if (!err.ok()) {
      LOG(3) << "lumo: " << err;
      return err;
    }
  }
  noise_txs_.pop_front();
  noise_txs_.push_back(entry);
  return stage;
}

void BlockDenoiseMetal::Deliver(std::vector<cv::Mat>& out) {
  cv::Mat frame;
  ConvertYUV420ToImage(denoised_image_, frame, true);
  out.push_back(frame);
}

aError BlockDenoiseMetal::CheckedFrame(const cv::Mat& frame, int ref_radius, int noise_level) {
  aError layout = CheckFrameLayout(frame);
  if (!layout.ok()) return layout;
  QueueRecord(ref_radius, noise_level);
  // While the window fills, each frame goes straight into its own slot. Later frames are left to
  // StreamFrame, which enqueues them inside the parallel stage.
  if (uploaded_count_ < stack_count_) {
    SourceImageEnqueueFast(frame, false);
    LUMO_LOG_RETURN_ERROR(UploadDirect(uploaded_count_));
  }
  return aError();
}

aError BlockDenoiseMetal::StreamFrame(const cv::Mat& frame, int ref_radius, int noise_level,
                                      std::vector<cv::Mat>& out) {
  aError err = CheckedFrame(frame, ref_radius, noise_level);
  if (!err.ok()) return err;
  if (int(noise_super_image_queue_.size()) != stack_count_) return aError();
  if (out_index_ != 0) {
    // Steady state: the new frame's CPU stage beside the previous frame's GPU stage.
    frame_ready_ = false;
    LUMO_LOG_RETURN_ERROR(RunStages(
        [&] {
          SourceImageEnqueueFast(frame, false);
          FlowStep(radius_);
        },
        [&] { return GpuBranch(); }));
    LUMO_LOG_RETURN_ERROR(SyncData());
    Deliver(out);
    return aError();
  }
  // The window has just filled.
  for (int t = 0; t <= radius_; ++t) {
    LUMO_LOG_RETURN_ERROR(RunStages([&] { FlowStep(t); }, [&] { return ProcessFlowMetalAsyncFast(denoised_image_); }));
    LUMO_LOG_RETURN_ERROR(SyncData());
    if (t > 0) Deliver(out);
    out_index_ = t + 1;
  }
  return aError();
}

aError BlockDenoiseMetal::Accepted() {
  uploaded_count_ += 1;
  if (int(noise_super_image_queue_.size()) < stack_count_) return aError(-20, "");
  return aError();
}

aError BlockDenoiseMetal::DenoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out, int ref_radius,
                                            int noise_level) {
  bool at_end = false;
  aError checked = CheckBothSidesFrame(frame, __func__, at_end);
  if (!checked.ok()) return checked;
  const int r = std::clamp(ref_radius, 0, radius_);
  if (at_end) {
    // The bound is inclusive because one searched frame is still unmerged. With radius_ 2 and
    // stack_count_ 5, out_index_ starts at 3 and the passes 3, 4 and 5 deliver indices 2, 3 and 4;
    // pass 5 finds no record and only merges.
    while (out_index_ <= stack_count_) {
      const int c = out_index_;
      LUMO_LOG_RETURN_ERROR(RunStages([&] { FlowStep(c); }, [&] { return ProcessFlowMetalAsyncFast(denoised_image_); }));
      LUMO_LOG_RETURN_ERROR(SyncData());
      Deliver(out);
      out_index_ += 1;
    }
  } else {
    aError err = StreamFrame(frame, r, noise_level, out);
    if (!err.ok()) return err;
  }
  return Accepted();
}

aError BlockDenoiseMetal::DenoiseVideoWithPreFrames(const cv::Mat& frame, std::vector<cv::Mat>& out, int ref_radius,
                                                    int noise_level) {
  LUMO_FAIL_IF(!initialized_, -11);
  LUMO_FAIL_IF(1 != ref_dir_, -10);
  const int ref_num = ref_radius;
  LUMO_FAIL_IF(ref_num < 0 || ref_num > radius_, -10);
  if (eof_) return aError(-21, "");
  // An empty frame ends the stream: the single pending merge is flushed, and any later call
  // returns -21.
  if (frame.empty()) {
    eof_ = true;
    LUMO_FAIL_IF_AS(int(noise_super_image_queue_.size()) < stack_count_, -21,
                    "noise_super_image_queue_.size() < stack_count_");
    LUMO_LOG_RETURN_ERROR(ProcessFlowMetalAsyncFast(denoised_image_));
    Deliver(out);
  } else {
    aError err = StreamFrame(frame, ref_num, noise_level, out);
    if (!err.ok()) return err;
  }
  return Accepted();
}

aError BlockDenoiseMetal::DenoiseImages(const std::vector<cv::Mat>& noise_frames, cv::Mat& out, int noise_level) {
  aError checked = CheckWindow(noise_frames);
  if (!checked.ok()) return checked;
  noise_super_image_queue_.clear();
  for (int v = 0; v < stack_count_; ++v) {
    // Slot v of the textures has to match entry v of the pyramid queue, so each frame is uploaded
    // before the next one overwrites pending_frame_.
    SourceImageEnqueueFast(noise_frames[v], false);
    LUMO_LOG_RETURN_ERROR(UploadDirect(v));
  }
  QueueRecord(radius_, noise_level);
  FlowStep(radius_);
  LUMO_LOG_RETURN_ERROR(SyncData());
  eof_ = true;
  aError stage = ProcessFlowMetalAsyncFast(denoised_image_);
  eof_ = false;
  // Checked only after eof_ is back to false; returning earlier would make later
  // DenoiseVideoWithPreFrames calls answer -21.
  LUMO_LOG_RETURN_ERROR(stage);
  ConvertYUV420ToImage(denoised_image_, out, true);
  return aError();
}

}  // namespace lumo

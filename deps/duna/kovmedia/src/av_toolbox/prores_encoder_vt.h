// ProRes 422 through a VideoToolbox compression session, behind the encoder interface.
#pragma once

#include <VideoToolbox/VideoToolbox.h>

#include <atomic>
#include <list>
#include <mutex>

#include "av_toolbox/abstract_coder.h"

namespace zor {

class ProresEncoder : public AbstractEncoder {
 public:
  // Rewrites the context for ProRes 422 standard in UYVY.
  explicit ProresEncoder(const std::shared_ptr<AVCodecContext>& ctx);
  ~ProresEncoder() override;

  int Open() override;
  // Frames are stamped by their count at the context's frame rate; AVERROR(EAGAIN)
  // while encoded packets wait to be taken.
  int SendFrame(const std::shared_ptr<AVFrame>& in_frame) override;
  int SendEOF() override;
  int ReceivePacket(std::shared_ptr<KOVPacket>& out) override;
  std::shared_ptr<AVCodecContext> GetCodecContext() override { return enc_ctx_; }

  OSStatus ConfigureVTEncoder(AVCodecContext* ctx, VTCompressionSessionRef* session);
  void SetColorAttr(AVCodecContext* ctx, VTCompressionSessionRef session);

  static void VTEncOutputCallback_s(void* refcon, void* frame_refcon, OSStatus status, VTEncodeInfoFlags flags,
                                    CMSampleBufferRef sample);

 private:
  void VTEncOutputCallback(OSStatus status, CMSampleBufferRef sample);

  std::shared_ptr<AVCodecContext> enc_ctx_;
  std::mutex mutex_;
  std::list<std::shared_ptr<KOVPacket>> packets_;
  std::atomic<int> error_{0};  // written by the session's thread
  bool out_end_ = false;
  VTCompressionSessionRef session_ = nullptr;
  int64_t frame_count_ = 0;
  int32_t out_count_ = 0;
  bool packets_waiting_ = false;
};

}  // namespace zor

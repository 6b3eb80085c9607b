// One named bitstream filter over packets.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include "av_toolbox/kov_packet.h"

namespace zor {

// Allocated, not initialised; null for an unknown name or a failed allocation.
std::shared_ptr<AVBSFContext> NewAVBSFContext(const std::string& name, const AVStream* stream);
std::shared_ptr<AVBSFContext> NewAVBSFContext(const std::string& name, const AVCodecID& id);

class BSFFilter {
 public:
  int Open(const std::string& name, const AVCodecID& id);
  int Open(const std::string& name, const AVStream* stream);
  // "key=value:key=value"; returns the number of options set or an error.
  int SetFilterOptions(const std::string& options);
  // A null packet signals the end of the stream.
  int SendPacket(const std::shared_ptr<KOVPacket>& packet);
  int SendPacket(const std::shared_ptr<AVPacket>& packet);
  // `packet` must exist already (NewPacket).
  int ReceivePacket(std::shared_ptr<KOVPacket>& packet);

  AVBSFContext* context() const { return ctx_.get(); }

 private:
  int Init();

  std::shared_ptr<AVBSFContext> ctx_;
};

}  // namespace zor

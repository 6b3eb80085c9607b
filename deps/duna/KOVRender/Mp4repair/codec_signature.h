// Recognisers of samples that start with fixed markers or small headers.
#pragma once

#include "codec.h"

namespace zor {
namespace mp4repair {

// Where the pictures of the ProRes frame at buf end, when they lie within len bytes and pass; else -1.
int64_t ProResPicturesEnd(const uint8_t* buf, int len);

class APCHCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
  MatchResult Search(const uint8_t* buf, int len, int maxscan) override;
};

class MBEXCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
};

class MIJDCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
  MatchResult Search(const uint8_t* buf, int len, int maxscan) override;
};

class FDSCCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
  MatchResult Search(const uint8_t* buf, int len, int maxscan) override;
};

class GPMDCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
  MatchResult Search(const uint8_t* buf, int len, int maxscan) override;
};

class CAMMCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
  MatchResult Search(const uint8_t* buf, int len, int maxscan) override;
};

class TMCDCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
};

}  // namespace mp4repair
}  // namespace zor

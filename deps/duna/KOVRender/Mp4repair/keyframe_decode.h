// Decodes one keyframe with a stream's parameters, to tell whether they fit it. A decode may be
// started early, on a thread of its own while the caller goes on, and is then taken by the
// decode of the same bytes asked for later.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

struct AVCodecParameters;

namespace zor {
namespace mp4repair {

struct Picture {
  bool decoded = false;
  int width = 0, height = 0;
  int rateNum = 0, rateDen = 1;  // frame rate the parameter sets give
};

// Decodes one sample with the stream's parameters (and the given configuration record in place of
// its own, when not empty); a picture only counts when the decoder met no error (a P- or B-picture,
// a sync sample of intra refresh, may be marked as not yet whole).
Picture DecodeOne(const AVCodecParameters* parameters, const std::vector<uint8_t>& record,
                  const std::vector<uint8_t>& sample);

// Whether a B-picture decodes whole behind the pictures it refers to (in decode order), with the
// stream's parameters: the decoder met no error in any of them and gave a B-picture.
bool BPictureDecodes(const AVCodecParameters* parameters, const std::vector<std::vector<uint8_t>>& references,
                     const std::vector<uint8_t>& sample);

class EarlyDecodes {
 public:
  EarlyDecodes();
  // Waits for the decodes under way.
  ~EarlyDecodes();
  EarlyDecodes(const EarlyDecodes&) = delete;
  EarlyDecodes& operator=(const EarlyDecodes&) = delete;

  // Starts DecodeOne of a sample of `track` (with a copy of the parameters) beside the caller;
  // nothing where no thread is to be had.
  void Start(int track, const AVCodecParameters* parameters, std::vector<uint8_t> record, std::vector<uint8_t> sample);
  bool Started(int track) const;
  // DecodeOne: the early decode of the track's same record and sample where there is one.
  Picture Decode(int track, const AVCodecParameters* parameters, const std::vector<uint8_t>& record,
                 const std::vector<uint8_t>& sample);
  // Waits for the decodes under way and forgets them all.
  void Clear();

 private:
  struct Early;
  std::vector<std::unique_ptr<Early>> early_;
};

}  // namespace mp4repair
}  // namespace zor

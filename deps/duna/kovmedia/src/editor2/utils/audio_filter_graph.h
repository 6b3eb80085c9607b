// The pieces both audio mixers share: abuffer sources and a format-restricted
// abuffersink around a parsed filter-graph text, and the stamping of mixed
// frames in the mixer's output time base.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

namespace zor {
namespace audio_graph {

// The step of a graph build that failed.
enum class Step { kNone, kCreateSource, kCreateSink, kSinkFormat, kSinkLayout, kSinkRate, kParse, kConfig };

struct Source {
  std::string name;  // filter name and graph label
  AVRational timeBase;
  int sampleRate;
  AVSampleFormat sampleFormat;
  uint64_t channelLayout;
  AVFilterContext* context = nullptr;  // set by CreateEndpoints
};

// Open ends of a graph between CreateEndpoints and ParseAndConfigure.
class Endpoints {
 public:
  Endpoints() = default;
  ~Endpoints();
  Endpoints(const Endpoints&) = delete;
  Endpoints& operator=(const Endpoints&) = delete;

  AVFilterInOut* sources = nullptr;  // the sources' outputs, in source order
  AVFilterInOut* sink = nullptr;
};

// "time_base=..:sample_rate=..:sample_fmt=..:channel_layout=0x.." of a source.
std::string SourceArgs(const Source& source);

// Creates every source (last to first) and the sink, restricted to exactly the
// given format, layout and rate. Returns 0, or a negative FFmpeg code with the
// failed step.
int CreateEndpoints(AVFilterGraph* graph, std::vector<Source>& sources, const std::string& sinkName,
                    AVSampleFormat format, uint64_t layout, int rate, AVFilterContext** sink, Endpoints* ends,
                    Step* failed);
// Parses the text between the open ends and configures the graph; the ends
// are freed either way.
int ParseAndConfigure(AVFilterGraph* graph, const std::string& desc, Endpoints* ends, Step* failed);
// "srate:<rate>Hz fmt: <name or ?> chlayout:<layout text>" of the sink's input.
std::string DescribeSinkInput(const AVFilterContext* sink);

// Gives every mixed frame a timestamp in the output time base: the graph's own,
// rescaled, or for a frame without one the last valid one plus the samples
// counted since (from 0 when none was seen).
class OutputStamper {
 public:
  enum class Result { kStamped, kCorrected, kCorrectedWithoutValid };
  Result Stamp(AVFrame* frame, AVRational sinkTimeBase, AVRational outputTimeBase);

 private:
  int64_t lastValidOutputPts_ = AV_NOPTS_VALUE;
  int64_t samplesSinceValidPts_ = 0;
};

}  // namespace audio_graph
}  // namespace zor

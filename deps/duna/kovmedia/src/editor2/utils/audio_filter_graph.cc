/*
 * Builds an FFmpeg audio graph in two steps and gives its output frames timestamps.
 * CreateEndpoints makes the source and sink filters and leaves their open pads in an Endpoints;
 * ParseAndConfigure then joins these to the parsed text and configures the graph. The graph owns
 * the filter contexts, while Endpoints owns just the lists of open pads. OutputStamper is separate
 * from the building and keeps state from frame to frame, so each output stream needs its own.
 */
#include "editor2/utils/audio_filter_graph.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "llog.h"

namespace zor {
namespace audio_graph {

// Matters when a build stops between the two steps. avfilter_inout_free frees a whole list, sets
// the pointer to null and accepts null, so running after ParseAndConfigure is harmless.
Endpoints::~Endpoints() {
  avfilter_inout_free(&sources);
  avfilter_inout_free(&sink);
}

// A stereo s16 source at 48000 Hz gives
// "time_base=1/48000:sample_rate=48000:sample_fmt=s16:channel_layout=0x3" when its time base is
// 1/48000.
std::string SourceArgs(const Source& source) {
  char args[512];
  const char* format = av_get_sample_fmt_name(source.sampleFormat);
  snprintf(args, sizeof(args), "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=0x%llx",
           source.timeBase.num, source.timeBase.den, source.sampleRate, format ? format : "none",
           static_cast<unsigned long long>(source.channelLayout));
  return args;
}

namespace {

// Puts a new entry in front of next and takes over that list. The name is copied with av_strdup
// because avfilter_inout_free releases it with FFmpeg's allocator.
AVFilterInOut* NewInOut(const std::string& name, AVFilterContext* context, AVFilterInOut* next) {
  AVFilterInOut* entry = avfilter_inout_alloc();
  CHECK(entry != nullptr) << "avfilter_inout_alloc failed";
  entry->name = av_strdup(name.c_str());
  entry->filter_ctx = context;
  entry->pad_idx = 0;
  entry->next = next;
  return entry;
}

int Fail(int ret, Step step, Step* failed) {
  *failed = step;
  return ret;
}

}  // namespace

int CreateEndpoints(AVFilterGraph* graph, std::vector<Source>& sources, const std::string& sinkName,
                    AVSampleFormat format, uint64_t layout, int rate, AVFilterContext** sink, Endpoints* ends,
                    Step* failed) {
  *failed = Step::kNone;
  const AVFilter* abuffer = avfilter_get_by_name("abuffer");
  // NewInOut prepends, so walking from last to first leaves the list in source order. The test
  // before the decrement also lets an empty vector through without wrapping the unsigned index.
  for (size_t i = sources.size(); i-- > 0;) {
    Source& s = sources[i];
    int ret = avfilter_graph_create_filter(&s.context, abuffer, s.name.c_str(), SourceArgs(s).c_str(), nullptr, graph);
    if (ret < 0) return Fail(ret, Step::kCreateSource, failed);
    ends->sources = NewInOut(s.name, s.context, ends->sources);
  }

  int ret = avfilter_graph_create_filter(sink, avfilter_get_by_name("abuffersink"), sinkName.c_str(), nullptr,
                                         nullptr, graph);
  if (ret < 0) return Fail(ret, Step::kCreateSink, failed);
  // The option lists end with a terminator, AV_SAMPLE_FMT_NONE here and -1 for the rates. The
  // limits are set before the graph is configured, because that is when formats are negotiated and
  // conversions inserted.
  const AVSampleFormat formats[] = {format, AV_SAMPLE_FMT_NONE};
  ret = av_opt_set_int_list(*sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return Fail(ret, Step::kSinkFormat, failed);
  char layoutText[32];
  snprintf(layoutText, sizeof(layoutText), "0x%llx", static_cast<unsigned long long>(layout));
  ret = av_opt_set(*sink, "ch_layouts", layoutText, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return Fail(ret, Step::kSinkLayout, failed);
  const int rates[] = {rate, -1};
  ret = av_opt_set_int_list(*sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return Fail(ret, Step::kSinkRate, failed);
  ends->sink = NewInOut(sinkName, *sink, nullptr);
  return 0;
}

int ParseAndConfigure(AVFilterGraph* graph, const std::string& desc, Endpoints* ends, Step* failed) {
  *failed = Step::kNone;
  // The names look swapped but are right: FFmpeg's inputs argument takes the pads that the text's
  // outputs connect to, hence the sink, and its outputs argument takes the sources. The call
  // updates both lists to what remains open, and the rest is freed before the result is checked.
  int ret = avfilter_graph_parse_ptr(graph, desc.c_str(), &ends->sink, &ends->sources, nullptr);
  avfilter_inout_free(&ends->sink);
  avfilter_inout_free(&ends->sources);
  if (ret < 0) return Fail(ret, Step::kParse, failed);
  ret = avfilter_graph_config(graph, nullptr);
  if (ret < 0) return Fail(ret, Step::kConfig, failed);
  return 0;
}

// Reports what was negotiated on the link, so it is meaningful only after ParseAndConfigure; an
// unlinked sink gets a fixed text.
std::string DescribeSinkInput(const AVFilterContext* sink) {
  const AVFilterLink* link = sink->nb_inputs > 0 ? sink->inputs[0] : nullptr;
  if (!link) return "srate:0Hz fmt: ? chlayout:";
  const char* format = av_get_sample_fmt_name(AVSampleFormat(link->format));
  char layout[128] = "";
  av_channel_layout_describe(&link->ch_layout, layout, sizeof(layout));
  return "srate:" + std::to_string(link->sample_rate) + "Hz fmt: " + (format ? format : "?") + " chlayout:" + layout;
}

OutputStamper::Result OutputStamper::Stamp(AVFrame* frame, AVRational sinkTimeBase, AVRational outputTimeBase) {
  if (frame->pts != AV_NOPTS_VALUE) {
    frame->pts = av_rescale_q(frame->pts, sinkTimeBase, outputTimeBase);
    lastValidOutputPts_ = frame->pts;
    // The saved pts is the start of this frame, so the count since then includes the frame's own
    // samples.
    samplesSinceValidPts_ = frame->nb_samples;
    return Result::kStamped;
  }
  const bool noValid = lastValidOutputPts_ == AV_NOPTS_VALUE;
  // Without any stamped frame the count starts at 0.
  const int64_t base = noValid ? 0 : lastValidOutputPts_;
  // Samples are counted as ticks of sinkTimeBase, which therefore has to be one tick per sample.
  // With 1/48000 in, 1/1000 out, a last valid pts of 1000 and 1024 samples per frame, the next two
  // frames get 1021 and 1043. Rescaling the whole count each time keeps rounding errors from
  // adding up; adding 21 twice would give 1042.
  frame->pts = base + av_rescale_q(samplesSinceValidPts_, sinkTimeBase, outputTimeBase);
  samplesSinceValidPts_ += frame->nb_samples;
  return noValid ? Result::kCorrectedWithoutValid : Result::kCorrected;
}

}  // namespace audio_graph
}  // namespace zor

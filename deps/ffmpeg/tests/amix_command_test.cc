// The amix filter's "update_weights" command on a running graph.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

// Three constant mono float inputs through amix into a sink.
class ConstantMix {
 public:
  // The filters are created first, then linked with source i on amix input i, and the graph is
  // configured last, once every pad is connected.
  explicit ConstantMix(const char* weights) {
    graph_ = avfilter_graph_alloc();
    for (int i = 0; i < 3; ++i) {
      const std::string name = "in" + std::to_string(i);
      // The format must match the frames Level sends. A time base of 1/48000 makes a timestamp a
      // plain sample count.
      EXPECT_GE(avfilter_graph_create_filter(&sources_[i], avfilter_get_by_name("abuffer"), name.c_str(),
                                             "time_base=1/48000:sample_rate=48000:sample_fmt=flt:channel_layout=mono",
                                             nullptr, graph_),
                0);
    }
    EXPECT_GE(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                           graph_),
              0);
    const std::string args = std::string("inputs=3:weights=") + weights;
    EXPECT_GE(avfilter_graph_create_filter(&amix_, avfilter_get_by_name("amix"), "amix", args.c_str(), nullptr,
                                           graph_),
              0);
    for (unsigned i = 0; i < 3; ++i) EXPECT_GE(avfilter_link(sources_[i], 0, amix_, i), 0);
    EXPECT_GE(avfilter_link(amix_, 0, sink_, 0), 0);
    EXPECT_GE(avfilter_graph_config(graph_, nullptr), 0);
  }
  // The graph owns its filters, so the source, mixer and sink pointers are not freed on their own.
  ~ConstantMix() { avfilter_graph_free(&graph_); }

  // Sends 1024 samples of each input's value and returns the mixed level.
  float Level() {
    // All three inputs get a frame with the same timestamp, so the mixer has a full set to combine
    // before the sink is read.
    for (int i = 0; i < 3; ++i) {
      AVFrame* f = av_frame_alloc();
      f->format = AV_SAMPLE_FMT_FLT;
      f->sample_rate = 48000;
      f->nb_samples = 1024;
      av_channel_layout_from_mask(&f->ch_layout, AV_CH_LAYOUT_MONO);
      f->pts = pts_;
      EXPECT_GE(av_frame_get_buffer(f, 0), 0);
      for (int s = 0; s < 1024; ++s) reinterpret_cast<float*>(f->data[0])[s] = kValues[i];
      // This call takes over the frame's data and resets the frame, leaving only the empty shell
      // to free.
      EXPECT_GE(av_buffersrc_add_frame(sources_[i], f), 0);
      av_frame_free(&f);
    }
    pts_ += 1024;
    float level = 0;
    AVFrame* out = av_frame_alloc();
    // Draining the sink keeps output of this call from showing up in the next one. The last sample
    // of the last frame is returned, or 0 if nothing came out.
    while (av_buffersink_get_frame(sink_, out) >= 0) {
      level = reinterpret_cast<float*>(out->data[0])[out->nb_samples - 1];
      av_frame_unref(out);
    }
    av_frame_free(&out);
    return level;
  }

  int Command(const char* cmd, const char* args) {
    // The filter may write a reply here; the tests look at the return code alone.
    char res[64] = "";
    return avfilter_process_command(amix_, cmd, args, res, sizeof(res), 0);
  }

  static constexpr float kValues[3] = {0.6f, 0.3f, -0.3f};

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* sources_[3] = {};
  AVFilterContext* amix_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int64_t pts_ = 0;
};

// The mixer divides by the sum of the weights, which are not negative here. Weights 1 2 3 give
// (0.6 + 0.6 - 0.9) / 6 = 0.05, and 4 0.5 0.5 give (2.4 + 0.15 - 0.15) / 5 = 0.48.
float Expected(const std::vector<float>& w) {
  const float sum = w[0] + w[1] + w[2];
  return (w[0] * ConstantMix::kValues[0] + w[1] * ConstantMix::kValues[1] + w[2] * ConstantMix::kValues[2]) / sum;
}

TEST(AmixCommand, UpdateWeightsReplacesTheWeightsOfARunningGraph) {
  const struct {
    const char* args;
    std::vector<float> weights;
  } cases[] = {
      {"2", {2, 2, 2}},          // one token: every input takes it
      {"", {1, 1, 1}},           // no token: 1 each
      {"4 0.5", {4, 0.5, 0.5}},  // the last token for the inputs past the list
      {"3 x 1", {3, 3, 1}},      // a token that is no number repeats the one before
      {"1 2 3 4", {1, 2, 3}},    // tokens past the inputs are ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Each case gets a fresh graph, and the level read before the command proves that it is
    // already running with the first weights.
    ConstantMix mix("1 2 3");
    EXPECT_NEAR(mix.Level(), Expected({1, 2, 3}), 1e-5);
    ASSERT_EQ(mix.Command("update_weights", c.args), 0);
    EXPECT_NEAR(mix.Level(), Expected(c.weights), 1e-5);
  }
}

TEST(AmixCommand, OtherNamesKeepTheStockHandling) {
  ConstantMix mix("1 1 1");
  mix.Level();
  // One letter short of the real command, so a match on a mere prefix would be caught.
  EXPECT_EQ(mix.Command("update_weight", "2"), AVERROR(ENOSYS));
  EXPECT_EQ(mix.Command("volume", "2"), AVERROR(ENOSYS));
  EXPECT_NEAR(mix.Level(), Expected({1, 1, 1}), 1e-5);
  // The stock runtime option still works.
  EXPECT_EQ(mix.Command("weights", "0 0 1"), 0);
  // With the first two inputs at weight 0, the third passes at full level: -0.3 / 1.
  EXPECT_NEAR(mix.Level(), ConstantMix::kValues[2], 1e-5);
}

}  // namespace

// One table of track kinds, each recording cut inside its media data and truncated at its moov:
// every track a recogniser claims comes back whole, a track without one is left out and the
// share recovered says so. Judged by ffmpeg's framemd5 and ffprobe alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <utility>

#include "fixtures.h"
#include "lens_layout.h"
#include "repair_log.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;

const std::string kVideo = "-f lavfi -i testsrc2=size=96x64:rate=15:duration=2:alpha=%V ";
const std::string kSine = "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=2";
const std::string kH264 = "-c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p ";
// Pictures with B-frames and a keyframe every second beside noise, 3 s.
const std::string kBFrames = "-c:v libx264 -preset ultrafast -bf 2 -g 30 -pix_fmt yuv420p ";
const std::string kMpeg4 = "-c:v mpeg4 -q:v 6 -g 15 -bf 0 ";
const std::string kVideo48k = "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2:alpha=%V "
                              "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2";
const std::string kNoisy = "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3:alpha=%V "
                           "-f lavfi -i anoisesrc=r=48000:d=3:seed=%V";

// Noisy pictures and stereo pink noise at 44.1 kHz, 6 s.
const std::string kPink44k = "-f lavfi -i testsrc2=size=192x128:rate=30:duration=6,noise=alls=10:allf=t:all_seed=%V "
                             "-f lavfi -i anoisesrc=r=44100:d=6:c=pink:a=0.15:seed=%V,aformat=channel_layouts=stereo";

// The same at 48 kHz.
const std::string kPink48k = "-f lavfi -i testsrc2=size=192x128:rate=30:duration=6,noise=alls=10:allf=t:all_seed=%V "
                             "-f lavfi -i anoisesrc=r=48000:d=6:c=pink:a=0.15:seed=%V,aformat=channel_layouts=stereo";

// Pictures with B-frames beside FLAC of pink noise: frames of many sizes, two or three pictures apart.
Recording FlacOfPinkNoise() {
  return Recording{"kinds_flac_44k", "mp4", kBFrames + "-c:a flac -strict -2", kPink44k};
}

// HEVC with B-frames, a keyframe every second: the pictures that none refers to are units of type 0,
// whose header opens with a zero byte.
const std::string kHevcBFrames = "-c:v libx265 -preset ultrafast -x265-params bframes=3:keyint=30:log-level=error "
                                 "-pix_fmt yuv420p -tag:v hvc1 ";

// Two lenses and their sound, for the dual-lens rewrite.
Recording TwoLenses(const std::string& extension, int seconds = 2) {
  const std::string d = std::to_string(seconds);
  return Recording{seconds == 2 ? "kinds_two_lenses" : "kinds_two_lenses_" + d, extension,
                   "-map 0:v -map 1:v -map 2:a -c:v libx264 -preset ultrafast -bf 0 -g 15 -pix_fmt yuv420p "
                   "-c:a aac -b:a 32k",
                   "-f lavfi -i testsrc2=size=96x64:rate=30:duration=" + d + ":alpha=%V "
                   "-f lavfi -i testsrc=size=96x64:rate=30:duration=" + d + ":decimals=%V "
                   "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=" + d};
}

// Pictures at full size beside a small copy of them (a proxy), both H.264, and their sound; ffmpeg
// writes a timecode track for each video track.
Recording ProxyWithTimecodes(const std::string& sound) {
  return Recording{"kinds_proxy_tmcd_" + sound, "mov",
                   "-filter_complex [0:v]split[a][b];[b]scale=96:64[c] -map [a] -map [c] -map 1:a " + kH264 +
                       "-c:a " + sound + " -timecode 01:02:03:04",
                   "-f lavfi -i testsrc2=size=320x240:rate=15:duration=2:alpha=%V " + kSine, false,
                   sound.rfind("pcm_", 0) == 0};
}

const std::string kThreeCaptions =
    "1\n00:00:00,000 --> 00:00:00,600\nfirst line\n\n2\n00:00:00,700 --> 00:00:01,200\nsecond line\n\n"
    "3\n00:00:01,300 --> 00:00:01,900\nthird line\n";

// A caption every 0.3 s, with an empty sample between: the text's first letters also read as the
// type of an H.264 unit ("l" filler data, "f" SEI, "n" 14, "e" 5).
std::string ManyCaptions() {
  const char* const words[] = {"line", "first", "next", "last", "fine", "left", "even"};
  std::string text;
  for (int k = 0; k < 7; k++) {
    char entry[96];
    snprintf(entry, sizeof(entry), "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\n%s caption %d\n\n", k + 1, k * 300 / 1000,
             k * 300 % 1000, (k * 300 + 200) / 1000, (k * 300 + 200) % 1000, words[k], k + 1);
    text += entry;
  }
  return text;
}

// A position every 0.3 s, shown for 0.2 s: `count` captions of one length and beginning, each
// followed by an empty sample; with `speeds`, each position with its speed, as dash cameras write.
std::string PositionCaptions(int count, const std::vector<int>& speeds = {}) {
  std::string text;
  for (int k = 0; k < count; k++) {
    char entry[128];
    const std::string speed = speeds.empty() ? "" : " " + std::to_string(speeds[k]) + " km/h";
    snprintf(entry, sizeof(entry), "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\nN31.20%02d E121.40%02d%s\n\n", k + 1,
             k * 300 / 1000, k * 300 % 1000, (k * 300 + 200) / 1000, (k * 300 + 200) % 1000, k, k, speed.c_str());
    text += entry;
  }
  return text;
}

Recording WithCaptions(const std::string& name, const std::string& extension, const std::string& tag,
                       const std::string& captions = "kinds_captions", const std::string& text = kThreeCaptions) {
  return Recording{name, extension,
                   "-map 0:v -map 1:a -map 2:s " + kH264 + "-c:a aac -b:a 32k -c:s mov_text " + tag,
                   kVideo + kSine + " -f srt -i " + CaptionsFile(captions, text)};
}

// Captions in bold and italics: each sample carries a style box behind its text.
const std::string kStyledCaptions =
    "1\n00:00:00,000 --> 00:00:00,600\n<b>N31.2000</b> <i>40 km/h</i>\n\n"
    "2\n00:00:00,700 --> 00:00:01,200\n<b>N31.2001</b> <i>41 km/h</i>\n\n"
    "3\n00:00:01,300 --> 00:00:01,900\n<b>N31.2002</b> <i>42 km/h</i>\n\n";

// Chapters as ffmpeg writes them: a text track whose titles lie ahead of the pictures and sound,
// each with an encoding box. The reference's titles are of one length and beginning.
Recording WithChapters(const std::string& name, const std::vector<std::string>& titles) {
  std::string text = ";FFMETADATA1\n";
  for (size_t k = 0; k < titles.size(); k++)
    text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(k * 1000) + "\nEND=" +
            std::to_string(k * 1000 + 1000) + "\ntitle=" + titles[k] + "\n";
  return Recording{name, "mp4", "-map 0:v -map 1:a -map_chapters 2 " + kH264 + "-c:a aac -b:a 32k",
                   kVideo + kSine + " -f ffmetadata -i " + CaptionsFile(name, text)};
}

// A drone's captions: H.264 at 30 frames a second and a caption of one length for every frame,
// lasting until the next one (33 or 34 ms at the captions' millisecond resolution).
Recording FrameCaptions(int seconds) {
  std::string text;
  for (int k = 0; k < seconds * 30; k++) {
    const int from = k * 1000 / 30, to = (k + 1) * 1000 / 30;
    char entry[96];
    snprintf(entry, sizeof(entry), "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\nISO 100 frame %03d\n\n", k + 1,
             from / 1000, from % 1000, to / 1000, to % 1000, k);
    text += entry;
  }
  const std::string name = "kinds_frame_captions_" + std::to_string(seconds);
  return Recording{name, "mp4", "-map 0:v -map 1:s " + kH264 + "-c:s mov_text",
                   "-f lavfi -i testsrc2=size=96x64:rate=30:duration=" + std::to_string(seconds) +
                       ":alpha=%V -f srt -i " + CaptionsFile(name, text)};
}

Recording Mpeg4PcmMov(int rate, int channels, int seconds, int fps = 15) {
  const std::string r = std::to_string(rate), c = std::to_string(channels), d = std::to_string(seconds);
  const std::string f = std::to_string(fps);
  return Recording{"kinds_mpeg4_pcm_" + r + "_" + c + "_" + d + (fps == 15 ? "" : "_" + f + "fps"), "mov",
                   "-c:v mpeg4 -q:v 6 -g 15 -bf 0 -c:a pcm_s16le -ac " + c,
                   "-f lavfi -i testsrc2=size=160x96:rate=" + f + ":duration=" + d +
                       ":alpha=%V -f lavfi -i sine=frequency=%V00:sample_rate=" + r + ":duration=" + d,
                   false, true};
}

// MPEG-4 pictures at 30 per second beside MP2 of pink noise, `seconds` long.
Recording Mpeg4Mp2(int seconds) {
  const std::string d = std::to_string(seconds);
  return Recording{"kinds_mpeg4_mp2_30fps_" + d, "mp4", "-c:v mpeg4 -q:v 3 -g 30 -bf 0 -c:a mp2 -b:a 224k",
                   "-f lavfi -i testsrc2=size=320x240:rate=30:duration=" + d +
                       " -f lavfi -i anoisesrc=a=0.1:c=pink:r=48000:d=" + d + ":seed=%V"};
}

struct Kind {
  std::string name;
  Recording recording;
  int motionRate = 0;          // > 0: rewritten as two lenses with motion packets at this rate
  std::vector<int> leftOut;    // streams that no recogniser claims
  // The reference's settings when they differ from the damaged recording's (a shorter one).
  std::optional<Recording> reference = std::nullopt;
};

// MPEG-4 pictures of a noisy scene beside AAC of pink noise, as compact cameras and phones
// recorded (`picture`: testsrc2's size and rate), 6 s long, repaired with a reference of 2 s;
// with `soundEndsFirst`, the sound stops 1 s before the pictures; `noise`: anoisesrc's colour and
// loudness, `seed` its seed.
Kind Mpeg4Aac(const std::string& name, const std::string& extension, const std::string& codecs,
              const std::string& picture, int sampleRate, int channels, bool soundEndsFirst = false,
              const std::string& noise = "a=0.1:c=pink:", const std::string& seed = "%V") {
  auto recording = [&](int seconds) {
    const std::string d = std::to_string(seconds), sound = std::to_string(seconds - (soundEndsFirst ? 1 : 0));
    return Recording{"kinds_mpeg4_aac_" + extension + "_" + std::to_string(sampleRate) + "_" + d, extension,
                     "-c:v mpeg4 " + codecs + " -c:a aac -ac " + std::to_string(channels),
                     "-f lavfi -i testsrc2=" + picture + ":duration=" + d + ",noise=alls=8:allf=t:all_seed=%V " +
                         "-f lavfi -i anoisesrc=" + noise + "r=" + std::to_string(sampleRate) + ":d=" + sound +
                         ":seed=" + seed};
  };
  return Kind{name, recording(6), 0, {}, recording(2)};
}

// GStreamer's x264enc at its own keyframe interval beside 16-bit PCM of ticks (silence between them)
// in qtmux, `pictures` long at 25 a second: qtmux puts two chunks of sound together now and then,
// the second silent, where a shorter reference's order has a picture.
Recording GstTicksPcmMov(int pictures) {
  const std::string v = std::to_string(pictures), a = std::to_string((pictures * 1920 + 1023) / 1024);
  return Recording{"kinds_gst_ticks_pcm_" + v, "mov",
                   "videotestsrc num-buffers=" + v + " pattern=ball background-color=0xff20%V040 ! "
                   "video/x-raw,width=160,height=120,framerate=25/1 ! x264enc ! h264parse ! qtmux name=m ! "
                   "filesink location=%O audiotestsrc num-buffers=" + a + " wave=ticks freq=%V00 "
                   "samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! "
                   "audio/x-raw,format=S16LE ! m.",
                   "", true, true};
}

// GStreamer's x264enc beside PCM of pink noise in qtmux whose sound stops long before its 200
// pictures at 30 a second (a microphone that stopped): `buffers` of 1024 frames.
Recording GstSoundEndsFirst(const std::string& format, int channels, int rate, int buffers) {
  const std::string layout = std::to_string(channels) + "_" + std::to_string(rate);
  const std::string caps =
      "rate=" + std::to_string(rate) + ",channels=" + std::to_string(channels) + ",format=" + format;
  return Recording{"kinds_gst_sound_ends_first_" + format + "_" + layout + "_" + std::to_string(buffers), "mov",
                   "videotestsrc num-buffers=200 pattern=ball background-color=0xff20%V040 ! "
                   "video/x-raw,width=160,height=120,framerate=30/1 ! x264enc ! h264parse ! qtmux name=m ! "
                   "filesink location=%O audiotestsrc num-buffers=" + std::to_string(buffers) +
                       " wave=pink-noise volume=0.1 freq=%V00 samplesperbuffer=1024 ! audio/x-raw," + caps + " ! m.",
                   "", true, true};
}

// GStreamer's qtmux of H.264 pictures at 320x240 beside a 96x64 copy of them and 16-bit PCM,
// `pictures` long at 15 a second: four pictures of each track take turns, and a shorter
// reference's end cuts the last turns short.
Recording GstProxyPcmMov(int pictures) {
  const std::string v = std::to_string(pictures), a = std::to_string(pictures * 24000 / 15 / 1024 + 1);
  const std::string h264 = "x264enc key-int-max=15 bframes=0 ! h264parse ! m. ";
  return Recording{"kinds_gst_proxy_pcm_" + v, "mov",
                   "qtmux name=m ! filesink location=%O videotestsrc num-buffers=" + v +
                       " pattern=ball background-color=0xff20%V040 ! video/x-raw,width=320,height=240,framerate=15/1 "
                       "! tee name=t t. ! queue ! " + h264 +
                       "t. ! queue ! videoscale ! video/x-raw,width=96,height=64 ! " + h264 +
                       "audiotestsrc num-buffers=" + a + " freq=%V00 samplesperbuffer=1024 ! "
                       "audio/x-raw,rate=24000,channels=1 ! audioconvert ! audio/x-raw,format=S16LE ! m.",
                   "", true, true};
}

// H.264 with B-frames at 320x240 and 30 a second beside a 96x64 proxy at 15 (ffmpeg's rate on the
// proxy's output stream), AAC, `seconds` long: a picture of the proxy lies between two of the
// full-size track, whose samples each track reads alike.
Recording ProxyAtHalfRate(const std::string& seconds) {
  return Recording{"kinds_proxy_half_rate_" + seconds, "mp4",
                   "-map 0:v -map 0:v -map 1:a -filter:v:1 scale=96:64 -c:v libx264 -preset veryfast -bf 2 -g 30 "
                   "-pix_fmt yuv420p -r:v:1 15 -c:a aac -b:a 64k",
                   "-f lavfi -i testsrc2=size=320x240:rate=30:duration=" + seconds + ":alpha=%V "
                   "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=" + seconds};
}

std::vector<Kind> Kinds() {
  const std::string gstVideo =
      "videotestsrc num-buffers=30 pattern=ball ! video/x-raw,width=96,height=64,framerate=15/1 ! "
      "x264enc key-int-max=15 bframes=0 ! video/x-h264,stream-format=avc,alignment=au ! ";
  return {
      {"two lenses, motion at 200 Hz", TwoLenses("mp4"), 200, {}},
      {"two lenses, motion at 200 Hz, MOV", TwoLenses("mov"), 200, {}},
      {"two lenses, motion at 200 Hz, 4 s", TwoLenses("mp4", 4), 200, {}},
      {"two lenses, motion at 200 Hz, 4 s, MOV", TwoLenses("mov", 4), 200, {}},
      // Each AAC track reads the other's frames to other lengths, by its own rate's tables.
      {"H.264, AAC at 48 and at 22.05 kHz",
       Recording{"kinds_two_aac_rates", "mp4",
                 "-map 0:v -map 1:a -map 2:a -c:v libx264 -preset veryfast -c:a aac -ar:a:1 22050",
                 "-f lavfi -i testsrc2=size=160x120:rate=30:duration=4,noise=alls=8:allf=t:all_seed=%V "
                 "-f lavfi -i sine=frequency=%V40:sample_rate=48000:duration=4 "
                 "-f lavfi -i anoisesrc=r=44100:d=4:c=pink:a=0.1:seed=%V"},
       0, {}},
      {"H.264, AAC, tx3g text", WithCaptions("kinds_tx3g", "mp4", ""), 0, {}},
      {"H.264, AAC, text, MOV", WithCaptions("kinds_text", "mov", "-tag:s text"), 0, {}},
      {"H.264, AAC, many tx3g captions",
       WithCaptions("kinds_tx3g_many", "mp4", "", "kinds_many_captions", ManyCaptions()), 0, {}},
      {"H.264, AAC, many text captions, MOV",
       WithCaptions("kinds_text_many", "mov", "-tag:s text", "kinds_many_captions", ManyCaptions()), 0, {}},
      {"H.264, AAC, styled tx3g captions",
       WithCaptions("kinds_tx3g_styled", "mp4", "", "kinds_styled_captions", kStyledCaptions), 0, {}},
      {"H.264, AAC, chapters", WithChapters("kinds_chapters", {"Start", "Highway"}), 0, {},
       WithChapters("kinds_chapters_reference", {"RefA", "RefB"})},
      // The speed gains and loses digits: captions of lengths that the reference's never had.
      {"H.264, AAC, positions and speeds",
       WithCaptions("kinds_tx3g_speeds", "mp4", "", "kinds_speeds", PositionCaptions(7, {9, 10, 12, 99, 100, 7, 120})),
       0, {},
       WithCaptions("kinds_tx3g_slow", "mp4", "", "kinds_slow_speeds", PositionCaptions(7, {5, 5, 6, 6, 7, 7, 8}))},
      {"H.264, a tx3g caption every frame, reference half as long", FrameCaptions(4), 0, {}, FrameCaptions(2)},
      {"H.264, AAC, timecode, MOV",
       Recording{"kinds_tmcd", "mov", kH264 + "-c:a aac -b:a 32k -timecode 01:02:03:04", kVideo + kSine}, 0, {}},
      // A picture's first unit length, a small number too, is no second sample of either timecode.
      {"H.264 and its proxy, a timecode each, AAC, MOV", ProxyWithTimecodes("aac"), 0, {}},
      {"H.264 and its proxy, a timecode each, PCM, MOV", ProxyWithTimecodes("pcm_s16le"), 0, {}},
      // Past the reference's end the turn it cut short goes on: the pictures, which both tracks read
      // alike, stay in their own track (six of each went to the other); where the recording ends as
      // the reference does, the last turn is the next track's.
      {"H.264 and its proxy, PCM, GStreamer, MOV, reference shorter", GstProxyPcmMov(40), 0, {}, GstProxyPcmMov(30)},
      {"H.264 and its proxy, PCM, GStreamer, MOV", GstProxyPcmMov(30), 0, {}},
      // Past the reference's end the order's place drifts: a picture is of the track that the
      // reference's pattern puts between the samples around it (three of each track went to the other).
      {"H.264 with B-frames and its proxy at half the rate, AAC, reference shorter", ProxyAtHalfRate("4"), 0, {},
       ProxyAtHalfRate("3")},
      {"MPEG-4 video, AAC",
       Recording{"kinds_mpeg4", "mp4", "-c:v mpeg4 -q:v 6 -g 15 -bf 0 -c:a aac -b:a 32k", kVideo + kSine}, 0, {}},
      // MPEG-4 pictures carry no length: a chunk of sound between two of them, or that the cut
      // went through, is not taken in (at 48 kHz a picture's last bytes also read as sound).
      // Picture bytes in front of a frame read as a data element that opens it, frames hold start
      // codes, a frame's last bytes read as a frame: every picture and frame comes back whole.
      Mpeg4Aac("MPEG-4 video, AAC mono 128k 48 kHz", "mp4", "-q:v 4 -g 25 -bf 0 -b:a 128k", "size=320x240:rate=25",
               48000, 1),
      Mpeg4Aac("MPEG-4 video with B-pictures, AAC mono 128k 48 kHz, 3GP", "3gp", "-q:v 4 -g 25 -bf 2 -b:a 128k",
               "size=320x240:rate=25", 48000, 1),
      // The last picture runs to the end of the media data, no sound behind it.
      Mpeg4Aac("MPEG-4 video, AAC mono 128k 48 kHz, the sound ends first", "mp4", "-q:v 4 -g 25 -bf 0 -b:a 128k",
               "size=320x240:rate=25", 48000, 1, true),
      // Frames of loud noise hold bytes that read as a GOV's start code (5.4 s in) or a VOP's (4.6 s in).
      Mpeg4Aac("MPEG-4 video, AAC stereo 128k 48 kHz, loud noise", "mp4", "-q:v 4 -g 25 -bf 0 -b:a 128k",
               "size=320x240:rate=25", 48000, 2, false, "", "9"),
      Mpeg4Aac("MPEG-4 video, AAC stereo 128k 48 kHz, other loud noise", "mp4", "-q:v 4 -g 25 -bf 0 -b:a 128k",
               "size=320x240:rate=25", 48000, 2, false, "", "96"),
      Mpeg4Aac("MPEG-4 video, AAC stereo 256k 48 kHz, MOV", "mov", "-q:v 2 -g 25 -bf 0 -b:a 256k",
               "size=320x240:rate=25", 48000, 2),
      // At 30 per second one or two frames lie between pictures, also past the reference's end.
      Mpeg4Aac("MPEG-4 video at 30 per second, AAC stereo 128k 48 kHz", "mp4", "-q:v 4 -g 30 -bf 0 -b:a 128k",
               "size=320x240:rate=30", 48000, 2),
      Mpeg4Aac("MPEG-4 video 29.97 per second, AAC stereo 192k 44.1 kHz, MOV", "mov", "-q:v 6 -g 12 -bf 0 -b:a 192k",
               "size=320x240:rate=30000/1001", 44100, 2),
      // Cameras that repeat the sequence headers in front of each keyframe.
      Mpeg4Aac("MPEG-4 video with its headers at each keyframe, AAC stereo 96k 44.1 kHz, MOV", "mov",
               "-q:v 5 -g 30 -bf 2 -bsf:v dump_extra -b:a 96k", "size=320x240:rate=30000/1001", 44100, 2),
      {"MPEG-4 video, 16-bit PCM mono 22.05 kHz, MOV", Mpeg4PcmMov(22050, 1, 2), 0, {}},
      {"MPEG-4 video, 16-bit PCM stereo 22.05 kHz, MOV", Mpeg4PcmMov(22050, 2, 2), 0, {}},
      {"MPEG-4 video, 16-bit PCM stereo 48 kHz, MOV, 10 s", Mpeg4PcmMov(48000, 2, 10), 0, {}},
      // The last picture, behind which sound runs to the data's end, is no sound.
      {"MPEG-4 video at 30 fps, 16-bit PCM stereo 48 kHz, MOV, reference half as long", Mpeg4PcmMov(48000, 2, 4, 30),
       0, {}, Mpeg4PcmMov(48000, 2, 2, 30)},
      {"ProRes, PCM, MOV",
       Recording{"kinds_prores", "mov", "-c:v prores_ks -profile:v 0 -c:a pcm_s16le", kVideo + kSine, false, true}, 0,
       {}},
      {"H.264, quiet 16-bit PCM, MOV, longer than the reference", QuietPcmMov("s16le", "%V.5", 5), 0, {}},
      {"H.264, quiet 24-bit PCM, MOV, longer than the reference", QuietPcmMov("s24le", "%V", 6), 0, {}},
      {"H.264, MP3", Recording{"kinds_mp3", "mp4", kH264 + "-c:a libmp3lame -b:a 32k", kVideo + kSine}, 0, {}},
      {"H.264, MP3, GStreamer",
       Recording{"kinds_gst_mp3", "mp4",
                 gstVideo + "mp4mux name=m ! filesink location=%O audiotestsrc num-buffers=47 freq=%V00 "
                            "samplesperbuffer=1024 ! audio/x-raw,rate=24000,channels=1 ! lamemp3enc bitrate=32 ! "
                            "mpegaudioparse ! m.",
                 "", true},
       0, {}},
      {"HEVC open GOP, AAC, GStreamer", GstOpenGopHevc("mp4"), 0, {}},
      {"HEVC open GOP, AAC, GStreamer, MOV", GstOpenGopHevc("mov"), 0, {}},
      {"H.264, MP3, MOV", Recording{"kinds_mp3_mov", "mov", kH264 + "-c:a libmp3lame -b:a 32k", kVideo + kSine}, 0, {}},
      {"H.264, MP2, MOV", Recording{"kinds_mp2_mov", "mov", kH264 + "-c:a mp2 -b:a 64k", kVideo + kSine}, 0, {}},
      // MPEG-4 pictures end where the next sample opens: the MPEG audio frames between them are
      // claimed, under their own descriptions in MOV and under "mp4a" (whose MP2 reads as MP3).
      {"MPEG-4 video, MP2, MOV", Recording{"kinds_mpeg4_mp2_mov", "mov", kMpeg4 + "-c:a mp2 -b:a 128k", kVideo48k}, 0,
       {}},
      {"MPEG-4 video, MP3, MOV",
       Recording{"kinds_mpeg4_mp3_mov", "mov", kMpeg4 + "-c:a libmp3lame -b:a 32k", kVideo + kSine}, 0, {}},
      {"MPEG-4 video, MP2", Recording{"kinds_mpeg4_mp2", "mp4", kMpeg4 + "-c:a mp2 -b:a 96k", kVideo + kSine}, 0, {}},
      // At 30 per second one or two frames lie between pictures, not always where the reference has them.
      {"MPEG-4 video at 30 per second, MP2 224k 48 kHz, reference shorter", Mpeg4Mp2(5), 0, {}, Mpeg4Mp2(4)},
      {"MPEG-4 video, MP3 48 kHz",
       Recording{"kinds_mpeg4_mp3_48k", "mp4", kMpeg4 + "-c:a libmp3lame -b:a 128k", kVideo48k}, 0, {}},
      // AC-3 frames of one size, two between pictures: a picture that a frame ends right before
      // is not taken for one of them.
      {"H.264, AC-3",
       Recording{"kinds_ac3", "mp4", kH264 + "-c:a ac3 -b:a 96k",
                 kVideo + "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"},
       0, {1}},
      // AC-3 beside AAC: the frames of one size also come where the reference's order has none.
      {"H.264, AAC, AC-3",
       Recording{"kinds_aac_ac3", "mp4",
                 "-map 0:v -map 1:a -map 1:a -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p "
                 "-c:a:0 aac -b:a:0 128k -c:a:1 ac3",
                 "-f lavfi -i testsrc2=size=160x96:rate=30:duration=4:alpha=%V,noise=alls=12:allf=t:all_seed=%V "
                 "-f lavfi -i anoisesrc=a=0.05:c=pink:r=48000:seed=%V:d=4"},
       0, {2}},
      // AC-3 at 44.1 kHz pads every other frame (834 and 836 bytes at 192k): the frames are stepped
      // over by the lengths their headers give, whole, and the picture between two of them is kept.
      {"H.264, AC-3 44.1 kHz stereo, 6 s", Recording{"kinds_ac3_44k", "mp4", kBFrames + "-c:a ac3", kPink44k}, 0, {1}},
      {"HEVC, AC-3 44.1 kHz stereo, 6 s",
       Recording{"kinds_hevc_ac3_44k", "mp4", kHevcBFrames + "-c:a ac3", kPink44k}, 0, {1}},
      // Frames of 2786 and 2788 bytes at 640k, longer than most pictures beside them.
      {"HEVC, AC-3 640k 44.1 kHz 5.1, 6 s",
       Recording{"kinds_hevc_ac3_640", "mp4", kHevcBFrames + "-c:a ac3 -b:a 640k -ac 6", kPink44k}, 0, {1}},
      {"HEVC, AC-3 448k 48 kHz 5.1, MOV, 6 s",
       Recording{"kinds_hevc_ac3_51_mov", "mov", kHevcBFrames + "-c:a ac3 -b:a 448k -ar 48000 -ac 6", kPink44k},
       0, {1}},
      {"H.264, Opus",
       Recording{"kinds_opus", "mp4", kH264 + "-c:a libopus -b:a 24k",
                 kVideo + "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"},
       0, {1}},
      // FLAC frames of one size between turns of three pictures: a turn is not skipped for the
      // one behind it, which the data's end confirms.
      {"H.264, FLAC", Recording{"kinds_flac", "mp4", kBFrames + "-c:a flac -strict -2", kNoisy}, 0, {1}},
      // A FLAC frame's last bytes read as the head of a slice data partition, which only the extended
      // profile has: the picture behind the frame begins after them.
      {"H.264, FLAC 44.1 kHz stereo, 6 s", FlacOfPinkNoise(), 0, {1}},
      // The last bytes of a FLAC frame in front of an AAC frame read as a data element that opens it:
      // the frame opens where the reference's frames open alike.
      {"H.264, AAC and FLAC 44.1 kHz stereo, 6 s",
       Recording{"kinds_aac_flac_44k", "mp4",
                 "-map 0:v -map 1:a -map 1:a " + kBFrames + "-c:a:0 aac -b:a:0 128k -c:a:1 flac -strict -2", kPink44k},
       0, {2}},
      // HEVC pictures behind a FLAC frame whose unit header opens with a zero byte are no run of zeros.
      {"HEVC, FLAC 44.1 kHz stereo, 6 s",
       Recording{"kinds_hevc_flac_44k", "mp4", kHevcBFrames + "-c:a flac -strict -2", kPink44k}, 0, {1}},
      {"HEVC, AAC and FLAC 44.1 kHz stereo, 6 s",
       Recording{"kinds_hevc_aac_flac_44k", "mp4",
                 "-map 0:v -map 1:a -map 1:a " + kHevcBFrames + "-c:a:0 aac -b:a:0 128k -c:a:1 flac -strict -2",
                 kPink44k},
       0, {2}},
      // A FLAC frame's last bytes at 48 kHz (an Opus frame's too) read as the first slice of a
      // picture of another layer than the reference's one.
      {"HEVC, FLAC 48 kHz stereo, 6 s",
       Recording{"kinds_hevc_flac_48k", "mp4", kHevcBFrames + "-c:a flac -strict -2 -ar 48000", kPink44k}, 0, {1}},
      // A picture between whole Opus frames is the turn the reference's order puts there, not the
      // bytes in front of a later AAC frame or picture.
      {"HEVC, Opus, 6 s", Recording{"kinds_hevc_opus_44k", "mp4", kHevcBFrames + "-c:a libopus", kPink44k}, 0, {1}},
      {"HEVC, AAC and Opus, 6 s",
       Recording{"kinds_hevc_aac_opus_44k", "mp4",
                 "-map 0:v -map 1:a -map 1:a " + kHevcBFrames + "-c:a:0 aac -b:a:0 128k -c:a:1 libopus", kPink44k},
       0, {2}},
      // An Opus frame's last bytes read as the length of a picture far beyond the largest, which
      // confirms no AAC frame in front of them.
      {"HEVC, AAC 96k and Opus, resampled to 48 kHz, 6 s",
       Recording{"kinds_hevc_aac_opus_ar48k", "mp4",
                 "-map 0:v -map 1:a -map 1:a " + kHevcBFrames + "-c:a:0 aac -b:a:0 96k -c:a:1 libopus -ar 48000",
                 kPink44k},
       0, {2}},
      // A picture's last bytes in front of an Opus frame read as an AAC frame that ends where the AAC
      // frame behind it does: the picture's claim is whole.
      {"HEVC, AAC and Opus 32k, 6 s",
       Recording{"kinds_hevc_aac_opus32_44k", "mp4",
                 "-map 0:v -map 1:a -map 1:a " + kHevcBFrames + "-c:a:0 aac -b:a:0 128k -c:a:1 libopus -b:a:1 32k",
                 kPink44k},
       0, {2}},
      // An AAC frame read a few bytes into the Opus frame behind a picture is not taken: the Opus
      // frame is stepped over first.
      {"HEVC, AAC 96k and Opus, 48 kHz, 6 s",
       Recording{"kinds_hevc_aac_opus_48k", "mp4",
                 "-map 0:v -map 1:a -map 1:a " + kHevcBFrames + "-c:a:0 aac -b:a:0 96k -c:a:1 libopus", kPink48k},
       0, {2}},
      // An AAC frame between Opus frames is the turn the reference's order puts there, not the bytes
      // in front of a later turn.
      {"H.264, AAC and Opus, 6 s",
       Recording{"kinds_aac_opus_44k", "mp4",
                 "-map 0:v -map 1:a -map 1:a " + kBFrames + "-c:a:0 aac -b:a:0 128k -c:a:1 libopus", kPink44k},
       0, {2}},
      // The cut goes through the keyframe behind the last Opus or MP3 frames: the picture before
      // them is kept.
      {"H.264, Opus, cut keyframe", Recording{"kinds_opus_noise", "mp4", kBFrames + "-c:a libopus", kNoisy}, 0, {1}},
      {"H.264, MP3, MOV, cut keyframe",
       Recording{"kinds_mp3_mov_noise", "mov", kBFrames + "-c:a libmp3lame", kNoisy}, 0, {}},
  };
}

std::string Recorded(const Kind& kind, const Recording& recording, int variant) {
  std::string file = CameraFile(recording, variant);
  return kind.motionRate > 0 ? DualLensFile(file, kind.motionRate) : file;
}

std::string Original(const Kind& kind, int variant) { return Recorded(kind, kind.recording, variant); }

std::string Reference(const Kind& kind) { return Recorded(kind, kind.reference.value_or(kind.recording), 1); }

// Every stream's packets as `ffmpeg -f framemd5` lists them (size and md5), data and text too.
StreamHashes AllPacketHashes(const std::string& path) {
  const std::string out = ReadingRun(
      "ffmpeg -nostdin -v error -ignore_editlist 1 -i '" + path + "' -map 0 -c copy -f framemd5 - 2>/dev/null", path);
  StreamHashes streams;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field.substr(field.find_first_not_of(' ')));
    if (f.size() < 6) continue;
    size_t stream = std::stoul(f[0]);
    if (streams.size() <= stream) streams.resize(stream + 1);
    streams[stream].push_back(f[4] + " " + f[5]);
  }
  return streams;
}

// Each stream's kind and sample description type ("video,avc1") and the packets, from one ffprobe.
ProbedFile Probed(const std::string& path) { return ProbedStreamsAndPackets(path, "codec_type,codec_tag_string"); }

// The file's packets of its first stream (the pictures), in file order.
std::vector<PacketAt> Pictures(const std::string& path) {
  std::vector<PacketAt> pictures;
  for (const PacketAt& p : Probed(path).packets)
    if (p.stream == 0) pictures.push_back(p);
  return pictures;
}

// The recording of `kind` cut and truncated, repaired with a recording of the same settings (or of
// the kind's reference settings).
void ExpectKindRepaired(const Kind& kind) {
  {
    const std::string original = Original(kind, 2), reference = Reference(kind);
    const std::vector<uint8_t> data = ReadAll(original);
    const fftest::Box mdat = TopBox(data, "mdat");
    const int64_t body = static_cast<int64_t>(mdat.offset + mdat.header);
    const int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
    StreamHashes want = AllPacketHashes(original);
    const ProbedFile originalProbe = Probed(original);
    const std::vector<std::string>& tags = originalProbe.streams;
    const std::vector<PacketAt>& probed = originalProbe.packets;
    // A chapter track's samples are no packets to ffmpeg.
    if (want.size() < tags.size()) want.resize(tags.size());
    std::vector<std::vector<int64_t>> times(want.size());  // presentation times in decode order
    std::vector<std::vector<bool>> keys(want.size());     // and sync flags
    for (const PacketAt& p : probed)
      if (static_cast<size_t>(p.stream) < times.size()) {
        times[p.stream].push_back(p.pts);
        keys[p.stream].push_back(p.key);
      }
    ASSERT_EQ(want.size(), tags.size());
    for (int64_t cut : {moovAt, body + (moovAt - body) * 2 / 3}) {
      SCOPED_TRACE(cut == moovAt ? "truncated at the moov" : "cut inside the media data");
      TempDir dir;
      const std::vector<uint8_t> damagedBytes(data.begin(), data.begin() + cut);
      const std::string damaged = dir.Path("damaged." + kind.recording.extension);
      WriteAll(damaged, damagedBytes);
      const std::vector<uint8_t> referenceBytes = ReadAll(reference);
      const std::string output = dir.Path("out." + kind.recording.extension);
      RepairOutcome o = RepairCapturingLog(damaged, reference, output);
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
      EXPECT_EQ(ReadAll(damaged), damagedBytes);
      EXPECT_EQ(ReadAll(reference), referenceBytes);

      std::vector<int> kept;
      for (int s = 0; s < static_cast<int>(want.size()); s++)
        if (std::find(kind.leftOut.begin(), kind.leftOut.end(), s) == kind.leftOut.end()) kept.push_back(s);
      for (int s : kind.leftOut) EXPECT_NE(o.log.find("left out"), std::string::npos) << "stream " << s;
      const ProbedFile outputProbe = Probed(output);
      const std::vector<std::string>& gotTags = outputProbe.streams;
      ASSERT_EQ(gotTags.size(), kept.size());
      StreamHashes got = AllPacketHashes(output);
      got.resize(kept.size());
      std::vector<std::vector<int64_t>> gotTimes(kept.size());
      std::vector<std::vector<bool>> gotKeys(kept.size());
      for (const PacketAt& p : outputProbe.packets)
        if (static_cast<size_t>(p.stream) < gotTimes.size()) {
          gotTimes[p.stream].push_back(p.pts);
          gotKeys[p.stream].push_back(p.key);
        }
      std::vector<size_t> intact(want.size(), 0);
      for (const PacketAt& p : probed)
        if (p.pos >= 0 && p.pos + p.size <= cut) intact[p.stream]++;
      int64_t keptBytes = 0;
      for (size_t i = 0; i < kept.size(); i++) {
        const int s = kept[i];
        SCOPED_TRACE("stream " + std::to_string(s) + " (" + tags[s] + ")");
        EXPECT_EQ(gotTags[i], tags[s]);
        ASSERT_LE(got[i].size(), want[s].size());
        EXPECT_GE(got[i].size(), intact[s]) << "intact samples lost";
        for (size_t k = 0; k < got[i].size(); k++) {
          keptBytes += std::stoll(got[i][k]);
          // Uncompressed audio keeps the whole frames of the chunk that the cut went through.
          if (kind.recording.uncompressedAudio && k + 1 == got[i].size() && k + 1 > intact[s] &&
              std::stoll(got[i][k]) < std::stoll(want[s][k]))
            continue;
          ASSERT_EQ(got[i][k], want[s][k]) << "packet " << k;
        }
        // Every sample shows at the original's time (counted from the stream's first one).
        ASSERT_EQ(gotTimes[i].size(), got[i].size());
        for (size_t k = 0; k < got[i].size(); k++)
          EXPECT_EQ(gotTimes[i][k] - gotTimes[i][0], times[s][k] - times[s][0]) << "presentation time of sample " << k;
        // A player seeks to the same sync samples.
        EXPECT_EQ(gotKeys[i], std::vector<bool>(keys[s].begin(), keys[s].begin() + gotKeys[i].size()));
      }
      // The share counts the samples given back against the media data that was there.
      const double share = static_cast<double>(keptBytes) / static_cast<double>(cut - body);
      EXPECT_NEAR(o.share, share, 0.01);
      if (kind.leftOut.empty() && cut == moovAt) EXPECT_GT(o.share, 0.99);
    }
  }
}

TEST(Mp4TrackKindsTest, EveryClaimedTrackComesBackWhole) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    ExpectKindRepaired(kind);
  }
}

// The recording's first `cut` bytes repaired with the reference into dir's "out.<extension>".
RepairOutcome RepairCut(const std::vector<uint8_t>& data, int64_t cut, const std::string& reference,
                        const std::string& extension, const TempDir& dir) {
  const std::string damaged = dir.Path("damaged." + extension);
  WriteAll(damaged, std::vector<uint8_t>(data.begin(), data.begin() + cut));
  return RepairCapturingLog(damaged, reference, dir.Path("out." + extension));
}

// Uncompressed audio beside pictures, cut inside a picture or a few bytes into the movie box that
// followed the media data: the sound keeps its samples and takes none of those bytes.
TEST(Mp4TrackKindsTest, UncompressedAudioTakesNoBytesOfACutPictureOrTheMovieBox) {
  for (const Kind& kind : Kinds()) {
    if (kind.recording.name.compare(0, 15, "quiet_pcm_s16le") != 0) continue;
    SCOPED_TRACE(kind.name);
    const std::string original = Original(kind, 2), reference = Reference(kind);
    const std::vector<uint8_t> data = ReadAll(original);
    const int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
    const StreamHashes want = AllPacketHashes(original);
    const ProbedFile probe = Probed(original);
    std::vector<int64_t> cuts = {moovAt + 100};
    int pictures = 0;
    for (const PacketAt& p : probe.packets)
      if (probe.streams[p.stream].compare(0, 6, "video,") == 0 && p.size > 40 && pictures++ % 4 == 1)
        cuts.push_back(p.pos + p.size / 2);
    ASSERT_GE(cuts.size(), 6u);
    for (int64_t cut : cuts) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      TempDir dir;
      const std::string output = dir.Path("out.mov");
      RepairOutcome o = RepairCut(data, cut, reference, "mov", dir);
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
      std::vector<size_t> intact(want.size(), 0);
      for (const PacketAt& p : probe.packets)
        if (p.pos + p.size <= cut) intact[p.stream]++;
      const StreamHashes got = AllPacketHashes(output);
      ASSERT_EQ(got.size(), want.size());
      for (size_t s = 0; s < got.size(); s++) {
        SCOPED_TRACE("stream " + std::to_string(s) + " (" + probe.streams[s] + ")");
        ASSERT_EQ(got[s].size(), intact[s]);
        for (size_t k = 0; k < got[s].size(); k++) ASSERT_EQ(got[s][k], want[s][k]) << "packet " << k;
      }
    }
  }
}

// The MOV recording of `kind` whose index alone is lost comes back whole, each packet in its stream
// at its time.
void ExpectIndexLossRepairedExactly(const Kind& kind) {
  const std::string original = Original(kind, 2), reference = Reference(kind);
  const std::vector<uint8_t> data = ReadAll(original);
  TempDir dir;
  const RepairOutcome o =
      RepairCut(data, static_cast<int64_t>(TopBox(data, "moov").offset), reference, "mov", dir);
  ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
  const std::string output = dir.Path("out.mov");
  EXPECT_EQ(AllPacketHashes(output), AllPacketHashes(original));
  const ProbedFile want = Probed(original), got = Probed(output);
  ASSERT_EQ(got.packets.size(), want.packets.size());
  for (size_t k = 0; k < got.packets.size(); k++) {
    EXPECT_EQ(got.packets[k].stream, want.packets[k].stream) << "packet " << k;
    EXPECT_EQ(got.packets[k].pts, want.packets[k].pts) << "packet " << k;
  }
}

// A recording of GstTicksPcmMov whose index alone is lost comes back whole, each packet at its time.
// Its silent chunk behind a chunk of sound was taken for damage: the pictures up to the next
// keyframe were lost (77 of 200 kept, 327 of 375 frames of sound, 146 of them early).
TEST(Mp4TrackKindsTest, SilenceThatRunsOnAsASecondChunkOfSoundIsKept) {
  const Kind kind{"H.264, quiet 16-bit PCM, GStreamer, MOV", GstTicksPcmMov(200), 0, {}, GstTicksPcmMov(75)};
  ExpectIndexLossRepairedExactly(kind);
}

// Behind zeros inside the media data the order's place is a guess: each picture of a proxy at half
// the rate, which both tracks read alike, stays in its own track, and each track's pictures show in
// the original's order (three full-size pictures went to the proxy, the others lost their order).
TEST(Mp4TrackKindsTest, PicturesOfAProxyBehindDamageStayInTheirTrack) {
  const std::string original = CameraFile(ProxyAtHalfRate("4"), 2), reference = CameraFile(ProxyAtHalfRate("4"), 1);
  std::vector<uint8_t> data = ReadAll(original);
  const fftest::Box mdat = TopBox(data, "mdat");
  const int64_t body = static_cast<int64_t>(mdat.offset + mdat.header);
  data.resize(TopBox(data, "moov").offset);
  const int64_t at = body + (static_cast<int64_t>(data.size()) - body) * 6 / 10;
  std::fill(data.begin() + at, data.begin() + at + 16384, 0);
  TempDir dir;
  const std::string damaged = dir.Path("damaged.mp4"), output = dir.Path("out.mp4");
  WriteAll(damaged, data);
  const RepairOutcome o = RepairCapturingLog(damaged, reference, output);
  ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
  const StreamHashes want = AllPacketHashes(original), got = AllPacketHashes(output);
  ASSERT_EQ(got.size(), 3u);
  std::vector<std::vector<int64_t>> wantTimes(3), gotTimes(3);
  for (const PacketAt& p : ProbedPackets(original)) wantTimes[p.stream].push_back(p.pts);
  for (const PacketAt& p : ProbedPackets(output)) gotTimes[p.stream].push_back(p.pts);
  const std::vector<int> before = PacketsBefore(original, at);
  ASSERT_EQ(before.size(), 3u);
  for (int s : {0, 1}) {
    SCOPED_TRACE("stream " + std::to_string(s));
    ASSERT_EQ(gotTimes[s].size(), got[s].size());
    EXPECT_GE(got[s].size(), static_cast<size_t>(before[s])) << "pictures in front of the zeros lost";
    // Each picture is the original's next of the same track, in decode order.
    std::vector<size_t> from;
    for (size_t k = 0; k < got[s].size(); k++) {
      auto next = std::find(want[s].begin() + (from.empty() ? 0 : from.back() + 1), want[s].end(), got[s][k]);
      ASSERT_TRUE(next != want[s].end()) << "picture " << k << " is not the track's next";
      from.push_back(static_cast<size_t>(next - want[s].begin()));
    }
    // And they show in the original's order.
    std::vector<size_t> shown(from.size()), wantShown(from.size());
    for (size_t k = 0; k < from.size(); k++) shown[k] = wantShown[k] = k;
    std::stable_sort(shown.begin(), shown.end(), [&](size_t a, size_t b) { return gotTimes[s][a] < gotTimes[s][b]; });
    std::stable_sort(wantShown.begin(), wantShown.end(),
                     [&](size_t a, size_t b) { return wantTimes[s][from[a]] < wantTimes[s][from[b]]; });
    EXPECT_EQ(shown, wantShown);
  }
}

// A recording whose sound stopped long before its pictures, its index lost, comes back whole, each
// packet at its time. The last chunk of sound, shorter than the reference's chunks, was claimed at
// their size over the pictures behind it, and the rest waited for a keyframe (16-bit stereo at
// 48 kHz: 32 of 200 pictures kept, 10 packets of sound too many; mono at 44.1 kHz: 64, 9 too many).
TEST(Mp4TrackKindsTest, PicturesGoOnBehindSoundThatStoppedFirst) {
  for (const Recording& recording :
       {GstSoundEndsFirst("S16LE", 2, 48000, 50), GstSoundEndsFirst("S16LE", 1, 44100, 90)}) {
    SCOPED_TRACE(recording.name);
    ExpectIndexLossRepairedExactly(Kind{recording.name, recording, 0, {}});
  }
}

// The timecode track's one sample lasts as long as the rebuilt pictures, not the reference's.
TEST(Mp4TrackKindsTest, TheTimecodeSpansTheRebuiltMovie) {
  for (const Kind& kind : Kinds()) {
    if (kind.recording.name != "kinds_tmcd") continue;
    const std::string original = Original(kind, 2), reference = Reference(kind);
    const std::vector<uint8_t> data = ReadAll(original);
    const int64_t body = static_cast<int64_t>(TopBox(data, "mdat").offset + TopBox(data, "mdat").header);
    const int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
    for (int64_t cut : {moovAt, body + (moovAt - body) / 2}) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      TempDir dir;
      const std::string output = dir.Path("out.mov");
      RepairOutcome o = RepairCut(data, cut, reference, "mov", dir);
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
      std::istringstream lines(ReadingRun(
          "ffprobe -v error -show_entries stream=codec_tag_string,duration -of csv=p=0 '" + output + "'", output));
      double timecode = -1, video = 0;
      for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const double seconds = std::stod(line.substr(comma + 1));
        if (line.compare(0, comma, "tmcd") == 0) timecode = seconds;
        if (line.compare(0, comma, "avc1") == 0) video = seconds;
      }
      EXPECT_GT(video, 0.5);
      EXPECT_NEAR(timecode, video, 0.002);
    }
  }
}

// A reference with a timecode track for a recording without one: a picture's length field passes
// for a timecode sample, but the bytes behind it are no sample (the rest of the picture, or of a
// picture that the cut went through); every picture and audio frame before the cut comes back
// whole, and the timecode track gets nothing.
TEST(Mp4TrackKindsTest, ATimecodeOnlyTheReferenceHasTakesNoBytesOfAPicture) {
  const Recording withTimecode{"kinds_tmcd", "mov", kH264 + "-c:a aac -b:a 32k -timecode 01:02:03:04", kVideo + kSine};
  const Recording without{"kinds_no_tmcd", "mov", kH264 + "-c:a aac -b:a 32k", kVideo + kSine};
  const std::string original = CameraFile(without, 2), reference = CameraFile(withTimecode, 1);
  const std::vector<uint8_t> data = ReadAll(original);
  const std::vector<std::string> wantTags = Probed(original).streams;
  const StreamHashes want = AllPacketHashes(original);
  const int64_t body = static_cast<int64_t>(TopBox(data, "mdat").offset + TopBox(data, "mdat").header);
  const int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
  for (int64_t cut : {moovAt, body + (moovAt - body) * 2 / 3}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    TempDir dir;
    RepairOutcome o = RepairCut(data, cut, reference, "mov", dir);
    ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
    const std::string output = dir.Path("out.mov");
    const std::vector<std::string> tags = Probed(output).streams;
    const StreamHashes got = AllPacketHashes(output);
    const std::vector<int> before = PacketsBefore(original, cut);
    for (size_t s = 0; s < wantTags.size(); s++) {
      const size_t at = static_cast<size_t>(std::find(tags.begin(), tags.end(), wantTags[s]) - tags.begin());
      ASSERT_LT(at, got.size()) << wantTags[s];
      EXPECT_EQ(got[at], std::vector<std::string>(want[s].begin(), want[s].begin() + before[s])) << wantTags[s];
    }
    const size_t timecode = static_cast<size_t>(std::find(tags.begin(), tags.end(), "data,tmcd") - tags.begin());
    ASSERT_LT(timecode, tags.size());
    EXPECT_TRUE(timecode >= got.size() || got[timecode].empty());
  }
}

// A file that ends two bytes into a sample ends in two zero bytes when that sample is an empty
// text sample and as well when it is a picture (the top of its length field): the repair gives
// back the samples before the cut, no more and no fewer.
// Captions, each followed by an empty sample, beyond the reference's last: each caption shows at
// its own time and for as long as it did (the reference's durations repeat in their turns).
TEST(Mp4TrackKindsTest, CaptionsBeyondTheReferencesKeepTheirTimes) {
  const Kind kind{"positions", WithCaptions("kinds_tx3g_positions", "mp4", "", "kinds_seven_positions",
                                            PositionCaptions(7)), 0, {},
                  WithCaptions("kinds_tx3g_three_positions", "mp4", "", "kinds_three_positions", PositionCaptions(3))};
  const std::string original = Original(kind, 2);
  const std::vector<uint8_t> data = ReadAll(original);
  const int64_t body = static_cast<int64_t>(TopBox(data, "mdat").offset + TopBox(data, "mdat").header);
  const int64_t cut = body + (static_cast<int64_t>(TopBox(data, "moov").offset) - body) * 2 / 3;
  auto captionTimes = [](const std::string& path) {
    std::vector<int64_t> times;
    const ProbedFile probe = Probed(path);
    for (const PacketAt& p : probe.packets)
      if (probe.streams[p.stream].compare(0, 9, "subtitle,") == 0) times.push_back(p.pts);
    return times;
  };
  const std::vector<int64_t> want = captionTimes(original);
  TempDir dir;
  RepairOutcome o = RepairCut(data, cut, Reference(kind), "mp4", dir);
  ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
  const std::vector<int64_t> got = captionTimes(dir.Path("out.mp4"));
  ASSERT_GT(got.size(), 6u) << "more samples than the reference's";
  ASSERT_LE(got.size(), want.size());
  EXPECT_EQ(got, std::vector<int64_t>(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(got.size())));
}

// Three captions back to back, cut where the pictures (25 a second, B-pictures) end: the
// reference of 1 s holds two, the second running past its end, and its end sample. The
// recording's third caption, where the reference has that end sample, shows for as long as the
// reference's pattern says; it lasted 0 s, and its track's edit ended in front of it.
TEST(Mp4TrackKindsTest, ACaptionWhereTheReferenceHasItsEndSampleShows) {
  const std::string text = "1\n00:00:00,000 --> 00:00:00,600\nOne\n\n2\n00:00:00,600 --> 00:00:01,400\nTwo words\n\n"
                           "3\n00:00:01,400 --> 00:00:02,000\nThree\n";
  auto recording = [&](int seconds) {
    const std::string d = std::to_string(seconds);
    return Recording{"kinds_back_to_back_captions_" + d, "mp4",
                     "-map 0:v -map 1:a -map 2:s " + kBFrames + "-c:a aac -b:a 32k -c:s mov_text -shortest",
                     "-f lavfi -i testsrc2=size=96x64:rate=25:duration=" + d + ":alpha=%V "
                     "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=" + d + " -f srt -i " +
                         CaptionsFile("kinds_back_to_back_captions", text)};
  };
  const std::vector<uint8_t> data = ReadAll(CameraFile(recording(2), 2));
  TempDir dir;
  RepairOutcome o = RepairCut(data, static_cast<int64_t>(TopBox(data, "moov").offset), CameraFile(recording(1), 1),
                              "mp4", dir);
  ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
  // The captions a player shows (within the track's edit) and how long.
  const std::string probe = "ffprobe -v error -select_streams s -show_entries packet=pts_time,duration_time "
                            "-of csv=p=0 '";
  std::string shown;
  ASSERT_EQ(mp4repair_test::Run(probe + dir.Path("out.mp4") + "'", &shown), 0);
  EXPECT_EQ(shown, "0.000000,0.600000\n0.600000,0.800000\n1.400000,0.600000\n");
}

TEST(Mp4TrackKindsTest, TwoZeroBytesAtTheEndAreATextSampleOnlyInItsTurn) {
  for (const Kind& kind : Kinds()) {
    if (kind.recording.name != "kinds_tx3g" && kind.recording.name != "kinds_text") continue;
    SCOPED_TRACE(kind.name);
    const std::string original = Original(kind, 2), reference = Reference(kind);
    const std::vector<uint8_t> data = ReadAll(original);
    const int64_t body = static_cast<int64_t>(TopBox(data, "mdat").offset + TopBox(data, "mdat").header);
    const StreamHashes want = AllPacketHashes(original);
    const ProbedFile originalProbe = Probed(original);
    const std::vector<PacketAt>& probed = originalProbe.packets;
    const std::vector<std::string>& tags = originalProbe.streams;
    ASSERT_EQ(tags.size(), want.size());
    std::vector<int64_t> emptyTexts, pictures;
    for (const PacketAt& p : probed) {
      if (p.pos <= body || p.pos + 2 > static_cast<int64_t>(data.size())) continue;
      const bool zeros = data[p.pos] == 0 && data[p.pos + 1] == 0;
      if (tags[p.stream].compare(0, 9, "subtitle,") == 0 && p.size == 2) emptyTexts.push_back(p.pos + 2);
      if (tags[p.stream].compare(0, 6, "video,") == 0 && zeros && p.size > 2) pictures.push_back(p.pos + 2);
    }
    ASSERT_GE(emptyTexts.size(), 2u) << "empty samples between the captions and at the end";
    ASSERT_GE(pictures.size(), 6u);
    std::vector<int64_t> cuts = emptyTexts;
    for (size_t i = 1; i < pictures.size(); i += pictures.size() / 4) cuts.push_back(pictures[i]);
    for (int64_t cut : cuts) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      TempDir dir;
      const std::string output = dir.Path("out." + kind.recording.extension);
      RepairOutcome o = RepairCut(data, cut, reference, kind.recording.extension, dir);
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
      std::vector<size_t> intact(want.size(), 0);
      for (const PacketAt& p : probed)
        if (p.pos >= 0 && p.pos + p.size <= cut) intact[p.stream]++;
      const StreamHashes got = AllPacketHashes(output);
      ASSERT_EQ(got.size(), want.size());
      for (size_t s = 0; s < got.size(); s++) {
        SCOPED_TRACE("stream " + std::to_string(s) + " (" + tags[s] + ")");
        ASSERT_EQ(got[s].size(), intact[s]);
        for (size_t k = 0; k < got[s].size(); k++) ASSERT_EQ(got[s][k], want[s][k]) << "packet " << k;
      }
    }
  }
}

// Frames of a left-out track before pictures, the data cut right before a keyframe: no picture
// found behind those frames takes in the pictures and frames that follow it (unit lengths read
// inside a picture once claimed 65 KB up to the data's end). Cut halfway through the keyframe
// and followed by zeros, the picture before those frames is kept.
TEST(Mp4TrackKindsTest, PicturesBehindLeftOutFramesEndWhereTheirsDo) {
  for (const Kind& kind : Kinds()) {
    if (kind.name.find("cut keyframe") == std::string::npos) continue;
    SCOPED_TRACE(kind.name);
    const std::string original = Original(kind, 2), reference = Reference(kind);
    const std::vector<uint8_t> data = ReadAll(original);
    const std::vector<std::string> want = AllPacketHashes(original)[0];
    const std::vector<PacketAt> packets = Probed(original).packets;
    bool first = true;
    for (const PacketAt& key : packets) {
      if (key.stream != 0 || !key.key || std::exchange(first, false)) continue;
      for (bool zeros : {false, true}) {
        const int64_t cut = zeros ? key.pos + key.size / 2 : key.pos;
        SCOPED_TRACE("cut at " + std::to_string(cut) + (zeros ? ", zeros behind" : ""));
        TempDir dir;
        std::vector<uint8_t> damaged(data.begin(), data.begin() + cut);
        damaged.resize(damaged.size() + (zeros ? 100000 : 0), 0);
        const std::string& extension = kind.recording.extension;
        RepairOutcome o = RepairCut(damaged, static_cast<int64_t>(damaged.size()), reference, extension, dir);
        ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
        size_t intact = 0;
        for (const PacketAt& p : packets) intact += p.stream == 0 && p.pos + p.size <= cut;
        const std::vector<std::string> got = AllPacketHashes(dir.Path("out." + extension))[0];
        EXPECT_EQ(got, std::vector<std::string>(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(intact)));
      }
    }
  }
}

// Zeros that damage wrote over MPEG-4 pictures beside AAC, inside a picture or from a picture's
// end over the sound behind it into the next picture: no packet is made of them, every packet
// outside them comes back whole, and where they lie inside one picture the pictures behind it
// keep their times.
TEST(Mp4TrackKindsTest, ZerosOverMpeg4PicturesMakeNoPacket) {
  const Kind kind = Mpeg4Aac("MPEG-4 video, AAC", "mp4", "-q:v 4 -g 25 -bf 0 -b:a 128k", "size=320x240:rate=25",
                             48000, 1);
  const std::string original = Original(kind, 2), reference = Reference(kind);
  const std::vector<uint8_t> data = ReadAll(original);
  const int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
  const StreamHashes want = AllPacketHashes(original);
  const std::vector<PacketAt> packets = Probed(original).packets;
  // The largest picture past the first second, and the next picture.
  std::vector<PacketAt> pictures;
  for (const PacketAt& p : packets)
    if (p.stream == 0) pictures.push_back(p);
  ASSERT_GT(pictures.size(), 60u);
  size_t largest = 25;
  for (size_t k = 25; k + 1 < pictures.size(); k++)
    if (pictures[k].size > pictures[largest].size) largest = k;
  const PacketAt& picture = pictures[largest];
  struct Hole {
    const char* name;
    int64_t from, to;
  };
  const Hole holes[] = {{"inside a picture", picture.pos + picture.size / 4, picture.pos + picture.size * 3 / 4},
                        {"over a picture's end, the sound and the next picture's start", picture.pos + picture.size / 2,
                         pictures[largest + 1].pos + 64}};
  for (const Hole& hole : holes) {
    SCOPED_TRACE(hole.name);
    TempDir dir;
    std::vector<uint8_t> damaged(data.begin(), data.begin() + moovAt);
    std::fill(damaged.begin() + hole.from, damaged.begin() + hole.to, 0);
    RepairOutcome o = RepairCut(damaged, moovAt, reference, "mp4", dir);
    ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
    const std::string output = dir.Path("out.mp4");
    const StreamHashes got = AllPacketHashes(output);
    ASSERT_EQ(got.size(), want.size());
    for (size_t s = 0; s < got.size(); s++) {
      SCOPED_TRACE("stream " + std::to_string(s));
      size_t outside = 0;
      for (const PacketAt& p : packets)
        outside += p.stream == static_cast<int>(s) && (p.pos + p.size <= hole.from || p.pos >= hole.to);
      EXPECT_EQ(got[s].size(), outside);
      for (const std::string& packet : got[s])
        EXPECT_TRUE(std::find(want[s].begin(), want[s].end(), packet) != want[s].end())
            << "a packet of zeros: " << packet;
    }
    if (hole.to > pictures[largest + 1].pos) continue;
    std::vector<int64_t> times;
    for (const PacketAt& p : Probed(output).packets)
      if (p.stream == 0) times.push_back(p.pts);
    ASSERT_EQ(times.size(), pictures.size() - 1);
    for (size_t k = largest; k < times.size(); k++)
      EXPECT_EQ(times[k] - times[0], pictures[k + 1].pts - pictures[0].pts) << "presentation time of picture " << k + 1;
  }
}

// 20 KB of zeros over a few MPEG-4 pictures beside mono AAC, where one or two frames lie behind
// each picture: the reference's order finds its place again behind them out of step with the
// recording's turns of one and two frames, and no picture behind them takes in the frame behind it.
// Every packet outside the zeros comes back whole.
TEST(Mp4TrackKindsTest, Mpeg4PicturesBehindZerosTakeInNoSoundFrame) {
  Kind mov = Mpeg4Aac("MPEG-4 video, AAC mono, MOV", "mov", "-q:v 4 -g 25 -bf 0 -b:a 128k", "size=320x240:rate=25",
                      48000, 1);
  mov.recording.name += "_mono";
  mov.reference->name += "_mono";
  const Kind kinds[] = {Mpeg4Aac("MPEG-4 video, AAC mono", "mp4", "-q:v 4 -g 25 -bf 0 -b:a 128k",
                                 "size=320x240:rate=25", 48000, 1),
                        mov};
  for (const Kind& kind : kinds) {
    const std::string original = Original(kind, 2), reference = Reference(kind);
    const std::vector<uint8_t> data = ReadAll(original);
    const fftest::Box mdat = TopBox(data, "mdat");
    const int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
    const StreamHashes want = AllPacketHashes(original);
    const std::vector<PacketAt> packets = Probed(original).packets;
    for (const int percent : {30, 50}) {
      SCOPED_TRACE(kind.name + ", zeros at " + std::to_string(percent) + " %");
      const int64_t from = static_cast<int64_t>(mdat.offset + mdat.size * percent / 100), to = from + 20480;
      TempDir dir;
      std::vector<uint8_t> damaged(data.begin(), data.begin() + moovAt);
      std::fill(damaged.begin() + from, damaged.begin() + to, 0);
      RepairOutcome o = RepairCut(damaged, moovAt, reference, kind.recording.extension, dir);
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
      const StreamHashes got = AllPacketHashes(dir.Path("out." + kind.recording.extension));
      ASSERT_EQ(got.size(), want.size());
      for (size_t s = 0; s < got.size(); s++) {
        SCOPED_TRACE("stream " + std::to_string(s));
        size_t outside = 0;
        for (const PacketAt& p : packets)
          outside += p.stream == static_cast<int>(s) && (p.pos + p.size <= from || p.pos >= to);
        EXPECT_EQ(got[s].size(), outside);
        size_t whole = 0;
        for (const std::string& packet : got[s])
          whole += std::find(want[s].begin(), want[s].end(), packet) != want[s].end();
        EXPECT_EQ(whole, got[s].size()) << "packets not in the original";
      }
    }
  }
}

// The recording's bytes with the sample description type `from` renamed `to` (in its stsd box).
std::vector<uint8_t> RenamedDescription(const std::string& path, const std::string& from, const std::string& to) {
  std::vector<uint8_t> data = ReadAll(path);
  const auto at = [&](const std::string& text, std::vector<uint8_t>::iterator begin) {
    return std::search(begin, data.end(), text.begin(), text.end());
  };
  auto entry = at(from, at("stsd", data.begin()));
  EXPECT_NE(entry, data.end()) << from << " in " << path;
  if (entry != data.end()) std::copy(to.begin(), to.end(), entry);
  return data;
}

// MP3 under the "ms\0U" description that MOV muxers also write: its frames are claimed and the
// MPEG-4 pictures between them come back whole, each at its time.
TEST(Mp4TrackKindsTest, Mp3UnderItsWaveFormatDescriptionIsClaimed) {
  const Recording recording{"kinds_mpeg4_mp3_mov", "mov", kMpeg4 + "-c:a libmp3lame -b:a 32k", kVideo + kSine};
  const std::string wave("ms\0U", 4);
  TempDir dir;
  const std::string original = dir.Path("original.mov"), reference = dir.Path("reference.mov");
  WriteAll(original, RenamedDescription(CameraFile(recording, 2), ".mp3", wave));
  WriteAll(reference, RenamedDescription(CameraFile(recording, 1), ".mp3", wave));
  const std::vector<uint8_t> data = ReadAll(original);
  const int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
  const StreamHashes want = AllPacketHashes(original);
  const std::vector<PacketAt> packets = Probed(original).packets;
  ASSERT_EQ(want.size(), 2u);
  RepairOutcome o = RepairCut(data, moovAt, reference, "mov", dir);
  ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
  const std::string output = dir.Path("out.mov");
  EXPECT_EQ(AllPacketHashes(output), want);
  std::vector<std::vector<int64_t>> wantTimes(2), gotTimes(2);
  for (const PacketAt& p : packets) wantTimes[p.stream].push_back(p.pts);
  for (const PacketAt& p : Probed(output).packets)
    if (p.stream < 2) gotTimes[p.stream].push_back(p.pts);
  for (size_t s = 0; s < 2; s++) {
    ASSERT_EQ(gotTimes[s].size(), wantTimes[s].size()) << "stream " << s;
    for (size_t k = 0; k < gotTimes[s].size(); k++)
      EXPECT_EQ(gotTimes[s][k] - gotTimes[s][0], wantTimes[s][k] - wantTimes[s][0])
          << "stream " << s << " sample " << k;
  }
}

// Damage over H.264 pictures among Opus, AC-3 (at 48 and 44.1 kHz) or FLAC frames, and over HEVC
// pictures among AC-3, FLAC or Opus frames (3 s: the reference's three sync samples, the first
// interval shorter, tell how many were lost), which the scan steps over as frames of a left-out track
// (FLAC's, of many sizes, also where the reference's order has none): the pictures behind it that
// refer to the lost ones are left out up to the next sync sample (with its leading pictures that
// refer to pictures before it), and every picture kept shows in the original's order, at its time
// (the reordered pictures of the whole track showed in decode order).
TEST(Mp4TrackKindsTest, PicturesBehindDamageAmongLeftOutFramesKeepTheirOrder) {
  const std::vector<Recording> recordings = {
      Recording{"kinds_bframes_libopus", "mp4", kBFrames + "-c:a libopus -b:a 64k", kNoisy},
      Recording{"kinds_bframes_ac3", "mp4", kBFrames + "-c:a ac3 -b:a 192k", kNoisy}, FlacOfPinkNoise(),
      Recording{"kinds_ac3_44k", "mp4", kBFrames + "-c:a ac3", kPink44k},
      Recording{"kinds_hevc_flac_44k", "mp4", kHevcBFrames + "-c:a flac -strict -2", kPink44k},
      Recording{"kinds_hevc_ac3_44k", "mp4", kHevcBFrames + "-c:a ac3", kPink44k},
      Recording{"kinds_hevc_libopus", "mp4", kHevcBFrames + "-c:a libopus -b:a 64k", kNoisy}};
  for (const Recording& recording : recordings) {
    const bool hevc = recording.args.find("x265") != std::string::npos;
    const std::string codec = (hevc ? "HEVC, " : "H.264, ") + recording.args.substr(recording.args.find("-c:a"));
    const std::string original = CameraFile(recording, 2), reference = CameraFile(recording, 1);
    // HEVC pictures tell which pictures they refer to: those kept behind the damage decode as in the
    // original (the damage took pictures that some of them do not refer to).
    const std::vector<std::string> decoded = hevc ? FrameMd5(original, true)[0] : std::vector<std::string>();
    const std::vector<uint8_t> data = ReadAll(original);
    const int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
    const std::vector<std::string> want = AllPacketHashes(original)[0];
    const std::vector<PacketAt> pictures = Pictures(original);
    ASSERT_EQ(pictures.size(), want.size());
    ASSERT_GT(pictures.size(), 60u);
    // From a picture that others refer to (decode order I P B B ...) inside the second GOP.
    for (size_t first : {size_t(40), size_t(43)}) {
      for (int64_t bytes : {int64_t(4096), int64_t(16384)}) {
        for (bool zeros : {true, false}) {
          SCOPED_TRACE(codec + ", picture " + std::to_string(first) + ", " + std::to_string(bytes) +
                       (zeros ? " zeros" : " random bytes"));
          const int64_t from = pictures[first].pos, to = from + bytes;
          std::vector<uint8_t> damaged(data.begin(), data.begin() + moovAt);
          std::mt19937 draw(static_cast<uint32_t>(first + bytes));
          for (int64_t i = from; i < to; i++) damaged[i] = zeros ? 0 : static_cast<uint8_t>(draw());
          TempDir dir;
          RepairOutcome o = RepairCut(damaged, moovAt, reference, "mp4", dir);
          ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
          size_t nextSync = first;
          while (nextSync < pictures.size() && (!pictures[nextSync].key || pictures[nextSync].pos < to)) nextSync++;
          // The leading pictures of an HEVC sync sample there that refer to pictures before it go too.
          size_t leading = nextSync + 1;
          while (leading < pictures.size() && IsRaslPicture(data, pictures[leading].pos, pictures[leading].size))
            leading++;
          const std::string output = dir.Path("out.mp4");
          const std::vector<std::string> got = AllPacketHashes(output)[0];
          const std::vector<PacketAt> gotPictures = Pictures(output);
          ASSERT_EQ(gotPictures.size(), got.size());
          // Each picture kept is one of the original's, in decode order, none of those that refer to lost ones.
          std::vector<size_t> at;
          for (size_t k = 0, i = 0; k < got.size(); k++, i++) {
            while (i < want.size() && want[i] != got[k]) i++;
            ASSERT_LT(i, want.size()) << "picture " << k << " is none of the original's";
            EXPECT_TRUE(hevc || i < first || i >= nextSync)
                << "picture " << i << " refers to pictures lost in the damage";
            at.push_back(i);
          }
          if (hevc) {
            size_t whole = 0;
            const std::vector<std::string> frames = FrameMd5(output, true)[0];
            for (const std::string& frame : frames)
              whole += std::find(decoded.begin(), decoded.end(), frame) != decoded.end();
            EXPECT_EQ(frames.size(), got.size());
            EXPECT_EQ(whole, frames.size()) << "pictures that decode as none of the original's";
          }
          // Every picture behind the next sync sample comes back, and those in front of the damage but
          // the last, which the scan steps over with the left-out frames behind it.
          for (size_t i = 0, k = 0; i < want.size(); i++) {
            const bool kept = k < at.size() && at[k] == i;
            k += kept ? 1 : 0;
            if (i + 1 < first || i == nextSync || i >= leading) EXPECT_TRUE(kept) << "picture " << i << " lost";
          }
          // Neighbours in the original show as far apart as there: the order of the B-frames is kept.
          for (size_t k = 0; k + 1 < at.size(); k++)
            if (at[k + 1] == at[k] + 1)
              EXPECT_EQ(gotPictures[k + 1].pts - gotPictures[k].pts, pictures[at[k + 1]].pts - pictures[at[k]].pts)
                  << "pictures " << at[k] << " and " << at[k + 1];
          // And each shows as far from the first as there: the pictures lost with the damage keep their time.
          for (size_t k = 1; k < at.size(); k++)
            EXPECT_EQ(gotPictures[k].pts - gotPictures[0].pts, pictures[at[k]].pts - pictures[at[0]].pts)
                << "picture " << at[k];
        }
      }
    }
  }
}

// A run of erased flash (0xFF) over H.264 or HEVC pictures among AC-3 frames (in MP4 and MOV), which
// a track left out holds: the picture the scan goes on at behind it is followed by such frames, not
// by a sample of a kept track. The scan gave up there (result 6, the rest of the recording lost, at
// about one place in four); it goes on, every picture kept is the original's (but one the run lies
// inside), and every picture from the next sync sample on comes back (its leading ones aside).
TEST(Mp4TrackKindsTest, ErasedRunAmongLeftOutFramesEndsNoScan) {
  const std::vector<Recording> recordings = {
      Recording{"kinds_bframes_ac3", "mp4", kBFrames + "-c:a ac3 -b:a 192k", kNoisy},
      Recording{"kinds_hevc_ac3_51_mov", "mov", kHevcBFrames + "-c:a ac3 -b:a 448k -ar 48000 -ac 6", kPink44k}};
  for (const Recording& recording : recordings) {
    const std::string original = CameraFile(recording, 2), reference = CameraFile(recording, 1);
    const std::vector<uint8_t> data = ReadAll(original);
    const int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
    const int64_t begin = static_cast<int64_t>(TopBox(data, "mdat").offset) + 8;
    const std::vector<std::string> want = AllPacketHashes(original)[0];
    const std::vector<PacketAt> pictures = Pictures(original);
    ASSERT_EQ(pictures.size(), want.size());
    for (int64_t bytes : {int64_t(512), int64_t(4096)}) {
      for (int64_t from = begin + 20000; from + bytes + 20000 < std::min<int64_t>(moovAt, 260000); from += 13000) {
        SCOPED_TRACE(recording.name + ", " + std::to_string(bytes) + " bytes erased at " + std::to_string(from));
        std::vector<uint8_t> damaged(data.begin(), data.begin() + moovAt);
        std::fill_n(damaged.begin() + from, bytes, 0xFF);
        TempDir dir;
        RepairOutcome o = RepairCut(damaged, moovAt, reference, recording.extension, dir);
        ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
        const std::vector<std::string> got = AllPacketHashes(dir.Path("out." + recording.extension))[0];
        size_t next = 0, foreign = 0;
        for (const std::string& picture : got) {
          const auto found = std::find(want.begin() + static_cast<std::ptrdiff_t>(next), want.end(), picture);
          if (found == want.end()) {
            foreign++;
            continue;
          }
          next = static_cast<size_t>(found - want.begin()) + 1;
        }
        const size_t inside = std::count_if(pictures.begin(), pictures.end(), [&](const PacketAt& p) {
          return p.pos + 8 <= from && from + bytes + 8 <= p.pos + p.size;
        });
        EXPECT_LE(foreign, inside);
        size_t sync = 0;
        while (sync < pictures.size() && (!pictures[sync].key || pictures[sync].pos < from + bytes)) sync++;
        size_t leading = sync + 1;
        while (leading < pictures.size() && IsRaslPicture(data, pictures[leading].pos, pictures[leading].size))
          leading++;
        const std::set<std::string> kept(got.begin(), got.end());
        for (size_t i = sync; i < want.size(); i++)
          if (i == sync || i >= leading) EXPECT_EQ(kept.count(want[i]), 1u) << "picture " << i << " lost";
      }
    }
  }
}

// Damage from a picture of the first GOP over the second sync sample, which comes sooner than the
// others (x265's open GOPs), among frames of a left-out track: the pictures lost up to the next sync
// sample kept are counted on from the second at the later interval, and those kept behind it show
// each at its time (they showed one picture early).
TEST(Mp4TrackKindsTest, PicturesLostOverTheSecondSyncSampleKeepTheirTime) {
  const std::vector<Recording> recordings = {
      Recording{"kinds_hevc_libopus", "mp4", kHevcBFrames + "-c:a libopus -b:a 64k", kNoisy},
      Recording{"kinds_hevc_flac_44k", "mp4", kHevcBFrames + "-c:a flac -strict -2", kPink44k}};
  for (const Recording& recording : recordings) {
    const std::string original = CameraFile(recording, 2), reference = CameraFile(recording, 1);
    const std::vector<uint8_t> data = ReadAll(original);
    const int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
    const std::vector<std::string> want = AllPacketHashes(original)[0];
    const std::vector<PacketAt> pictures = Pictures(original);
    ASSERT_EQ(pictures.size(), want.size());
    std::vector<size_t> syncs;
    for (size_t i = 0; i < pictures.size(); i++)
      if (pictures[i].key) syncs.push_back(i);
    ASSERT_GE(syncs.size(), 3u);
    ASSERT_LT(syncs[1] - syncs[0], syncs[2] - syncs[1]) << "the first interval is not the shorter";
    for (size_t first : {size_t(12), size_t(20)}) {
      for (bool zeros : {true, false}) {
        SCOPED_TRACE(recording.args.substr(recording.args.find("-c:a")) + ", picture " + std::to_string(first) +
                     (zeros ? " zeros" : " random bytes"));
        const int64_t from = pictures[first].pos, to = pictures[syncs[1]].pos + pictures[syncs[1]].size / 2;
        std::vector<uint8_t> damaged(data.begin(), data.begin() + moovAt);
        std::mt19937 draw(static_cast<uint32_t>(first));
        for (int64_t i = from; i < to; i++) damaged[i] = zeros ? 0 : static_cast<uint8_t>(draw());
        TempDir dir;
        RepairOutcome o = RepairCut(damaged, moovAt, reference, "mp4", dir);
        ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
        const std::string output = dir.Path("out.mp4");
        const std::vector<std::string> got = AllPacketHashes(output)[0];
        const std::vector<PacketAt> gotPictures = Pictures(output);
        ASSERT_EQ(gotPictures.size(), got.size());
        std::vector<size_t> at;
        for (size_t k = 0, i = 0; k < got.size(); k++, i++) {
          while (i < want.size() && want[i] != got[k]) i++;
          ASSERT_LT(i, want.size()) << "picture " << k << " is none of the original's";
          at.push_back(i);
        }
        EXPECT_NE(std::find(at.begin(), at.end(), syncs[2]), at.end()) << "the third sync sample lost";
        for (size_t k = 1; k < at.size(); k++)
          EXPECT_EQ(gotPictures[k].pts - gotPictures[0].pts, pictures[at[k]].pts - pictures[at[0]].pts)
              << "picture " << at[k];
      }
    }
  }
}

// MPEG-4 pictures beside a track that no recogniser knows (AC-3, Opus): each picture would end
// only where the next picture opens, holding the frames between. The repair is refused, not
// reported done with pictures that hold sound, and the damaged file is left as it was.
TEST(Mp4TrackKindsTest, Mpeg4PicturesBesideALeftOutTrackAreRefused) {
  for (const std::string codec : {"ac3 -b:a 96k", "libopus -b:a 24k"}) {
    SCOPED_TRACE(codec);
    const Recording recording{"kinds_mpeg4_" + codec.substr(0, codec.find(' ')), "mp4", kMpeg4 + "-c:a " + codec,
                              kVideo48k};
    const std::string original = CameraFile(recording, 2), reference = CameraFile(recording, 1);
    const std::vector<uint8_t> data = ReadAll(original);
    const int64_t moovAt = static_cast<int64_t>(TopBox(data, "moov").offset);
    TempDir dir;
    RepairOutcome o = RepairCut(data, moovAt, reference, "mp4", dir);
    EXPECT_EQ(o.result, 5);
    EXPECT_NE(o.log.find("the pictures would hold its bytes"), std::string::npos) << o.log;
    EXPECT_FALSE(Exists(dir.Path("out.mp4")));
    EXPECT_EQ(ReadAll(dir.Path("damaged.mp4")), std::vector<uint8_t>(data.begin(), data.begin() + moovAt));
  }
}

}  // namespace
}  // namespace mp4repair_test

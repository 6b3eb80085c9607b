/*
 * Finds where an AAC raw data block ends by stepping through its syntax bit by bit, without
 * computing any samples. AacRawBlockEnd starts a Walk, which reads element after element until the
 * end element; a broken rule or a read past the data makes the answer "no frame". Inside a channel
 * stream the parts depend on each other: the window info gives the band count, the sections give
 * each band's codebook, and scale factors and spectral data can only be stepped over with those
 * books. The head and tag functions look at the first elements only, as a cheaper check. They
 * share AacBits, whose overrun mark stays set, so it can be tested after several reads.
 */
#include "aac_syntax.h"

#include "aac_bits.h"
#include "aac_codebooks.h"

namespace zor {
namespace mp4repair {
namespace {

// An element id has 3 bits, so these eight values cover every id that can be read.
enum Element { kSce = 0, kCpe = 1, kCce = 2, kLfe = 3, kDse = 4, kPce = 5, kFil = 6, kEnd = 7 };
enum WindowSequence { kOnlyLong = 0, kLongStart = 1, kEightShort = 2, kLongStop = 3 };
// Values 1 to 11 are the spectral books and have no name here. Noise and intensity bands use the
// book number as a marker and carry scale factors but no spectral data.
enum BandBook { kZeroBook = 0, kReservedBook = 12, kNoiseBook = 13, kIntensityOut = 14, kIntensityIn = 15 };

// Scale factor band offsets of long (1024) and short (128) windows.
// 96000, 88200 Hz
const int16_t kLong96[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,
                           56,  64,  72,  80,  88,  96,  108, 120, 132, 144, 156, 172, 188, 212,
                           240, 276, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1024};
// 64000 Hz
const int16_t kLong64[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  64,
                           72,  80,  88,  100, 112, 124, 140, 156, 172, 192, 216, 240, 268, 304, 344, 384,
                           424, 464, 504, 544, 584, 624, 664, 704, 744, 784, 824, 864, 904, 944, 984, 1024};
// 48000, 44100 Hz
const int16_t kLong48[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88,
                           96,  108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416,
                           448, 480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024};
// 32000 Hz
const int16_t kLong32[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88, 96,
                           108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448, 480, 512,
                           544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024};
// 24000, 22050 Hz
const int16_t kLong24[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  52,  60,  68,  76,
                           84,  92,  100, 108, 116, 124, 136, 148, 160, 172, 188, 204, 220, 240, 260, 284,
                           308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024};
// 16000, 12000, 11025 Hz
const int16_t kLong16[] = {0,   8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  100, 112, 124,
                           136, 148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344, 368,
                           396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024};
// 8000, 7350 Hz
const int16_t kLong8[] = {0,   12,  24,  36,  48,  60,  72,  84,  96,  108, 120, 132, 144, 156,
                          172, 188, 204, 220, 236, 252, 268, 288, 308, 328, 348, 372, 396, 420,
                          448, 476, 508, 544, 580, 620, 664, 712, 764, 820, 880, 944, 1024};
// 96000, 88200, 64000 Hz
const int16_t kShort96[] = {0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128};
// 48000, 44100, 32000 Hz
const int16_t kShort48[] = {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128};
// 24000, 22050 Hz
const int16_t kShort24[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108, 128};
// 16000, 12000, 11025 Hz
const int16_t kShort16[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128};
// 8000, 7350 Hz
const int16_t kShort8[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 60, 72, 88, 108, 128};

// N offsets enclose N - 1 bands: the 13 entries of kShort96 make 12 bands.
template <size_t N>
constexpr int Bands(const int16_t (&)[N]) {
  return static_cast<int>(N) - 1;
}

// Band i runs from offsets[i] up to offsets[i + 1]; offsets[bands] is the window length, 1024 or
// 128.
struct BandTable {
  const int16_t* offsets;
  int bands;
};

struct RateBands {
  BandTable longWindow;
  BandTable shortWindow;
};

// Band tables by sampling rate; rates between the standard ones take the table of the nearest.
RateBands BandsOf(int rate) {
  // Tested from the highest rate down, so the first match wins: 44100 is below 55426 but not below
  // 37566 and takes kLong48 with kShort48.
  if (rate >= 92017) return {{kLong96, Bands(kLong96)}, {kShort96, Bands(kShort96)}};
  if (rate >= 75132) return {{kLong96, Bands(kLong96)}, {kShort96, Bands(kShort96)}};
  if (rate >= 55426) return {{kLong64, Bands(kLong64)}, {kShort96, Bands(kShort96)}};
  if (rate >= 37566) return {{kLong48, Bands(kLong48)}, {kShort48, Bands(kShort48)}};
  if (rate >= 27713) return {{kLong32, Bands(kLong32)}, {kShort48, Bands(kShort48)}};
  if (rate >= 18783) return {{kLong24, Bands(kLong24)}, {kShort24, Bands(kShort24)}};
  if (rate >= 9391) return {{kLong16, Bands(kLong16)}, {kShort16, Bands(kShort16)}};
  return {{kLong8, Bands(kLong8)}, {kShort8, Bands(kShort8)}};
}

// Checks the window info at a block's head without keeping it. Unlike IcsInfo it works with an
// unknown rate and lets the prediction bit pass for the main profile.
bool StreamInfoValid(AacBits& b, const AacLayout& layout) {
  // Without a rate the largest band counts apply, 51 long and 15 short, so a block is not refused
  // for a limit of some other rate.
  int longBands = Bands(kLong32);    // the most of any rate
  int shortBands = Bands(kShort24);
  if (layout.sampleRate > 0) {
    RateBands bands = BandsOf(layout.sampleRate);
    longBands = bands.longWindow.bands;
    shortBands = bands.shortWindow.bands;
  }
  if (b.Read(1) != 0) return false;  // reserved bit
  uint32_t sequence = b.Read(2);
  b.Read(1);  // window shape
  if (sequence == kEightShort) {
    if (static_cast<int>(b.Read(4)) > shortBands) return false;
    b.Read(7);  // grouping
  } else {
    if (static_cast<int>(b.Read(6)) > longBands) return false;
    if (b.Read(1) && !layout.mainProfile) return false;  // prediction
  }
  return !b.overrun();
}

// The channel elements a channel configuration sends, in their order; null where the walk
// takes any order (a program config element's layout).
const char* ElementOrder(int channels) {
  // Each letter is one element: 6 channels are a single, two pairs and an LFE. The string's
  // closing zero serves Run as the mark that nothing more may follow. Configurations such as 0 and
  // 7 fall to the default.
  switch (channels) {
    case 1: return "S";
    case 2: return "C";
    case 3: return "SC";
    case 4: return "SCS";
    case 5: return "SCC";
    case 6: return "SCCL";
    case 8: return "SCCCL";
    default: return nullptr;
  }
}

// Window layout of one channel stream, or of both streams of a pair. table stays null until
// IcsInfo has run. For short windows the group lengths add up to 8.
struct StreamInfo {
  int sequence = kOnlyLong;
  int maxSfb = 0;
  int groups = 1;
  int groupLength[8] = {1};
  const BandTable* table = nullptr;
};

// Holds the state of one pass over one block. StreamInfo::table points into bands_, so it is valid
// only as long as the Walk. tools_ falls back to unused_, which lets the counting go on without
// null checks.
class Walk {
 public:
  Walk(const uint8_t* buf, int len, const AacLayout& layout, AacBlockTools* tools)
      : b_(buf, len), bands_(BandsOf(layout.sampleRate)), tools_(tools ? tools : &unused_) {}

  AacBlockEnd Run(const AacLayout& layout) {
    const char* order = ElementOrder(layout.channels);
    int channelElements = 0;
    AacBlockEnd end;
    // Set first, so that each early return below means refusal unless it changes the kind.
    end.kind = AacBlockKind::kNoFrame;
    constexpr int kMostElements = 64;
    for (int element = 0; element < kMostElements; element++) {
      uint32_t id = b_.Read(3);
      if (b_.overrun()) return end;
      bool ok = true;
      switch (id) {
        case kSce:
        case kCpe:
        case kLfe: {
          const char kind = id == kSce ? 'S' : id == kCpe ? 'C' : 'L';
          // The index cannot run past the string: at its closing zero no letter matches and the
          // walk returns. For stereo, "C", a second pair is refused this way.
          if (order && order[channelElements] != kind) return end;
          channelElements++;
          b_.Read(4);  // instance tag
          ok = id == kCpe ? ChannelPair() : ChannelStream(false, nullptr);
          break;
        }
        case kCce:
        case kPce:
          // Coupling channels and a new channel layout: the decoder judges.
          end.kind = AacBlockKind::kUnknown;
          return end;
        case kDse:
          ok = DataStream();
          break;
        case kFil: {
          tools_->fills++;
          int64_t count = b_.Read(4);
          // 15 announces a further byte, and the total is 15 + byte - 1: a byte of 10 gives 24
          // bytes to skip.
          if (count == 15) count += int64_t(b_.Read(8)) - 1;
          b_.Skip(8 * count);
          break;
        }
        case kEnd: {
          // The end is accepted only when every element of the configuration was seen, or at least
          // one where the order is free.
          if (order && order[channelElements] != '\0') return end;
          if (!order && channelElements == 0) return end;
          b_.Align();
          if (b_.overrun()) return end;
          end.kind = AacBlockKind::kFrame;
          // The length counts whole bytes including the end element: position 37 is aligned to 40,
          // giving 5.
          end.length = static_cast<int>(b_.position() / 8);
          return end;
        }
      }
      // Reads past the end deliver zeros, which can look like valid syntax, so the overrun is
      // tested after each element.
      if (!ok || b_.overrun()) return end;
    }
    return end;
  }

 private:
  bool IcsInfo(StreamInfo* info) {
    if (b_.Read(1) != 0) return false;  // reserved bit
    info->sequence = static_cast<int>(b_.Read(2));
    b_.Read(1);  // window shape
    if (info->sequence == kEightShort) {
      info->table = &bands_.shortWindow;
      info->maxSfb = static_cast<int>(b_.Read(4));
      uint32_t grouping = b_.Read(7);
      info->groups = 1;
      info->groupLength[0] = 1;
      // The bits stand for windows 1 to 7, highest bit first; a set bit adds the window to the
      // current group, a clear one opens a new group. 1100000 gives groups of 3, 1, 1, 1, 1 and 1.
      for (int i = 6; i >= 0; i--) {
        if ((grouping >> i) & 1) {
          info->groupLength[info->groups - 1]++;
        } else {
          info->groupLength[info->groups++] = 1;
        }
      }
    } else {
      info->table = &bands_.longWindow;
      info->maxSfb = static_cast<int>(b_.Read(6));
      info->groups = 1;
      info->groupLength[0] = 1;
      if (b_.Read(1)) return false;  // prediction: not in low complexity
    }
    // Later code indexes offsets[sfb + 1] for each sfb below maxSfb, which this limit keeps inside
    // the table.
    return info->maxSfb <= info->table->bands && !b_.overrun();
  }

  // With the common bit one window info serves both streams; otherwise each stream reads its own
  // and info stays unused.
  bool ChannelPair() {
    StreamInfo info;
    bool common = b_.Read(1);
    if (common) {
      if (!IcsInfo(&info)) return false;
      uint32_t ms = b_.Read(2);
      if (ms == 3) return false;  // reserved
      if (ms != 0) tools_->midSide++;
      // Mode 1 sends one flag per group and band, so 3 groups of 10 bands take 30 bits. Mode 2
      // covers all bands and sends no flags.
      if (ms == 1) b_.Skip(int64_t(info.groups) * info.maxSfb);
    }
    return ChannelStream(common, &info) && ChannelStream(common, &info);
  }

  bool ChannelStream(bool common, StreamInfo* shared) {
    tools_->channelStreams++;
    StreamInfo own;
    StreamInfo* info = common ? shared : &own;
    // The gain comes before a stream's own window info; with shared info that was already read by
    // ChannelPair.
    int globalGain = static_cast<int>(b_.Read(8));
    if (!common && !IcsInfo(info)) return false;
    if (info->sequence == kEightShort) tools_->shortWindows++;
    // Not initialised: Sections fills the entries of each group below maxSfb, and the later steps
    // read only those. Hence it has to run first.
    uint8_t books[8][64];
    if (!Sections(*info, books) || !Scalefactors(*info, books, globalGain)) return false;
    if (b_.Read(1) && !Pulses(*info)) return false;
    if (b_.Read(1) && !NoiseShaping(*info)) return false;
    if (b_.Read(1)) return false;  // gain control: not in low complexity
    return Spectral(*info, books) && !b_.overrun();
  }

  // Spreads run-length coded books over the bands. A length with all bits set continues in the
  // next field: for long windows 31 and then 4 make 35 bands.
  bool Sections(const StreamInfo& info, uint8_t (*books)[64]) {
    const int lengthBits = info.sequence == kEightShort ? 3 : 5;
    const uint32_t escape = (1u << lengthBits) - 1;
    for (int g = 0; g < info.groups; g++) {
      int k = 0;
      while (k < info.maxSfb) {
        int book = static_cast<int>(b_.Read(4));
        if (book == kReservedBook) return false;
        int end = k;
        uint32_t incr;
        do {
          incr = b_.Read(lengthBits);
          end += static_cast<int>(incr);
          // Tested before the books are written, so no entry beyond maxSfb is touched. It also
          // ends a row of zero-length sections, which consume bits without moving k.
          if (end > info.maxSfb || b_.overrun()) return false;
        } while (incr == escape);
        for (; k < end; k++) books[g][k] = static_cast<uint8_t>(book);
      }
    }
    return true;
  }

  // Spectral bands code the difference to the previous scale: from gain 100, index 58 leads to 98.
  // The running value has to stay within 0 to 255. Noise and intensity indices are read but do not
  // change it.
  bool Scalefactors(const StreamInfo& info, const uint8_t (*books)[64], int globalGain) {
    int scale = globalGain;
    bool firstNoise = true;
    for (int g = 0; g < info.groups; g++) {
      for (int sfb = 0; sfb < info.maxSfb; sfb++) {
        int book = books[g][sfb];
        if (book == kZeroBook) continue;
        // Only the first noise band of a stream, not of each group, has a plain 9-bit value; later
        // ones use the codebook.
        if (book == kNoiseBook && firstNoise) {
          tools_->noise++;
          firstNoise = false;
          b_.Read(9);
          continue;
        }
        int index = ReadScalefactorIndex(b_);
        if (index < 0) return false;
        if (book == kNoiseBook) {
          tools_->noise++;
        } else if (book == kIntensityOut || book == kIntensityIn) {
          tools_->intensity++;
        } else {
          scale += index - kAacScalefactorZero;
          if (scale < 0 || scale > 255) return false;
        }
      }
    }
    return true;
  }

  bool Pulses(const StreamInfo& info) {
    if (info.sequence == kEightShort) return false;
    tools_->pulses++;
    int count = static_cast<int>(b_.Read(2)) + 1;
    int start = static_cast<int>(b_.Read(6));
    // The 6-bit start can exceed the band count, so it is checked before it indexes the offsets.
    if (start >= info.table->bands) return false;
    int at = info.table->offsets[start];
    for (int i = 0; i < count; i++) {
      // Each pulse is placed relative to the one before: start band 2 of kLong48 is position 8,
      // and a step of 5 leads to 13. Positions must stay below the window length.
      at += static_cast<int>(b_.Read(5));
      if (at >= info.table->offsets[info.table->bands]) return false;
      b_.Read(4);  // amplitude
    }
    return true;
  }

  bool NoiseShaping(const StreamInfo& info) {
    tools_->tns++;
    const bool eight = info.sequence == kEightShort;
    const int windows = eight ? 8 : 1;
    const int maxOrder = eight ? 7 : 12;
    for (int w = 0; w < windows; w++) {
      int filters = static_cast<int>(b_.Read(eight ? 1 : 2));
      if (filters == 0) continue;
      int resolution = static_cast<int>(b_.Read(1));
      for (int f = 0; f < filters; f++) {
        b_.Read(eight ? 4 : 6);  // length
        int order = static_cast<int>(b_.Read(eight ? 3 : 5));
        if (order > maxOrder) return false;
        // A filter of order 0 sends neither direction nor compression bit.
        if (order == 0) continue;
        b_.Read(1);  // direction
        int compress = static_cast<int>(b_.Read(1));
        // Each coefficient takes 2 to 4 bits: order 5 with resolution 1 and no compression skips
        // 20.
        b_.Skip(int64_t(order) * (3 + resolution - compress));
      }
    }
    return !b_.overrun();
  }

  bool Spectral(const StreamInfo& info, const uint8_t (*books)[64]) {
    const int16_t* offsets = info.table->offsets;
    // Bands of one book follow each other in the bits (bands without spectral data take none):
    // their codewords are stepped over in one go.
    int runBook = 0, runWords = 0;
    for (int g = 0; g < info.groups; g++) {
      for (int sfb = 0; sfb < info.maxSfb; sfb++) {
        const AacSpectralBook* book = AacSpectral(books[g][sfb]);
        if (!book) continue;  // zero, noise and intensity bands have no spectral data
        // A band without spectral data does not end a run, since it puts no bits between its
        // neighbours.
        if (books[g][sfb] != runBook) {
          if (runWords > 0 && !SkipSpectralWords(b_, runBook, runWords, &tools_->escapes)) return false;
          runBook = books[g][sfb];
          runWords = 0;
        }
        // A group sends the band once per window: 3 windows of a 4-wide band in a book of
        // dimension 2 add 6 words. The band widths in the tables are multiples of 4, so the
        // division is exact for both dimensions.
        runWords += info.groupLength[g] * (offsets[sfb + 1] - offsets[sfb]) / book->dimension;
      }
    }
    // The loop skips a run only when the book changes, so the last one is still open here.
    return runWords == 0 || SkipSpectralWords(b_, runBook, runWords, &tools_->escapes);
  }

  bool DataStream() {
    b_.Read(4);  // instance tag
    bool align = b_.Read(1);
    int64_t count = b_.Read(8);
    // Unlike the fill count, the second byte is added in full: 255 and 10 make 265. The alignment
    // comes after the count and before the data bytes.
    if (count == 255) count += b_.Read(8);
    if (align) b_.Align();
    b_.Skip(8 * count);
    return true;
  }

  AacBits b_;
  RateBands bands_;
  AacBlockTools unused_;
  AacBlockTools* tools_;
};

}  // namespace

// Null, empty or truncated input leaves the default object type and channel configuration. The
// rate is stepped over, not returned.
AacConfig ReadAacConfig(const uint8_t* config, int size) {
  AacConfig c;
  if (!config || size < 1) return c;
  AacBits b(config, size);
  int type = static_cast<int>(b.Read(5));
  // Type 31 is an escape to a 6-bit extension starting at 32.
  if (type == 31) type = 32 + static_cast<int>(b.Read(6));
  if (b.Read(4) == 15) b.Read(24);  // rate index, explicit rate
  const int channels = static_cast<int>(b.Read(4));
  c.frames960 = b.Read(1);
  // The bits before this point must all exist. Past the end the last read gives 0, so frames960 is
  // false for a truncated config too.
  if (!b.overrun()) {
    c.objectType = type;
    c.channelConfiguration = channels;
  }
  return c;
}

namespace {
// Reads the block's fill and data elements; the id of the element behind them (its tag not
// read), or -1 where the bytes end first.
int SkipLeadingElements(AacBits& b) {
  // At most eight leading elements are passed; after that the result is -1, as for data that ends
  // early.
  for (int element = 0; element < 8; element++) {
    uint32_t id = b.Read(3);
    if (b.overrun()) return -1;
    if (id == kFil) {
      int64_t count = b.Read(4);
      if (count == 15) count += int64_t(b.Read(8)) - 1;
      b.Skip(8 * count);
    } else if (id == kDse) {
      b.Read(4);
      bool align = b.Read(1);
      int64_t count = b.Read(8);
      if (count == 255) count += b.Read(8);
      if (align) b.Align();
      b.Skip(8 * count);
    } else {
      return static_cast<int>(id);
    }
  }
  return -1;
}
}  // namespace

// Looks only at the opening elements and the first window info, so true means plausible, not a
// complete frame.
bool AacBlockHeadValid(const uint8_t* buf, int len, const AacLayout& layout) {
  if (len <= 0) return false;
  AacBits b(buf, len);
  // The channel element that opens the block: a single channel for mono and for the
  // configurations with a centre channel, a pair for stereo.
  int expected = layout.channels == 2 ? kCpe : layout.channels > 0 ? kSce : -1;
  const int id = SkipLeadingElements(b);
  // Coupling or program config first, the end without any channel: no frame here.
  if (id != kSce && id != kCpe && id != kLfe) return false;
  if (expected >= 0 && id != expected) return false;
  // An encoder tags its channel elements alike in every frame.
  const uint32_t tag = b.Read(4);
  // channelTags is a bit mask, with tag 3 allowed by bit 3 (value 8). Zero accepts any tag.
  if (layout.channelTags != 0 && !(layout.channelTags >> tag & 1)) return false;
  // With the common bit the window info precedes the gain. A pair without it goes on below like a
  // single channel, gain first.
  if (id == kCpe && b.Read(1)) {
    if (!StreamInfoValid(b, layout)) return false;
    if (b.Read(2) == 3) return false;  // reserved mid/side mode
    b.Read(8);                         // global gain
    return !b.overrun();
  }
  b.Read(8);  // global gain
  return StreamInfoValid(b, layout);
}

int AacFirstChannelTag(const uint8_t* buf, int len) {
  if (len <= 0) return -1;
  AacBits b(buf, len);
  const int id = SkipLeadingElements(b);
  if (id != kSce && id != kCpe && id != kLfe) return -1;
  const int tag = static_cast<int>(b.Read(4));
  return b.overrun() ? -1 : tag;
}

// Packs the first fill or data element into one number, with the id from bit 16, the tag from bit
// 12 and the byte count below. The largest count, 255 + 255 = 510, fits under the tag. A fill
// element of 6 bytes gives 393222.
int64_t AacLeadingElement(const uint8_t* buf, int len) {
  if (len <= 0) return -1;
  AacBits b(buf, len);
  const int64_t id = b.Read(3);
  int64_t tag = 0, count = 0;
  if (id == kFil) {
    count = b.Read(4);
    if (count == 15) count += int64_t(b.Read(8)) - 1;
  } else if (id == kDse) {
    tag = b.Read(4);
    b.Read(1);  // byte align
    count = b.Read(8);
    if (count == 255) count += b.Read(8);
  } else {
    return -1;
  }
  return (id << 16) | (tag << 12) | count;
}

AacBlockEnd AacRawBlockEnd(const uint8_t* buf, int len, const AacLayout& layout, AacBlockTools* tools) {
  AacBlockEnd end;
  // Without low complexity or a known rate no walk is tried and the default result goes back.
  if (!layout.lowComplexity || layout.sampleRate <= 0) return end;
  if (len <= 0) {
    end.kind = AacBlockKind::kNoFrame;
    return end;
  }
  return Walk(buf, len, layout, tools).Run(layout);
}

}  // namespace mp4repair
}  // namespace zor

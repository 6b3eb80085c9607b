// H.264/HEVC extradata parsers with their SPS accessors, the HEVC record's Annex B filter and
// the PCM decoders' default channel layout.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ff_helpers.h"
#include "fixture.h"
#include "nal_bits.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavcodec/extradata_parse.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

using namespace fftest;

namespace {

// Copies the first stream's extradata out before the context that owns it is closed. Opening is
// enough, with no stream probing, because an MP4 keeps these bytes in its header. A file that
// can't be opened gives an empty vector.
std::vector<uint8_t> StreamExtradata(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  std::vector<uint8_t> out;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return out;
  const AVCodecParameters* par = fmt->streams[0]->codecpar;
  out.assign(par->extradata, par->extradata + par->extradata_size);
  avformat_close_input(&fmt);
  return out;
}

struct AvcC {
  std::vector<std::vector<uint8_t>> sps, pps;
};

// Walks an avcC record: five fixed bytes, an SPS count in the low 5 bits of byte 5, the SPS units,
// a full-byte PPS count, then the PPS units. Each unit follows a 16-bit big-endian length. With
// e[5] = 0xE1 and length bytes 00 19 there is one SPS of 25 bytes at offset 8, and p moves from 6
// to 33, the PPS count. The lengths are followed as they stand, so the input has to be a whole
// record.
AvcC ParseAvcC(const std::vector<uint8_t>& e) {
  AvcC r;
  size_t p = 5;
  for (int n = e[p++] & 31; n > 0; --n, p += 2 + ((e[p] << 8) | e[p + 1]))
    r.sps.emplace_back(e.begin() + p + 2, e.begin() + p + 2 + ((e[p] << 8) | e[p + 1]));
  for (int n = e[p++]; n > 0; --n, p += 2 + ((e[p] << 8) | e[p + 1]))
    r.pps.emplace_back(e.begin() + p + 2, e.begin() + p + 2 + ((e[p] << 8) | e[p + 1]));
  return r;
}

// Shares one H.264 and one HEVC extradata record among the tests of the suite. The tests read them
// through the static pointers and make their own copies before changing anything, so their order
// doesn't matter.
class ExtradataTest : public ::testing::Test {
 protected:
  // The x264/x265 encodes take seconds: made once per build folder.
  static void SetUpTestSuite() {
    // Tagging the stream as full-range BT.709 makes the encoders write a colour description into
    // the SPS, which the accessor tests then read back. Without the tags those fields would not
    // tell a parsed value from a default.
    const std::vector<std::string> colour = {"-color_primaries", "bt709", "-color_trc", "bt709",
                                             "-colorspace", "bt709", "-color_range", "pc"};
    std::vector<std::string> h264 = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "2",
                                     "-pix_fmt", "yuv420p", "-c:v", "libx264", "-profile:v", "high",
                                     "-level", "3.1"};
    h264.insert(h264.end(), colour.begin(), colour.end());
    std::vector<std::string> hevc = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "2",
                                     "-pix_fmt", "yuv420p", "-c:v", "libx265", "-x265-params", "log-level=error"};
    hevc.insert(hevc.end(), colour.begin(), colour.end());
    // The recipe holds both complete argument lists, so a change to either one leads to a new
    // folder instead of reusing old media. Output names go in without their folder, since the
    // folder's own name is derived from this string.
    std::string recipe;
    for (const auto& a : h264) recipe += a + " ";
    recipe += "h264.mp4|";
    for (const auto& a : hevc) recipe += a + " ";
    recipe += "hevc.mp4";
    // The output paths are added to copies here because the folder is known only once the callback
    // runs. It runs only when no finished folder for this recipe exists.
    const std::string dir = SharedFixtureDir("extradata-fixtures", recipe, [&](const std::string& d) {
      std::vector<std::string> a = h264, b = hevc;
      a.push_back(d + "/h264.mp4");
      b.push_back(d + "/hevc.mp4");
      return RunFfmpegTool(a) && RunFfmpegTool(b);
    });
    // A failed encode is recorded, not asserted, so that SetUp can fail each test with a clear
    // message. The vectors are allocated in either case, empty on failure, and TearDownTestSuite
    // frees them.
    ok_ = !dir.empty();
    avcc_ = new std::vector<uint8_t>(ok_ ? StreamExtradata(dir + "/h264.mp4") : std::vector<uint8_t>());
    hvcc_ = new std::vector<uint8_t>(ok_ ? StreamExtradata(dir + "/hevc.mp4") : std::vector<uint8_t>());
  }
  static void TearDownTestSuite() {
    delete avcc_;
    delete hvcc_;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << "fixture media could not be made"; }
  static bool ok_;
  static std::vector<uint8_t>* avcc_;
  static std::vector<uint8_t>* hvcc_;
};
bool ExtradataTest::ok_ = false;
std::vector<uint8_t>* ExtradataTest::avcc_ = nullptr;
std::vector<uint8_t>* ExtradataTest::hvcc_ = nullptr;

// Checks an SPS against the encode settings: High profile is 100 and level 3.1 is stored as 31.
// The 64x48 picture is exactly 4x3 macroblocks, so no cropping is involved. The frame number field
// is coded as its size minus 4, hence the lower bound of 4. An ASSERT that fails here leaves this
// helper only; the calling test goes on.
void ExpectStreamSps(const AVBufferRef* sps) {
  AVH264SPSInfo info;
  ASSERT_EQ(av_h264_sps_get_info(sps, &info), 0);
  EXPECT_EQ(info.profile_idc, 100);
  EXPECT_EQ(info.level_idc, 31);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(info.frame_mbs_only_flag, 1);
  EXPECT_GE(info.log2_max_frame_num, 4);
  EXPECT_EQ(info.full_range, 1);
  EXPECT_EQ(info.colour_description_present_flag, 1);
  EXPECT_EQ(info.color_primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(info.color_trc, AVCOL_TRC_BT709);
  EXPECT_EQ(info.colorspace, AVCOL_SPC_BT709);
}

TEST_F(ExtradataTest, H264AvcCAndAnnexBGiveTheSameParameterSets) {
  // Five fixed bytes and the two counts make 7, so a larger record holds at least some unit data.
  // The leading version byte 1 is what sets avcC apart from Annex B, which begins with a zero
  // byte.
  ASSERT_GT(avcc_->size(), 7u);
  ASSERT_EQ((*avcc_)[0], 1);
  AvcC sets = ParseAvcC(*avcc_);
  ASSERT_EQ(sets.sps.size(), 1u);
  ASSERT_EQ(sets.pps.size(), 1u);
  std::vector<uint8_t> annexb;
  // SPS units go first because a PPS is parsed with the help of the SPS it names.
  for (const auto* list : {&sets.sps, &sets.pps})
    for (const auto& nal : *list) {
      annexb.insert(annexb.end(), {0, 0, 0, 1});
      annexb.insert(annexb.end(), nal.begin(), nal.end());
    }

  for (const std::vector<uint8_t>* input : {avcc_, &annexb}) {
    SCOPED_TRACE(input == avcc_ ? "avcC" : "Annex B");
    AVBufferRef* sps = nullptr;
    AVBufferRef* pps = nullptr;
    ASSERT_EQ(av_h264_extradata_parse(nullptr, input->data(), int(input->size()), &sps, &pps), 0);
    ASSERT_NE(sps, nullptr);
    ASSERT_NE(pps, nullptr);
    ExpectStreamSps(sps);
    AVH264SPSInfo info;
    EXPECT_EQ(av_h264_sps_get_info(pps, &info), AVERROR(EINVAL));  // not an SPS
    av_buffer_unref(&sps);
    av_buffer_unref(&pps);
  }

  // A codec context or a small zeroed block as log context works the same.
  AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
  // av_log takes the first pointer of its context as the AVClass. All zeros reads as a null class,
  // which it accepts, so the block only has to be large enough for that pointer.
  uint8_t zeroed[16] = {0};
  for (void* logctx : {static_cast<void*>(ctx), static_cast<void*>(zeroed)}) {
    AVBufferRef* sps = nullptr;
    AVBufferRef* pps = nullptr;
    EXPECT_EQ(av_h264_extradata_parse(logctx, avcc_->data(), int(avcc_->size()), &sps, &pps), 0);
    EXPECT_NE(sps, nullptr);
    av_buffer_unref(&sps);
    av_buffer_unref(&pps);
  }
  avcodec_free_context(&ctx);
}

TEST_F(ExtradataTest, H264TakesThePpsWithTheLowestId) {
  AvcC sets = ParseAvcC(*avcc_);
  // SPS 0 and SPS 1; PPS 3 refers to SPS 0 and PPS 1 to SPS 1.
  NalBits sps1(sets.sps[0]);
  // Bit positions start after the NAL header byte. Profile, constraint flags and level fill 24
  // bits, so the SPS id, an Exp-Golomb code, starts at bit 24.
  sps1.ReplaceUe(24, 1);
  NalBits pps3(sets.pps[0]), pps1(sets.pps[0]);
  // A PPS begins with its own id, followed by the id of its SPS. The inner call rewrites the first
  // and its result is the position of the second, which moves with the code's length: id 0 takes
  // one bit, id 3 takes five, so the SPS id would then start at bit 5.
  pps3.ReplaceUe(pps3.ReplaceUe(0, 3), 0);
  pps1.ReplaceUe(pps1.ReplaceUe(0, 1), 1);
  // The stream order is SPS 0, SPS 1, PPS 3, PPS 1. The wanted PPS comes last and names the second
  // SPS, so a parser that took the first PPS it met would return SPS 0 and fail the sps_id check
  // below.
  std::vector<uint8_t> annexb = NalBits(sets.sps[0]).AnnexB();
  for (const NalBits* n : {&sps1, &pps3, &pps1}) {
    std::vector<uint8_t> b = n->AnnexB();
    annexb.insert(annexb.end(), b.begin(), b.end());
  }
  AVBufferRef* sps = nullptr;
  AVBufferRef* pps = nullptr;
  ASSERT_EQ(av_h264_extradata_parse(nullptr, annexb.data(), int(annexb.size()), &sps, &pps), 0);
  ASSERT_NE(pps, nullptr);
  ASSERT_NE(sps, nullptr);
  AVH264SPSInfo info;
  ASSERT_EQ(av_h264_sps_get_info(sps, &info), 0);
  EXPECT_EQ(info.sps_id, 1);
  av_buffer_unref(&sps);
  av_buffer_unref(&pps);

  // A PPS whose SPS is missing is refused by the parameter-set parser
  // itself; the outputs keep their values.
  std::vector<uint8_t> orphan = pps1.AnnexB();
  // A real buffer as the starting value tells an output left alone from one that was set to null.
  AVBufferRef* untouched = av_buffer_alloc(1);
  sps = untouched;
  pps = nullptr;
  EXPECT_LT(av_h264_extradata_parse(nullptr, orphan.data(), int(orphan.size()), &sps, &pps), 0);
  EXPECT_EQ(sps, untouched);
  EXPECT_EQ(pps, nullptr);
  av_buffer_unref(&untouched);

  // Only an SPS: nothing is written.
  std::vector<uint8_t> only_sps = NalBits(sets.sps[0]).AnnexB();
  sps = pps = nullptr;
  // Success doesn't promise any output: with no PPS to choose there is no SPS to go with it, so
  // callers have to check the pointers as well as the return value.
  ASSERT_EQ(av_h264_extradata_parse(nullptr, only_sps.data(), int(only_sps.size()), &sps, &pps), 0);
  EXPECT_EQ(sps, nullptr);
  EXPECT_EQ(pps, nullptr);
}

TEST_F(ExtradataTest, H264RefusedInput) {
  AVBufferRef* sps = nullptr;
  AVBufferRef* pps = nullptr;
  // A null output: nothing parsed, success.
  EXPECT_EQ(av_h264_extradata_parse(nullptr, avcc_->data(), int(avcc_->size()), nullptr, &pps), 0);
  EXPECT_EQ(pps, nullptr);
  // Missing input is an error, unlike the missing output above, which counts as nothing to do.
  EXPECT_LT(av_h264_extradata_parse(nullptr, nullptr, 0, &sps, &pps), 0);
  // The SPS starts at offset 8, after five fixed bytes, the count and the length. Twelve bytes
  // therefore leave 4 bytes of it, and its length field points past the end.
  std::vector<uint8_t> truncated(avcc_->begin(), avcc_->begin() + 12);
  EXPECT_LT(av_h264_extradata_parse(nullptr, truncated.data(), int(truncated.size()), &sps, &pps), 0);
  EXPECT_EQ(sps, nullptr);
  EXPECT_EQ(pps, nullptr);
}

TEST_F(ExtradataTest, HevcParameterSets) {
  // An hvcC record has 23 fixed bytes, the last of which, at offset 22, counts the arrays that
  // follow.
  ASSERT_GT(hvcc_->size(), 23u);
  AVBufferRef* sps = nullptr;
  AVBufferRef* pps = nullptr;
  AVBufferRef* vps = nullptr;
  ASSERT_EQ(av_h265_extradata_parse2(nullptr, hvcc_->data(), int(hvcc_->size()), &sps, &pps, &vps), 0);
  EXPECT_NE(sps, nullptr);
  EXPECT_NE(pps, nullptr);
  EXPECT_NE(vps, nullptr);
  AVHEVCSPSInfo info;
  ASSERT_EQ(av_h265_sps_get_info(sps, &info), 0);
  EXPECT_EQ(info.profile_idc, 1);  // Main
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(info.full_range, 1);
  EXPECT_EQ(info.colour_description_present_flag, 1);
  EXPECT_EQ(info.color_primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(info.color_trc, AVCOL_TRC_BT709);
  EXPECT_EQ(info.colorspace, AVCOL_SPC_BT709);
  // The H.264 accessor has to recognise that this buffer holds another codec's SPS, and not read
  // it as its own type.
  AVH264SPSInfo wrong;
  EXPECT_EQ(av_h264_sps_get_info(sps, &wrong), AVERROR(EINVAL));
  av_buffer_unref(&sps);
  av_buffer_unref(&pps);
  av_buffer_unref(&vps);

  // The variant without a VPS output. The pointers can be used again because av_buffer_unref sets
  // them to null.
  ASSERT_EQ(av_h265_extradata_parse(nullptr, hvcc_->data(), int(hvcc_->size()), &sps, &pps), 0);
  EXPECT_NE(sps, nullptr);
  EXPECT_NE(pps, nullptr);
  av_buffer_unref(&sps);
  av_buffer_unref(&pps);

  // The same parameter sets as Annex B.
  std::vector<uint8_t> annexb;
  const std::vector<uint8_t>& h = *hvcc_;
  // Each array has a type byte and a 16-bit unit count, then units that each follow a 16-bit
  // length. For bytes 21 00 01 00 2A the count is 1 and the length 42: p goes on by 3 to the
  // length field, then by 44 to the next array.
  size_t p = 23;
  for (int arrays = h[22]; arrays > 0; --arrays) {
    int count = (h[p + 1] << 8) | h[p + 2];
    p += 3;
    for (; count > 0; --count) {
      size_t len = (h[p] << 8) | h[p + 1];
      annexb.insert(annexb.end(), {0, 0, 0, 1});
      annexb.insert(annexb.end(), h.begin() + p + 2, h.begin() + p + 2 + len);
      p += 2 + len;
    }
  }
  ASSERT_EQ(av_h265_extradata_parse2(nullptr, annexb.data(), int(annexb.size()), &sps, &pps, &vps), 0);
  ASSERT_NE(sps, nullptr);
  EXPECT_NE(pps, nullptr);
  EXPECT_NE(vps, nullptr);
  ASSERT_EQ(av_h265_sps_get_info(sps, &info), 0);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.color_primaries, AVCOL_PRI_BT709);
  av_buffer_unref(&sps);
  av_buffer_unref(&pps);
  av_buffer_unref(&vps);

  // Outputs may be left out one by one.
  ASSERT_EQ(av_h265_extradata_parse2(nullptr, hvcc_->data(), int(hvcc_->size()), nullptr, nullptr, &vps), 0);
  EXPECT_NE(vps, nullptr);
  av_buffer_unref(&vps);

  // sps is null from the unref above, so the check after this call shows that a refused input
  // writes nothing to it.
  EXPECT_LT(av_h265_extradata_parse(nullptr, nullptr, 0, &sps, &pps), 0);
  EXPECT_EQ(sps, nullptr);
}

// Bytes that end where an inaccessible page begins: a read past them faults.
class BytesBeforeAGuardPage {
 public:
  // Rounds the size up to whole pages, maps one page more and closes that last page to all access.
  // With 40 bytes and 4096-byte pages, two pages are mapped and the data starts at 4056, so its
  // last byte is at 4095 and a read at 4096 faults. When a step fails data_ stays null, which the
  // caller has to check.
  explicit BytesBeforeAGuardPage(const std::vector<uint8_t>& bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t pages = (bytes.size() + page - 1) / page;
    size_ = (pages + 1) * page;
    void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    // Set before mprotect, so the destructor unmaps the pages even when protecting the last one
    // fails.
    base_ = static_cast<uint8_t*>(map);
    if (mprotect(base_ + pages * page, page, PROT_NONE) != 0) return;
    data_ = base_ + pages * page - bytes.size();
    memcpy(data_, bytes.data(), bytes.size());
  }
  ~BytesBeforeAGuardPage() {
    if (base_) munmap(base_, size_);
  }
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

std::vector<uint8_t> AnnexB(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<uint8_t> out;
  for (const auto& u : units) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// Callers' extradata need not be followed by FFmpeg's input padding (the media decoder hands over
// a plain copy): nothing past it is read. The stock readers read up to 5 bytes past the last unit.
TEST_F(ExtradataTest, NothingPastTheExtradataIsRead) {
  // The records are split into units to build the Annex B forms, so both readers of each codec are
  // tried against the guard page.
  AvcC sets = ParseAvcC(*avcc_);
  std::vector<std::vector<uint8_t>> h264_units = sets.sps;
  h264_units.insert(h264_units.end(), sets.pps.begin(), sets.pps.end());
  std::vector<std::vector<uint8_t>> hevc_units;
  const std::vector<uint8_t>& h = *hvcc_;
  // One loop header declares both p and arrays, which makes the array count a size_t too. The
  // inner loop steps over the 3-byte array header first, then from unit to unit.
  for (size_t p = 23, arrays = h[22]; arrays > 0; --arrays) {
    size_t count = (h[p + 1] << 8) | h[p + 2];
    for (p += 3; count > 0; --count, p += 2 + ((h[p] << 8) | h[p + 1]))
      hevc_units.emplace_back(h.begin() + long(p) + 2, h.begin() + long(p) + 2 + ((h[p] << 8) | h[p + 1]));
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool hevc;
  } cases[] = {
      {"avcC", *avcc_, false},
      {"H.264 Annex B", AnnexB(h264_units), false},
      {"hvcC", *hvcc_, true},
      {"HEVC Annex B", AnnexB(hevc_units), true},
  };
  // A read past the end shows up as a crash of the test process, not as a failed expectation. The
  // sizes passed are the exact ones, so the parser has no hint that an unreadable page follows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BytesBeforeAGuardPage guarded(c.bytes);
    ASSERT_NE(guarded.data(), nullptr);
    AVBufferRef* sps = nullptr;
    AVBufferRef* pps = nullptr;
    AVBufferRef* vps = nullptr;
    if (c.hevc) {
      ASSERT_EQ(av_h265_extradata_parse2(nullptr, guarded.data(), int(c.bytes.size()), &sps, &pps, &vps), 0);
      AVHEVCSPSInfo info;
      ASSERT_EQ(av_h265_sps_get_info(sps, &info), 0);
      EXPECT_EQ(info.width, 64);
      EXPECT_EQ(info.color_primaries, AVCOL_PRI_BT709);
      EXPECT_NE(vps, nullptr);
    } else {
      ASSERT_EQ(av_h264_extradata_parse(nullptr, guarded.data(), int(c.bytes.size()), &sps, &pps), 0);
      ExpectStreamSps(sps);
    }
    EXPECT_NE(pps, nullptr);
    av_buffer_unref(&sps);
    av_buffer_unref(&pps);
    av_buffer_unref(&vps);
  }
}

// The HEVC record's parameter sets as Annex B, by the filter the demuxer's readers put in front
// of the decoder; an empty result when the filter refuses the record.
std::vector<uint8_t> HevcRecordToAnnexB(const std::vector<uint8_t>& record) {
  std::vector<uint8_t> out;
  AVBSFContext* bsf = nullptr;
  if (av_bsf_alloc(av_bsf_get_by_name("hevc_mp4toannexb"), &bsf) < 0) return out;
  // av_bsf_init refuses a codec id that is not on the filter's list, so it has to be set first.
  bsf->par_in->codec_id = AV_CODEC_ID_HEVC;
  // The filter context owns this block and releases it with FFmpeg's allocator, so it must come
  // from av_malloc's family. The zeroed tail is the padding FFmpeg's readers expect after the
  // extradata.
  bsf->par_in->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  memcpy(bsf->par_in->extradata, record.data(), record.size());
  bsf->par_in->extradata_size = int(record.size());
  // This filter converts the extradata during init, so no packet has to be sent. The result
  // belongs to par_out and is copied out before av_bsf_free.
  if (av_bsf_init(bsf) >= 0)
    out.assign(bsf->par_out->extradata, bsf->par_out->extradata + bsf->par_out->extradata_size);
  av_bsf_free(&bsf);
  return out;
}

// A record cut short keeps the parameter sets it holds whole; stock added a start code for each
// unit its counts claimed past the end (up to 65535 an array) and bytes never read.
TEST_F(ExtradataTest, HevcRecordCutShortKeepsItsWholeUnits) {
  const std::vector<uint8_t>& h = *hvcc_;
  ASSERT_GT(h.size(), 23u);
  std::vector<size_t> units;  // where each unit's length field lies
  // After the walk last_count is the offset of the last array's 16-bit unit count, kept so that a
  // false count can be written there.
  size_t last_count = 0, p = 23;
  for (int arrays = h[22]; arrays > 0; --arrays) {
    last_count = p + 1;
    int count = (h[p + 1] << 8) | h[p + 2];
    for (p += 3; count > 0; --count, p += 2 + ((h[p] << 8) | h[p + 1])) units.push_back(p);
  }
  // The size sums below hold only if the arrays fill the record to its last byte.
  ASSERT_EQ(p, h.size());
  ASSERT_GE(units.size(), 3u);
  const std::vector<uint8_t> whole = HevcRecordToAnnexB(h);
  const size_t last = (h[units.back()] << 8) | h[units.back() + 1];
  // The output loses the 23 fixed bytes and 3 bytes for each array, and each 2-byte length turns
  // into a 4-byte start code. Three arrays of one unit each give h.size() - 23 - 9 + 6, which is
  // 26 bytes less than the record.
  ASSERT_EQ(whole.size(), h.size() - 23 - 3 * h[22] + 2 * units.size());
  std::vector<uint8_t> claims_more = h;
  claims_more[last_count] = 0xFF;
  claims_more[last_count + 1] = 0xFF;
  // The first cut leaves the last unit's length and one byte of its data, the second only half of
  // the length field. Either way the whole unit goes, so the output is shorter by its 4-byte start
  // code and its data: 11 bytes for a unit of 7. The third record loses no data; only its count is
  // false, so the full output is expected.
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    size_t kept;  // bytes of the whole record's output
  } cases[] = {
      {"cut in the last unit", std::vector<uint8_t>(h.begin(), h.begin() + units.back() + 3), whole.size() - 4 - last},
      {"cut in the last unit's length", std::vector<uint8_t>(h.begin(), h.begin() + units.back() + 1),
       whole.size() - 4 - last},
      {"the last array claims 65535 units", claims_more, whole.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> out = HevcRecordToAnnexB(c.record);
    // The size has to match before the comparison, which reads as many bytes from whole as out
    // holds. What is kept must be an unchanged prefix of the full output.
    ASSERT_EQ(out.size(), c.kept);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), whole.begin()));
  }
}

// The number in the log line is the channel mask: front left and right are 1 | 2 = 3, front centre
// is 4. Nine channels have no default here, so the mask is 0 and the order stays unspecified. A
// layout set by the caller must be kept, with no such line logged.
TEST(PcmDecoder, DefaultChannelLayout) {
  struct Case {
    int channels;
    bool preset;
    uint64_t mask;
    const char* log;
  } cases[] = {
      {2, false, AV_CH_LAYOUT_STEREO, "set pcm channel layout to default: 3"},
      {1, false, AV_CH_LAYOUT_MONO, "set pcm channel layout to default: 4"},
      {9, false, 0, "set pcm channel layout to default: 0"},
      {2, true, AV_CH_LAYOUT_STEREO, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << (c.preset ? " preset" : ""));
    // Has to exist before avcodec_open2, where the message is expected. A new one for each case
    // starts with an empty list, so a line from the case before can't satisfy this one.
    LogCapture log;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 48000;
    if (c.preset) {
      av_channel_layout_from_mask(&ctx->ch_layout, AV_CH_LAYOUT_STEREO);
    } else {
      // An unspecified order with a channel count is what a source gives when it knows how many
      // channels there are but not their positions.
      ctx->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
      ctx->ch_layout.nb_channels = c.channels;
    }
    ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    if (c.mask) {
      EXPECT_EQ(ctx->ch_layout.order, AV_CHANNEL_ORDER_NATIVE);
      EXPECT_EQ(ctx->ch_layout.u.mask, c.mask);
    } else {
      EXPECT_EQ(ctx->ch_layout.order, AV_CHANNEL_ORDER_UNSPEC);
    }
    EXPECT_EQ(ctx->ch_layout.nb_channels, c.channels);
    if (c.log)
      EXPECT_TRUE(log.Contains(c.log));
    else
      EXPECT_FALSE(log.Contains("set pcm channel layout to default"));
    avcodec_free_context(&ctx);
  }
}

}  // namespace

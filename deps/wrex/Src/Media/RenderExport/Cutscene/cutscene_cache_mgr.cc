/*
 * Keeps a clip's tail frames on disk between rendering them and using them in a transition. Work
 * alternates between two phases: pushing creates a writer and drops the reader, while popping
 * closes the writer and creates a reader. A pushed frame becomes one file, one entry in
 * prevCaches_ and one meta in metaCaches_. Popping moves files through the decoder into
 * prevOutList_, then joins each picture with the oldest meta. One mutex guards the lists and the
 * phase, and a condition variable lets another thread wait until the cut is reported finished.
 */
#include "cutscene_cache_mgr.h"

#include <cerrno>
#include <cstring>

#include "FileUtil.h"
#include "Random.h"
#include "StringUtil.h"
#include "av_toolbox/kov_packet.h"
#include "codec/cutscenes_encoder.h"
#include "llog.h"

namespace wrex {

namespace {

// 20 MiB, the limit given to ReadFileToVector for one picture file.
constexpr int64_t kMaxCacheFileBytes = 20971520;
// The encoded picture starts right after the head, so this is both the least size of a usable file
// and the offset of its packet.
constexpr size_t kHeadBytes = sizeof(zor::CutscenesFileHead);
const char kDomain[] = "CutsceneCache";

// Joins the bytes by hand, so the result depends neither on the host's byte order nor on
// alignment; the fields at 1041 and 1045 are unaligned. The bytes 01 10 00 00 (hex) give 0x1001 =
// 4097.
int32_t ReadLe32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void DeleteCacheFile(const std::string& path) {
  brenk::DeletePath(path, false);
  brenk::DeletePath(path + ".temp", false);
}

}  // namespace

CutsceneCacheMgr2::CutsceneCacheMgr2(const std::string& cacheUrl) : cacheRoot_(cacheUrl) {
  if (cacheRoot_.empty()) cacheRoot_ = brenk::Pwd();
  if (brenk::StringStartsWith(cacheRoot_, "file://")) cacheRoot_ = cacheRoot_.substr(7);
  cacheDir_ = brenk::AppendPath(cacheRoot_, "cscache2");
  if (!brenk::CreateDirectory2(cacheDir_)) {
    // Copied at once, because the calls made while logging may change errno.
    const int err = errno;
    LOG(3) << "failed create cache directory: " << cacheDir_ << ", err: " << (err ? strerror(err) : "null");
  }
}

CutsceneCacheMgr2::~CutsceneCacheMgr2() {
  // The encoder writes its pending files when it closes: close it before deleting them.
  if (writer_) writer_->Destory();
  writer_.reset();
  // Files already read were deleted by ReadCacheFile, so only those not yet popped are left here.
  for (const auto& info : prevCaches_) DeleteCacheFile(info->cachePath);
}

// Writes first and records afterwards, so a failed write leaves both lists as they were. The first
// push after a pop phase starts a new writer; leftovers from before are logged and stay ahead of
// the new frames.
FErrorPtr CutsceneCacheMgr2::PushCutPrev(const std::shared_ptr<zor::MediaSample>& sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!writer_) {
    writer_ = std::make_shared<CutsceneWriter>(false);
    if (!prevCaches_.empty()) LOG(1) << " init writer prev cache not empty but " << prevCaches_.size();
    if (!metaCaches_.empty()) LOG(1) << " init writer meta cache not empty but " << metaCaches_.size();
  }
  // The next pop phase must start with a fresh decoder, since the old one may already have been
  // sent its EOF.
  reader_.reset();
  const std::string path = brenk::AppendPath(cacheDir_, brenk::GenerateUUID());
  auto error = writer_->Write(sample, path);
  if (error) {
    LOG(3) << "cutscene cache encode error";
    return NewWrexError(kEncodeErrorCode, error->description, kDomain);
  }
  auto info = std::make_shared<CacheInfo>();
  info->meta = *sample->meta;
  info->cachePath = path;
  // The meta is kept twice because the lists shrink at different times: prevCaches_ when a file is
  // read, metaCaches_ when its frame is handed out.
  metaCaches_.push_back(*sample->meta);
  prevCaches_.push_back(info);
  if (prevCaches_.size() != metaCaches_.size())
    LOG(3) << " error prev cache mismatch " << prevCaches_.size() << " != " << metaCaches_.size() << " meta cache";
  cutPending_ = true;
  return kWrexNoError;
}

// Reads, deletes and decodes one cache file; a file shorter than its head or
// with an impossible extradata count counts as unreadable.
FErrorPtr CutsceneCacheMgr2::ReadCacheFile(const CacheInfo& info,
                                           std::vector<std::shared_ptr<zor::MediaSample>>& decoded) {
  std::vector<uint8_t> bytes;
  const bool read = brenk::ReadFileToVector(info.cachePath, kMaxCacheFileBytes, &bytes);
  // The size is tested before the count at offset 1041 is read; -1 marks a file too short to hold
  // one.
  const int32_t extraSize = bytes.size() >= kHeadBytes ? ReadLe32(bytes.data() + 1041) : -1;
  // The extradata area runs from byte 17 to 1041, so it holds 1024 bytes at most. A larger count
  // would take in the head's other fields.
  if (!read || bytes.size() < kHeadBytes || extraSize < 0 || extraSize > 1024) {
    LOG(3) << "cutscene cache read file to vector error, maybe no cache at path:" << info.cachePath;
    brenk::DeletePath(info.cachePath, false);
    return NewWrexError(kReadErrorCode, "read file to vector error", kDomain);
  }
  // Deleted before decoding, so a decoding error leaves no file behind either.
  brenk::DeletePath(info.cachePath, false);
  const auto pts = static_cast<int64_t>(info.meta.srcTimeMs);
  auto packet = zor::NewPacketFromBuf(bytes.data() + kHeadBytes, int(bytes.size() - kHeadBytes), pts, pts, true, 0);
  auto sample = std::make_shared<zor::MediaSample>(packet);
  // A copy, so the decoding parameters added below do not get into the cache entry's meta.
  sample->meta = std::make_shared<zor::MediaSampleMeta>(info.meta);
  auto extradata = std::make_shared<std::vector<uint8_t>>(bytes.begin() + 17, bytes.begin() + 17 + extraSize);
  auto& extras = sample->meta->extras;
  extras.emplace("width", zor::any(int(ReadLe32(bytes.data() + 4))));
  extras.emplace("height", zor::any(int(ReadLe32(bytes.data() + 8))));
  extras.emplace("isFullRange", zor::any(bytes[12] != 0));
  extras.emplace("extradata", zor::any(extradata));
  extras.emplace("colorSpace", zor::any(int(ReadLe32(bytes.data() + 1045))));
  if (auto error = reader_->Read(sample, decoded)) return NewWrexError(kReadErrorCode, error->description, kDomain);
  return kWrexNoError;
}

// Looks for a frame in three places: pictures already decoded, then the remaining files one at a
// time, and last the decoder's own remainder after EOF. An empty outSample with no error means
// that nothing is left.
FErrorPtr CutsceneCacheMgr2::PopCutPrev(std::shared_ptr<zor::MediaSample>& outSample) {
  CHECK(outSample == nullptr) << "PopCutPrev but outSample nullptr";
  std::lock_guard<std::mutex> lock(mutex_);
  // Closing the writer completes its files, so this must come before any of them is read.
  if (writer_) {
    writer_->Destory();
    writer_.reset();
  }
  if (!reader_) {
    reader_ = std::make_shared<CutsceneReader>();
    eofSent_ = false;
  }
  GetOutputSample(outSample);
  if (outSample) return kWrexNoError;
  // Goes on to the next file while the decoder takes input without giving a picture yet.
  while (!prevCaches_.empty()) {
    const CacheInfo info = *prevCaches_.front();
    prevCaches_.pop_front();
    std::vector<std::shared_ptr<zor::MediaSample>> decoded;
    if (auto error = ReadCacheFile(info, decoded)) return error;
    if (!decoded.empty()) {
      prevOutList_.insert(prevOutList_.end(), decoded.begin(), decoded.end());
      GetOutputSample(outSample);
      return kWrexNoError;
    }
  }
  // EOF is sent once per reader; later pops skip this and find the list empty.
  if (!eofSent_) {
    eofSent_ = true;
    std::vector<std::shared_ptr<zor::MediaSample>> drained;
    if (auto error = reader_->SendEOF(drained)) {
      LOG(3) << "cutscene cahce send EOF error";
      return NewWrexError(kReadErrorCode, error->description, kDomain);
    }
    prevOutList_.insert(prevOutList_.end(), drained.begin(), drained.end());
  }
  GetOutputSample(outSample);
  return kWrexNoError;
}

// The caller holds mutex_. Pictures and metas are matched by position alone, so both lists must
// keep push order. The whole meta is replaced, which also removes the width, height and other
// extras added for decoding.
void CutsceneCacheMgr2::GetOutputSample(std::shared_ptr<zor::MediaSample>& outSample) {
  if (prevOutList_.empty()) return;
  CHECK(!metaCaches_.empty()) << " metaCaches_ empty";
  outSample = prevOutList_.front();
  prevOutList_.pop_front();
  *outSample->meta = metaCaches_.front();
  metaCaches_.pop_front();
}

// Counts by metas, so frames already decoded but not yet handed out still make the cache
// non-empty.
bool CutsceneCacheMgr2::CacheEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return metaCaches_.empty();
}

int CutsceneCacheMgr2::CacheSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(metaCaches_.size());
}

// The time of the newest frame pushed. Call it only while CacheEmpty is false, or the CHECK fails.
double CutsceneCacheMgr2::GetLastMediaTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  CHECK(!metaCaches_.empty()) << " metaCaches_ empty";
  return metaCaches_.back().mediaTimeMs;
}

void CutsceneCacheMgr2::ClearErrorCacheEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (metaCaches_.empty())
    LOG(3) << " ClearErrorCacheEmpty but meta cache empty";
  else
    metaCaches_.clear();
  if (prevCaches_.empty()) {
    LOG(3) << " ClearErrorCacheEmpty but prev cache empty";
  } else {
    // The entries hold the only record of the paths, so the files go before the list is cleared.
    for (const auto& info : prevCaches_) DeleteCacheFile(info->cachePath);
    prevCaches_.clear();
  }
}

// Returns at once unless a push has happened since the last notification. The wait releases the
// mutex, so other threads can still push and pop, and the predicate covers spurious wakeups.
void CutsceneCacheMgr2::WaitCutFinish() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cutPending_) return;
  LOG(1) << " export2 wait cut finish";
  cutFinishCond_.wait(lock, [this] { return !cutPending_; });
}

void CutsceneCacheMgr2::NotifyCutFinish() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Notifying before the flag changes is fine because the mutex is held: a woken waiter cannot
  // test the flag until this function returns.
  cutFinishCond_.notify_all();
  LOG(1) << " NotifyCutFinish ";
  cutPending_ = false;
}

}  // namespace wrex

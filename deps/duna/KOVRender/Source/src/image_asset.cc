/*
 * Answers questions about a still image from two parsed sources: the camera trailer, through a
 * nested ExtraInfoAsset, and the EXIF and XMP data, through exiv2. Parse fills one or both, and
 * the queries read only that state, so they give fallbacks until it has run. Whether data_ is
 * filled sets the mode: when empty, both parsers open the location themselves; when loaded, both
 * work on the bytes, and Save brings the rewritten bytes back into data_ before writing them out.
 * Save also parses the trailer again after an EXIF rewrite.
 */
#include "image_asset.h"

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

// exiv2 0.27's headers use std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "asset_info_fill.h"
#include "extra_info_source.h"
#include "llog.h"
#include "metadata/metadata_keys.h"
#include "metadata_read.h"
#include "offset/offset_serializer.h"
#include "offset/pell_v1_serializer.h"
#include "offset_util.h"
#include "zorva_camera.h"

namespace kovrender {

namespace mk = extra_info::metadata;

namespace {

constexpr char kOrientationKey[] = "Exif.Image.Orientation";
constexpr char kMakerNoteKey[] = "Exif.Photo.MakerNote";
// 0x927c is the standard tag number of MakerNote, looked up here in the main image directory
// instead of the Photo one.
constexpr char kImageMakerNoteKey[] = "Exif.Image.0x927c";
constexpr char kModelKey[] = "Exif.Image.Model";
constexpr char kProjectionKey[] = "Xmp.GPano.ProjectionType";
constexpr char kPhotoSignature[] = "ZORVAv1";

const extra_info::MetadataValue& EmptyValue() {
  // Static, because GetExtraMetadata returns a reference that must outlive the call.
  static const extra_info::MetadataValue empty;
  return empty;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsLocal(const Url& url) { return url.scheme_.empty() || url.scheme_ == "file"; }

// The datum's bytes in big-endian order.
std::string Bytes(const Exiv2::Exifdatum& datum) {
  std::string bytes(size_t(std::max<long>(datum.size(), 0)), '\0');
  if (!bytes.empty()) datum.copy(reinterpret_cast<Exiv2::byte*>(&bytes[0]), Exiv2::bigEndian);
  return bytes;
}

// ExifKey throws on a key it can't parse, and that counts as not found, so HasMetadata can pass in
// any string. The pointer refers into the image's own EXIF data: it must not be used after the
// datum is erased or image_ is replaced.
const Exiv2::Exifdatum* FindExif(Exiv2::Image* image, const std::string& key) {
  if (!image) return nullptr;
  try {
    Exiv2::ExifData& exif = image->exifData();
    auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? nullptr : &*it;
  } catch (const Exiv2::AnyError&) {
    return nullptr;
  }
}

const Exiv2::Xmpdatum* FindXmp(Exiv2::Image* image, const std::string& key) {
  if (!image) return nullptr;
  try {
    Exiv2::XmpData& xmp = image->xmpData();
    auto it = xmp.findKey(Exiv2::XmpKey(key));
    return it == xmp.end() ? nullptr : &*it;
  } catch (const Exiv2::AnyError&) {
    return nullptr;
  }
}

// exiv2's XMP toolkit is set up once, with a lock, and its messages go to the log.
void SetUpExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The mutex is static because exiv2 keeps its address and locks it in later XMP calls, long
    // after this lambda has returned.
    static std::mutex xmpMutex;
    Exiv2::XmpParser::initialize(
        [](void* data, bool lock) {
          auto* m = static_cast<std::mutex*>(data);
          lock ? m->lock() : m->unlock();
        },
        &xmpMutex);
    Exiv2::LogMsg::setHandler([](int level, const char* message) {
      std::string text = message ? message : "";
      while (!text.empty() && text.back() == '\n') text.pop_back();
      LOG(level >= Exiv2::LogMsg::error ? 3 : 2) << "exiv2: " << text;
    });
  });
}

// An image over its own copy of the bytes, so that the caller's buffer may change.
std::shared_ptr<Exiv2::Image> OpenBytes(const std::vector<uint8_t>& bytes) {
  Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo());
  // A short write is thrown as an exiv2 error so that it ends in the same catch block in ParseExif
  // as a failed open.
  if (io->write(bytes.data(), long(bytes.size())) != long(bytes.size())) throw Exiv2::Error(Exiv2::kerMallocFailed);
  return std::shared_ptr<Exiv2::Image>(Exiv2::ImageFactory::open(io).release());
}

}  // namespace

ImageAsset::ImageAsset(const std::string& path, int64_t networkId) : url_(path), networkId_(networkId) {
  SetUpExiv2();
}

ImageAsset::~ImageAsset() = default;

// Lowercased for the extension tests in IsZorFormat, so "A.JPG" matches ".jpg"; Save uses it only
// to see whether there is a path at all. The unsigned char parameter matters, since tolower is
// undefined for negative char values such as UTF-8 bytes.
std::string ImageAsset::LocalPathLower() const {
  std::string path = url_.scheme_.empty() ? url_.url_ : url_.path_;
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return path;
}

bool ImageAsset::LoadData() {
  if (!data_.empty()) return true;
  std::unique_ptr<extra_info::IOSource> source(CreateExtraInfoSource(url_, cacheDirectory_, networkId_));
  if (!source) return false;
  int64_t size = 0;
  // A size of zero counts as a failure, because an empty data_ stands for "not loaded" in the rest
  // of the class.
  if (source->GetSize(&size) != 0 || size <= 0) return false;
  // IOSource::Read takes its length as an int, so a larger file can't be fetched in the single
  // call below.
  if (size > INT_MAX) {
    LOG(3) << "image too large to load: " << size << " bytes";
    return false;
  }
  data_.assign(size_t(size), 0);
  if (source->Read(data_.data(), int(size), 0) == 0) return true;
  // A failed read keeps nothing, so that no later step takes zeros for the file.
  LOG(3) << "read image data failed: " << Path();
  data_.clear();
  return false;
}

std::unique_ptr<ExtraInfoAsset> ImageAsset::ParseExtraInfo() {
  std::unique_ptr<ExtraInfoAsset> view = data_.empty()
                                             ? std::make_unique<ExtraInfoAsset>(Path(), cacheDirectory_, networkId_)
                                             : std::make_unique<ExtraInfoAsset>(data_, true);
  // A view that fails to parse is dropped, so a null extraInfoAsset_ tells the queries to use
  // their fallback.
  if (!view->Parse(ExtraInfo)) return nullptr;
  return view;
}

bool ImageAsset::Parse(uint32_t option) {
  // A parsed trailer is kept by later calls. A failed attempt leaves the pointer null, so the next
  // call asking for ExtraInfo tries again, even though the trailer bit is set.
  if ((option & ExtraInfo) && !extraInfoAsset_) {
    extraInfoAsset_ = ParseExtraInfo();
    parsedOptions_ |= kMetadataOptionTrailer;
  }
  // EXIF is read when asked for, and also as the fallback when there is no trailer.
  // Parse(ExtraInfo) on a plain photo therefore still reads EXIF and returns true if that worked.
  // The Exif bit keeps a successful read from being repeated.
  if (((option & Exif) || !extraInfoAsset_) && !(parsedOptions_ & Exif)) {
    if (!ParseExif()) LOG(1) << "Parse MetadataOption::Exif failed.";
  }
  // EXIF read by an earlier Parse counts as well.
  return extraInfoAsset_ != nullptr || (parsedOptions_ & Exif);
}

bool ImageAsset::ParseExif() {
  std::shared_ptr<Exiv2::Image> opened;
  try {
    if (data_.empty() && !IsLocal(url_)) {
      // exiv2 opens local files only (its HTTP reader has no TLS): other
      // locations come through LoadData.
      if (!LoadData()) {
        LOG(2) << "image open failed... cannot load " << Path();
        return false;
      }
    }
    if (!data_.empty()) {
      opened = OpenBytes(data_);
    } else if (!url_.url_.empty()) {
      opened.reset(Exiv2::ImageFactory::open(url_.scheme_.empty() ? url_.url_ : url_.path_, false).release());
    } else {
      // With neither bytes nor a location, an image opened earlier is let go as well.
      image_.reset();
      return false;
    }
  } catch (const Exiv2::AnyError& e) {
    LOG(2) << "image open failed... " << e.what();
    return false;
  }
  if (!opened) {
    LOG(2) << "image open failed... " << Path();
    return false;
  }
  // The image is stored before its metadata is read. If readMetadata throws, image_ is set but the
  // Exif bit is not, which is why ImageWidth and ImageHeight test both.
  image_ = opened;
  try {
    image_->readMetadata();
  } catch (const Exiv2::AnyError& e) {
    LOG(3) << "failed read exif/xmp meta: " << e.what();
    return false;
  }
  parsedOptions_ |= Exif | Xmp;
  // An offset derived by an earlier read is kept; Reset clears it so that it can be derived again.
  // Finding no offset doesn't make ParseExif fail.
  if (exifMetadata_) return true;
  ParseExifOffset();
  return true;
}

bool ImageAsset::ParseExifOffset() {
  // The first helper that succeeds ends the chain, and each one creates exifMetadata_ only on
  // success, so a failed helper leaves nothing behind for the next.
  const bool found = ParseExifModel() || ParseExifMakerNote() || ParseExifManufacturerNotes();
  if (!found) LOG(2) << "[warning] ParseExifManufacturerNotes failed!";
  // The camera looked up from the offset replaces the one a helper has set; the helper's choice
  // stands only when the container has no offset.
  if (exifMetadata_ && exifMetadata_->Has(mk::kOffset)) {
    camera_ = OffsetUtil::GetZorvaCamera(MetaText(exifMetadata_->Get(mk::kOffset)));
  }
  return found;
}

bool ImageAsset::ParseExifModel() {
  const Exiv2::Exifdatum* model = FindExif(image_.get(), kModelKey);
  if (!model) return false;
  const std::string text = model->toString();
  // The model field may hold the offset itself instead of a camera name, either as plain text or
  // as a Base64 form. The second is serialized to text before it is stored, so GetOffset deals
  // with one form only.
  if (OffsetUtil::IsValid(text)) {
    exifMetadata_ = std::make_unique<extra_info::MetadataContainer>(nullptr);
    exifMetadata_->Set(mk::kOffset, extra_info::MetadataValue(text));
    return true;
  }
  extra_info::CameraOffset offset;
  if (extra_info::OffsetSerializer::ParseBase64Encoded(text, &offset)) {
    exifMetadata_ = std::make_unique<extra_info::MetadataContainer>(nullptr);
    exifMetadata_->Set(mk::kOffset, extra_info::MetadataValue(extra_info::OffsetSerializer::Serialize(offset, 3)));
    camera_ = ZorvaCamera::CameraBrisa;
    return true;
  }
  return false;
}

bool ImageAsset::ParseExifMakerNote() {
  const Exiv2::Exifdatum* note = FindExif(image_.get(), kMakerNoteKey);
  if (!note || note->size() <= 8) return false;
  const std::string bytes = Bytes(*note);
  // The signature may stand anywhere in the note. Without it this helper declines, and
  // ParseExifManufacturerNotes may try the same field as text.
  if (bytes.find(kPhotoSignature) == std::string::npos) return false;
  exifMetadata_ =
      std::make_unique<extra_info::MetadataContainer>(std::make_shared<extra_info::PellV1PhotoSerializer>());
  exifMetadata_->Update(bytes);
  camera_ = ZorvaCamera::Pell;
  return true;
}

bool ImageAsset::ParseExifManufacturerNotes() {
  const Exiv2::Exifdatum* note = FindExif(image_.get(), kImageMakerNoteKey);
  if (!note) note = FindExif(image_.get(), kMakerNoteKey);
  if (!note) return false;
  const std::string text = Bytes(*note);
  // The offset is whatever precedes the first blank. A note without a blank is refused, even if
  // the whole text would be a valid offset.
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) return false;
  const std::string candidate = text.substr(0, blank);
  if (!OffsetUtil::IsValid(candidate)) return false;
  exifMetadata_ = std::make_unique<extra_info::MetadataContainer>(nullptr);
  exifMetadata_->Set(mk::kOffset, extra_info::MetadataValue(candidate));

  // One gyro sample may follow: six numbers joined by "_".
  std::vector<double> numbers;
  const std::string rest = text.substr(blank + 1);
  // At the last piece end equals rest.size(), so start becomes size + 1 and the loop stops. Empty
  // pieces are skipped: "1_2__3" gives 1, 2 and 3.
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find('_', start);
    if (end == std::string::npos) end = rest.size();
    const std::string piece = rest.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    // Read in the C locale: the note has a dot whatever the user's locale says.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char* stop = nullptr;
    // strtod_l sets errno only on an error, so an old ERANGE has to be cleared before the test
    // below.
    errno = 0;
    const double number = strtod_l(piece.c_str(), &stop, c_locale);
    // The first piece that is no number or is out of range ends the scan. If fewer than six were
    // read by then, no gyro sample is stored, but the offset found above stays.
    if (stop == piece.c_str() || errno == ERANGE) break;
    numbers.push_back(number);
  }
  if (numbers.size() == 6) {
    // The six doubles take bytes 8 to 55, and the first 8 bytes stay zero: 8 + 6 * 8 = 56.
    uint8_t item[56] = {};
    std::memcpy(item + 8, numbers.data(), 6 * sizeof(double));
    exifMetadata_->Set(mk::kGyro, extra_info::MetadataValue(std::string(reinterpret_cast<char*>(item), sizeof item)));
  }
  return true;
}

bool ImageAsset::QuarterTurned() const {
  const Exiv2::Exifdatum* orientation = FindExif(image_.get(), kOrientationKey);
  if (!orientation) return false;
  std::string bytes(size_t(std::max<long>(orientation->size(), 0)), '\0');
  // Copied in little-endian order into a zeroed 32-bit value, so a two-byte orientation of 6
  // arrives as 06 00 00 00 and reads as 6 on a little-endian host. The min below keeps a longer
  // datum from overrunning value.
  if (!bytes.empty()) orientation->copy(reinterpret_cast<Exiv2::byte*>(&bytes[0]), Exiv2::littleEndian);
  int32_t value = 0;
  std::memcpy(&value, bytes.data(), std::min<size_t>(bytes.size(), sizeof value));
  return value == 6 || value == 8;
}

int ImageAsset::ImageWidth() const {
  // An image of 4000 by 3000 pixels with orientation 6 reports width 3000 here and height 4000 in
  // ImageHeight. Sizes from the trailer are returned as they are, without the turn.
  if ((parsedOptions_ & Exif) && image_) return QuarterTurned() ? image_->pixelHeight() : image_->pixelWidth();
  return extraInfoAsset_ ? extraInfoAsset_->GetWidth() : 0;
}

int ImageAsset::ImageHeight() const {
  if ((parsedOptions_ & Exif) && image_) return QuarterTurned() ? image_->pixelWidth() : image_->pixelHeight();
  return extraInfoAsset_ ? extraInfoAsset_->GetHeight() : 0;
}

std::string ImageAsset::GetExifMetadata(const std::string& key) const {
  // Looked up, not indexed: indexing would add an empty datum that Save writes.
  const Exiv2::Exifdatum* datum = FindExif(image_.get(), key);
  return datum ? datum->toString() : "";
}

std::string ImageAsset::GetOffset() const {
  std::string offset = extraInfoAsset_ ? extraInfoAsset_->GetOffset() : "";
  // An offset from EXIF takes the place of the trailer's, and only the one chosen is validated. An
  // empty result therefore means there was none or it wasn't valid.
  if (exifMetadata_ && exifMetadata_->Has(mk::kOffset)) offset = MetaText(exifMetadata_->Get(mk::kOffset));
  return OffsetUtil::IsValid(offset) ? offset : "";
}

bool ImageAsset::IsZorFormat() const {
  const std::string path = LocalPathLower();
  if (EndsWith(path, ".zorp")) return true;
  // A .jpg is too common to count by name alone, so it needs a valid offset; other extensions
  // depend on a camera having been recognized from EXIF.
  if (EndsWith(path, ".jpg") && !GetOffset().empty()) return true;
  return camera_ != nullptr;
}

bool ImageAsset::IsPanoramaFormat() const {
  // The camera's own format is ruled out first, so a file with a lens offset isn't taken for a
  // stitched panorama, whatever its XMP projection says.
  if (IsZorFormat()) return false;
  const Exiv2::Xmpdatum* projection = FindXmp(image_.get(), kProjectionKey);
  return projection && projection->toString() == "equirectangular";
}

bool ImageAsset::IsNormalPlane() const {
  if (IsPanoramaFormat()) return false;
  // The trailer decides when there is one; otherwise the absence of a lens offset marks a flat
  // picture.
  if (extraInfoAsset_) return extraInfoAsset_->IsNormalPlane();
  return GetOffset().empty();
}

bool ImageAsset::IsFisheye3D() const {
  // Checking for the key first avoids the warning that GetExtraMetadata logs when nothing is
  // parsed.
  return HasMetadata(mk::kQuorStatusMode, ExtraInfo) && MetaInt(GetExtraMetadata(mk::kQuorStatusMode)) == 1;
}

template <typename T, typename F>
T ImageAsset::FromTrailer(F call, T fallback) const {
  // The type of fallback fixes T, and so the return type: false makes it bool, 0 makes it int.
  if (extraInfoAsset_) return call(*extraInfoAsset_);
  LOG(3) << "AssetFile does not contain ExtraInfo!";
  return fallback;
}

bool ImageAsset::IsSelfie() const {
  return FromTrailer([](const ExtraInfoAsset& a) { return a.IsSelfie(); }, false);
}
bool ImageAsset::IsStillwakeOnline() const {
  return FromTrailer([](const ExtraInfoAsset& a) { return a.IsStillwakeOnline(); }, false);
}
bool ImageAsset::IsDewarp() const {
  return FromTrailer([](const ExtraInfoAsset& a) { return a.IsDewarp(); }, false);
}
bool ImageAsset::IsRawGyro() const {
  return FromTrailer([](const ExtraInfoAsset& a) { return a.IsRawGyro(); }, false);
}
int ImageAsset::BatteryType() const {
  return FromTrailer([](const ExtraInfoAsset& a) { return a.BatteryType(); }, 0);
}
int ImageAsset::CameraPosture() const {
  return FromTrailer([](const ExtraInfoAsset& a) { return a.CameraPosture(); }, 0);
}

const ZorvaCamera* ImageAsset::CaptureCamera() const {
  // The camera known from EXIF is used only if the trailer is absent or names none.
  if (extraInfoAsset_ && extraInfoAsset_->CaptureCamera()) return extraInfoAsset_->CaptureCamera();
  return camera_;
}

int ImageAsset::CaptureCameraLensType() const {
  // With a trailer its answer is final, and the offset isn't consulted. Without one, -1 stands for
  // an unknown lens type; the lens version works the same way.
  if (extraInfoAsset_) return extraInfoAsset_->CaptureCameraLensType();
  const std::string offset = GetOffset();
  return offset.empty() ? -1 : OffsetUtil::GetLensType(offset);
}

int ImageAsset::CaptureCameraLensVersion() const {
  if (extraInfoAsset_) return extraInfoAsset_->CaptureCameraLensVersion();
  const std::string offset = GetOffset();
  return offset.empty() ? -1 : OffsetUtil::GetLensVersion(offset);
}

int ImageAsset::CaptureLensCount() const {
  if (extraInfoAsset_) return extraInfoAsset_->CaptureLensCount();
  const std::string offset = GetOffset();
  // The count reports a missing offset as 0, not as -1 like the lens type and version.
  return offset.empty() ? 0 : OffsetUtil::GetLensCount(offset);
}

bool ImageAsset::HasMetadata(const std::string& key, uint32_t option) const {
  if ((option & Exif) && FindExif(image_.get(), key)) return true;
  if ((option & Xmp) && FindXmp(image_.get(), key)) return true;
  if (option & ExtraInfo) {
    // Once a trailer is parsed, exifMetadata_ is no longer asked, even for a key the trailer
    // lacks. GetExtraMetadata makes the same choice, so the two agree on where a key is looked up.
    if (extraInfoAsset_) return extraInfoAsset_->HasMetadata(key, option);
    return exifMetadata_ && exifMetadata_->Has(key);
  }
  return false;
}

void ImageAsset::DeleteMetadata(const std::string& key, uint32_t option) {
  if ((option & Exif) && image_) {
    try {
      Exiv2::ExifData& exif = image_->exifData();
      auto it = exif.findKey(Exiv2::ExifKey(key));
      if (it != exif.end()) {
        // This changes only the EXIF data in memory, and it invalidates pointers FindExif has
        // returned for this datum. The flag is set only when something was really removed; a key
        // exiv2 can't parse counts as nothing to delete.
        exif.erase(it);
        metadataRemoved_ = true;
      }
    } catch (const Exiv2::AnyError&) {
    }
  }
  if ((option & Xmp) && image_) {
    try {
      Exiv2::XmpData& xmp = image_->xmpData();
      auto it = xmp.findKey(Exiv2::XmpKey(key));
      if (it != xmp.end()) {
        xmp.erase(it);
        metadataRemoved_ = true;
      }
    } catch (const Exiv2::AnyError&) {
    }
  }
  if ((option & ExtraInfo) && extraInfoAsset_) extraInfoAsset_->DeleteMetadata(key, option);
}

const extra_info::MetadataValue& ImageAsset::GetExtraMetadata(const std::string& key) const {
  // Treat the returned reference as valid only until Reset or the next parse, since both can
  // replace the object it comes from.
  if (extraInfoAsset_) return extraInfoAsset_->GetExtraMetadata(key);
  if (exifMetadata_ && exifMetadata_->Has(key)) return exifMetadata_->Get(key);
  LOG(2) << "both extraInfoAsset and exifMetadata empty, return empty value, "
         << "did you forget check Parse return value ? ";
  return EmptyValue();
}

void ImageAsset::Reset() {
  // The loaded bytes stay in data_, so the next Parse works from memory without reading the source
  // again.
  parsedOptions_ = 0;
  image_.reset();
  extraInfoAsset_.reset();
  exifMetadata_.reset();
}

void ImageAsset::AppendNewExtraInfo(int version) {
  // Any view held so far is replaced. Without a location the new one is built over the loaded
  // bytes.
  extraInfoAsset_ = url_.url_.empty() ? std::make_unique<ExtraInfoAsset>(data_, false)
                                      : std::make_unique<ExtraInfoAsset>(Path(), cacheDirectory_, networkId_);
  extraInfoAsset_->SetupNewExtraInfo(version);
  parsedOptions_ |= kMetadataOptionTrailer;
}

bool ImageAsset::Save() {
  // The trailer's result is kept aside: a failure there doesn't stop the EXIF step, but Save still
  // returns false.
  const bool trailerSaved = !extraInfoAsset_ || extraInfoAsset_->Save();
  const bool needed = exifChanged_ || xmpChanged_ || (!data_.empty() && metadataRemoved_);
  if (!needed) return trailerSaved;
  if (!image_) {
    LOG(3) << "failed write exif/xmp meta: no image open";
    return false;
  }
  bool ok = true;
  try {
    image_->writeMetadata();
  } catch (const Exiv2::AnyError& e) {
    LOG(3) << "failed write exif/xmp meta: " << e.what();
    ok = false;
  }
  exifChanged_ = xmpChanged_ = false;
  if (data_.empty()) {
    // Rewriting the metadata can change the file's length and so move the trailer, which makes the
    // old view stale.
    extraInfoAsset_ = ParseExtraInfo();
    LOG(1) << "data is empty, don't need to update data";
    return ok && trailerSaved;
  }

  Exiv2::BasicIo& io = image_->io();
  // The image works on its own copy of the bytes, so data_ doesn't see what writeMetadata did
  // until the result is read back here.
  std::vector<uint8_t> written(size_t(std::max<long>(io.size(), 0)), 0);
  long read = 0;
  if (!written.empty() && io.open() == 0) {
    io.seek(0, Exiv2::BasicIo::beg);
    read = io.read(written.data(), long(written.size()));
    io.close();
  }
  // If nothing can be read back, data_ keeps its old content and the cleared ok stops it from
  // being written to the source.
  if (read <= 0) {
    LOG(3) << "read data from exiv2 image failed";
    ok = false;
  } else {
    data_.swap(written);
  }
  extraInfoAsset_ = ParseExtraInfo();

  // Without a path there is nowhere to write, and the updated data_ is the whole result.
  if (ok && !LocalPathLower().empty()) {
    std::unique_ptr<extra_info::IOSource> source(CreateExtraInfoSource(url_, cacheDirectory_, networkId_));
    // The new bytes may be shorter than the file: cut what is left behind them.
    if (!source || source->Write(data_.data(), int(data_.size()), 0) != 0 ||
        source->Truncate(int64_t(data_.size())) != 0) {
      LOG(3) << "write data to image fail";
      ok = false;
    }
  }
  return ok && trailerSaved;
}

bool ImageAsset::GetAssetInfo(AssetInfo& info) const {
  auto has = [this](const char* key) { return HasMetadata(key, ExtraInfo); };
  FillAssetShape(*this, info);
  info.accRange = GetAccRange();
  info.gyroRange = GetGyroRange();
  // Set only when the key exists, so an unset field tells the caller that the file has no offset
  // entry.
  if (has(mk::kOffset)) info.offset = GetOffset();
  info.gyroDataSize = GetGyroDataSize();
  info.exposureDataSize = GetExposureDataSize();
  if (extraInfoAsset_) {
    if (has(mk::kFileSubMediaType)) info.subMediaType = extraInfoAsset_->SubMediaType();
    if (has(mk::kFileGroupInfoIdentify)) info.fileGroupIdentify = extraInfoAsset_->GroupIdentify();
    if (has(mk::kFileGroupInfoIndex)) info.fileGroupIndex = extraInfoAsset_->GroupIndex();
    if (has(mk::kFileGroupInfoTotal)) info.fileGroupTotal = extraInfoAsset_->GroupTotal();
    info.totalFrames = extraInfoAsset_->TotalFrames();
  }
  FillKeyedFields(*this, info);
  if (CaptureCamera()) info.cameraName = CaptureCamera()->Name();
  if (extraInfoAsset_) {
    info.lensType = CaptureCameraLensType();
    info.lensVersion = CaptureCameraLensVersion();
    info.lensCount = CaptureLensCount();
  } else if (info.offset) {
    // Without a trailer the lens type and count are taken from the offset stored above.
    info.lensType = OffsetUtil::GetLensType(*info.offset);
    info.lensCount = OffsetUtil::GetLensCount(*info.offset);
  }
  return true;
}

}  // namespace kovrender

#pragma GCC diagnostic pop

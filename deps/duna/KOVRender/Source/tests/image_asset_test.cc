/*
 * Checks what ImageAsset reports about a photo's size, camera, lens offset and gyro sample when
 * these come from EXIF, XMP, maker notes or an appended trailer, and what it writes back on
 * saving. Fixtures prepares one shared folder of pictures, tagging copies of two plain images with
 * the exiv2 tool or with a hand-built EXIF block. Open parses a picture straight from the file or
 * after loading its bytes, and several tests run both ways because the answers must agree. Tests
 * that rename, extend or save a picture first copy it to a temporary folder, so the shared files
 * stay as they were made.
 */
#include "image_asset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "locale/test_locale.h"
#include "metadata/metadata_keys.h"
#include "offset/offset_serializer.h"
#include "offset_util.h"
#include "trailer_builder.h"
#include "zorva_camera.h"

namespace kovrender {
namespace {

namespace mk = extra_info::metadata;
constexpr int64_t kNoNetwork = -2147483648LL;

// The fields are a lens count, six values with three decimals, width, height and a lens type, as
// the record in PellMakerNote shows. The last field tells the cameras apart: the same numbers
// ending in 30 are expected to give VEKO, ending in 4 CameraBrisa.
const std::string kVekoOffset = "1_960.000_960.000_960.000_0.000_0.000_0.000_1920_1920_30";
const std::string kBrisaOffset = "1_960.000_960.000_960.000_0.000_0.000_0.000_1920_1920_4";
// The first three values differ here, so fields read in the wrong order from the binary record
// would show in the text.
const std::string kPellOffset = "1_960.000_950.000_940.000_0.000_0.000_0.000_1920_1920_2";

// The bytes as the exiv2 tool takes an Undefined value: decimal numbers.
std::string Decimals(const std::string& bytes) {
  std::string out;
  // Going through unsigned char keeps bytes above 127 from turning negative. "ab" becomes "97 98",
  // with no blank in front, and an empty input gives an empty text.
  for (unsigned char c : bytes) out += (out.empty() ? "" : " ") + std::to_string(c);
  return out;
}

// The oldest phone cameras' maker note: signature, offset record at 16,
// sensor floats at 96, serial number at 136.
std::string PellMakerNote() {
  // Everything not written below stays zero. That covers the gaps in the record, the sensor floats
  // and the bytes behind the serial number, which ends at 145 and so is followed by a zero.
  std::string note(160, '\0');
  std::memcpy(&note[0], "ZORVAv1", 7);
  // Copies raw bytes in the host's own byte order and checks no bounds, so position plus length
  // must stay within the 160 bytes.
  auto put = [&note](size_t at, const void* p, size_t n) { std::memcpy(&note[at], p, n); };
  const uint16_t size = 1920;
  const uint32_t lensType = 2;
  const uint8_t lensCount = 1;
  // Thousandths as whole numbers: 950000 is the 950.000 in kPellOffset. The six of them fill bytes
  // 32 to 55.
  const int32_t values[6] = {960000, 950000, 940000, 0, 0, 0};
  put(16, &size, 2);
  put(18, &size, 2);
  put(20, &lensType, 4);
  put(24, &lensCount, 1);
  put(32, values, sizeof values);
  std::memcpy(&note[136], "SN-PELL-1", 9);
  return note;
}

// A JPEG with one EXIF datum the exiv2 tool does not write: the maker-note
// tag 0x927c in the first image directory, holding text.
bool WithImageMakerNote(const std::string& from, const std::string& to, const std::string& text) {
  std::vector<uint8_t> jpeg = fftest::ReadAll(from);
  // The new segment goes in behind the first two bytes, so a file that is unreadable or shorter
  // than that cannot be used.
  if (jpeg.size() < 2) return false;
  // A TIFF header in ten bytes: "II" for low byte first, the mark 42, the first directory at 8,
  // and there a count of one entry.
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
  // Appends the n low bytes of v, lowest first, as "II" demands: le(0x927c, 2) adds 7C 92.
  auto le = [&tiff](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) tiff.push_back(uint8_t(v >> (8 * i)));
  };
  le(0x927c, 2);
  le(7, 2);  // Undefined
  // The count is in units of the type, and an Undefined unit is one byte, so it equals the text's
  // length.
  le(uint32_t(text.size()), 4);
  // Where the text starts, counted from the TIFF header: 8 for the header, 2 for the entry count,
  // 12 for the entry and 4 for the next-directory link make 26. TIFF keeps values of up to four
  // bytes in the entry itself, so the text must be longer than that.
  le(8 + 2 + 12 + 4, 4);
  le(0, 4);  // no next directory
  tiff.insert(tiff.end(), text.begin(), text.end());
  // The two zeros behind the marker hold the place of the segment length, which is known only once
  // the TIFF part is appended.
  std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // A JPEG segment length includes its own two bytes but not the marker, and is stored high byte
  // first. The 17 characters of the badoffset text give 43 TIFF bytes and 53 in all, so 51 is
  // written as 00 33. With 16 bits to hold it, the text has to stay below 64 KB.
  const size_t length = app1.size() - 2;
  app1[2] = uint8_t(length >> 8);
  app1[3] = uint8_t(length);
  // EXIF belongs right behind the two-byte start marker, ahead of the other segments.
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return fftest::WriteAll(to, jpeg);
}

struct Photos {
  std::string dir;
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// Made once per build folder, keyed by the recipes and the two tools.
const Photos& Fixtures() {
  static const Photos photos = [] {
    // The offset ends at the blank and the gyro list follows. The list has a sign, an exponent and
    // an empty piece between two underscores, so it should read as 1.5, -2, 0.3, 4, 5, 6.
    const std::string fullNote = kVekoOffset + " 1.5_-2_3e-1__4_5_6";
    const std::string badFourth = kVekoOffset + " 1_2_3_x_5_6";
    // name, source, exiv2 modify commands
    const std::vector<std::vector<std::string>> edits = {
        {"orient3.jpg", "plain.jpg", "set Exif.Image.Orientation 3"},
        {"orient6.jpg", "plain.jpg", "set Exif.Image.Orientation 6"},
        {"orient8.jpg", "plain.jpg", "set Exif.Image.Orientation 8"},
        {"orient6.png", "plain.png", "set Exif.Image.Orientation 6"},
        {"model.jpg", "plain.jpg", "set Exif.Image.Model Ascii " + kVekoOffset},
        {"model64.jpg", "plain.jpg", "set Exif.Image.Model Ascii " + test::Base64(kBrisaOffset)},
        {"model.png", "plain.png", "set Exif.Image.Model Ascii " + kVekoOffset},
        {"brand.jpg", "plain.jpg", "set Exif.Image.Model Ascii SomePhone"},
        {"pell.jpg", "plain.jpg", "set Exif.Photo.MakerNote Undefined " + Decimals(PellMakerNote())},
        {"sigtail.jpg", "plain.jpg", "set Exif.Photo.MakerNote Undefined " + Decimals("abZORVAv1")},
        {"sig8.jpg", "plain.jpg", "set Exif.Photo.MakerNote Undefined " + Decimals("ZORVAv1x")},
        {"photonote.jpg", "plain.jpg", "set Exif.Photo.MakerNote Undefined " + Decimals(fullNote)},
        {"pano.jpg", "plain.jpg", "set Xmp.GPano.ProjectionType equirectangular"},
    };
    // File name and maker-note text. The last two must not yield an offset: one starts with too
    // few fields, the other is a full offset with no blank behind it.
    const std::vector<std::vector<std::string>> notes = {
        {"note927c.jpg", fullNote}, {"bad4th.jpg", badFourth}, {"badoffset.jpg", "1_2_3 1_2_3_4_5_6"},
        {"noblank.jpg", kVekoOffset}};
    std::error_code ec;
    std::string recipe;
    for (const char* tool : {"/usr/bin/ffmpeg", "/usr/bin/exiv2"}) {
      // The change time catches a tool replaced by one of equal size. Passing the error code keeps
      // an absent tool from throwing here.
      recipe += std::to_string(std::filesystem::file_size(tool, ec)) + " " +
                std::to_string(std::filesystem::last_write_time(tool, ec).time_since_epoch().count()) + " ";
    }
    // The tables themselves go into the recipe, so editing a row changes it without a second place
    // to keep in step.
    for (const auto& e : edits)
      for (const auto& a : e) recipe += a + "|";
    for (const auto& n : notes) recipe += n[0] + "|" + n[1] + "|";
    Photos out;
    out.dir = fftest::SharedFixtureDir("image-asset", recipe, [&](const std::string& dir) {
      for (const char* name : {"plain.jpg", "plain.png"}) {
        if (!fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", dir + "/" + name}))
          return false;
      }
      for (const auto& e : edits) {
        // The copy is what exiv2 changes in place, so the plain pictures stay untagged for the
        // edits and notes that start from them.
        std::filesystem::copy_file(dir + "/" + e[1], dir + "/" + e[0], std::filesystem::copy_options::overwrite_existing);
        // The double quotes keep the modify command one argument for the shell, since it contains
        // blanks.
        const std::string command = "exiv2 -q -M\"" + e[2] + "\" '" + dir + "/" + e[0] + "'";
        if (std::system(command.c_str()) != 0) return false;
      }
      for (const auto& n : notes) {
        if (!WithImageMakerNote(dir + "/plain.jpg", dir + "/" + n[0], n[1])) return false;
      }
      return fftest::WriteAll(dir + "/broken.jpg", std::vector<uint8_t>(300, 0x5A));
    });
    return out;
  }();
  return photos;
}

// The file parsed as the callers do: from the file, or loaded first.
std::unique_ptr<ImageAsset> Open(const std::string& path, bool load, uint32_t option = kMetadataOptionAll) {
  auto asset = std::make_unique<ImageAsset>(path, kNoNetwork);
  // Loading has to come before Parse for the parser to work on the bytes. It is an EXPECT because
  // gtest's ASSERT needs a function returning void; the result of Parse is left for the tests to
  // find through the getters.
  if (load) EXPECT_TRUE(asset->LoadData()) << path;
  asset->Parse(option);
  return asset;
}

// Orientations 6 and 8 are quarter turns and swap the reported size from 64x48 to 48x64, while 3
// is a half turn and keeps it. An empty orientation in the table means that the tag is absent.
TEST(ImageAssetTest, SizesFollowTheOrientation) {
  ASSERT_FALSE(Fixtures().dir.empty());
  struct Case {
    const char* name;
    int width, height;
    const char* orientation;
  } cases[] = {
      {"plain.jpg", 64, 48, ""},       {"plain.png", 64, 48, ""},       {"orient3.jpg", 64, 48, "3"},
      {"orient6.jpg", 48, 64, "6"},    {"orient8.jpg", 48, 64, "8"},    {"orient6.png", 48, 64, "6"},
  };
  for (bool load : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (load ? " loaded" : " from the file"));
      auto asset = Open(Fixtures().Path(c.name), load);
      EXPECT_EQ(asset->GetWidth(), c.width);
      EXPECT_EQ(asset->GetHeight(), c.height);
      EXPECT_EQ(asset->HasMetadata("Exif.Image.Orientation", Exif), *c.orientation != '\0');
      EXPECT_EQ(asset->GetExifMetadata("Exif.Image.Orientation"), c.orientation);
      AssetInfo info;
      ASSERT_TRUE(asset->GetAssetInfo(info));
      EXPECT_EQ(info.width.value(), c.width);
      EXPECT_EQ(info.height.value(), c.height);
    }
  }
}

TEST(ImageAssetTest, CameraRulesAndExifOffsets) {
  ASSERT_FALSE(Fixtures().dir.empty());
  fftest::TempDir tmp;
  // Gives a picture another name outside the shared folder, so the rules on file extensions can be
  // tested with unchanged content.
  auto copy = [&](const char* from, const char* to) {
    std::filesystem::copy_file(Fixtures().Path(from), tmp.Path(to));
    return tmp.Path(to);
  };
  extra_info::CameraOffset brisa;
  ASSERT_TRUE(extra_info::OffsetSerializer::Parse(kBrisaOffset, &brisa));
  // model64.jpg holds the offset in Base64. The text expected back is what the serializer makes of
  // it with three decimals, not the constant itself.
  const std::string brisaText = extra_info::OffsetSerializer::Serialize(brisa, 3);

  // The .zorp extension counts in any letter case and outranks the panorama tag. A picture is a
  // normal plane unless it has an offset or is a panorama, so sigtail.jpg is one although its
  // signature names a camera.
  struct Case {
    std::string path;
    bool zor, panorama, normalPlane;
    const ZorvaCamera* camera;
    std::string offset;
  } cases[] = {
      {Fixtures().Path("plain.jpg"), false, false, true, nullptr, ""},
      {copy("plain.jpg", "upper.ZoRp"), true, false, true, nullptr, ""},
      {Fixtures().Path("pano.jpg"), false, true, false, nullptr, ""},
      {copy("pano.jpg", "pano.zorp"), true, false, true, nullptr, ""},  // never a panorama
      {Fixtures().Path("brand.jpg"), false, false, true, nullptr, ""},
      {Fixtures().Path("model.jpg"), true, false, false, ZorvaCamera::VEKO, kVekoOffset},
      {Fixtures().Path("model.png"), true, false, false, ZorvaCamera::VEKO, kVekoOffset},
      {Fixtures().Path("model64.jpg"), true, false, false, ZorvaCamera::CameraBrisa, brisaText},
      {Fixtures().Path("pell.jpg"), true, false, false, ZorvaCamera::Pell, kPellOffset},
      {Fixtures().Path("sigtail.jpg"), true, false, true, ZorvaCamera::Pell, ""},  // signature, no record
      {copy("sigtail.jpg", "sigtail.png"), true, false, true, ZorvaCamera::Pell, ""},
      {Fixtures().Path("sig8.jpg"), false, false, true, nullptr, ""},  // 8 bytes are not searched
      {Fixtures().Path("note927c.jpg"), true, false, false, ZorvaCamera::VEKO, kVekoOffset},
      {Fixtures().Path("photonote.jpg"), true, false, false, ZorvaCamera::VEKO, kVekoOffset},
      {Fixtures().Path("bad4th.jpg"), true, false, false, ZorvaCamera::VEKO, kVekoOffset},
      {Fixtures().Path("badoffset.jpg"), false, false, true, nullptr, ""},
      {Fixtures().Path("noblank.jpg"), false, false, true, nullptr, ""},
  };
  for (bool load : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path + (load ? " loaded" : " from the file"));
      auto asset = Open(c.path, load);
      EXPECT_EQ(asset->IsZorFormat(), c.zor);
      EXPECT_EQ(asset->IsPanoramaFormat(), c.panorama);
      EXPECT_EQ(asset->IsNormalPlane(), c.normalPlane);
      EXPECT_EQ(asset->CaptureCamera(), c.camera);
      EXPECT_EQ(asset->GetOffset(), c.offset);
      // Without an offset the lens count is 0 and the lens type -1. With one, the count is 1, the
      // first field of each offset used here.
      EXPECT_EQ(asset->CaptureLensCount(), c.offset.empty() ? 0 : 1);
      EXPECT_EQ(asset->CaptureCameraLensType(), c.offset.empty() ? -1 : OffsetUtil::GetLensType(c.offset));
      // The two ranges are expected for each picture, also where no camera was recognised.
      EXPECT_EQ(asset->GetAccRange(), 8);
      EXPECT_EQ(asset->GetGyroRange(), 2000);
      EXPECT_FALSE(asset->IsVideo());
      AssetInfo info;
      ASSERT_TRUE(asset->GetAssetInfo(info));
      EXPECT_EQ(info.isZorFormat.value(), c.zor);
      EXPECT_EQ(info.path.value(), c.path);
      EXPECT_EQ(info.offset.value_or(""), c.offset);
      EXPECT_EQ(info.cameraName.value_or(""), c.camera ? c.camera->Name() : "");
      // Here the field itself must be missing. The checks with value_or above accept both a
      // missing and an empty text.
      EXPECT_EQ(info.lensCount.has_value(), !c.offset.empty());
      // None of these files has a trailer; TrailerComesFirst expects the lens version to be
      // present once there is one.
      EXPECT_FALSE(info.lensVersion.has_value());
      EXPECT_FALSE(info.frameRate.has_value());
    }
  }
}

TEST(ImageAssetTest, GyroSampleAndSerialFromMakerNotes) {
  ASSERT_FALSE(Fixtures().dir.empty());
  auto note = Open(Fixtures().Path("note927c.jpg"), false);
  ASSERT_TRUE(note->HasMetadata(mk::kGyro, ExtraInfo));
  const extra_info::MetadataValue& gyro = note->GetExtraMetadata(mk::kGyro);
  // One 64-bit time stamp and six doubles: 8 + 6 * 8 = 56 bytes.
  ASSERT_EQ(gyro.length(), 56u);
  // Starts at -1 so that the expected 0 can only come from the data. The bytes are copied out
  // because nothing promises that the buffer is aligned for these types.
  int64_t stamp = -1;
  double values[6];
  std::memcpy(&stamp, gyro.data(), 8);
  std::memcpy(values, gyro.data() + 8, sizeof values);
  EXPECT_EQ(stamp, 0);
  const double expected[6] = {1.5, -2, 0.3, 4, 5, 6};  // the empty piece is skipped
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(values[i], expected[i]) << i;
  {
    // With a decimal comma, locale-aware parsing would stop at the point and read 1.5 as 1. The
    // result must match the first one byte for byte, and the block limits the locale to this part.
    zor::test::TestLocale comma;  // the user's locale has a decimal comma
    ASSERT_TRUE(comma.ok()) << "localedef could not make de_DE";
    auto again = Open(Fixtures().Path("note927c.jpg"), false);
    ASSERT_TRUE(again->HasMetadata(mk::kGyro, ExtraInfo));
    const extra_info::MetadataValue& read = again->GetExtraMetadata(mk::kGyro);
    ASSERT_EQ(read.length(), gyro.length());
    EXPECT_EQ(std::memcmp(read.data(), gyro.data(), gyro.length()), 0);
  }

  // A fourth piece that is no number ends the list at three: no gyro.
  EXPECT_FALSE(Open(Fixtures().Path("bad4th.jpg"), false)->HasMetadata(mk::kGyro, ExtraInfo));

  auto pell = Open(Fixtures().Path("pell.jpg"), true);
  AssetInfo info;
  ASSERT_TRUE(pell->GetAssetInfo(info));
  EXPECT_EQ(info.serialNumber.value_or(""), "SN-PELL-1");
  // The note's sensor floats are all zero, and still a full-sized sample is expected.
  EXPECT_EQ(pell->GetExtraMetadata(mk::kGyro).length(), 56u);
}

TEST(ImageAssetTest, TrailerComesFirst) {
  ASSERT_FALSE(Fixtures().dir.empty());
  fftest::TempDir tmp;
  const std::string path = tmp.Path("trailer.jpg");
  std::filesystem::copy_file(Fixtures().Path("model.jpg"), path);
  // The trailer names another camera and another offset than the EXIF model text of model.jpg, so
  // each answer below shows which of the two it came from.
  extra_info::MetadataMap meta;
  meta[mk::kCameraType] = test::Text("Zorvalen Yul3");
  meta[mk::kOffset] = test::Text(kBrisaOffset);
  meta[mk::kIsSelfie] = test::Of<int32_t>(1);
  ASSERT_TRUE(test::AppendTrailer(path, 3, {{1, 1, test::PbMetadata(meta)}}));

  for (bool load : {false, true}) {
    SCOPED_TRACE(load ? "loaded" : "from the file");
    // Asked for the trailer only: EXIF stays unread.
    auto asset = Open(path, load, kMetadataOptionTrailer);
    ASSERT_TRUE(asset->GetExtraInfoAsset());
    EXPECT_FALSE(asset->HasMetadata("Exif.Image.Model", Exif));
    EXPECT_EQ(asset->GetOffset(), kBrisaOffset);
    // The camera type text decides here: kBrisaOffset taken from EXIF alone gives CameraBrisa in
    // the test above.
    EXPECT_EQ(asset->CaptureCamera(), ZorvaCamera::Yul3);
    EXPECT_TRUE(asset->IsSelfie());
    // A window crop cut short in its third word sets no crop field.
    const int32_t crop[] = {4000, 3000, 0};
    asset->SetExtraMetadata(mk::kWindowCropInfo,
                            test::Bytes(std::vector<uint8_t>((const uint8_t*)crop, (const uint8_t*)crop + 10)));
    AssetInfo info;
    ASSERT_TRUE(asset->GetAssetInfo(info));
    // Ten bytes hold two whole words, yet neither the source nor the target size may appear: a
    // short record is dropped as a whole.
    EXPECT_FALSE(info.cropSrcWidth.has_value());
    EXPECT_FALSE(info.cropDstWidth.has_value());
    EXPECT_TRUE(info.isSelfie.value());
    EXPECT_TRUE(info.lensVersion.has_value());
    EXPECT_EQ(info.cameraName.value(), "Zorvalen Yul3");

    // With EXIF asked for too, the EXIF offset replaces the trailer's.
    ASSERT_TRUE(asset->Parse(kMetadataOptionAll));
    // The second Parse on the same object adds the part that was skipped before, so the first call
    // must not mark everything as read.
    EXPECT_TRUE(asset->HasMetadata("Exif.Image.Model", Exif));
    EXPECT_EQ(asset->GetOffset(), kVekoOffset);
    EXPECT_EQ(asset->GetWidth(), 64);
  }
}

TEST(ImageAssetTest, UnreadableImagesAndNoTrailer) {
  ASSERT_FALSE(Fixtures().dir.empty());
  for (bool load : {false, true}) {
    SCOPED_TRACE(load ? "loaded" : "from the file");
    ImageAsset asset(Fixtures().Path("broken.jpg"), kNoNetwork);
    if (load) ASSERT_TRUE(asset.LoadData());
    EXPECT_FALSE(asset.Parse(Exif));
    // Asking for more sources does not help: the file has no trailer, and the picture still cannot
    // be read.
    EXPECT_FALSE(asset.Parse(kMetadataOptionAll));  // tried again, fails again
    EXPECT_EQ(asset.GetWidth(), 0);
    EXPECT_FALSE(asset.IsZorFormat());
    EXPECT_FALSE(asset.IsSelfie());
    // With nothing parsed each getter has a fixed answer to give: an empty value, false, null,
    // 0.0, or -1 for writing a frame.
    EXPECT_EQ(asset.GetExtraMetadata(mk::kOffset).length(), 0u);
    EXPECT_FALSE(asset.CopyGyroRawData(false));
    EXPECT_EQ(asset.CopyThumbnailData().Size(), 0);
    EXPECT_EQ(asset.GetEmPlayList(), nullptr);
    EXPECT_EQ(asset.GetFirstFrameTimeOffsetMs(), 0.0);
    extra_info::FrameInfo frame;
    EXPECT_EQ(asset.WriteFrame(frame, nullptr, 0), -1);
    AssetInfo info;
    // Collecting the info succeeds even so, with a width of 0 and the picture counted as a normal
    // plane.
    EXPECT_TRUE(asset.GetAssetInfo(info));
    EXPECT_EQ(info.width.value(), 0);
    EXPECT_TRUE(info.isNormalPlane.value());
  }
  // An unreadable picture with a trailer still answers from the trailer.
  fftest::TempDir tmp;
  const std::string path = tmp.Path("broken.zorp");
  std::filesystem::copy_file(Fixtures().Path("broken.jpg"), path);
  extra_info::MetadataMap meta;
  meta[mk::kCameraType] = test::Text("Zorvalen VEKO 3");
  meta[mk::kOffset] = test::Text(kVekoOffset);
  ASSERT_TRUE(test::AppendTrailer(path, 3, {{1, 1, test::PbMetadata(meta)}}));
  ImageAsset asset(path, kNoNetwork);
  // The same picture bytes made Parse fail above; the trailer alone turns it into a success.
  EXPECT_TRUE(asset.Parse(kMetadataOptionAll));
  EXPECT_EQ(asset.CaptureCamera(), ZorvaCamera::VEKO3);
  EXPECT_EQ(asset.GetOffset(), kVekoOffset);

  // A missing file: nothing to load, nothing parsed.
  ImageAsset missing(tmp.Path("missing.jpg"), kNoNetwork);
  // Unlike broken.jpg, whose bytes load and only fail to parse, a missing file fails at both steps
  // and leaves the data empty.
  EXPECT_FALSE(missing.LoadData());
  EXPECT_FALSE(missing.Parse(kMetadataOptionAll));
  EXPECT_TRUE(missing.Data().empty());
}

TEST(ImageAssetTest, KeysExiv2DoesNotKnowAreAbsent) {
  ASSERT_FALSE(Fixtures().dir.empty());
  auto asset = Open(Fixtures().Path("orient6.jpg"), false);
  // Exiv2's key classes throw on an unknown group, an unknown XMP prefix or a text without the
  // dotted form. The asset has to turn that into plain absence.
  EXPECT_FALSE(asset->HasMetadata("Exif.Nowhere.Thing", Exif));
  EXPECT_FALSE(asset->HasMetadata("not a key", Exif | Xmp));
  EXPECT_FALSE(asset->HasMetadata("Xmp.nowhere.Thing", Xmp));
  EXPECT_EQ(asset->GetExifMetadata("Exif.Nowhere.Thing"), "");
  EXPECT_EQ(asset->GetExifMetadata("Exif.Image.Model"), "");
  // Indexing Exiv2's data with a key that is missing would insert an empty entry, so reading has
  // to go through a search.
  EXPECT_FALSE(asset->HasMetadata("Exif.Image.Model", Exif));  // looking did not add it
}

TEST(ImageAssetTest, SaveWritesOnlyChanges) {
  ASSERT_FALSE(Fixtures().dir.empty());
  fftest::TempDir tmp;
  const std::string path = tmp.Path("save.jpg");
  std::filesystem::copy_file(Fixtures().Path("orient6.jpg"), path);
  extra_info::MetadataMap meta;
  meta[mk::kCameraType] = test::Text("Zorvalen VEKO 3");
  ASSERT_TRUE(test::AppendTrailer(path, 3, {{1, 1, test::PbMetadata(meta)}}));
  // Taken after the trailer was appended, so the comparisons below cover the trailer as well as
  // the picture.
  const std::vector<uint8_t> before = fftest::ReadAll(path);

  {
    ImageAsset asset(path, kNoNetwork);
    ASSERT_TRUE(asset.Parse(kMetadataOptionAll));
    EXPECT_TRUE(asset.Save());  // nothing changed
    asset.DeleteMetadata("Exif.Image.Orientation", Exif);
    EXPECT_TRUE(asset.Save());  // a deletion without loaded bytes is not written
    // One comparison covers both calls of Save above, which report success although they write
    // nothing.
    EXPECT_EQ(fftest::ReadAll(path), before);
  }
  {
    ImageAsset asset(path, kNoNetwork);
    // With the bytes loaded first, the same deletion does reach the file.
    ASSERT_TRUE(asset.LoadData());
    ASSERT_TRUE(asset.Parse(kMetadataOptionAll));
    asset.DeleteMetadata("Exif.Image.Orientation", Exif);
    ASSERT_TRUE(asset.Save());
    const std::vector<uint8_t> after = fftest::ReadAll(path);
    EXPECT_EQ(after, asset.Data());  // the file is exactly the new bytes
    EXPECT_NE(after, before);
  }
  // A new object carries over nothing from the one that saved, so these answers come from the file
  // on disk.
  ImageAsset reread(path, kNoNetwork);
  ASSERT_TRUE(reread.Parse(kMetadataOptionAll));
  // With the orientation gone the size is no longer swapped: 64 instead of the 48 that orient6.jpg
  // reports.
  EXPECT_EQ(reread.GetWidth(), 64);
  EXPECT_FALSE(reread.HasMetadata("Exif.Image.Orientation", Exif));
  EXPECT_EQ(reread.CaptureCamera(), ZorvaCamera::VEKO3);  // the trailer survived
}

TEST(ImageAssetTest, ResetKeepsBytesAndCamera) {
  ASSERT_FALSE(Fixtures().dir.empty());
  auto asset = Open(Fixtures().Path("model.jpg"), true);
  ASSERT_EQ(asset->CaptureCamera(), ZorvaCamera::VEKO);
  EXPECT_TRUE(asset->Parse(kMetadataOptionAll));  // parsed before: still a success
  const size_t size = asset->Data().size();
  // Reset clears what was parsed, here the offset and the size, but keeps the loaded bytes and the
  // recognised camera.
  asset->Reset();
  EXPECT_EQ(asset->Data().size(), size);
  EXPECT_EQ(asset->CaptureCamera(), ZorvaCamera::VEKO);
  EXPECT_EQ(asset->GetOffset(), "");
  EXPECT_EQ(asset->GetWidth(), 0);
  // This must read the picture anew. If Reset left it marked as parsed, the call would succeed
  // like the repeated one above and the offset and width would stay empty.
  EXPECT_TRUE(asset->Parse(Exif));
  EXPECT_EQ(asset->GetOffset(), kVekoOffset);
  EXPECT_EQ(asset->GetWidth(), 64);
}

}  // namespace
}  // namespace kovrender

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "camera_files.h"
#include "fixture.h"
#include "module/file_analyzer/file_analyzer.h"
#include "test_home.h"

namespace repair {
namespace {

using repair_test::Clip;
using repair_test::Facts;
using RenderType = BaseRepairUnit::RenderType;

QString Q(const std::string& s) { return QString::fromStdString(s); }

class FileAnalyzerTest : public ::testing::Test {
 protected:
  QString Camera(Clip clip, const std::string& name, const Facts& facts) {
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(clip), path, facts));
    return Q(path);
  }
  QStringList Announced(const QSignalSpy& spy) const {
    QStringList names;
    for (const auto& args : spy) names << args.at(0).toString();
    return names;
  }
  fftest::TempDir dir_;
  FileAnalyzer analyzer_;
};

const Facts kTarn{"Zorvalen TARN"};

TEST_F(FileAnalyzerTest, PairsLensFilesAndAnnouncesEachFileOnce) {
  const QString a00 = Camera(Clip::kSquareA, "VID_20261215_101010_00_001.zorv", kTarn);
  const QString a10 = Camera(Clip::kSquareB, "VID_20261215_101010_10_001.zorv", kTarn);
  const QString lone = Camera(Clip::kSquareA, "VID_20261215_111111_10_002.zorv", kTarn);
  const QString single = Camera(Clip::kWide, "VID_20261215_121212_00_003.MP4", kTarn);
  const QString b00 = Camera(Clip::kSquareA, "VID_20261215_131313_00_005.ZORV", kTarn);
  const QString b10 = Camera(Clip::kSquareB, "VID_20261215_131313_10_005.ZORV", kTarn);
  const QString photo = Q(dir_.Path("IMG_20261215_121212_00_004.jpg"));
  ASSERT_TRUE(fftest::WriteAll(photo.toStdString(), {0xff, 0xd8, 0xff, 0xd9}));
  struct Case {
    const char* name;
    QStringList paths;
    std::vector<std::pair<QString, QString>> units;  // first file, second file (empty: none)
    int infosAnnounced;
  } cases[] = {
      {"a pair, first file first", {a00, a10}, {{a00, a10}}, 2},
      {"a pair, second file first", {a10, a00}, {{a10, a00}}, 2},
      {"a pair of lens files in capitals", {b10, b00}, {{b10, b00}}, 2},
      {"the same path twice", {single, single}, {{single, ""}}, 1},
      {"a lens file without its partner", {lone}, {{lone, ""}}, 1},
      {"capitals and a photo", {photo, single}, {{single, ""}}, 1},
      {"an empty path", {"", single}, {{single, ""}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSignalSpy loaded(&analyzer_, &FileAnalyzer::LoadingComplete);
    QSignalSpy infos(&analyzer_, &FileAnalyzer::LoadingCompleteBurialPoint);
    const auto units = analyzer_.AddUnits(c.paths);
    QStringList names;
    for (const QString& p : c.paths) names << QFileInfo(p).fileName();
    EXPECT_EQ(Announced(loaded), names);
    EXPECT_EQ(infos.count(), c.infosAnnounced);
    ASSERT_EQ(units.size(), c.units.size());
    for (size_t i = 0; i < units.size(); i++) {
      const auto all = units[i]->GetAllRepairInfos();
      EXPECT_EQ(all.front()->GetFilePath(), c.units[i].first);
      if (c.units[i].second.isEmpty()) {
        EXPECT_EQ(all.size(), 1u);
      } else {
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[1]->GetFilePath(), c.units[i].second);
        EXPECT_EQ(units[i]->GetType(), BaseRepairUnit::Type::DualFileVideo);
      }
    }
  }
}

TEST_F(FileAnalyzerTest, FileRecordsAndUnitKinds) {
  const Facts recorded{"Zorvalen TARN", "", {{5760, 2880}}};
  struct Case {
    const char* name;
    QString path;
    int width, height;
    BaseRepairUnit::Type type;
    RenderType predicted;
  } cases[] = {
      {"camera single file", Camera(Clip::kTall, "VID_20261215_101010_00_001.mp4", kTarn), 48, 96,
       BaseRepairUnit::Type::SingleFileVideo, RenderType::Plain},
      {"recording size over stream size", Camera(Clip::kWide, "VID_20261215_101010_00_002.mp4", recorded), 5760,
       2880, BaseRepairUnit::Type::SingleFileVideo, RenderType::Plain},
      {"preview keeps its stream size", Camera(Clip::kWide, "LRV_20261215_101010_00_003.lrv", recorded), 96, 48,
       BaseRepairUnit::Type::SingleFileVideo, RenderType::Plain},
      // Before, a preview renamed by hand was taken for a lens file at the recording size (5760x2880).
      {"renamed preview keeps its stream size", Camera(Clip::kWide, "beach.LRV", recorded), 96, 48,
       BaseRepairUnit::Type::SingleFileVideo, RenderType::Plain},
      {"other name, plain size", Camera(Clip::kTall, "clip.mov", kTarn), 48, 96,
       BaseRepairUnit::Type::SingleFileVideo, RenderType::Plain},
      {"other name, panoramic size", Camera(Clip::kWide, "clip2.mp4", kTarn), 96, 48,
       BaseRepairUnit::Type::DualFileVideo, RenderType::Plain},
      {"no camera", Camera(Clip::kTall, "VID_20261215_101010_00_004.mp4", {}), 48, 96,
       BaseRepairUnit::Type::SingleFileVideo, RenderType::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto units = analyzer_.AddUnits({c.path});
    ASSERT_EQ(units.size(), 1u);
    const auto info = units.front()->GetRepairInfo();
    EXPECT_EQ(info->GetWidth(), c.width);
    EXPECT_EQ(info->GetHeight(), c.height);
    EXPECT_NEAR(info->GetDuration(), 1.0, 0.6);
    EXPECT_EQ(info->GetFileSize(), static_cast<quint64>(QFileInfo(c.path).size()));
    EXPECT_EQ(info->GetDir(), QFileInfo(c.path).absolutePath());
    ASSERT_NE(info->GetRepairMeta(), nullptr);
    EXPECT_EQ(units.front()->GetType(), c.type);
    EXPECT_EQ(units.front()->GetPredictRenderType(), c.predicted);
    // The file as its own repaired result: the row after the repair shows the same size.
    info->SetOutputFile(c.path);
    units.front()->SetOutputFile(c.path);
    analyzer_.UpdateAfterRepair(units.front());
    EXPECT_EQ(units.front()->GetOutputFileWidth(), c.width);
    EXPECT_EQ(units.front()->GetOutputFileHeight(), c.height);
  }
  // A recording that does not parse (cut before its index) still gives a record, sized 0 and kinded by name.
  const std::string garbage = dir_.Path("VID_20261215_101010_00_005.zorv");
  ASSERT_TRUE(repair_test::CutAtIndex(Camera(Clip::kWide, "whole.mp4", kTarn).toStdString(), garbage));
  const auto units = analyzer_.AddUnits({Q(garbage)});
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units.front()->GetType(), BaseRepairUnit::Type::DualFileVideo);
  EXPECT_EQ(units.front()->GetRepairInfo()->GetWidth(), 0);
  EXPECT_EQ(units.front()->GetRepairInfo()->GetDuration(), 0);

  const auto added = analyzer_.AddRepairInfo({Q(garbage), Q(dir_.Path("a.txt")), Q(dir_.Path("missing.mp4"))});
  EXPECT_EQ(added.size(), 1u);
  EXPECT_EQ(analyzer_.CreatePreferRepairUnit(nullptr), nullptr);
  auto image = std::make_shared<RepairFileInfo>();
  image->SetType(RepairFileInfo::Type::Image);
  EXPECT_EQ(analyzer_.CreatePreferRepairUnit(image), nullptr);
}

// Files and folders named as users have them: each recording gives its unit and record as a plainly
// named one does. A line break in a folder's or a file's name had the file dropped unannounced.
TEST_F(FileAnalyzerTest, RecordingsUnderAnyNameGiveTheirUnit) {
  const QString plain = Camera(Clip::kTall, "VID_20261215_101010_00_001.mp4", kTarn);
  struct Case {
    const char* name;
    std::string folder, file;  // the folder made under the test's own
  } cases[] = {
      {"a line break in the folder", "day\n2", "VID_20261215_101010_00_001.mp4"},
      {"a line break and a tab in the name", "", "take\n1\t.mp4"},
      {"a carriage return in the name", "", "take\r2.MOV"},
      {"FFmpeg protocol names", "concat:a|b", "pipe:0.mp4"},
      {"a file prefix and a byte range", "file:x", "subfile,,0,10,:x.mp4"},
      {"a Windows-like colon and backslash", "c:\\d", "e:\\f.mp4"},
      {"signs", "50% #1 ?;", "-'a' \"b\" &$.mp4"},
      {"accents composed and decomposed, CJK, emoji", "caf\xc3\xa9 cafe\xcc\x81",
       "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa5.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir().mkpath(Q(dir_.Path(c.folder))));
    const QString path = Q(dir_.Path(c.folder.empty() ? c.file : c.folder + "/" + c.file));
    ASSERT_TRUE(QFile::copy(plain, path));
    QSignalSpy refused(&analyzer_, &FileAnalyzer::FileRefused);
    const auto units = analyzer_.AddUnits({path});
    EXPECT_EQ(refused.count(), 0);
    ASSERT_EQ(units.size(), 1u);
    const auto info = units.front()->GetRepairInfo();
    EXPECT_EQ(info->GetFilePath(), path);
    EXPECT_EQ(info->GetFileName(), Q(c.file));
    EXPECT_EQ(info->GetWidth(), 48);
    EXPECT_EQ(info->GetHeight(), 96);
    EXPECT_NEAR(info->GetDuration(), 1.0, 0.6);
    ASSERT_NE(info->GetRepairMeta(), nullptr);
    EXPECT_EQ(units.front()->GetPredictRenderType(), RenderType::Plain);
  }
}

// Recordings whose picture size only their decoder gives (MPEG-4 and H.263 pictures, as older
// cameras and phones write them): the record and the repaired result carry their size, and a flat
// size makes a single-file unit (they were 0x0, a lens-pair unit).
TEST_F(FileAnalyzerTest, RecordingsWhoseSizeOnlyTheirDecoderGives) {
  struct Case {
    const char* name;
    std::vector<std::string> codec;
    int width, height;
  } cases[] = {
      {"clip.mp4", {"-c:v", "mpeg4", "-bf", "2", "-s", "350x202"}, 350, 202},
      {"clip.mov", {"-c:v", "h263", "-s", "176x144"}, 176, 144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=rate=15", "-f", "lavfi", "-i", "sine",
                                     "-t", "1", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(dir_.Path(c.name));
    ASSERT_TRUE(fftest::RunFfmpegTool(args));
    const auto units = analyzer_.AddUnits({Q(dir_.Path(c.name))});
    ASSERT_EQ(units.size(), 1u);
    const auto info = units.front()->GetRepairInfo();
    EXPECT_EQ(info->GetWidth(), c.width);
    EXPECT_EQ(info->GetHeight(), c.height);
    EXPECT_EQ(units.front()->GetType(), BaseRepairUnit::Type::SingleFileVideo);
    info->SetOutputFile(Q(dir_.Path(c.name)));
    units.front()->SetOutputFile(info->GetOutputFile());
    analyzer_.UpdateAfterRepair(units.front());
    EXPECT_EQ(units.front()->GetOutputFileWidth(), c.width);
    EXPECT_EQ(units.front()->GetOutputFileHeight(), c.height);
  }
}

// Files of a supported type are refused for what they hold: empty, or no
// recording by their first bytes; or as nothing is at their path. Recordings
// are kept, however damaged.
TEST_F(FileAnalyzerTest, RefusesEmptyFilesAndFilesThatAreNoRecording) {
  const QString whole = Camera(Clip::kWide, "VID_20261215_101010_00_001.mp4", kTarn);
  const std::string cut = dir_.Path("VID_20261215_101010_00_002.mp4");
  ASSERT_TRUE(repair_test::CutAtIndex(whole.toStdString(), cut));
  std::vector<uint8_t> bytes = fftest::ReadAll(cut);
  ASSERT_GT(bytes.size(), 4096u);
  std::fill(bytes.begin(), bytes.begin() + 4096, 0);  // the start wiped, box headers with it
  const std::string wiped = dir_.Path("VID_20261215_101010_00_003.mp4");
  ASSERT_TRUE(fftest::WriteAll(wiped, bytes));
  std::fill(bytes.begin(), bytes.begin() + 4096, 0xFF);  // erased, as flash memory reads
  const std::string erased = dir_.Path("VID_20261215_101010_00_008.mp4");
  ASSERT_TRUE(fftest::WriteAll(erased, bytes));
  const std::string empty = dir_.Path("VID_20261215_101010_00_004.mp4");
  ASSERT_TRUE(fftest::WriteAll(empty, {}));
  const std::string jpeg = dir_.Path("photo.jpg");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", jpeg}));
  const std::string photo = dir_.Path("VID_20261215_101010_00_005.mp4");
  ASSERT_TRUE(QFile::rename(Q(jpeg), Q(photo)));
  const std::string text = dir_.Path("notes.mov");
  const std::string words = "not a recording, only words\n";
  ASSERT_TRUE(fftest::WriteAll(text, std::vector<uint8_t>(words.begin(), words.end())));
  const std::string tiny = dir_.Path("tiny.mp4");
  ASSERT_TRUE(fftest::WriteAll(tiny, {0, 0, 0, 8, 'f'}));
  const QString folder = Q(dir_.Path("VID_20261215_101010_00_006.mp4"));
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString link = Q(dir_.Path("VID_20261215_101010_00_007.mp4"));
  ASSERT_TRUE(QFile::link(Q(dir_.Path("gone.mp4")), link));
  struct Case {
    const char* name;
    QString path;
    FileRefusal refusal;
  } cases[] = {
      {"a whole recording", whole, FileRefusal::kNone},
      {"cut before its index", Q(cut), FileRefusal::kNone},
      {"its start wiped", Q(wiped), FileRefusal::kNone},
      {"its start erased", Q(erased), FileRefusal::kNone},
      {"nothing at its path", Q(dir_.Path("missing.mp4")), FileRefusal::kMissing},
      {"a link to nothing", link, FileRefusal::kMissing},
      {"0 bytes", Q(empty), FileRefusal::kEmpty},
      {"a JPEG photo renamed", Q(photo), FileRefusal::kNotRecording},
      {"words", Q(text), FileRefusal::kNotRecording},
      {"shorter than a box header", Q(tiny), FileRefusal::kNotRecording},
      {"a folder named like a recording", folder, FileRefusal::kNotRecording},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RefusalOf(c.path), c.refusal);
    QSignalSpy refused(&analyzer_, &FileAnalyzer::FileRefused);
    QSignalSpy loaded(&analyzer_, &FileAnalyzer::LoadingComplete);
    const auto units = analyzer_.AddUnits({c.path});
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(units.size(), c.refusal == FileRefusal::kNone ? 1u : 0u);
    EXPECT_EQ(analyzer_.AddRepairInfo({c.path}).size(), c.refusal == FileRefusal::kNone ? 1u : 0u);
    ASSERT_EQ(refused.count(), c.refusal == FileRefusal::kNone ? 0 : 2);
    if (c.refusal == FileRefusal::kNone) continue;
    EXPECT_EQ(refused.first().at(0).toString(), c.path);
    EXPECT_EQ(refused.first().at(1).value<FileRefusal>(), c.refusal);
  }
}

// A lens file refused for what it holds is told once, also when the unit of its partner, later in
// the list, looks for it (it was refused a second time and named twice in the refused files).
TEST_F(FileAnalyzerTest, ARefusedLensFileIsToldOnce) {
  const QString empty00 = Q(dir_.Path("VID_20261215_101010_00_001.zorv"));
  ASSERT_TRUE(fftest::WriteAll(empty00.toStdString(), {}));
  const QString a10 = Camera(Clip::kSquareB, "VID_20261215_101010_10_001.zorv", kTarn);
  QSignalSpy refused(&analyzer_, &FileAnalyzer::FileRefused);
  QSignalSpy loaded(&analyzer_, &FileAnalyzer::LoadingComplete);
  const auto units = analyzer_.AddUnits({empty00, a10});
  EXPECT_EQ(refused.count(), 1);
  EXPECT_EQ(loaded.count(), 2);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units.front()->GetRepairInfo()->GetFilePath(), a10);
  EXPECT_EQ(units.front()->GetAllRepairInfos().size(), 1u);
}

// A file behind a folder this user may not enter may well be there: it is refused as unreadable,
// not told as missing, and no row without a name is made of it. Looked up in a child as a user
// other than root, whom no folder keeps out.
TEST_F(FileAnalyzerTest, AFileBehindAFolderThatCannotBeEnteredIsUnreadable) {
  const std::string closed = dir_.Path("closed");
  ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
  const std::string inside = closed + "/VID_20261215_101010_00_001.mp4";
  ASSERT_TRUE(fftest::WriteAll(inside, {0, 0, 0, 8, 'm', 'd', 'a', 't'}));
  ASSERT_EQ(chmod(closed.c_str(), 0600), 0);
  const pid_t child = fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(100);
    const bool listed = !analyzer_.AddUnits({Q(inside)}).empty();
    _exit(listed ? 101 : static_cast<int>(RefusalOf(Q(inside))));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(FileRefusal::kUnreadable));
  EXPECT_EQ(RefusalOf(Q(closed + "/VID_20261215_101010_00_002.mp4")), FileRefusal::kMissing);
}

// A recording whose path is longer than the system takes (folders named one within the other past
// PATH_MAX) is there but cannot be opened by that path: it is refused as unreadable, not told as
// missing.
TEST_F(FileAnalyzerTest, ARecordingPastThePathLimitIsUnreadable) {
  const std::string folder(200, 'd'), name = "VID_20261215_101010_00_001.mp4";
  std::string path = dir_.Path("long");
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  std::vector<int> levels{open(path.c_str(), O_RDONLY | O_DIRECTORY)};  // made and removed by descriptor
  ASSERT_GE(levels.back(), 0);
  while (path.size() < PATH_MAX) {
    ASSERT_EQ(mkdirat(levels.back(), folder.c_str(), 0700), 0);
    levels.push_back(openat(levels.back(), folder.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(levels.back(), 0);
    path += "/" + folder;
  }
  const int file = openat(levels.back(), name.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  const uint8_t header[] = {0, 0, 0, 8, 'm', 'd', 'a', 't'};
  EXPECT_EQ(write(file, header, sizeof header), static_cast<ssize_t>(sizeof header));
  close(file);
  const QString inside = Q(path + "/" + name);
  EXPECT_EQ(RefusalOf(inside), FileRefusal::kUnreadable);
  EXPECT_TRUE(analyzer_.AddUnits({inside}).empty());
  unlinkat(levels.back(), name.c_str(), 0);
  for (size_t i = levels.size() - 1; i > 0; --i) {
    close(levels[i]);
    unlinkat(levels[i - 1], folder.c_str(), AT_REMOVEDIR);
  }
  close(levels.front());
}

// Names like a recording on what is no file: a pipe (its reader would wait for a writer for good,
// here one holds it open) and a socket are refused as no recording.
TEST_F(FileAnalyzerTest, SpecialFilesAreRefusedUnread) {
  const std::string pipe = dir_.Path("VID_20261215_101010_00_007.mp4");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int held = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  const std::string socket_path = dir_.Path("VID_20261215_101010_00_008.mp4");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  for (const std::string& path : {pipe, socket_path}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(RefusalOf(Q(path)), FileRefusal::kNotRecording);
    QSignalSpy refused(&analyzer_, &FileAnalyzer::FileRefused);
    EXPECT_TRUE(analyzer_.AddUnits({Q(path)}).empty());
    EXPECT_EQ(refused.count(), 1);
  }
  close(sock);
  close(held);
}

TEST_F(FileAnalyzerTest, UpdateAfterRepairReadsTheOutput) {
  // Only the container repaired: the first file's output is read, the sizes of all outputs add up.
  auto first = std::make_shared<RepairFileInfo>();
  auto second = std::make_shared<RepairFileInfo>();
  first->SetFileName("VID_20261215_101010_00_001.zorv");
  const QString out0 = Camera(Clip::kSquareA, "out0.mp4", kTarn);
  const std::string out1 = dir_.Path("out1.mp4");
  ASSERT_TRUE(fftest::WriteAll(out1, std::vector<uint8_t>(200, 1)));
  first->SetOutputFile(out0);
  second->SetOutputFile(Q(out1));
  auto dual = std::make_shared<DualFileVideoRepairUnit>(first, second);
  dual->SetEnableStab(false);
  analyzer_.UpdateAfterRepair(dual);
  EXPECT_EQ(dual->GetOutputFileSize(), static_cast<quint64>(QFileInfo(out0).size()) + 200);
  EXPECT_EQ(dual->GetOutputFileWidth(), 64);
  EXPECT_EQ(dual->GetOutputFileHeight(), 64);
  EXPECT_NEAR(dual->GetOutputFileDuration(), 1.2, 0.05);

  const std::string a = dir_.Path("a.mp4"), b = dir_.Path("b.mp4");
  ASSERT_TRUE(fftest::WriteAll(a, std::vector<uint8_t>(100, 1)));
  ASSERT_TRUE(fftest::WriteAll(b, std::vector<uint8_t>(200, 1)));
  first->SetOutputFile(Q(a));
  second->SetOutputFile(Q(b));
  analyzer_.UpdateAfterRepair(dual);
  EXPECT_EQ(dual->GetOutputFileSize(), 300u);
  second->SetOutputFile(Q(dir_.Path("gone.mp4")));
  analyzer_.UpdateAfterRepair(dual);
  EXPECT_EQ(dual->GetOutputFileSize(), 100u);

  // Exported: the unit's own output.
  auto single = std::make_shared<SingleFileVideoRepairUnit>(first);
  single->SetOutputFile(Camera(Clip::kWide, "export.mp4", {"Zorvalen TARN", "", {{5760, 2880}}}));
  analyzer_.UpdateAfterRepair(single);
  EXPECT_EQ(single->GetOutputFileWidth(), 5760);
  EXPECT_EQ(single->GetOutputFileHeight(), 2880);
  EXPECT_EQ(single->GetOutputFileSize(), static_cast<quint64>(QFileInfo(single->GetOutputFile()).size()));
  analyzer_.UpdateAfterRepair(nullptr);
}

}  // namespace
}  // namespace repair

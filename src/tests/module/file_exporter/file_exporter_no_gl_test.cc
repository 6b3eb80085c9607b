// The export where no OpenGL context can be made (Qt's offscreen platform).
#include <gtest/gtest.h>

#include <QFileInfo>
#include <future>

#include "camera_files.h"
#include "default_offset.h"
#include "fixture.h"
#include "model/meta_data/meta_data_helper.h"
#include "module/file_exporter/file_exporter.h"

namespace repair {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A plain and a panoramic export fail once, leaving no file behind.
TEST(FileExporterWithoutGl, ExportFailsAndWritesNothing) {
  fftest::TempDir dir;
  // The first entry leaves the offset empty and the second sets one; the trace label below picks
  // plain or panoramic by that alone.
  const repair_test::Facts facts[] = {{"Zorvalen TARN"}, {"Zorvalen TARN", zor::DefaultOffset::kLegacy}};
  int run = 0;
  for (const repair_test::Facts& f : facts) {
    SCOPED_TRACE(f.offset.empty() ? "plain" : "panoramic");
    // The run number ends the time in the name, 090000 and then 090001, so the two takes don't
    // share a file in the one directory.
    const std::string camera = dir.Path("VID_20261215_09000" + std::to_string(run) + "_00_001.mp4");
    ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(repair_test::Clip::kWide), camera, f));
    auto info = std::make_shared<RepairFileInfo>();
    info->SetDir("/cards");
    info->SetFileName(QFileInfo(Q(camera)).fileName());
    // The camera file is its own reference: the reference path and the metadata both come from it.
    info->SetReferFile(Q(camera));
    info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(Q(camera)));
    info->SetOutputFile(Q(camera));
    auto unit = std::make_shared<SingleFileVideoRepairUnit>(info);
    // The increment belongs here, after the camera's name has used the same number.
    const std::string out = dir.Path("export-" + std::to_string(run++) + ".mp4");
    unit->SetOutputFile(Q(out));
    for (ImageAcceleration acceleration : {ImageAcceleration::Auto, ImageAcceleration::Cpu}) {
      FileExporter exporter(unit, acceleration);
      // A list rather than a single code, so that a second call of the callback would fail the
      // comparison below.
      std::vector<FileExporter::ReturnCode> codes;
      FileExporter::ExportParam param;
      param.finishCallback = [&](FileExporter::ReturnCode c) { codes.push_back(c); };
      auto done = exporter.Export(param);
      // The codes are read only once the future is ready; a timeout ends the test here.
      ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
      EXPECT_EQ(codes, std::vector<FileExporter::ReturnCode>{FileExporter::ExportFailed});
      EXPECT_FALSE(QFileInfo::exists(Q(out)));
      // The temporary path is checked too, since a partial file could remain there while the final
      // name stays absent.
      EXPECT_FALSE(QFileInfo::exists(Q(FileExporter::TempOutputPath(out))));
    }
  }
}

// A missing unit is a programming error: the process ends on the check that names it.
TEST(FileExporterWithoutGl, ANullUnitEndsTheProcess) {
  // This style runs the test binary anew for the child process, so threads already started here
  // can't disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is a regular expression matched against the child's stderr, hence the escaped
  // parentheses.
  EXPECT_DEATH(FileExporter(nullptr, ImageAcceleration::Cpu), "Check failed \\(unit != nullptr\\)");
}

}  // namespace
}  // namespace repair

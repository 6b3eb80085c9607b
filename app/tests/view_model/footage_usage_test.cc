/*
 * Takes one damaged recording through import, repair and removal in the footage model, then checks
 * the usage events left in the tracker's queue. A global environment gives the tracker a database
 * in a temporary folder; the test notes the highest id already there, drives the model, and reads
 * back the newer rows as JSON. The collection switch and the analytics host are set before the
 * model acts, and put back when the test ends.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "camera_files.h"
#include "fixture.h"
#include "https_server.h"
#include "model/global_settings.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/repair_unit/repair_unit_list.h"
#include "module/data_report/event_storage.h"
#include "module/data_report/event_tracker.h"
#include "module/data_report/report.h"
#include "test_home.h"
#include "view_model/footage_view_model.h"

namespace repair {
namespace {

using nlohmann::json;
using repair_test::Clip;

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  return repair::test::WaitForEvents(done, ms);
}

// The type is tested first because get<std::string>() throws on a JSON number. "29.97" passes;
// "30", "30.0", "-1" and the number 29.97 do not.
bool TwoDecimals(const json& value) {
  return value.is_string() &&
         QRegularExpression("^\\d+\\.\\d\\d$").match(QString::fromStdString(value.get<std::string>())).hasMatch();
}

// The tracker takes its queue's path at the first event of the process, which any test's model
// may report: the queue is set before the first test, and its sender ends after the last.
class EventQueue : public ::testing::Environment {
 public:
  static QString Path() { return Folder().filePath("cache.db"); }
  void SetUp() override { EventTracker::SetDbPath(Path()); }
  void TearDown() override { EventTracker::ShutdownIfStarted(); }

 private:
  // Made at the first call and deleted at process exit, which comes after TearDown has ended the
  // sender, so the database folder outlives its user.
  static QTemporaryDir& Folder() {
    static QTemporaryDir folder;
    return folder;
  }
};
// Runs during static initialisation, before main starts the tests. The comma expression drops the
// returned pointer and yields true; googletest owns the environment and deletes it.
const bool kEventQueueSet = (::testing::AddGlobalTestEnvironment(new EventQueue), true);

// Reads the queue through a storage object of its own and keeps the rows above `id` in their
// order: of ids 1 to 5, QueuedAfter(3) leaves 4 and 5. The limit applies before the filter, so
// rows of earlier tests count towards the 1000.
std::vector<EventRow> QueuedAfter(uint64_t id) {
  std::vector<EventRow> rows;
  EventStorage(EventQueue::Path()).selectRecordsWithLimit(&rows, 1000);
  rows.erase(std::remove_if(rows.begin(), rows.end(), [id](const EventRow& row) { return row.id <= id; }), rows.end());
  return rows;
}

// The list's usage events as the real queue holds them (every post fails, so they stay).
TEST(FootageUsageTest, ImportRepairAndRemoveAreQueuedWithTheirFiles) {
  uint64_t seen = 0;  // events of earlier tests
  for (const EventRow& row : QueuedAfter(0)) seen = std::max(seen, row.id);
  test::HttpsServer server;
  server.setHandler([](const test::HttpRequest&) { return test::HttpAnswer{500}; });
  GlobalSettings* settings = GlobalSettings::Singleton();
  // Holds the values read before they are changed and writes them back on every way out, including
  // the early return of a failed ASSERT. Declared after the server, it is destroyed first, so the
  // settings stop naming the server before it goes.
  struct Restore {
    GlobalSettings* settings;
    bool collect;
    QString host;
    ~Restore() {
      settings->SetAnalyticsHost(host);
      settings->SetEnableCollectUserData(collect);
    }
  } restore{settings, settings->EnableCollectUserData(), settings->AnalyticsHost()};
  settings->SetEnableCollectUserData(true);
  settings->SetAnalyticsHost(server.host());

  fftest::TempDir dir;
  const std::string original = dir.Path("orig.mp4");
  const std::string reference = dir.Path("VID_20261215_090000_00_001.mp4");
  const std::string damaged = dir.Path("VID_20261215_101010_00_001.mp4");
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kWide), original, {"Zorvalen TARN"}));
  ASSERT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(Clip::kWideB), reference, {"Zorvalen TARN"}));
  ASSERT_TRUE(repair_test::CutAtIndex(original, damaged));

  auto list = std::make_shared<RepairUnitList>();
  FootageViewModel model(list, std::make_shared<Report>(), *GlobalSettings::Singleton());
  QSignalSpy finished(&model, &FootageViewModel::loadingFinish);
  model.addUnits({QString::fromStdString(damaged)});
  ASSERT_TRUE(WaitFor([&] { return list->GetUnits().size() == 1; }));
  auto unit = list->GetUnits()[0];
  // The reference must be set before the start, as a unit without one fails before its run begins.
  // It is another clip with the same camera text, not the original the damaged file was cut from.
  unit->GetRepairInfo()->SetReferFile(QString::fromStdString(reference));
  unit->GetRepairInfo()->SetRepairReferMeta(MetaDataHelper::CreateMetaData(QString::fromStdString(reference)));
  model.startRepair(0);
  // A failed repair never meets this condition, so it shows as a timeout after 60 seconds.
  ASSERT_TRUE(WaitFor([&] { return unit->GetStatus() == BaseRepairUnit::Status::RepairSuccess; }));
  model.removeRepairSuccessUnit(0);

  std::vector<json> events;
  std::vector<std::string> names;
  for (const EventRow& row : QueuedAfter(seen)) {
    events.push_back(json::parse(row.data)["data"]);
    names.push_back(events.back()["#event_name"]);
  }
  // The order is part of the check and the indexes below rest on it, hence the ASSERT. The "add"
  // and "delete" clicks are queued after the import and remove events, the "repair" click before
  // the start event.
  const std::vector<std::string> expected = {"tool_import", "tool_button_click", "tool_button_click",
                                             "tool_repair_start", "tool_repair_finish", "tool_button_click",
                                             "tool_remove", "tool_button_click"};
  ASSERT_EQ(names, expected);
  const json& import = events[0]["properties"]["import_media"];
  EXPECT_EQ(import[0]["current_file_type"], "主文件第一路");
  EXPECT_EQ(import[0]["file_name"], "VID_20261215_101010_00_001.mp4");
  EXPECT_EQ(import[1]["fps"], "-1");  // unfilled slots keep their initial values
  EXPECT_EQ(events[1]["properties"]["button_name"], "add");
  EXPECT_EQ(events[2]["properties"]["button_name"], "repair");

  const json& start = events[3]["properties"];
  EXPECT_EQ(start["all_status"], false);
  // Slots have fixed places: 0 holds the damaged file and 2 its reference, even though a
  // single-file import leaves slot 1 unfilled.
  EXPECT_EQ(start["import_media"][2]["current_file_type"], "参考文件第一路");
  EXPECT_EQ(start["import_media"][2]["file_type"], "video");
  EXPECT_EQ(start["import_media"][2]["old_resolution_ratio"], "96*48");
  EXPECT_TRUE(TwoDecimals(start["import_media"][2]["fps"])) << start["import_media"][2]["fps"];

  const json& end = events[4]["properties"];
  EXPECT_EQ(end["repair_status"], true);
  EXPECT_EQ(end["reason_string"], "repair.no_error");
  EXPECT_EQ(end["repair_duration_eof"], "");
  EXPECT_TRUE(TwoDecimals(end["repair_duration_total"]));
  EXPECT_GT(std::stod(end["repair_duration_total"].get<std::string>()), 0);
  // The share of the damaged media data that became samples, three decimals.
  const std::string share = end["recovered_share"].get<std::string>();
  // Five characters fit "0.987" as well as "1.000", so a complete recovery must keep its zeros
  // too.
  EXPECT_EQ(share.size(), 5u) << share;
  EXPECT_GT(std::stod(share), 0.95);
  // The repaired entry carries the name of the damaged input, not that of the output file.
  EXPECT_EQ(end["repaired_media"][0]["file_name"], "VID_20261215_101010_00_001.mp4");
  EXPECT_EQ(end["repaired_media"][0]["old_resolution_ratio"], "96*48");
  EXPECT_EQ(events[7]["properties"]["button_name"], "delete");
}

}  // namespace
}  // namespace repair

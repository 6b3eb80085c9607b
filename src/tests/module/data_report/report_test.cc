/*
 * Checks which event each Report method puts in the queue, and with which properties. A call on
 * Report goes through the tracker into a database file, which the fixture then reads through its
 * own EventStorage. A local server that answers 500 keeps the events from being delivered and so
 * from leaving the queue. Consent, host and database path are process-wide settings, so the
 * fixture sets them before a test body runs.
 */
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "https_server.h"
#include "model/global_settings.h"
#include "module/data_report/event_storage.h"
#include "module/data_report/event_tracker.h"
#include "module/data_report/report.h"
#include "test_home.h"

namespace repair {
namespace {

using nlohmann::json;

// Only the label and the name differ between media; the fixed values let a test tell slots apart
// by these two.
ImportMedia Filled(const std::string& label, const std::string& name) {
  ImportMedia media;
  media.current_file_type = label;
  media.file_name = name;
  media.file_type = "video";
  media.shoot_mode = "pano";
  media.resolution = "5760*2880";
  media.fps = "29.97";
  media.bitrate = "100.00";
  return media;
}

// Gives the JSON expected for one medium. The keys follow the member names except for resolution,
// which is reported as old_resolution_ratio.
json Object(const ImportMedia& m) {
  return {{"current_file_type", m.current_file_type}, {"file_name", m.file_name}, {"file_type", m.file_type},
          {"shoot_mode", m.shoot_mode}, {"old_resolution_ratio", m.resolution}, {"fps", m.fps},
          {"bitrate", m.bitrate}};
}

// A slot that was never filled is still reported, as an object with the default values, so the
// arrays keep their length and positions.
const json kEmptySlot = Object(ImportMedia{});

class ReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static local is initialised once, so a repeated run of the suite in one process keeps
    // the same folder and database.
    static const QString path = test::NewFolder("event") + "/cache.db";
    path_ = path;
    EventTracker::SetDbPath(path);
  }
  static void TearDownTestSuite() { EventTracker::getInstance().Shutdown(); }
  void SetUp() override {
    // Set anew for each test, as the setting outlives the fixture and one test turns it off.
    GlobalSettings::Singleton()->SetEnableCollectUserData(true);
    // Every post fails, so the events stay in the queue to be read.
    GlobalSettings::Singleton()->SetAnalyticsHost(server_.host());
    server_.setHandler([](const test::HttpRequest&) { return test::HttpAnswer{500}; });
  }
  // The events queued since the last call, by name.
  std::vector<json> Queued() {
    std::vector<EventRow> rows;
    EventStorage(path_).selectRecordsWithLimit(&rows, 1000);
    std::vector<json> events;
    for (const EventRow& row : rows) {
      // Rows stay in the database after reading, so old ones are skipped by id: with seen_ at 2,
      // rows 1 and 2 are passed over and row 3 is returned. This relies on rows coming in
      // ascending id order.
      if (row.id <= seen_) continue;
      seen_ = row.id;
      // The stored text is the whole document; the tests need only its "data" part, with the name
      // and properties.
      events.push_back(json::parse(row.data)["data"]);
    }
    return events;
  }

  static QString path_;
  uint64_t seen_ = 0;
  test::HttpsServer server_;
};
QString ReportTest::path_;

TEST_F(ReportTest, EachMethodQueuesItsEventWithItsProperties) {
  Report report;
  ImportMedias imports;
  // Slots 0 and 2 are filled and 1 and 3 left empty, so a method that packed the media together or
  // changed their order would fail.
  imports.media[0] = Filled("主文件第一路", "VID_1_00.mp4");
  imports.media[2] = Filled("参考文件第一路", "VID_ref_00.mp4");
  RepairedMedias repaired;
  // Assigns only the ImportMedia part of the repaired medium; whatever else it has keeps its
  // defaults.
  static_cast<ImportMedia&>(repaired.media[0]) = Filled("主文件第一路", "VID_1_00.mp4");
  // The fields are filled by position: status, reason, then the mp4, eof, export, stable and total
  // durations, and the recovered share. The total agrees with the parts: 10.00 + 20.50 + 0.00 =
  // 30.50.
  RepairedInfo good{true, "RepairSuccess", "10.00", "", "20.50", "0.00", "30.50", "0.875"};
  // The share is left out here and is expected as an empty string, not as a missing key.
  RepairedInfo failed{false, "RepairFailed", "5.00", "", "", "", "5.00"};

  const json import_array = {Object(imports.media[0]), kEmptySlot, Object(imports.media[2]), kEmptySlot};
  const json repaired_array = {Object(repaired.media[0]), kEmptySlot};
  struct Case {
    std::function<void()> call;
    const char* name;
    json properties;
  };
  // Both repair-finish cases pass the same repaired media, but the failed one must report null for
  // them. The lambdas capture by reference, so the report and media above must outlive this table.
  const Case cases[] = {
      {[&] { report.toolButton("repair"); }, "tool_button_click", {{"button_name", "repair"}}},
      {[&] { report.toolButton(QString::fromUtf8("h\xc3\xa9lp")); }, "tool_button_click",
       {{"button_name", "h\xc3\xa9lp"}}},
      {[&] { report.toolImport(imports); }, "tool_import", {{"import_media", import_array}}},
      {[&] { report.toolRemove(true, imports); }, "tool_remove", {{"all_status", true}, {"import_media", import_array}}},
      {[&] { report.toolRepairStart(false, imports); }, "tool_repair_start",
       {{"all_status", false}, {"import_media", import_array}}},
      {[&] { report.toolRepairFinish(good, imports, repaired); }, "tool_repair_finish",
       {{"repair_status", true}, {"reason_string", "RepairSuccess"}, {"repair_duration_mp4", "10.00"},
        {"repair_duration_eof", ""}, {"repair_duration_export", "20.50"}, {"repair_duration_stable", "0.00"},
        {"repair_duration_total", "30.50"}, {"recovered_share", "0.875"}, {"import_media", import_array},
        {"repaired_media", repaired_array}}},
      {[&] { report.toolRepairFinish(failed, imports, repaired); }, "tool_repair_finish",
       {{"repair_status", false}, {"reason_string", "RepairFailed"}, {"repair_duration_mp4", "5.00"},
        {"repair_duration_eof", ""}, {"repair_duration_export", ""}, {"repair_duration_stable", ""},
        {"repair_duration_total", "5.00"}, {"recovered_share", ""}, {"import_media", import_array},
        {"repaired_media", nullptr}}},
      {[&] { report.toolSaveStart(true, repaired); }, "tool_save_start",
       {{"all_status", true}, {"repaired_media", repaired_array}}},
      {[&] { report.toolSaveFinish(false, "SaveDiskFull", "12.00", repaired); }, "tool_save_finish",
       {{"save_status", false}, {"reason_string", "SaveDiskFull"}, {"save_duration_total", "12.00"},
        {"repaired_media", repaired_array}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    // Read straight after the call, so the event has to be stored by the time the Report method
    // returns.
    const auto events = Queued();
    // Stops the test here on a wrong count, since events[0] below needs an element.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["#event_name"], c.name);
    EXPECT_EQ(events[0]["properties"], c.properties);
  }
}

TEST_F(ReportTest, NothingIsQueuedWithoutConsent) {
  // Undoes the consent given in SetUp before any Report exists; then each of the seven methods is
  // called once.
  GlobalSettings::Singleton()->SetEnableCollectUserData(false);
  Report report;
  ImportMedias imports;
  RepairedMedias repaired;
  report.toolButton("add");
  report.toolImport(imports);
  report.toolRemove(false, imports);
  report.toolRepairStart(false, imports);
  report.toolRepairFinish(RepairedInfo{}, imports, repaired);
  report.toolSaveStart(false, repaired);
  report.toolSaveFinish(true, "", "", repaired);
  EXPECT_TRUE(Queued().empty());
}

}  // namespace
}  // namespace repair

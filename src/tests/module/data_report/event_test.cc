/*
 * Checks the JSON text that an event from EventFactory gives: its layout, event name, properties
 * and ids. Each test makes events, serialises them and compares the text itself or the document
 * parsed from it. An event holds on to the shared property bag, so what is added to the bag before
 * serialisation still shows. The expected distinct id comes from the settings, except in the last
 * test, which puts its own id in a file.
 */
#include <QDir>
#include <QFile>
#include <regex>
#include <set>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/global_settings.h"
#include "module/data_report/event.h"
#include "test_home.h"
#include "util/path_util.h"

namespace repair {
namespace {

std::string HostId() { return PathUtil::ToStdString(GlobalSettings::Singleton()->GetUserId()); }

TEST(EventTest, DocumentLayout) {
  auto props = std::make_shared<EventProperties>();
  props->addProperty("button", std::string("save"));
  props->addProperty("button", std::string("repair"));  // the last value counts
  props->addProperty("text", std::string("q\"b\\s\x01 \xc3\xa9"));
  auto event = EventFactory::createTrackEvent(TrackEventName::tool_button_click);
  event->setEventProperties(props);
  props->addProperty("late", 3);  // read only at serialisation
  const std::string text = event->serializeToJson();

  // regex_match has to cover the whole text, so an extra, missing or moved key fails too. Keys
  // stand in sorted order, and the one captured group is the distinct id.
  const std::regex layout(
      "\\{\"appid\":\"[0-9a-f]*\",\"data\":\\{\"#distinct_id\":\"([^\"]+)\",\"#event_name\":\"tool_button_click\","
      "\"#time\":\"\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\",\"#type\":\"track\",\"#uuid\":\"[0-9a-f-]{36}\","
      "\"properties\":\\{\"button\":\"repair\",\"late\":3,\"text\":\"q\\\\\"b\\\\\\\\s\\\\u0001 \xc3\xa9\"\\}\\}\\}");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(text, match, layout)) << text;
  EXPECT_EQ(match[1].str(), HostId());
  EXPECT_EQ(event->serializeToJson(), text);  // serialising twice gives the same text
}

TEST(EventTest, NamesPropertiesAndIds) {
  // Values 0 to 8 each have a name; 9 and -1 lie just outside that range and must fall back to
  // unknown_event.
  const struct {
    int name;
    const char* text;
  } names[] = {{0, "tool_open"},          {1, "tool_close"},      {2, "tool_button_click"},
               {3, "tool_import"},        {4, "tool_remove"},     {5, "tool_repair_start"},
               {6, "tool_repair_finish"}, {7, "tool_save_start"}, {8, "tool_save_finish"},
               {9, "unknown_event"},      {-1, "unknown_event"}};
  std::set<std::string> uuids;
  for (const auto& row : names) {
    SCOPED_TRACE(row.text);
    auto event = EventFactory::createTrackEvent(static_cast<TrackEventName::EventName>(row.name));
    event->setEventProperties(std::make_shared<EventProperties>());  // an empty bag
    const auto doc = nlohmann::json::parse(event->serializeToJson());
    EXPECT_EQ(doc["data"]["#event_name"], row.text);
    EXPECT_TRUE(doc["data"]["properties"].is_null());
    EXPECT_EQ(doc["data"]["#distinct_id"], HostId());
    uuids.insert(doc["data"]["#uuid"].get<std::string>());
  }
  // Nine named values and two out of range make 11 events; a repeated uuid would leave the set
  // smaller.
  EXPECT_EQ(uuids.size(), 11u);

  // No bag at all, and a bag whose value is not an object.
  auto bare = EventFactory::createTrackEvent(TrackEventName::tool_open);
  EXPECT_TRUE(nlohmann::json::parse(bare->serializeToJson())["data"]["properties"].is_null());
  auto odd = std::make_shared<EventProperties>();
  *odd->value() = nlohmann::json::array({"x", 2});
  odd->addProperty("k", 1);  // refused: not an object
  auto event = EventFactory::createTrackEvent(TrackEventName::tool_import);
  event->setEventProperties(odd);
  // An array bag comes out as an object keyed by index, and the refused "k" leaves no trace in it.
  EXPECT_EQ(nlohmann::json::parse(event->serializeToJson())["data"]["properties"],
            nlohmann::json({{"0", "x"}, {"1", 2}}));
}

TEST(EventTest, BadTextGivesEmptyDocument) {
  auto props = std::make_shared<EventProperties>();
  // Neither byte can occur in UTF-8, so the string has no valid JSON form.
  props->addProperty("name", std::string("\xff\xfe"));
  auto event = EventFactory::createTrackEvent(TrackEventName::tool_save_finish);
  event->setEventProperties(props);
  EXPECT_EQ(event->serializeToJson(), "");
}

TEST(EventTest, DistinctIdComesFromHostIdFile) {
  // By default gtest runs a suite in the order of declaration, so the tests that compare with
  // HostId() are done before this file is written.
  const QString folder = PathUtil::appDataLocation() + "/event";
  QDir().mkpath(folder);
  QFile file(folder + "/hostid");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("stored-host-id");
  // Closing flushes QFile's buffer, so the whole id is on disk before the event is made.
  file.close();
  auto event = EventFactory::createTrackEvent(TrackEventName::tool_open);
  EXPECT_EQ(nlohmann::json::parse(event->serializeToJson())["data"]["#distinct_id"], "stored-host-id");
}

}  // namespace
}  // namespace repair

// The local queue of usage events: one SQLite table of JSON texts keyed by a
// growing row id. One mutex serialises every statement. Another process's
// writes are waited for (busy timeout); a damaged file, or one whose events
// table has another layout, is moved aside once, to "<path>.corrupt", and a
// new queue is started. A file it may only read is not used at all.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace repair {

struct EventPayload {
  std::string data;
};

struct EventRow {
  uint64_t id = 0;
  std::string data;
};

class EventStorage {
 public:
  explicit EventStorage(const QString& path);
  ~EventStorage();
  EventStorage(const EventStorage&) = delete;
  EventStorage& operator=(const EventStorage&) = delete;

  // The new row's id, or -1.
  int insertRecord(std::shared_ptr<EventPayload> payload);
  void selectRecordsWithLimit(std::vector<EventRow>* rows, int limit);
  // False when the statement failed (an empty list does nothing and is true).
  bool deleteRecordWithId(uint64_t id);
  bool deleteRecordsWithIds(const std::vector<uint64_t>& ids);

  static std::string integerListToString(const std::vector<uint64_t>& ids, const std::string& separator);
  static std::string DeleteQuery(const std::vector<uint64_t>& ids);
  static std::string SelectLimitQuery(int limit);
  static int select_callback(void* context, int columns, char** values, char** names);

  static const char* const kTable;
  static const char* const kIdColumn;
  static const char* const kDataColumn;

 private:
  static constexpr int kBusyTimeoutMs = 3000;
  enum class Opened { kOk, kFailed, kCorrupt, kForeign };
  Opened Open();
  Opened CheckLayout();
  void Close();
  static bool IsCorrupt(int code);
  // False when it was done before or the new queue cannot be opened.
  bool MoveAsideAndOpen(const char* why);

  QString path_;
  bool movedAside_ = false;
  int selectFailure_ = 0;  // the last failing read's code, 0 after a read that worked
  int deleteFailure_ = 0;  // the same for deletes
  uint64_t highestId_ = 0;  // positive, of the rows read or inserted; a queue started anew goes on above it
  sqlite3* db_ = nullptr;
  sqlite3_stmt* add_stmt = nullptr;
  std::mutex mutex_;
};

}  // namespace repair

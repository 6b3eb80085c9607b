#include "module/data_report/event_storage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

#include "llog.h"

namespace repair {

const char* const EventStorage::kTable = "events";
const char* const EventStorage::kIdColumn = "id";
const char* const EventStorage::kDataColumn = "data";

namespace {

const char* OrNull(const char* text) { return text ? text : "null"; }

// Runs a statement; on failure hands back SQLite's message (or "null") and frees it.
bool Exec(sqlite3* db, const std::string& sql, int (*callback)(void*, int, char**, char**), void* context,
          int* code, std::string* message) {
  char* error = nullptr;
  if (db == nullptr) {
    *code = SQLITE_MISUSE;
    *message = "null";
    return false;
  }
  *code = sqlite3_exec(db, sql.c_str(), callback, context, &error);
  if (*code == SQLITE_OK) return true;
  *message = OrNull(error);
  sqlite3_free(error);
  return false;
}

template <typename Integer>
std::string Join(const std::vector<Integer>& values, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) text += separator;
    text += std::to_string(values[i]);
  }
  return text;
}

}  // namespace

EventStorage::EventStorage(const QString& path) : path_(path) {
  const Opened opened = Open();
  if (opened == Opened::kCorrupt) MoveAsideAndOpen("damaged");
  if (opened == Opened::kForeign) MoveAsideAndOpen("of another layout");
}

EventStorage::Opened EventStorage::Open() {
  const QByteArray file = path_.toUtf8();
  if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    LOG(3) << "failed to open database: " << OrNull(db_ ? sqlite3_errmsg(db_) : nullptr);
    Close();
    return Opened::kFailed;
  }
  // A file this process may not write opens read-only: a row read from it could never be deleted once posted.
  if (sqlite3_db_readonly(db_, "main") == 1) {
    LOG(3) << "failed to open database: the queue file is read-only";
    Close();
    return Opened::kFailed;
  }
  // Another process's write waits its turn instead of failing the statement.
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  int code = 0;
  std::string message;
  if (!Exec(db_, "PRAGMA journal_mode=WAL;", nullptr, nullptr, &code, &message)) {
    LOG(3) << "failed to enable WAL: " << message;
    return IsCorrupt(code) ? Opened::kCorrupt : Opened::kFailed;
  }
  const std::string create = std::string("CREATE TABLE IF NOT EXISTS ") + kTable + "(" + kIdColumn +
                             " INTEGER PRIMARY KEY AUTOINCREMENT, " + kDataColumn + " TEXT NOT NULL" + ");";
  if (!Exec(db_, create, nullptr, nullptr, &code, &message)) {
    LOG(3) << "failed to create events table: " << message;
    return IsCorrupt(code) ? Opened::kCorrupt : Opened::kFailed;
  }
  const Opened layout = CheckLayout();
  if (layout != Opened::kOk) return layout;
  const std::string insert = std::string("INSERT INTO ") + kTable + "(" + kDataColumn + ") values(?1);";
  code = sqlite3_prepare_v2(db_, insert.c_str(), -1, &add_stmt, nullptr);
  if (code != SQLITE_OK) {
    add_stmt = nullptr;
    LOG(3) << "Failed to prepare event insertion statement: " << code;
    return IsCorrupt(code) ? Opened::kCorrupt : Opened::kFailed;
  }
  return Opened::kOk;
}

EventStorage::Opened EventStorage::CheckLayout() {
  // Ours: the row id as the id and the text beside it, nothing else; the rows of any other table are not read.
  const std::string sql = std::string("PRAGMA table_info(") + kTable + ");";
  sqlite3_stmt* stmt = nullptr;
  const int prepared = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
  int code = prepared;
  bool id = false;
  bool data = false;
  bool other = false;
  while (prepared == SQLITE_OK && (code = sqlite3_step(stmt)) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
    const int key = sqlite3_column_int(stmt, 5);
    if (std::string(OrNull(name)) == kIdColumn && key == 1 && sqlite3_stricmp(OrNull(type), "INTEGER") == 0) {
      id = true;
    } else if (std::string(OrNull(name)) == kDataColumn && key == 0) {
      data = true;
    } else {
      other = true;
    }
  }
  sqlite3_finalize(stmt);
  if (code != SQLITE_DONE) {
    LOG(3) << "failed to read the events table's columns: " << code;
    return IsCorrupt(code) ? Opened::kCorrupt : Opened::kFailed;
  }
  return id && data && !other ? Opened::kOk : Opened::kForeign;
}

bool EventStorage::IsCorrupt(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void EventStorage::Close() {
  sqlite3_finalize(add_stmt);
  add_stmt = nullptr;
  sqlite3_close(db_);
  db_ = nullptr;
}

bool EventStorage::MoveAsideAndOpen(const char* why) {
  if (movedAside_) return false;
  movedAside_ = true;
  Close();
  const QString aside = path_ + ".corrupt";
  LOG(3) << "event queue " << why << ", moved aside to " << aside.toStdString() << "; a new queue is started";
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const QByteArray from = (path_ + suffix).toUtf8();
    const QByteArray to = (aside + suffix).toUtf8();
    if (std::rename(from.constData(), to.constData()) != 0) std::remove(from.constData());
  }
  if (Open() != Opened::kOk) return false;
  // Replies to posts of the old queue's rows still delete their ids: new rows take none of them.
  if (highestId_ > 0) {
    int code = 0;
    std::string message;
    const std::string seed = std::string("INSERT INTO sqlite_sequence(name, seq) values('") + kTable + "', " +
                             std::to_string(highestId_) + ");";
    if (!Exec(db_, seed, nullptr, nullptr, &code, &message)) LOG(3) << "failed to continue the row ids: " << message;
  }
  return true;
}

EventStorage::~EventStorage() { Close(); }

int EventStorage::insertRecord(std::shared_ptr<EventPayload> payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string empty;
  const std::string& text = payload ? payload->data : empty;
  int code = add_stmt == nullptr ? SQLITE_MISUSE : sqlite3_bind_text(add_stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (code != SQLITE_OK) {
    LOG(3) << "failed to bind payload to statement: " << code;
    return -1;
  }
  int step = sqlite3_step(add_stmt);
  if (step != SQLITE_DONE) LOG(3) << "failed to execute add_stmt: " << step;
  code = sqlite3_reset(add_stmt);
  if (IsCorrupt(step) && MoveAsideAndOpen("damaged")) {
    sqlite3_bind_text(add_stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    step = sqlite3_step(add_stmt);
    code = sqlite3_reset(add_stmt);
  }
  if (step != SQLITE_DONE) return -1;
  if (code != SQLITE_OK) {
    LOG(3) << "failed to reset add_stmt after insert: " << code;
    return -1;
  }
  const sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
  if (id > 0) highestId_ = std::max(highestId_, static_cast<uint64_t>(id));
  return static_cast<int>(id);
}

std::string EventStorage::SelectLimitQuery(int limit) {
  return std::string("SELECT * FROM ") + kTable + " " + "ORDER BY " + kIdColumn + " ASC LIMIT " +
         std::to_string(limit) + ";";
}

std::string EventStorage::DeleteQuery(const std::vector<uint64_t>& ids) {
  // Row ids are signed: a negative one, handed out in its unsigned form, is written as it is stored.
  const std::vector<int64_t> stored(ids.begin(), ids.end());
  return std::string("DELETE FROM ") + kTable + " " + "WHERE " + kIdColumn + " in (" + Join(stored, ",") + ");";
}

void EventStorage::selectRecordsWithLimit(std::vector<EventRow>* rows, int limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  int code = 0;
  std::string message;
  const size_t had = rows ? rows->size() : 0;
  const bool read = Exec(db_, SelectLimitQuery(limit), &EventStorage::select_callback, rows, &code, &message);
  // A negative id, handed out in its unsigned form, is below every new one.
  for (size_t i = had; rows && i < rows->size(); ++i)
    if (static_cast<int64_t>((*rows)[i].id) > 0) highestId_ = std::max(highestId_, (*rows)[i].id);
  if (read) {
    selectFailure_ = SQLITE_OK;
    return;
  }
  // The sender reads every tick: a failure is logged where it starts or changes, not once a tick.
  if (code != selectFailure_) LOG(3) << "failed to execute select_limit_query: " << code << "; " << message;
  selectFailure_ = code;
  if (IsCorrupt(code)) MoveAsideAndOpen("damaged");
}

int EventStorage::select_callback(void* context, int columns, char** values, char** names) {
  auto* rows = static_cast<std::vector<EventRow>*>(context);
  EventRow row;
  for (int i = 0; i < columns; ++i) {
    if (std::string(names[i]) == kIdColumn) {
      // Row ids are 64-bit.
      row.id = std::strtoull(values[i] ? values[i] : "0", nullptr, 10);
    } else {
      row.data = values[i] ? values[i] : "";
    }
  }
  rows->push_back(std::move(row));
  return 0;
}

bool EventStorage::deleteRecordWithId(uint64_t id) { return deleteRecordsWithIds({id}); }

bool EventStorage::deleteRecordsWithIds(const std::vector<uint64_t>& ids) {
  if (ids.empty()) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  int code = 0;
  std::string message;
  if (Exec(db_, DeleteQuery(ids), nullptr, nullptr, &code, &message)) {
    deleteFailure_ = SQLITE_OK;
    return true;
  }
  // A delivered row's delete is retried every tick: logged where a failure starts or changes.
  if (code != deleteFailure_) LOG(3) << "failed to execute delete_query: " << code << ", " << message;
  deleteFailure_ = code;
  // Damage that only a delete meets would hold the rows for good: the new queue no longer has them.
  return IsCorrupt(code) && MoveAsideAndOpen("damaged");
}

std::string EventStorage::integerListToString(const std::vector<uint64_t>& ids, const std::string& separator) {
  return Join(ids, separator);
}

}  // namespace repair

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "https_server.h"
#include "module/data_report/event_storage.h"
#include "test_home.h"

namespace repair {
namespace {

std::shared_ptr<EventPayload> Payload(const std::string& text) {
  auto p = std::make_shared<EventPayload>();
  p->data = text;
  return p;
}

std::vector<EventRow> ReadAll(EventStorage& store) {
  std::vector<EventRow> rows;
  store.selectRecordsWithLimit(&rows, 1000);
  return rows;
}

// Reads a column through SQLite directly, independently of the store.
std::string Query(const QString& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string result = "<no row>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    result = sqlite3_column_type(stmt, 0) == SQLITE_NULL ? "<null>" : reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

TEST(EventStorageTest, StatementTexts) {
  EXPECT_EQ(EventStorage::DeleteQuery({3, 7, 12}), "DELETE FROM events WHERE id in (3,7,12);");
  EXPECT_EQ(EventStorage::SelectLimitQuery(20), "SELECT * FROM events ORDER BY id ASC LIMIT 20;");
  EXPECT_EQ(EventStorage::integerListToString({}, ","), "");
  EXPECT_EQ(EventStorage::integerListToString({1, 18446744073709551615ull}, ","), "1,18446744073709551615");
}

TEST(EventStorageTest, QueueInOrderAcrossDeletesAndReopen) {
  const QString path = test::NewFolder("event") + "/cache.db";
  {
    EventStorage store(path);
    EXPECT_TRUE(ReadAll(store).empty());
    for (int i = 1; i <= 25; ++i) EXPECT_EQ(store.insertRecord(Payload("e" + std::to_string(i))), i);
    std::vector<EventRow> rows;
    store.selectRecordsWithLimit(&rows, 20);
    ASSERT_EQ(rows.size(), 20u);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].id, i + 1);
      EXPECT_EQ(rows[i].data, "e" + std::to_string(i + 1));
    }
    store.deleteRecordsWithIds({3, 7, 12, 999});
    store.deleteRecordWithId(1);
    store.deleteRecordsWithIds({});
    EXPECT_EQ(ReadAll(store).size(), 21u);
    std::vector<uint64_t> all;
    for (const auto& row : ReadAll(store)) all.push_back(row.id);
    store.deleteRecordsWithIds(all);
    EXPECT_TRUE(ReadAll(store).empty());
    EXPECT_EQ(store.insertRecord(Payload("")), 26);  // ids are never reused
    EXPECT_EQ(store.insertRecord(Payload("{\"k\":\"\xc3\xa9\"}")), 27);
  }
  EXPECT_EQ(Query(path, "PRAGMA journal_mode;"), "wal");
  EXPECT_EQ(Query(path, "SELECT data FROM events WHERE id = 26;"), "");
  EXPECT_EQ(Query(path, "SELECT typeof(data) FROM events WHERE id = 26;"), "text");
  EventStorage reopened(path);
  const auto rows = ReadAll(reopened);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].id, 27u);
  EXPECT_EQ(rows[1].data, "{\"k\":\"\xc3\xa9\"}");
}

TEST(EventStorageTest, UnopenablePathIsLoggedWithoutCrash) {
  const QString dir = test::NewFolder("bad");
  QFile regular(dir + "/file");
  ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
  regular.close();
  EventStorage store(dir + "/file/cache.db");
  EXPECT_EQ(store.insertRecord(Payload("x")), -1);
  std::vector<EventRow> rows;
  store.selectRecordsWithLimit(&rows, 20);
  EXPECT_TRUE(rows.empty());
  store.deleteRecordsWithIds({1});
}

// The sender reads the queue every tick: a queue that cannot be opened fills no log with one line a tick.
TEST(EventStorageTest, UnusableQueueIsLoggedOnceAcrossReads) {
  const struct {
    const char* what;
    std::function<QString(const QString&)> place;
  } cases[] = {
      {"below a file",
       [](const QString& dir) {
         test::WriteBytes(dir + "/file", 10);
         return dir + "/file/cache.db";
       }},
      {"a folder in its place",
       [](const QString& dir) {
         QDir().mkpath(dir + "/cache.db");
         return dir + "/cache.db";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = c.place(test::NewFolder("unusable"));
    test::LogCapture log;
    EventStorage store(path);
    for (int tick = 0; tick < 30; ++tick) {
      std::vector<EventRow> rows;
      store.selectRecordsWithLimit(&rows, 20);
      EXPECT_TRUE(rows.empty());
      store.deleteRecordsWithIds({});
    }
    EXPECT_LE(log.count("E event_storage.cc"), 2u) << log.text();
  }
}

// Another process holds the write lock for a while: inserts wait for it.
TEST(EventStorageTest, SecondProcessWritingDoesNotFailInserts) {
  const QString path = test::NewFolder("busy") + "/cache.db";
  { EventStorage created(path); }
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const bool held = sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO events(data) values('other');", nullptr,
                                   nullptr, nullptr) == SQLITE_OK;
    (void)!write(ready[1], held ? "1" : "0", 1);
    usleep(700 * 1000);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    _exit(held ? 0 : 1);
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, '1');
  EventStorage store(path);
  test::LogCapture log;
  EXPECT_GT(store.insertRecord(Payload("mine")), 0) << log.text();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  const auto rows = ReadAll(store);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].data, "other");
  EXPECT_EQ(rows[1].data, "mine");
  close(ready[0]);
  close(ready[1]);
}

// A damaged queue is moved aside once, with one log line, and a new one takes the events.
TEST(EventStorageTest, DamagedQueueIsMovedAsideOnceAndANewOneServes) {
  const struct {
    const char* what;
    std::function<void(const QString&)> damage;
  } cases[] = {
      {"not a database", [](const QString& path) { test::WriteBytes(path, 8192, 5); }},
      {"table pages overwritten",
       [](const QString& path) {
         {
           EventStorage store(path);
           for (int i = 0; i < 200; ++i) store.insertRecord(Payload(std::string(500, 'x')));
         }
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         ASSERT_GT(file.size(), 8 * 4096);
         file.seek(4096);
         file.write(QByteArray(4 * 4096, '\x5a'));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = test::NewFolder("damaged") + "/cache.db";
    c.damage(path);
    test::LogCapture log;
    EventStorage store(path);
    std::vector<EventRow> rows;
    store.selectRecordsWithLimit(&rows, 20);
    const int first = store.insertRecord(Payload("after"));
    EXPECT_EQ(first, 1) << log.text();
    EXPECT_GT(store.insertRecord(Payload("more")), first);
    EXPECT_EQ(log.count("event queue damaged, moved aside"), 1u) << log.text();
    EXPECT_TRUE(QFile::exists(path + ".corrupt"));
    const auto kept = ReadAll(store);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].data, "after");
  }
}

// A queue file this process may read but not write (left by a run as another user, or copied
// read-only) opens read-only: a row read from it could be posted but never deleted, and so would be
// posted again at every start. Such a queue hands out no rows and takes none; its file stays as it was.
TEST(EventStorageTest, QueueFileThatCannotBeWrittenHandsOutNoRows) {
  constexpr int kSkip = 77;
  // Root writes any file: the child then reads it as another user, in a folder that user may write.
  char pattern[] = "/tmp/repair-readonly-queue-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const QString dir = QString::fromLocal8Bit(pattern);
  const QString path = dir + "/cache.db";
  {
    EventStorage store(path);
    ASSERT_EQ(store.insertRecord(Payload("a")), 1);
    ASSERT_EQ(store.insertRecord(Payload("b")), 2);
  }
  const uid_t other = 65534;
  if (geteuid() == 0) {
    ASSERT_EQ(chown(pattern, other, other), 0);
  } else {
    ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0444), 0);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(other) != 0 || setuid(other) != 0)) _exit(kSkip);
    EventStorage store(path);
    std::vector<EventRow> rows;
    store.selectRecordsWithLimit(&rows, 20);
    const bool inserted = store.insertRecord(Payload("c")) != -1;
    _exit(static_cast<int>(rows.size()) * 10 + (inserted ? 1 : 0));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  EXPECT_EQ(Query(path, "SELECT group_concat(data) FROM events;"), "a,b");
  QDir(dir).removeRecursively();
  if (code == kSkip) GTEST_SKIP() << "cannot run as another user here";
  EXPECT_EQ(code / 10, 0) << "rows handed out";
  EXPECT_EQ(code % 10, 0) << "row taken";
}

// Runs statements on a file through SQLite directly.
void Exec(const QString& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// Damage that only a delete meets (a free-page list pointing past the file): reads and inserts still
// work, so the oldest rows could be posted but never deleted. The delete moves the queue aside, and the
// new queue's ids go on above those handed out, which replies still on their way delete. A row of a
// negative id among them (handed out in its unsigned form) moves the new ids on no further.
TEST(EventStorageTest, QueueDamagedWhereOnlyADeleteReachesIsMovedAside) {
  for (const bool negative : {false, true}) {
    SCOPED_TRACE(negative ? "with a row of a negative id" : "ids from 1");
    const QString path = test::NewFolder(negative ? "damaged-free-list-negative" : "damaged-free-list") + "/cache.db";
    {
      EventStorage store(path);
      for (int i = 0; i < 100; ++i) store.insertRecord(Payload(std::string(1000, 'x')));
    }
    if (negative) Exec(path, "INSERT INTO events(id, data) values(-5, 'x');");
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      const quint32 pages = static_cast<quint32>(file.size() / 4096);
      const unsigned char trunk[8] = {static_cast<unsigned char>((pages + 50) >> 24),
                                      static_cast<unsigned char>((pages + 50) >> 16),
                                      static_cast<unsigned char>((pages + 50) >> 8),
                                      static_cast<unsigned char>(pages + 50), 0, 0, 0, 1};
      file.seek(32);  // first free-list trunk page, number of free pages
      file.write(reinterpret_cast<const char*>(trunk), sizeof(trunk));
    }
    test::LogCapture log;
    EventStorage store(path);
    std::vector<EventRow> rows;
    store.selectRecordsWithLimit(&rows, 20);
    ASSERT_EQ(rows.size(), 20u) << log.text();
    std::vector<uint64_t> ids;
    for (const EventRow& row : rows) ids.push_back(row.id);
    EXPECT_TRUE(store.deleteRecordsWithIds(ids)) << log.text();
    EXPECT_TRUE(store.deleteRecordWithId(21));
    EXPECT_EQ(log.count("event queue damaged, moved aside"), 1u) << log.text();
    const int after = store.insertRecord(Payload("after"));
    EXPECT_GT(after, negative ? 19 : 20) << log.text();
    const auto kept = ReadAll(store);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].data, "after");
    EXPECT_EQ(Query(path + ".corrupt", "SELECT count(*) FROM events;"), negative ? "101" : "100");
  }
}

// An events table of another layout is no queue of ours: none of its rows is read as an event, the file is
// kept aside as it was, and a new queue takes the events.
TEST(EventStorageTest, ForeignQueueIsMovedAsideUnreadAndANewOneServes) {
  const struct {
    const char* what;
    const char* table;
    const char* row;
  } cases[] = {
      {"other columns", "CREATE TABLE events(id INTEGER PRIMARY KEY, name TEXT, secret TEXT);",
       "INSERT INTO events(name, secret) values('contact', 'p4ss');"},
      {"an extra column", "CREATE TABLE events(id INTEGER PRIMARY KEY, data TEXT, secret TEXT);",
       "INSERT INTO events(data, secret) values('{}', 'p4ss');"},
      {"no id column", "CREATE TABLE events(key TEXT PRIMARY KEY, data TEXT);",
       "INSERT INTO events(key, data) values('k', 'p4ss');"},
      {"id not the row id", "CREATE TABLE events(id TEXT PRIMARY KEY, data TEXT);",
       "INSERT INTO events(id, data) values('x', 'p4ss');"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = test::NewFolder("foreign") + "/cache.db";
    Exec(path, std::string(c.table) + c.row);
    test::LogCapture log;
    EventStorage store(path);
    EXPECT_TRUE(ReadAll(store).empty());
    EXPECT_EQ(store.insertRecord(Payload("after")), 1) << log.text();
    const auto kept = ReadAll(store);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].data, "after");
    EXPECT_EQ(log.count("moved aside"), 1u) << log.text();
    EXPECT_EQ(Query(path + ".corrupt", "SELECT count(*) FROM events;"), "1");
    EXPECT_EQ(Query(path + ".corrupt", "SELECT sql FROM sqlite_master WHERE name = 'events';"),
              std::string(c.table).substr(0, std::string(c.table).size() - 1));
  }
}

// The sender retries the delete of a delivered row every tick: a delete that keeps failing (here a
// trigger refuses every delete) is logged where the failure starts or changes, not once a tick.
TEST(EventStorageTest, ALastingDeleteFailureIsLoggedOnce) {
  const QString path = test::NewFolder("undeletable") + "/cache.db";
  { EventStorage created(path); }
  Exec(path, "INSERT INTO events(data) values('x');"
             "CREATE TRIGGER keep BEFORE DELETE ON events BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  test::LogCapture log;
  EventStorage store(path);
  for (int tick = 0; tick < 30; ++tick) EXPECT_FALSE(store.deleteRecordWithId(1));
  EXPECT_EQ(log.count("failed to execute delete_query: "), 1u) << log.text();
  Exec(path, "DROP TRIGGER keep;");
  EXPECT_TRUE(store.deleteRecordWithId(1));
  EXPECT_TRUE(ReadAll(store).empty());
  Exec(path, "INSERT INTO events(data) values('y');"
             "CREATE TRIGGER keep BEFORE DELETE ON events BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  EXPECT_FALSE(store.deleteRecordWithId(2));
  EXPECT_EQ(log.count("failed to execute delete_query: "), 2u) << log.text();
}

// SQLite's row ids are signed: a negative id (a damaged queue, a row put in by hand) is handed out in its
// unsigned form, and its delete must still find the row, or the row would be posted at every tick.
TEST(EventStorageTest, ANegativeRowIdIsDeletedAsRead) {
  const QString path = test::NewFolder("negative") + "/cache.db";
  { EventStorage created(path); }
  Exec(path, "INSERT INTO events(id, data) values(-5, 'x');");
  EventStorage store(path);
  const auto rows = ReadAll(store);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(store.deleteRecordWithId(rows[0].id));
  EXPECT_TRUE(ReadAll(store).empty());
}

// A queue of this layout made by hand or by an earlier run is ours and stays in place.
TEST(EventStorageTest, QueueOfTheSameLayoutIsKept) {
  const QString path = test::NewFolder("same") + "/cache.db";
  Exec(path, "CREATE TABLE events(id INTEGER PRIMARY KEY AUTOINCREMENT, data TEXT NOT NULL);"
             "INSERT INTO events(data) values('old');");
  test::LogCapture log;
  EventStorage store(path);
  EXPECT_EQ(store.insertRecord(Payload("new")), 2);
  const auto rows = ReadAll(store);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].data, "old");
  EXPECT_FALSE(QFile::exists(path + ".corrupt"));
  EXPECT_EQ(log.count("moved aside"), 0u) << log.text();
}

TEST(EventStorageTest, ConcurrentInsertsAndReads) {
  EventStorage store(test::NewFolder("threads") + "/cache.db");
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      std::vector<EventRow> rows;
      store.selectRecordsWithLimit(&rows, 20);
      std::vector<uint64_t> ids;
      for (const auto& r : rows) ids.push_back(r.id);
      store.deleteRecordsWithIds(ids);
    }
  });
  int failures = 0;
  for (int i = 0; i < 300; ++i) failures += store.insertRecord(Payload("e")) < 0;
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace repair

// The single-instance guard across processes: each instance is a helper
// process of its own; the runtime folder is the test's own.
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "single_application/instance_list.h"
#include "single_application/solo_locked_file.h"
#include "single_application/solo_local_peer.h"
#include "test_home.h"
#include "zor_build_paths.h"

namespace corvel {
namespace {

QString HelperPath() { return QString::fromUtf8(SOLO_HELPER_PATH); }

// The Qt CRC-16 (ISO 3309) computed bit by bit, as an oracle for the names.
quint16 Crc16Iso3309(const QByteArray& bytes) {
  quint16 crc = 0xffff;
  for (char ch : bytes) {
    crc ^= static_cast<quint8>(ch);
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return static_cast<quint16>(~crc);
}

class Instance {
 public:
  explicit Instance(const char* mode) {
    process_.setProgram(HelperPath());
    process_.setArguments({mode});
    process_.start();
  }
  ~Instance() {
    if (process_.state() != QProcess::NotRunning) {
      process_.closeWriteChannel();
      if (!process_.waitForFinished(10000)) process_.kill();
      process_.waitForFinished(5000);
    }
  }
  // Reads the helper's two lines; -1 when it gave none.
  int running() {
    while (!output_.contains("running=") || !output_.endsWith('\n')) {
      if (!process_.waitForReadyRead(15000)) break;
      output_ += process_.readAllStandardOutput();
    }
    return Field("running=");
  }
  // Read after running().
  int guarded() const { return Field("guarded="); }
  qint64 pid() const { return process_.processId(); }
  bool quit() {
    process_.closeWriteChannel();
    return process_.waitForFinished(15000) && process_.exitCode() == 0;
  }
  void killHard() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
    process_.waitForFinished(10000);
  }

 private:
  int Field(const QByteArray& key) const {
    const int at = output_.indexOf(key);
    return at < 0 ? -1 : output_.mid(at + key.size(), 1).toInt();
  }
  QProcess process_;
  QByteArray output_;
};

QString SessionId() { return SoloLocalPeer::appSessionId("1.0.0"); }
QString ListPath() { return SoloLocalPeer::RuntimeFolder() + "/" + SessionId() + "-list"; }
std::vector<qint64> List() { return ReadInstanceList(ListPath()); }

TEST(SoloNames, SessionIdIsChecksumAndUserInHex) {
  for (const QString& id : {QString("1.0.0"), QString("1.0.0-4242"), QString("")}) {
    EXPECT_EQ(SoloLocalPeer::appSessionId(id), "soloapplication-" + QString::number(Crc16Iso3309(id.toUtf8()), 16) +
                                                   "-" + QString::number(getuid(), 16));
  }
}

TEST(SoloNames, RuntimeFolderIsTheUsersOwn) {
  const QFileInfo folder(SoloLocalPeer::RuntimeFolder());
  EXPECT_TRUE(folder.isDir());
  EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
}

// XDG_RUNTIME_DIR and TMPDIR for one case, both restored afterwards.
class RuntimeEnvironment {
 public:
  RuntimeEnvironment(const QByteArray& xdg, const QString& tmp)
      : xdg_(qgetenv("XDG_RUNTIME_DIR")), tmp_(qgetenv("TMPDIR")) {
    if (xdg.isNull())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", xdg);
    qputenv("TMPDIR", QFile::encodeName(tmp));
  }
  ~RuntimeEnvironment() {
    qputenv("XDG_RUNTIME_DIR", xdg_);
    qputenv("TMPDIR", tmp_);
  }

 private:
  QByteArray xdg_, tmp_;
};

// What another local user may have put where the runtime folder would be.
// A folder owned by someone else needs root to make (chowned to nobody);
// as an ordinary user those cases are skipped.
// kOwnOpen is the user's own folder left readable by others; kAllSquatted
// takes the name and its -1 … -9 with links, files and (as root) others'
// folders.
enum class Plant { kNothing, kLinkToOwnFolder, kOthersFolder, kOwnOpen, kFile, kAllSquatted };

bool PlantAt(const QString& path, Plant plant, const QString& victim) {
  const QByteArray native = QFile::encodeName(path);
  switch (plant) {
    case Plant::kNothing: return true;
    case Plant::kLinkToOwnFolder: return QFile::link(victim, path);
    case Plant::kOthersFolder:
      return ::mkdir(native.constData(), 0700) == 0 && ::chown(native.constData(), 65534, 65534) == 0;
    case Plant::kOwnOpen: return ::mkdir(native.constData(), 0755) == 0 && ::chmod(native.constData(), 0755) == 0;
    case Plant::kFile: {
      QFile file(path);
      return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    }
    case Plant::kAllSquatted:
      for (int i = 0; i < 10; ++i) {
        const QString name = i == 0 ? path : path + "-" + QString::number(i);
        const Plant one = i % 3 == 0 ? Plant::kLinkToOwnFolder
                          : i % 3 == 1 ? Plant::kFile
                          : ::geteuid() == 0 ? Plant::kOthersFolder
                                             : Plant::kLinkToOwnFolder;
        if (!PlantAt(name, one, victim)) return false;
      }
      return true;
  }
  return false;
}

bool NeedsRoot(Plant plant) { return plant == Plant::kOthersFolder && ::geteuid() != 0; }

// The fallback is one name: whatever else holds it, no other name is taken.
TEST(SoloNames, RuntimeFolderFallsBackToAPrivateFolderOfItsOwn) {
  struct Case {
    const char* what;
    bool xdgSet;
    Plant xdg;       // at XDG_RUNTIME_DIR, when set
    Plant fallback;  // at $TMPDIR/runtime-<uid>
    const char* expected;  // "xdg", "fallback", or nullptr: none, the start is refused
  } cases[] = {
      {"own XDG_RUNTIME_DIR", true, Plant::kNothing, Plant::kNothing, "xdg"},
      {"unset", false, Plant::kNothing, Plant::kNothing, "fallback"},
      {"XDG_RUNTIME_DIR a link", true, Plant::kLinkToOwnFolder, Plant::kNothing, "fallback"},
      {"XDG_RUNTIME_DIR another user's", true, Plant::kOthersFolder, Plant::kNothing, "fallback"},
      {"fallback a planted link", false, Plant::kNothing, Plant::kLinkToOwnFolder, nullptr},
      {"fallback squatted", false, Plant::kNothing, Plant::kOthersFolder, nullptr},
      {"fallback own but open", false, Plant::kNothing, Plant::kOwnOpen, "fallback"},
      {"fallback a file", false, Plant::kNothing, Plant::kFile, nullptr},
      {"fallback and -1 to -9 squatted", false, Plant::kNothing, Plant::kAllSquatted, nullptr},
      {"XDG_RUNTIME_DIR a link, every fallback squatted", true, Plant::kLinkToOwnFolder, Plant::kAllSquatted, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (NeedsRoot(c.xdg) || NeedsRoot(c.fallback)) {
      printf("skipped \"%s\": only root can make a folder owned by another user\n", c.what);
      continue;
    }
    const QString root = repair::test::NewFolder("runtime");
    const QString victim = root + "/victim";
    QDir().mkpath(victim);
    const QString xdg = root + "/xdg";
    if (c.xdg == Plant::kNothing) {
      QDir().mkpath(xdg);
      QFile::setPermissions(xdg, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ASSERT_TRUE(PlantAt(xdg, c.xdg, victim));
    QDir().mkpath(root + "/tmp");
    const QString fallback = root + "/tmp/runtime-" + QString::number(::getuid());
    ASSERT_TRUE(PlantAt(fallback, c.fallback, victim));
    RuntimeEnvironment env(c.xdgSet ? QFile::encodeName(xdg) : QByteArray(), root + "/tmp");
    const QString folder = SoloLocalPeer::RuntimeFolder();
    if (!c.expected) {
      EXPECT_TRUE(folder.isEmpty()) << folder.toStdString();
      EXPECT_TRUE(QDir(victim).isEmpty()) << "something was made through a link";
      continue;
    }
    EXPECT_EQ(folder, std::string(c.expected) == "xdg" ? xdg : fallback);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

// A relative XDG_RUNTIME_DIR names no one folder: starts from two working folders would not
// find each other. The fallback serves, the same from every folder.
TEST(SoloNames, RelativeRuntimeFolderIsPassedOver) {
  const QString root = repair::test::NewFolder("relative");
  QDir().mkpath(root + "/tmp");
  const QString fallback = root + "/tmp/runtime-" + QString::number(::getuid());
  RuntimeEnvironment env("run", root + "/tmp");
  const QString before = QDir::currentPath();
  for (const QString& working : {root + "/a", root + "/b"}) {
    SCOPED_TRACE(working.toStdString());
    QDir().mkpath(working + "/run");
    QFile::setPermissions(working + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QDir::setCurrent(working));
    EXPECT_EQ(SoloLocalPeer::RuntimeFolder().toStdString(), fallback.toStdString());
  }
  QDir::setCurrent(before);
}

// Another user holds the fallback name (a folder of their own, or a link) and frees it later: an
// instance started meanwhile refuses, writing nothing through the link, and the first one started
// after takes the name; so two instances never run beside each other.
TEST(SoloApplication, ASquattedRuntimeFolderRefusesTheStartUntilItIsFreed) {
  for (Plant plant : {Plant::kOthersFolder, Plant::kLinkToOwnFolder}) {
    SCOPED_TRACE(plant == Plant::kOthersFolder ? "another user's folder" : "a link");
    if (NeedsRoot(plant)) {
      printf("skipped the squat: only root can make a folder owned by another user\n");
      continue;
    }
    const QString root = repair::test::NewFolder("squat-then-free");
    const QString victim = root + "/victim";
    QDir().mkpath(victim);
    QDir().mkpath(root + "/tmp");
    const QString fallback = root + "/tmp/runtime-" + QString::number(::getuid());
    ASSERT_TRUE(PlantAt(fallback, plant, victim));
    RuntimeEnvironment env(QByteArray(), root + "/tmp");
    {
      Instance refused("hold");
      ASSERT_EQ(refused.running(), 0);
      EXPECT_EQ(refused.guarded(), 0) << "started beside a name another user can free";
      // The other user frees the name while that instance would still run.
      ASSERT_TRUE(plant == Plant::kOthersFolder ? QDir().rmdir(fallback) : QFile::remove(fallback));
      Instance first("hold");
      ASSERT_EQ(first.running(), 0);
      EXPECT_EQ(first.guarded(), 1);
      Instance second("exit");
      EXPECT_EQ(second.running(), 1) << "the two instances did not find one folder";
      EXPECT_TRUE(first.quit());
      EXPECT_TRUE(refused.quit());
    }
    EXPECT_TRUE(QDir(victim).isEmpty()) << "something was written through the link";
    const QStringList made = QDir(root + "/tmp").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_TRUE(made.filter(QRegExp("^runtime-" + QString::number(::getuid()) + "-")).isEmpty())
        << made.join(' ').toStdString();
  }
}

// With the fallback and its old -1 … -9 names taken there is no folder every
// instance would find: the guard is left unset (the application then refuses to start) and
// nothing is written anywhere.
TEST(SoloApplication, NoPrivateRuntimeFolderLeavesTheGuardUnset) {
  const QString root = repair::test::NewFolder("squatted");
  const QString victim = root + "/victim";
  QDir().mkpath(victim);
  QDir().mkpath(root + "/tmp");
  const QString fallback = root + "/tmp/runtime-" + QString::number(::getuid());
  ASSERT_TRUE(PlantAt(fallback, Plant::kAllSquatted, victim));
  const QStringList before = QDir(root + "/tmp").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
  RuntimeEnvironment env(QByteArray(), root + "/tmp");
  {
    Instance first("hold");
    ASSERT_EQ(first.running(), 0);
    EXPECT_EQ(first.guarded(), 0);
    Instance second("exit");
    ASSERT_EQ(second.running(), 0);
    EXPECT_EQ(second.guarded(), 0);
    EXPECT_TRUE(first.quit());
  }
  EXPECT_TRUE(QDir(victim).isEmpty()) << "something was written through a link";
  // No folder of the instance's own beside the taken names (Qt's runtime-<user name> is Qt's).
  QStringList added = QDir(root + "/tmp").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : before) added.removeAll(name);
  EXPECT_TRUE(added.filter(QRegExp("^runtime-" + QString::number(::getuid()) + "(-|$)")).isEmpty())
      << added.join(' ').toStdString();
  EXPECT_TRUE(QDir("/").entryList({"soloapplication-*"}, QDir::AllEntries | QDir::System).isEmpty())
      << "lock files were made at the file system's root";
}

TEST(InstanceListFile, KeepsRoomForTheTerminator) {
  const QString path = repair::test::NewFolder("list") + "/list";
  std::vector<qint64> many;
  for (int i = 1; i <= 200; ++i) many.push_back(1000 + i);
  ASSERT_TRUE(WriteInstanceList(path, many));
  EXPECT_EQ(QFileInfo(path).size(), kInstanceListBytes);
  const std::vector<qint64> back = ReadInstanceList(path);
  ASSERT_EQ(back.size(), static_cast<size_t>(kInstanceListMaxIds));
  EXPECT_EQ(back.front(), 1001);
  EXPECT_EQ(back.back(), 1000 + kInstanceListMaxIds);
  // A file without a terminator reads as at most 127 ids.
  QFile raw(path);
  ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
  raw.write(QByteArray(kInstanceListBytes, '\x01'));
  raw.close();
  EXPECT_EQ(ReadInstanceList(path).size(), static_cast<size_t>(kInstanceListMaxIds));
}

TEST(SoloLockedFile, WaitingLockFollowsTheNameToItsNewFile) {
  const QString path = repair::test::NewFolder("locks") + "/list-lock";
  QProcess holder;
  holder.start(HelperPath(), {"lock", path});
  ASSERT_TRUE(holder.waitForReadyRead(15000));
  ASSERT_TRUE(holder.readAll().contains("locked"));

  SoloLockedFile file(path);
  ASSERT_TRUE(file.openReadWrite());
  EXPECT_FALSE(file.lock(SoloLockedFile::WriteLock, false)) << "the holder's lock was not seen";
  bool locked = false;
  std::thread waiter([&] { locked = file.lock(SoloLockedFile::WriteLock, true); });
  QThread::msleep(200);
  // The holder unlocks, which deletes the file the waiter had opened.
  holder.closeWriteChannel();
  ASSERT_TRUE(holder.waitForFinished(15000));
  EXPECT_EQ(holder.exitCode(), 0);
  waiter.join();
  ASSERT_TRUE(locked);
  // The lock guards the file the name gives now, not the deleted one.
  struct stat opened {}, named {};
  ASSERT_EQ(fstat(file.handle(), &opened), 0);
  ASSERT_EQ(stat(QFile::encodeName(path).constData(), &named), 0);
  EXPECT_EQ(opened.st_ino, named.st_ino);
  EXPECT_TRUE(file.unlock());
  EXPECT_FALSE(QFile::exists(path));
}

TEST(SoloApplication, SecondInstanceSeesTheFirstAndLeavesItListed) {
  Instance first("hold");
  ASSERT_EQ(first.running(), 0);
  EXPECT_EQ(List(), std::vector<qint64>{first.pid()});
  {
    Instance second("hold");
    ASSERT_EQ(second.running(), 1);
    EXPECT_EQ(List(), (std::vector<qint64>{first.pid(), second.pid()}));
    ASSERT_TRUE(second.quit());
  }
  EXPECT_EQ(List(), std::vector<qint64>{first.pid()});
  ASSERT_TRUE(first.quit());
  // The last instance leaves no list, no list lock and no peer lock behind.
  EXPECT_TRUE(QDir(SoloLocalPeer::RuntimeFolder()).entryList(QDir::Files | QDir::System).isEmpty())
      << QDir(SoloLocalPeer::RuntimeFolder()).entryList(QDir::Files | QDir::System).join(' ').toStdString();
}

TEST(SoloApplication, KilledInstanceCountsAsGoneAndIsDroppedLater) {
  Instance crashed("hold");
  ASSERT_EQ(crashed.running(), 0);
  const qint64 dead = crashed.pid();
  crashed.killHard();

  Instance owner("hold");
  ASSERT_EQ(owner.running(), 0) << "a killed instance still counted as running";
  EXPECT_EQ(List(), (std::vector<qint64>{dead, owner.pid()}));
  {
    Instance visitor("exit");
    EXPECT_EQ(visitor.running(), 1);
  }
  // The visitor's leaving compacts the list: the dead entry goes.
  EXPECT_EQ(List(), std::vector<qint64>{owner.pid()});
  ASSERT_TRUE(owner.quit());
}

TEST(SoloApplication, SixConcurrentStartsLeaveOneOwner) {
  std::vector<std::unique_ptr<Instance>> instances;
  for (int i = 0; i < 6; ++i) instances.push_back(std::make_unique<Instance>("hold"));
  int owners = 0;
  for (auto& instance : instances) {
    const int running = instance->running();
    ASSERT_GE(running, 0);
    if (running == 0) ++owners;
  }
  EXPECT_EQ(owners, 1);
  EXPECT_EQ(List().size(), 6u);
  for (auto& instance : instances) EXPECT_TRUE(instance->quit());
  EXPECT_TRUE(List().empty());
}

TEST(SoloApplication, FullListOfDeadEntriesMakesRoom) {
  std::vector<qint64> dead;
  for (int i = 0; i < kInstanceListMaxIds; ++i) dead.push_back(4100000 + i);  // no lock file: not alive
  ASSERT_TRUE(WriteInstanceList(ListPath(), dead));
  Instance owner("hold");
  ASSERT_EQ(owner.running(), 0);
  EXPECT_EQ(List(), std::vector<qint64>{owner.pid()});
  ASSERT_TRUE(owner.quit());
  EXPECT_EQ(QFileInfo(ListPath()).exists(), false);
}

// Messages to a peer of this process, sent from a thread with the blocking API.
struct Sent {
  QByteArray reply;
  bool disconnected = false;
};

// Sends bytes, pauses stall_ms, then sends rest.
Sent SendRaw(const QString& path, const QByteArray& bytes, int stall_ms, const QByteArray& rest) {
  Sent sent;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(5000)) return sent;
  socket.write(bytes);
  socket.waitForBytesWritten(5000);
  if (stall_ms > 0) QThread::msleep(static_cast<unsigned long>(stall_ms));
  if (!rest.isEmpty()) {
    socket.write(rest);
    socket.waitForBytesWritten(5000);
  }
  while (sent.reply.size() < 3 && socket.waitForReadyRead(8000)) sent.reply += socket.readAll();
  sent.reply += socket.readAll();
  sent.disconnected = socket.state() != QLocalSocket::ConnectedState || !socket.waitForReadyRead(200);
  return sent;
}

QByteArray Framed(qint32 length, const QByteArray& body) {
  QByteArray bytes;
  QDataStream(&bytes, QIODevice::WriteOnly) << length;
  return bytes + body;
}

TEST(SoloLocalPeer, MessagesAreAcknowledgedOrRefused) {
  SoloLocalPeer peer(nullptr, "message-test");
  ASSERT_FALSE(peer.isClient());
  struct Case {
    const char* name;
    QByteArray bytes;
    int stall_ms;  // the sender's pause before the rest
    QByteArray rest;
    bool delivered;
    QString message;
  } cases[] = {
      {"text", Framed(5, "hello"), 0, "", true, "hello"},
      {"empty", Framed(0, ""), 0, "", true, ""},
      {"utf8", Framed(6, QString("grüß").toUtf8()), 0, "", true, QString("grüß")},
      // The peer waits up to 2 s for more of a message, then takes what came.
      {"stalled for good", Framed(10, "abc"), 0, "", true, "abc"},
      {"paused within the wait", Framed(10, "abc"), 700, "defghij", true, "abcdefghij"},
      {"paused beyond the wait", Framed(10, "abc"), 3000, "defghij", true, "abc"},
      {"oversized", Framed(SoloLocalPeer::kMaxMessageBytes + 1, "x"), 0, "", false, ""},
      {"negative", Framed(-1, ""), 0, "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSignalSpy received(&peer, &SoloLocalPeer::messageReceived);
    Sent sent;
    std::thread client([&] { sent = SendRaw(peer.socketPath(), c.bytes, c.stall_ms, c.rest); });
    if (c.delivered) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 15000));
    } else {
      QTest::qWait(500);
    }
    client.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(received.count(), c.delivered ? 1 : 0);
    if (c.delivered) {
      EXPECT_EQ(received.at(0).at(0).toString(), c.message);
      EXPECT_EQ(sent.reply, QByteArray("ack"));
      delete received.at(0).at(1).value<QObject*>();
    } else {
      EXPECT_TRUE(sent.reply.isEmpty());
    }
  }
}

// A peer that sends part of a message and then holds its connection: what it sent.
struct Stalled {
  std::atomic<bool> started{false};  // its part sent
  QByteArray reply;
  bool dropped = false;  // the peer closed the connection
  std::atomic<bool> done{false};
};

// Holds until answered, dropped, released or 10 s pass.
void HoldStalled(const QString& path, const QByteArray& bytes, const std::atomic<bool>& release, Stalled* out) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (socket.waitForConnected(5000)) {
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    out->started = true;
    QElapsedTimer held;
    held.start();
    while (!release && held.elapsed() < 10000 && out->reply.size() < 3) {
      socket.waitForReadyRead(50);
      out->reply += socket.readAll();
      if (socket.state() != QLocalSocket::ConnectedState) {
        out->dropped = true;
        break;
      }
    }
  }
  out->done = true;
}

// Messages are read as they come: one cut short holds back neither the event loop nor another
// peer's message. A length cut short is dropped once the peer stops for 2 s; a body cut short
// is taken as far as it came.
TEST(SoloLocalPeer, AStalledPeerHoldsBackNoOtherMessage) {
  SoloLocalPeer peer(nullptr, "stall-test");
  ASSERT_FALSE(peer.isClient());
  struct Case {
    const char* name;
    QByteArray bytes;
    bool delivered;  // the stalled peer's part, once it stopped
    QString message;
  } cases[] = {
      {"nothing sent", "", false, ""},
      {"length cut short", Framed(5, "").left(2), false, ""},
      {"body cut short", Framed(10, "ab"), true, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSignalSpy received(&peer, &SoloLocalPeer::messageReceived);
    std::atomic<bool> release{false};
    Stalled stalled;
    std::thread holder([&] { HoldStalled(peer.socketPath(), c.bytes, release, &stalled); });
    // The stalled connection is taken first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(stalled.started); }, 5000));
    QTest::qWait(50);
    Sent sent;
    std::thread client([&] { sent = SendRaw(peer.socketPath(), Framed(5, "hello"), 0, ""); });
    const bool first = QTest::qWaitFor([&] { return received.count() >= 1; }, 8000);
    const bool held = !stalled.done;
    client.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(held) << "the other message came only once the stalled peer had gone";
    ASSERT_GE(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toString(), "hello");
    EXPECT_EQ(sent.reply, QByteArray("ack"));
    // The stalled peer is answered or dropped once it has been silent for the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(stalled.done); }, 8000));
    release = true;
    holder.join();
    QTest::qWait(100);
    ASSERT_EQ(received.count(), c.delivered ? 2 : 1);
    if (c.delivered) {
      EXPECT_EQ(received.at(1).at(0).toString(), c.message);
      EXPECT_EQ(stalled.reply, QByteArray("ack"));
    } else {
      EXPECT_TRUE(stalled.reply.isEmpty());
      EXPECT_TRUE(stalled.dropped);
    }
    for (const QList<QVariant>& signal : received) delete signal.at(1).value<QObject*>();
  }
}

// Another user reaches no peer, even where the socket's folder and file let them in: the peer
// asks the kernel who connected.
TEST(SoloLocalPeer, ConnectionsOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  SoloLocalPeer peer(nullptr, "user-test");
  ASSERT_FALSE(peer.isClient());
  const QString path = peer.socketPath();
  // Opened to everyone on the way to the socket, as a careless runtime folder would be.
  std::vector<std::pair<QByteArray, mode_t>> opened;
  for (QString at = path; at != "/" && !at.isEmpty(); at = QFileInfo(at).path()) {
    const QByteArray native = QFile::encodeName(at);
    struct stat st {};
    ASSERT_EQ(::lstat(native.constData(), &st), 0);
    opened.emplace_back(native, st.st_mode & 07777);
    ASSERT_EQ(::chmod(native.constData(), (st.st_mode & 07777) | (at == path ? 0777 : 0711)), 0);
  }
  struct Case {
    const char* name;
    QStringList uid;
    bool delivered;
  } cases[] = {
      {"this user", {}, true},
      {"another user", {"65534"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSignalSpy received(&peer, &SoloLocalPeer::messageReceived);
    QProcess sender;
    sender.start(HelperPath(), QStringList{"send", path, "/home/a.mp4"} + c.uid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sender.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(sender.exitCode(), 0);
    const QByteArray output = sender.readAllStandardOutput();
    QTest::qWait(200);
    ASSERT_EQ(received.count(), c.delivered ? 1 : 0) << output.toStdString();
    EXPECT_EQ(output, c.delivered ? QByteArray("reply=ack\n") : QByteArray("reply=\n"));
    if (c.delivered) {
      EXPECT_EQ(received.at(0).at(0).toString(), "/home/a.mp4");
      delete received.at(0).at(1).value<QObject*>();
    }
  }
  for (const auto& [native, mode] : opened) ::chmod(native.constData(), mode);
}

TEST(SoloLocalPeer, EmptyIdStandsForTheExecutable) {
  const QString name = SoloLocalPeer::appSessionId(QCoreApplication::applicationFilePath());
  {
    SoloLocalPeer peer(nullptr, "");
    EXPECT_EQ(peer.socketPath(), SoloLocalPeer::RuntimeFolder() + "/" + name);
  }
  // The peer never served: the lock file it opened is no one's, and goes with the case.
  QFile::remove(SoloLocalPeer::RuntimeFolder() + "/" + name + "-lockfile");
}

}  // namespace
}  // namespace corvel

// Disk and volume queries: the mount table, the mount point, free space and
// writability of a path, and the device test.
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "core/CommondFunc.h"
#include "core/MountTable.h"
#include "core/YXLog.h"

namespace {

// A desktop with a system disk, a card whose label has a space, and a camera
// card; the second table is the same after both cards were pulled and a
// network share appeared.
const QString kWithCards = QStringLiteral(
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 22 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8042236k,nr_inodes=2010559,mode=755\n"
    "87 22 0:46 / /run/user/1000 rw,nosuid,nodev,relatime shared:300 - tmpfs tmpfs rw,size=1609296k,mode=700\n"
    "312 22 8:33 / /media/user/CARD\\040NAME rw,nosuid,nodev,relatime shared:410 - exfat /dev/sdc1 "
    "rw,uid=1000,gid=1000,fmask=0022,dmask=0022,iocharset=utf8,errors=remount-ro\n"
    "315 22 8:17 / /media/user/EOS_DIGITAL rw,nosuid,nodev,relatime shared:420 master:7 - vfat /dev/sdb1 "
    "rw,uid=1000,gid=1000,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,shortname=mixed,utf8\n"
    "320 22 0:50 / /mnt/back\\134slash\\011tab rw,relatime shared:430 - tmpfs tmpfs rw\n");
const QString kCardsPulled = QStringLiteral(
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 22 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8042236k,nr_inodes=2010559,mode=755\n"
    "87 22 0:46 / /run/user/1000 rw,nosuid,nodev,relatime shared:300 - tmpfs tmpfs rw,size=1609296k,mode=700\n"
    "320 22 0:50 / /mnt/back\\134slash\\011tab rw,relatime shared:430 - tmpfs tmpfs rw\n"
    "330 22 0:55 / /mnt/share rw,relatime shared:440 - cifs //nas/video rw,vers=3.1.1\n");

// Returns st_dev, or dev_t(-1) when stat fails; two paths with the same value lie on the same file
// system.
dev_t deviceOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(-1);
}

// Runs `check` as an unprivileged user when the tests run as root (root
// passes every permission check) and returns its result; -1 when the user
// cannot be changed.
int unprivileged(const std::function<int()>& check) {
  // Without root, the check runs in this process as the current user.
  if (::geteuid() != 0) return check();
  // The child drops privileges so that this process keeps its own. The group is changed first
  // because after setuid the child could no longer call setgid.
  const pid_t child = ::fork();
  if (child == 0) {
    // Exit status 255 is reserved for a failed switch, so a check must return a value from 0 to
    // 254.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    ::_exit(check());
  }
  int status = 0;
  // A failed fork or wait, a child that did not exit normally, or status 255 all give -1, which
  // the callers turn into a skip.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

class PlatformQueriesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanup();
  void mountPoints();
  void removedMountPoints_data();
  void removedMountPoints();
  void currentTableHasTheRoot();
  void mountPointOfPath_data();
  void mountPointOfPath();
  void mountPointOfTemporaryFolder();
  void externalMounts_data();
  void externalMounts();
  void freeSpaceAndWritability_data();
  void freeSpaceAndWritability();
  void notAPath();
  void unwritableFolder();
  void freeSpaceSeam();
  void deviceTest_data();
  void deviceTest();
  void emptyDeviceName();
  void permissionDeniedCountsAsUsable();

 private:
  // Reads today's log from the folder set in initTestCase and drops empty lines; an empty list is
  // returned when the file is missing.
  QStringList logLines();

  QTemporaryDir temp_;
};

void PlatformQueriesTest::initTestCase() {
  QVERIFY(temp_.isValid());
  QDir().mkpath(temp_.filePath("log"));
  // Sends the log to the temporary folder so the device tests can read back the line they caused.
  YXLog::shareYXLog().setFolderForTesting(temp_.filePath("log"));
}

void PlatformQueriesTest::cleanup() {
  // An empty function restores the real query, as freeSpaceSeam shows; resetting after every test
  // keeps a fake from reaching later tests.
  CommondFunc::setFreeSizeQueryForTesting({});
}

QStringList PlatformQueriesTest::logLines() {
  QFile file(temp_.filePath("log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void PlatformQueriesTest::mountPoints() {
  // Expected in table order, taken from the fifth field with the mountinfo octal escapes decoded:
  // \040 becomes a space, \134 a backslash and \011 a tab. An empty table yields no points.
  const QStringList expected = {"/",
                                "/proc",
                                "/dev",
                                "/run/user/1000",
                                "/media/user/CARD NAME",
                                "/media/user/EOS_DIGITAL",
                                "/mnt/back\\slash\ttab"};
  QCOMPARE(MountTable::mountPoints(kWithCards), expected);
  QVERIFY(MountTable::mountPoints(QString()).isEmpty());
}

void PlatformQueriesTest::removedMountPoints_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("after");
  QTest::addColumn<QStringList>("gone");
  // Points in before that are missing from after, in the order of before.
  QTest::newRow("cards pulled") << kWithCards << kCardsPulled
                                << QStringList{"/media/user/CARD NAME", "/media/user/EOS_DIGITAL"};
  // A mount that appears is no unmount.
  QTest::newRow("share mounted") << kCardsPulled << kWithCards << QStringList{"/mnt/share"};
  QTest::newRow("unchanged") << kWithCards << kWithCards << QStringList{};
  // An empty after table reports every point of before as gone.
  QTest::newRow("unreadable after") << kCardsPulled << QString()
                                    << QStringList{
                                           "/",         "/proc", "/dev", "/run/user/1000", "/mnt/back\\slash\ttab",
                                           "/mnt/share"};
}

void PlatformQueriesTest::removedMountPoints() {
  QFETCH(QString, before);
  QFETCH(QString, after);
  QFETCH(QStringList, gone);
  QCOMPARE(MountTable::removed(before, after), gone);
}

void PlatformQueriesTest::currentTableHasTheRoot() {
  // Reads the live table of the host, which is expected to have / and /proc mounted.
  const QStringList points = MountTable::mountPoints(MountTable::readCurrent());
  QVERIFY(points.contains("/"));
  QVERIFY(points.contains("/proc"));
}

void PlatformQueriesTest::mountPointOfPath_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("mountPoint");
  const QString linkToProc = temp_.filePath("proc-link");
  // /proc/self is a link, so the path below resolves onto the proc file system.
  QVERIFY(QFile::link("/proc/self", linkToProc));
  QTest::newRow("root") << "/"
                        << "/";
  QTest::newRow("proc") << "/proc/self/status"
                        << "/proc";
  // A link leads onto the file system it points at.
  QTest::newRow("through a link") << linkToProc + "/status"
                                  << "/proc";
  QTest::newRow("empty") << QString() << QString();
}

void PlatformQueriesTest::mountPointOfPath() {
  QFETCH(QString, path);
  QFETCH(QString, mountPoint);
  QCOMPARE(CommondFunc::mountPointOfPath(path), mountPoint);
}

void PlatformQueriesTest::mountPointOfTemporaryFolder() {
  // Canonical path, so links in the temporary path cannot differ from the table entries.
  const QString folder = QFileInfo(temp_.path()).canonicalFilePath();
  const QString mountPoint = CommondFunc::mountPointOfPath(folder);
  QVERIFY(!mountPoint.isEmpty());
  // The mount point must be the folder itself, "/" or a prefix ending at a path separator.
  QVERIFY(mountPoint == "/" || folder == mountPoint || folder.startsWith(mountPoint + "/"));
  // Equal st_dev confirms that the mount point found is the file system that holds the folder.
  QCOMPARE(deviceOf(mountPoint), deviceOf(folder));
  // A save folder that is still to be made lies on its parent's file system.
  QCOMPARE(CommondFunc::mountPointOfPath(folder + "/not/made/yet"), mountPoint);
}

void PlatformQueriesTest::externalMounts_data() {
  QTest::addColumn<QString>("mountPoint");
  QTest::addColumn<bool>("external");
  // Paths under /media, /run/media and /mnt, and /mnt itself, count as external; prefixes are
  // matched by whole components, so /mnt2 and /mediafiles do not. A trailing slash is accepted.
  QTest::newRow("udisks card") << "/media/user/CARD NAME" << true;
  QTest::newRow("udisks card, trailing slash") << "/media/user/EOS_DIGITAL/" << true;
  QTest::newRow("run media") << "/run/media/user/SD" << true;
  QTest::newRow("mnt itself") << "/mnt" << true;
  QTest::newRow("below mnt") << "/mnt/usb" << true;
  QTest::newRow("mnt lookalike") << "/mnt2" << false;
  QTest::newRow("media lookalike") << "/mediafiles/x" << false;
  QTest::newRow("root") << "/" << false;
  QTest::newRow("home") << "/home" << false;
  QTest::newRow("run user") << "/run/user/1000" << false;
  QTest::newRow("empty") << QString() << false;
}

void PlatformQueriesTest::externalMounts() {
  QFETCH(QString, mountPoint);
  QFETCH(bool, external);
  QCOMPARE(CommondFunc::isExternalMount(mountPoint), external);
}

void PlatformQueriesTest::freeSpaceAndWritability_data() {
  QTest::addColumn<QString>("path");
  QTest::newRow("temporary folder") << temp_.path();
  // None of a/b/c exists, yet free space and writability are still reported, here from the same
  // file system as the temporary folder.
  QTest::newRow("folders not made yet") << temp_.filePath("a/b/c/Fixaro Recovery");
}

void PlatformQueriesTest::freeSpaceAndWritability() {
  QFETCH(QString, path);
  const qint64 free = CommondFunc::freeSizeForPath(path);
  QVERIFY2(free > 0, qPrintable(QString::number(free)));
  // Same file system as the temporary folder; other builds write meanwhile.
  QVERIFY(qAbs(free - CommondFunc::freeSizeForPath(temp_.path())) < (qint64(1) << 30));
  QVERIFY(CommondFunc::isWritable(path));
}

void PlatformQueriesTest::notAPath() {
  // An empty path gives -1 and is not writable.
  QCOMPARE(CommondFunc::freeSizeForPath(QString()), qint64(-1));
  QVERIFY(!CommondFunc::isWritable(QString()));
}

void PlatformQueriesTest::unwritableFolder() {
  // A folder of root's that others may only read.
  const QString folder = temp_.filePath("read-only");
  QVERIFY(QDir().mkpath(folder));
  // 0755 on the temporary folder lets the other user get into it; 0555 on the folder lets it read
  // and list, but not write.
  QVERIFY(::chmod(QFile::encodeName(temp_.path()).constData(), 0755) == 0);
  QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
  const int writable = unprivileged([&] {
    const bool here = CommondFunc::isWritable(folder);
    const bool below = CommondFunc::isWritable(folder + "/new/folder");
    // Packs both answers into one exit status: 1 for the folder, 2 for the folder not yet made
    // below it; 0 means both were refused.
    return (here ? 1 : 0) + (below ? 2 : 0);
  });
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  if (writable < 0) QSKIP("cannot run as an unprivileged user");
  QCOMPARE(writable, 0);
}

void PlatformQueriesTest::freeSpaceSeam() {
  QString asked;
  // The fake records the path it was asked about and answers 42, which shows that freeSizeForPath
  // forwards the path unchanged.
  CommondFunc::setFreeSizeQueryForTesting([&asked](const QString& path) {
    asked = path;
    return qint64(42);
  });
  QCOMPARE(CommondFunc::freeSizeForPath("/media/user/CARD NAME/out"), qint64(42));
  QCOMPARE(asked, QString("/media/user/CARD NAME/out"));

  CommondFunc::setFreeSizeQueryForTesting({});
  asked.clear();
  // After the reset the real query answers, giving more than 42, and the fake is not called.
  QVERIFY(CommondFunc::freeSizeForPath(temp_.path()) > 42);
  QVERIFY(asked.isEmpty());
}

void PlatformQueriesTest::deviceTest_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("error");
  QTest::addColumn<QString>("logged");
  const QString file = temp_.filePath("clip.img");
  QFile image(file);
  QVERIFY(image.open(QIODevice::WriteOnly));
  QVERIFY(image.write(QByteArray(4096, 'v')) == 4096);
  image.close();
  // Readable, but no block size can be asked of a regular file.
  QTest::newRow("regular file") << file << ENOTTY
                                << "read blocksize fail,device path: " + file + ", errno: " + QString::number(ENOTTY);
  // A regular file and /dev/null both open but fail the block-size request with ENOTTY and log
  // "read blocksize fail"; a missing device fails at open with ENOENT and a differently spaced
  // "open device fail" line.
  QTest::newRow("character device") << "/dev/null" << ENOTTY
                                    << "read blocksize fail,device path: /dev/null, errno: " + QString::number(ENOTTY);
  QTest::newRow("missing") << "/dev/fixaro-no-such-disk" << ENOENT
                           << "open device fail,device path: /dev/fixaro-no-such-disk,errno: " +
                                  QString::number(ENOENT);
}

void PlatformQueriesTest::deviceTest() {
  QFETCH(QString, path);
  QFETCH(int, error);
  QFETCH(QString, logged);
  // errnum() holds the errno of the failure, and the last log line ends with two spaces, the
  // message and one space.
  QVERIFY(!CommondFunc::canOpenDevicePath(path));
  QCOMPARE(CommondFunc::errnum(), error);
  QVERIFY(logLines().last().endsWith("  " + logged + " "));

  // An empty path is no test: the error of the last one is cleared.
  QVERIFY(!CommondFunc::canOpenDevicePath(QString()));
  QCOMPARE(CommondFunc::errnum(), -1);
}

void PlatformQueriesTest::emptyDeviceName() {
  // Leaves ENOENT in errnum first, so the next check shows that an empty name resets it to -1.
  QVERIFY(!CommondFunc::canOpenDevicePath("/dev/fixaro-no-such-disk"));
  QVERIFY(!CommondFunc::isValidDeviceFor(QString()));
  QCOMPARE(CommondFunc::errnum(), -1);
  QVERIFY(logLines().last().endsWith("  CommondFunc::isValidDeviceFor device is nil "));

  // The name is looked up below /dev.
  QVERIFY(!CommondFunc::isValidDeviceFor("null"));
  QCOMPARE(CommondFunc::errnum(), ENOTTY);
  QVERIFY(!CommondFunc::isValidDeviceFor("fixaro-no-such-disk"));
  QCOMPARE(CommondFunc::errnum(), ENOENT);
}

void PlatformQueriesTest::permissionDeniedCountsAsUsable() {
  // A disk only root may read: still there, so still usable.
  const QString file = temp_.filePath("root-only.img");
  QFile image(file);
  QVERIFY(image.open(QIODevice::WriteOnly));
  image.write(QByteArray(4096, 'v'));
  image.close();
  QVERIFY(::chmod(QFile::encodeName(temp_.path()).constData(), 0755) == 0);
  // A root-owned file with mode 0600, so an unprivileged open fails with EACCES.
  QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
  // Prefixing ".." to the absolute path turns /dev/ + name into /dev/../<path>, which reaches the
  // file through the parent of /dev.
  const QString name = ".." + QFileInfo(file).canonicalFilePath();
  const int result = unprivileged([&] {
    const bool usable = CommondFunc::isValidDeviceFor(name);
    // 1 means usable with EACCES, 2 unusable with EACCES, and 3 any other errno.
    return CommondFunc::errnum() == EACCES ? (usable ? 1 : 2) : 3;
  });
  if (result < 0) QSKIP("cannot run as an unprivileged user");
  QCOMPARE(result, 1);
}

QTEST_GUILESS_MAIN(PlatformQueriesTest)
#include "PlatformQueriesTest.moc"

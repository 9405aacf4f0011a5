// The checks behind the save panel's OK: which code a destination gets, with
// the volume queries replaced by a table, and once against this machine.
#include <QTemporaryDir>
#include <QtTest>

#include "AppTestSupport.h"
#include "core/MountTable.h"
#include "core/SaveDestination.h"

namespace {
// One binary gigabyte, the margin that neededSize adds on top of the file sizes.
constexpr qint64 kGiB = 1073741824;
}

class SaveDestinationTest : public QObject {
  Q_OBJECT

 private slots:
  // Points the application's folders below this test's temporary folder before any check runs.
  void initTestCase() { apptest::usePrivateFolders(root_.path()); }
  // An empty function puts back the real volume queries after each test, which realFolderIsUsable
  // depends on.
  void cleanup() { SaveDestination::setVolumeQueryForTesting({}); }

  void neededSizeIsFilesPlusLargestPlusMargin() {
    QCOMPARE(SaveDestination::neededSize({}), kGiB);
    // Sizes 100, 300 and 200 sum to 600, the largest is 300, and the margin is added on top: 900
    // bytes above kGiB.
    QCOMPARE(SaveDestination::neededSize({100, 300, 200}), 600 + 300 + kGiB);
  }

  // Each row describes the one volume the fake query knows. The row names give the code for each
  // case: 2 usable, 4 too little space, 8 read-only, 16 device gone, 32 empty path, 64 no
  // information.
  void codes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("source");
    QTest::addColumn<qint64>("freeSpace");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<int>("code");
    const qint64 need = 5000;
    QTest::newRow("room to spare") << "/data/out" << true << "/data" << "tmpfs" << need + 1 << true << 2;
    // Free space must be strictly greater than the need of 5000; an equal amount fails.
    QTest::newRow("exactly the needed size is not enough") << "/data/out" << true << "/data" << "tmpfs" << need << true << 4;
    QTest::newRow("nothing free") << "/data/out" << true << "/data" << "tmpfs" << qint64(0) << true << 4;
    // -1 for unknown free space is treated as too little.
    QTest::newRow("free space unknown") << "/data/out" << true << "/data" << "tmpfs" << qint64(-1) << true << 4;
    // Both the space and the read-only checks fail here, and the space code is the one returned.
    QTest::newRow("space comes before read-only") << "/cd/out" << true << "/cd" << "/dev/sr0" << qint64(10) << false << 4;
    QTest::newRow("read-only") << "/cd/out" << true << "/cd" << "/dev/sr0" << need + 1 << false << 8;
    // The source names a device node that does not exist, so the device test fails.
    QTest::newRow("device gone") << "/media/card/out" << true << "/media/card" << "/dev/fixaro-no-such-disk"
                                 << need + 1 << true << 16;
    // The same missing device is not tested when the mount point is /.
    QTest::newRow("root file system needs no device test") << "/home/u/out" << true << "/" << "/dev/fixaro-no-such-disk"
                                                           << need + 1 << true << 2;
    // A source that is not a device path gets no device test.
    QTest::newRow("no device to test (tmpfs, network)") << "/tmp/out" << true << "/tmp" << "server:/export"
                                                        << need + 1 << true << 2;
    QTest::newRow("no information") << "/nowhere" << false << "" << "" << need + 1 << true << 64;
    // An empty path gets its own code even though the fake reports a known volume for it.
    QTest::newRow("empty path") << "" << true << "/" << "" << need + 1 << true << 32;
  }

  void codes() {
    QFETCH(QString, path);
    QFETCH(bool, known);
    QFETCH(QString, mountPoint);
    QFETCH(QString, source);
    QFETCH(qint64, freeSpace);
    QFETCH(bool, writable);
    QFETCH(int, code);
    // The fake answers only for the path under test; any other path gets a default VolumeInfo.
    SaveDestination::setVolumeQueryForTesting([=](const QString& asked) {
      VolumeInfo info;
      if (asked != path) return info;
      info.known = known;
      info.mountPoint = mountPoint;
      info.source = source;
      info.freeSpace = freeSpace;
      info.writable = writable;
      return info;
    });
    // 5000 matches the need used in the rows.
    QCOMPARE(SaveDestination::validateSaveTo(path, 5000), code);
  }

  // /dev/null is a device that opens but has no blocks: not a usable disk.
  void characterDeviceIsNotADisk() {
    VolumeInfo volume;
    volume.known = true;
    volume.mountPoint = "/data";
    volume.source = "/dev/null";
    QVERIFY(!SaveDestination::isDeviceUsable(volume));
  }

  void mountSourceIsReadFromMountinfo() {
    // The lines use the mountinfo layout: the mount point is the fifth field, and the source
    // follows the " - " separator and the file system type.
    const QString table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/my\\040card rw,nosuid shared:20 - vfat /dev/sdb1 rw\n"
        "41 22 0:40 / /tmp rw shared:21 - tmpfs tmpfs rw\n"
        "42 41 0:41 / /tmp rw shared:22 - tmpfs other rw\n";
    QCOMPARE(MountTable::sourceOf(table, "/"), QString("/dev/sda1"));
    // \040 is the octal escape for a space and is decoded before the mount point is compared.
    QCOMPARE(MountTable::sourceOf(table, "/media/my card"), QString("/dev/sdb1"));
    // Two lines share /tmp, and the later one's source is returned.
    QCOMPARE(MountTable::sourceOf(table, "/tmp"), QString("other"));  // the upper mount hides the lower
    // /media is not itself a mount point in the table, so an empty QString comes back rather than
    // another mount's source.
    QCOMPARE(MountTable::sourceOf(table, "/media"), QString());
  }

  // The real queries: a folder that does not exist yet, below this test's
  // temporary folder, on whatever this machine mounts there.
  void realFolderIsUsable() {
    // The folder is not created, so the query has to resolve a path whose last parts are missing.
    const QString folder = root_.path() + "/not/yet/made";
    const VolumeInfo volume = SaveDestination::volumeInfoFor(folder);
    QVERIFY(volume.known);
    QVERIFY(!volume.mountPoint.isEmpty());
    QVERIFY(volume.freeSpace > 0);
    QVERIFY(volume.writable);
    // A need of one byte fits on the real volume.
    QCOMPARE(SaveDestination::validateSaveTo(folder, 1), int(SaveDestination::kUsable));
    // Asking for more than the free space (here free space plus a margin) gives the
    // not-enough-space code.
    QCOMPARE(SaveDestination::validateSaveTo(folder, volume.freeSpace + kGiB), int(SaveDestination::kNotEnoughSpace));
  }

 private:
  QTemporaryDir root_;
};

QTEST_GUILESS_MAIN(SaveDestinationTest)
#include "SaveDestinationTest.moc"

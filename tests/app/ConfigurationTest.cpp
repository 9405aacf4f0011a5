// Loading the engine library: what a missing or wrong library leaves, and
// that a loaded engine is kept and never loaded again.
#include <dlfcn.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "core/Configuration.h"

class ConfigurationTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(root_.isValid()); }

  void unusableLibraryLeavesNoManager_data() {
    QTest::addColumn<QString>("library");  // what lies at <folder>/Reelfix.so
    QTest::newRow("no file") << QString();
    QTest::newRow("not a shared library") << QString("junk");
    // A real library, but not the engine: it has no InitReelfix.
    Dl_info info{};
    QVERIFY(dladdr(reinterpret_cast<void*>(dlsym(RTLD_DEFAULT, "cos")), &info) && info.dli_fname);
    QTest::newRow("no entry point") << QString::fromLocal8Bit(info.dli_fname);
  }

  // The first row also creates the shared configuration, which tries once.
  void unusableLibraryLeavesNoManager() {
    QFETCH(QString, library);
    const QString folder = root_.filePath(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + "/Reelfix.so";
    if (library == "junk") {
      QFile file(target);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(4096, 'x'));
    } else if (!library.isEmpty()) {
      QVERIFY(QFile::copy(library, target));
    }
    Configuration::setLibraryFolderForTesting(folder);

    Configuration& config = Configuration::shareConfig();
    QVERIFY(!config.prepareVideoRepairMgr());
    QVERIFY(config.videoRepairMgr() == nullptr);
    QVERIFY(config.discardUnfinished() == nullptr);
  }

  void loadedEngineIsKeptAndNotLoadedAgain() {
    Configuration& config = Configuration::shareConfig();
    Configuration::setLibraryFolderForTesting(REELFIX_BIN_DIR);
    QVERIFY(config.prepareVideoRepairMgr());
    IVideoRepairManager* manager = config.videoRepairMgr();
    QVERIFY(manager != nullptr);
    QVERIFY(config.discardUnfinished() != nullptr);
    const QByteArray loaded = QFile::encodeName(QString(REELFIX_BIN_DIR) + "/Reelfix.so");
    void* handle = dlopen(loaded.constData(), RTLD_LAZY | RTLD_NOLOAD);
    QVERIFY(handle != nullptr);
    dlclose(handle);  // only the reference NOLOAD just took

    // With no library where it looks, a second load would fail or make a
    // second manager: neither may happen.
    Configuration::setLibraryFolderForTesting(root_.filePath("no file"));
    QVERIFY(config.prepareVideoRepairMgr());
    QCOMPARE(config.videoRepairMgr(), manager);
    QCOMPARE(&Configuration::shareConfig(), &config);
  }

 private:
  QTemporaryDir root_;
};

QTEST_GUILESS_MAIN(ConfigurationTest)
#include "ConfigurationTest.moc"
